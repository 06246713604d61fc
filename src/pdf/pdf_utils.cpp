/*
 * Rotates, flattens, splits and measures PDFs held as bytes, each call opening its own document
 * and leaving the input bytes as they were. Flattening goes page by page: make_overlay works out
 * where an annotation's appearance lands, flatten_page collects the operators and form resources,
 * and append_isolated_content puts them after the page's content. The annotation lists go only
 * once all pages have been drawn. Errors come out as PdfError; rotating and flattening also log
 * them, and the import step returns them as text.
 */
#include "pdf_utils.h"

#include "core/error_log.h"
#include "pdf_internal.h"

#include <QFile>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <set>

namespace tolvane {

using namespace pdf_internal;

namespace {

// Bits 2 and 6 of an annotation's /F entry, which PDF numbers from 1.
constexpr int FLAG_HIDDEN = 2;
constexpr int FLAG_NO_VIEW = 32;

QString text_of(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The normal appearance to draw for an annotation, or a null handle when it has none usable.
QPDFObjectHandle normal_appearance(QPDFObjectHandle annotation)
{
    QPDFObjectHandle ap = annotation.getKey("/AP");
    if (!ap.isDictionary())
        return {};
    QPDFObjectHandle normal = ap.getKey("/N");
    QPDFObjectHandle chosen;
    if (normal.isStream()) {
        chosen = normal;
    } else if (normal.isDictionary()) {
        // A check box, for example, keeps one appearance per state, and /AS names the current one.
        // Without a match, a single state is taken; among several there is no telling which
        // applies, so nothing is drawn.
        QPDFObjectHandle state = annotation.getKey("/AS");
        if (state.isName() && normal.hasKey(state.getName())) {
            chosen = normal.getKey(state.getName());
        } else {
            const std::set<std::string> states = normal.getKeys();
            if (states.size() != 1)
                return {};
            chosen = normal.getKey(*states.begin());
        }
    }
    if (!chosen.isStream())
        return {};
    return chosen;
}

// One annotation ready to draw: its appearance, the page rectangle that also clips it, and the six
// operands of the cm operator. Meaningful only after make_overlay gave true, since `rect` can be
// set before a later check fails.
struct Overlay
{
    QPDFObjectHandle form;
    Box rect;
    double fit[6];
};

// How an appearance lands on its annotation rectangle: its bounding box, through the form's own
// matrix, fitted onto the rectangle. Do applies the form matrix, so only the fitting is written.
bool make_overlay(QPDFObjectHandle annotation, Overlay& overlay)
{
    QPDFObjectHandle subtype = annotation.getKey("/Subtype");
    if (subtype.isName() && (subtype.getName() == "/Popup" || subtype.getName() == "/Link"))
        return false;
    QPDFObjectHandle flags = annotation.getKey("/F");
    const long long f = flags.isInteger() ? flags.getIntValue() : 0;
    if (f & (FLAG_HIDDEN | FLAG_NO_VIEW))
        return false;
    QPDFObjectHandle form = normal_appearance(annotation);
    if (!form.isStream() || !read_box(annotation.getKey("/Rect"), overlay.rect))
        return false;
    QPDFObjectHandle dict = form.getDict();
    Box bbox;
    if (!read_box(dict.getKey("/BBox"), bbox))
        return false;
    // A missing matrix means identity; one that is present but malformed rules the annotation out.
    double m[6] = {1, 0, 0, 1, 0, 0};
    if (dict.hasKey("/Matrix") && !read_numbers(dict.getKey("/Matrix"), m, 6))
        return false;
    // All four corners go through the matrix, because after a rotation or skew any of them can be
    // the outermost.
    const double xs[4] = {bbox.llx, bbox.urx, bbox.urx, bbox.llx};
    const double ys[4] = {bbox.lly, bbox.lly, bbox.ury, bbox.ury};
    double tx0 = HUGE_VAL, ty0 = HUGE_VAL, tx1 = -HUGE_VAL, ty1 = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        const double x = m[0] * xs[i] + m[2] * ys[i] + m[4];
        const double y = m[1] * xs[i] + m[3] * ys[i] + m[5];
        tx0 = std::min(tx0, x);
        tx1 = std::max(tx1, x);
        ty0 = std::min(ty0, y);
        ty1 = std::max(ty1, y);
    }
    const double tw = tx1 - tx0;
    const double th = ty1 - ty0;
    // Huge matrix entries can overflow the corners to infinity, which would spoil the scale.
    if (!std::isfinite(tw) || !std::isfinite(th))
        return false;
    // A BBox of 10 10 110 60 on a /Rect of 200 300 400 400 gives a scale of 200/100 = 2 and 100/50
    // = 2, and offsets of 200 - 20 = 180 and 300 - 20 = 280. A side without extent keeps scale 1,
    // which avoids dividing by zero.
    const double sx = tw > 1e-9 ? overlay.rect.width() / tw : 1.0;
    const double sy = th > 1e-9 ? overlay.rect.height() / th : 1.0;
    const double fit[6] = {sx, 0, 0, sy, overlay.rect.llx - tx0 * sx, overlay.rect.lly - ty0 * sy};
    std::copy(std::begin(fit), std::end(fit), overlay.fit);
    overlay.form = form;
    return true;
}

// Draws the page's visible annotations into it; gives whether anything was drawn.
bool flatten_page(QPDF& pdf, QPDFPageObjectHelper& page, QPDFObjectHandle& opening)
{
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (!annots.isArray())
        return false;
    std::string content;
    QPDFObjectHandle resources;
    QPDFObjectHandle xobjects;
    std::set<std::string> names;
    int suffix = 1;
    const int count = annots.getArrayNItems();
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle annotation = annots.getArrayItem(i);
        Overlay overlay;
        if (!annotation.isDictionary() || !make_overlay(annotation, overlay))
            continue;
        // Done at the first annotation that draws, so a page with none keeps its resources as they
        // are. `names` covers all resource types, not just forms.
        if (!resources.isInitialized()) {
            resources = own_resources(page);
            xobjects = own_subdictionary(resources, "/XObject");
            names = resources.getResourceNames();
        }
        QPDFObjectHandle form_dict = overlay.form.getDict();
        QPDFObjectHandle form_subtype = form_dict.getKey("/Subtype");
        // The Do operator tells forms from images by /Subtype, so an appearance lacking it is
        // completed here, in the stream's own dictionary.
        if (!form_subtype.isName() || form_subtype.getName() != "/Form")
            form_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        const std::string name = resources.getUniqueResourceName("/Fxo", suffix, &names);
        // The set was read once, so each new name must be added by hand or the next annotation
        // could get it again.
        names.insert(name);
        xobjects.replaceKey(name, overlay.form);
        const Box& r = overlay.rect;
        // The clip comes before cm and is therefore in page coordinates. The q and Q around each
        // annotation keep its clip and matrix from reaching the next.
        content += "q\n" + pdf_number(r.llx) + ' ' + pdf_number(r.lly) + ' ' + pdf_number(r.width()) + ' ' +
                   pdf_number(r.height()) + " re W n\n";
        for (double v : overlay.fit)
            content += pdf_number(v) + ' ';
        content += "cm\n" + name + " Do\nQ\n";
    }
    if (content.empty())
        return false;
    append_isolated_content(pdf, page, content, opening);
    return true;
}

// Flattens an opened PDF in place; gives whether anything was flattened.
bool flatten_document(QPDF& pdf)
{
    // Inherited page attributes are read through our own bounded walk rather than pushed down
    // first: qpdf's push raises on damaged page trees that it otherwise reads.
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    bool flattened = false;
    QPDFObjectHandle opening;
    for (QPDFPageObjectHelper& page : pages)
        flattened = flatten_page(pdf, page, opening) || flattened;
    if (!flattened)
        return false;
    // Runs over all pages, so lists go even where nothing was drawn, along with entries
    // make_overlay turned down, such as links.
    for (QPDFPageObjectHelper& page : pages)
        page.getObjectHandle().removeKey("/Annots");
    // The form fields were widgets of those lists; a form without them would only confuse readers.
    pdf.getRoot().removeKey("/AcroForm");
    return true;
}

// An encrypted input is written anew even with nothing to flatten, because its own bytes would
// still be encrypted.
QByteArray flatten_opened(OpenedPdf& opened)
{
    return translate_errors([&] {
        if (!flatten_document(*opened.pdf) && !opened.encrypted)
            return opened.bytes;
        return write_pdf(*opened.pdf);
    });
}

void log_pdf_error(const Connection& log_to, const char* function, const std::exception& e)
{
    log_error(log_to, QStringLiteral("pdf_utils"), QString::fromLatin1(function), text_of(e));
}

} // namespace

