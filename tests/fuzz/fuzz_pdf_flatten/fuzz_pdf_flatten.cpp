// Import of an outside PDF: read the file, refuse what is not a PDF with pages, flatten its
// annotations. Whatever the bytes, no crash, leak or undefined behaviour; a flattened result must
// open again with the same number of pages.
#include "pdf/pdf_utils.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.pdf"));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            std::abort();
    }
    const tolvane::ReadPdfResult result = tolvane::read_and_flatten_pdf(path);
    if (!result.error.isEmpty()) {
        // Refused input gives no bytes; a PDF that failed to flatten comes back as read.
        if (!result.bytes.isEmpty() && result.bytes != input)
            std::abort();
        return 0;
    }
    try {
        if (result.bytes != input && tolvane::check_pdf(result.bytes) != tolvane::check_pdf(input))
            std::abort();
    } catch (const std::exception&) {
        std::abort(); // what we wrote must open
    }
    return 0;
}
