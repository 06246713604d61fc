#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace tolvane {

// The largest logo decoded, in pixels (width times height). Stored bytes come from any file a user picked,
// and a small file can claim an enormous picture; such a logo counts as unreadable.
inline constexpr qint64 MAX_LOGO_PIXELS = 25'000'000;

// Decodes stored logo bytes; a null image when they are not a readable image or claim more than
// MAX_LOGO_PIXELS. With a valid `fit`, a larger picture is decoded scaled down to fit it (aspect ratio kept).
QImage decode_logo_image(const QByteArray& bytes, QSize fit = QSize());

} // namespace tolvane