// Stored as UTF-8, the encoding in which what() is read back here.
PdfError::PdfError(const QString& message) : std::runtime_error(message.toStdString()) {}

QByteArray rotate_pdf_data(const QByteArray& pdf, int degrees, const Connection& log_to)
{
    try {
        // Thrown inside the try so that this refusal is logged like the others.
        if (degrees % 90 != 0)
            throw PdfError(QStringLiteral("cannot rotate by %1 degrees: not a multiple of 90").arg(degrees));
        return translate_errors([&] {
            OpenedPdf opened = open_pdf(pdf);
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*opened.pdf).getAllPages()) {
                // Set on each page, over any inherited value; an unusable entry counts as 0, as
                // viewers show it.
                const int turned = (page_rotation(page) + degrees % 360 + 360) % 360;
                // A page at 270 turned by 90 gets 0; a page at 0 turned by -90 gets 270.
                page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
            }
            return write_pdf(*opened.pdf);
        });
    } catch (const std::exception& e) {
        log_pdf_error(log_to, "rotate_pdf_data", e);
        throw;
    }
}

QByteArray flatten_pdf_annotations(const QByteArray& pdf, const Connection& log_to)
{
    try {
        OpenedPdf opened = open_pdf(pdf);
        return flatten_opened(opened);
    } catch (const std::exception& e) {
        log_pdf_error(log_to, "flatten_pdf_annotations", e);
        throw;
    }
}

