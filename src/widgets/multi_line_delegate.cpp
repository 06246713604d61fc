#include "widgets/multi_line_delegate.h"

#include "widgets/spell_check_rich_text_editor.h"
#include "widgets/ui_log.h"
#include "widgets/wrapped_item_text.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTableView>
#include <QTextCursor>
#include <QtMath>

namespace tolvane {

MultiLineDelegate::MultiLineDelegate(QObject* parent, TabHandler on_tab)
    : CellEditDelegate(parent, std::move(on_tab))
{
}

QWidget* MultiLineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    try {
        auto* editor = new SpellCheckRichTextEditor(parent);
        _track_editor(editor, index);
        auto* self = const_cast<MultiLineDelegate*>(this);
        connect(editor, &RichTextEditor::sizeHintChanged, self, [self, editor] {
            const int row = self->_editor_cell(editor).row;
            if (row >= 0)
                emit self->rowSizeHintChanged(row);
        });
        return editor;
    } catch (const std::exception& e) {
        log_delegate_error("createEditor", e);
        return nullptr;
    }
}

void MultiLineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    try {
        auto* text_editor = qobject_cast<QTextEdit*>(editor);
        if (!text_editor)
            return;
        text_editor->setPlainText(index.data(Qt::EditRole).toString());
        text_editor->moveCursor(QTextCursor::End);
    } catch (const std::exception& e) {
        log_delegate_error("setEditorData", e);
    }
}

void MultiLineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    try {
        if (auto* text_editor = qobject_cast<QTextEdit*>(editor))
            model->setData(index, text_editor->toPlainText(), Qt::EditRole);
    } catch (const std::exception& e) {
        log_delegate_error("setModelData", e);
    }
}

namespace {

// The view passes the cell's rectangle only when it wraps text; otherwise the column tells.
int cell_width(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (option.rect.width() > 0)
        return option.rect.width();
    if (const auto* view = qobject_cast<const QTableView*>(option.widget))
        return view->columnWidth(index.column());
    return 0;
}

} // namespace

QSize MultiLineDelegate::_text_size_hint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const int width = cell_width(option, index);
    // Measured exactly as paint() lays it out: the row is as tall as the whole text at this width.
    const qreal text_height = wrapped_text_height(cell, width - 2 * item_text_margin(cell));
    const int height = qCeil(text_height) + 2 * DOCUMENT_MARGIN + 2;
    return {width, qMax(height, MINIMUM_HEIGHT)};
}

void MultiLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    draw_item_with_wrapped_text(painter, cell, DOCUMENT_MARGIN + 1);
}

QSize MultiLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    try {
        // While the cell is edited the row follows the editor, which holds the newer text.
        if (const QWidget* editor = _editor_at(index))
            return {cell_width(option, index), qMax(editor->sizeHint().height(), MINIMUM_HEIGHT)};
        return _text_size_hint(option, index);
    } catch (const std::exception& e) {
        log_delegate_error("sizeHint", e);
        return {100, MINIMUM_HEIGHT};
    }
}

void MultiLineDelegate::_editor_closed(int row)
{
    // Posted: an editor also goes when its whole table is being destroyed, and a table must not be
    // asked to resize a row then. A table that is gone takes its connection with it.
    if (row >= 0)
        QMetaObject::invokeMethod(this, [this, row] { emit rowSizeHintChanged(row); }, Qt::QueuedConnection);
}

bool MultiLineDelegate::eventFilter(QObject* object, QEvent* event)
{
    try {
        auto* editor = qobject_cast<QWidget*>(object);
        if (!editor)
            return QStyledItemDelegate::eventFilter(object, event);
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (is_enter_key(key)) {
                // Shift+Enter is the editor's: a line break.
                if (key->modifiers() & Qt::ShiftModifier)
                    return false;
                return _commit_and_advance(editor);
            }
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

} // namespace tolvane
