/*
 * Builds small PDFs in memory from plain descriptions of pages and annotations. Callers fill page
 * and annotation records with raw PDF fragments, partly through the helpers that write text,
 * drawing sheets and mark-up, and make_pdf turns them into qpdf objects and serialises the result.
 * Dictionary fragments are parsed by qpdf, while content streams are stored as given. All text
 * relies on the font name /F1, which make_pdf puts into the resources of each page and each
 * appearance.
 */
#include "pdf_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdint>
#include <string>

namespace tolvane::fixtures {

namespace {

// Passing the length keeps any zero bytes in the content.
std::string str(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Fixed notation, since PDF numbers have no exponent form; values are rounded to two decimals, so
// 7.7322 becomes 7.73.
QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 2);
}

// The dictionary text is parsed on its own and copied key by key into the dictionary the new
// stream already has. Resources are set last, so they replace any that the extra entries bring. An
// empty bbox leaves /BBox out.
QPDFObjectHandle make_appearance(QPDF& pdf, const FixtureAppearance& a, QPDFObjectHandle font)
{
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, str(a.content));
    QByteArray dict = "<< /Type /XObject /Subtype /Form ";
    if (!a.bbox.isEmpty())
        dict += "/BBox " + a.bbox + ' ';
    dict += a.extra + " >>";
    QPDFObjectHandle entries = QPDFObjectHandle::parse(str(dict));
    for (const std::string& key : entries.getKeys())
        stream.getDict().replaceKey(key, entries.getKey(key));
    stream.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
    stream.getDict().getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    return stream;
}

// A small deterministic generator: the same sheets on every machine.
class Sequence
{
public:
    // The added 1 keeps seed 0 from starting at state 0.
    explicit Sequence(int seed) : state_(static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull + 1) {}
    double next(double low, double high)
    {
        // Unsigned arithmetic wraps modulo 2^64 by definition, which the generator relies on.
        // Dropping the low 11 bits leaves 53, as many as a double holds exactly, and dividing by
        // 2^53 gives a fraction from 0 to below 1.
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * static_cast<double>(state_ >> 11) / 9007199254740992.0;
    }

private:
    std::uint64_t state_;
};

// Four Bézier quarters, counter-clockwise from the rightmost point; 0.5523 of the radius is the
// usual handle length for a near-perfect arc. Radius 14 gives handles of about 7.73. Pen width and
// colour are whatever the caller has set before.
QByteArray circle(double cx, double cy, double r)
{
    const double k = 0.5523 * r;
    return num(cx + r) + ' ' + num(cy) + " m " + num(cx + r) + ' ' + num(cy + k) + ' ' + num(cx + k) + ' ' +
           num(cy + r) + ' ' + num(cx) + ' ' + num(cy + r) + " c " + num(cx - k) + ' ' + num(cy + r) + ' ' +
           num(cx - r) + ' ' + num(cy + k) + ' ' + num(cx - r) + ' ' + num(cy) + " c " + num(cx - r) + ' ' +
           num(cy - k) + ' ' + num(cx - k) + ' ' + num(cy - r) + ' ' + num(cx) + ' ' + num(cy - r) + " c " +
           num(cx + k) + ' ' + num(cy - r) + ' ' + num(cx + r) + ' ' + num(cy - k) + ' ' + num(cx + r) + ' ' +
           num(cy) + " c S\n";
}

} // namespace

