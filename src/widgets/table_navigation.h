#pragma once

#include <optional>

class QAbstractItemView;
class QTableWidget;

namespace tolvane {

struct TableCell
{
    int row = -1;
    int column = -1;
    friend bool operator==(const TableCell&, const TableCell&) = default;
};

// What to do when the next editable cell lies past the last row.
enum class PastLastRow { AppendRow, Stop };

// A column counts as editable when it has a delegate of its own; column 0, the id column, never does.
bool is_editable_column(const QAbstractItemView* view, int column);

// The one "next editable cell" rule of every table: the first editable column right of `from` in the
// same row; otherwise the first editable column (from 1) of the next row, or column 1 of it when no
// column is editable. Past the last row a new empty row is appended (AppendRow) or nothing is
// found (Stop); leaving a last row that holds no text at all finds nothing either.
std::optional<TableCell> next_editable_cell(QTableWidget* table, TableCell from, PastLastRow past_last);

// The combo-box rule: one column to the right in the same row; past the last column, `wrap_column`
// of the next row; past the last row, `wrap_column` of the same row. Never adds a row.
TableCell next_cell_wrapping(const QTableWidget* table, TableCell from, int wrap_column);

// Makes the cell current (and selected) and opens its editor.
void open_cell_editor(QTableWidget* table, TableCell cell);

// Enter in a cell editor: from the table's current cell (or `fallback` when there is none) to the
// next editable cell, appending a row at the end, and opens its editor. False when nothing moved.
bool advance_to_next_editable_cell(QTableWidget* table, TableCell fallback);

} // namespace tolvane
