// Outputs written onto a full disk: each command says "No space left on device", exits 1, keeps the
// old output as it was and leaves no half-written file behind.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/standard_error_capture.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "small_disk.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

bool write_all(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every file under `folder` with its size, the filler left out.
QStringList files_under(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != QStringLiteral("filler"))
            files << QStringLiteral("%1 %2").arg(QDir(folder).relativeFilePath(path)).arg(it.fileInfo().size());
    }
    files.sort();
    return files;
}

} // namespace

class TestFullDisk final : public QObject
{
    Q_OBJECT

private slots:
    void full_disk_keeps_the_old_output_data();
    void full_disk_keeps_the_old_output();
};

void TestFullDisk::full_disk_keeps_the_old_output_data()
{
    QTest::addColumn<QString>("command"); // {disk}: the full disk; {study}, {pdf}: inputs elsewhere
    QTest::addColumn<QString>("old");     // an output already there, on the full disk
    QTest::newRow("pdf rotate") << u"pdf rotate {pdf} --degrees 90 --out {disk}/o.pdf"_s << u"o.pdf"_s;
    QTest::newRow("pdf flatten") << u"pdf flatten {pdf} --out {disk}/o.pdf"_s << u"o.pdf"_s;
    QTest::newRow("pdf split") << u"pdf split {pdf} --out {disk}/pages"_s << u"pages/three - 01.pdf"_s;
    QTest::newRow("export-annotated") << u"export-annotated {study} --out {disk}/x --drawings"_s
                                      << u"x/drawings/D-1.pdf"_s;
    QTest::newRow("export-annotated --merged") << u"export-annotated {study} --out {disk}/x --drawings --merged"_s
                                               << u"x/drawings.pdf"_s;
    QTest::newRow("report minutes") << u"report minutes {study} --out {disk}/r"_s << u"r/minutes/Minutes.docx"_s;
    QTest::newRow("export-excel") << u"export-excel {study} --out {disk}/book.xlsx"_s << u"book.xlsx"_s;
    // The backup beside the study cannot be made: nothing is cleared.
    QTest::newRow("clear") << u"clear {disk}/study.db --categories nodes"_s << u"study.db"_s;
}

void TestFullDisk::full_disk_keeps_the_old_output()
{
    QFETCH(QString, command);
    QFETCH(QString, old);
    test::SmallDisk disk(4 * 1024 * 1024);
    if (!disk.mounted())
        QSKIP("a small file system cannot be mounted here");
    test::TempEnvironment env;
    QVERIFY(test::install_report_templates(env));
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    {
        Connection project = Connection::open(study);
        QVERIFY(insert_drawing(project, QStringLiteral("D-1"), QString(), QString(), fixtures::numbered_pdf(1)));
    }
    const QString pdf = env.path(QStringLiteral("three.pdf"));
    QVERIFY(write_all(pdf, fixtures::numbered_pdf(3)));

    const QString old_path = disk.path(old);
    const QByteArray old_bytes = old == QStringLiteral("study.db") ? test::read_file(study) : QByteArray("the old output");
    QVERIFY(write_all(old_path, old_bytes));
    const QStringList before = files_under(disk.path(QString()));
    QVERIFY(disk.fill());

    // Split before the paths go in: the temporary folders may hold spaces.
    QStringList arguments = command.split(QLatin1Char(' '));
    for (QString& a : arguments)
        a.replace(QStringLiteral("{disk}"), disk.path(QString()))
            .replace(QStringLiteral("{study}"), study)
            .replace(QStringLiteral("{pdf}"), pdf);
    // Libraries that print their failures are heard only through our one line on the command's
    // standard error, never by their own raw lines.
    StandardErrorCapture raw;
    const test::CliResult r = test::run_cli(arguments);
    const QByteArray printed = raw.finish();
    QVERIFY2(!printed.contains("[ERROR]") && !printed.contains("[WARNING]"), printed.constData());
    QVERIFY2(r.code == 1, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.out, r.err)));
    QVERIFY2(r.err.contains(QStringLiteral("No space left on device")), qPrintable(r.err));
    for (const char* vague : {"Unknown error", "Read error", "Seek error", "Write error"})
        QVERIFY2(!r.err.contains(QLatin1String(vague)), qPrintable(r.err));
    QCOMPARE(test::read_file(old_path), old_bytes);
    // Nothing half-written is left: no new file, not even an empty one (folders may stay).
    QCOMPARE(files_under(disk.path(QString())), before);
}

TOLVANE_TEST_GUILESS_MAIN(TestFullDisk)
#include "test_full_disk.moc"
