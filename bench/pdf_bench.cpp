// PDF work side by side with Debian's qpdf command on the same files, in one run:
//   B1  import flattening of a 20-page A3 PDF with 100 annotations per page
//       against `qpdf --flatten-annotations=all` (target: at most 1.5 times its time);
//   B2  merged export of 200 marked-up A1 drawings from a project file against
//       `qpdf --empty --pages ... --` on the same drawings (target: at most 2 times its time, and a
//       peak memory increase over our process's own baseline of at most 1.5 times qpdf's peak).
//   B3  (built with the screens) the drawing viewer on the Drawings page, offscreen unless a platform
//       is chosen: (a) from choosing an A1 sheet to its first sharp paint at fit size, against a bare
//       QPdfDocument load and render of the same page in the same run (target: at most 1.1 times);
//       (b) going back to it (target: at most 30 ms); (c) zooming an A0 sheet as dense to 16 and 40
//       times over fit, to a sharp view (target: at most 150 ms); (d) the GUI thread's longest block
//       over (a)-(c) and while moving between drawings as the A0 sheet renders (target: at most
//       30 ms); and the peak memory of 20 drawing tabs, with the cache bounds.
// Wall and processor time are medians of the runs; peak memory comes from GNU time -v.
//   pdf_bench [--runs 3] [--drawings 200] [--tabs 20] [--keep DIR] [--only B1,B2,B3]
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "pdf/annotated_export.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"

#ifdef TOLVANE_PDF_BENCH_VIEW
#include "app/review_app.h"
#include "views/drawings_manager.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"

#include "bench_support.h"
#include "core/db_operations/drawings.h"
#include "widgets/pdf/pdf_page_layout.h"
#include "widgets/pdf/pdf_render_service.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QEventLoop>
#include <QPdfDocument>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace tolvane;
using namespace tolvane::fixtures;

