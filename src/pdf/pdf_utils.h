#pragma once

#include "core/connection.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

#include <stdexcept>

namespace tolvane {

// A PDF that cannot be read, turned or written; the text is fit to follow "Failed to ...: ".
class PdfError : public std::runtime_error
{
public:
    explicit PdfError(const QString& message);
};

// Larger inputs are refused before they are read: a project file holds its PDFs in memory while
// it works on them.
inline constexpr qint64 MAX_PDF_INPUT_BYTES = qint64(512) * 1024 * 1024;

// Operations on PDF bytes, free of widgets and of the project file. A PDF that needs a password to
// open is refused; one with only an owner password opens and is written without encryption.
// Failures raise PdfError (logged first where a connection is given; a null connection logs to
// standard output).

// Adds `degrees` (a multiple of 90; positive turns clockwise) to every page's rotation entry.
QByteArray rotate_pdf_data(const QByteArray& pdf, int degrees = 90, const Connection& log_to = Connection());

// Draws the normal appearance of each visible annotation into its page and removes the pages'
// annotation lists. Gives the input bytes unchanged when there is nothing to flatten (and the
// input is not encrypted).
QByteArray flatten_pdf_annotations(const QByteArray& pdf, const Connection& log_to = Connection());

struct ReadPdfResult
{
    QByteArray bytes;
    QString error; // empty on success
};
// The import step: reads and flattens a file. Never raises. An unreadable file, or one that is not
// a PDF with pages, gives no bytes and the reason; a PDF that cannot be flattened gives its bytes as
// read and the reason.
ReadPdfResult read_and_flatten_pdf(const QString& path);

// One PDF per page, in page order; a PDF of one page (or none) comes back as its own bytes.
QList<QByteArray> split_pdf_pages(const QByteArray& pdf);

// The size of each page as a viewer displays it: the crop box within the media box, width and
// height exchanged for pages turned by 90 or 270 degrees. The frame stored mark-up is measured in.
QList<QSizeF> pdf_page_sizes(const QByteArray& pdf);

// Raises PdfError unless `pdf` opens as a PDF with at least one page; gives the page count.
int check_pdf(const QByteArray& pdf);

} // namespace tolvane
