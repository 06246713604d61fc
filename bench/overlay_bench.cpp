// The mark-up overlay under load: 2,000 labels, lines and arrows on an A1 drawing sheet shown whole
// in a 1600 x 1000 viewport. Times, in processor time of the whole process, a hover move and a drag
// step of a label and of a line, each with the repaint it causes, and a full repaint of the layer.
//   overlay_bench [--markups N] [--steps N]
// Targets: hover and drag step median <= 2 ms, 95th percentile <= 5 ms.
#include "pdf_fixtures.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

using namespace tolvane;

namespace {

// Builds one synthetic sheet with random mark-ups, shows it in a real view with the overlay on
// top, and drives it with hand-made mouse events. Each timed step sends one event and then forces
// the repaint it asked for, so a sample covers both. The order matters: the view must have settled
// before the page rectangle is read, and the paint counter is read and reset between phases. The
// samples go into medians and percentiles, and the exit status tells whether hover and both drags
// met the targets.
double cpu_ms()
{
    timespec t{};
    // This clock adds up the processor time of all threads in the process, so work on a background
    // thread counts too, while time spent asleep doesn't.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Stats
{
    double median = 0;
    double p95 = 0;
    double max = 0;
};

// Takes its own copy to sort, so the caller's samples keep their order. There must be at least one
// sample: the last index is size minus one, and both callers test for empty first.
Stats stats(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // Nearest rank, rounded by the added 0.5. With 400 samples the median is index 200 (199.5 +
    // 0.5) and the 95th percentile is index 379 (379.05 + 0.5, cut down).
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * (samples.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), samples.back()};
}

// `button` is the one that caused the event and `buttons` those held after it: a press passes left
// for both, a drag move none and left, a release left and none. Delivery is synchronous, so the
// handlers have run on return.
void send_mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Delivers the repaint the last event asked for, as the event loop would.
void flush_repaint()
{
    // A null receiver means every object's pending update requests are delivered. Without this the
    // paint would wait for the event loop and fall outside the timed span.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Counts the paint events a widget receives, to show that each step was painted.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The base class returns false, so the paint event still reaches the widget.
        return QObject::eventFilter(watched, event);
    }
};

