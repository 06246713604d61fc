/*
 * Chooses black or white text for a background and turns stored hexadecimal text into a colour.
 */
#include "core/colour_contrast.h"

#include <cctype>

namespace tolvane {

QColor contrast_text_colour(const QColor& background)
{
    const QColor rgb = background.toRgb();
    // In thousandths, so that a luminance of exactly 140 is not tipped either way by rounding.
    const int luminance = 299 * rgb.red() + 587 * rgb.green() + 114 * rgb.blue();
    // The weights add up to 1000, so grey 140 gives exactly 140000 and white text, while grey 141
    // gives 141000 and black.
    return luminance > 140 * 1000 ? QColor(Qt::black) : QColor(Qt::white);
}

std::optional<QColor> colour_from_hex(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('#'))
        ++start;
    const QString digits = text.mid(start);
    if (digits.size() != 6)
        return std::nullopt;
    for (const QChar c : digits)
        if (c.unicode() > 0x7f || !std::isxdigit(static_cast<unsigned char>(c.toLatin1())))
            return std::nullopt;
    // Six digits fill 24 bits; fromRgb ignores alpha, so the colour is opaque.
    const uint value = digits.toUInt(nullptr, 16);
    return QColor::fromRgb(value);
}

} // namespace tolvane
