// The PDF view's page layout as drawn: every laid-out page's mapped corners against the rectangle
// the view actually paints (grabbed offscreen), zoom at the cursor, the zoom limits, and loading.
#include "pdf_fixtures.h"
#include "test_main.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QPdfPageNavigator>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

using namespace tolvane;
using namespace tolvane::fixtures;

// Loads generated PDFs into a real, shown view and checks that the coordinate mapping between PDF
// points and viewport pixels agrees with what is drawn. ViewFixture paints the surroundings
// magenta; compare_pages grabs the viewport, walks outwards from a point on a page until it meets
// magenta, and holds the run against the mapped corners. Page mode, document and zoom mode are set
// first and settle() comes before reading positions, because layout and scroll ranges may change
// while events are processed. The other tests use the same mapping to follow a point through
// zooming, panning and loading. The metatype declarations let the two view enums serve as test
// data columns.
Q_DECLARE_METATYPE(QPdfView::ZoomMode)
Q_DECLARE_METATYPE(QPdfView::PageMode)

namespace {

// Media boxes are in PDF points, 1/72 inch: at 96 dpi and factor 1, the A4 width of 595 becomes
// 595 * 96 / 72 = 793.3 pixels.
const QByteArray A4 = "[0 0 595 842]";
const QByteArray A4_LANDSCAPE = "[0 0 842 595]";
const QByteArray A1 = "[0 0 1684 2384]";

// Pages of alternating sizes, each showing its number in a corner.
QByteArray mixed_pdf(const QList<QByteArray>& boxes)
{
    QList<FixturePage> pages;
    for (int i = 0; i < boxes.size(); ++i) {
        FixturePage page;
        page.media_box = boxes[i];
        // PDF y grows upwards from the bottom edge, so (20, 20) puts the number near the
        // bottom-left corner, out of the way of the probe in compare_pages.
        page.content = text_content("Page " + QByteArray::number(i + 1), 20, 20);
        pages << page;
    }
    return make_pdf(pages);
}

// A view whose background is magenta, a colour no page here has, so pages stand out in a grab.
struct ViewFixture
{
    CustomPdfView view;