// The seed is fixed, so the same count and page size give the same mark-ups on every run and
// results can be compared. Even indices become labels and odd ones lines.
QList<AnnotationRecord> markups(int count, QSizeF page)
{
    QRandomGenerator random(20260915);
    QList<AnnotationRecord> records;
    const QString arrows[] = {QStringLiteral("none"), QStringLiteral("end"), QStringLiteral("both")};
    const QString colours[] = {QStringLiteral("#FF0000"), QStringLiteral("#0000FF"), QStringLiteral("#008000")};
    for (int i = 0; i < count; ++i) {
        AnnotationRecord r;
        r.id = i + 1;
        r.page_index = 0;
        // On the 2384-point width x runs from 40 to just under 2224, which leaves room for a
        // label's text to the right.
        r.x = 40 + random.bounded(page.width() - 200);
        r.y = 40 + random.bounded(page.height() - 80);
        r.colour = colours[i % 3];
        if (i % 2 == 0) {
            r.kind = QStringLiteral("text");
            r.text = QStringLiteral("TAG-%1 check").arg(1000 + i);
            r.font_size = 8 + random.bounded(10);
            // Every tenth index is turned, which is one label in five as only even indices are
            // labels.
            r.rotation = i % 10 == 0 ? 90 : 0;
        } else {
            r.kind = QStringLiteral("line");
            // The end lies up to 80 points either side of the start on each axis, so a line is at
            // most about 113 points long and may end off the page.
            r.x2 = r.x + random.bounded(160.0) - 80;
            r.y2 = r.y + random.bounded(160.0) - 80;
            r.arrow = arrows[i % 3];
            r.font_size = 1 + random.bounded(3);
        }
        records.append(r);
    }
    return records;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed. A
    // platform already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("markups"), QStringLiteral("Number of mark-ups."), QStringLiteral("n"),
                      QStringLiteral("2000")});
    parser.addOption({QStringLiteral("steps"), QStringLiteral("Samples per measurement."), QStringLiteral("n"),
                      QStringLiteral("400")});
    parser.process(app);
    const int count = parser.value(QStringLiteral("markups")).toInt();
    const int steps = parser.value(QStringLiteral("steps")).toInt();

    // A1 landscape: 2384 x 1684 points, a busy process sheet.
    fixtures::FixturePage sheet;
    sheet.media_box = "[0 0 2384 1684]";
    sheet.content = fixtures::drawing_sheet_content(7, 2384, 1684, 1500);
    const QByteArray pdf = fixtures::make_pdf({sheet});

    CustomPdfView view;
    view.setFrameShape(QFrame::NoFrame);
    view.resize(1600, 1000);
    view.load_pdf(pdf);
    view.setZoomMode(QPdfView::ZoomMode::FitInView);
    AnnotationOverlayCallbacks callbacks;
    // The callbacks store nothing, so no saving is included in the drag times.
    callbacks.on_commit_text = [](int, double, double, const QString&) { return std::optional<AnnotationRecord>(); };
    callbacks.on_update_text = [](qint64, const QString&) {};
    callbacks.on_move_annotation = [](qint64, double, double) {};
    callbacks.on_delete_annotation = [](qint64) {};
    callbacks.on_exit_text_mode = [] {};
    callbacks.on_update_line_geometry = [](qint64, double, double, double, double) {};
    auto* overlay = new AnnotationOverlay(&view, callbacks);
    const QList<AnnotationRecord> records = markups(count, QSizeF(2384, 1684));
    overlay->set_annotations(records);
    view.show();
    // Let the view render the sheet before timing.
    QElapsedTimer wait;
    wait.start();
    // Waits a fixed 1.5 s rather than for a signal. Rendering still under way afterwards would be
    // charged to the samples, as the clock covers the whole process.
    while (wait.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QWidget* viewport = view.viewport();
    const PageLayouts layouts = PageLayouts::of(view);
    // Read once, after the layout has settled. All later points come from it, so the view must not
    // be resized, zoomed or scrolled from here on.
    const QRect page = layouts.pages().value(0).rect;
    std::printf("overlay_bench: %d mark-ups, viewport %dx%d, page drawn %dx%d\n", count, viewport->width(),
                viewport->height(), page.width(), page.height());

    PaintCounter counter;
    overlay->installEventFilter(&counter);
    QRandomGenerator random(42);
    const auto random_point = [&] {
        return QPointF(page.x() + random.bounded(page.width()), page.y() + random.bounded(page.height()));
    };

    // Full repaint of the layer (zoom, scroll): for information.
    std::vector<double> full;
    for (int i = 0; i < std::min(steps, 100); ++i) {
        const double t0 = cpu_ms();
        // `repaint` paints at once, so no flush is needed here.
        overlay->repaint();
        full.push_back(cpu_ms() - t0);
    }

    const int full_paints = counter.paints;
    counter.paints = 0;
    std::vector<double> hover;
    for (int i = 0; i < steps; ++i) {
        // Picked before the clock starts, to keep it out of the sample.
        const QPointF at = random_point();
        const double t0 = cpu_ms();
        send_mouse(viewport, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        flush_repaint();
        hover.push_back(cpu_ms() - t0);
    }

    const int hover_paints = counter.paints;
    const auto drag = [&](const AnnotationRecord& record, QPointF grab) {
        std::vector<double> samples;
        send_mouse(viewport, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        flush_repaint();
        // Reset after the press has been painted, and read before the release, so the count covers
        // the timed moves alone.
        counter.paints = 0;
        QPointF at = grab;
        for (int i = 0; i < steps; ++i) {
            // A wandering hand: 3 px steps that turn back at the page's edges.
            const double dx = (i / 60) % 2 == 0 ? 3 : -3;
            // The turns follow the step number: 60 steps right make 180 px and 45 steps down make
            // 90 px, then the same way back. The pointer thus stays within 180 px right of and 90
            // px below the grab point.
            const double dy = (i / 45) % 2 == 0 ? 2 : -2;
            at += QPointF(dx, dy);
            const double t0 = cpu_ms();
            send_mouse(viewport, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            flush_repaint();
            samples.push_back(cpu_ms() - t0);
        }
        const int paints = counter.paints;
        send_mouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        flush_repaint();
        (void)record;
        return std::make_pair(samples, paints);
    };
    // A label near the middle of the sheet, grabbed on its text; then a line, grabbed mid-way.
    std::vector<double> label_drag;
    std::vector<double> line_drag;
    int label_paints = 0;
    int line_paints = 0;
    for (const AnnotationRecord& r : records) {
        const auto p = layouts.to_viewport(0, r.x, r.y);
        // Keeps to a band 600 px wide around the page's centre. Only x is tested, so the mark-up
        // may be at any height.
        if (!p || p->x < page.center().x() - 300 || p->x > page.center().x() + 300)
            continue;
        if (label_drag.empty() && r.kind == QStringLiteral("text") && r.rotation == 0) {
            // A label without a box is passed over and the next one tried.
            const std::optional<QRectF> box = overlay->label_box(r.id);
            if (box)
                std::tie(label_drag, label_paints) = drag(r, box->center());
        } else if (line_drag.empty() && r.kind == QStringLiteral("line")) {
            const auto q = layouts.to_viewport(0, *r.x2, *r.y2);
            // The first press on a line selects it; grab at a third of its length to stay off its handles.
            const QPointF mid(p->x + (q->x - p->x) / 3, p->y + (q->y - p->y) / 3);
            // Over 60 px, the grab point is more than 20 px from the nearer end. Few lines
            // qualify: fitted into 1000 px of height the sheet is drawn at 0.594 at most, so the
            // longest possible line is about 67 px. A smaller viewport or shorter lines could
            // leave this drag without samples.
            if (std::hypot(q->x - p->x, q->y - p->y) > 60)
                std::tie(line_drag, line_paints) = drag(r, mid);
        }
        if (!label_drag.empty() && !line_drag.empty())
            break;
    }

    const auto report = [](const char* name, const std::vector<double>& samples, int paints) {
        if (samples.empty()) {
            std::printf("  %-22s no samples\n", name);
            return;
        }
        const Stats s = stats(samples);
        std::printf("  %-22s median %6.3f ms   p95 %6.3f ms   max %6.3f ms   (%zu samples, %d paints)\n", name,
                    s.median, s.p95, s.max, samples.size(), paints);
    };
    std::printf("processor time per step, with its repaint:\n");
    report("hover move", hover, hover_paints);
    report("drag step (label)", label_drag, label_paints);
    report("drag step (line)", line_drag, line_paints);
    report("full layer repaint", full, full_paints);
    const auto within = [&](const std::vector<double>& s) {
        // A measurement without samples fails the target, so a run that found no label or line to
        // drag can't pass. The full repaint is reported but not judged.
        return !s.empty() && stats(s).median <= 2.0 && stats(s).p95 <= 5.0;
    };
    const bool ok = within(hover) && within(label_drag) && within(line_drag);
    std::printf("target (median <= 2 ms, p95 <= 5 ms for hover and drag): %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
