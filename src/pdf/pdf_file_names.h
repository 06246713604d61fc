#pragma once

#include <QSet>
#include <QString>

namespace tolvane {

// Longest base name kept (in UTF-8 bytes), so that "_{counter}.pdf" still fits the 255-byte limit
// of common file systems.
inline constexpr int MAX_PDF_BASE_NAME_BYTES = 200;

// `text` cut to at most `max_bytes` bytes of UTF-8, never inside a character: file systems count
// the bytes of a name (commonly 255), not its characters.
QString cut_to_utf8_bytes(const QString& text, int max_bytes);

// A file base name made from a number: "export" when empty; the characters < > : " / \ | ? * and
// control characters become "_"; leading and trailing spaces and dots go; Windows device names (CON,
// NUL, COM1 ...) get a leading "_"; long names are cut.
QString safe_pdf_base_name(const QString& number);

// "{base}.pdf", or "{base}_{n}.pdf" with the first counter n = 1, 2 ... not yet in `batch`. The
// batch holds the lower-cased names issued in one export run; the name given is added to it.
QString unique_pdf_filename(const QString& number, QSet<QString>& batch);

} // namespace tolvane
