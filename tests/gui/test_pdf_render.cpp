// Pages drawn by the render thread: what the view shows at fit and far beyond against where the
// layout maps page points and against the engine's own whole-page render; the picture cache and
// its bound; the GUI thread going on while the render thread is held; revisits and the next
// drawing drawn from the cache; and the scaled picture shown meanwhile.
#include "pdf_fixtures.h"
#include "test_main.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/pdf_page_layout.h"
#include "widgets/pdf/pdf_render_service.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

using namespace tolvane;
using namespace tolvane::fixtures;

namespace {

constexpr double GRID = 20; // points between the blue lines of a sheet

// A process sheet of a few hundred elements over a grid of thin blue lines every GRID points; the
// seed makes each one's bytes (and pictures) its own.
QByteArray sheet(int seed, double width = 3370, double height = 2384, int rotate = 0)
{
    FixturePage page;
    page.media_box = QStringLiteral("[0 0 %1 %2]").arg(width).arg(height).toLatin1();
    page.rotate = rotate;
    QByteArray grid = "q 0 0 1 RG 0.3 w ";
    for (double x = GRID; x < width; x += GRID)
        grid += QByteArray::number(x) + " 0 m " + QByteArray::number(x) + " " + QByteArray::number(height) + " l ";
    for (double y = GRID; y < height; y += GRID)
        grid += "0 " + QByteArray::number(y) + " m " + QByteArray::number(width) + " " + QByteArray::number(y) + " l ";
    page.content = drawing_sheet_content(seed, width, height, 400) + "\n" + grid + "S Q\n";
    return make_pdf({page});
}

bool blue(QRgb pixel)
{
    return qBlue(pixel) > qRed(pixel) + 60 && qBlue(pixel) > qGreen(pixel) + 60;
}

// Where the view shows the grid lines against where the layout maps their page positions: the
// largest distance in pixels over the lines in view (-1 when no line was found).
double grid_error(CustomPdfView& view, const QImage& image, double width, double height, int rotate)
{
    const PageLayout& page = *PageLayouts::of(view).current();
    // Displayed positions of the lines: a page turned by 90 degrees shows its horizontal lines
    // upright, at x' = y, and its vertical ones across, at y' = width - x.
    QList<double> xs, ys;
    for (double x = GRID; x < width; x += GRID)
        (rotate == 90 ? ys : xs) << (rotate == 90 ? width - x : x);
    for (double y = GRID; y < height; y += GRID)
        (rotate == 90 ? xs : ys) << y;
    double worst = -1;
    const QRect frame = page.rect.intersected(image.rect()).adjusted(4, 4, -4, -4);
    const auto centroid = [&](bool across, int line_at, int other) -> std::optional<double> {
        double sum = 0;
        double weight = 0;
        for (int d = -4; d <= 4; ++d) {
            const QPoint p = across ? QPoint(line_at + d, other) : QPoint(other, line_at + d);
            if (!image.rect().contains(p) || !blue(image.pixel(p)))
                continue;
            const double w = qBlue(image.pixel(p)) - (qRed(image.pixel(p)) + qGreen(image.pixel(p))) / 2.0;
            sum += w * (line_at + d + 0.5);
            weight += w;
        }
        return weight > 0 ? std::optional<double>(sum / weight) : std::nullopt;
    };
    for (double x : xs) {
        const double at = pdf_to_viewport(view, page.page_index, x, 0)->x;
        if (at < frame.left() || at > frame.right())
            continue;
        for (int row = frame.top(); row <= frame.bottom(); row += 37)
            if (const auto seen = centroid(true, static_cast<int>(at), row))
                worst = std::max(worst, std::abs(*seen - at));
    }
    for (double y : ys) {
        const double at = pdf_to_viewport(view, page.page_index, 0, y)->y;
        if (at < frame.top() || at > frame.bottom())
            continue;
        for (int column = frame.left(); column <= frame.right(); column += 37)
            if (const auto seen = centroid(false, static_cast<int>(at), column))
                worst = std::max(worst, std::abs(*seen - at));
    }
    return worst;
}

struct ViewFixture
{
    CustomPdfView view;

