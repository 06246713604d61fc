#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace tolvane {

// The line tool's glyph for an arrow style ("none", "end" or "both"): a 24 x 24 transparent image
// with a dark horizontal line and its arrow heads.
QIcon line_style_icon(const QString& style);
// A square of solid colour with a thin grey border, for the colour button.
QIcon colour_swatch_icon(const QColor& colour, int size = 16);

} // namespace tolvane
