/*
 * Edits a project's closeout statuses in a one-column table, where each change is written to the
 * database at once. A cell edit, a deletion and a move all follow the same path: check, write,
 * emit closeout_statuses_updated, then reread the table through load_statuses. The table is thus
 * the only copy of the data held here, and BlankRowTable maps its rows to database ids, with no id
 * for the blank row used to add a status. Database errors are passed through last_db_error, which
 * is cleared before calls whose result alone does not tell what went wrong.
 */
#include "dialogs/closeout_status_manager_window.h"

#include "core/db_guard.h"
#include "core/db_operations/actions.h"
#include "core/db_operations/closeout_statuses.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("closeout_status_manager");

} // namespace

// The swap handler and the signals are connected before the first load, and centring comes last
// because it uses the window size set above.
CloseoutStatusManagerWindow::CloseoutStatusManagerWindow(const Connection& project, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , project_(project)
{
    setObjectName(QStringLiteral("closeout_status_manager_window"));
    setWindowTitle(QStringLiteral("Closeout Status Management"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/Tolvane_logo.jpg"))));
    resize(400, 400);

    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("closeout_status_table"));
    rows_ = new BlankRowTable(table_, {QStringLiteral("ID"), QStringLiteral("Status")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setItemDelegateForColumn(STATUS_COLUMN, new EnterDelegate(table_));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(table_);

    rows_->set_swap_handler([this](qint64 moved, qint64 neighbour) { return _swap(moved, neighbour); });
    // The usage checks come before the question, so Delete is handled here rather than by the
    // shared table's delete rule. An open cell editor takes its own keys.
    table_->installEventFilter(this);

    connect(table_, &QTableWidget::itemChanged, this, &CloseoutStatusManagerWindow::_on_item_changed);
    connect(table_, &QWidget::customContextMenuRequested, this, &CloseoutStatusManagerWindow::_show_context_menu);

    load_statuses();
    _centre_over(parent);
}

CloseoutStatusManagerWindow::~CloseoutStatusManagerWindow()
{
    // Dropped while the window is whole: committing from the base destructor would reach our slots.
    discard_open_editors(this);
    // The table is a child and is deleted later, by the QWidget destructor, when this class's
    // members are already gone; its signals stay blocked until then.
    table_->blockSignals(true);
}

// Committing the open editor raises itemChanged, so the text passes the same checks as any other
// edit. A refusal shows its warning but does not stop the window from closing.
void CloseoutStatusManagerWindow::closeEvent(QCloseEvent* event)
{
    commit_open_editors(this);
    QWidget::closeEvent(event);
}

bool CloseoutStatusManagerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (const std::optional<int> row = rows_->selected_row())
            delete_status(*row);
        // Delete is consumed even when no row is selected, so the table's own key handling never
        // acts on it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Centres on the parent's frame, or on the primary screen's usable area when there is no parent.
// With neither, the area is empty and the window stays where the system puts it. For a 1000x800
// parent at (0, 0) and a 400x400 window, the top left corner becomes (300, 200).
void CloseoutStatusManagerWindow::_centre_over(QWidget* parent)
{
    QRect area;
    if (parent)
        area = parent->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void CloseoutStatusManagerWindow::_fail(const char* function, const QString& message)
{
    log_error(project_, UNIT, QString::fromLatin1(function), message);
    message_box::warning(this, QStringLiteral("Error"), message);
}

void CloseoutStatusManagerWindow::load_statuses(std::optional<qint64> select_id)
{
    try {
        // The list comes back without a success flag, so an empty one could mean no statuses or a
        // failed read. Only the error text tells them apart, and text left from an earlier call
        // would make a good read look failed.
        set_last_db_error(QString());
        const QList<ActionStatus> statuses = get_action_statuses(project_);
        if (!last_db_error().isEmpty())
            throw std::runtime_error(last_db_error().toStdString());
        QList<BlankRowTable::Row> rows;
        for (const ActionStatus& s : statuses)
            rows.append({s.id, {s.status_text}});
        rows_->fill(rows);
        if (select_id) {
            const int row = rows_->row_of_id(*select_id);
            // The row is negative when the id is not in the table, for instance because the status
            // has been deleted meanwhile; then nothing is selected.
            if (row >= 0)
                rows_->select_cell(row, STATUS_COLUMN);
        }
    } catch (const std::exception& e) {
        _fail("load_statuses", QStringLiteral("Failed to load statuses: %1").arg(error_text(e)));
    }
}

// Adds or renames, depending on whether the edited row has an id. The text is trimmed before it is
// measured and stored, so "  Open " is saved as "Open" and only the trimmed length counts: 50
// passes, 51 is refused. After a refusal the typed text stays in the cell, because the reload at
// the end is not reached.
void CloseoutStatusManagerWindow::_on_item_changed(QTableWidgetItem* item)
{
    if (!item || item->column() != STATUS_COLUMN)
        return;
    const QString text = item->text().trimmed();
    const std::optional<qint64> id = rows_->row_id(item->row());
    // Leaving the blank row empty, or typing only spaces in it, adds nothing.
    if (!id && text.isEmpty())
        return;
    if (text.size() > MAX_STATUS_LENGTH) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Status must be ≤50 characters."));
        return;
    }
    const StatusSaveResult result
        = id ? update_closeout_status(project_, *id, text) : insert_closeout_status(project_, text);
    // A duplicate is an input mistake, so the user gets a fixed text while the database's own
    // message goes to the log.
    if (result == StatusSaveResult::Duplicate) {
        log_error(project_, UNIT, QStringLiteral("save_status"), last_db_error());
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Status must be unique."));
        return;
    }
    if (result == StatusSaveResult::Failed) {
        _fail("save_status", QStringLiteral("Failed to save status: %1").arg(last_db_error()));
        return;
    }
    // Emitted once the write has succeeded and before this window's own reload.
    emit closeout_statuses_updated();
    load_statuses();
}

// Refuses before it asks, so the user never confirms a deletion that is then turned down. Both
// counts are read first, and a missing count is treated as an error rather than as zero, which
// would let a status in use through.
void CloseoutStatusManagerWindow::delete_status(int row)
{
    const std::optional<qint64> id = rows_->row_id(row);
    if (!id)
        return;
    set_last_db_error(QString());
    const std::optional<qint64> statuses = count_closeout_statuses(project_);
    const std::optional<qint64> in_use = count_actions_with_status(project_, *id);
    if (!statuses || !in_use) {
        _fail("delete_status", QStringLiteral("Failed to check status usage: %1").arg(last_db_error()));
        return;
    }
    if (*statuses <= 1) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("At least one status must remain."));
        return;
    }
    if (*in_use > 0) {
        message_box::warning(this, QStringLiteral("Error"),
                             QStringLiteral("This status is used by %1 action(s) and can't be deleted. Reassign those "
                                            "actions to a different status first.")
                                 .arg(*in_use));
        return;
    }
    if (!message_box::question(this, QStringLiteral("Confirm Delete"),
                               QStringLiteral("Are you sure you want to delete this status?")))
        return;
    if (!delete_closeout_status(project_, *id)) {
        _fail("delete_status", QStringLiteral("Failed to delete status: %1").arg(last_db_error()));
        return;
    }
    emit closeout_statuses_updated();
    load_statuses();
}

// Called by the row table when a row is moved; the result tells it whether the move was stored.
// The direction serves the error text only: moving row 2 with its neighbour at row 1 is "up".
bool CloseoutStatusManagerWindow::_swap(qint64 moved_id, qint64 neighbour_id)
{
    const bool up = rows_->row_of_id(neighbour_id) < rows_->row_of_id(moved_id);
    if (!swap_closeout_status_order(project_, moved_id, neighbour_id)) {
        _fail(up ? "move_status_up" : "move_status_down",
              QStringLiteral("Failed to move status %1: %2")
                  .arg(up ? QStringLiteral("up") : QStringLiteral("down"), last_db_error()));
        return false;
    }
    emit closeout_statuses_updated();
    // The reload rebuilds the rows in their new order, and passing the moved id keeps the
    // selection on that status, so it can be moved again.
    load_statuses(moved_id);
    return true;
}

void CloseoutStatusManagerWindow::_show_context_menu(const QPoint& position)
{
    // The menu acts on the selected row, not on the cell under the pointer, and the blank row gets
    // no menu because it has no id.
    const std::optional<int> row = rows_->selected_row();
    if (!row || !rows_->row_id(*row))
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("closeout_status_context_menu"));
    QAction* remove = menu.addAction(QStringLiteral("Delete Status"));
    // Dismissing the menu gives a null action, which never equals the entry.
    if (menu.exec(table_->viewport()->mapToGlobal(position)) == remove)
        delete_status(*row);
}

} // namespace tolvane
