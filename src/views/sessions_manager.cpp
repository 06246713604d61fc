/*
 * Runs the sessions page: a table of sessions on the left and, on the right, the attendance of the
 * session that is current there. Moving to another cell loads the attendance, and an edit in
 * either table is written to the project as soon as the cell changes. The last row of the sessions
 * table has no id until its first text makes it a session. When a write is refused, the table is
 * read again from the file before the error is reported. Deletion goes through the rule given to
 * BlankRowTable in the constructor.
 */
#include "views/sessions_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "widgets/blank_row_table.h"
#include "widgets/combo_delegate.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("sessions_view");
// Sessions table columns 1 to 4 and attendance table columns 2 to 4, in the store's column names.
const std::array<QString, 4> SESSION_FIELDS{QStringLiteral("date"), QStringLiteral("start_time"),
                                            QStringLiteral("end_time"), QStringLiteral("venue")};
// The order is that of the table's columns, since the edit handler finds the field by its distance
// from FIRST_ATTENDANCE_FIELD. Column 3 gives index 1, "mode".
const std::array<QString, 3> ATTENDANCE_FIELDS{QStringLiteral("status"), QStringLiteral("mode"),
                                               QStringLiteral("participation")};
constexpr int FIRST_ATTENDANCE_FIELD = 2;
constexpr int DATE_COLUMN = 1;

// An empty text counts as missing, like a null. The fallback is only what the cell shows; nothing
// is written here.
QString or_default(const std::optional<QString>& value, const char* fallback)
{
    return value && !value->isEmpty() ? *value : QString::fromLatin1(fallback);
}

QWidget* titled(const QString& title, const QString& label_name, QTableWidget* table)
{
    // The box has no parent yet. Adding it to the page's layout gives it one, and adding the table
    // to this layout moves the table from the page into the box.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, box);
    label->setObjectName(label_name);
    layout->addWidget(label);
    layout->addWidget(table);
    return box;
}

void inform_no_selection(QWidget* parent)
{
    message_box::information(parent, QStringLiteral("No Selection"), QStringLiteral("Please select a session to delete."));
}

void inform_blank_row(QWidget* parent)
{
    message_box::information(parent, QStringLiteral("Invalid Selection"), QStringLiteral("Cannot delete the new session row."));
}

} // namespace