    ViewFixture()
    {
        PdfRenderService::instance().clear_caches();
        view.setFrameShape(QFrame::NoFrame);
        view.resize(640, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    ~ViewFixture() { PdfRenderService::instance().resume(); }

    // Shows `pdf` fitted in the view.
    void show(const QByteArray& pdf)
    {
        QVERIFY(view.load_pdf(pdf));
        view.setZoomMode(QPdfView::ZoomMode::FitInView);
    }
    // Lets the GUI thread paint what has come, without waiting for the render thread.
    void paint()
    {
        for (int i = 0; i < 3; ++i) {
            view.viewport()->repaint();
            QCoreApplication::processEvents();
        }
    }
    QImage grab() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The render thread has done everything asked and the view has drawn it.
bool wait_sharp(CustomPdfView& view)
{
    for (int i = 0; i < 3000; ++i) {
        QCoreApplication::processEvents();
        if (PdfRenderService::instance().idle()) {
            view.viewport()->repaint();
            if (view.is_sharp())
                return true;
        }
        QTest::qWait(10);
    }
    return false;
}

// Dark pixels (drawing lines and text) inside `area`.
int ink(const QImage& image, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return count;
}

// The engine's render of the whole page at `full`, cut down to `part`, on white.
QImage reference(const QByteArray& pdf, int page, QSize full, const QRect& part)
{
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QImage raw = document.render(page, full).copy(part);
    QImage out(part.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, raw);
    return out;
}

} // namespace

class TestPdfRender final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void zoomed_view_matches_the_engine_data();
    void zoomed_view_matches_the_engine();
    void cache_keeps_the_recent_within_its_bound();
    void tiles_snap_to_their_grid();
    void gui_thread_goes_on_while_the_renderer_is_held();
    void revisit_paints_from_the_cache();
    void last_picture_shown_scaled_until_sharp();
    void prefetched_drawing_paints_at_once();
    void engine_sizes_replace_the_structure_ones();
};

void TestPdfRender::zoomed_view_matches_the_engine_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<double>("over_fit");
    QTest::addColumn<QPointF>("anchor"); // fraction of the viewport
    QTest::newRow("A0 at fit") << 3370.0 << 2384.0 << 0 << 1.0 << QPointF(0.5, 0.5);
    QTest::newRow("A0 at 8x") << 3370.0 << 2384.0 << 0 << 8.0 << QPointF(0.3, 0.6);
    QTest::newRow("A0 at 40x") << 3370.0 << 2384.0 << 0 << 40.0 << QPointF(0.5, 0.5);
    QTest::newRow("turned A1 at 40x") << 2384.0 << 1684.0 << 90 << 40.0 << QPointF(0.7, 0.4);
    QTest::newRow("A4 at 3x") << 595.0 << 842.0 << 0 << 3.0 << QPointF(0.5, 0.2);
}

void TestPdfRender::zoomed_view_matches_the_engine()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, rotate);
    QFETCH(double, over_fit);
    QFETCH(QPointF, anchor);
    ViewFixture f;
    const QByteArray pdf = sheet(int(qHash(QByteArray(QTest::currentDataTag())) % 1000), width, height, rotate);
    f.show(pdf);
    QVERIFY(wait_sharp(f.view));
    const double fit = effective_zoom_factor(f.view);
    const QPointF at(f.view.viewport()->width() * anchor.x(), f.view.viewport()->height() * anchor.y());
    if (over_fit != 1.0)
        f.view.zoom_at(at, over_fit);
    QVERIFY(wait_sharp(f.view));
    // The exact zoom asked for, far past a whole-page picture (a 40x A0 page is some 25,000 px wide).
    const double zoom = effective_zoom_factor(f.view);
    QVERIFY2(std::abs(zoom / fit - over_fit) < 1e-9, qPrintable(QString::number(zoom)));
    const PageLayouts layouts = PageLayouts::of(f.view);
    const PageLayout& page = *layouts.current();
    if (over_fit >= 40)
        QVERIFY(std::max(page.rect.width(), page.rect.height()) > 16384);

    // The lines of the sheet lie where the layout (and so the mark-up) puts their page points.
    const QImage seen_all = f.grab();
    const double error = grid_error(f.view, seen_all, width, height, rotate);
    QVERIFY2(error >= 0 && error <= 1.0, qPrintable(QString::number(error)));
    const QRect shown = page.rect.intersected(f.view.viewport()->rect());
    const double ratio = f.view.devicePixelRatioF();
    const QSize full = page_device_size(page.rect.size(), ratio);
    const QRect part(QPoint(int((shown.x() - page.rect.x()) * ratio), int((shown.y() - page.rect.y()) * ratio)),
                     page_device_size(shown.size(), ratio));
    const bool whole = renders_whole(full, page_device_size(f.view.viewport()->size(), ratio));
    QCOMPARE(whole, over_fit < 8);
    if (!whole)
        return;
    // A page drawn whole is what the engine renders of it at that size.
    const QImage expected = reference(pdf, page.page_index, full, part).scaled(shown.size());
    const QImage seen = seen_all.copy(shown);
    QCOMPARE(seen.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            differing += std::abs(qGray(seen.pixel(x, y)) - qGray(expected.pixel(x, y))) > 48 ? 1 : 0;
    QVERIFY2(ink(expected, expected.rect()) > 20, "the part in view has drawing on it");
    QVERIFY2(differing <= seen.width() * seen.height() / 500, qPrintable(QString::number(differing)));
}

