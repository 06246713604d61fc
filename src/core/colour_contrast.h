#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace tolvane {

// The one rule for text drawn on a coloured background (editor cells, review labels, reports,
// workbook fills): black when 0.299 R + 0.587 G + 0.114 B of the background is above 140, otherwise
// white.
QColor contrast_text_colour(const QColor& background);

// A stored colour text: six hexadecimal digits after any leading '#' characters, in either case.
// Anything else gives no colour.
std::optional<QColor> colour_from_hex(const QString& text);

} // namespace tolvane
