/*
 * Wraps item text with QTextLayout and paints it in place of the style's own text. Measuring and
 * drawing convert line breaks, take the item's font and run the same line loop, so equal widths
 * give equal heights. For drawing, the style first paints a copy of the item without text, and the
 * lines go on top.
 */
#include "widgets/wrapped_item_text.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QWidget>

namespace tolvane {

QString wrapped_layout_text(QString text)
{
    // One character replaces one character, so positions in the text stay the same.
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

qreal lay_out_wrapped(QTextLayout& layout, qreal width)
{
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less, as in a very narrow column, is raised to one pixel.
        line.setLineWidth(qMax<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

qreal wrapped_text_height(const QStyleOptionViewItem& item, qreal width)
{
    if (item.text.isEmpty())
        return 0;
    QTextLayout layout(wrapped_layout_text(item.text), item.font);
    return lay_out_wrapped(layout, width);
}

namespace {

const QStyle* style_of(const QStyleOptionViewItem& item)
{
    return item.widget ? item.widget->style() : QApplication::style();
}

} // namespace

int item_text_margin(const QStyleOptionViewItem& item)
{
    return style_of(item)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
}

void draw_item_with_wrapped_text(QPainter* painter, const QStyleOptionViewItem& item, int vertical_margin)
{
    const QStyle* style = style_of(item);
    // Taken from the full item, because the style's text rectangle may depend on the text cleared
    // below.
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    QStyleOptionViewItem bare(item);
    bare.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, item.widget);
    if (item.text.isEmpty())
        return;
    const int margin = item_text_margin(item);
    const QRect area = text_rect.adjusted(margin, vertical_margin, -margin, -vertical_margin);
    QTextLayout layout(wrapped_layout_text(item.text), item.font);
    const qreal height = lay_out_wrapped(layout, area.width());
    qreal top = area.top();
    // Text taller than the area starts at the top: height 20 and text 30 give max(0, -5) = 0, so
    // the first lines stay visible.
    if (item.displayAlignment & Qt::AlignVCenter)
        top = area.top() + qMax<qreal>(0, (area.height() - height) / 2);
    else if (item.displayAlignment & Qt::AlignBottom)
        top = qMax<qreal>(area.top(), area.bottom() - height);
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const QPalette::ColorRole role = (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    // Lines that do not fit must not run into the neighbouring rows.
    painter->setClipRect(item.rect);
    painter->setPen(item.palette.color(group, role));
    layout.draw(painter, QPointF(area.left(), top));
    painter->restore();
}

} // namespace tolvane
