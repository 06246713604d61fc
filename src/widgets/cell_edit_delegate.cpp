#include "widgets/cell_edit_delegate.h"

#include "spellcheck/widgets/spell_check_line_edit.h"
#include "widgets/spell_check_rich_text_editor.h"
#include "widgets/ui_log.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTableWidget>

namespace tolvane {

bool focus_stays_with_editor(const QWidget* editor, const QFocusEvent* event)
{
    if (event->reason() == Qt::PopupFocusReason || QApplication::activePopupWidget())
        return true;
    // The editors' own spelling menus: while one is up, focus may wander (the window may even lose
    // its activation on some platforms) without the edit ending.
    if (const auto* line = qobject_cast<const SpellCheckLineEdit*>(editor); line && line->is_menu_open())
        return true;
    if (const auto* text = qobject_cast<const SpellCheckRichTextEditor*>(editor); text && text->is_menu_open())
        return true;
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w == editor)
            return true;
    return false;
}

CellEditDelegate::CellEditDelegate(QObject* parent, TabHandler on_tab)
    : QStyledItemDelegate(parent)
    , on_tab_(std::move(on_tab))
{
}

void CellEditDelegate::_track_editor(QWidget* editor, const QModelIndex& index) const
{
    ++open_editors_;
    editors_.insert(editor, {QPersistentModelIndex(index), index.row(), index.column()});
    // Qt creates editors through a const member; the closing notice is not const.
    auto* self = const_cast<CellEditDelegate*>(this);
    connect(editor, &QObject::destroyed, self, [self, editor] {
        const OpenEditor open = self->editors_.take(editor);
        --self->open_editors_;
        self->_editor_closed(open.index.isValid() ? open.index.row() : open.row);
    });
}

TableCell CellEditDelegate::_editor_cell(const QWidget* editor) const
{
    const auto it = editors_.constFind(editor);
    if (it == editors_.cend())
        return {};
    if (it->index.isValid())
        return {it->index.row(), it->index.column()};
    return {it->row, it->column};
}

QWidget* CellEditDelegate::_editor_at(const QModelIndex& index) const
{
    for (auto it = editors_.cbegin(); it != editors_.cend(); ++it)
        if (it->index.isValid() && it->index == index)
            return const_cast<QWidget*>(it.key());
    return nullptr;
}

QTableWidget* CellEditDelegate::_table_of(const QWidget* editor) const
{
    // Editors live on the view's viewport.
    for (QObject* o = editor ? editor->parent() : nullptr; o; o = o->parent())
        if (auto* table = qobject_cast<QTableWidget*>(o))
            return table;
    return qobject_cast<QTableWidget*>(parent());
}

void CellEditDelegate::_editor_closed(int)
{
}

bool CellEditDelegate::is_enter_key(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void CellEditDelegate::_close(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Committing may have made the page refill the table, which already released the editor.
    const auto it = editors_.constFind(editor);
    const QTableWidget* table = _table_of(editor);
    if (it == editors_.cend() || !it->index.isValid() || !table || table->indexWidget(it->index) != editor)
        return;
    emit closeEditor(editor, hint);
}

bool CellEditDelegate::_commit_and_advance(QWidget* editor)
{
    QTableWidget* table = _table_of(editor);
    const TableCell edited = _editor_cell(editor);
    emit commitData(editor);
    _close(editor, QAbstractItemDelegate::NoHint);
    if (table)
        advance_to_next_editable_cell(table, edited);
    return true;
}

bool CellEditDelegate::_handle_tab(QWidget* editor, bool forward)
{
    emit commitData(editor);
    if (on_tab_) {
        // The handler runs before the editor is closed, so that when it declines the view can
        // still take its own step from this editor.
        if (on_tab_(_table_of(editor), forward)) {
            _close(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    _close(editor, forward ? QAbstractItemDelegate::EditNextItem : QAbstractItemDelegate::EditPreviousItem);
    return true;
}

bool CellEditDelegate::_handle_focus_out(QWidget* editor, const QFocusEvent* event)
{
    if (focus_stays_with_editor(editor, event))
        return true;
    emit commitData(editor);
    _close(editor, QAbstractItemDelegate::NoHint);
    return true;
}

} // namespace tolvane
