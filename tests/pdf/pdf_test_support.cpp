/*
 * Hands PDF bytes to the qpdf and poppler programs and reads their structure with the qpdf
 * library. For the programs, the bytes go into a temporary folder that lasts as long as the call,
 * and run() returns the exit code and output. A missing tool, a timeout or a failed run ends as
 * false, an empty text or a null image. The structure readers parse the bytes anew on each call
 * through open(), and a PDF that qpdf cannot read leaves them as an exception.
 */
#include "pdf_test_support.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace tolvane::test {

namespace {

QString tool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        qWarning("%s is missing: install qpdf and poppler-utils (scripts/setup.sh does)", qPrintable(name));
    return path;
}

// A code of -1 means that there is no exit code: the program was missing, did not start, ran out
// of time or crashed.
struct Run
{
    int code = -1;
    QByteArray out;
};

Run run(const QString& program, const QStringList& arguments)
{
    Run r;
    if (program.isEmpty())
        return r;
    QProcess process;
    process.start(program, arguments);
    // Waits up to two minutes. It also returns false when the program could not be started.
    if (!process.waitForFinished(120000))
        return r;
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Error output comes after normal output, not in the order of printing, so pdf_text() can
    // include poppler's warnings at its end.
    r.out = process.readAllStandardOutput() + process.readAllStandardError();
    return r;
}

// qpdf reads from the caller's buffer without copying it, so `pdf` must outlive the returned
// document.
std::unique_ptr<QPDF> open(const QByteArray& pdf)
{
    auto doc = std::make_unique<QPDF>();
    doc->setSuppressWarnings(true);
    doc->processMemoryFile("test", pdf.constData(), static_cast<size_t>(pdf.size()));
    return doc;
}

} // namespace

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool qpdf_check(const QByteArray& pdf, QString* report)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("check.pdf"));
    if (!write_file(path, pdf))
        return false;
    const Run r = run(tool(QStringLiteral("qpdf")), {QStringLiteral("--check"), path});
    if (report)
        *report = QString::fromUtf8(r.out);
    // qpdf exits with 3 for warnings and 2 for errors, so 0 rules out both.
    return r.code == 0;
}

QString pdf_text(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.pdf"));
    if (!write_file(path, pdf))
        return {};
    const Run r = run(tool(QStringLiteral("pdftotext")), {path, QStringLiteral("-")});
    return r.code == 0 ? QString::fromUtf8(r.out) : QString();
}

QImage render_page(const QByteArray& pdf, int page, bool hide_annotations)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("render.pdf"));
    if (!write_file(path, pdf))
        return {};
    // The same first and last page picks one page, and -singlefile keeps the page number out of
    // the name, so the result is always page.ppm.
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-cropbox"),
                          QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                          QStringLiteral("-singlefile")};
    if (hide_annotations)
        arguments << QStringLiteral("-hide-annotations");
    arguments << path << dir.filePath(QStringLiteral("page"));
    if (run(tool(QStringLiteral("pdftoppm")), arguments).code != 0)
        return {};
    return QImage(dir.filePath(QStringLiteral("page.ppm")));
}

// For matches at (2,3) and (3,3) the sums are 6 and 7, so the centre is (3, 3.5) and the bounds
// are 2 by 1. Without a match the count is 0 and the bounds are null.
PixelBlob find_pixels(const QImage& image, const std::function<bool(QRgb)>& match)
{
    PixelBlob blob;
    double sx = 0;
    double sy = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!match(image.pixel(x, y)))
                continue;
            ++blob.count;
            sx += x + 0.5;
            sy += y + 0.5;
            blob.bounds = blob.bounds.isNull() ? QRect(x, y, 1, 1) : blob.bounds.united(QRect(x, y, 1, 1));
        }
    }
    if (blob.count > 0)
        blob.centre = QPointF(sx / blob.count, sy / blob.count);
    return blob;
}

bool is_red(QRgb p)
{
    // Blended edges do not count: half red on white is about (255,128,128), and its green is over
    // the limit.
    return qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90;
}

bool is_blue(QRgb p)
{
    return qBlue(p) > 180 && qRed(p) < 90 && qGreen(p) < 90;
}

bool is_black(QRgb p)
{
    return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60;
}

QList<PageFacts> page_facts(const QByteArray& pdf)
{
    QList<PageFacts> facts;
    auto doc = open(pdf);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*doc).getAllPages()) {
        PageFacts f;
        // /Rotate may be inherited from the page tree, which getAttribute() follows; /Annots is
        // read from the page itself.
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        f.rotate = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        f.annotations = annots.isArray() ? annots.getArrayNItems() : -1;
        facts << f;
    }
    return facts;
}

bool is_encrypted(const QByteArray& pdf)
{
    return open(pdf)->isEncrypted();
}

QByteArray page_content(const QByteArray& pdf, int page)
{
    auto doc = open(pdf);
    QByteArray content;
    QPDFPageObjectHelper helper = QPDFPageDocumentHelper(*doc).getAllPages().at(static_cast<size_t>(page));
    for (QPDFObjectHandle stream : helper.getPageContents()) {
        const auto data = stream.getStreamData();
        content.append(reinterpret_cast<const char*>(data->getBuffer()), static_cast<qsizetype>(data->getSize()));
        // Keeps the last operator of one stream apart from the first of the next: "Q" and "q" must
        // not become "Qq".
        content.append('\n');
    }
    return content;
}

bool has_acroform(const QByteArray& pdf)
{
    return open(pdf)->getRoot().hasKey("/AcroForm");
}

} // namespace tolvane::test
