/*
 * Opens, reads and writes PDFs through qpdf and edits single pages without touching their
 * neighbours. Opening reads the page tree at once, so damage there surfaces as a PdfError before a
 * caller starts work. Page attributes are looked up through one bounded walk, on which the box,
 * rotation and resource functions all rest. To add content, a caller takes the page's own
 * resources, registers its fonts or forms there and then appends the operators that name them.
 * Both ways of writing share one path and differ only in the pipeline that receives the bytes.
 */
#include "pdf_internal.h"

#include <QIODevice>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tolvane::pdf_internal {

namespace {

// Letter, what viewers assume for a page without a usable media box.
constexpr Box DEFAULT_MEDIA_BOX{0, 0, 612, 792};

// The end of a qpdf pipeline chain: with no next pipeline, write() keeps the data and finish() has
// nothing to pass on. It holds only a reference, so the array must outlive the writer's run.
class ByteArrayPipeline final : public Pipeline
{
public:
    explicit ByteArrayPipeline(QByteArray& out) : Pipeline("memory output", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t len) override
    {
        out_.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    }
    void finish() override {}

private:
    QByteArray& out_;
};

// Sends the writer's output to a device piece by piece, so the whole file need not be held in
// memory. The device must already be open for writing.
class DevicePipeline final : public Pipeline
{
public:
    explicit DevicePipeline(QIODevice& device) : Pipeline("file output", nullptr), device_(device) {}
    void write(unsigned char const* data, size_t len) override
    {
        const auto size = static_cast<qint64>(len);
        // A short write counts as a failure too. The exception passes up through the writer and
        // ends the output, leaving the device with a partial file.
        if (device_.write(reinterpret_cast<const char*>(data), size) != size)
            throw PdfError(device_.errorString());
    }
    void finish() override {}

private:
    QIODevice& device_;
};

// qpdf's writer keeps the first half of the input's /ID and fails on an /ID that is not two
// strings, which viewers ignore. Such an /ID is dropped, and the writer makes a new one.
void drop_unusable_id(QPDF& pdf)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (id.isNull())
        return;
    if (!id.isArray() || id.getArrayNItems() != 2 || !id.getArrayItem(0).isString() || !id.getArrayItem(1).isString())
        trailer.removeKey("/ID");
}

void write_through(QPDF& pdf, Pipeline& pipeline)
{
    drop_unusable_id(pdf);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    // qpdf's writer keeps the input's encryption unless told otherwise.
    writer.setPreserveEncryption(false);
    writer.write();
}

// Asking for the page list makes qpdf walk the tree now; processing the file alone does not, and a
// broken tree would otherwise raise later, in the middle of an operation.
void read_page_tree(QPDF& pdf, bool require_pages)
{
    std::size_t pages = 0;
    try {
        pages = pdf.getAllPages().size();
    } catch (const std::exception& e) {
        throw PdfError(QStringLiteral("not a readable PDF: %1").arg(QString::fromUtf8(e.what())));
    }
    if (require_pages && pages == 0)
        throw PdfError(QStringLiteral("the PDF has no pages"));
}

// Must be called from a catch block's error; a password failure gets its own text because the user
// can act on it, while other errors carry qpdf's message.
[[noreturn]] void rethrow_open_error(const std::exception& e)
{
    if (const auto* qpdf_error = dynamic_cast<const QPDFExc*>(&e); qpdf_error && qpdf_error->getErrorCode() == qpdf_e_password)
        throw PdfError(QStringLiteral("the PDF needs a password to open"));
    throw PdfError(QStringLiteral("not a readable PDF: %1").arg(QString::fromUtf8(e.what())));
}

} // namespace

std::unique_ptr<QPDF> new_pdf()
{
    auto pdf = std::make_unique<QPDF>();
    // Without this qpdf prints its warnings about damaged files to standard error.
    pdf->setSuppressWarnings(true);
    return pdf;
}

OpenedPdf open_pdf(const QByteArray& bytes, bool require_pages)
{
    if (bytes.size() > MAX_PDF_INPUT_BYTES)
        throw PdfError(QStringLiteral("the PDF is larger than %1 MB").arg(MAX_PDF_INPUT_BYTES / (1024 * 1024)));
    OpenedPdf opened;
    opened.bytes = bytes;
    opened.pdf = new_pdf();
    try {
        // Reads from the struct's own `bytes`, not the parameter. Moving the struct out keeps the
        // data at the same address, and `pdf`, declared after `bytes`, is destroyed before them.
        opened.pdf->processMemoryFile("PDF", opened.bytes.constData(), static_cast<size_t>(opened.bytes.size()));
    } catch (const std::exception& e) {
        rethrow_open_error(e);
    }
    opened.encrypted = opened.pdf->isEncrypted();
    read_page_tree(*opened.pdf, require_pages);
    return opened;
}

std::unique_ptr<QPDF> open_pdf_source(const std::shared_ptr<InputSource>& source, bool require_pages)
{
    auto pdf = new_pdf();
    try {
        pdf->processInputSource(source);
    } catch (const std::exception& e) {
        rethrow_open_error(e);
    }
    read_page_tree(*pdf, require_pages);
    return pdf;
}

