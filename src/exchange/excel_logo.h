#pragma once

#include <QByteArray>
#include <QImage>

#include <stdexcept>

namespace tolvane {

// The image scaled to `width` x `height` with a Lanczos-3 filter (alpha-weighted, so transparent
// pixels lend no colour to their neighbours).
QImage lanczos_scaled(const QImage& image, int width, int height);

// The client logo as the workbook places it: decoded, no taller than `max_height` pixels (Lanczos,
// width kept in proportion, at least 1), encoded as PNG without a resolution of its own. Raises
// std::runtime_error with the reason when the bytes are no readable image.
QByteArray prepare_logo(const QByteArray& bytes, int max_height);

} // namespace tolvane
