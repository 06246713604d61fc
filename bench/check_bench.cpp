// The study check at study scale: on make_study's default study (200 nodes, 28,800 consequences) the
// whole check, read-only, in processor time. Target: under 1 s. The spelling part runs when the
// word list is installed; its dictionary loading is timed apart (it happens once per program run).
//   check_bench STUDY.db [--rounds 5]
#include "core/connection.h"
#include "spellcheck/engine/spell_engine.h"
#include "study_check/study_check.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <ctime>

#include <algorithm>
#include <cstdio>

using namespace tolvane;

namespace {

// Covers all threads of the process, so work that a check handed to another thread would count
// too, while time spent waiting does not.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Sorts its own copy, so the caller's order is kept. Five rounds give index 2, the true middle; an
// even count gives the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("study"), QStringLiteral("project file made by make_study"));
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("runs of each measurement"), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1 || !QFileInfo(parser.positionalArguments().first()).isFile()) {
        std::fprintf(stderr, "usage: check_bench STUDY.db [--rounds 5]\n");
        return 2;
    }
    // toInt gives 0 for text that is not a number, and max lifts this to one round, so each median
    // has a value to pick.
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    Connection project = Connection::open(parser.positionalArguments().first(), Connection::OpenMode::ReadOnly);
    const qint64 consequences = scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM consequences")).value_or(0);

    std::vector<double> plain;
    qsizetype found = 0;
    for (int i = 0; i < rounds; ++i) {
        const double start = cpu_seconds();
        // The count is overwritten in each round; the line printed below shows the last one.
        found = check_study(project).size();
        plain.push_back(cpu_seconds() - start);
    }
    std::printf("study: %lld consequences, %lld findings without spelling\n", static_cast<long long>(consequences),
                static_cast<long long>(found));
    std::printf("check without spelling: median %.3f s CPU over %d runs (target < 1 s)\n", median(plain), rounds);

    const SpellEngine::Sources sources = SpellEngine::Sources::standard();
    // One installed file is enough to go on. An empty list also ends here, with exit code 0, since
    // a missing word list is not a failure.
    if (std::none_of(sources.frequency_files.begin(), sources.frequency_files.end(),
                     [](const QString& f) { return QFileInfo(f).isFile(); })) {
        std::printf("check with spelling: not measured (the word list is not installed)\n");
        return 0;
    }
    SpellEngine engine(Connection(), sources);
    const double load_start = cpu_seconds();
    // Waiting here keeps the loading out of the first spelled round.
    engine.wait_for_dictionaries();
    std::printf("spelling dictionaries: loaded in %.3f s CPU (once per run of the program)\n",
                cpu_seconds() - load_start);
    std::vector<double> spelled;
    for (int i = 0; i < rounds; ++i) {
        const double start = cpu_seconds();
        // The word test passed as second argument adds the spelling part, so this count includes
        // spelling findings and replaces the one printed above.
        found = check_study(project, [&engine](const QString& word) { return engine.is_misspelled(word); }).size();
        spelled.push_back(cpu_seconds() - start);
    }
    std::printf("check with spelling: median %.3f s CPU over %d runs, %lld findings (target < 1 s)\n", median(spelled),
                rounds, static_cast<long long>(found));
    return 0;
}