namespace {

constexpr double A3_WIDTH = 842;
constexpr double A3_HEIGHT = 1191;
constexpr double A1_WIDTH = 1684;
constexpr double A1_HEIGHT = 2384;
constexpr double A0_WIDTH = 3370;
constexpr double A0_HEIGHT = 2384;

struct Measure
{
    double wall_s = 0;
    double cpu_s = 0;
    double peak_mb = 0; // peak resident memory (or its increase over the baseline, for ours)
};

double cpu_seconds_self()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

Measure median(const QList<Measure>& runs)
{
    QList<double> wall, cpu, peak;
    for (const Measure& m : runs) {
        wall << m.wall_s;
        cpu << m.cpu_s;
        peak << m.peak_mb;
    }
    return {median(wall), median(cpu), median(peak)};
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a program under GNU time -v: wall time from here, processor time and peak memory from time.
// `stdout_text` gets the program's own standard output.
bool run_timed(const QString& program, const QStringList& arguments, Measure& m, QString* stdout_text = nullptr)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-v"), program} + arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    m.wall_s = timer.nsecsElapsed() / 1e9;
    const QString report = QString::fromLocal8Bit(process.readAllStandardError());
    const auto value = [&report](const QString& label) {
        const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*([0-9.]+)"));
        return re.match(report).captured(1).toDouble();
    };
    m.cpu_s = value(QStringLiteral("User time (seconds)")) + value(QStringLiteral("System time (seconds)"));
    m.peak_mb = value(QStringLiteral("Maximum resident set size (kbytes)")) / 1024.0;
    if (stdout_text)
        *stdout_text = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

double resident_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression re(QStringLiteral("VmRSS:\\s*(\\d+) kB"));
    return re.match(QString::fromLatin1(status.readAll())).captured(1).toDouble() / 1024.0;
}

// B1's input: an A3 sheet set marked up in a review tool, the mark-up stored as annotations.
QByteArray marked_up_sheets()
{
    QList<FixturePage> pages;
    for (int p = 0; p < 20; ++p) {
        FixturePage page;
        page.media_box = "[0 0 842 1191]";
        page.content = drawing_sheet_content(p + 1, A3_WIDTH, A3_HEIGHT, 1500);
        for (int i = 0; i < 100; ++i) {
            const double x = 30 + (i * 97 + p * 13) % 740;
            const double y = 30 + (i * 53 + p * 29) % 1100;
            page.annotations << marked_up_annotation(i, x, y, 20 + i % 60, 12 + (i * 7) % 40);
        }
        pages << page;
    }
    return make_pdf(pages);
}

QList<AnnotationRecord> drawing_mark_up(int seed)
{
    QList<AnnotationRecord> records;
    for (int i = 0; i < 30; ++i) {
        AnnotationRecord r;
        r.x = 100 + (i * 151 + seed * 7) % 1400;
        r.y = 200 + (i * 263 + seed * 11) % 2000;
        if (i % 3 == 0) {
            r.kind = QStringLiteral("text");
            r.text = QStringLiteral("Check PSV-%1 set pressure against the vessel's design").arg(100 + i);
            r.rotation = i % 2 ? 90 : 0;
        } else {
            r.kind = QStringLiteral("line");
            r.x2 = r.x + 120;
            r.y2 = r.y + 60;
            r.arrow = i % 3 == 1 ? QStringLiteral("end") : QStringLiteral("both");
        }
        records << r;
    }
    return records;
}

int child_export(const QString& study, const QString& target)
{
    Connection project = Connection::open(study, Connection::OpenMode::ReadOnly);
    QList<qint64> ids;
    for (const PdfExportRow& row : get_export_rows(project, drawings_export_config()))
        ids << row.id;
    const double baseline = resident_mb();
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpu_seconds_self();
    const PdfExportResult result =
        export_annotated_pdfs(project, drawings_export_config(), ids, PdfExportMode::Merged, target, true);
    std::printf("baseline_mb=%.1f wall_s=%.3f cpu_s=%.3f written=%d\n", baseline, timer.nsecsElapsed() / 1e9,
                cpu_seconds_self() - cpu, result.written);
    return result.written == ids.size() && result.failure.isEmpty() ? 0 : 1;
}

void report(const char* what, const Measure& ours, const Measure& theirs, double time_target, double memory_target,
            bool& met)
{
    const double time_ratio = ours.wall_s / theirs.wall_s;
    std::printf("%s\n", what);
    std::printf("  ours: %.3f s wall, %.3f s processor", ours.wall_s, ours.cpu_s);
    if (memory_target > 0)
        std::printf(", peak memory %.1f MB over the baseline", ours.peak_mb);
    std::printf("\n  qpdf: %.3f s wall, %.3f s processor", theirs.wall_s, theirs.cpu_s);
    if (memory_target > 0)
        std::printf(", peak memory %.1f MB", theirs.peak_mb);
    std::printf("\n  ratio: %.2f wall (target <= %.1f), %.2f processor", time_ratio, time_target,
                ours.cpu_s / theirs.cpu_s);
    bool ok = time_ratio <= time_target;
    if (memory_target > 0) {
        const double memory_ratio = ours.peak_mb / theirs.peak_mb;
        std::printf(", %.2f memory (target <= %.1f)", memory_ratio, memory_target);
        ok = ok && memory_ratio <= memory_target;
    }
    std::printf("\n  %s\n", ok ? "meets the target" : "MISSES THE TARGET");
    met = met && ok;
}

} // namespace

#ifdef TOLVANE_PDF_BENCH_VIEW
// Runs the event loop for `ms`, or until `done` holds (checked on every event-loop pass).
// Sleeps in the event loop between events (a spinning loop would count as our processor time);
// the timer wakes it to look at the clock.
bool wait_until(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The longest stretch the GUI thread went without returning to wait for events: from each wake-up
// of its event loop to the next time it is about to sleep. Work the bench does between passes of
// the loop falls within such a stretch too.
class GuiBlockMeter final : public QObject
{
public:
    GuiBlockMeter()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            if (!awake_)
                since_.start();
            awake_ = true;
        });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (awake_ && counting_)
                longest_ms_ = std::max(longest_ms_, since_.nsecsElapsed() / 1e6);
            awake_ = false;
        });
        since_.start();
    }
    void start()
    {
        counting_ = true;
        longest_ms_ = 0;
        awake_ = true;
        since_.start();
    }
    double stop()
    {
        counting_ = false;
        return longest_ms_;
    }

private:
    QElapsedTimer since_;
    bool awake_ = false;
    bool counting_ = false;
    double longest_ms_ = 0;
};

