// The Reports page's Attendance, Minutes, Action List and Closeouts tabs: their tables and their
// generation. The reports themselves are made in src/reports; the page gathers the choices, asks
// the questions and shows the results.
#include "views/reports_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations/minutes_revs.h"
#include "core/db_operations/project.h"
#include "core/db_operations/sessions.h"
#include "core/error_log.h"
#include "core/study_session.h"
#include "reports/action_list_report.h"
#include "reports/attendance_report.h"
#include "reports/closeout_report.h"
#include "reports/minutes_report.h"
#include "reports/report_files.h"
#include "widgets/blank_row_table.h"
#include "widgets/check_box_header.h"
#include "widgets/message_box.h"
#include "widgets/register_table.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Fills the tables of four report tabs from the open project and turns the user's choices into
// files. Each load method reads its records before it touches the table and keeps the record id in
// the table, so that a later generation or edit can find the record again. Each generate method
// refuses to start without a project or while generating_ is set, checks the template, output
// folder, project record and selection, and only then calls the report code and shows what came
// back. Edits in the revisions table are written to the project cell by cell, outside any
// generation.
const QString UNIT = QStringLiteral("reports_view");
// Column 0 is not among the values read from a revision row; the eight text columns are 1 to 8,
// and the order number follows them at 9.
constexpr int REV_ORDER_COLUMN = 9;
// The values are column positions, so they must stay in step with the headings, the weights and
// the column count of 7 in _make_action_table.
enum ActionColumn { CHECK = 0, NUMBER = 1, TEXT = 2, REFERENCES = 3, RESPONSIBLE = 4, DUE = 5, STATUS = 6 };

// Holds the replacement for the "Folder Exists" dialog, shared by all instances of the page. An
// empty function means the real dialog is shown.
std::function<FolderAnswer(QWidget*, const QString&)>& folder_question()
{
    // A local static is built on the first call, so setting it from another file's start-up code
    // cannot run ahead of its construction.
    static std::function<FolderAnswer(QWidget*, const QString&)> question;
    return question;
}

