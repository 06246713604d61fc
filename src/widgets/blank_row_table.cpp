/*
 * Keeps a QTableWidget as a list of stored records with one trailing blank row for a new record,
 * using the text in the hidden id column as the only mark of which is which. Filling, appending
 * and id writing all go through that column, and deletion, swapping and selection look rows up by
 * it again. Key presses enter through the event filter, which passes them on only while no cell
 * editor is open. Storage is left to callbacks the page sets; without a delete rule or swap
 * handler, the matching keys fall through to the table.
 */
#include "widgets/blank_row_table.h"

#include "widgets/message_box.h"
#include "widgets/styles.h"
#include "widgets/table_navigation.h"
#include "widgets/ui_log.h"

#include "core/connection.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>

namespace tolvane {

namespace {

// Sorting moves rows as cells are written; held off while rows are written as a whole.
class SortingPause
{
public:
    explicit SortingPause(QTableWidget* table)
        : table_(table)
        , was_sorting_(table->isSortingEnabled())
    {
        table_->setSortingEnabled(false);
    }
    // Turning sorting back on makes the view sort at once by its current indicator, so rows may
    // change places when the pause ends.
    ~SortingPause() { table_->setSortingEnabled(was_sorting_); }
    Q_DISABLE_COPY_MOVE(SortingPause)

private:
    QTableWidget* table_;
    bool was_sorting_;
};

} // namespace

BlankRowTable::BlankRowTable(QTableWidget* table, const QStringList& headers)
    : QObject(table)
    , table_(table)
{
    // The columns must exist before the next calls: labels beyond the column count are ignored,
    // and hiding needs a real column.
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->setColumnHidden(ID_COLUMN, true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setShowGrid(true);
    table_->setStyleSheet(TABLE_STYLE);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // As a filter on the table, this object sees key presses before the table's own handling,
    // including its any-key edit trigger.
    table_->installEventFilter(this);
}

void BlankRowTable::enable_header_sorting()
{
    // Section -1 means no sort column. It has to be set first because enabling sorting immediately
    // sorts by whatever section the indicator names.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
}

// A missing id is written as empty text, which row_id() cannot parse, and that is what makes the
// row blank. Texts shorter than the columns are padded with empty cells: with three columns and
// the single text "a", column 1 gets "a" and column 2 an empty item.
void BlankRowTable::_fill_row(int row, const std::optional<qint64>& id, const QStringList& texts)
{
    auto* id_item = new QTableWidgetItem(id ? QString::number(*id) : QString());
    id_item->setFlags(id_item->flags() & ~Qt::ItemIsEditable);
    table_->setItem(row, ID_COLUMN, id_item);
    for (int column = 1; column < table_->columnCount(); ++column)
        table_->setItem(row, column, new QTableWidgetItem(texts.value(column - 1)));
}

void BlankRowTable::fill(const QList<Row>& rows)
{
    {
        const QSignalBlocker blocker(table_);
        const SortingPause pause(table_);
        table_->clearContents();
        table_->setRowCount(0);
        // One row more than the records: three records give four rows, with the blank one at index
        // 3.
        table_->setRowCount(static_cast<int>(rows.size()) + 1);
        for (int row = 0; row < rows.size(); ++row)
            _fill_row(row, rows.at(row).id, rows.at(row).texts);
        _fill_row(static_cast<int>(rows.size()), std::nullopt, {});
    }
    _update_hint();
    table_->resizeRowsToContents();
}

void BlankRowTable::clear_rows()
{
    const QSignalBlocker blocker(table_);
    table_->clearContents();
    table_->setRowCount(0);
    _update_hint();
}

int BlankRowTable::append_blank_row()
{
    const QSignalBlocker blocker(table_);
    const SortingPause pause(table_);
    const int row = table_->rowCount();
    table_->insertRow(row);
    _fill_row(row, std::nullopt, {});
    _update_hint();
    return row;
}

void BlankRowTable::ensure_blank_row()
{
    const int rows = table_->rowCount();
    if (rows == 0 || !is_blank_row(rows - 1))
        append_blank_row();
}

std::optional<qint64> BlankRowTable::row_id(int row) const
{
    if (row < 0 || row >= table_->rowCount())
        return std::nullopt;
    const QTableWidgetItem* item = table_->item(row, ID_COLUMN);
    if (!item)
        return std::nullopt;
    bool ok = false;
    const qint64 id = item->text().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

bool BlankRowTable::is_blank_row(int row) const
{
    // The range test is needed because row_id() also gives no value for a row that does not exist.
    return row >= 0 && row < table_->rowCount() && !row_id(row);
}

void BlankRowTable::set_row_id(int row, qint64 id)
{
    if (row < 0 || row >= table_->rowCount())
        return;
    const QSignalBlocker blocker(table_);
    QTableWidgetItem* item = table_->item(row, ID_COLUMN);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table_->setItem(row, ID_COLUMN, item);
    }
    // From here on the row counts as stored, so a following ensure_blank_row() appends a new blank
    // one if this was the last row.
    item->setText(QString::number(id));
}

int BlankRowTable::row_of_id(qint64 id) const
{
    for (int row = 0; row < table_->rowCount(); ++row)
        if (row_id(row) == id)
            return row;
    return -1;
}

std::optional<int> BlankRowTable::selected_row() const
{
    const QModelIndexList selected = table_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first().row();
}

void BlankRowTable::select_cell(int row, int column)
{
    // A -1 from row_of_id() ends here and leaves the selection as it is; a column out of range is
    // clamped instead.
    if (row < 0 || row >= table_->rowCount())
        return;
    table_->setCurrentCell(row, qBound(0, column, table_->columnCount() - 1));
}

bool BlankRowTable::remove_row_of_id(qint64 id)
{
    const int row = row_of_id(id);
    if (row < 0)
        return false;
    const QSignalBlocker blocker(table_);
    table_->removeRow(row);
    return true;
}

void BlankRowTable::set_delete_rule(DeleteRule rule)
{
    delete_rule_ = std::move(rule);
}

bool BlankRowTable::delete_row(int row)
{
    if (!delete_rule_ || !delete_rule_->question || !delete_rule_->remove)
        return false;
    // Read before asking, so the blank row and rows out of range never raise the question.
    const std::optional<qint64> id = row_id(row);
    if (!id)
        return false;
    if (!message_box::question(table_, delete_rule_->title, delete_rule_->question(row)))
        return false;
    delete_rule_->remove(row, *id);
    return true;
}

// Dereferences the rule unchecked, so it may run only while one is set; _handle_key() tests that
// first. A page's own callback for the case wins over asking without a target.
void BlankRowTable::_delete_key()
{
    const DeleteRule& rule = *delete_rule_;
    const std::optional<int> row = selected_row();
    const bool no_selection = !row;
    const bool blank = row && is_blank_row(*row);
    if (no_selection && rule.no_selection) {
        rule.no_selection();
    } else if (blank && rule.blank_row) {
        rule.blank_row(*row);
    } else if (no_selection || blank) {
        if (rule.ask_without_target && rule.question)
            message_box::question(table_, rule.title, rule.question(-1));
    } else {
        delete_row(*row);
    }
}

void BlankRowTable::set_swap_handler(SwapHandler handler)
{
    swap_ = std::move(handler);
}

// Each item is taken out before being set, since setItem() deletes an item it displaces. A cell
// without an item swaps too: its emptiness moves to the other row.
void BlankRowTable::_swap_row_contents(int a, int b)
{
    const QSignalBlocker blocker(table_);
    const SortingPause pause(table_);
    for (int column = 0; column < table_->columnCount(); ++column) {
        QTableWidgetItem* item_a = table_->takeItem(a, column);
        QTableWidgetItem* item_b = table_->takeItem(b, column);
        if (item_b)
            table_->setItem(a, column, item_b);
        if (item_a)
            table_->setItem(b, column, item_a);
    }
}

bool BlankRowTable::move_selected(int step)
{
    if (!swap_ || (step != -1 && step != 1))
        return false;
    const std::optional<int> row = selected_row();
    if (!row)
        return false;
    // At the edges this is no stored row: row 0 with step -1 gives -1, for which row_id() has no
    // value, so the move is refused below.
    const int neighbour = *row + step;
    const std::optional<qint64> moved_id = row_id(*row);
    const std::optional<qint64> neighbour_id = row_id(neighbour);
    // Only two stored rows swap; the blank row never moves and is never passed.
    if (!moved_id || !neighbour_id)
        return false;
    // Read before the handler runs, because a reload there can change the current cell.
    const int column = table_->currentColumn();
    // The page stores the swap first; if it declines, the table stays untouched. Suppose id 7 is
    // in row 2 and id 9 in row 3: after a reload row 2 holds 9, so the test below fails and the
    // rows are not swapped back.
    if (!swap_(*moved_id, *neighbour_id))
        return false;
    // A page that reloaded has the rows in their new places already.
    if (row_id(*row) == moved_id && row_id(neighbour) == neighbour_id) {
        _swap_row_contents(*row, neighbour);
        table_->resizeRowToContents(*row);
        table_->resizeRowToContents(neighbour);
    }
    // Looked up by id, since a reload or an active sort may have put the record somewhere other
    // than the neighbour's row.
    select_cell(row_of_id(*moved_id), column);
    return true;
}

bool BlankRowTable::advance_from_current()
{
    const TableCell from{table_->currentRow(), table_->currentColumn()};
    if (from.row < 0)
        return false;
    const auto next = next_editable_cell(table_, from, PastLastRow::Stop);
    if (!next)
        return false;
    table_->setCurrentCell(next->row, next->column);
    if (is_blank_row(next->row))
        table_->edit(table_->model()->index(next->row, next->column));
    return true;
}

QString BlankRowTable::row_position_text(const QString& noun, int row)
{
    return noun + QLatin1Char(' ') + QString::number(row + 1);
}

QString BlankRowTable::text_or_position(int row, int column, const QString& noun) const
{
    const QTableWidgetItem* item = table_->item(row, column);
    const QString text = item ? item->text() : QString();
    // Trimming only decides whether the cell counts as empty; other text is returned with its
    // spaces.
    return text.trimmed().isEmpty() ? row_position_text(noun, row) : text;
}

bool BlankRowTable::_handle_key(int key, Qt::KeyboardModifiers modifiers)
{
    // Arrow keys can carry the keypad modifier on some platforms, which would defeat the exact
    // comparison with Ctrl.
    const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_Delete && delete_rule_) {
        _delete_key();
        return true;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && plain == Qt::ControlModifier && swap_) {
        // The result is ignored: the key is consumed even when no move was possible, so the table
        // does not act on it as well.
        move_selected(key == Qt::Key_Up ? -1 : 1);
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && enter_advances_) {
        advance_from_current();
        return true;
    }
    return false;
}

bool BlankRowTable::_editor_open() const
{
    // Keys that an open cell editor did not use travel up to the table; they are the editor's.
    if (table_->indexWidget(table_->currentIndex()))
        return true;
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != table_ && table_->isAncestorOf(focus);
}

void BlankRowTable::set_empty_hint(const QString& text)
{
    if (!hint_) {
        hint_ = new QLabel(table_->viewport());
        hint_->setObjectName(QStringLiteral("empty_hint"));
        hint_->setAlignment(Qt::AlignCenter);
        hint_->setWordWrap(true);
        hint_->setStyleSheet(QStringLiteral("QLabel { color: #808080; background: transparent; }"));
        // Clicks pass through the label to the viewport beneath it.
        hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The label is in no layout, so the viewport's resize events are what keep its geometry
        // current.
        table_->viewport()->installEventFilter(this);
    }
    hint_->setText(text);
    _update_hint();
}

QString BlankRowTable::empty_hint() const
{
    return hint_ ? hint_->text() : QString();
}

bool BlankRowTable::empty_hint_shown() const
{
    // Tests the label's own hidden flag, not isVisible(), which would be false whenever the page
    // itself is off screen.
    return hint_ && !hint_->isHidden();
}

void BlankRowTable::_update_hint()
{
    if (!hint_)
        return;
    // Leaves 8 pixels on each side: a 300 by 200 viewport gives a label of 284 by 184 at (8, 8).
    hint_->setGeometry(table_->viewport()->rect().adjusted(8, 8, -8, -8));
    hint_->setVisible(table_->rowCount() == 0 && !hint_->text().isEmpty());
}

bool BlankRowTable::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed; it goes on to the viewport through the base class call below.
    if (hint_ && watched == table_->viewport() && event->type() == QEvent::Resize)
        _update_hint();
    if (watched != table_ || event->type() != QEvent::KeyPress || _editor_open())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    try {
        return _handle_key(key->key(), key->modifiers());
    } catch (const std::exception& e) {
        // Pages catch their own failures; this only keeps an escaped one out of the event loop.
        log_ui_error(QStringLiteral("BlankRowTable"), QStringLiteral("eventFilter"), error_text(e));
        return true;
    }
}

} // namespace tolvane
