/*
 * Paints small icons in code: a line with optional arrow heads, and a bordered colour square.
 */
#include "widgets/pdf/markup_tool_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace tolvane {

namespace {

// `direction` is 1 for a head pointing right and -1 for left: tip 20 puts the base at x 15, tip 4
// at x 9.
void draw_glyph_head(QPainter& painter, double tip_x, double direction)
{
    // Tip on the line's end, base 5 px back, 3 px above and below the line.
    const double base_x = tip_x - 5 * direction;
    painter.drawPolygon(QPolygonF{QPointF(tip_x, 12), QPointF(base_x, 9), QPointF(base_x, 15)});
}

} // namespace

QIcon line_style_icon(const QString& style)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x20, 0x20, 0x20);
    QPen pen(ink, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(4, 12), QPointF(20, 12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // A style other than "end" or "both" leaves the plain line.
    if (style == QStringLiteral("end") || style == QStringLiteral("both"))
        draw_glyph_head(painter, 20, 1);
    if (style == QStringLiteral("both"))
        draw_glyph_head(painter, 4, -1);
    painter.end();
    return QIcon(pixmap);
}

QIcon colour_swatch_icon(const QColor& colour, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x88, 0x88, 0x88));
    // A one-pixel outline covers one pixel more than the given width, so 15 for size 16 fills
    // pixels 0 to 15.
    painter.drawRect(0, 0, size - 1, size - 1);
    painter.end();
    return QIcon(pixmap);
}

} // namespace tolvane
