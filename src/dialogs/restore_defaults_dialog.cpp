/*
 * Lets the user choose which shipped defaults to put back into the main database and carries out
 * the restore. The seed blocks are parsed once in the constructor, and the deviation lists
 * offered, the confirmation text and the restore itself all work from them. List check boxes exist
 * only for the review type in the filter, so ticked_ holds the real selection across filter
 * changes and the boxes merely mirror it. Changes to a choice or list box lead to _update_state(),
 * which keeps the count and the Restore button in step. restore() then confirms, backs up if
 * asked, restores and closes the dialog.
 */
#include "dialogs/restore_defaults_dialog.h"

#include "core/error_log.h"
#include "core/paths.h"
#include "maintenance/backup.h"
#include "maintenance/restore_defaults.h"
#include "widgets/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("RestoreDefaultsDialog");
const QString HINT_STYLE = QStringLiteral("color: grey; font-size: 11px;");

QFrame* sunken_line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// Members are initialised in the order the class declares them, and lists_ is derived from
// blocks_, so blocks_ has to stay declared before it.
RestoreDefaultsDialog::RestoreDefaultsDialog(const Connection& main_connection, const QString& main_database_path,
                                             QWidget* parent)
    : QDialog(parent)
    , connection_(main_connection)
    , database_path_(main_database_path)
    // Read before anything is built: an unreadable asset means no dialog at all.
    , blocks_(load_seed_blocks(read_seed_sql()))
    , lists_(default_deviation_lists(blocks_))
{
    setObjectName(QStringLiteral("restore_defaults_dialog"));
    setWindowTitle(QStringLiteral("Restore Defaults"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/tolvane.ico"))));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Restore Tolvane's shipped defaults into the main database.\n"
                                                "Anything you have added yourself is left alone."),
                                 this));
    // The key of each choice becomes both part of the object name and the index into choices_.
    // restore() looks up "review_types", "risk_ranking" and "client" and uses the result without a
    // null check, so those three keys must remain in RESTORE_CHOICES.
    for (const RestoreChoiceText& choice : RESTORE_CHOICES) {
        auto* row = new QHBoxLayout;
        auto* box = new QCheckBox(QString::fromUtf8(choice.label), this);
        box->setObjectName(QStringLiteral("restore_choice_%1").arg(QLatin1String(choice.key)));
        auto* hint = new QLabel(QString::fromUtf8(choice.hint), this);
        hint->setStyleSheet(HINT_STYLE);
        row->addWidget(box);
        row->addWidget(hint);
        row->addStretch();
        layout->addLayout(row);
        choices_.insert(QString::fromLatin1(choice.key), box);
        // The slot uses count_label_ and restore_button_, which are still null at this point. That
        // holds only because no choice box is ticked during construction; a box that should start
        // ticked has to be set before this connection or after the widgets exist.
        connect(box, &QCheckBox::toggled, this, &RestoreDefaultsDialog::_update_state);
    }
    layout->addSpacing(8);
    layout->addWidget(sunken_line(this));
    layout->addWidget(new QLabel(QStringLiteral("Deviation Lists"), this));

    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel(QStringLiteral("Review type:"), this));
    filter_ = new QComboBox(this);
    filter_->setObjectName(QStringLiteral("restore_review_type_filter"));
    // Adds each review type once, in the order it first appears: lists of types A, B, A give the
    // entries A, B. A list without a review type adds no entry and gets no check box.
    for (const DefaultDeviationList& list : lists_)
        if (list.review_type && filter_->findText(*list.review_type) < 0)
            filter_->addItem(*list.review_type);
    filter_row->addWidget(filter_);
    filter_row->addStretch();
    auto* select_all = new QPushButton(QStringLiteral("Select All"), this);
    select_all->setObjectName(QStringLiteral("restore_select_all"));
    auto* select_none = new QPushButton(QStringLiteral("Select None"), this);
    select_none->setObjectName(QStringLiteral("restore_select_none"));
    filter_row->addWidget(select_all);
    filter_row->addWidget(select_none);
    layout->addLayout(filter_row);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("restore_list_area"));
    scroll->setMinimumHeight(180);
    // Lets the inner widget follow its layout as _show_lists() adds and deletes boxes; the top
    // alignment below keeps a short list from being spread over the whole height.
    scroll->setWidgetResizable(true);
    auto* list_widget = new QWidget(scroll);
    lists_layout_ = new QVBoxLayout(list_widget);
    lists_layout_->setAlignment(Qt::AlignTop);
    scroll->setWidget(list_widget);
    layout->addWidget(scroll);

    count_label_ = new QLabel(this);
    count_label_->setObjectName(QStringLiteral("restore_count_label"));
    count_label_->setStyleSheet(QStringLiteral("color: grey;"));
    layout->addWidget(count_label_);

    layout->addSpacing(8);
    backup_box_ = new QCheckBox(QStringLiteral("Create backup of the main database first"), this);
    backup_box_->setObjectName(QStringLiteral("restore_backup"));
    backup_box_->setChecked(true);
    layout->addWidget(backup_box_);

    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    restore_button_ = new QPushButton(QStringLiteral("Restore"), this);
    restore_button_->setObjectName(QStringLiteral("restore_button"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("restore_cancel"));
    buttons->addWidget(restore_button_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Connected after the filter was filled, because adding the first entry already changes the
    // current index, and _show_lists() would then have run before lists_layout_ existed.
    connect(filter_, &QComboBox::currentIndexChanged, this, &RestoreDefaultsDialog::_show_lists);
    connect(select_all, &QPushButton::clicked, this, [this] { _tick_shown(true); });
    connect(select_none, &QPushButton::clicked, this, [this] { _tick_shown(false); });
    connect(restore_button_, &QPushButton::clicked, this, &RestoreDefaultsDialog::restore);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Builds the boxes for the first review type, and through _update_state() sets the count and
    // disables Restore while nothing is ticked.
    _show_lists();
}

// Replaces the list boxes with those of the current review type and takes their ticks from
// ticked_. If two lists of type A are ticked and the filter moves to B and back, both are ticked
// again.
void RestoreDefaultsDialog::_show_lists()
{
    // Deleting a box takes it out of the layout and sends no toggled signal, so the ids in ticked_
    // survive. The map is cleared right after, as it would otherwise hold dangling pointers that
    // list_box() could return.
    for (QCheckBox* box : std::as_const(shown_boxes_))
        delete box;
    shown_boxes_.clear();
    const QString type = filter_->currentText();
    for (const DefaultDeviationList& list : lists_) {
        if (!list.review_type || *list.review_type != type)
            continue;
        auto* box = new QCheckBox(QStringLiteral("%1   (%2)").arg(list.name, QString::number(list.deviation_count)),
                                  lists_layout_->parentWidget());
        box->setObjectName(QStringLiteral("restore_list_%1").arg(list.list_id));
        // Set before the connection below, so showing a remembered tick does not run the handler.
        box->setChecked(ticked_.contains(list.list_id));
        const qint64 id = list.list_id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                ticked_.insert(id);
            else
                ticked_.remove(id);
            _update_state();
        });
        lists_layout_->addWidget(box);
        shown_boxes_.insert(id, box);
    }
    // Needed even though the handlers call it too: setting up the boxes sends no signal to them.
    _update_state();
}

