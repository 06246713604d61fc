// Undo at study scale: on copies of a project file (see make_study), deletes the node with the most
// causes with the undo journal recording, takes the delete back and makes it again, and times the
// same delete on a copy without the journal as the reference. Prints medians of wall and processor
// time and the journal's cost as a ratio to the reference.
// Target on a 2-core machine: the undo of a 500-cause node within 1 s (worst run).
//   make_study node.db --nodes 2 --deviations 10 --causes 50
//   undo_bench node.db [--rounds 5]
#include "bench_support.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/study_session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

// Holds the samples of one measured step. ms and cpu_ms run in parallel: timed() appends one value
// to both per run, so the same index in the two vectors belongs to the same run.
struct Series
{
    const char* name;
    std::vector<double> ms;
    std::vector<double> cpu_ms;
};

// Runs the step once and appends its wall and processor time to the series. If the step throws,
// nothing is appended and the two vectors keep the same length.
void timed(Series& series, const std::function<void()>& step)
{
    const double cpu_start = bench::thread_cpu_ms();
    QElapsedTimer timer;
    timer.start();
    step();
    // The timer counts nanoseconds and dividing by 1e6 gives milliseconds, so 2,500,000 ns is
    // stored as 2.5.
    series.ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    series.cpu_ms.push_back(bench::thread_cpu_ms() - cpu_start);
}

double worst_of(const std::vector<double>& values)
{
    // max_element returns end() for an empty vector, which must not be dereferenced, so no samples
    // gives 0.
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void report(const Series& series)
{
    std::printf("%-34s median %8.1f  worst %8.1f ms | cpu median %8.1f  worst %8.1f ms\n", series.name,
                bench::median_of(series.ms), worst_of(series.ms), bench::median_of(series.cpu_ms),
                worst_of(series.cpu_ms));
}

// The table name is pasted into the SQL because an identifier cannot be bound as a parameter, so
// pass literals here. Returns -1 when the query yields no value, which no real count can equal.
qint64 count(const Connection& c, const char* table)
{
    return scalar_int(c, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).value_or(-1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times undo and redo of deleting the largest node of a study."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("study"), QStringLiteral("A project file written by make_study."));
    parser.addOption(
        {QStringLiteral("rounds"), QStringLiteral("Runs of each step."), QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString source = parser.positionalArguments().first();
    // toInt() gives 0 for text that is not a number, so "abc", "0" and "-3" all lead to one round.
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QTemporaryDir dir;
    Series plain{"delete node, no journal", {}, {}};
    Series journaled{"delete node, journal on", {}, {}};
    Series undo{"undo the delete", {}, {}};
    Series redo{"redo the delete", {}, {}};
    Series start{"start recording (on opening)", {}, {}};
    qint64 node = 0;
    qint64 causes = 0;
    qint64 rows = 0;
    bool restored = true;
    for (int round = 0; round < rounds; ++round) {
        const QString a = dir.filePath(QStringLiteral("a%1.db").arg(round));
        const QString b = dir.filePath(QStringLiteral("b%1.db").arg(round));
        // A delete changes its file, so each round takes two fresh copies: b for the reference run
        // and a for the run with the journal.
        if (!QFile::copy(source, a) || !QFile::copy(source, b)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            return 1;
        }
        Connection reference = Connection::open(b);
        // The node is picked once. Later rounds copy the same source, so its id is valid in them
        // too.
        if (round == 0) {
            Query q(reference,
                    QStringLiteral("SELECT nd.node_id, count(*) FROM causes c JOIN node_deviations nd "
                                   "ON nd.id = c.deviation_id GROUP BY nd.node_id ORDER BY count(*) DESC LIMIT 1"));
            if (!q.next()) {
                std::fprintf(stderr, "%s has no causes\n", qPrintable(source));
                return 1;
            }
            node = q.int64(0);
            causes = q.int64(1);
        }
        timed(plain, [&] { delete_node(reference, node); });
        reference.close();

        Connection project = Connection::open(a);
        const qint64 before = count(project, "causes") + count(project, "consequences") + count(project, "safeguards") +
            count(project, "consequence_category_ratings") + count(project, "cause_actions");
        std::unique_ptr<StudySession> started;
        // The session is built inside the timed step but must outlive it, hence the pointer
        // declared outside the lambda.
        timed(start, [&] { started = std::make_unique<StudySession>(project); });
        StudySession& session = *started;
        // Closing the step is timed together with the delete, so the cost of finishing the journal
        // entry counts towards the journal.
        timed(journaled, [&] {
            delete_node(project, node);
            session.close_pending_step();
        });
        const qint64 after = count(project, "causes") + count(project, "consequences") + count(project, "safeguards") +
            count(project, "consequence_category_ratings") + count(project, "cause_actions");
        // With 900 rows before and 300 after, 600 is reported. The value is overwritten in each
        // round and the last one is printed.
        rows = before - after;
        UndoOutcome outcome;
        timed(undo, [&] { outcome = session.undo(); });
        // One failed round keeps this false for good. The check compares the summed row count of
        // the five tables, not their contents.
        restored = restored && outcome.done &&
            count(project, "causes") + count(project, "consequences") + count(project, "safeguards") +
                    count(project, "consequence_category_ratings") + count(project, "cause_actions") ==
                before;
        // The redo is judged by its done flag alone; rows are not counted again.
        timed(redo, [&] { outcome = session.redo(); });
        restored = restored && outcome.done;
        project.close();
    }

    std::printf("Undo on %s: node %lld with %lld causes, %lld worksheet rows deleted by its cascade\n\n",
                qPrintable(source), node, causes, rows);
    for (const Series* series : {&start, &plain, &journaled, &undo, &redo})
        report(*series);
    // The floor of 0.001 ms keeps a reference time of zero from dividing by zero. Medians of 120
    // ms and 80 ms give 1.50x.
    const double ratio = bench::median_of(journaled.ms) / std::max(0.001, bench::median_of(plain.ms));
    const double cpu_ratio = bench::median_of(journaled.cpu_ms) / std::max(0.001, bench::median_of(plain.cpu_ms));
    std::printf("\njournal cost on the delete: %.2fx wall, %.2fx cpu of the delete without it\n", ratio, cpu_ratio);
    // The slowest round decides, and exactly 1000.0 ms already misses the target.
    const bool met = restored && worst_of(undo.ms) < 1000.0;
    std::printf("%s\n",
                !restored ? "undo did not restore every row"
                    : met ? "target met (undo < 1 s)"
                          : "undo over 1 s");
    // The exit code reports whether the undo and redo worked. A slow undo prints its message but
    // still returns 0.
    return restored ? 0 : 1;
}