// Sets a flag for the life of a generation, so that a click while it pumps events does nothing.
class BusyFlag
{
public:
    // The flag must outlive this object, which keeps a reference to it. Callers test the flag
    // first: a nested instance would clear it on leaving while the outer run was still going.
    explicit BusyFlag(bool& flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    // Runs on every way out, early returns and exceptions included, so a failed run cannot leave
    // the Generate buttons dead.
    ~BusyFlag() { flag_ = false; }
    Q_DISABLE_COPY_MOVE(BusyFlag)

private:
    bool& flag_;
};

// Leaves out Qt::ItemIsEditable, so the cell can be selected but not typed into. The caller passes
// the item on to a table, which then owns it.
QTableWidgetItem* read_only(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// QTableWidget returns null for a cell that never got an item, for instance in a fresh row; such a
// cell reads as an empty string here.
QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

void ReportsManager::set_folder_question(std::function<FolderAnswer(QWidget*, const QString&)> question)
{
    // Replaces the function for later questions. Setting an empty one brings the dialog back.
    folder_question() = std::move(question);
}

// Builds the table shared in form by the Action List and Closeouts tabs, with no rows yet. The
// check boxes and the header box are tied together in both directions: the header sets all rows,
// and a change in one row recalculates the header.
ReportsManager::ActionTable ReportsManager::_make_action_table(const QString& name)
{
    ActionTable t;
    auto* table_widget = new RegisterTable(page());
    table_widget->setColumnCount(7);
    t.table = table_widget;
    t.table->setObjectName(name);
    t.header = new CheckBoxHeader(t.table);
    t.header->setObjectName(name + QStringLiteral("_header"));
    t.table->setHorizontalHeader(t.header);
    t.table->setHorizontalHeaderLabels({QString(), QStringLiteral("ID"), QStringLiteral("Action Text"),
                                        QStringLiteral("References"), QStringLiteral("Responsible Person"),
                                        QStringLiteral("Due Date"), QStringLiteral("Status")});
    // The number is shown in the vertical header instead. The hidden column still matters:
    // _checked_actions reads both the number and the record id from it.
    t.table->setColumnHidden(NUMBER, true);
    t.header->setSectionResizeMode(CHECK, QHeaderView::Fixed);
    t.table->setColumnWidth(CHECK, 30);
    t.table->setWordWrap(true);
    // The texts wrap and the columns share the width, the action text most: never wider than the page.
    table_widget->setTextElideMode(Qt::ElideNone);
    // One weight per column, in the order of ActionColumn. The check box column is fixed at 30
    // pixels and the number column is hidden, so both have 0; the others add up to 11, of which
    // the action text has 4 and the references 3.
    table_widget->set_column_weights({0, 0, 4, 3, 2, 1, 1});
    t.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t.table->setStyleSheet(TABLE_STYLE);
    t.table->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The lambdas below capture these two pointers and not t, which is a local that is gone once
    // the function has returned.
    QTableWidget* table = t.table;
    CheckBoxHeader* header = t.header;
    connect(header, &CheckBoxHeader::toggled, this, [table](bool checked) {
        // Without the blocker each setCheckState would emit itemChanged, and the handler below
        // would scan the whole table once per row: 200 rows would mean 200 scans of 200 rows. The
        // cells still repaint, because only the widget's own signals are blocked, not its model's.
        const QSignalBlocker blocker(table);
        for (int row = 0; row < table->rowCount(); ++row)
            if (QTableWidgetItem* item = table->item(row, CHECK))
                item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    });
    connect(table, &QTableWidget::itemChanged, this, [table, header](QTableWidgetItem* item) {
        // Text cells raise the same signal while they have no bearing on the header box.
        if (item->column() != CHECK)
            return;
        // One entry per row in table order; a row without a check item counts as unchecked. The
        // header works out its own state from the list.
        QList<bool> rows;
        for (int row = 0; row < table->rowCount(); ++row)
            rows << (table->item(row, CHECK) && table->item(row, CHECK)->checkState() == Qt::Checked);
        header->update_from(rows);
    });
    return t;
}

// Replaces all rows with the project's actions, each one checked, so boxes the user had cleared
// are checked again after a reload. An error is only logged, under the name given in loader,
// because two load methods share this code.
void ReportsManager::_fill_action_table(const ActionTable& t, const char* loader)
{
    if (!window()->has_project())
        return;
    try {
        // Read before the table is cleared: if the query throws, the old rows stay in place.
        const QList<ActionListRow> rows = action_list_rows(window()->project_db);
        // Keeps itemChanged quiet while the cells are created; otherwise every new check item
        // would make the header scan a half-filled table.
        const QSignalBlocker blocker(t.table);
        // Going through zero drops the old items and row headers, so nothing of the former rows is
        // left behind.
        t.table->setRowCount(0);
        t.table->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const ActionListRow& a = rows[r];
            auto* check = new QTableWidgetItem();
            check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            check->setCheckState(Qt::Checked);
            t.table->setItem(r, CHECK, check);
            // An action without a number gets an empty text, which _checked_actions turns back
            // into an unset number.
            const QString number = a.number ? QString::number(*a.number) : QString();
            QTableWidgetItem* id = read_only(number);
            // The record id travels in the user role, apart from the visible number, since the
            // number can be missing.
            id->setData(Qt::UserRole, a.id);
            t.table->setItem(r, NUMBER, id);
            t.table->setItem(r, TEXT, read_only(a.action));
            t.table->setItem(r, REFERENCES, read_only(a.references));
            t.table->setItem(r, RESPONSIBLE, read_only(a.responsible));
            t.table->setItem(r, DUE, read_only(a.due_date));
            t.table->setItem(r, STATUS, read_only(a.status));
            auto* row_header = new QTableWidgetItem(number);
            row_header->setTextAlignment(Qt::AlignCenter);
            t.table->setVerticalHeaderItem(r, row_header);
        }
        // Set by hand because the blocked signals never reached the handler that normally updates
        // the header.
        t.header->set_state(Qt::Checked);
        // Has to come after the texts are in place, as the wrapped text decides each row's height.
        t.table->resizeRowsToContents();
    } catch (const std::exception& e) {
        _log(loader, error_text(e));
    }
}

// Rebuilds the rows from the cells and not from the database, so the result is what the user saw
// when clicking. Nothing checked gives an empty list, which the callers report as a missing
// selection.
QList<ActionListRow> ReportsManager::_checked_actions(const ActionTable& t) const
{
    QList<ActionListRow> rows;
    for (int r = 0; r < t.table->rowCount(); ++r) {
        const QTableWidgetItem* check = t.table->item(r, CHECK);
        if (!check || check->checkState() != Qt::Checked)
            continue;
        ActionListRow row;
        // Relies on _fill_action_table having put an item in the number column of every row that
        // has a check item; there is no null test here.
        row.id = t.table->item(r, NUMBER)->data(Qt::UserRole).toLongLong();
        // The text "12" gives the number 12. An empty text fails to convert, ok becomes false and
        // row.number stays unset, which keeps "no number" apart from 0.
        bool ok = false;
        const qint64 number = cell_text(t.table, r, NUMBER).toLongLong(&ok);
        if (ok)
            row.number = number;
        row.action = cell_text(t.table, r, TEXT);
        row.references = cell_text(t.table, r, REFERENCES);
        row.responsible = cell_text(t.table, r, RESPONSIBLE);
        row.due_date = cell_text(t.table, r, DUE);
        row.status = cell_text(t.table, r, STATUS);
        rows.append(row);
    }
    return rows;
}

void ReportsManager::load_action_list()
{
    _fill_action_table(action_table_, "load_action_list");
}

void ReportsManager::load_closeout_list()
{
    _fill_action_table(closeout_table_, "load_closeout_list");
}

void ReportsManager::load_sessions_list()
{
    if (!window()->has_project())
        return;
    try {
        // Fetched first, so that a failing query leaves the sessions already shown untouched.
        const QList<Session> sessions = get_sessions(window()->project_db);
        sessions_table_->setRowCount(0);
        sessions_table_->setRowCount(static_cast<int>(sessions.size()));
        for (int r = 0; r < sessions.size(); ++r) {
            const Session& s = sessions[r];
            // The four values go into one arg call, which replaces all markers in a single pass.
            // With chained calls, a venue containing "%1" would itself be taken for a marker.
            // Missing values become empty text, but the commas and the dash remain.
            QTableWidgetItem* item =
                read_only(QStringLiteral("%1, %2 - %3, %4")
                              .arg(s.date.value_or(QString()), s.start_time.value_or(QString()),
                                   s.end_time.value_or(QString()), s.venue.value_or(QString())));
            // generate_report reads the session id back from this role in column 0.
            item->setData(Qt::UserRole, s.id);
            sessions_table_->setItem(r, 0, item);
        }
    } catch (const std::exception& e) {
        _log("load_sessions_list", error_text(e));
    }
}

void ReportsManager::load_minutes_revisions()
{
    if (!window()->has_project())
        return;
    try {
        // The table has no notion of a null value, so an unset field and an empty one look the
        // same in it.
        const auto shown = [](const std::optional<QString>& v) { return v.value_or(QString()); };
        QList<BlankRowTable::Row> rows;
        // The nine values must keep this order: _handle_revision_change takes the first eight by
        // position when it stores a new row. An order of 0 is shown like a missing one, as an
        // empty cell, while 3 is shown as "3".
        for (const MinutesRevision& r : get_minutes_revs(window()->project_db))
            rows.append({r.id,
                         {shown(r.revision), shown(r.description), shown(r.originator), shown(r.reviewer),
                          shown(r.approver), shown(r.org_date), shown(r.client_approver), shown(r.client_date),
                          r.rev_order && *r.rev_order != 0 ? QString::number(*r.rev_order) : QString()}});
        revision_rows_->fill(rows);
    } catch (const std::exception& e) {
        _log("load_minutes_revisions", error_text(e));
    }
}

// Saves an edit as soon as a cell changes. In the blank row the first real entry creates a
// revision; in any other row only the changed column is updated.
void ReportsManager::_handle_revision_change(QTableWidgetItem* item)
{
    if (!window()->has_project() || item->column() == BlankRowTable::ID_COLUMN)
        return;
    const int row = item->row();
    // Entry 0 is column 1, so an entry's index is always one below its column.
    QStringList texts;
    for (int column = 1; column <= REV_ORDER_COLUMN; ++column)
        texts << cell_text(revisions_table_, row, column);
    const Connection& project = window()->project_db;
    if (revision_rows_->is_blank_row(row)) {
        // Spaces alone do not count as content, so they cannot create an empty revision.
        const bool blank = std::all_of(texts.begin(), texts.end(), [](const QString& t) { return t.trimmed().isEmpty(); });
        if (blank) {
            // Clearing the cell is itself a change; without the blocker it would call this method
            // again from within itself.
            const QSignalBlocker blocker(revisions_table_);
            item->setText(QString());
            return;
        }
        // Passes columns 1 to 8. Typing "A" in column 1 of the blank row stores a revision with
        // "A" as its first field and seven empty ones; the order column is not passed.
        const std::optional<qint64> id = insert_minutes_rev(
            project, {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7]});
        if (!id) {
            message_box::not_saved(page(), last_db_error());
            // Nothing was stored, so the typed text is taken out and the row is blank again. The
            // blocker keeps this from counting as another edit.
            const QSignalBlocker blocker(revisions_table_);
            item->setText(QString());
            return;
        }
        // From here on the row stands for the stored record: later edits find it through this id
        // and take the update path below. A new blank row then offers the next entry.
        revision_rows_->set_row_id(row, *id);
        revision_rows_->append_blank_row();
        return;
    }
    const std::optional<qint64> id = revision_rows_->row_id(row);
    if (!id)
        return;
    // Table columns start at 1 for the data and the list of names at 0, so an edit in column 2
    // takes the name at index 1.
    const QString column = minutes_rev_columns().value(item->column() - 1);
    if (!update_minutes_rev(project, *id, {{column, item->text()}}))
        message_box::not_saved(page(), last_db_error());
}

