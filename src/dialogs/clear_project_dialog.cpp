/*
 * Lets the user tick categories of project data and deletes them after confirmation, with an
 * optional backup first. The constructor builds one check box per category and connects each to
 * _update_state, which keeps the participants box and the Clear button in line with the rest.
 * clear() then runs in a fixed order: collect the choice, ask, call the before_clear_ callback,
 * back up, delete, compact the file, report. A failed backup or delete ends the run with the
 * dialog still open; a failed compaction is only logged.
 */
#include "dialogs/clear_project_dialog.h"

#include "core/db_setup.h"
#include "core/error_log.h"
#include "maintenance/backup.h"
#include "maintenance/clear_project.h"
#include "widgets/message_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("ClearProjectDialog");
const QString PARTICIPANTS = QStringLiteral("participants");
const QString ACTIONS = QStringLiteral("actions");

QLabel* hint_label(const QString& text, QWidget* parent)
{
    auto* hint = new QLabel(text, parent);
    hint->setStyleSheet(QStringLiteral("color: grey; font-size: 11px;"));
    return hint;
}

} // namespace

// Whether participants are referenced is read from the project once, here, and holds for the life
// of the dialog. The widgets are built in layout order, and _update_state must come last.
ClearProjectDialog::ClearProjectDialog(const Connection& project, const QString& project_path, QWidget* parent)
    : QDialog(parent)
    , project_(project)
    , project_path_(project_path)
    , participant_references_(has_participant_references(project))
{
    setObjectName(QStringLiteral("clear_project_dialog"));
    setWindowTitle(QStringLiteral("Clear Project File"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Select the data to delete from this project:"), this));
    // The display order decides only how the boxes are laid out; clear() walks
    // CLEAR_CATEGORY_ORDER instead. Both lists must hold the same keys, because clear() uses the
    // box it looks up without a null check.
    for (const QString& key : CLEAR_CATEGORY_DISPLAY_ORDER()) {
        auto* row = new QHBoxLayout;
        auto* box = new QCheckBox(clear_category_label(key), this);
        box->setObjectName(QStringLiteral("clear_category_%1").arg(key));
        row->addWidget(box);
        if (key == QStringLiteral("nodes"))
            row->addWidget(hint_label(QStringLiteral("(will also clear Review)"), this));
        if (key == PARTICIPANTS) {
            // Kept in a member because _update_state shows and hides it; that method relies on the
            // list containing the participants key.
            participants_hint_ = hint_label(QStringLiteral("Actions reference participants — clear "
                                                           "Actions first or together"),
                                            this);
            participants_hint_->setObjectName(QStringLiteral("clear_participants_hint"));
            row->addWidget(participants_hint_);
        }
        row->addStretch();
        layout->addLayout(row);
        boxes_.insert(key, box);
        connect(box, &QCheckBox::toggled, this, &ClearProjectDialog::_update_state);
    }
    layout->addSpacing(8);
    backup_box_ = new QCheckBox(QStringLiteral("Create backup of project file first"), this);
    backup_box_->setObjectName(QStringLiteral("clear_backup"));
    backup_box_->setChecked(true);
    layout->addWidget(backup_box_);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    clear_button_ = new QPushButton(QStringLiteral("Clear"), this);
    clear_button_->setObjectName(QStringLiteral("clear_button"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("clear_cancel"));
    buttons->addWidget(clear_button_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(clear_button_, &QPushButton::clicked, this, &ClearProjectDialog::clear);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the first enabled states. It uses the participants and actions boxes, the hint and the
    // Clear button, so all of them must exist by now.
    _update_state();
}

// Runs after every toggle of a category box. The participants rule is applied first, because the
// Clear button's state depends on its result.
void ClearProjectDialog::_update_state()
{
    QCheckBox* participants = boxes_.value(PARTICIPANTS);
    if (participant_references_) {
        // Participants named by actions or closeouts can only go together with the actions.
        const bool actions = boxes_.value(ACTIONS)->isChecked();
        if (!actions && participants->isChecked()) {
            // Without the blocker, unticking the box would emit toggled and enter this method
            // again from within itself.
            const QSignalBlocker blocker(participants);
            participants->setChecked(false);
        }
        participants->setEnabled(actions);
        participants_hint_->setVisible(!actions);
    } else {
        participants->setEnabled(true);
        participants_hint_->setVisible(false);
    }
    // The Clear button needs at least one box that is both ticked and enabled, the same test
    // clear() uses to collect its keys.
    bool any = false;
    for (const QCheckBox* box : std::as_const(boxes_))
        any = any || (box->isChecked() && box->isEnabled());
    clear_button_->setEnabled(any);
}

// Each early return before before_clear_ leaves the project untouched. The dialog is accepted only
// at the very end, so a caller can take acceptance as a completed clear.
void ClearProjectDialog::clear()
{
    QStringList chosen;
    // The keys are collected in CLEAR_CATEGORY_ORDER, and that order is what
    // clear_project_categories receives, whatever order the boxes have on screen.
    for (const QString& key : CLEAR_CATEGORY_ORDER())
        if (boxes_.value(key)->isChecked() && boxes_.value(key)->isEnabled())
            chosen << key;
    // The button is disabled in this state, but clear() is public and can be called without it.
    if (chosen.isEmpty())
        return;
    const bool backup = backup_box_->isChecked();
    // Going on without a backup takes two confirmations, this one and the general one below; with
    // a backup only the second is asked.
    if (!backup &&
        !message_box::warning_question(this, QStringLiteral("No Backup Selected"),
                                       QStringLiteral("You have not selected to create a backup. "
                                                      "This operation cannot be "
                                                      "undone.\n\nContinue without a backup?")))
        return;
    QStringList labels;
    for (const QString& key : chosen)
        labels << clear_category_label(key);
    if (!message_box::question(this, QStringLiteral("Confirm Clear"),
                               QStringLiteral("This will permanently delete the following from the "
                                              "project file:\n\n%1"
                                              "\n\nContinue?\n\nThis also clears the undo history.")
                                   .arg(labels.join(QStringLiteral(", ")))))
        return;
    // Reached only when the user has agreed to everything, and ahead of both the backup and the
    // delete.
    if (before_clear_)
        before_clear_();

    // Stays empty when no backup was asked for; the final message names the file only if it is
    // set.
    std::optional<QString> backup_path;
    if (backup) {
        // The backup must be complete before the delete starts, so an exception here returns with
        // the data still in place.
        try {
            backup_path = back_up_database(project_, project_path_);
        } catch (const std::exception& e) {
            log_error(project_, UNIT, QStringLiteral("clear"), error_text(e));
            message_box::critical(this, QStringLiteral("Backup Failed"),
                                  QStringLiteral("Could not create backup file. No data has been deleted.\n\n%1")
                                      .arg(error_text(e)));
            return;
        }
    }
    try {
        clear_project_categories(project_, chosen);
    } catch (const std::exception& e) {
        message_box::critical(this, QStringLiteral("Clear Failed"),
                              QStringLiteral("Failed to clear project data. "
                                             "Changes have been rolled back.\n\n%1")
                                  .arg(error_text(e)));
        return;
    }
    // The data is already gone at this point, so a failure to compact the file is logged and the
    // clear is still reported as complete.
    try {
        vacuum_db(project_);
    } catch (const std::exception& e) {
        log_error(project_, UNIT, QStringLiteral("vacuum_db"), error_text(e));
    }
    QString text = QStringLiteral("The selected data has been cleared from the project.");
    if (backup_path)
        text += QStringLiteral("\n\nBackup saved to:\n") + *backup_path;
    message_box::information(this, QStringLiteral("Clear Complete"), text);
    accept();
}

} // namespace tolvane
