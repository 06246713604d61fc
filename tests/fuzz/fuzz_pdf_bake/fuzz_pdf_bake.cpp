// Baking mark-up into an outside PDF (and the page boxes, rotations and turns it relies on). The
// bytes after the first 32 place the mark-up; the rest is the PDF. Whatever the bytes, no crash,
// leak or undefined behaviour; a PDF that opened must still open, with as many pages, afterwards.
#include "pdf/annotation_baking.h"
#include "pdf/pdf_utils.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tolvane;

namespace {

constexpr size_t HEADER = 32;

QList<AnnotationRecord> records_from(const uint8_t* h)
{
    // Each byte pair becomes a coordinate in [-200, 2000); the last bytes pick pages and turns.
    const auto coordinate = [h](int i) { return -200.0 + (h[i] * 256 + h[i + 1]) % 2200; };
    QList<AnnotationRecord> records;
    AnnotationRecord label;
    label.kind = QStringLiteral("text");
    label.page_index = h[24] % 4;
    label.x = coordinate(0);
    label.y = coordinate(2);
    label.text = QStringLiteral("Check (PSV-101) \\ set \u00B0C \u20AC \u2713");
    label.rotation = (h[25] % 8) * 45.0;
    label.font_size = h[26] % 40;
    label.colour = h[27] % 2 ? QStringLiteral("#12AB34") : QStringLiteral("not a colour");
    records << label;
    for (int i = 0; i < 3; ++i) {
        AnnotationRecord line;
        line.kind = QStringLiteral("line");
        line.page_index = (h[28 + i] % 3) - (i == 2 ? 1 : 0);
        line.x = coordinate(4 + 6 * i);
        line.y = coordinate(6 + 6 * i);
        line.x2 = coordinate(8 + 6 * i);
        line.y2 = i == 1 ? line.y : coordinate(4 + 6 * i);
        line.font_size = h[31] % 12;
        line.arrow = i == 0 ? QStringLiteral("end") : i == 1 ? QStringLiteral("both") : QStringLiteral("none");
        records << line;
    }
    return records;
}

int pages_of(const QByteArray& pdf)
{
    try {
        return check_pdf(pdf);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HEADER)
        return 0;
    const QByteArray pdf(reinterpret_cast<const char*>(data + HEADER), static_cast<qsizetype>(size - HEADER));
    const int pages = pages_of(pdf);
    try {
        const BakedPdf baked = bake_annotations(pdf, records_from(data));
        if (pages > 0 && pages_of(baked.pdf) != pages)
            std::abort();
    } catch (const PdfError&) {
        if (pages > 0)
            std::abort(); // a PDF with pages must take mark-up
    }
    try {
        const QList<QSizeF> sizes = pdf_page_sizes(pdf);
        for (const QSizeF& s : sizes)
            if (!(s.width() > 0 && s.height() > 0))
                std::abort();
        const QByteArray turned = rotate_pdf_data(pdf, (data[24] % 2 ? 90 : -90));
        if (pages > 0 && pages_of(turned) != pages)
            std::abort();
    } catch (const PdfError&) {
    }
    return 0;
}