// Exchanges the order of two revisions in the project, then reloads the table so that it shows the
// stored order. Returns false, with the table left alone, if no project is open or the exchange
// was not saved.
bool ReportsManager::_swap_revisions(qint64 moved, qint64 neighbour)
{
    if (!window()->has_project())
        return false;
    if (!swap_minutes_rev_order(window()->project_db, moved, neighbour)) {
        message_box::not_saved(page(), last_db_error());
        return false;
    }
    load_minutes_revisions();
    // The reload rebuilt the rows, so the moved revision is looked up by id, not by its old
    // position. Selecting it lets the selection follow the move; a negative row means it is not in
    // the table.
    const int row = revision_rows_->row_of_id(moved);
    if (row >= 0)
        revision_rows_->select_cell(row, 1);
    return true;
}

// Makes attendance forms or lists, as the type box says, for the selected sessions. The inner
// handler names the kind of report that failed; the outer one catches errors in the lookups before
// it.
void ReportsManager::generate_report()
{
    if (!window()->has_project() || generating_)
        return;
    // Held until the function returns, so it also covers the message boxes and not just the
    // writing of files.
    const BusyFlag busy(generating_);
    // Tabs are reached by position: 0 is Attendance, 1 Minutes, 2 Action List and 3 Closeouts.
    // Adding or moving a tab means changing these indexes too.
    const ReportKind kind = _kind(tab_list_[0]);
    const bool form = kind.key == QStringLiteral("att_form");
    const char* function = form ? "generate_attendance_form" : "generate_attendance_list";
    // selectedRows gives the index of column 0 for each row, which is where load_sessions_list put
    // the id.
    QList<qint64> session_ids;
    // In the order the rows were selected.
    for (const QModelIndex& index : sessions_table_->selectionModel()->selectedRows())
        session_ids << index.data(Qt::UserRole).toLongLong();
    try {
        if (session_ids.isEmpty()) {
            message_box::warning(page(), QStringLiteral("No Selection"), QStringLiteral("Please select at least one session."));
            return;
        }
        const std::optional<ReportTemplate> stored = get_report_template(window()->project_db, kind.key);
        if (!stored) {
            message_box::warning(page(), QStringLiteral("Template Not Found"),
                                 QStringLiteral("No template has been imported for this report yet."));
            return;
        }
        const QString folder = tab_list_[0].output->text().trimmed();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            message_box::warning(page(), QStringLiteral("Output Path Invalid"),
                                 QStringLiteral("The specified output path is not a valid directory."));
            return;
        }
        if (!get_project_info(window()->project_db)) {
            message_box::warning(page(), QStringLiteral("Project Info Missing"),
                                 QStringLiteral("Unable to retrieve project information."));
            return;
        }
        AttendanceResult result;
        try {
            result = generate_attendance_reports(window()->project_db, window()->db_connection, folder, stored->data,
                                                 form ? AttendanceKind::Form : AttendanceKind::List, session_ids);
        } catch (const std::exception& e) {
            _log(function, error_text(e));
            message_box::critical(page(), QStringLiteral("Error"),
                                  QStringLiteral("Failed to generate %1: %2")
                                      .arg(form ? QStringLiteral("attendance form") : QStringLiteral("attendance list"),
                                           error_text(e)));
            return;
        }
        // A run can end without an error and still write nothing, so an empty list gets its own
        // message instead of a success box with no names.
        if (result.files.isEmpty()) {
            message_box::warning(page(), QStringLiteral("No Reports Generated"),
                                 QStringLiteral("No reports were generated. Check if there are attendees for the "
                                                "selected sessions."));
            return;
        }
        QStringList names;
        for (const QString& file : std::as_const(result.files))
            names << QFileInfo(file).fileName();
        // The button's function keeps its own copy of the paths and does not depend on result.
        const QStringList files = result.files;
        _show_success((form ? QStringLiteral("Attendance Form(s) generated:\n") : QStringLiteral("Attendance List(s) generated:\n")) +
                          names.join(QLatin1Char('\n')),
                      {{QStringLiteral("Open Reports"), [this, files] { open_files(files); }}});
    } catch (const std::exception& e) {
        _log("generate_report", error_text(e));
        message_box::critical(page(), QStringLiteral("Error"), QStringLiteral("Failed to generate report: %1").arg(error_text(e)));
    }
}

