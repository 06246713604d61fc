// PDF work side by side with Debian's qpdf command on the same files, in one run:
//   B1  import flattening of a 20-page A3 PDF with 100 annotations per page
//       against `qpdf --flatten-annotations=all` (target: at most 1.5 times its time);
//   B2  merged export of 200 marked-up A1 drawings from a project file against
//       `qpdf --empty --pages ... --` on the same drawings (target: at most 2 times its time, and a
//       peak memory increase over our process's own baseline of at most 1.5 times qpdf's peak).
//   B3  (built with the screens) from choosing an A1 drawing on the Drawings page to the first paint
//       of the page rendered at the size it is fitted to, W x H pixels, against
//       `pdftoppm -singlefile -scale-to-x W -scale-to-y H` on the same page (target: at most 1.5 times
//       its time). Runs offscreen unless a platform is chosen.
// Wall and processor time are medians of the runs; peak memory comes from GNU time -v.
//   pdf_bench [--runs 3] [--drawings 200] [--keep DIR] [--only B1,B2,B3]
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

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPdfPageRenderer>
#include <QSettings>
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

// Notes the paints of the view's viewport.
class PaintWatcher final : public QObject
{
public:
    std::function<void()> on_paint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && on_paint)
            on_paint();
        return QObject::eventFilter(watched, event);
    }
};

// B3: the Drawings page in the real main window, a small drawing and an A1 sheet; each run starts
// on the small drawing and chooses the A1 sheet.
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
    FixturePage sheet;
    sheet.media_box = "[0 0 2384 1684]";
    sheet.content = drawing_sheet_content(7, A1_HEIGHT, A1_WIDTH, 6000);
    const QByteArray a1 = make_pdf({sheet});
    const QString a1_file = QDir(root).filePath(QStringLiteral("b3_a1.pdf"));
    const QString study = QDir(root).filePath(QStringLiteral("b3_study.db"));
    QFile::remove(study);
    if (!write_file(a1_file, a1))
        return false;
    {
        Connection project = open_project_file(study, {});
        apply_new_project_defaults(window.db_connection, project);
        insert_drawing(project, QStringLiteral("SMALL"), QString(), QString(), numbered_pdf(1));
        insert_drawing(project, QStringLiteral("PID-A1"), QString(), QString(), a1);
        project.close();
    }
    window._open_recent_file(study);
    window.show_view(4);
    DrawingsManager* page = window.drawings_manager;
    QTableWidget* table = page->table();
    if (!page->pane())
        return false;
    CustomPdfView* view = page->pane()->viewer();
    auto* renderer = view->findChild<QPdfPageRenderer*>();
    if (!renderer) {
        std::fprintf(stderr, "B3: the view's page renderer was not found\n");
        return false;
    }
    std::printf("B3 input: one A1 sheet with 6000 drawing elements, %.1f MB of PDF\n", a1.size() / 1048576.0);

    QElapsedTimer timer;
    QSize fit_size;     // learnt in the warm-up run: the size the sheet settles at
    QSize last_render;
    int renders = 0;
    qint64 last_render_ms = 0;
    bool fit_rendered = false;
    bool painted = false;
    QObject::connect(renderer, &QPdfPageRenderer::pageRendered, renderer,
                     [&](int, QSize size, const QImage&, QPdfDocumentRenderOptions, quint64) {
                         last_render = size;
                         ++renders;
                         last_render_ms = timer.elapsed();
                         if (!fit_size.isEmpty() && size == fit_size)
                             fit_rendered = true;
                     });
    PaintWatcher watcher;
    view->viewport()->installEventFilter(&watcher);
    double cpu_start = 0;
    Measure run_measure;
    watcher.on_paint = [&] {
        if (fit_rendered && !painted) {
            // Stopped once this paint has been drawn: on the next pass of the event loop.
            painted = true;
            QTimer::singleShot(0, view, [&] {
                run_measure = {timer.nsecsElapsed() / 1e9, cpu_seconds_self() - cpu_start, 0};
            });
        }
    };
    QList<Measure> ours;
    int renders_per_choice = 0; // a render more than one is the engine's whole cost again
    for (int run = -1; run < runs; ++run) {
        table->setCurrentCell(0, 1);
        const int small_renders = renders;
        wait_until([&] { return renders > small_renders; }, 60000);
        wait_until([] { return false; }, 300);
        fit_rendered = false;
        painted = false;
        run_measure = {};
        cpu_start = cpu_seconds_self();
        timer.start();
        table->setCurrentCell(1, 1);
        if (run < 0) {
            // Warm-up: let the sheet settle (a second without further renders) and learn the size
            // it is fitted to.
            const int before = renders;
            wait_until([&] { return renders > before && timer.elapsed() - last_render_ms > 1000; }, 60000);
            fit_size = last_render;
            continue;
        }
        const int renders_before = renders;
        if (!wait_until([&] { return run_measure.wall_s > 0; }, 60000)) {
            std::fprintf(stderr, "B3: the sheet was not painted at %dx%d\n", fit_size.width(), fit_size.height());
            return false;
        }
        ours << run_measure;
        renders_per_choice = std::max(renders_per_choice, renders - renders_before);
    }
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QList<Measure> theirs;
    for (int run = 0; run < runs; ++run) {
        Measure m;
        if (!run_timed(pdftoppm,
                       {QStringLiteral("-singlefile"), QStringLiteral("-scale-to-x"), QString::number(fit_size.width()),
                        QStringLiteral("-scale-to-y"), QString::number(fit_size.height()), a1_file,
                        QDir(root).filePath(QStringLiteral("b3_pdftoppm"))},
                       m))
            return false;
        theirs << m;
    }
    std::printf("B3 fit size: %dx%d pixels, at most %d render(s) of the sheet per choice\n", fit_size.width(),
                fit_size.height(), renders_per_choice);
    report("B3 choosing an A1 drawing to its first paint at fit size (Drawings page vs pdftoppm)", median(ours),
           median(theirs), 1.5, 0, met);
    window.close();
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
    parser.addOption({QStringLiteral("child-export"), QStringLiteral("(internal) Export STUDY's drawings merged to the positional OUT."),
                      QStringLiteral("study")});
    parser.process(app);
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
    if (only.contains(QStringLiteral("B3")) && !run_b3(runs, work, met))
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
