#pragma once

#include <QSet>
#include <QString>

namespace tolvane {

// Longest base name kept (in UTF-8 bytes), so that "_{counter}.pdf" still fits the 255-byte limit
// of common file systems.
inline constexpr int MAX_PDF_BASE_NAME_BYTES = 200;

// A file base name made from a number: "export" when empty; the characters < > : " / \ | ? * and
// control characters become "_"; leading and trailing spaces and dots go; Windows device names (CON,
// NUL, COM1 ...) get a leading "_"; long names are cut.
QString safe_pdf_base_name(const QString& number);

// "{base}.pdf", or "{base}_{n}.pdf" with the first counter n = 1, 2 ... not yet in `batch`. The
// batch holds the lower-cased names issued in one export run; the name given is added to it.
QString unique_pdf_filename(const QString& number, QSet<QString>& batch);

} // namespace tolvane
