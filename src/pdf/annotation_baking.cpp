/*
 * Draws annotation records into PDF pages as permanent content. Records are grouped by page, each
 * text or line becomes a string of PDF drawing operators, and the strings of one page are appended
 * to it together. All drawing uses the coordinates of the page as displayed; one matrix per page
 * maps them to the page's own space. The font is created when the first label needs it and is then
 * reused through the font holder the caller passes along, so one holder belongs to one document.
 */
#include "annotation_baking.h"

#include "core/error_log.h"
#include "markup_internal.h"
#include "pdf_internal.h"

#include <QColor>
#include <QMap>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>

namespace tolvane {

using namespace pdf_internal;

namespace {

// The same drawing constants as the on-screen overlay, in points.
const QColor DEFAULT_COLOUR(0xFF, 0x00, 0x00);
constexpr double DEFAULT_TEXT_SIZE = 12;
constexpr double DEFAULT_LINE_WIDTH = 2;
// The angle between the shaft and each side of the head, so the tip opens twice as wide.
constexpr double ARROW_SPREAD_DEGREES = 26;
// Spelt out rather than std::numbers: these sources also build as C++17 (see cmake/Pdf.cmake).
constexpr double RADIANS_PER_DEGREE = 3.14159265358979323846 / 180.0;

// Windows Latin 1 (WinAnsiEncoding) codes 0x80 to 0x9F; 0 where the code is unused.
constexpr char16_t WIN_ANSI_80_9F[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns the single-byte code, or -1 if there is none. The first table entry gives 0x80, the one
// at index 21 gives 0x95. Control characters such as a line break have no code here.
int win_ansi_code(char32_t c)
{
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // Unused slots are skipped explicitly, as a null character would otherwise match their 0.
    for (int i = 0; i < 32; ++i)
        if (WIN_ANSI_80_9F[i] != 0 && WIN_ANSI_80_9F[i] == c)
            return 0x80 + i;
    return -1;
}

// Gives the three colour components without an operator, so callers can add rg for filling or RG
// for stroking. Text not starting with "#", a colour name included, falls back to the default, as
// does a missing value.
std::string colour_operands(const std::optional<QString>& text)
{
    QColor colour;
    if (text && text->startsWith(QLatin1Char('#')))
        colour = QColor::fromString(*text);
    if (!colour.isValid())
        colour = DEFAULT_COLOUR;
    return pdf_number(colour.redF()) + ' ' + pdf_number(colour.greenF()) + ' ' + pdf_number(colour.blueF());
}

std::string point(double x, double y)
{
    return pdf_number(x) + ' ' + pdf_number(y);
}

// Infinity and NaN cannot be written as PDF numbers, so records holding them are not drawn.
bool finite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Decides both whether a page needs the font and whether a label is drawn. The two must agree, or
// text would be written without a font name; draw_text also relies on it when it reads the
// optional text.
bool drawable_text(const AnnotationRecord& r)
{
    return r.kind == QStringLiteral("text") && r.text && !r.text->isEmpty() &&
           finite({r.x, r.y, r.rotation, r.font_size.value_or(DEFAULT_TEXT_SIZE)});
}

std::string draw_text(const AnnotationRecord& r, const std::string& font_name, int& replaced)
{
    const double size = std::max(1.0, r.font_size.value_or(DEFAULT_TEXT_SIZE));
    // The origin moves to the label's anchor first, so the rotation below turns the text about
    // that point.
    std::string out = "q\n1 0 0 1 " + point(r.x, r.y) + " cm\n";
    if (r.rotation != 0) {
        // Clockwise as seen: a turn by minus the rotation in the page's y-up frame.
        const double angle = -r.rotation * RADIANS_PER_DEGREE;
        // For a rotation of 90 the cosine is 0 and the sine -1, so the baseline runs down the
        // page.
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        out += pdf_number(c) + ' ' + pdf_number(s) + ' ' + pdf_number(-s) + ' ' + pdf_number(c) + " 0 0 cm\n";
    }
    int count = 0;
    const QByteArray encoded = encode_win_ansi(*r.text, &count);
    replaced += count;
    out += colour_operands(r.colour) + " rg\nBT\n" + font_name + ' ' + pdf_number(size) + " Tf\n(" +
           std::string(encoded.constData(), static_cast<size_t>(encoded.size())) + ") Tj\nET\nQ\n";
    return out;
}

// Fills a triangle whose tip points along theta, with both other corners at the given length from
// the tip. Tip (100, 0), theta 0 and length 12 give corners near (89.2, 5.3) and (89.2, -5.3).
std::string arrow_head(double tip_x, double tip_y, double theta, double length, const std::string& colour)
{
    const double spread = ARROW_SPREAD_DEGREES * RADIANS_PER_DEGREE;
    const double ax = tip_x - length * std::cos(theta - spread);
    const double ay = tip_y - length * std::sin(theta - spread);
    const double bx = tip_x - length * std::cos(theta + spread);
    const double by = tip_y - length * std::sin(theta + spread);
    return colour + " rg\n" + point(tip_x, tip_y) + " m\n" + point(ax, ay) + " l\n" + point(bx, by) + " l\nh f\n";
}

std::string draw_line(const AnnotationRecord& r)
{
    if (!r.x2 || !r.y2)
        return {};
    // For lines the font_size field holds the stroke width.
    const double width = std::max(1.0, r.font_size.value_or(DEFAULT_LINE_WIDTH));
    if (!finite({r.x, r.y, *r.x2, *r.y2, width}))
        return {};
    const QString arrow = r.arrow.value_or(QStringLiteral("none"));
    const bool head_end = arrow == QStringLiteral("end") || arrow == QStringLiteral("both");
    const bool head_start = arrow == QStringLiteral("both");
    const double dx = *r.x2 - r.x;
    const double dy = *r.y2 - r.y;
    const double length = std::hypot(dx, dy);
    // A width of 2 gives a head of 12, a width of 4 gives 20. Half the line's length is the upper
    // limit, so two heads never overlap: a line of 30 gets at most 15. A line of almost no length
    // gets no head, and its direction is set to 0 to avoid dividing by zero.
    const double head = length < 1e-6 ? 0.0 : std::min(std::max(12.0, 5.0 * width), length / 2.0);
    // The shaft stops where the head's base is, so a wide line does not poke through the tip.
    const double pull = head * std::cos(ARROW_SPREAD_DEGREES * RADIANS_PER_DEGREE);
    const double ux = length < 1e-6 ? 0.0 : dx / length;
    const double uy = length < 1e-6 ? 0.0 : dy / length;
    const double sx = head_start ? r.x + ux * pull : r.x;
    const double sy = head_start ? r.y + uy * pull : r.y;
    const double ex = head_end ? *r.x2 - ux * pull : *r.x2;
    const double ey = head_end ? *r.y2 - uy * pull : *r.y2;
    const std::string colour = colour_operands(r.colour);
    // "1 J" sets round caps, with which a line of zero length still shows as a dot.
    std::string out = "q\n" + colour + " RG\n" + pdf_number(width) + " w\n1 J\n" + point(sx, sy) + " m\n" +
                      point(ex, ey) + " l\nS\nQ\n";
    // The heads follow the shaft's Q, so their fill colour stays set; that is harmless because
    // each label and head sets its own.
    if (head > 0) {
        if (head_end)
            out += arrow_head(*r.x2, *r.y2, std::atan2(dy, dx), head, colour);
        // The direction is reversed, as this head points away from the line's end.
        if (head_start)
            out += arrow_head(r.x, r.y, std::atan2(-dy, -dx), head, colour);
    }
    return out;
}

// The matrix from the displayed page frame (origin at the bottom-left corner of what a viewer
// shows, y up) to the page's own space, for the visible box and the page's rotation.
std::string displayed_frame_matrix(const Box& box, int rotation)
{
    const double w = box.width();
    const double h = box.height();
    switch (rotation) {
    // The displayed point (x, y) goes to (llx + w - y, lly + x): on an uncropped page of 600 by
    // 800, (10, 20) lands at (580, 10).
    case 90:
        return "0 1 -1 0 " + point(box.llx + w, box.lly) + " cm\n";
    case 180:
        return "-1 0 0 -1 " + point(box.llx + w, box.lly + h) + " cm\n";
    case 270:
        return "0 -1 1 0 " + point(box.llx, box.lly + h) + " cm\n";
    default:
        return "1 0 0 1 " + point(box.llx, box.lly) + " cm\n";
    }
}

} // namespace

namespace pdf_internal {

// The first loop registers the font if any label can be drawn, the second builds the operators in
// record order, so later records cover earlier ones. A page with nothing to draw is left untouched
// and gives false.
bool bake_page(QPDF& pdf, QPDFPageObjectHelper& page, const QList<const AnnotationRecord*>& records, MarkupFont& font,
               int& replaced)
{
    std::string font_name;
    for (const AnnotationRecord* r : records) {
        if (!drawable_text(*r))
            continue;
        if (!font.font.isInitialized())
            font.font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        QPDFObjectHandle resources = own_resources(page);
        QPDFObjectHandle fonts = own_subdictionary(resources, "/Font");
        int suffix = 1;
        // The name must not clash with one the page already uses; the numbering starts at
        // "/TvHelv1".
        font_name = resources.getUniqueResourceName("/TvHelv", suffix);
        fonts.replaceKey(font_name, font.font);
        break;
    }
    std::string body;
    int count = 0;
    for (const AnnotationRecord* r : records) {
        if (r->kind == QStringLiteral("line"))
            body += draw_line(*r);
        else if (drawable_text(*r))
            body += draw_text(*r, font_name, count);
    }
    if (body.empty())
        return false;
    replaced += count;
    append_isolated_content(pdf, page, "q\n" + displayed_frame_matrix(visible_box(page), page_rotation(page)) + body +
                                           "Q\n",
                            font.opening);
    return true;
}

bool bake_document(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages, const QList<AnnotationRecord>& records,
                   MarkupFont& font, int& replaced)
{
    QMap<int, QList<const AnnotationRecord*>> by_page;
    // Records pointing outside the document are dropped without an error. The map holds pointers
    // into the caller's list, which outlives it.
    for (const AnnotationRecord& r : records)
        if (r.page_index >= 0 && static_cast<size_t>(r.page_index) < pages.size())
            by_page[r.page_index] << &r;
    bool drawn = false;
    for (auto it = by_page.cbegin(); it != by_page.cend(); ++it) {
        QPDFPageObjectHelper page = pages[static_cast<size_t>(it.key())];
        // bake_page stands before the || so that it runs for every page, even once something has
        // been drawn.
        drawn = bake_page(pdf, page, it.value(), font, replaced) || drawn;
    }
    return drawn;
}

} // namespace pdf_internal

QByteArray encode_win_ansi(const QString& text, int* replaced)
{
    QByteArray out;
    out.reserve(text.size());
    int count = 0;
    // Going by whole code points, a character stored as a surrogate pair becomes one "?" and
    // counts once.
    for (char32_t c : text.toUcs4()) {
        int code = win_ansi_code(c);
        if (code < 0) {
            code = '?';
            ++count;
        }
        // An unescaped parenthesis or backslash could end or alter the PDF string: "a(b)" is
        // written as "a\(b\)".
        if (code == '(' || code == ')' || code == '\\')
            out += '\\';
        out += static_cast<char>(code);
    }
    if (replaced)
        *replaced = count;
    return out;
}

BakedPdf bake_annotations(const QByteArray& pdf, const QList<AnnotationRecord>& records, const Connection& log_to)
{
    // The bytes are returned without being parsed, so this path does not tell whether they are a
    // valid PDF.
    if (records.isEmpty())
        return {pdf, 0};
    try {
        return translate_errors([&] {
            OpenedPdf opened = open_pdf(pdf);
            MarkupFont font;
            int replaced = 0;
            const bool drawn =
                bake_document(*opened.pdf, QPDFPageDocumentHelper(*opened.pdf).getAllPages(), records, font, replaced);
            // Rewriting is avoided if nothing was drawn, but an encrypted input is written anew
            // even then.
            if (!drawn && !opened.encrypted)
                return BakedPdf{pdf, replaced};
            return BakedPdf{write_pdf(*opened.pdf), replaced};
        });
    } catch (const std::exception& e) {
        // Logged here and then passed on, so the caller still has to handle the failure.
        log_error(log_to, QStringLiteral("pdf_export"), QStringLiteral("flatten_annotations_to_pdf"),
                  QString::fromUtf8(e.what()));
        throw;
    }
}

QByteArray flatten_annotations_to_pdf(const QByteArray& pdf, const QList<AnnotationRecord>& records,
                                      const Connection& log_to)
{
    return bake_annotations(pdf, records, log_to).pdf;
}

} // namespace tolvane
