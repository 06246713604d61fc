/*
 * Edits table cells as one line of text and routes the keys and focus changes that end an edit.
 * Creation registers the editor with the base class, whose shared helpers then commit, close and
 * move on. eventFilter sends Enter to the overridable _on_enter, Tab and focus loss to the base
 * helpers, and the rest to QStyledItemDelegate, which handles Escape. Standard exceptions are
 * logged and stopped in each override that the view or event system calls.
 */
#include "widgets/enter_delegate.h"

#include "spellcheck/widgets/spell_check_line_edit.h"
#include "widgets/ui_log.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace tolvane {

EnterDelegate::EnterDelegate(QObject* parent, TabHandler on_tab)
    : CellEditDelegate(parent, std::move(on_tab))
{
}

QWidget* EnterDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    try {
        auto* editor = new SpellCheckLineEdit(parent);
        editor->setFrame(false);
        _track_editor(editor, index);
        return editor;
    } catch (const std::exception& e) {
        log_delegate_error("createEditor", e);
        // With a null editor the view opens nothing and the cell keeps its value.
        return nullptr;
    }
}

void EnterDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    try {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(index.data(Qt::EditRole).toString());
    } catch (const std::exception& e) {
        log_delegate_error("setEditorData", e);
    }
}

void EnterDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    try {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            model->setData(index, line->text(), Qt::EditRole);
    } catch (const std::exception& e) {
        log_delegate_error("setModelData", e);
    }
}

bool EnterDelegate::eventFilter(QObject* object, QEvent* event)
{
    try {
        auto* editor = qobject_cast<QWidget*>(object);
        if (!editor)
            return QStyledItemDelegate::eventFilter(object, event);
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Tested before QStyledItemDelegate sees the key, since its own Enter handling would
            // close the editor without moving to another cell.
            if (is_enter_key(key))
                return _on_enter(editor);
            // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier. Both give forward
            // = false; only Tab without Shift gives true.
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

bool EnterDelegate::_on_enter(QWidget* editor)
{
    // The result becomes eventFilter's result, so an override returning false lets the key reach
    // the editor.
    return _commit_and_advance(editor);
}

} // namespace tolvane
