#include "widgets/multi_line_delegate.h"

#include "widgets/spell_check_rich_text_editor.h"
#include "widgets/ui_log.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTableView>
#include <QPainter>
#include <QStyle>
#include <QTextCursor>
#include <QTextLayout>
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

const QStyle* style_of(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The space the text keeps from the cell's sides, as the style keeps it for item text.
int text_margin(const QStyleOptionViewItem& option)
{
    return style_of(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

// The cell's text laid out in lines of `width`: at word boundaries, and inside a word only where one
// word is wider than the cell, so no part of the text is ever cut off or elided. Returns the height.
qreal lay_out(QTextLayout& layout, qreal width)
{
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QString layout_text(QString text)
{
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

} // namespace

QSize MultiLineDelegate::_text_size_hint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const int width = cell_width(option, index);
    // Measured exactly as paint() lays it out: the row is as tall as the whole text at this width.
    QTextLayout layout(layout_text(cell.text), cell.font);
    const qreal text_height = cell.text.isEmpty() ? 0 : lay_out(layout, width - 2 * text_margin(cell));
    const int height = qCeil(text_height) + 2 * DOCUMENT_MARGIN + 2;
    return {width, qMax(height, MINIMUM_HEIGHT)};
}

void MultiLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QString text = cell.text;
    // Background, selection and focus as the style draws them; the text is ours, wrapped as measured.
    cell.text.clear();
    const QStyle* style = style_of(cell);
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    if (text.isEmpty())
        return;
    const int margin = text_margin(cell);
    const QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
    QTextLayout layout(layout_text(text), cell.font);
    const qreal height = lay_out(layout, area.width());
    qreal top = area.top() + DOCUMENT_MARGIN + 1;
    if (cell.displayAlignment & Qt::AlignVCenter)
        top = area.top() + qMax<qreal>(DOCUMENT_MARGIN + 1, (area.height() - height) / 2);
    else if (cell.displayAlignment & Qt::AlignBottom)
        top = qMax<qreal>(area.top(), area.bottom() - DOCUMENT_MARGIN - height);
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const QPalette::ColorRole role = (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setClipRect(cell.rect);
    painter->setPen(cell.palette.color(group, role));
    layout.draw(painter, QPointF(area.left(), top));
    painter->restore();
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
