/*
 * Checks the open project, lists the findings in a tree under one heading per kind, and opens the
 * record behind a chosen finding. run_check fills findings_ and gives each finding's row its index
 * in that list. _open_item reads the index back, finding_location turns the finding into a table,
 * an id and parent ids, and open_record goes there. The tree and findings_ have to be cleared and
 * filled together, or a row would open the wrong finding.
 */
#include "study_check_dialog.h"

#include "app/review_app.h"
#include "core/error_log.h"
#include "spellcheck/engine/spell_engine.h"
#include "views/record_navigator.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Set on finding rows only, so a row without it is a heading. Headings keep their kind under
// Qt::UserRole, and the offset keeps the two apart.
constexpr int FINDING_ROLE = Qt::UserRole + 1;

// Returns the first id stored under the key, or none, which leaves that part of the location
// unset.
std::optional<qint64> id_of(const StudyFinding& f, const char* key)
{
    for (const auto& [name, id] : f.ids)
        if (name == QLatin1String(key))
            return id;
    return std::nullopt;
}

} // namespace

// The parent ids are filled in first because both ways out need them: the early return for several
// records and the choice by target.
RecordLocation finding_location(const StudyFinding& f)
{
    RecordLocation where;
    where.node_id = id_of(f, "node_id");
    where.deviation_id = id_of(f, "deviation_id");
    where.cause_id = id_of(f, "cause_id");
    // Takes precedence over the target: a finding in "causes" with record ids 12 and 31 opens
    // cause 31, whatever target_id holds.
    if (!f.table.isEmpty() && f.record_ids.size() > 1) {
        // A near duplicate opens at the later entry, the one most likely retyped.
        where.table = f.table;
        where.id = f.record_ids.last();
        return where;
    }
    where.id = f.target_id;
    switch (f.target) {
    case FindingTarget::Node:
        where.table = QStringLiteral("nodes");
        break;
    case FindingTarget::Deviation:
        where.table = QStringLiteral("node_deviations");
        break;
    case FindingTarget::Cause:
        where.table = QStringLiteral("causes");
        break;
    case FindingTarget::Consequence:
        where.table = QStringLiteral("consequences");
        break;
    case FindingTarget::Action:
        where.table = QStringLiteral("actions");
        where.cause_id.reset(); // the register is the action's own page
        break;
    case FindingTarget::Participant:
        where.table = QStringLiteral("participants");
        break;
    case FindingTarget::Session:
        where.table = QStringLiteral("sessions");
        break;
    case FindingTarget::Drawing:
        where.table = QStringLiteral("drawings");
        break;
    // Sets no table, so the location carries only the ids gathered above.
    case FindingTarget::None:
        break;
    }
    return where;
}

