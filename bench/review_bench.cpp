// The Review page at study scale: opens a copy of a project file (see make_study) in the real main
// window, offscreen, and prints the median and worst time of each user step, measured from the step
// to the end of the event-loop pass that follows it (so the repaint and any layout it queued count):
//   - entering the Review page (the first entry, with nothing read yet, is printed on its own);
//   - changing node; selecting a deviation; a cause; a consequence;
//   - ticking and unticking a safeguard in its pick list;
//   - reloading all four pick lists, with the file unchanged and right after a write.
// Targets on a 2-core machine: every median < 30 ms, every worst < 100 ms. With --drawing-tabs N
// every node of the copy links N A1 drawings, shown as tabs beside the worksheet (their panes are
// made only when a tab is shown, so a node change stays within the same targets).
// The copy is opened through the program's open sequence, which adds the worksheet indexes. The
// project's undo journal records every write, as in use; the tick and untick steps are timed again
// with it off in alternate rounds, as the reference for its cost (printed as a ratio).
//   review_bench STUDY.db [--rounds 40] [--drawing-tabs N]
#include "app/review_app.h"
#include "bench_support.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/study_session.h"
#include "pdf_fixtures.h"
#include "views/review_manager.h"
#include "views/review_pick_list.h"
#include "widgets/scroll_safe_combo_box.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace tolvane;
using Sheet = ReviewManager::Sheet;

namespace {

struct Series
{
    const char* name;
    std::vector<double> ms;
    std::vector<double> cpu_ms;
};

using bench::median_of;
using bench::thread_cpu_ms;

// Lets queued work (batched list layout, deferred repaints) finish before the next step starts.
void settle()
{
    bench::settle(2000);
}

void timed(Series& series, const std::function<void()>& step)
{
    settle();
    const double cpu_start = thread_cpu_ms();
    QElapsedTimer timer;
    timer.start();
    step();
    QCoreApplication::processEvents();
    series.ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    series.cpu_ms.push_back(thread_cpu_ms() - cpu_start);
}

void report(const Series& series, bool& all_met)
{
    const double median = median_of(series.ms);
    const double worst = series.ms.empty() ? 0 : *std::max_element(series.ms.begin(), series.ms.end());
    const double cpu_median = median_of(series.cpu_ms);
    const double cpu_worst = series.cpu_ms.empty() ? 0 : *std::max_element(series.cpu_ms.begin(), series.cpu_ms.end());
    const bool met = median < 30.0 && worst < 100.0;
    all_met = all_met && met;
    std::printf("%-44s median %7.2f  worst %7.2f ms | cpu median %7.2f  worst %7.2f ms  (%zu runs)%s\n", series.name,
                median, worst, cpu_median, cpu_worst, series.ms.size(), met ? "" : "  ** over target");
}

int stored_rows(const QTableWidget* table)
{
    int rows = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && !table->item(row, 0)->text().isEmpty())
            ++rows;
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the Review page on a study-size project file."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("study"), QStringLiteral("A project file written by make_study."));
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Runs per step."), QStringLiteral("n"), QStringLiteral("40")});
    parser.addOption({QStringLiteral("drawing-tabs"), QStringLiteral("A1 drawings linked to every node."), QStringLiteral("n"),
                      QStringLiteral("0")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    // A private data folder and settings store: the user's own files are never touched, and the
    // study is timed on a copy because ticking writes to it.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir data_dir;
    QDir(data_dir.path()).mkpath(QStringLiteral("data"));
    set_data_root(data_dir.path());
    const QString study = data_dir.filePath(QStringLiteral("study.db"));
    if (!QFile::copy(parser.positionalArguments().first(), study)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(parser.positionalArguments().first()));
        return 1;
    }
    const int drawing_tabs = qMax(0, parser.value(QStringLiteral("drawing-tabs")).toInt());
    if (drawing_tabs > 0) {
        Connection project = Connection::open(study);
        Transaction transaction(project);
        const QList<NodeSummary> all_nodes = get_nodes(project);
        for (int i = 0; i < drawing_tabs; ++i) {
            fixtures::FixturePage sheet;
            sheet.media_box = "[0 0 2384 1684]";
            sheet.content = fixtures::drawing_sheet_content(i, 2384, 1684, 2000);
            const std::optional<qint64> drawing =
                insert_drawing(project, QStringLiteral("PID-%1").arg(i + 1), QString(), QString(), fixtures::make_pdf({sheet}));
            for (const NodeSummary& n : all_nodes)
                if (drawing)
                    insert_node_drawing(project, n.id, *drawing);
        }
        transaction.commit();
        project.close();
    }

    ReviewApp window;
    if (window.startup_failed())
        return 1;
    window.resize(1600, 1000);
    window.show();
    window._open_recent_file(study);
    if (!window.has_project()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(study));
        return 1;
    }
    ReviewManager* review = window.review_manager;
    QTableWidget* deviations = review->table(Sheet::Deviations);
    QTableWidget* causes = review->table(Sheet::Causes);
    QTableWidget* consequences = review->table(Sheet::Consequences);
    QListWidget* safeguard_list = review->pick_list(Sheet::Safeguards)->list();