void TestPdfRender::cache_keeps_the_recent_within_its_bound()
{
    QImage image(100, 100, QImage::Format_RGB32); // 40,000 bytes
    image.fill(Qt::white);
    const qint64 one = image.sizeInBytes();
    PageImageCache cache(2 * one + one / 2);
    const auto key = [](int page) { return PageImageKey{7, page, QSize(100, 100), QRect(0, 0, 100, 100)}; };
    cache.insert(key(0), image);
    cache.insert(key(1), image);
    QVERIFY(!cache.find(key(0)).isNull()); // now the most recent
    cache.insert(key(2), image);
    QCOMPARE(cache.count(), 2);
    QVERIFY(cache.contains(key(0)) && cache.contains(key(2)) && !cache.contains(key(1)));
    QVERIFY(cache.bytes() <= cache.limit());
    // The same key again replaces its picture rather than counting it twice.
    cache.insert(key(2), image);
    QCOMPARE(cache.bytes(), 2 * one);
    // A picture larger than the whole bound is not kept, and takes nothing out.
    QImage large(400, 400, QImage::Format_RGB32);
    cache.insert(key(3), large);
    QVERIFY(!cache.contains(key(3)));
    QCOMPARE(cache.count(), 2);
    // A lower bound drops the oldest at once.
    cache.set_limit(one);
    QCOMPARE(cache.count(), 1);
    QVERIFY(cache.contains(key(2)));
    // Parts of one page at one size, whatever else is kept.
    cache.set_limit(10 * one);
    const PageImageKey tile{7, 2, QSize(1000, 800), QRect(0, 0, 100, 100)};
    const PageImageKey other_size{7, 2, QSize(2000, 1600), QRect(0, 0, 100, 100)};
    cache.insert(tile, image);
    cache.insert(other_size, image);
    const auto parts = cache.parts(7, 2, QSize(1000, 800));
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().first, tile.part);
    QCOMPARE(cache.find_whole_page(7, 2)->first, key(2));
    cache.clear();
    QCOMPARE(cache.count(), 0);
    QCOMPARE(cache.bytes(), 0);
}

void TestPdfRender::tiles_snap_to_their_grid()
{
    const QSize full(1000, 700);
    // Inside: widened to the grid; at the edges: cut to the page.
    QCOMPARE(tile_around(QRect(70, 130, 100, 10), full), QRect(64, 128, 128, 64));
    QCOMPARE(tile_around(QRect(900, 650, 100, 50), full), QRect(896, 636, 104, 64));
    // A sliver at the edge grows inwards.
    QCOMPARE(tile_around(QRect(999, 10, 1, 1), full), QRect(936, 0, 64, 64));
    // Areas a few pixels apart give the same tile, so a view that moves a little asks for it once.
    QCOMPARE(tile_around(QRect(65, 129, 100, 10), full), tile_around(QRect(70, 131, 100, 10), full));
    QVERIFY(renders_whole(QSize(2000, 2000), QSize(1000, 800)));
    QVERIFY(!renders_whole(QSize(20000, 14000), QSize(1000, 800)));
    // A big screen keeps whole pictures up to twice its size.
    QVERIFY(renders_whole(QSize(4000, 3000), QSize(3840, 2160)));
}

void TestPdfRender::gui_thread_goes_on_while_the_renderer_is_held()
{
    ViewFixture f;
    PdfRenderService::instance().hold();
    const QByteArray pdf = sheet(21);
    f.show(pdf);
    // The page is laid out from the file's structure, and stays blank: nothing renders here.
    QCOMPARE(f.view.page_sizes(), QList<QSizeF>{QSizeF(3370, 2384)});
    f.paint();
    const QRect page = PageLayouts::of(f.view).current()->rect;
    QCOMPARE(ink(f.grab(), page), 0);
    QVERIFY(!f.view.is_sharp());
    // Zooming, and moving to another PDF and back, go on as well.
    f.view.zoom_at(QPointF(320, 240), 8);
    f.paint();
    QVERIFY(f.view.load_pdf(sheet(22)));
    QVERIFY(f.view.load_pdf(pdf));
    f.view.setZoomMode(QPdfView::ZoomMode::FitInView);
    f.paint();
    QCOMPARE(ink(f.grab(), page), 0);
    PdfRenderService::instance().resume();
    QVERIFY(wait_sharp(f.view));
    QVERIFY(ink(f.grab(), page) > 50);
}