// Notes the paints of the view's viewport that leave the page in view sharp.
class SharpWatcher final : public QObject
{
public:
    explicit SharpWatcher(CustomPdfView* view) : view_(view) { view->viewport()->installEventFilter(this); }
    void arm(QElapsedTimer* clock)
    {
        clock_ = clock;
        sharp_ms_ = -1;
        cpu_ms_ = 0;
        gui_cpu_ms_ = 0;
        cpu_start_ = bench::process_cpu_ms();
        gui_cpu_start_ = bench::thread_cpu_ms();
    }
    bool done() const { return sharp_ms_ >= 0; }
    double wall_ms() const { return sharp_ms_; }
    double cpu_ms() const { return cpu_ms_; }
    // The GUI thread's share of it.
    double gui_cpu_ms() const { return gui_cpu_ms_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && clock_ && sharp_ms_ < 0) {
            // Judged once this paint has been drawn: on the next pass of the event loop.
            QTimer::singleShot(0, this, [this] {
                if (sharp_ms_ < 0 && clock_ && view_->is_sharp()) {
                    sharp_ms_ = clock_->nsecsElapsed() / 1e6;
                    cpu_ms_ = bench::process_cpu_ms() - cpu_start_;
                    gui_cpu_ms_ = bench::thread_cpu_ms() - gui_cpu_start_;
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    CustomPdfView* view_;
    QElapsedTimer* clock_ = nullptr;
    double sharp_ms_ = -1;
    double cpu_ms_ = 0;
    double cpu_start_ = 0;
    double gui_cpu_ms_ = 0;
    double gui_cpu_start_ = 0;
};

// The bench sheets: an A1 process sheet of 6,000 drawing elements and an A0 one as dense (12,000
// elements on twice the area), both landscape.
QByteArray a1_sheet(int seed = 7)
{
    FixturePage sheet;
    sheet.media_box = "[0 0 2384 1684]";
    sheet.content = drawing_sheet_content(seed, A1_HEIGHT, A1_WIDTH, 6000);
    return make_pdf({sheet});
}

QByteArray a0_sheet()
{
    FixturePage sheet;
    sheet.media_box = "[0 0 3370 2384]";
    sheet.content = drawing_sheet_content(11, A0_WIDTH, A0_HEIGHT, 12000);
    return make_pdf({sheet});
}

// The bare engine on its own: loads the PDF and renders its first page at `size`, on this thread.
Measure bare_render(const QByteArray& pdf, QSize size)
{
    const double cpu = bench::process_cpu_ms();
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QImage image = document.render(0, size);
    return {timer.nsecsElapsed() / 1e9, (bench::process_cpu_ms() - cpu) / 1000, image.isNull() ? -1.0 : 0.0};
}

void report_ms(const char* what, const QList<double>& wall, const QList<double>& cpu, double target_ms, bool& met)
{
    const double w = median(wall);
    const bool ok = w <= target_ms;
    std::printf("%s\n  ours: %.1f ms wall, %.1f ms processor (median of %lld)\n  target <= %.0f ms: %s\n", what, w,
                median(cpu), static_cast<long long>(wall.size()), target_ms, ok ? "meets the target" : "MISSES THE TARGET");
    met = met && ok;
}

// B3: the Drawings page in the real main window with a small drawing, the A1 sheet and the A0 sheet.
bool run_b3(int runs, const QString& work, bool& met)
{
    const QString root = QDir(work).filePath(QStringLiteral("b3"));
    QDir(root).mkpath(QStringLiteral("data"));
    set_data_root(root);
    // Nothing of the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/settings"));
    ReviewApp window;
    if (window.startup_failed())
        return false;
    window.resize(1600, 900);
    window.show();
    const QByteArray a1 = a1_sheet();
    const QByteArray a0 = a0_sheet();
    const QString study = QDir(root).filePath(QStringLiteral("b3_study.db"));
    QFile::remove(study);
    write_file(QDir(root).filePath(QStringLiteral("b3_a1.pdf")), a1);
    write_file(QDir(root).filePath(QStringLiteral("b3_a0.pdf")), a0);
    {
        Connection project = open_project_file(study, {});
        apply_new_project_defaults(window.db_connection, project);
        insert_drawing(project, QStringLiteral("SMALL"), QString(), QString(), numbered_pdf(1));
        insert_drawing(project, QStringLiteral("PID-A1"), QString(), QString(), a1);
        insert_drawing(project, QStringLiteral("PID-A0"), QString(), QString(), a0);
        project.close();
    }
    window._open_recent_file(study);
    window.show_view(4);
    DrawingsManager* page = window.drawings_manager;
    QTableWidget* table = page->table();
    if (!page->pane())
        return false;
    CustomPdfView* view = page->pane()->viewer();
    PdfRenderService& service = PdfRenderService::instance();
    std::printf("B3 input: an A1 sheet of 6000 drawing elements (%.1f MB of PDF) and an A0 sheet of 12000 "
                "(%.1f MB)\n",
                a1.size() / 1048576.0, a0.size() / 1048576.0);

    SharpWatcher watcher(view);
    GuiBlockMeter meter;
    QElapsedTimer clock;
    const auto settle_all = [&] { return wait_until([&] { return service.idle(); }, 60000) && (bench::settle(50), true); };
    // Chooses a row and waits until its page is drawn sharp; the milliseconds it took, or -1.
    double sync_ms = 0;     // the choice's own work on the GUI thread
    double delivered_ms = 0; // the first picture handed over by the render thread
    QObject::connect(&service, &PdfRenderService::rendered, &watcher, [&] {
        if (delivered_ms == 0)
            delivered_ms = clock.nsecsElapsed() / 1e6;
    });
    const auto choose = [&](int row) -> double {
        watcher.arm(&clock);
        clock.start();
        delivered_ms = 0;
        table->setCurrentCell(row, 1);
        sync_ms = clock.nsecsElapsed() / 1e6;
        if (!wait_until([&] { return watcher.done(); }, 60000))
            return -1;
        return watcher.wall_ms();
    };
    double longest_block = 0;

    // (a) first paint at fit size, against the bare engine loading and rendering the same page.
    QList<double> ours_wall, ours_cpu, bare_wall, bare_cpu, ours_sync, ours_delivered, ours_gui_cpu;
    QSize fit_size;
    for (int run = -1; run < runs; ++run) {
        if (choose(0) < 0 || !settle_all())
            return false;
        service.clear_caches();
        meter.start();
        const double ms = choose(1);
        longest_block = std::max(longest_block, meter.stop());
        if (ms < 0) {
            std::fprintf(stderr, "B3: the A1 sheet was not drawn sharp\n");
            return false;
        }
        const PageLayouts layouts = PageLayouts::of(*view);
        fit_size = page_device_size(layouts.pages().constFirst().rect.size(), view->devicePixelRatioF());
        if (run < 0)
            continue;
        ours_wall << ms;
        ours_cpu << watcher.cpu_ms();
        ours_sync << sync_ms;
        ours_delivered << delivered_ms;
        ours_gui_cpu << watcher.gui_cpu_ms();
        settle_all();
        const Measure bare = bare_render(a1, fit_size);
        bare_wall << bare.wall_s * 1000;
        bare_cpu << bare.cpu_s * 1000;
    }
    const double ratio = median(ours_wall) / median(bare_wall);
    std::printf("B3a choosing the A1 drawing to its first sharp paint at fit size (%dx%d px) vs a bare "
                "QPdfDocument load and render of that page\n  ours: %.1f ms wall, %.1f ms processor (%.1f ms of it on "
                "the GUI thread; the choice took %.1f ms there, the picture was handed over at %.1f ms)\n  bare: %.1f "
                "ms wall, %.1f ms processor\n  ratio: %.2f wall (target <= 1.1), %.2f processor\n  %s\n",
                fit_size.width(), fit_size.height(), median(ours_wall), median(ours_cpu), median(ours_gui_cpu),
                median(ours_sync), median(ours_delivered), median(bare_wall), median(bare_cpu), ratio, median(ours_cpu) / median(bare_cpu),
                ratio <= 1.1 ? "meets the target" : "MISSES THE TARGET");
    met = met && ratio <= 1.1;

    // (b) going back to a drawing shown before.
    QList<double> revisit_wall, revisit_cpu;
    for (int run = 0; run < runs; ++run) {
        if (choose(0) < 0 || !settle_all())
            return false;
        meter.start();
        const double ms = choose(1);
        longest_block = std::max(longest_block, meter.stop());
        if (ms < 0)
            return false;
        revisit_wall << ms;
        revisit_cpu << watcher.cpu_ms();
    }
    report_ms("B3b going back to the A1 drawing, to its sharp paint", revisit_wall, revisit_cpu, 30, met);

    // (c) zooming the A0 sheet in from fit, at the centre of the view, to a sharp view.
    if (choose(2) < 0 || !settle_all())
        return false;
    for (const double over_fit : {16.0, 40.0}) {
        QList<double> zoom_wall, zoom_cpu;
        int tiles = 0;
        for (int run = 0; run < runs; ++run) {
            page->pane()->fit_to_view();
            if (!wait_until([&] { return view->is_sharp(); }, 60000) || !settle_all())
                return false;
            service.tile_cache().clear();
            const int before = service.renders_done();
            const QPointF centre(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
            meter.start();
            watcher.arm(&clock);
            clock.start();
            view->zoom_at(centre, over_fit);
            const bool sharp = wait_until([&] { return watcher.done(); }, 60000);
            longest_block = std::max(longest_block, meter.stop());
            if (!sharp) {
                std::fprintf(stderr, "B3: the A0 sheet at %gx over fit was not drawn sharp\n", over_fit);
                return false;
            }
            zoom_wall << watcher.wall_ms();
            zoom_cpu << watcher.cpu_ms();
            tiles = service.renders_done() - before;
            if (run == 0)
                view->viewport()->grab().save(QDir(root).filePath(QStringLiteral("b3_a0_%1x.png").arg(over_fit)));
        }
        const QByteArray what = QStringLiteral("B3c zooming the A0 sheet to %1x over fit (zoom factor %2), to a sharp "
                                               "view (%3 tiles at most)")
                                    .arg(over_fit)
                                    .arg(view->zoomFactor(), 0, 'f', 2)
                                    .arg(tiles)
                                    .toUtf8();
        report_ms(what.constData(), zoom_wall, zoom_cpu, 150, met);
    }

    // (d) the GUI thread while the A0 sheet renders at fit size: moving to the small drawing and the
    // A1 sheet and back.
    page->pane()->fit_to_view();
    if (choose(0) < 0 || !settle_all())
        return false;
    service.clear_caches();
    meter.start();
    table->setCurrentCell(2, 1);
    wait_until([] { return false; }, 30);
    table->setCurrentCell(0, 1);
    wait_until([] { return false; }, 30);
    table->setCurrentCell(1, 1);
    wait_until([] { return false; }, 30);
    table->setCurrentCell(2, 1);
    watcher.arm(&clock);
    clock.start();
    wait_until([&] { return watcher.done(); }, 60000);
    const double while_loading = meter.stop();
    longest_block = std::max(longest_block, while_loading);
    std::printf("B3d the GUI thread's longest block: %.1f ms over (a)-(c), %.1f ms while moving between drawings as "
                "the A0 sheet renders\n  target <= 30 ms: %s\n",
                longest_block, while_loading, longest_block <= 30 ? "meets the target" : "MISSES THE TARGET");
    met = met && longest_block <= 30;
    window.close();
    return true;
}

// The memory of `tabs` drawing tabs, each a different A1 sheet shown at fit size in turn (run in a
// child process so that its peak is its own).
int child_tabs(int tabs, const QString& work)
{
    const QString study = QDir(work).filePath(QStringLiteral("b3_tabs.db"));
    QFile::remove(study);
    QList<qint64> ids;
    {
        Connection project = open_project_file(study, {});
        for (int i = 0; i < tabs; ++i)
            ids << *insert_drawing(project, QStringLiteral("PID-%1").arg(i), QString(), QString(), a1_sheet(100 + i));
        project.close();
    }
    Connection project = open_project_file(study, {});
    const double baseline = resident_mb();
    QTabWidget tab_widget;
    tab_widget.resize(1600, 900);
    tab_widget.show();
    QList<DrawingEditPane*> panes;
    for (int i = 0; i < tabs; ++i) {
        auto* pane = new DrawingEditPane(project, ids[i], *get_drawing_pdf(project, ids[i]), QStringLiteral("drawing"),
                                         false, &tab_widget);
        tab_widget.addTab(pane, QStringLiteral("PID-%1").arg(i));
        panes << pane;
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < tabs; ++i) {
            tab_widget.setCurrentIndex(i);
            if (!wait_until([&] { return panes[i]->viewer()->is_sharp(); }, 60000))
                return 1;
        }
    }
    PdfRenderService& service = PdfRenderService::instance();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("baseline_mb=%.1f peak_mb=%.1f now_mb=%.1f pages_mb=%.1f tiles_mb=%.1f\n", baseline,
                usage.ru_maxrss / 1024.0, resident_mb(), service.page_cache().bytes() / 1048576.0,
                service.tile_cache().bytes() / 1048576.0);
    return 0;
}

bool run_b3_memory(const QString& work, int tabs)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child-tabs"), QString::number(tabs), QStringLiteral("--keep"), work});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "B3: the drawing tabs child failed\n%s\n", child.readAllStandardError().constData());
        return false;
    }
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    const auto value = [&output](const char* key) {
        const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral("=([0-9.]+)"));
        return re.match(output).captured(1).toDouble();
    };
    std::printf("B3 memory: %d drawing tabs of different A1 sheets, each shown at fit size twice over\n  peak resident "
                "%.1f MB (%.1f MB before the tabs), %.1f MB at the end; cached pictures %.1f MB of pages (bound %lld "
                "MB) and %.1f MB of tiles (bound %lld MB)\n",
                tabs, value("peak_mb"), value("baseline_mb"), value("now_mb"), value("pages_mb"),
                PdfRenderService::PAGE_CACHE_BYTES / 1048576, value("tiles_mb"),
                PdfRenderService::TILE_CACHE_BYTES / 1048576);
    return true;
}
#endif

int main(int argc, char** argv)
{
#ifdef TOLVANE_PDF_BENCH_VIEW
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times PDF flattening and merged export against the qpdf command."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each measurement."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("drawings"), QStringLiteral("Drawings in B2."), QStringLiteral("n"), QStringLiteral("200")});
    parser.addOption({QStringLiteral("keep"), QStringLiteral("Keep the generated files in this folder."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("only"), QStringLiteral("Run only these measurements (B1, B2, B3)."), QStringLiteral("list"),
                      QStringLiteral("B1,B2,B3")});
    parser.addOption({QStringLiteral("tabs"), QStringLiteral("Drawing tabs in B3's memory figure."), QStringLiteral("n"),
                      QStringLiteral("20")});
    parser.addOption({QStringLiteral("child-tabs"), QStringLiteral("(internal) Show N drawing tabs and report memory."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("child-export"), QStringLiteral("(internal) Export STUDY's drawings merged to the positional OUT."),
                      QStringLiteral("study")});
    parser.process(app);
#ifdef TOLVANE_PDF_BENCH_VIEW
    if (parser.isSet(QStringLiteral("child-tabs")))
        return child_tabs(parser.value(QStringLiteral("child-tabs")).toInt(), parser.value(QStringLiteral("keep")));
#endif
    if (parser.isSet(QStringLiteral("child-export")))
        return child_export(parser.value(QStringLiteral("child-export")), parser.positionalArguments().value(0));

    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const int drawings = qMax(1, parser.value(QStringLiteral("drawings")).toInt());
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty() || !QFile::exists(QStringLiteral("/usr/bin/time"))) {
        std::fprintf(stderr, "needs qpdf and GNU time (apt-get install qpdf time)\n");
        return 2;
    }
    QTemporaryDir temporary;
    const QString work = parser.isSet(QStringLiteral("keep")) ? parser.value(QStringLiteral("keep")) : temporary.path();
    QDir().mkpath(work);
    const auto in_work = [&work](const QString& name) { return QDir(work).filePath(name); };
    bool met = true;
    const QStringList only = parser.value(QStringLiteral("only")).toUpper().split(QLatin1Char(','));

#ifdef TOLVANE_PDF_BENCH_VIEW
    if (only.contains(QStringLiteral("B3")) &&
        (!run_b3(runs, work, met) || !run_b3_memory(work, qMax(1, parser.value(QStringLiteral("tabs")).toInt()))))
        return 2;
#endif

    if (only.contains(QStringLiteral("B1"))) {
        // B1: import flattening.
        const QByteArray sheets = marked_up_sheets();
        const QString b1_input = in_work(QStringLiteral("b1_marked_up_a3.pdf"));
        if (!write_file(b1_input, sheets))
            return 2;
        std::printf("B1 input: 20 A3 pages, 2000 annotations, %.1f MB\n", sheets.size() / 1048576.0);
        QList<Measure> ours_b1, qpdf_b1;
        for (int run = 0; run < runs; ++run) {
            Measure theirs;
            if (!run_timed(qpdf, {QStringLiteral("--flatten-annotations=all"), b1_input, in_work(QStringLiteral("b1_qpdf.pdf"))},
                           theirs))
                return 2;
            qpdf_b1 << theirs;
            QElapsedTimer timer;
            timer.start();
            const double cpu = cpu_seconds_self();
            const ReadPdfResult result = read_and_flatten_pdf(b1_input);
            Measure ours{timer.nsecsElapsed() / 1e9, cpu_seconds_self() - cpu, 0};
            if (!result.error.isEmpty() || result.bytes == sheets) {
                std::fprintf(stderr, "flattening failed: %s\n", qPrintable(result.error));
                return 2;
            }
            if (run == 0)
                write_file(in_work(QStringLiteral("b1_ours.pdf")), result.bytes);
            ours_b1 << ours;
        }
        report("B1 import flattening (read_and_flatten_pdf vs qpdf --flatten-annotations=all)", median(ours_b1),
               median(qpdf_b1), 1.5, 0, met);
    }

    if (only.contains(QStringLiteral("B2"))) {
        // B2: merged export of marked-up drawings.
        set_data_root(work);
        QDir(work).mkpath(QStringLiteral("data"));
        const QString study = in_work(QStringLiteral("b2_study.db"));
        QFile::remove(study);
        QStringList drawing_files;
        qint64 total_bytes = 0;
        {
            Connection project = open_project_file(study, {});
            Transaction transaction(project);
            for (int i = 1; i <= drawings; ++i) {
                FixturePage page;
                page.media_box = "[0 0 1684 2384]";
                page.content = drawing_sheet_content(i, A1_WIDTH, A1_HEIGHT, 6000);
                const QByteArray pdf = make_pdf({page});
                total_bytes += pdf.size();
                const QString file = in_work(QStringLiteral("b2_drawing_%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
                write_file(file, pdf);
                drawing_files << file;
                const auto id = insert_drawing(project, QStringLiteral("PID-%1").arg(i, 3, 10, QLatin1Char('0')),
                                               QStringLiteral("0"), QStringLiteral("Process flow sheet"), pdf);
                for (const AnnotationRecord& r : drawing_mark_up(i))
                    insert_annotation(project, QStringLiteral("drawing"), *id, r);
            }
            transaction.commit();
            project.close();
        }
        std::printf("B2 input: %d A1 drawings with 30 mark-ups each, %.1f MB of PDF\n", drawings, total_bytes / 1048576.0);
        QList<Measure> ours_b2, qpdf_b2;
        for (int run = 0; run < runs; ++run) {
            Measure theirs;
            if (!run_timed(qpdf, QStringList{QStringLiteral("--empty"), QStringLiteral("--pages")} + drawing_files +
                                     QStringList{QStringLiteral("--"), in_work(QStringLiteral("b2_qpdf.pdf"))},
                           theirs))
                return 2;
            qpdf_b2 << theirs;
            Measure process;
            QString child_output;
            if (!run_timed(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--child-export"), study, in_work(QStringLiteral("b2_ours.pdf"))}, process,
                           &child_output))
                return 2;
            const auto value = [&child_output](const char* key) {
                const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral("=([0-9.]+)"));
                return re.match(child_output).captured(1).toDouble();
            };
            ours_b2 << Measure{value("wall_s"), value("cpu_s"), process.peak_mb - value("baseline_mb")};
        }
        report("B2 merged export with mark-up (export_annotated_pdfs vs qpdf --empty --pages)", median(ours_b2),
               median(qpdf_b2), 2.0, 1.5, met);
    }

    return met ? 0 : 1;
}