    bool all_met = true;
    Series first{"entering the Review page, first time", {}, {}};
    timed(first, [&] { window.show_view(7); });
    const int nodes = review->node_selector()->count();
    std::printf("Review page on %s: %d nodes; pick lists of %d causes, %d consequences, %d safeguards, %d actions\n",
                qPrintable(parser.positionalArguments().first()), nodes,
                review->pick_list(Sheet::Causes)->list()->count(), review->pick_list(Sheet::Consequences)->list()->count(),
                safeguard_list->count(), review->pick_list(Sheet::Actions)->list()->count());

    Series enter{"entering the Review page", {}, {}};
    Series node{"changing node", {}, {}};
    Series deviation{"selecting a deviation", {}, {}};
    Series cause{"selecting a cause", {}, {}};
    Series consequence{"selecting a consequence", {}, {}};
    Series tick{"ticking a pick-list entry (safeguard)", {}, {}};
    Series untick{"unticking a pick-list entry (safeguard)", {}, {}};
    Series tick_plain{"ticking, no journal (reference)", {}, {}};
    Series untick_plain{"unticking, no journal (reference)", {}, {}};
    Series reload{"reloading all four pick lists", {}, {}};
    Series reload_changed{"reloading all four pick lists, file changed", {}, {}};

    for (int round = 0; round < rounds; ++round) {
        window.show_view(ReviewApp::NO_PROJECT_PAGE);
        timed(enter, [&] { window.show_view(7); });

        // Node 0 is shown on entry; go to another one, away from the ends of the list.
        const int node_index = nodes > 1 ? 1 + (round * 37) % (nodes - 1) : 0;
        timed(node, [&] { review->node_selector()->setCurrentIndex(node_index); });

        const int deviation_rows = stored_rows(deviations);
        if (deviation_rows == 0)
            continue;
        timed(deviation, [&] { deviations->setCurrentCell(round % deviation_rows, 1); });

        const int cause_rows = stored_rows(causes);
        if (cause_rows == 0)
            continue;
        timed(cause, [&] { causes->setCurrentCell(round % cause_rows, 1); });

        const int consequence_rows = stored_rows(consequences);
        if (consequence_rows > 0)
            timed(consequence, [&] { consequences->setCurrentCell(round % consequence_rows, 1); });

        // An entry from the middle of the list, not ticked under this cause.
        QListWidgetItem* entry = nullptr;
        for (int i = safeguard_list->count() / 2; i < safeguard_list->count() && !entry; ++i)
            if (safeguard_list->item(i)->checkState() == Qt::Unchecked)
                entry = safeguard_list->item(i);
        if (entry) {
            const bool journal = round % 2 == 0;
            if (StudySession* session = window.study_session())
                session->set_recording(journal);
            const QString text = entry->text();
            timed(journal ? tick : tick_plain, [&] { entry->setCheckState(Qt::Checked); });
            // The list is rebuilt once the new safeguard's row is selected: find the entry again.
            settle();
            const QList<QListWidgetItem*> again = safeguard_list->findItems(text, Qt::MatchExactly);
            if (!again.isEmpty() && again.first()->checkState() == Qt::Checked)
                timed(journal ? untick : untick_plain, [&] { again.first()->setCheckState(Qt::Unchecked); });
            settle();
            if (StudySession* session = window.study_session())
                session->set_recording(true);
        }

        timed(reload, [&] { review->load_all_lists(); });
        timed(reload_changed, [&] {
            for (Sheet sheet : {Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions})
                review->pick_list(sheet)->invalidate();
            review->load_all_lists();
        });
    }

    std::printf("\n");
    for (const Series* series : {&first, &enter, &node, &deviation, &cause, &consequence, &tick, &untick, &tick_plain,
                                 &untick_plain, &reload, &reload_changed})
        report(*series, all_met);
    std::printf("\nundo journal cost: ticking %.2fx, unticking %.2fx of the same step without it (median wall); "
                "cpu %.2fx, %.2fx\n",
                median_of(tick.ms) / std::max(0.001, median_of(tick_plain.ms)),
                median_of(untick.ms) / std::max(0.001, median_of(untick_plain.ms)),
                median_of(tick.cpu_ms) / std::max(0.001, median_of(tick_plain.cpu_ms)),
                median_of(untick.cpu_ms) / std::max(0.001, median_of(untick_plain.cpu_ms)));
    std::printf("\n%s\n", all_met ? "all targets met" : "some targets missed");
    window.close_project();
    return 0;
}
