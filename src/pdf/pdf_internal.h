#pragma once

// qpdf-facing helpers shared by the sources of this folder; never included from outside it, so the
// rest of the program does not see qpdf.

#include "pdf_utils.h"

#include <QByteArray>
#include <QString>

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <set>
#include <string>

class QIODevice;

namespace tolvane::pdf_internal {

// An opened PDF and the bytes it reads from: qpdf reads a memory file in place, so the bytes must
// live as long as the document.
struct OpenedPdf
{
    QByteArray bytes;
    std::unique_ptr<QPDF> pdf;
    bool encrypted = false;
};

// Opens `bytes` (refusing oversize input and PDFs that need a password) and reads the page tree.
// Raises PdfError with a reason fit for the user.
OpenedPdf open_pdf(const QByteArray& bytes, bool require_pages = false);
// The same from a qpdf input source, such as a file read on demand (FileInputSource) or a file
// opened only while it is read (ClosedFileInputSource), so large merges stay out of memory.
std::unique_ptr<QPDF> open_pdf_source(const std::shared_ptr<InputSource>& source, bool require_pages = false);
// A new, empty document configured like the opened ones.
std::unique_ptr<QPDF> new_pdf();

// Writes without encryption, to memory or through a device (for QSaveFile).
QByteArray write_pdf(QPDF& pdf);
void write_pdf(QPDF& pdf, QIODevice& device);

// Runs `body`, turning qpdf's and the standard library's exceptions into PdfError with their text.
template <class F>
auto translate_errors(F&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const PdfError&) {
        throw;
    } catch (const std::exception& e) {
        throw PdfError(QString::fromUtf8(e.what()));
    }
}

// A number for a content stream: fixed notation (PDF has no exponents), locale-free, at most four
// decimals, no trailing zeros.
std::string pdf_number(double value);

// A rectangle from a PDF array of four numbers, normalised; false when it is not one.
struct Box
{
    double llx = 0;
    double lly = 0;
    double urx = 0;
    double ury = 0;
    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
};
bool read_box(QPDFObjectHandle array, Box& box);
bool read_numbers(QPDFObjectHandle array, double* out, int count);

// An attribute of the page or, when it has none, of its nearest ancestor in the page tree that has.
QPDFObjectHandle inherited_attribute(QPDFPageObjectHelper& page, const std::string& key);
// The part of the page a viewer shows: the crop box within the media box (inherited values
// included), and the page's rotation normalised to 0, 90, 180 or 270.
Box visible_box(QPDFPageObjectHelper& page);
int page_rotation(QPDFPageObjectHelper& page);

// The page's own resource dictionary (copied from a shared or inherited one first) and, within it,
// its own sub-dictionary `key` (/Font, /XObject), so changes stay on this page.
QPDFObjectHandle own_resources(QPDFPageObjectHelper& page);
QPDFObjectHandle own_subdictionary(QPDFObjectHandle resources, const std::string& key);

// Encloses the page's existing content in q ... Q and appends `content` after it, so a graphics
// state left changed by the page cannot move what is added. `opening` is the one "q" stream the
// pages of a document share (made on first use).
void append_isolated_content(QPDF& pdf, QPDFPageObjectHelper& page, const std::string& content,
                             QPDFObjectHandle& opening);

} // namespace tolvane::pdf_internal