// Works through the toggled handlers rather than on ticked_ directly. A box already in the wanted
// state sends nothing: with three shown and one ticked, Select All adds two ids. Ticks under other
// review types are left alone. The handlers change ticked_ but not shown_boxes_, so the map being
// looped over stays as it is.
void RestoreDefaultsDialog::_tick_shown(bool ticked)
{
    for (QCheckBox* box : std::as_const(shown_boxes_))
        box->setChecked(ticked);
}

// The count covers the ticks of all review types, not just the boxes in view: three ticks among
// twelve lists read "3 of 12" under any filter. One ticked choice or list is enough to enable
// Restore; the backup box does not count.
void RestoreDefaultsDialog::_update_state()
{
    count_label_->setText(
        QStringLiteral("%1 of %2 default deviation lists selected").arg(ticked_.size()).arg(lists_.size()));
    bool any = !ticked_.isEmpty();
    for (const QCheckBox* box : std::as_const(choices_))
        any = any || box->isChecked();
    restore_button_->setEnabled(any);
}

// Each return before the end leaves the dialog open with its ticks, so the user can change
// something and try again. The order matters: both questions come before the backup, and the
// backup before the first change to the defaults.
void RestoreDefaultsDialog::restore()
{
    RestoreChoices choices;
    choices.review_types = choices_.value(QStringLiteral("review_types"))->isChecked();
    choices.risk_ranking = choices_.value(QStringLiteral("risk_ranking"))->isChecked();
    choices.client = choices_.value(QStringLiteral("client"))->isChecked();
    // In asset order, which is the order the lists are restored in anyway.
    for (const DefaultDeviationList& list : lists_)
        if (ticked_.contains(list.list_id))
            choices.deviation_list_ids << list.list_id;
    // The button is disabled in this case, but the method is public and can be called without it.
    if (choices.empty())
        return;

    const bool backup = backup_box_->isChecked();
    if (!backup &&
        !message_box::warning_question(this, QStringLiteral("No Backup Selected"),
                                       QStringLiteral("You have not selected to create a backup. "
                                                      "This operation cannot be "
                                                      "undone.\n\nContinue without a backup?")))
        return;
    // Building the text reads the database and can throw, so it has its own handler. Doing it
    // before the backup means that a failure or a "no" here leaves no backup file behind.
    QString confirmation;
    try {
        confirmation = restore_confirmation_text(connection_, choices, blocks_);
    } catch (const std::exception& e) {
        log_error(connection_, UNIT, QStringLiteral("restore"), error_text(e));
        message_box::critical(this, QStringLiteral("Restore Failed"),
                              QStringLiteral("Failed to restore the defaults. "
                                             "Changes have been rolled back.\n\n%1")
                                  .arg(error_text(e)));
        return;
    }
    if (!message_box::question(this, QStringLiteral("Confirm Restore"), confirmation))
        return;

    // Stays empty when no backup was asked for; the summary at the end receives it either way.
    std::optional<QString> backup_path;
    if (backup) {
        // A failed backup ends the restore, since the user asked to have one before anything
        // changes.
        try {
            backup_path = back_up_database(connection_, database_path_);
        } catch (const std::exception& e) {
            log_error(connection_, UNIT, QStringLiteral("restore"), error_text(e));
            message_box::critical(this, QStringLiteral("Backup Failed"),
                                  QStringLiteral("Could not create backup file. Nothing has been restored.\n\n%1")
                                      .arg(error_text(e)));
            return;
        }
    }
    RestoreSummary summary;
    try {
        summary = restore_defaults(connection_, choices, blocks_);
    } catch (const std::exception& e) {
        message_box::critical(this, QStringLiteral("Restore Failed"),
                              QStringLiteral("Failed to restore the defaults. "
                                             "Changes have been rolled back.\n\n%1")
                                  .arg(error_text(e)));
        return;
    }
    message_box::information(this, QStringLiteral("Restore Complete"), restore_summary_text(summary, backup_path));
    // Reached only after a completed restore, which is what lets callers rely on the Accepted
    // result.
    accept();
}

} // namespace tolvane
