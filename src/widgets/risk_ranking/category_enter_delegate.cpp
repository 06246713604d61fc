#include "widgets/risk_ranking/category_enter_delegate.h"

#include "spellcheck/widgets/spell_check_line_edit.h"
#include "widgets/ui_log.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTableWidget>

namespace tolvane {

CategoryEnterDelegate::CategoryEnterDelegate(QObject* parent)
    : CellEditDelegate(parent)
{
}

QWidget* CategoryEnterDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    try {
        auto* editor = new SpellCheckLineEdit(parent);
        editor->setFrame(false);
        _track_editor(editor, index);
        return editor;
    } catch (const std::exception& e) {
        log_delegate_error("createEditor", e);
        return nullptr;
    }
}

void CategoryEnterDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    try {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(index.data(Qt::EditRole).toString());
    } catch (const std::exception& e) {
        log_delegate_error("setEditorData", e);
    }
}

void CategoryEnterDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    try {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            model->setData(index, line->text(), Qt::EditRole);
    } catch (const std::exception& e) {
        log_delegate_error("setModelData", e);
    }
}

bool CategoryEnterDelegate::eventFilter(QObject* object, QEvent* event)
{
    try {
        auto* editor = qobject_cast<QWidget*>(object);
        if (!editor)
            return QStyledItemDelegate::eventFilter(object, event);
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (is_enter_key(key))
                return _commit_and_move_down(editor);
            if (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab)
                return _handle_tab(editor, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        } else if (event->type() == QEvent::FocusOut) {
            return _handle_focus_out(editor, static_cast<QFocusEvent*>(event));
        }
        return QStyledItemDelegate::eventFilter(object, event);
    } catch (const std::exception& e) {
        log_delegate_error("eventFilter", e);
        return false;
    }
}

bool CategoryEnterDelegate::_commit_and_move_down(QWidget* editor)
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