QByteArray make_pdf(const QList<FixturePage>& pages, const FixtureOptions& options)
{
    QPDF pdf;
    pdf.emptyPDF();
    // An indirect object, so all pages and appearances refer to one font instead of carrying
    // copies.
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFPageDocumentHelper document(pdf);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const FixturePage& p = pages[i];
        // Inheriting moves only the media box and rotation to the page tree root; a crop box is
        // still written on its page.
        const bool inherited = options.inherit_attributes;
        QByteArray dict = "<< /Type /Page ";
        if (!inherited)
            dict += "/MediaBox " + p.media_box + ' ';
        if (!p.crop_box.isEmpty())
            dict += "/CropBox " + p.crop_box + ' ';
        if (p.rotate != 0 && !inherited)
            dict += "/Rotate " + QByteArray::number(p.rotate) + ' ';
        dict += ">>";
        // The page must be indirect before its annotations are built, because each one points back
        // to it through /P.
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(str(dict)));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, str(p.content)));
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Resources", resources);
        if (!p.annotations.isEmpty()) {
            QPDFObjectHandle annots = QPDFObjectHandle::newArray();
            for (const FixtureAnnotation& a : p.annotations) {
                QPDFObjectHandle annotation =
                    pdf.makeIndirectObject(QPDFObjectHandle::parse(str("<< /Type /Annot " + a.entries + " >>")));
                // A single normal appearance wins over states when both are given; with neither,
                // the annotation gets no /AP at all.
                if (a.normal || !a.states.isEmpty()) {
                    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
                    if (a.normal) {
                        ap.replaceKey("/N", make_appearance(pdf, *a.normal, font));
                    } else {
                        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
                        for (const auto& [name, appearance] : a.states)
                            states.replaceKey(str(name), make_appearance(pdf, appearance, font));
                        ap.replaceKey("/N", states);
                    }
                    annotation.replaceKey("/AP", ap);
                }
                annotation.replaceKey("/P", page);
                annots.appendItem(annotation);
            }
            page.replaceKey("/Annots", annots);
        }
        document.addPage(QPDFPageObjectHelper(page), false);
    }
    // This comes after the pages are added, because qpdf pushes inheritable attributes down to the
    // pages when it prepares the tree for an insertion. The values of the first page then hold for
    // the whole document, and the empty check guards first().
    if (options.inherit_attributes && !pages.isEmpty()) {
        QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
        root.replaceKey("/MediaBox", QPDFObjectHandle::parse(str(pages.first().media_box)));
        if (pages.first().rotate != 0)
            root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(pages.first().rotate));
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setCompressStreams(options.compress);
    if (options.object_streams)
        writer.setObjectStreamMode(qpdf_o_generate);
    // One password is enough to turn encryption on. qpdf cannot combine a deterministic ID with
    // encryption, so only unencrypted files get an ID derived from their content.
    if (!options.user_password.isEmpty() || !options.owner_password.isEmpty())
        writer.setR6EncryptionParameters(options.user_password.constData(), options.owner_password.constData(), true,
                                         true, true, true, true, true, qpdf_r3p_full, true);
    else
        writer.setDeterministicID(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    // Copies the bytes, so the result does not depend on the writer's buffer.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// The text goes into a PDF literal string unescaped, so a caller must escape backslashes and
// unbalanced parentheses itself.
QByteArray text_content(const QByteArray& text, double x, double y)
{
    return "BT /F1 12 Tf " + num(x) + ' ' + num(y) + " Td (" + text + ") Tj ET\n";
}

// Pages are labelled from 1, so a test can tell them apart by their text; a count of 0 gives a PDF
// without pages.
QByteArray numbered_pdf(int count, const QByteArray& media_box)
{
    QList<FixturePage> pages;
    for (int i = 1; i <= count; ++i) {
        FixturePage page;
        page.media_box = media_box;
        page.content = text_content("Page " + QByteArray::number(i), 20, 20);
        pages << page;
    }
    return make_pdf(pages);
}

// The seed drives the positions and is also printed as the sheet number. Elements start at y =
// 160, above the title block, whose top is at 140, so the height should exceed 240 and the width
// 120 to keep the ranges ascending.
QByteArray drawing_sheet_content(int seed, double width, double height, int elements)
{
    Sequence s(seed);
    QByteArray out;
    out.reserve(elements * 48);
    // Border and title block.
    out += "0 G 2 w 20 20 " + num(width - 40) + ' ' + num(height - 40) + " re S\n";
    out += "1 w " + num(width - 420) + " 20 400 120 re S\n";
    out += "BT /F1 18 Tf " + num(width - 400) + " 100 Td (PROCESS AND INSTRUMENT DIAGRAM) Tj ET\n";
    out += "BT /F1 12 Tf " + num(width - 400) + " 60 Td (SHEET " + QByteArray::number(seed) + ") Tj ET\n";
    for (int i = 0; i < elements; ++i) {
        // Each draw advances the shared sequence, so adding or removing one shifts all later
        // elements of the sheet.
        const double x = s.next(40, width - 80);
        const double y = s.next(160, height - 80);
        // Remainders 4 to 7 all fall to the default, so in a full round of eight, half of the
        // elements are pipes.
        switch (i % 8) {
        case 0: // vessel
            out += "1.5 w " + num(x) + ' ' + num(y) + ' ' + num(s.next(30, 90)) + ' ' + num(s.next(60, 160)) + " re S\n";
            break;
        case 1: // instrument bubble with its tag
            out += "0.8 w " + circle(x, y, 14);
            out += "BT /F1 7 Tf " + num(x - 10) + ' ' + num(y - 2) + " Td (FT-" + QByteArray::number(100 + i % 900) +
                   ") Tj ET\n";
            break;
        case 2: // line tag
            // Element 2 reads 4"-P-1002-A1A and element 10 reads 2"-P-1010-A1A.
            out += "BT /F1 9 Tf " + num(x) + ' ' + num(y) + " Td (" + QByteArray::number(2 + i % 10) + "\"-P-" +
                   QByteArray::number(1000 + i) + "-A1A) Tj ET\n";
            break;
        case 3: // valve
            // The path crosses itself: up the diagonal, down the right side, back along the other
            // diagonal, then closed on the left, which makes a bow-tie 12 wide and 8 high.
            out += "0.8 w " + num(x) + ' ' + num(y) + " m " + num(x + 12) + ' ' + num(y + 8) + " l " + num(x + 12) + ' ' +
                   num(y) + " l " + num(x) + ' ' + num(y + 8) + " l h S\n";
            break;
        default: { // pipe runs
            // Odd elements run horizontally at full length, even ones vertically and cut off at
            // height - 40.
            const double length = s.next(40, 400);
            out += "1 w " + num(x) + ' ' + num(y) + " m " +
                   (i % 2 ? num(x + length) + ' ' + num(y) : num(x) + ' ' + num(std::min(y + length, height - 40))) +
                   " l S\n";
            break;
        }
        }
    }
    return out;
}

// The rect is in page coordinates and the BBox starts at zero with the same size, so the
// appearance is only moved, not scaled. The variant picks the kind by its remainder: 7 gives free
// text reading CHECK 7.
FixtureAnnotation marked_up_annotation(int variant, double x, double y, double w, double h)
{
    const QByteArray rect = "[" + num(x) + ' ' + num(y) + ' ' + num(x + w) + ' ' + num(y + h) + "]";
    const QByteArray bbox = "[0 0 " + num(w) + ' ' + num(h) + "]";
    FixtureAnnotation a;
    switch (variant % 4) {
    case 0:
        a.entries = "/Subtype /Square /F 4 /C [1 0 0] /Rect " + rect;
        // Insetting by 1 keeps the 2-wide stroke inside the BBox, which would clip it; width and
        // height should therefore exceed 2.
        a.normal = FixtureAppearance{"1 0 0 RG 2 w 1 1 " + num(w - 2) + ' ' + num(h - 2) + " re S\n", bbox, {}};
        break;
    case 1:
        a.entries = "/Subtype /Line /F 4 /C [0 0 1] /Rect " + rect + " /L [" + num(x) + ' ' + num(y) + ' ' +
                    num(x + w) + ' ' + num(y + h) + "]";
        a.normal = FixtureAppearance{"0 0 1 RG 1.5 w 0 0 m " + num(w) + ' ' + num(h) + " l S\n", bbox, {}};
        break;
    case 2:
        a.entries = "/Subtype /Circle /F 4 /C [0 0.5 0] /Rect " + rect;
        // The appearance is a diamond through the middles of the sides: a 60 by 40 box gives (30,
        // 0), (60, 20), (30, 40) and (0, 20).
        a.normal = FixtureAppearance{"0 0.5 0 RG 1 w " + num(w / 2) + " 0 m " + num(w) + ' ' + num(h / 2) + " l " +
                                         num(w / 2) + ' ' + num(h) + " l 0 " + num(h / 2) + " l h S\n",
                                     bbox,
                                     {}};
        break;
    default:
        // /Contents says Check while the appearance says CHECK and the number, so the output shows
        // which of the two was drawn.
        a.entries = "/Subtype /FreeText /F 4 /Contents (Check) /DA (/F1 9 Tf 0 g) /Rect " + rect;
        a.normal = FixtureAppearance{"BT /F1 9 Tf 0 g 2 2 Td (CHECK " + QByteArray::number(variant) + ") Tj ET\n", bbox, {}};
        break;
    }
    return a;
}

} // namespace tolvane::fixtures
