/*
 * Keeps a table of named lists in step with the database and shows the selected one in the editor
 * beside it. A changed cell, a delete, a swap or a clone first goes to the database; after success
 * load_lists rereads all the lists, refills the table and selects a row, and that selection feeds
 * the editor. lists_ holds the names as last read and is the source for putting a cell back when
 * an edit is refused or fails. A row without an id is the blank one, and text typed there becomes
 * a new list.
 */
#include "dialogs/risk_ranking_manager_window.h"

#include "core/db_guard.h"
#include "core/paths.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"
#include "widgets/risk_ranking/risk_ranking_editor.h"
#include "widgets/risk_ranking/risk_ranking_failures.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>

namespace tolvane {

namespace {

// Keeps cancelling apart from accepting an empty text: the first gives no value, the second an
// empty string.
std::optional<QString> ask_name(QWidget* parent, const QString& title, const QString& label, const QString& proposal)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, proposal, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

const QString NAME_TOO_LONG = QStringLiteral("List Name must be <=100 characters.");

} // namespace

// The order matters here: the table, its row helper and the editor must exist before load_lists
// runs, because loading and the selection slot use all three.
RiskRankingManagerWindow::RiskRankingManagerWindow(const Connection& main_connection, QWidget* main_window)
    : QWidget(main_window, Qt::Window)
    , connection_(main_connection)
    , name_prompt_(ask_name)
{
    setObjectName(QStringLiteral("risk_ranking_manager_window"));
    setWindowTitle(QStringLiteral("Risk Ranking Management"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/Tolvane_logo.jpg"))));
    resize(1100, 700);

    auto* layout = new QHBoxLayout(this);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("risk_list_table"));
    rows_ = new BlankRowTable(table_, {QStringLiteral("ID"), QStringLiteral("Risk Ranking List")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTabKeyNavigation(false);
    table_->setItemDelegateForColumn(NAME_COLUMN, new EnterDelegate(table_));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(table_, 1);

    editor_ = new RiskRankingEditor(connection_, this);
    layout->addWidget(editor_, 3);

    // The question names the list by its stored name, looked up from the row's id, so text still
    // being typed in the cell doesn't appear in it.
    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        return QStringLiteral("Delete risk ranking list '%1' and everything defined in it?")
            .arg(_stored_name(rows_->row_id(row).value_or(0)));
    };
    rule.remove = [this](int, qint64 id) { _delete_list(id); };
    rows_->set_delete_rule(std::move(rule));
    rows_->set_swap_handler([this](qint64 moved, qint64 neighbour) { return _swap_lists(moved, neighbour); });

    connect(table_, &QTableWidget::itemChanged, this, &RiskRankingManagerWindow::_on_item_changed);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &RiskRankingManagerWindow::_on_selection_changed);
    connect(table_, &QWidget::customContextMenuRequested, this, &RiskRankingManagerWindow::_show_context_menu);

    // Comes after the connections, so the row that load_lists selects reaches the editor through
    // _on_selection_changed.
    load_lists();
    _centre_over(main_window);
}

void RiskRankingManagerWindow::_centre_over(QWidget* main_window)
{
    QRect area;
    if (main_window)
        area = main_window->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no main window and no screen there is nothing to centre on, and the window keeps its
    // default position.
    if (area.isEmpty())
        return;
    // For a 1100 x 700 window over a main window whose frame starts at (100, 100) and measures
    // 1400 x 900, the top left corner lands at (250, 200).
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

RiskRankingManagerWindow::~RiskRankingManagerWindow()
{
    // Whatever is still open is dropped here, while the window is whole; committing it from the
    // base class's destructor would run this window's slots on a half-destroyed object.
    discard_open_editors(this);
    // The search is recursive, so tables inside the editor are silenced too. The child widgets are
    // destroyed by the base class, after this class's members have gone, and a signal sent then
    // must not reach the slots.
    for (QTableWidget* table : findChildren<QTableWidget*>())
        table->blockSignals(true);
}

void RiskRankingManagerWindow::closeEvent(QCloseEvent* event)
{
    // Must come before the base class handles the close: the commit changes the cell, which runs
    // _on_item_changed and so the normal add or rename.
    commit_open_editors(this);
    QWidget::closeEvent(event);
}

// Handles its own exceptions, so a failed reload after a successful edit is reported as a loading
// error and not as a failure of that edit.
void RiskRankingManagerWindow::load_lists(std::optional<qint64> select_id)
{
    try {
        lists_ = get_risk_ranking_lists(connection_);
        QList<BlankRowTable::Row> rows;
        for (const RiskRankingList& list : lists_)
            rows.append({list.id, {list.name}});
        rows_->fill(rows);
        // With no lists there is no id to select, so the editor is emptied directly instead of
        // through a selection change.
        if (lists_.isEmpty()) {
            editor_->set_list(std::nullopt);
            return;
        }
        // Row 0 is the fallback. With ids 4, 7 and 9, asking for 7 selects row 1, while asking for
        // 5 or for nothing selects row 0.
        int row = 0;
        for (int i = 0; select_id && i < lists_.size(); ++i) {
            if (lists_.at(i).id == *select_id) {
                row = i;
                break;
            }
        }
        {
            // Cleared without a signal, so that selecting the same row again still shows the list.
            const QSignalBlocker blocker(table_->selectionModel());
            table_->clearSelection();
        }
        // Stands outside the blocker's scope because this selection has to signal:
        // _on_selection_changed then passes the row's id to the editor.
        table_->setCurrentCell(row, NAME_COLUMN);
    } catch (const std::exception& e) {
        report_risk_ranking_failure(this, connection_, RISK_RANKING_MANAGER_UNIT, "load_lists",
                                    QStringLiteral("Database Error"), QStringLiteral("Error loading lists: "), e);
    }
}

// Gives the name as last read from the database, whatever the cell shows now, and a null string
// for an id that is not in lists_.
QString RiskRankingManagerWindow::_stored_name(qint64 id) const
{
    for (const RiskRankingList& list : lists_)
        if (list.id == id)
            return list.name;
    return QString();
}

void RiskRankingManagerWindow::_set_text_silently(int row, const QString& text)
{
    // Without the blocker, setting the text would emit itemChanged and send the restored text
    // through _on_item_changed like a user's edit. The table's model is not blocked, so the view
    // still repaints.
    const QSignalBlocker blocker(table_);
    if (QTableWidgetItem* item = table_->item(row, NAME_COLUMN))
        item->setText(text);
}

// No selected row and a row without an id both give the editor no list, which empties it.
void RiskRankingManagerWindow::_on_selection_changed()
{
    const std::optional<int> row = rows_->selected_row();
    editor_->set_list(row ? rows_->row_id(*row) : std::nullopt);
}

// Returns true when the name was refused, with the warning already shown; the caller only has to
// restore its cell. A name of exactly 100 characters passes, one of 101 does not.
bool RiskRankingManagerWindow::_refuse_long_name(const QString& name)
{
    if (name.size() <= MAX_LIST_NAME_LENGTH)
        return false;
    message_box::warning(this, QStringLiteral("Error"), NAME_TOO_LONG);
    return true;
}

void RiskRankingManagerWindow::_on_item_changed(QTableWidgetItem* item)
{
    if (!item || item->column() != NAME_COLUMN)
        return;
    const int row = item->row();
    const QString name = item->text().trimmed();
    // The row's id decides the action: a row that has one is a stored list to rename, a row
    // without one is the blank row.
    if (const std::optional<qint64> id = rows_->row_id(row))
        _rename_list(row, *id, name);
    else
        _add_list(row, name);
}

void RiskRankingManagerWindow::_add_list(int row, const QString& name)
{
    if (name.isEmpty())
        return;
    try {
        if (_refuse_long_name(name)) {
            _set_text_silently(row, QString());
            return;
        }
        // The insert can fail in two ways, by returning no id or by throwing. Both paths empty the
        // cell, so the blank row is ready for another try.
        const std::optional<qint64> id = insert_risk_ranking_list(connection_, name);
        if (!id) {
            message_box::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to add list."));
            _set_text_silently(row, QString());
            return;
        }
        load_lists(id);
    } catch (const std::exception& e) {
        _set_text_silently(row, QString());
        _fail("_add_list", QStringLiteral("Failed to add list: "), e);
    }
}

void RiskRankingManagerWindow::_rename_list(int row, qint64 id, const QString& name)
{
    // Read before the try block so that the handler can put the same name back.
    const QString stored = _stored_name(id);
    try {
        // A list keeps a name: clearing the cell puts the stored one back.
        if (name.isEmpty() || name == stored || _refuse_long_name(name)) {
            // Also tidies an edit that changed only outer spaces: "Site A " is trimmed to "Site
            // A", equals the stored name, and the cell is rewritten without the space. The length
            // test comes last in the condition since it shows a message.
            _set_text_silently(row, stored);
            return;
        }
        require_stored(update_risk_ranking_list(connection_, id, name));
        load_lists(id);
    } catch (const std::exception& e) {
        _set_text_silently(row, stored);
        _fail("_rename_list", QStringLiteral("Failed to rename list: "), e);
    }
}

void RiskRankingManagerWindow::_delete_list(qint64 id)
{
    try {
        require_stored(delete_risk_ranking_list(connection_, id));
        // Called without an id, so the first remaining list is selected, or the editor is emptied
        // when none is left.
        load_lists();
    } catch (const std::exception& e) {
        _fail("_delete_list", QStringLiteral("Failed to delete list: "), e);
    }
}

// The result tells the swap handler's caller whether the new order was stored. Reloading with the
// moved id keeps that list selected in its new row.
bool RiskRankingManagerWindow::_swap_lists(qint64 moved_id, qint64 neighbour_id)
{
    try {
        require_stored(swap_risk_ranking_list_order(connection_, moved_id, neighbour_id));
        load_lists(moved_id);
        return true;
    } catch (const std::exception& e) {
        _fail("_swap_lists", QStringLiteral("Failed to reorder list: "), e);
        return false;
    }
}

void RiskRankingManagerWindow::_show_context_menu(const QPoint& position)
{
    // The position is in viewport coordinates, which is what rowAt expects and why the menu below
    // is placed through the viewport as well. Below the last row rowAt gives -1.
    const int row = table_->rowAt(position.y());
    if (!rows_->row_id(row))
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("risk_list_context_menu"));
    QAction* clone = menu.addAction(QStringLiteral("Clone List"));
    // Dismissing the menu returns null, which doesn't equal the action, so nothing is cloned.
    if (menu.exec(table_->viewport()->mapToGlobal(position)) == clone)
        clone_list(row);
}

void RiskRankingManagerWindow::clone_list(int row)
{
    const std::optional<qint64> id = rows_->row_id(row);
    if (!id)
        return;
    try {
        const std::optional<QString> answer
            = name_prompt_(this, QStringLiteral("Clone Risk Ranking List"), QStringLiteral("New List Name:"),
                           QStringLiteral("Copy of ") + _stored_name(*id));
        // A cancelled prompt and a blank answer both become an empty name, and both end the clone
        // without a message.
        const QString name = answer ? answer->trimmed() : QString();
        if (name.isEmpty() || _refuse_long_name(name))
            return;
        const std::optional<qint64> clone = clone_risk_ranking_list(connection_, *id, name);
        if (!clone) {
            message_box::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to clone list."));
            return;
        }
        load_lists(clone);
    } catch (const std::exception& e) {
        _fail("clone_list", QStringLiteral("Failed to clone list: "), e);
    }
}

// Supplies the unit name and dialog title shared by the edit actions; callers add the function
// name and the start of the message.
void RiskRankingManagerWindow::_fail(const char* function, const QString& text, const std::exception& error)
{
    report_risk_ranking_failure(this, connection_, RISK_RANKING_MANAGER_UNIT, function, QStringLiteral("Error"), text, error);
}

} // namespace tolvane