void TestPdfRender::revisit_paints_from_the_cache()
{
    ViewFixture f;
    const QByteArray first = sheet(31);
    f.show(first);
    QVERIFY(wait_sharp(f.view));
    const QImage seen = f.grab();
    f.show(sheet(32));
    QVERIFY(wait_sharp(f.view));
    // Back to the first drawing with the render thread held: drawn at once, as before.
    PdfRenderService& service = PdfRenderService::instance();
    service.hold();
    const int renders = service.renders_done();
    f.show(first);
    f.paint();
    QVERIFY(f.view.is_sharp());
    QCOMPARE(f.grab(), seen);
    // A second view of the same drawing (another tab) as well.
    CustomPdfView other;
    other.setFrameShape(QFrame::NoFrame);
    other.resize(f.view.size());
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(other.load_pdf(first));
    other.setZoomMode(QPdfView::ZoomMode::FitInView);
    other.viewport()->repaint();
    QVERIFY(other.is_sharp());
    QCOMPARE(service.renders_done(), renders);
    // Once the project is closed the pictures are gone.
    service.clear_caches();
    f.show(sheet(32));
    f.show(first);
    f.paint();
    QVERIFY(!f.view.is_sharp());
}

void TestPdfRender::last_picture_shown_scaled_until_sharp()
{
    ViewFixture f;
    f.show(sheet(41));
    QVERIFY(wait_sharp(f.view));
    PdfRenderService::instance().hold();
    f.view.zoom_at(QPointF(320, 240), 4);
    f.paint();
    // Not sharp yet, yet not blank: the fitted picture, scaled.
    QVERIFY(!f.view.is_sharp());
    const QRect shown = PageLayouts::of(f.view).current()->rect.intersected(f.view.viewport()->rect());
    QVERIFY(ink(f.grab(), shown) > 50);
    PdfRenderService::instance().resume();
    QVERIFY(wait_sharp(f.view));
    // Further in, the tiles of the zoom before stand in the same way.
    PdfRenderService::instance().hold();
    f.view.zoom_at(QPointF(320, 240), 2);
    f.paint();
    QVERIFY(!f.view.is_sharp());
    QVERIFY(ink(f.grab(), shown) > 50);
}

void TestPdfRender::prefetched_drawing_paints_at_once()
{
    ViewFixture f;
    f.show(sheet(51));
    QVERIFY(wait_sharp(f.view));
    const QByteArray next = sheet(52);
    f.view.prefetch(next, QPdfView::ZoomMode::FitInView);
    QTRY_VERIFY_WITH_TIMEOUT(PdfRenderService::instance().idle(), 30000);
    PdfRenderService::instance().hold();
    f.show(next);
    f.paint();
    QVERIFY(f.view.is_sharp());
}

void TestPdfRender::engine_sizes_replace_the_structure_ones()
{
    // A crop box larger than the media box: both readers keep to the media box, and the view's
    // layout follows what the engine reports once it has opened the PDF.
    ViewFixture f;
    FixturePage page;
    page.media_box = "[0 0 600 400]";
    page.crop_box = "[0 0 800 800]";
    page.content = text_content("Cropped", 20, 20);
    QVERIFY(f.view.load_pdf(make_pdf({page})));
    QTRY_VERIFY_WITH_TIMEOUT(PdfRenderService::instance().idle(), 30000);
    QCOMPARE(f.view.page_sizes(), QList<QSizeF>{QSizeF(600, 400)});
    // Bytes no reader takes: the placeholder, and nothing asked of the render thread later.
    QSignalSpy loaded(&f.view, &CustomPdfView::pdf_loaded);
    QVERIFY(!f.view.load_pdf("%PDF-1.4 nothing else"));
    QTRY_VERIFY_WITH_TIMEOUT(PdfRenderService::instance().idle(), 30000);
    QVERIFY(!f.view.has_pdf());
    QCOMPARE(loaded.size(), 1);
}

TOLVANE_TEST_MAIN(TestPdfRender)
#include "test_pdf_render.moc"