SessionsManager::SessionsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("sessions_page"))
{
    auto* layout = new QHBoxLayout(page());

    sessions_table_ = new QTableWidget(page());
    sessions_table_->setObjectName(QStringLiteral("sessions_table"));
    session_rows_ = new BlankRowTable(sessions_table_, {QStringLiteral("ID"), QStringLiteral("Date"),
                                                        QStringLiteral("Start Time"), QStringLiteral("End Time"),
                                                        QStringLiteral("Venue")});
    // A view does not own its delegates, so the table is made their parent to have them deleted
    // with it.
    for (int column = 1; column <= static_cast<int>(SESSION_FIELDS.size()); ++column)
        sessions_table_->setItemDelegateForColumn(column, new EnterDelegate(sessions_table_));

    attendance_table_ = new QTableWidget(page());
    attendance_table_->setObjectName(QStringLiteral("attendance_table"));
    attendance_table_->setColumnCount(5);
    attendance_table_->setHorizontalHeaderLabels({QStringLiteral("Participant ID"), QStringLiteral("Participant"),
                                                  QStringLiteral("Status"), QStringLiteral("Mode"),
                                                  QStringLiteral("Participation")});
    // The hidden column carries the participant's id, which handle_attendance_change reads back to
    // know whose record to update.
    attendance_table_->setColumnHidden(0, true);
    attendance_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    attendance_table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    attendance_table_->setShowGrid(true);
    attendance_table_->setStyleSheet(TABLE_STYLE);
    attendance_table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                       | QAbstractItemView::AnyKeyPressed);
    attendance_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // One list for each attendance field, in the order of ATTENDANCE_FIELDS. The loop below gives
    // list 0 to column 2, list 1 to column 3 and list 2 to column 4.
    const QStringList options[] = {{QStringLiteral("Present"), QStringLiteral("Absent")},
                                   {QStringLiteral("In Person"), QStringLiteral("Online")},
                                   {QStringLiteral("Full time"), QStringLiteral("Part time")}};
    for (int i = 0; i < 3; ++i)
        attendance_table_->setItemDelegateForColumn(FIRST_ATTENDANCE_FIELD + i,
                                                    new ComboDelegate(options[i], attendance_table_));

    layout->addWidget(titled(QStringLiteral("Sessions"), QStringLiteral("sessions_label"), sessions_table_), 1);
    layout->addWidget(titled(QStringLiteral("Attendance"), QStringLiteral("attendance_label"), attendance_table_), 1);

    BlankRowTable::DeleteRule rule;
    // The number in the question is the row's place on screen counted from 1, not the stored id:
    // the first row is session 1.
    rule.question = [](int row) { return QStringLiteral("Are you sure you want to delete session %1?").arg(row + 1); };
    rule.remove = [this](int, qint64 id) {
        try {
            // The constructor's parameter is also named window and hides the method, hence the
            // explicit this.
            if (!this->window()->has_project())
                return;
            // The qualified name is needed because the member delete_session would otherwise hide
            // the store's function. The row leaves the screen only after the store has accepted
            // the deletion.
            require_stored(tolvane::delete_session(this->window()->project_db, id));
            session_rows_->remove_row_of_id(id);
            _clear_attendance();
        } catch (const std::exception& e) {
            _report("delete_session", QStringLiteral("Failed to delete session"), e);
        }
    };
    rule.no_selection = [this] { inform_no_selection(this->window()); };
    rule.blank_row = [this](int) { inform_blank_row(this->window()); };
    session_rows_->set_delete_rule(std::move(rule));

    sessions_table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sessions_table_, &QWidget::customContextMenuRequested, this, &SessionsManager::show_context_menu);
    connect(sessions_table_, &QTableWidget::itemChanged, this, &SessionsManager::handle_session_change);
    // This signal also comes when the current cell moves within a row, so the attendance is then
    // read again for the same session.
    connect(sessions_table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &SessionsManager::load_attendance);
    connect(attendance_table_, &QTableWidget::itemChanged, this, &SessionsManager::handle_attendance_change);
    session_rows_->fill({});
}

void SessionsManager::_report(const char* function, const QString& what, const std::exception& e)
{
    const QString message = QStringLiteral("%1: %2").arg(what, error_text(e));
    log_error(window()->db_connection, UNIT, QString::fromLatin1(function), message);
    message_box::critical(window(), QStringLiteral("Error"), message);
}

// Missing attendance rows are added before anything is read, so the attendance shown at the end
// already includes them. A null field becomes an empty cell.
void SessionsManager::load_sessions()
{
    ReviewApp* app = window();
    if (!app->has_project())
        return;
    try {
        // Participants added since a session was made get a row for it, marked absent.
        insert_missing_attendance(app->project_db, QString::fromLatin1(ATTENDANCE_ABSENT));
        QList<BlankRowTable::Row> rows;
        for (const Session& session : get_sessions(app->project_db))
            rows.append({session.id,
                         {session.date.value_or(QString()), session.start_time.value_or(QString()),
                          session.end_time.value_or(QString()), session.venue.value_or(QString())}});
        session_rows_->fill(rows);
        // No session means no attendance, so what an earlier project or session left in the other
        // table is removed.
        if (rows.isEmpty()) {
            _clear_attendance();
            return;
        }
        session_rows_->select_cell(0, DATE_COLUMN);
        // Called directly because selecting a cell that is already current emits no change, and
        // the attendance would then stay as it was before the reload.
        _show_attendance(0);
    } catch (const std::exception& e) {
        _report("load_sessions", QStringLiteral("Failed to load sessions"), e);
    }
}