QByteArray write_pdf(QPDF& pdf)
{
    QByteArray out;
    ByteArrayPipeline pipeline(out);
    write_through(pdf, pipeline);
    return out;
}

void write_pdf(QPDF& pdf, QIODevice& device)
{
    DevicePipeline pipeline(device);
    write_through(pdf, pipeline);
}

std::string pdf_number(double value)
{
    // Values that would round to zero at four decimals become a plain "0", as do NaN and infinity,
    // which a content stream cannot hold.
    if (!std::isfinite(value) || std::fabs(value) < 0.00005)
        return "0";
    char buffer[400]; // fixed notation of the largest double needs 309 digits
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    // Zeros go first, then a bare point: "12.5000" becomes "12.5" and "3.0000" becomes "3".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// The length must match exactly. On false, `out` may already hold the numbers read before the bad
// one, so callers must not use it.
bool read_numbers(QPDFObjectHandle array, double* out, int count)
{
    if (!array.isArray() || array.getArrayNItems() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber())
            return false;
        out[i] = item.getNumericValue();
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

bool read_box(QPDFObjectHandle array, Box& box)
{
    double n[4];
    if (!read_numbers(array, n, 4))
        return false;
    // PDF allows any two opposite corners: [612 792 0 0] becomes 0, 0, 612, 792.
    box = {std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
    return true;
}

QPDFObjectHandle inherited_attribute(QPDFPageObjectHelper& page, const std::string& key)
{
    // Our own walk up the page tree: qpdf's raises on a damaged /Parent, and a bounded walk cannot
    // loop on a cyclic one.
    QPDFObjectHandle node = page.getObjectHandle();
    // Looks at no more than 64 nodes, the page included; an attribute further up counts as absent
    // and gives null.
    for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
        if (node.hasKey(key))
            return node.getKey(key);
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

Box visible_box(QPDFPageObjectHelper& page)
{
    Box media;
    if (!read_box(inherited_attribute(page, "/MediaBox"), media) || media.width() <= 0 || media.height() <= 0)
        media = DEFAULT_MEDIA_BOX;
    Box crop;
    if (!read_box(inherited_attribute(page, "/CropBox"), crop))
        return media;
    // The overlap of both boxes: media 0 0 612 792 with crop 10 10 700 700 shows 10 10 612 700.
    // Boxes that do not overlap fall back to the media box, so the result has a positive size.
    const Box shown{std::max(media.llx, crop.llx), std::max(media.lly, crop.lly), std::min(media.urx, crop.urx),
                    std::min(media.ury, crop.ury)};
    return shown.width() > 0 && shown.height() > 0 ? shown : media;
}

int page_rotation(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle rotate = inherited_attribute(page, "/Rotate");
    if (!rotate.isNumber())
        return 0;
    const double value = rotate.getNumericValue();
    // The limit keeps the cast to int below in range.
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) > 1e9)
        return 0;
    // Adding 360 lifts the negative remainder C++ gives: -90 becomes 270, and 450 becomes 90. A
    // value such as 45 is no quarter turn and counts as 0.
    const int turned = ((static_cast<int>(value) % 360) + 360) % 360;
    return turned % 90 == 0 ? turned : 0;
}

// Replaces the page's entry even when nothing was copied, so the returned handle is the dictionary
// the page uses and later changes through it take effect.
QPDFObjectHandle own_resources(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle dict = page.getObjectHandle();
    QPDFObjectHandle resources = inherited_attribute(page, "/Resources");
    if (!resources.isDictionary())
        resources = QPDFObjectHandle::newDictionary();
    else if (resources.isIndirect() || !dict.hasKey("/Resources"))
        resources = resources.shallowCopy(); // shared with other pages
    dict.replaceKey("/Resources", resources);
    return resources;
}

// Pass the dictionary own_resources returned; with one that is still shared, replacing the key
// would change other pages too.
QPDFObjectHandle own_subdictionary(QPDFObjectHandle resources, const std::string& key)
{
    QPDFObjectHandle sub = resources.getKey(key);
    if (!sub.isDictionary())
        sub = QPDFObjectHandle::newDictionary();
    else if (sub.isIndirect())
        sub = sub.shallowCopy();
    resources.replaceKey(key, sub);
    return sub;
}

void append_isolated_content(QPDF& pdf, QPDFPageObjectHelper& page, const std::string& content,
                             QPDFObjectHandle& opening)
{
    // The stream belongs to `pdf`, so a handle must not be carried over to another document.
    if (!opening.isInitialized())
        opening = QPDFObjectHandle::newStream(&pdf, "q\n");
    // Content that is neither a stream nor an array of them draws nothing in a viewer; replaced by
    // nothing, so that what is added still shows.
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (!contents.isNull() && !contents.isStream() && !contents.isArray())
        page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newArray());
    page.addPageContents(opening, true);
    // The leading newline separates Q from the last token of the page's content. The second
    // argument selects the end of the content, where true above selected the front.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + content), false);
}

} // namespace tolvane::pdf_internal