ReadPdfResult read_and_flatten_pdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    // Checked before reading, so an oversize file is not loaded just to be refused.
    if (file.size() > MAX_PDF_INPUT_BYTES)
        return {{}, QStringLiteral("the file is larger than %1 MB").arg(MAX_PDF_INPUT_BYTES / (1024 * 1024))};
    const QByteArray bytes = file.readAll();
    // readAll gives whatever it got before an error, so only this check tells a partial read from
    // a whole one.
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    file.close();
    OpenedPdf opened;
    try {
        // Bytes that are not a PDF with pages must never be stored as if they were one.
        opened = open_pdf(bytes, true);
    } catch (const std::exception& e) {
        return {{}, text_of(e)};
    }
    try {
        return {flatten_opened(opened), {}};
    } catch (const std::exception& e) {
        // Runs on the import thread: no connection here.
        log_pdf_error(Connection(), "flatten_pdf_annotations", e);
        // `bytes` is still as read, because flattening changes qpdf's objects and not the data
        // they came from.
        return {bytes, text_of(e)};
    }
}

QList<QByteArray> split_pdf_pages(const QByteArray& pdf)
{
    return translate_errors([&] {
        OpenedPdf opened = open_pdf(pdf);
        QPDFPageDocumentHelper document(*opened.pdf);
        std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
        if (pages.size() <= 1)
            return QList<QByteArray>{pdf};
        // A page copied alone loses its ancestors, so inherited boxes, resources and rotation must
        // first be set on the page itself.
        document.pushInheritedAttributesToPage();
        QList<QByteArray> single_pages;
        for (QPDFPageObjectHelper& page : pages) {
            std::unique_ptr<QPDF> out = new_pdf();
            out->emptyPDF();
            QPDFPageDocumentHelper(*out).addPage(page, false);
            // Written while `opened` is alive, since copied pages can still draw their stream data
            // from the source document.
            single_pages << write_pdf(*out);
        }
        return single_pages;
    });
}

QList<QSizeF> pdf_page_sizes(const QByteArray& pdf)
{
    return translate_errors([&] {
        OpenedPdf opened = open_pdf(pdf);
        QList<QSizeF> sizes;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*opened.pdf).getAllPages()) {
            const Box box = visible_box(page);
            const int rotation = page_rotation(page);
            // A 612 by 792 box on a page turned by 90 is listed as 792 by 612.
            sizes << (rotation == 90 || rotation == 270 ? QSizeF(box.height(), box.width())
                                                        : QSizeF(box.width(), box.height()));
        }
        return sizes;
    });
}

int check_pdf(const QByteArray& pdf)
{
    return translate_errors([&] {
        // The second argument makes a document without pages an error, so the count returned is at
        // least 1.
        OpenedPdf opened = open_pdf(pdf, true);
        return static_cast<int>(opened.pdf->getAllPages().size());
    });
}

} // namespace tolvane
