#include "widgets/table_navigation.h"

#include <QTableWidget>

namespace tolvane {

namespace {

std::optional<int> first_editable_column(const QTableWidget* table, int after)
{
    for (int column = after + 1; column < table->columnCount(); ++column)
        if (is_editable_column(table, column))
            return column;
    return std::nullopt;
}

// A row with no text in any cell: the blank row of a table, when nothing was typed into it.
bool row_is_empty(const QTableWidget* table, int row)
{
    for (int column = 0; column < table->columnCount(); ++column)
        if (const QTableWidgetItem* item = table->item(row, column); item && !item->text().isEmpty())
            return false;
    return true;
}

} // namespace

bool is_editable_column(const QAbstractItemView* view, int column)
{
    return column > 0 && view->itemDelegateForColumn(column) != nullptr;
}

std::optional<TableCell> next_editable_cell(QTableWidget* table, TableCell from, PastLastRow past_last)
{
    if (from.row < 0)
        return std::nullopt;
    if (const auto right = first_editable_column(table, qMax(from.column, 0)))
        return TableCell{from.row, *right};

    const int next_row = from.row + 1;
    if (next_row >= table->rowCount()) {
        // Leaving an empty last row adds nothing: a table shows one blank row at most.
        if (past_last == PastLastRow::Stop || row_is_empty(table, from.row))
            return std::nullopt;
        table->insertRow(table->rowCount());
    }
    return TableCell{next_row, first_editable_column(table, 0).value_or(1)};
}

TableCell next_cell_wrapping(const QTableWidget* table, TableCell from, int wrap_column)
{
    if (from.column + 1 < table->columnCount())
        return {from.row, from.column + 1};
    if (from.row + 1 < table->rowCount())
        return {from.row + 1, wrap_column};
    return {from.row, wrap_column};
}

void open_cell_editor(QTableWidget* table, TableCell cell)
{
    if (cell.row < 0 || cell.row >= table->rowCount() || cell.column < 0 || cell.column >= table->columnCount())
        return;
    table->setCurrentCell(cell.row, cell.column);
    // edit() works on cells without an item too, so no item (and no change signal) is created.
    table->edit(table->model()->index(cell.row, cell.column));
}

bool advance_to_next_editable_cell(QTableWidget* table, TableCell fallback)
{
    TableCell from = fallback;
    if (table->currentRow() >= 0 && table->currentColumn() >= 0)
        from = {table->currentRow(), table->currentColumn()};
    const auto next = next_editable_cell(table, from, PastLastRow::AppendRow);
    if (!next)
        return false;
    open_cell_editor(table, *next);
    return true;
}

} // namespace tolvane
