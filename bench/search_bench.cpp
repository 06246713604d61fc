// Search across the study at study scale: on make_study's default study, the index read once, then
// every keystroke of a few typed queries searched as the box does (at most 501 hits), in processor
// time. Target: median under 50 ms per keystroke.
//   search_bench STUDY.db
#include "core/connection.h"
#include "search/study_search.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <ctime>

#include <algorithm>
#include <cstdio>

using namespace tolvane;

namespace {

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1 || !QFileInfo(args.first()).isFile()) {
        std::fprintf(stderr, "usage: search_bench STUDY.db\n");
        return 2;
    }
    Connection project = Connection::open(args.first(), Connection::OpenMode::ReadOnly);
    const double load_start = cpu_seconds();
    const StudySearchIndex index = StudySearchIndex::load(project);
    const double load = cpu_seconds() - load_start;
    std::printf("index: %lld texts read and folded in %.3f s CPU (once, and again after an edit)\n",
                static_cast<long long>(index.size()), load);

    // Common and rare words, accents typed or not, and a query that matches nothing.
    const QStringList queries{QStringLiteral("overpressure"),
                              QStringLiteral("tube rupture in e-12"),
                              QStringLiteral("PSV"),
                              QStringLiteral("loss of cooling water"),
                              QStringLiteral("déjà vu nowhere"),
                              QStringLiteral("operator"),
                              QStringLiteral("high-high level trip")};
    std::vector<double> times;
    double worst = 0;
    QString worst_query;
    for (const QString& query : queries) {
        for (qsizetype n = 1; n <= query.size(); ++n) {
            const QString typed = query.left(n);
            const double start = cpu_seconds();
            const qsizetype hits = index.search(typed, 501).size();
            const double took = cpu_seconds() - start;
            (void)hits;
            times.push_back(took);
            if (took > worst) {
                worst = took;
                worst_query = typed;
            }
        }
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf(
        "keystrokes: %zu, median %.2f ms CPU, 90th percentile %.2f ms, worst %.2f ms ('%s') (target median < 50 ms)\n",
        times.size(), median * 1e3, times[times.size() * 9 / 10] * 1e3, worst * 1e3, qPrintable(worst_query));
    // Every hit of a common word, as the command line lists them.
    const double all_start = cpu_seconds();
    const qsizetype all = index.search(QStringLiteral("pump")).size();
    std::printf("all %lld hits of 'pump': %.2f ms CPU\n", static_cast<long long>(all),
                (cpu_seconds() - all_start) * 1e3);
    return 0;
}