    // Without a frame the viewport is as large as the widget while no scroll bar shows, so the
    // size a test passes in is the size the page is fitted to.
    explicit ViewFixture(QSize viewport)
    {
        view.setFrameShape(QFrame::NoFrame);
        QPalette palette = view.palette();
        // QPdfView fills the area around its pages with the Dark role, which is why this role and
        // not Window is changed.
        palette.setColor(QPalette::Dark, Qt::magenta);
        view.setPalette(palette);
        view.resize(viewport);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
};

// Five rounds of event handling, since one event may post the next: a new zoom changes the layout,
// that changes a scroll range, and a scroll bar that appears resizes the viewport. The waits give
// page rendering time to deliver its pictures.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

bool background(QRgb pixel)
{
    // The thresholds allow for slight colour differences but not for blended edges. A pixel half
    // white and half magenta is about (255, 128, 255); its green is far above 40, so it counts as
    // page.
    return qRed(pixel) > 215 && qGreen(pixel) < 40 && qBlue(pixel) > 215;
}

// The painted page around `inside`: the run of non-background pixels along its row and column.
QRect painted_rect(const QImage& image, QPoint inside)
{
    // Starts on a page pixel inside the image. Each walk stops before the first magenta pixel or
    // at the image border, so a page that runs out of view yields the border there, an edge the
    // caller has to leave out.
    int left = inside.x();
    while (left > 0 && !background(image.pixel(left - 1, inside.y())))
        --left;
    int right = inside.x();
    while (right + 1 < image.width() && !background(image.pixel(right + 1, inside.y())))
        ++right;
    int top = inside.y();
    while (top > 0 && !background(image.pixel(inside.x(), top - 1)))
        --top;
    int bottom = inside.y();
    while (bottom + 1 < image.height() && !background(image.pixel(inside.x(), bottom + 1)))
        ++bottom;
    // Both corners are inclusive: a run from 10 to 19 has right() 19 and width 10.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Compares each visible page's mapped corners with what the view painted; edges that fall outside
// the viewport are not seen and not compared. Gives the number of pages compared; `error` describes
// the first page that differs.
int compare_pages(CustomPdfView& view, QString* error)
{
    // Pixels of the grab are compared directly with viewport coordinates, which holds at a device
    // pixel ratio of 1. RGB32 drops alpha, so the colour test sees plain channels.
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect frame(QPoint(0, 0), image.size());
    int compared = 0;
    for (int page = 0; page < view.page_sizes().size(); ++page) {
        const QSizeF size = view.page_sizes()[page];
        // The y axes run in opposite directions, so the upper left corner of a page is (0, height)
        // in PDF points and the lower right one is (width, 0). For A4 these are (0, 842) and (595,
        // 0).
        const auto top_left = pdf_to_viewport(view, page, 0, size.height());
        const auto bottom_right = pdf_to_viewport(view, page, size.width(), 0);
        // A page the current mode does not lay out has no mapping; in single page mode this skips
        // all but the current page.
        if (!top_left || !bottom_right)
            continue;
        const QRectF mapped(QPointF(top_left->x, top_left->y), QPointF(bottom_right->x, bottom_right->y));
        // Two pixels are cut off at each side of the viewport and slivers under four pixels
        // skipped, so the probe does not land on a page's edge.
        const QRectF visible = mapped.intersected(QRectF(frame).adjusted(2, 2, -2, -2));
        if (visible.width() < 4 || visible.height() < 4)
            continue;
        // Probe at a third of the page height: the page number sits in its bottom-left corner.
        const QPoint inside(static_cast<int>(visible.center().x()), static_cast<int>(visible.top() + visible.height() / 3));
        const QRect painted = painted_rect(image, inside);
        // One pixel of slack, because mapped edges are fractional and painted ones whole.
        const auto within = [](double a, double b) { return std::abs(a - b) <= 1.0; };
        // An edge is compared only if there is room for a magenta pixel beyond it. With a left
        // edge at 0.4 the walk would end at the image border, not at the background.
        const bool left_seen = mapped.left() >= 1;
        const bool top_seen = mapped.top() >= 1;
        const bool right_seen = mapped.right() <= image.width() - 1;
        const bool bottom_seen = mapped.bottom() <= image.height() - 1;
        // One is added to the painted right and bottom to turn inclusive pixels into edges: a run
        // ending at pixel 19 belongs to a mapped edge at 20.
        const QString where = QStringLiteral("page %1: mapped (%2, %3)-(%4, %5), painted (%6, %7)-(%8, %9)")
                                  .arg(page)
                                  .arg(mapped.left())
                                  .arg(mapped.top())
                                  .arg(mapped.right())
                                  .arg(mapped.bottom())
                                  .arg(painted.left())
                                  .arg(painted.top())
                                  .arg(painted.right() + 1)
                                  .arg(painted.bottom() + 1);
        if ((left_seen && !within(mapped.left(), painted.left())) ||
            (right_seen && !within(mapped.right(), painted.right() + 1)) ||
            (top_seen && !within(mapped.top(), painted.top())) ||
            (bottom_seen && !within(mapped.bottom(), painted.bottom() + 1))) {
            *error = where;
            // The count leaves out the page that differs, yet can be above zero from pages before
            // it, so callers have to check the error as well.
            return compared;
        }
        ++compared;
    }
    return compared;
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase first. A slot ending in _data
// fills the table for the slot of the same name, which then runs once per row.
class TestPdfViewLayout final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawn_pages_match_mapping_data();
    void drawn_pages_match_mapping();
    void fit_in_view_a4_size();
    void points_off_the_pages();
    void single_page_maps_only_current();
    void first_zoom_step_continues_from_fit();
    void ctrl_wheel_zoom_keeps_point_under_cursor_data();
    void ctrl_wheel_zoom_keeps_point_under_cursor();
    void wheel_deltas_add_up();
    void wheel_without_control_scrolls();
    void zoom_limits();
    void panning_only_in_custom_zoom();
    void loading();
};

void TestPdfViewLayout::initTestCase()
{
    // Test mode points the standard locations at separate test folders, away from the user's own
    // files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestPdfViewLayout::drawn_pages_match_mapping_data()
{
    // The zoom column is read only in rows with custom zoom; the 1.0 in the others has no effect.
    // Page numbers count from zero, so 149 is page 150.
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QPdfView::PageMode>("page_mode");
    QTest::addColumn<QPdfView::ZoomMode>("zoom_mode");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("viewport");
    QTest::addColumn<int>("scroll_to_page"); // -1: no scrolling
    QTest::addColumn<double>("scroll_x");    // fraction of the horizontal range

    // Many pages make small errors visible: a mapping that is off by 0.1 pixel per page would miss
    // page 150 by about 15 pixels, far beyond the allowed one.
    const QByteArray long_pdf = numbered_pdf(160, A4);
    const QByteArray mixed = mixed_pdf({A4, A4_LANDSCAPE, A4, A1, A4_LANDSCAPE});
    using PM = QPdfView::PageMode;
    using ZM = QPdfView::ZoomMode;
    // The page's height limits the fit here, a portrait page in a wide viewport; in the next row
    // its width does.
    QTest::newRow("single fit in view") << numbered_pdf(1, A4) << PM::SinglePage << ZM::FitInView << 1.0
                                        << QSize(804, 618) << -1 << 0.0;
    QTest::newRow("single fit in view landscape") << numbered_pdf(1, A4_LANDSCAPE) << PM::SinglePage << ZM::FitInView
                                                  << 1.0 << QSize(700, 900) << -1 << 0.0;
    QTest::newRow("single custom fits") << numbered_pdf(1, A4) << PM::SinglePage << ZM::Custom << 0.37
                                        << QSize(804, 618) << -1 << 0.0;
    // At 96 dpi the page is about 1864 x 2638 pixels, larger than the viewport both ways, so both
    // scroll bars have a range and the mapping has to subtract two offsets.
    QTest::newRow("single custom scrolled") << numbered_pdf(1, A1) << PM::SinglePage << ZM::Custom << 0.83
                                            << QSize(640, 480) << 0 << 0.61;
    QTest::newRow("multi fit to width page 150") << long_pdf << PM::MultiPage << ZM::FitToWidth << 1.0
                                                 << QSize(804, 618) << 149 << 0.0;
    QTest::newRow("multi fit to width odd width") << long_pdf << PM::MultiPage << ZM::FitToWidth << 1.0
                                                  << QSize(517, 433) << 120 << 0.0;
    QTest::newRow("multi fit in view page 150") << long_pdf << PM::MultiPage << ZM::FitInView << 1.0
                                                << QSize(804, 618) << 149 << 0.0;
    QTest::newRow("multi custom page 150") << long_pdf << PM::MultiPage << ZM::Custom << 0.731 << QSize(804, 618)
                                           << 149 << 0.0;
    // Mixed sizes test pages narrower than the widest one: at 96 dpi the A1 page is about 1729
    // pixels wide and the A4 page scrolled to about 611.
    QTest::newRow("multi custom mixed wide") << mixed << PM::MultiPage << ZM::Custom << 0.77 << QSize(800, 600) << 2
                                             << 0.4;
    QTest::newRow("multi fit to width mixed") << mixed << PM::MultiPage << ZM::FitToWidth << 1.0 << QSize(800, 600)
                                              << 3 << 0.0;
    QTest::newRow("multi fit in view mixed") << mixed << PM::MultiPage << ZM::FitInView << 1.0 << QSize(800, 600)
                                             << 1 << 0.0;
}

void TestPdfViewLayout::drawn_pages_match_mapping()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QPdfView::PageMode, page_mode);
    QFETCH(QPdfView::ZoomMode, zoom_mode);
    QFETCH(double, zoom);
    QFETCH(QSize, viewport);
    QFETCH(int, scroll_to_page);
    QFETCH(double, scroll_x);

    ViewFixture f(viewport);
    CustomPdfView& view = f.view;
    view.setPageMode(page_mode);
    QVERIFY(view.load_pdf(pdf));
    view.setZoomMode(zoom_mode);
    if (zoom_mode == QPdfView::ZoomMode::Custom)
        view.setZoomFactor(zoom);
    settle();
    if (scroll_to_page >= 0) {
        // Scroll so that the page starts a little below the viewport's top.
        const auto top = pdf_to_viewport(view, scroll_to_page, 0, view.page_sizes()[scroll_to_page].height());
        QVERIFY(top);
        QScrollBar* v = view.verticalScrollBar();
        // The mapped top is relative to the viewport, so adding the present scroll value gives the
        // position in the document. With the bar at 0 and a top at 5000 the new value is 4960,
        // which leaves the page 40 pixels down.
        v->setValue(v->value() + static_cast<int>(top->y) - 40);
        QScrollBar* h = view.horizontalScrollBar();
        h->setValue(static_cast<int>(h->maximum() * scroll_x));
        settle();
    }
    QString error;
    const int compared = compare_pages(view, &error);
    // If no page was compared there is no error text either, so the view's state and the pages in
    // sight are printed to explain the failure below.
    if (compared == 0) {
        const PageLayouts layouts = PageLayouts::of(view);
        qWarning() << "viewport" << view.viewport()->size() << "scroll" << view.horizontalScrollBar()->value()
                   << view.verticalScrollBar()->value() << view.verticalScrollBar()->maximum() << "pages"
                   << layouts.pages().size();
        for (const PageLayout& p : layouts.pages())
            if (p.rect.intersects(QRect(QPoint(0, 0), view.viewport()->size())))
                qWarning() << p.page_index << p.rect;
    }
    // The mismatch is reported before the count, as its text names the page and both rectangles.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(compared >= 1);
    if (scroll_to_page >= 0 && page_mode == QPdfView::PageMode::MultiPage) {
        // The scrolled-to page itself was among those compared.
        const auto top = pdf_to_viewport(view, scroll_to_page, 0, view.page_sizes()[scroll_to_page].height());
        QVERIFY(top);
        // Shows that the scroll landed: otherwise some other page in view could have satisfied the
        // count alone.
        QVERIFY2(top->y > 0 && top->y < view.viewport()->height(), qPrintable(QString::number(top->y)));
    }
}

void TestPdfViewLayout::fit_in_view_a4_size()
{
    // The view's own arithmetic, not the ideal fit: 434 x 615 rather than 428 x 606.
    ViewFixture f(QSize(804, 618));
    // Fit in view leaves the bottom margin out of its sum, so the page overflows a little and would
    // bring up a scroll bar that narrows the viewport.
    f.view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QVERIFY(f.view.load_pdf(numbered_pdf(1, A4)));
    f.view.setZoomMode(QPdfView::ZoomMode::FitInView);
    settle();
    // Confirms that no scroll bar took space, without which the exact page size below would not
    // hold.
    QCOMPARE(f.view.viewport()->size(), QSize(804, 618));
    const PageLayouts layouts = PageLayouts::of(f.view);
    QCOMPARE(layouts.pages().size(), 1);
    // The height is 618 less Qt's default page spacing of 3; an ideal fit would take off two
    // margins of 6 and give 606. The width follows from the page's proportions, cut to whole
    // pixels.
    QCOMPARE(layouts.pages()[0].rect.size(), QSize(434, 615));
}

void TestPdfViewLayout::points_off_the_pages()
{
    ViewFixture f(QSize(600, 500));
    f.view.setPageMode(QPdfView::PageMode::MultiPage);
    QVERIFY(f.view.load_pdf(numbered_pdf(3, A4)));
    f.view.setZoomMode(QPdfView::ZoomMode::FitToWidth);
    settle();
    const PageLayouts layouts = PageLayouts::of(f.view);
    QCOMPARE(layouts.pages().size(), 3);
    const QRect first = layouts.pages()[0].rect;
    const QRect second = layouts.pages()[1].rect;
    // Margins and the gap between two pages map to no page.
    QVERIFY(!viewport_to_pdf(f.view, QPointF(first.center().x(), first.top() - 2)));
    QVERIFY(!viewport_to_pdf(f.view, QPointF(first.left() - 2, first.center().y())));
    // QRect::bottom() is the last pixel row, one less than the edge, so edges are worked out as
    // top plus height. For top 6 and height 100, bottom() is 105 but the edge lies at 106.
    QVERIFY(second.top() - (first.top() + first.height()) == f.view.pageSpacing());
    QVERIFY(!viewport_to_pdf(f.view, QPointF(first.center().x(), first.top() + first.height() + 1.5)));
    // The right and bottom edges belong to the page.
    const auto corner = viewport_to_pdf(f.view, QPointF(first.left() + first.width(), first.top() + first.height()));
    QVERIFY(corner);
    QCOMPARE(corner->page_index, 0);
    // The far corner has the full page width but a y of 0, because PDF y counts up from the
    // bottom.
    QCOMPARE(corner->x, 595.0);
    QVERIFY(std::abs(corner->y) < 1e-9);
    // A round trip lands where it started, integer and fractional points alike.
    for (QPointF p : {QPointF(second.left() + 10, second.top() + 20), QPointF(second.left() + 33.25, second.top() + 7.5)}) {
        // The tolerance of 1e-9 demands that neither direction rounds to whole pixels; rounding
        // would shift the fractional point by a quarter pixel or more.
        const auto page = viewport_to_pdf(f.view, p);
        QVERIFY(page);
        QCOMPARE(page->page_index, 1);
        const auto back = pdf_to_viewport(f.view, page->page_index, page->x, page->y);
        QVERIFY(back);
        QVERIFY(std::abs(back->x - p.x()) < 1e-9 && std::abs(back->y - p.y()) < 1e-9);
    }
}

void TestPdfViewLayout::single_page_maps_only_current()
{
    ViewFixture f(QSize(600, 500));
    // No page mode is set: the default of QPdfView is the single page.
    QVERIFY(f.view.load_pdf(numbered_pdf(3, A4)));
    f.view.setZoomMode(QPdfView::ZoomMode::FitInView);
    f.view.pageNavigator()->jump(1, QPointF(), 0);
    settle();
    QVERIFY(pdf_to_viewport(f.view, 1, 10, 10));
    QVERIFY(!pdf_to_viewport(f.view, 0, 10, 10));
    QVERIFY(!pdf_to_viewport(f.view, 2, 10, 10));
    // The middle of the 600 x 500 viewport, which the fitted page covers.
    const auto centre = viewport_to_pdf(f.view, QPointF(300, 250));
    QVERIFY(centre);
    QCOMPARE(centre->page_index, 1);
    QString error;
    QCOMPARE(compare_pages(f.view, &error), 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestPdfViewLayout::first_zoom_step_continues_from_fit()
{
    ViewFixture f(QSize(804, 618));
    QVERIFY(f.view.load_pdf(numbered_pdf(1, A4)));
    f.view.setZoomFactor(3.0); // a stale custom factor
    f.view.setZoomMode(QPdfView::ZoomMode::FitInView);
    settle();
    const double shown = effective_zoom_factor(f.view);
    // The page is 842 * 96 / 72 = 1122.7 pixels tall at factor 1 and is drawn 615 tall, so the
    // factor shown is about 0.548.
    QVERIFY(std::abs(shown - 615.0 / (842 * 96 / 72.0)) < 0.01);
    f.view.zoom_at(QPointF(400, 300), CustomPdfView::ZOOM_IN_STEP);
    QCOMPARE(f.view.zoomMode(), QPdfView::ZoomMode::Custom);
    // The step multiplies the factor on screen, giving about 0.685. Starting from the stale 3.0
    // would jump to 3.75.
    QVERIFY(std::abs(f.view.zoomFactor() - shown * 1.25) < 1e-9);
    // Forty steps of 0.8 would bring 0.685 down to about 0.00009, so the result can equal the
    // minimum only if the factor is clamped there.
    for (int i = 0; i < 40; ++i)
        f.view.zoom_at(QPointF(400, 300), CustomPdfView::ZOOM_OUT_STEP);
    QCOMPARE(f.view.zoomFactor(), CustomPdfView::MIN_ZOOM);
}

void TestPdfViewLayout::ctrl_wheel_zoom_keeps_point_under_cursor_data()
{
    QTest::addColumn<QPdfView::PageMode>("page_mode");
    QTest::addColumn<QPdfView::ZoomMode>("zoom_mode");
    QTest::addColumn<QPointF>("cursor");
    QTest::addColumn<int>("delta");
    using PM = QPdfView::PageMode;
    using ZM = QPdfView::ZoomMode;
    // A delta of 120 is one wheel notch; the rows with 240 put two notches in one event.
    QTest::newRow("single from fit, in") << PM::SinglePage << ZM::FitInView << QPointF(300.5, 210) << 120;
    QTest::newRow("single from fit, out") << PM::SinglePage << ZM::FitInView << QPointF(330, 400) << -120;
    QTest::newRow("single, twice in") << PM::SinglePage << ZM::FitInView << QPointF(250, 150) << 240;
    QTest::newRow("multi from width, in") << PM::MultiPage << ZM::FitToWidth << QPointF(220, 330) << 120;
    QTest::newRow("multi from width, twice in") << PM::MultiPage << ZM::FitToWidth << QPointF(500, 450) << 240;
    QTest::newRow("multi custom, out") << PM::MultiPage << ZM::Custom << QPointF(410, 260) << -120;
}

void TestPdfViewLayout::ctrl_wheel_zoom_keeps_point_under_cursor()
{
    QFETCH(QPdfView::PageMode, page_mode);
    QFETCH(QPdfView::ZoomMode, zoom_mode);
    QFETCH(QPointF, cursor);
    QFETCH(int, delta);

    ViewFixture f(QSize(700, 560));
    f.view.setPageMode(page_mode);
    QVERIFY(f.view.load_pdf(numbered_pdf(4, A1)));
    f.view.setZoomMode(zoom_mode);
    if (zoom_mode == QPdfView::ZoomMode::Custom) {
        f.view.setZoomFactor(0.6);
        settle();
        // At 96 dpi the page is about 1347 x 1907 pixels at 0.6 and 1078 x 1526 after one step
        // out, still larger than the viewport. Starting from the middle of the ranges leaves both
        // bars room to follow the cursor.
        f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->maximum() / 3);
        f.view.horizontalScrollBar()->setValue(f.view.horizontalScrollBar()->maximum() / 2);
    }
    settle();
    // The PDF point has to be taken before the event, as the layout it is read from is replaced by
    // the zoom.
    const auto before = viewport_to_pdf(f.view, cursor);
    QVERIFY(before);
    // In a fit mode zoomFactor() need not be the factor drawn, so the effective one is the base
    // for the expected value.
    const double factor = effective_zoom_factor(f.view);
    QWheelEvent wheel(cursor, f.view.viewport()->mapToGlobal(cursor), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.view.viewport(), &wheel);
    settle();
    // Integer division gives whole notches: 240 yields two steps and 1.25 * 1.25 = 1.5625 times
    // the factor, -120 yields 0.8 times.
    const double expected = factor * std::pow(delta > 0 ? 1.25 : 0.8, std::abs(delta) / 120);
    QVERIFY2(std::abs(f.view.zoomFactor() - expected) < 1e-9, qPrintable(QString::number(f.view.zoomFactor())));
    const auto after = pdf_to_viewport(f.view, before->page_index, before->x, before->y);
    QVERIFY(after);
    // Scroll values are whole pixels; where a bar hit its end the page cannot follow.
    const bool h_free = f.view.horizontalScrollBar()->value() > 0 &&
                        f.view.horizontalScrollBar()->value() < f.view.horizontalScrollBar()->maximum();
    const bool v_free = f.view.verticalScrollBar()->value() > 0 &&
                        f.view.verticalScrollBar()->value() < f.view.verticalScrollBar()->maximum();
    if (h_free)
        QVERIFY2(std::abs(after->x - cursor.x()) <= 1.5, qPrintable(QString::number(after->x)));
    if (v_free)
        QVERIFY2(std::abs(after->y - cursor.y()) <= 1.5, qPrintable(QString::number(after->y)));
    // Zooming in must leave at least one bar between its ends, or neither position check above
    // would have run. Zooming out from a fit may leave a page smaller than the viewport and no bar
    // to move.
    QVERIFY(h_free || v_free || delta < 0);
}

void TestPdfViewLayout::wheel_deltas_add_up()
{
    ViewFixture f(QSize(600, 500));
    QVERIFY(f.view.load_pdf(numbered_pdf(1, A4)));
    f.view.zoom_to(1.0);
    settle();
    const QPointF at(300, 250);
    const auto wheel = [&](int delta) {
        QWheelEvent event(at, f.view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.view.viewport(), &event);
    };
    // A touchpad's small deltas: one step per whole notch.
    for (int i = 0; i < 5; ++i)
        wheel(40);
    // Five times 40 is 200: one notch is used up and 80 carried over.
    QCOMPARE(f.view.zoomFactor(), 1.25);
    wheel(40);
    // The carried 80 and the new 40 make the second notch.
    QCOMPARE(f.view.zoomFactor(), 1.25 * 1.25);
    // A change of direction starts counting afresh.
    wheel(40);
    // The pending 40 is dropped at the turn, so -100 is still short of a notch and the next -20
    // completes it. Carried over, the sum would be only -80 and no step would follow.
    wheel(-100);
    QCOMPARE(f.view.zoomFactor(), 1.25 * 1.25);
    wheel(-20);
    QCOMPARE(f.view.zoomFactor(), 1.25);
    // A zero delta zooms out at once.
    wheel(0);
    QCOMPARE(f.view.zoomFactor(), 1.0);
}

void TestPdfViewLayout::wheel_without_control_scrolls()
{
    ViewFixture f(QSize(600, 500));
    f.view.setPageMode(QPdfView::PageMode::MultiPage);
    QVERIFY(f.view.load_pdf(numbered_pdf(5, A4)));
    f.view.setZoomMode(QPdfView::ZoomMode::FitToWidth);
    settle();
    const QPointF at(300, 250);
    QWheelEvent event(at, f.view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier | Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.view.viewport(), &event);
    // Control together with Shift is no zoom gesture: a zoom step would have switched the mode to
    // custom.
    QCOMPARE(f.view.zoomMode(), QPdfView::ZoomMode::FitToWidth);
    QWheelEvent plain(at, f.view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.view.viewport(), &plain);
    QCOMPARE(f.view.zoomMode(), QPdfView::ZoomMode::FitToWidth);
    // A negative delta scrolls down, so the bar has to have left its start at 0.
    QVERIFY(f.view.verticalScrollBar()->value() > 0);
}

void TestPdfViewLayout::zoom_limits()
{
    ViewFixture f(QSize(600, 500));
    // A0: 2384 x 3370 points. A factor of 20 draws it some 90,000 pixels tall, one page picture
    // far too large to render whole.
    QVERIFY(f.view.load_pdf(numbered_pdf(1, "[0 0 2384 3370]")));
    f.view.zoom_to(20);
    settle();
    QCOMPARE(f.view.zoomFactor(), 20.0);
    const QSize drawn = PageLayouts::of(f.view).pages()[0].rect.size();
    // At 96 dpi this is 89866.7, rounded to 89867: the layout keeps the full size although only a
    // viewport's worth is seen.
    QCOMPARE(drawn.height(), qRound(3370 * f.view.render_dpi() / 72 * 20));
    QString error;
    // Only edges inside the viewport are compared, so a page this large can pass with few or none
    // of them in view; it still has to map and be counted.
    QCOMPARE(compare_pages(f.view, &error), 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The one bound: the longest page side the engine still places to the pixel.
    f.view.zoom_to(1e12);
    const double dpr = std::max(1.0, f.view.devicePixelRatioF());
    // The bound applies to the longer side in device pixels, hence the pixel ratio in the product;
    // the tenth of a percent allows for rounding.
    const double side = 3370 * f.view.render_dpi() / 72 * f.view.zoomFactor() * dpr;
    QVERIFY(side <= CustomPdfView::MAX_PAGE_SIDE * 1.001 && side >= CustomPdfView::MAX_PAGE_SIDE * 0.999);
    // At 96 dpi a factor of 1000 makes this page about 4.5 million pixels tall, so the bound stays
    // well clear of ordinary zooming.
    QVERIFY(f.view.zoomFactor() > 1000);
}

void TestPdfViewLayout::panning_only_in_custom_zoom()
{
    ViewFixture f(QSize(500, 400));
    QVERIFY(f.view.load_pdf(numbered_pdf(1, A1)));
    f.view.setZoomMode(QPdfView::ZoomMode::FitInView);
    settle();
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, QPoint(200, 200));
    QVERIFY(!f.view.is_panning());
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, QPoint(200, 200));

    // Switches to custom zoom. At 96 dpi the page is now about 1123 x 1589 pixels, which leaves
    // both bars enough range for the values of 100 set below.
    f.view.zoom_to(0.5);
    settle();
    f.view.horizontalScrollBar()->setValue(100);
    f.view.verticalScrollBar()->setValue(100);
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, QPoint(200, 200));
    QVERIFY(f.view.is_panning());
    QTest::mouseMove(f.view.viewport(), QPoint(180, 230));
    // The page follows the pointer, so the bars move against it: 20 pixels to the left raises 100
    // to 120, and 30 pixels down lowers 100 to 70.
    QCOMPARE(f.view.horizontalScrollBar()->value(), 120);
    QCOMPARE(f.view.verticalScrollBar()->value(), 70);
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, QPoint(180, 230));
    QVERIFY(!f.view.is_panning());
}

