// Closing the main window on a study, as a user does after a workshop: opens a copy of the study in
// the real window (offscreen), visits every page, then times the close (what is typed is stored,
// imports waited for, both databases compacted and closed) and the window's destruction, each in
// wall and processor time, over several rounds. Target on a 2-core machine: close plus destruction
// under 300 ms on the example study (`tolvane-cli example` prints its path). What runs after the
// window is gone (the application object, static engines such as the spelling dictionaries, the
// process's exit) is not in these figures: --whole-program times that too. It runs the program's
// own start-up in a child process per round, with the spelling dictionaries loaded as after any
// real session, closes the main window and times from the close to the end of the process, both
// in wall time and in the child's processor time after the close.
//   close_bench STUDY.db [--rounds 5] [--whole-program]
#include "app/review_app.h"
#include "app/startup.h"
#include "bench_support.h"
#include "core/paths.h"
#include "spellcheck/engine/spell_engine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>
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

double children_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The child of --whole-program: the program as main() runs it, on `study`. Prints the monotonic
// time and its processor time just before the window closes; the parent reads them.
int run_child(QApplication& app, const QString& study, bool early)
{
    QTimer::singleShot(0, &app, [study, early] {
        ReviewApp* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<ReviewApp*>(top))
                window = found;
        if (!window) {
            std::fprintf(stderr, "no main window\n");
            QCoreApplication::exit(1);
            return;
        }
        window->_open_recent_file(study);
        if (!window->has_project()) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(study));
            QCoreApplication::exit(1);
            return;
        }
        if (!early) {
            for (int page = 1; page <= 9; ++page) {
                window->show_view(page);
                bench::settle(2000);
            }
            window->show_view(7);
            get_engine(window->db_connection).wait_for_dictionaries();
            bench::settle(2000);
        }
        std::printf("closing %.3f %.3f\n", monotonic_ms(), process_cpu_ms());
        std::fflush(stdout);
        window->close();
    });
    return run(&app, nullptr);
}

int whole_program(const QString& self, const QString& source, const QString& folder, int rounds, bool early)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        const QString study = QDir(folder).filePath(QStringLiteral("whole-%1.db").arg(round));
        if (!QFile::copy(source, study)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            return 1;
        }
        const double children_before = children_cpu_ms();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("--child"), QStringLiteral("--data"), folder, study};
        if (early)
            arguments << QStringLiteral("--early");
        child.start(self, arguments);
        if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "the program did not end cleanly (exit code %d)\n", child.exitCode());
            return 1;
        }
        const double ended = monotonic_ms();
        const QStringList fields = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char(' '));
        if (fields.size() != 3 || fields[0] != QStringLiteral("closing")) {
            std::fprintf(stderr, "the program printed no closing time\n");
            return 1;
        }
        wall.push_back(ended - fields[1].toDouble());
        // The child's whole processor time, by the kernel's account of the reaped child, less what
        // it had used when it began to close.
        cpu.push_back(children_cpu_ms() - children_before - fields[2].toDouble());
    }
    const double median = median_of(wall);
    std::printf("%s median %7.1f ms wall, %7.1f ms cpu (target 300 ms)%s\n",
                early ? "closed at once, to the end of the program" : "close to the end of the program       ", median,
                median_of(cpu), median < 300.0 ? "" : "  ** over target");
    return median < 300.0 ? 0 : 1;
}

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
    parser.addOption({QStringLiteral("whole-program"), QStringLiteral("Time from the close to the end of the process.")});
    parser.addOption({QStringLiteral("early"),
                      QStringLiteral("With --whole-program: close as soon as the study is open, before the spelling "
                                     "dictionaries have loaded.")});
    QCommandLineOption child_option(QStringLiteral("child"));
    child_option.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption data_option(QStringLiteral("data"), QString(), QStringLiteral("folder"));
    data_option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(child_option);
    parser.addOption(data_option);
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QStandardPaths::setTestModeEnabled(true);
    if (parser.isSet(child_option)) {
        set_data_root(parser.value(data_option));
        return run_child(app, parser.positionalArguments().first(), parser.isSet(QStringLiteral("early")));
    }
    QTemporaryDir data_dir;
    QDir(data_dir.path()).mkpath(QStringLiteral("data"));
    set_data_root(data_dir.path());
    if (parser.isSet(QStringLiteral("whole-program")))
        return whole_program(QCoreApplication::applicationFilePath(), parser.positionalArguments().first(),
                             data_dir.path(), rounds, parser.isSet(QStringLiteral("early")));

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
