// Closing the main window on a study, as a user does after a workshop: opens a copy of the study in
// the real window (offscreen), visits every page, then times the close (what is typed is stored,
// imports waited for, both databases compacted and closed) and the window's destruction, each in
// wall and processor time, over several rounds. Target on a 2-core machine: close plus destruction
// under 300 ms on the example study (`tolvane-cli example` prints its path). What runs after the
// window is gone (the application object, static engines such as the spelling dictionaries, the
// process's exit) is not in these figures: time the whole program for that.
//   close_bench STUDY.db [--rounds 5]
#include "app/review_app.h"
#include "bench_support.h"
#include "core/paths.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

using bench::median_of;
using bench::process_cpu_ms;

struct Times
{
    std::vector<double> wall;
    std::vector<double> cpu;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times closing the main window on a study."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("study"), QStringLiteral("A project file, such as the example study."));
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Closes to time."), QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir data_dir;
    QDir(data_dir.path()).mkpath(QStringLiteral("data"));
    set_data_root(data_dir.path());

    Times close_times;
    Times destroy_times;
    for (int round = 0; round < rounds; ++round) {
        const QString study = data_dir.filePath(QStringLiteral("study-%1.db").arg(round));
        if (!QFile::copy(parser.positionalArguments().first(), study)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(parser.positionalArguments().first()));
            return 1;
        }
        auto window = std::make_unique<ReviewApp>();
        if (window->startup_failed())
            return 1;
        window->resize(1280, 800);
        window->show();
        window->_open_recent_file(study);
        if (!window->has_project()) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(study));
            return 1;
        }
        for (int page = 1; page <= 9; ++page) {
            window->show_view(page);
            bench::settle(3000);
        }
        window->show_view(7);
        bench::settle(3000);

        double cpu = process_cpu_ms();
        QElapsedTimer timer;
        timer.start();
        window->close();
        close_times.wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        close_times.cpu.push_back(process_cpu_ms() - cpu);

        cpu = process_cpu_ms();
        timer.restart();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        destroy_times.wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        destroy_times.cpu.push_back(process_cpu_ms() - cpu);
    }
    const double total = median_of(close_times.wall) + median_of(destroy_times.wall);
    std::printf("close (store, wait, compact, close)   median %7.1f ms wall, %7.1f ms cpu\n",
                median_of(close_times.wall), median_of(close_times.cpu));
    std::printf("window destroyed                      median %7.1f ms wall, %7.1f ms cpu\n",
                median_of(destroy_times.wall), median_of(destroy_times.cpu));
    std::printf("window close and destruction          median %7.1f ms wall (target 300 ms)%s\n", total,
                total < 300.0 ? "" : "  ** over target");
    return total < 300.0 ? 0 : 1;
}