void ReportsManager::generate_minutes()
{
    if (!window()->has_project() || generating_)
        return;
    const BusyFlag busy(generating_);
    const QString folder = tab_list_[1].output->text().trimmed();
    const std::optional<ReportTemplate> stored = get_report_template(window()->project_db, QStringLiteral("minutes"));
    if (!stored) {
        message_box::warning(page(), QStringLiteral("Invalid Template"), QStringLiteral("Please import a minutes template first."));
        return;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        message_box::warning(page(), QStringLiteral("Invalid Output"), QStringLiteral("Please select a valid output directory."));
        return;
    }
    if (!get_project_info(window()->project_db)) {
        message_box::warning(page(), QStringLiteral("Missing Data"), QStringLiteral("Project information could not be loaded."));
        return;
    }
    MinutesResult result;
    try {
        result = generate_minutes_report(window()->project_db, window()->db_connection, folder, stored->data,
                                         {minutes_drawings_->isChecked(), minutes_documents_->isChecked()});
    } catch (const std::exception& e) {
        _log("generate_minutes", error_text(e));
        message_box::critical(page(), QStringLiteral("Generation Failed"),
                              QStringLiteral("Could not generate minutes:\n%1").arg(error_text(e)));
        return;
    }
    QString text = QStringLiteral("Minutes generated: %1").arg(QFileInfo(result.path).fileName());
    // Notes are shown whether or not the run was complete; only failures turn the box into a
    // warning.
    if (!result.notes.isEmpty())
        text += QStringLiteral("\n\n") + result.notes.join(QLatin1Char('\n'));
    // The document is written, but PDFs asked for beside it are missing or incomplete: the run is
    // not a success, and the box says which.
    if (!result.failures.isEmpty())
        text += QStringLiteral("\n\nNot complete: the PDFs named above are missing or incomplete.");
    const QString path = result.path;
    // This is the folder reported by the generator, not the output folder typed on the tab, so the
    // button opens the place where this run put its files.
    const QString bundle = result.folder;
    _show_outcome(!result.failures.isEmpty(), text,
                  {{QStringLiteral("Open report"), [this, path] { open_files({path}); }},
                   {QStringLiteral("Open Folder"), [this, bundle] { open_files({bundle}); }}});
}

