// What tolvane-cli says about outputs it wrote only in part: stored PDFs that cannot be read are
// listed as errors and not written while the good ones are; an output left incomplete exits 1, what
// the output is complete without is a warning (exit 0); standard output carries only the command's
// output, the JSON of --json included, and messages name the user's files, never our temporary ones.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "test_main.h"
#include "test_support.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// A page tree whose only kid is itself (qpdf finds the cross-reference table by scanning).
const QByteArray PAGE_LOOP = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                             "2 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n"
                             "trailer\n<< /Root 1 0 R /Size 3 >>\n%%EOF\n";

// Two good drawing PDFs and five that cannot be read.
void add_drawings(const Connection& project)
{
    QVERIFY(insert_drawing(project, QStringLiteral("Good-1"), QString(), QString(), fixtures::numbered_pdf(1)));
    const QByteArray three = fixtures::numbered_pdf(3);
    QVERIFY(insert_drawing(project, QStringLiteral("Truncated"), QString(), QString(), three.left(three.size() / 2)));
    fixtures::FixtureOptions locked;
    locked.user_password = "secret";
    locked.owner_password = "also secret";
    QVERIFY(insert_drawing(project, QStringLiteral("Password"), QString(), QString(),
                           fixtures::make_pdf({fixtures::FixturePage{}}, locked)));
    QVERIFY(insert_drawing(project, QStringLiteral("Loop"), QString(), QString(), PAGE_LOOP));
    QVERIFY(insert_drawing(project, QStringLiteral("Empty"), QString(), QString(), QByteArray("")));
    QByteArray random(4096, Qt::Uninitialized);
    QRandomGenerator generator(27);
    for (char& c : random)
        c = static_cast<char>(generator.bounded(256));
    QVERIFY(insert_drawing(project, QStringLiteral("Random"), QString(), QString(), random));
    QVERIFY(insert_drawing(project, QStringLiteral("Good-2"), QString(), QString(), fixtures::numbered_pdf(2)));
}

// The files under `folder`, as paths relative to it.
QStringList files_under(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestCliOutputs final : public QObject
{
    Q_OBJECT

private slots:
    void partial_outputs_data();
    void partial_outputs();
};

void TestCliOutputs::partial_outputs_data()
{
    QTest::addColumn<QString>("command"); // {study}, {out}
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // on standard error
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("pages"); // of the one merged PDF among the files, when there is one

    QTest::newRow("export-annotated") << u"export-annotated {study} --out {out} --drawings"_s << 1
                                      << u"Errors:\n"_s << QStringList{u"drawings/Good-1.pdf"_s, u"drawings/Good-2.pdf"_s}
                                      << 0;
    QTest::newRow("export-annotated --json") << u"export-annotated {study} --out {out} --drawings --json"_s << 1
                                             << u"Failed to log error"_s
                                             << QStringList{u"drawings/Good-1.pdf"_s, u"drawings/Good-2.pdf"_s} << 0;
    QTest::newRow("export-annotated --merged --json")
        << u"export-annotated {study} --out {out} --drawings --merged --json"_s << 1 << u"Failed to log error"_s
        << QStringList{u"drawings.pdf"_s} << 3;
    QTest::newRow("export-excel --pdfs") << u"export-excel {study} --out {out}/book.xlsx --sections drawings --pdfs"_s
                                         << 1 << u"Errors:\nTruncated: "_s
                                         << QStringList{u"Drawings/Good-1.pdf"_s, u"Drawings/Good-2.pdf"_s, u"book.xlsx"_s}
                                         << 0;
    QTest::newRow("report minutes") << u"report minutes {study} --out {out}"_s << 1
                                    << u"Errors:\nDrawings: drawings.pdf (2 drawing(s)). 5 could not be read"_s
                                    << QStringList{u"minutes/Minutes.docx"_s, u"minutes/drawings.pdf"_s} << 3;
    // The workbook is complete without the logo.
    QTest::newRow("export-excel, unreadable logo")
        << u"export-excel {study} --out {out}/book.xlsx --sections project"_s << 0
        << u"Warning: Client logo could not be read: "_s << QStringList{u"book.xlsx"_s} << 0;
}

void TestCliOutputs::partial_outputs()
{
    QFETCH(QString, command);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QStringList, files);
    QFETCH(int, pages);
    test::TempEnvironment env;
    QVERIFY(test::install_report_templates(env));
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    const QString out = env.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    {
        Connection project = Connection::open(study);
        add_drawings(project);
        exec(project, QStringLiteral("UPDATE clients SET logo = ?"), QByteArray("not an image"));
        QVERIFY(scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM clients WHERE logo IS NOT NULL")).value_or(0) > 0);
        project.close();
    }
    QStringList arguments = command.split(QLatin1Char(' '));
    for (QString& a : arguments)
        a.replace(QStringLiteral("{study}"), study).replace(QStringLiteral("{out}"), out);
    const test::CliResult r = test::run_cli(arguments);
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.out, r.err)));
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    if (command.contains(u"--json")) {
        QJsonParseError error;
        QJsonDocument::fromJson(r.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.out));
    }
    // Each damaged PDF is listed as an error, by its number or as "drawing id N" where the export
    // names entities so (ids in the order added: Good-1 is 1, Good-2 is 7), the good ones are not;
    // and nothing names the temporary copies read.
    const QString said_all = r.out + r.err;
    const QStringList names{u"Good-1"_s, u"Truncated"_s, u"Password"_s, u"Loop"_s, u"Empty"_s, u"Random"_s, u"Good-2"_s};
    for (int id = 1; id <= names.size(); ++id) {
        const bool listed = said_all.contains(QStringLiteral("drawing id %1: ").arg(id)) ||
                            said_all.contains(names[id - 1] + QStringLiteral(": "));
        QVERIFY2(listed == (code == 1 && id > 1 && id < names.size()), qPrintable(names[id - 1]));
    }
    QVERIFY2(!said_all.contains(QRegularExpression(QStringLiteral("[/\\\\][0-9]+\\.pdf"))), qPrintable(said_all));
    QCOMPARE(files_under(out), files);
    for (const QString& file : files)
        if (file.endsWith(u".pdf"))
            QCOMPARE(test::page_facts(test::read_file(out + QLatin1Char('/') + file)).size(),
                     file.endsWith(u"drawings.pdf") ? pages : QFileInfo(file).baseName() == u"Good-1" ? 1 : 2);
}

TOLVANE_TEST_GUILESS_MAIN(TestCliOutputs)
#include "test_cli_outputs.moc"
