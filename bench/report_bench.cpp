// Word reports at study scale: for each project file (see make_study; 20 nodes give 2,880 register
// rows, 200 nodes 28,800) one child process per report builds the context, renders the default
// template and writes the documents, and prints its processor time, wall time and peak memory.
// Targets on a 2-core machine: Risk Ranking of the large study under 2 s of processor time and
// 300 MB; the Minutes under 4 s and 400 MB; both growing linearly (10x the rows in at most 12x the
// time); 500 closeout sheets (no attachments) under 5 s.
//   report_bench SMALL.db LARGE.db [--rounds 3] [--report risk-ranking|minutes|closeouts]
#include "core/connection.h"
#include "reports/action_list_report.h"
#include "reports/closeout_report.h"
#include "reports/minutes_report.h"
#include "reports/risk_ranking_report.h"

#include <QCommandLineParser>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace tolvane;

namespace {

// Sums user and system time over all threads of this process, without its children. Seconds and
// microseconds are added apart: 1 s user plus 0 s system, with 900,000 and 300,000 microseconds,
// gives 1 + 1.2 = 2.2. The value counts from process start, so callers subtract two readings.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The high-water mark of the whole process, which never falls again; this is why main gives each
// study a fresh child. Dividing by 1024 yields megabytes because Linux reports ru_maxrss in
// kilobytes.
double peak_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// One report of one study in this process: the median of the rounds.
int measure(const QString& study, int rounds, const QString& report)
{
    // Any kind other than minutes or closeouts counts as risk ranking, here and in the last branch
    // of the round loop.
    const QString template_file = report == u"minutes" ? QStringLiteral("minutes.docx")
        : report == u"closeouts"                        ? QStringLiteral("closeoutsheet.docx")
                                                        : QStringLiteral("riskranking.docx");
    QFile file(QStringLiteral(TOLVANE_TEMPLATE_DIR "/") + template_file);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the default template (build the report_templates target)\n");
        return 1;
    }
    // Read once, ahead of the rounds, so loading the template is in no measured time.
    const QByteArray template_bytes = file.readAll();
    // Closeout sheets store the document numbers they derive: they run on a copy.
    QTemporaryDir out;
    // The copy is made once, so whatever the first round stores in it is there for the later
    // rounds. It lives in the temporary folder, which is declared before the connection and
    // therefore removed only after the connection is destroyed.
    QString source = study;
    if (report == u"closeouts") {
        source = out.filePath(QStringLiteral("study.db"));
        QFile::copy(study, source);
    }
    Connection project = Connection::open(source, report == u"closeouts" ? Connection::OpenMode::ReadWrite
                                                                          : Connection::OpenMode::ReadOnly);
    // Capped at 500 to match the closeout target; a study with fewer actions yields a shorter
    // list. The query runs before the timer starts but still counts towards peak memory.
    QList<CloseoutAction> actions;
    for (const ActionListRow& row : action_list_rows(project))
        if (actions.size() < 500)
            actions.append({row.id, row.number});
    QList<double> cpu, wall;
    qint64 bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double start = cpu_seconds();
        const QString folder = out.filePath(QStringLiteral("round%1").arg(i));
        QDir().mkpath(folder);
        if (report == u"minutes") {
            const MinutesResult result =
                generate_minutes_report(project, Connection(), folder, template_bytes, MinutesOptions{false, false});
            // Processor time is taken right after the generator returns, before the result file is
            // looked up.
            cpu << cpu_seconds() - start;
            bytes = QFileInfo(result.path).size();
        } else if (report == u"closeouts") {
            const CloseoutResult result = generate_closeout_sheets(project, Connection(), folder, template_bytes, actions);
            cpu << cpu_seconds() - start;
            // For closeouts this holds the number of sheets, not a size; main changes the column
            // heading to match.
            bytes = result.files.size();
        } else {
            const QString path = generate_risk_ranking_report(project, Connection(), folder, template_bytes);
            cpu << cpu_seconds() - start;
            bytes = QFileInfo(path).size();
        }
        wall << double(timer.nsecsElapsed()) / 1e9;
        // Deleted after both clocks are read, so clean-up costs are not measured and output does
        // not pile up over the rounds.
        QDir(folder).removeRecursively();
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    // The median is the middle of the sorted list: index 1 of 3 rounds, or the upper middle, index
    // 2, of 4. The list is never empty because main passes at least one round. The keys must match
    // those main reads back.
    const QJsonObject result{{QStringLiteral("cpu_s"), cpu[cpu.size() / 2]},
                             {QStringLiteral("wall_s"), wall[wall.size() / 2]},
                             {QStringLiteral("peak_mb"), peak_mb()},
                             {QStringLiteral("docx_bytes"), bytes}};
    // main parses the child's entire standard output as one JSON document, so nothing else may be
    // printed there.
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("studies"), QStringLiteral("project files, smallest first"));
    parser.addOption(
        {QStringLiteral("rounds"), QStringLiteral("renderings per study"), QStringLiteral("n"), QStringLiteral("3")});
    // Set by main itself when it starts a child; only the first study is then measured.
    parser.addOption({QStringLiteral("one"), QStringLiteral("measure one study in this process")});
    parser.addOption({QStringLiteral("report"), QStringLiteral("risk-ranking (default), minutes or closeouts"),
                      QStringLiteral("kind"), QStringLiteral("risk-ranking")});
    parser.process(app);
    // Text that is not a number converts to 0 and so becomes one round.
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    const QStringList studies = parser.positionalArguments();
    // showHelp ends the process with code 2, so the first study exists from here on.
    if (studies.isEmpty())
        parser.showHelp(2);
    const QString report = parser.value(QStringLiteral("report"));
    if (parser.isSet(QStringLiteral("one")))
        return measure(studies.first(), rounds, report);

    std::printf("%s\n%-40s %10s %10s %10s %12s\n", qPrintable(report), "study", "cpu s", "wall s", "peak MB",
                report == u"closeouts" ? "sheets" : "docx bytes");
    QList<double> cpu;
    for (const QString& study : studies) {
        QProcess child;
        // Starts this same executable again, one study at a time, so runs do not compete for the
        // processor.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), QStringLiteral("--rounds"), QString::number(rounds), QStringLiteral("--report"),
                     report, study});
        // -1 lifts the default 30-second limit, as large studies may take longer. A child that
        // cannot start or returns non-zero stops the whole run, after its error text is passed on.
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "%s", child.readAllStandardError().constData());
            return 1;
        }
        const QJsonObject r = QJsonDocument::fromJson(child.readAllStandardOutput()).object();
        cpu << r.value(QStringLiteral("cpu_s")).toDouble();
        std::printf("%-40s %10.3f %10.3f %10.1f %12lld\n", qPrintable(QFileInfo(study).fileName()),
                    r.value(QStringLiteral("cpu_s")).toDouble(), r.value(QStringLiteral("wall_s")).toDouble(),
                    r.value(QStringLiteral("peak_mb")).toDouble(),
                    qint64(r.value(QStringLiteral("docx_bytes")).toDouble()));
    }
    // Compares only the first and last study, hence smallest first: 0.15 s and 1.5 s print 10.00,
    // to be held against the limit of 12 for ten times the rows. A first time of zero prints no
    // ratio, avoiding a division by zero.
    if (cpu.size() >= 2 && cpu.first() > 0)
        std::printf("processor time ratio last/first: %.2f\n", cpu.last() / cpu.first());
    return 0;
}