void ReportsManager::generate_action_list()
{
    if (!window()->has_project() || generating_)
        return;
    const BusyFlag busy(generating_);
    try {
        const std::optional<ReportTemplate> stored = get_report_template(window()->project_db, QStringLiteral("act_list"));
        const QString folder = tab_list_[2].output->text().trimmed();
        if (!stored || folder.isEmpty()) {
            message_box::warning(page(), QStringLiteral("Missing Template or Output Path"),
                                 QStringLiteral("Please import a template and set an output path."));
            return;
        }
        if (!QFileInfo(folder).isDir()) {
            message_box::warning(page(), QStringLiteral("Output Path Invalid"),
                                 QStringLiteral("The specified output path is not a valid directory."));
            return;
        }
        if (!get_project_info(window()->project_db)) {
            message_box::warning(page(), QStringLiteral("No Project"), QStringLiteral("No project information available."));
            return;
        }
        // Taken after the other checks and handed over whole, so the report is built from the rows
        // as they stand in the table, in table order.
        const QList<ActionListRow> actions = _checked_actions(action_table_);
        if (actions.isEmpty()) {
            message_box::warning(page(), QStringLiteral("No Actions"), QStringLiteral("No actions selected."));
            return;
        }
        const QString path =
            generate_action_list_report(window()->project_db, window()->db_connection, folder, stored->data, actions);
        _show_success(QStringLiteral("Action List generated: %1").arg(QFileInfo(path).fileName()),
                      {{QStringLiteral("Open Report"), [this, path] { open_files({path}); }}});
    } catch (const std::exception& e) {
        _log("generate_action_list", error_text(e));
        message_box::warning(page(), QStringLiteral("Error"), QStringLiteral("Failed to generate action list: %1").arg(error_text(e)));
    }
}

