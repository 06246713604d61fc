#include "widgets/risk_ranking/category_enter_delegate.h"

#include <QTableWidget>

namespace tolvane {

CategoryEnterDelegate::CategoryEnterDelegate(QObject* parent)
    : EnterDelegate(parent)
{
}

bool CategoryEnterDelegate::_on_enter(QWidget* editor)
{
    QTableWidget* table = _table_of(editor);
    const TableCell edited = _editor_cell(editor);
    // Committing may reload the pane, which drops the editor with its row; the rows are counted
    // afterwards, and an editor the view has already dropped is not closed again.
    emit commitData(editor);
    if (!table || table->indexWidget(table->model()->index(edited.row, edited.column)) == editor)
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (table && edited.row >= 0 && edited.row + 1 < table->rowCount())
        open_cell_editor(table, {edited.row + 1, edited.column});
    return true;
}

} // namespace tolvane