void TestPdfViewLayout::loading()
{
    ViewFixture f(QSize(500, 400));
    f.view.set_placeholder_text(QStringLiteral("The PDF could not be opened."));
    QVERIFY(f.view.load_pdf(numbered_pdf(3, A4)));
    f.view.setZoomMode(QPdfView::ZoomMode::FitInView);
    f.view.pageNavigator()->jump(2, QPointF(), 0);
    settle();
    QCOMPARE(f.view.pageNavigator()->currentPage(), 2);
    // A one-page PDF loaded over page 3: starts at its first page and settles.
    QVERIFY(f.view.load_pdf(numbered_pdf(1, A4_LANDSCAPE)));
    settle();
    // Page index 2 does not exist in the new document, so the position of the old one must not
    // carry over.
    QCOMPARE(f.view.pageNavigator()->currentPage(), 0);
    QCOMPARE(f.view.page_sizes(), QList<QSizeF>{QSizeF(842, 595)});
    QString error;
    QCOMPARE(compare_pages(f.view, &error), 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Bytes that are no PDF: no document, and the placeholder instead of a blank pane.
    QVERIFY(!f.view.load_pdf("not a PDF at all"));
    QVERIFY(!f.view.has_pdf());
    QVERIFY(PageLayouts::of(f.view).empty());
    settle();
    const QImage image = f.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // An empty pane would be all magenta and give 0; what is counted here is the pixels of the
    // text.
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += background(image.pixel(x, y)) ? 0 : 1;
    QVERIFY2(lit > 50, "the placeholder text is drawn");
    // And a good PDF afterwards shows again.
    QVERIFY(f.view.load_pdf(numbered_pdf(2, A4)));
    // The failed load must not leave the view in a state that blocks the next one.
    QCOMPARE(f.view.page_sizes().size(), 2);
}

TOLVANE_TEST_MAIN(TestPdfViewLayout)
#include "test_pdf_view_layout.moc"