// Builds the widgets without running a check; the tree stays empty until run_check is called.
// "Check Again" has the action role, so pressing it doesn't close the dialog.
StudyCheckDialog::StudyCheckDialog(ReviewApp* app)
    : QDialog(app)
    , app_(app)
{
    setObjectName(QStringLiteral("study_check_dialog"));
    setWindowTitle(QStringLiteral("Check Study"));
    resize(820, 560);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("study_check_summary"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("study_check_tree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setUniformRowHeights(true);
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(tree_, 1);
    auto* hint = new QLabel(QStringLiteral("Double-click a finding, or press Enter, to open it."), this);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* again = buttons->addButton(QStringLiteral("Check Again"), QDialogButtonBox::ActionRole);
    again->setObjectName(QStringLiteral("study_check_again"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(again, &QPushButton::clicked, this, &StudyCheckDialog::run_check);
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { _open_item(item); });
}

void StudyCheckDialog::run_check()
{
    // Cleared before the first possible return, so that with no project or after a failed check no
    // old findings stay on show.
    tree_->clear();
    findings_.clear();
    if (!app_->has_project()) {
        summary_->setText(QStringLiteral("No project is open."));
        return;
    }
    QString spelling_note;
    // Stays empty when spelling can't be checked. The other checks still run, and spelling_note
    // carries the reason to the summary.
    MisspeltPredicate misspelt;
    SpellEngine* engine = app_->spell_engine;
    if (engine && engine->enabled()) {
        // The wait comes before is_loaded, so that a dictionary still being read is not reported
        // as not installed.
        engine->wait_for_dictionaries();
        if (engine->is_loaded())
            misspelt = [engine](const QString& word) { return engine->is_misspelled(word); };
        else
            spelling_note = QStringLiteral(" Spelling was not checked: the dictionary is not installed.");
    } else {
        spelling_note = QStringLiteral(" Spelling was not checked: spellcheck is off.");
    }
    try {
        // If this throws, findings_ remains empty and matches the cleared tree.
        findings_ = check_study(app_->project_db, misspelt);
    } catch (const std::exception& e) {
        log_error(app_->project_db, QStringLiteral("StudyCheckDialog"), QStringLiteral("run_check"), error_text(e));
        summary_->setText(QStringLiteral("The study could not be checked: %1").arg(error_text(e)));
        return;
    }
    int kinds = 0;
    // The headings follow the order of study_finding_kinds, not that of the findings, and a kind
    // without findings gets no heading.
    for (const QString& kind : study_finding_kinds()) {
        QList<int> rows;
        for (int i = 0; i < findings_.size(); ++i)
            if (findings_.at(i).kind == kind)
                rows << i;
        if (rows.isEmpty())
            continue;
        ++kinds;
        auto* group =
            new QTreeWidgetItem(tree_,
                                {QStringLiteral("%1 (%2)").arg(study_finding_kind_title(kind)).arg(rows.size())});
        group->setData(0, Qt::UserRole, kind);
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        // Collected first and added in one call, which spares the tree a separate insertion for
        // each finding.
        QList<QTreeWidgetItem*> children;
        children.reserve(rows.size());
        for (const int i : rows) {
            auto* item = new QTreeWidgetItem({findings_.at(i).message});
            item->setData(0, FINDING_ROLE, i);
            item->setToolTip(0, findings_.at(i).message);
            children << item;
        }
        group->addChildren(children);
    }
    // Short lists open at once; long ones would bury the other kinds.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        tree_->topLevelItem(i)->setExpanded(tree_->topLevelItem(i)->childCount() <= 20);
    // Three findings of two kinds with spellcheck off read "3 findings of 2 kinds. Spelling was
    // not checked: spellcheck is off." The note brings its own leading space and is empty when
    // spelling was checked.
    summary_->setText((findings_.isEmpty()
                           ? QStringLiteral("No findings: nothing a reviewer would flag.")
                           : QStringLiteral("%1 %2 of %3 %4.")
                                 .arg(findings_.size())
                                 .arg(findings_.size() == 1 ? QStringLiteral("finding") : QStringLiteral("findings"))
                                 .arg(kinds)
                                 .arg(kinds == 1 ? QStringLiteral("kind") : QStringLiteral("kinds"))) +
                      spelling_note);
}

void StudyCheckDialog::_open_item(QTreeWidgetItem* item)
{
    // A heading has no index and a null item gives an empty value; both are ignored.
    const QVariant index = item ? item->data(0, FINDING_ROLE) : QVariant();
    if (!index.isValid())
        return;
    const StudyFinding& f = findings_.at(index.toInt());
    // Without a target and without records there is no place to go. A finding that has records but
    // no target still goes on to finding_location.
    if (f.target == FindingTarget::None && f.record_ids.isEmpty())
        return;
    // The study may have been edited since the check, so a record that can't be opened is reported
    // for two seconds in the main window's status bar.
    if (!open_record(app_, finding_location(f)))
        app_->statusBar()->showMessage(QStringLiteral("That record is no longer shown in the study; check again."),
                                       2000);
}

} // namespace tolvane