// Returns two answers: whether to delete the existing documents, and whether that holds for the
// remaining actions too. "No" with the box ticked gives {false, true}, which keeps the files for
// all of them.
FolderAnswer ReportsManager::_ask_folder_exists(const QString& name)
{
    if (folder_question())
        return folder_question()(page(), name);
    QDialog dialog(page());
    dialog.setWindowTitle(QStringLiteral("Folder Exists"));
    dialog.setMaximumWidth(400);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(QStringLiteral("The folder '%1' already exists. Do you want to delete existing documents "
                                           "before generating new ones?")
                                .arg(name),
                            &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* all = new QCheckBox(QStringLiteral("Apply to all actions"), &dialog);
    layout->addWidget(all);
    auto* row = new QHBoxLayout();
    auto* yes = new QPushButton(QStringLiteral("Yes"), &dialog);
    auto* no = new QPushButton(QStringLiteral("No"), &dialog);
    // Enter therefore picks the answer that deletes nothing. Escape and closing the window also
    // end in a rejection, with the same result.
    no->setDefault(true);
    connect(yes, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(no, &QPushButton::clicked, &dialog, &QDialog::reject);
    row->addWidget(yes);
    row->addWidget(no);
    layout->addLayout(row);
    const bool remove = dialog.exec() == QDialog::Accepted;
    // The check box belongs to the dialog, so it has to be read before the dialog goes out of
    // scope. It counts for both answers.
    return {remove, all->isChecked()};
}

void ReportsManager::generate_closeout_list()
{
    if (!window()->has_project() || generating_)
        return;
    const BusyFlag busy(generating_);
    const std::optional<ReportTemplate> stored = get_report_template(window()->project_db, QStringLiteral("clo_list"));
    if (!stored) {
        message_box::warning(page(), QStringLiteral("Template Not Found"),
                             QStringLiteral("No template has been imported for this report yet."));
        return;
    }
    const QString folder = tab_list_[3].output->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        message_box::warning(page(), QStringLiteral("Output Path Invalid"),
                             QStringLiteral("The specified output path is not a valid directory."));
        return;
    }
    if (!get_project_info(window()->project_db)) {
        message_box::warning(page(), QStringLiteral("Project Info Missing"), QStringLiteral("Unable to retrieve project information."));
        return;
    }
    // Only the id and the number of each checked row are passed on, not the texts in its cells.
    QList<CloseoutAction> actions;
    for (const ActionListRow& row : _checked_actions(closeout_table_))
        actions.append({row.id, row.number});
    if (actions.isEmpty()) {
        message_box::warning(page(), QStringLiteral("No Selection"), QStringLiteral("Please select at least one action."));
        return;
    }
    std::unique_ptr<QProgressDialog> progress;
    // Five actions run without a dialog; the sixth brings it up. The pointer stays null otherwise,
    // and the progress callback tests for that.
    if (actions.size() > SHOW_PROGRESS_THRESHOLD) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Generating closeout sheets..."), QString(), 0,
                                                     static_cast<int>(actions.size()), page());
        progress->setObjectName(QStringLiteral("closeout_progress"));
        progress->setWindowTitle(QStringLiteral("Generating Closeout Sheets"));
        progress->setWindowModality(Qt::WindowModal);
        // A null button leaves the dialog without a Cancel button, as the callbacks have no way to
        // stop a run.
        progress->setCancelButton(nullptr);
        // By default QProgressDialog waits about four seconds before it appears; 0 takes that
        // delay away.
        progress->setMinimumDuration(0);
        progress->show();
    }
    CloseoutCallbacks callbacks;
    callbacks.ask_folder_exists = [this](const QString& name) { return _ask_folder_exists(name); };
    // The pointer is captured by reference, so the callback sees whether a dialog exists at the
    // time of the call. For short runs it returns at once and no events are processed here.
    callbacks.progress = [&progress](int index, int total, std::optional<qint64> number) {
        if (!progress)
            return;
        progress->setLabelText(QStringLiteral("Generating sheet %1 of %2 (Action %3)...")
                                   .arg(index)
                                   .arg(total)
                                   .arg(number ? QString::number(*number) : QString()));
        // The sheet named in the label is still being made, so the bar counts only those before
        // it: sheet 3 of 6 shows 2. It also keeps the bar below its maximum, at which
        // QProgressDialog resets and hides itself by default.
        progress->setValue(index - 1);
        // The generation runs in the interface thread, so the dialog would not repaint without
        // this. It also lets other events in, which is why the folder and the actions were copied
        // out of the widgets beforehand.
        QApplication::processEvents();
    };
    CloseoutResult result;
    try {
        // The document numbers it derives and stores are one undo step.
        const StudySession::StepScope step(window()->study_session(), QStringLiteral("Generate Closeouts"));
        result = generate_closeout_sheets(window()->project_db, window()->db_connection, folder, stored->data, actions,
                                          callbacks);
    } catch (const std::exception& e) {
        // The window-modal progress dialog must be gone before the error box opens. The undo step
        // has already ended here, as its scope lies inside the try block.
        progress.reset();
        _log("generate_closeout_list", error_text(e));
        message_box::critical(page(), QStringLiteral("Error"),
                              QStringLiteral("Failed to generate closeout list: %1").arg(error_text(e)));
        load_closeout_list();
        return;
    }
    progress.reset();
    // Derived document numbers were stored; the tables show the file as it is now.
    if (result.files.isEmpty()) {
        message_box::warning(page(), QStringLiteral("No Reports Generated"), QStringLiteral("No closeout sheets were generated."));
        return;
    }
    const qsizetype count = result.files.size();
    QString text;
    // This counts files, not actions. Up to five are listed by name; from six on only the number
    // is given, which keeps the box short.
    if (count > SHOW_PROGRESS_THRESHOLD) {
        text = QStringLiteral("Closeout sheet(s) generated (%1 files).").arg(count);
    } else {
        QStringList names;
        for (const QString& file : std::as_const(result.files))
            names << QFileInfo(file).fileName();
        text = QStringLiteral("Closeout sheet(s) generated (%1 files):\n").arg(count) + names.join(QLatin1Char('\n'));
    }
    if (!result.failed.isEmpty())
        text += QStringLiteral("\n\nWarning: The following actions could not be processed (no closeout data found):\n") +
            result.failed.join(QLatin1Char('\n'));
    if (!result.unnamed.isEmpty())
        text += QStringLiteral("\n\nThese actions have no closeout document number and the project has no minutes "
                               "document number; their sheets are named by action number and no number was stored:\n") +
            result.unnamed.join(QLatin1Char('\n'));
    if (!result.problems.isEmpty())
        text += QStringLiteral("\n\nProblems:\n") + result.problems.join(QLatin1Char('\n'));
    const QString root = folder;
    _show_success(text, {{QStringLiteral("Open Folder"), [this, root] { open_files({root}); }}});
}

} // namespace tolvane