void SessionsManager::load_attendance(const QModelIndex& current, const QModelIndex&)
{
    if (!window()->has_project())
        return;
    // Row -1 stands for no current session and leads to an empty attendance table.
    _show_attendance(current.isValid() ? current.row() : -1);
}

void SessionsManager::_clear_attendance()
{
    // The blocker silences the table widget, not its model, so the view still follows the change
    // while handle_attendance_change hears nothing.
    const QSignalBlocker blocker(attendance_table_);
    attendance_table_->clearContents();
    attendance_table_->setRowCount(0);
}

void SessionsManager::_show_attendance(int session_row)
{
    try {
        const std::optional<qint64> session_id = session_rows_->row_id(session_row);
        // The blank row has no id yet, so there is no attendance to show for it.
        if (!session_id) {
            _clear_attendance();
            return;
        }
        const QList<AttendanceRecord> records = get_attendance_for_session(window()->project_db, *session_id);
        // Each setItem below would otherwise emit itemChanged and have the handler write the
        // displayed values, defaults included, back to the file. The records are read before the
        // table is touched.
        const QSignalBlocker blocker(attendance_table_);
        attendance_table_->clearContents();
        attendance_table_->setRowCount(static_cast<int>(records.size()));
        for (int row = 0; row < records.size(); ++row) {
            const AttendanceRecord& record = records.at(row);
            auto* id = new QTableWidgetItem(QString::number(record.participant_id));
            id->setFlags(id->flags() & ~Qt::ItemIsEditable);
            auto* name = new QTableWidgetItem(record.name.value_or(QString()));
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            attendance_table_->setItem(row, 0, id);
            attendance_table_->setItem(row, 1, name);
            attendance_table_->setItem(row, 2, new QTableWidgetItem(or_default(record.status, ATTENDANCE_PRESENT)));
            attendance_table_->setItem(row, 3, new QTableWidgetItem(or_default(record.mode, ATTENDANCE_IN_PERSON)));
            attendance_table_->setItem(row, 4,
                                       new QTableWidgetItem(or_default(record.participation, ATTENDANCE_FULL_TIME)));
        }
        // Sized like the sessions beside them, which are sized to their contents.
        attendance_table_->resizeRowsToContents();
    } catch (const std::exception& e) {
        // Leaves the table empty, so that another session's attendance is not shown, and edited,
        // under the current one.
        _clear_attendance();
        _report("load_attendance", QStringLiteral("Failed to load attendance"), e);
    }
}

std::optional<qint64> SessionsManager::_current_session_id() const
{
    return session_rows_->row_id(sessions_table_->currentRow());
}

void SessionsManager::handle_session_change(QTableWidgetItem* item)
{
    ReviewApp* app = window();
    // Only columns 1 to 4 hold stored fields. Changes to the id column, and changes while no
    // project is open, are ignored.
    if (!item || item->column() < 1 || item->column() > static_cast<int>(SESSION_FIELDS.size()) || !app->has_project())
        return;
    try {
        const int row = item->row();
        const std::optional<qint64> id = session_rows_->row_id(row);
        // A row with an id is a stored session, and only the changed field is written. Column 4
        // gives index 3, "venue".
        if (id) {
            if (!update_session_field(app->project_db, *id, SESSION_FIELDS.at(static_cast<size_t>(item->column() - 1)),
                                      item->text())) {
                load_sessions(); // the file keeps the old text; so does the screen
                require_stored(false);
            }
            return;
        }
        // From here on the edit is in the blank row, which becomes a session with whatever its
        // cells hold. Typing only "Room 2" under Venue inserts three empty texts and "Room 2".
        QStringList texts;
        bool any = false;
        for (int column = 1; column <= static_cast<int>(SESSION_FIELDS.size()); ++column) {
            const QTableWidgetItem* cell = sessions_table_->item(row, column);
            texts << (cell ? cell->text() : QString());
            // Trimming serves only this test, so spaces alone make no session; the texts are
            // stored as typed.
            any = any || !texts.last().trimmed().isEmpty();
        }
        if (!any)
            return;
        const std::optional<qint64> new_id =
            insert_session(app->project_db, texts.at(0), texts.at(1), texts.at(2), texts.at(3));
        if (!new_id) {
            load_sessions();
            // The code after this block dereferences new_id, so it depends on
            // require_stored(false) leaving by an exception, which the catch below reports.
            require_stored(false);
        }
        // The id is set as soon as the session exists, so the next edit in this row updates it
        // instead of inserting a second session.
        session_rows_->set_row_id(row, *new_id);
        // Everyone on the team when a session is made is marked present at it.
        insert_missing_attendance(app->project_db, QString::fromLatin1(ATTENDANCE_PRESENT), *new_id);
        // The former blank row is now a session, so a new one is needed for the next entry.
        const int blank = session_rows_->append_blank_row();
        sessions_table_->resizeRowToContents(row);
        sessions_table_->resizeRowToContents(blank);
        // The row was current before it had an id and the current cell has not moved, so no signal
        // would load its new attendance. If the user has gone to another row, that row's
        // attendance is left in place.
        if (sessions_table_->currentRow() == row)
            _show_attendance(row);
    } catch (const std::exception& e) {
        _report("handle_session_change", QStringLiteral("Failed to update session"), e);
    }
}

