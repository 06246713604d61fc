#pragma once

#include <QtGlobal>

class QPainter;
class QString;
class QStyleOptionViewItem;
class QTextLayout;

namespace tolvane {

// Item text wrapped as a reader expects at any text size: at word boundaries, and inside a word
// only where one word is wider than the item, so no text is ever cut off at the side or elided.
// Delegates measure and paint with the same layout, so a row is exactly as tall as its text.

// The text as a layout takes it (line breaks as line separators).
QString wrapped_layout_text(QString text);
// Lays `layout` out in lines of `width` pixels; returns the height of the lines.
qreal lay_out_wrapped(QTextLayout& layout, qreal width);
// The height of the item's text (its option's text and font) wrapped at `width`.
qreal wrapped_text_height(const QStyleOptionViewItem& item, qreal width);
// Draws the item as the style does (background, selection, check box, focus), with its text
// wrapped inside the style's text rectangle, `vertical_margin` pixels in from its top and bottom.
// `item` is a fully initialised option.
void draw_item_with_wrapped_text(QPainter* painter, const QStyleOptionViewItem& item, int vertical_margin = 0);
// The inner margin the style keeps between an item's sides and its text.
int item_text_margin(const QStyleOptionViewItem& item);

} // namespace tolvane
