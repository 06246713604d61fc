#pragma once

// Outside checks of PDFs for the tests: Debian's qpdf and poppler tools, and a look into the
// document structure with the qpdf library.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <functional>

namespace tolvane::test {

// Runs `qpdf --check`; true when it reports neither errors nor warnings. `report` gets its output.
bool qpdf_check(const QByteArray& pdf, QString* report = nullptr);
// The text poppler extracts from all pages.
QString pdf_text(const QByteArray& pdf);
// One page (1-based) rendered by poppler at 72 dpi, so one pixel is one point of the displayed page.
QImage render_page(const QByteArray& pdf, int page = 1, bool hide_annotations = false);

struct PixelBlob
{
    int count = 0;
    QPointF centre; // mean position of the pixels, in pixel centres
    QRect bounds;
};
PixelBlob find_pixels(const QImage& image, const std::function<bool(QRgb)>& match);
bool is_red(QRgb pixel);
bool is_blue(QRgb pixel);
bool is_black(QRgb pixel);

// The structure as qpdf reads it.
struct PageFacts
{
    int rotate = 0;
    int annotations = -1; // -1: no /Annots entry
};
QList<PageFacts> page_facts(const QByteArray& pdf);
bool is_encrypted(const QByteArray& pdf);
// The page's content streams (0-based page), decoded and joined.
QByteArray page_content(const QByteArray& pdf, int page);
bool has_acroform(const QByteArray& pdf);

// Writes bytes to a file; false on failure.
bool write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);

} // namespace tolvane::test