void SessionsManager::handle_attendance_change(QTableWidgetItem* item)
{
    ReviewApp* app = window();
    const int column = item ? item->column() : -1;
    // Accepts columns 2 to 4; a null item counts as column -1 and fails the first test.
    if (column < FIRST_ATTENDANCE_FIELD || column >= FIRST_ATTENDANCE_FIELD + static_cast<int>(ATTENDANCE_FIELDS.size())
        || !app->has_project())
        return;
    try {
        // The attendance table does not hold the session's id, so the record is found from the
        // sessions table's current row and the hidden participant id.
        const std::optional<qint64> session_id = _current_session_id();
        const QTableWidgetItem* participant = attendance_table_->item(item->row(), 0);
        if (!session_id || !participant)
            return;
        if (!update_attendance_field(app->project_db, *session_id, participant->text().toLongLong(),
                                     ATTENDANCE_FIELDS.at(static_cast<size_t>(column - FIRST_ATTENDANCE_FIELD)),
                                     item->text())) {
            // Puts the stored values back on screen before the failure is reported.
            _show_attendance(sessions_table_->currentRow());
            require_stored(false);
        }
    } catch (const std::exception& e) {
        _report("handle_attendance_change", QStringLiteral("Failed to update attendance"), e);
    }
}

// Tells the user why nothing can be deleted when no row or the blank row is selected, whereas
// delete_session does nothing without a selection.
void SessionsManager::delete_selected_session()
{
    if (!window()->has_project())
        return;
    const std::optional<int> row = session_rows_->selected_row();
    if (!row)
        inform_no_selection(window());
    else if (session_rows_->is_blank_row(*row))
        inform_blank_row(window());
    else
        delete_session();
}

void SessionsManager::delete_session()
{
    if (!window()->has_project())
        return;
    if (const std::optional<int> row = session_rows_->selected_row())
        session_rows_->delete_row(*row);
}

void SessionsManager::show_context_menu(const QPoint& position)
{
    if (!window()->has_project())
        return;
    // The menu acts on the selected row; the position only decides where it opens. Without a
    // stored session selected, no menu appears.
    const std::optional<int> row = session_rows_->selected_row();
    if (!row || session_rows_->is_blank_row(*row))
        return;
    QMenu menu(sessions_table_);
    menu.setObjectName(QStringLiteral("sessions_context_menu"));
    QAction* remove = menu.addAction(QStringLiteral("Delete Session"));
    // The position is in the viewport's coordinates, so the viewport does the mapping, not the
    // table with its headers. exec returns null when the menu is dismissed, which does not match
    // the action, and nothing is deleted.
    if (menu.exec(sessions_table_->viewport()->mapToGlobal(position)) == remove)
        delete_session();
}

} // namespace tolvane
