// tolvane-cli's PDF commands: outputs, refusals and exit codes.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::fixtures;

using test::run_cli;

namespace {

// Runs the command-line program with argument lists and checks its exit code, its output streams
// and the files it leaves behind. Code 0 means done, 1 means the input was refused and 2 means the
// command line itself was wrong. Tests that touch files work in a temporary folder and read the
// results back with the PDF helpers. The export test first fills a project database, closes it and
// then lets the program open it.
QByteArray marked_pdf()
{
    FixturePage page;
    page.content = text_content("Sheet");
    FixtureAnnotation a;
    // The rectangle is 100 x 30, the same size as the appearance's box below, so the appearance
    // lands on the page without being scaled.
    a.entries = "/Subtype /FreeText /Rect [100 100 200 130]";
    a.normal = FixtureAppearance{"BT /F1 10 Tf 2 5 Td (FROM ANNOTATION) Tj ET\n", "[0 0 100 30]", {}};
    page.annotations = {a};
    return make_pdf({page});
}

} // namespace

class TestPdfCli final : public QObject
{
    Q_OBJECT

private slots:
    void usage_errors_data();
    void usage_errors();
    void flatten();
    void rotate_and_split();
    void refused_inputs_change_nothing();
    void export_annotated();
};

// Each row is wrong in its own way and otherwise as complete as possible. The files named here
// aren't created by the test, so the mistake has to be found before any input is opened; a missing
// input gives code 1, not 2.
void TestPdfCli::usage_errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no action") << QStringList{QStringLiteral("pdf")};
    QTest::newRow("unknown action") << QStringList{QStringLiteral("pdf"), QStringLiteral("shrink"), QStringLiteral("a.pdf"),
                                                   QStringLiteral("--out"), QStringLiteral("b.pdf")};
    QTest::newRow("no --out") << QStringList{QStringLiteral("pdf"), QStringLiteral("flatten"), QStringLiteral("a.pdf")};
    QTest::newRow("rotate without degrees") << QStringList{QStringLiteral("pdf"), QStringLiteral("rotate"), QStringLiteral("a.pdf"),
                                                           QStringLiteral("--out"), QStringLiteral("b.pdf")};
    // The option and its value are both present; 45 is refused because it isn't a quarter turn.
    QTest::newRow("rotate by 45") << QStringList{QStringLiteral("pdf"), QStringLiteral("rotate"), QStringLiteral("a.pdf"),
                                                 QStringLiteral("--degrees"), QStringLiteral("45"), QStringLiteral("--out"),
                                                 QStringLiteral("b.pdf")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("pdf"), QStringLiteral("split"), QStringLiteral("a.pdf"),
                                                   QStringLiteral("--out"), QStringLiteral("d"), QStringLiteral("--fast")};
    QTest::newRow("export without --out") << QStringList{QStringLiteral("export-annotated"), QStringLiteral("s.db")};
    // Two input files before --out, where the command takes one.
    QTest::newRow("export, two studies") << QStringList{QStringLiteral("export-annotated"), QStringLiteral("s.db"),
                                                        QStringLiteral("t.db"), QStringLiteral("--out"), QStringLiteral("d")};
}

void TestPdfCli::usage_errors()
{
    QFETCH(QStringList, args);
    const test::CliResult r = run_cli(args);
    // Kept apart from 1, which a well-formed command returns for an input it can't use.
    QCOMPARE(r.code, 2);
    QVERIFY(!r.err.isEmpty());
}

// Flattens a page with one annotation, then feeds the result back in to see that a second run has
// nothing left to do.
void TestPdfCli::flatten()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.pdf"));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    QVERIFY(test::write_file(in, marked_pdf()));
    test::CliResult r = run_cli({QStringLiteral("pdf"), QStringLiteral("flatten"), in, QStringLiteral("--out"), out});
    QCOMPARE(r.code, 0);
    const QByteArray flattened = test::read_file(out);
    QVERIFY(test::qpdf_check(flattened));
    QCOMPARE(test::page_facts(flattened)[0].annotations, -1);
    // The annotation is gone as an object, yet its words must still be on the page.
    QVERIFY(test::pdf_text(flattened).contains(QStringLiteral("FROM ANNOTATION")));

    // Nothing to flatten: an exact copy.
    r = run_cli({QStringLiteral("pdf"), QStringLiteral("flatten"), out, QStringLiteral("--out"), in});
    // Input and output change places, so this run overwrites the original in.pdf. That file held
    // the unflattened PDF until now, so the equality below can't come from a leftover.
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("Nothing to flatten")));
    QCOMPARE(test::read_file(in), flattened);
}

// Covers a rotation to a single file and a split into a folder, both from the same three-page
// input, which neither command may change for the other to work.
void TestPdfCli::rotate_and_split()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("Plant.pdf"));
    QVERIFY(test::write_file(in, numbered_pdf(3)));
    const QString turned = dir.filePath(QStringLiteral("turned.pdf"));
    // The value begins with a dash and must still be read as the number for --degrees, not as
    // another option.
    test::CliResult r = run_cli({QStringLiteral("pdf"), QStringLiteral("rotate"), in, QStringLiteral("--degrees"), QStringLiteral("-90"),
                        QStringLiteral("--out"), turned});
    QCOMPARE(r.code, 0);
    // The page stores the turn as a positive angle: -90 + 360 = 270.
    for (const test::PageFacts& page : test::page_facts(test::read_file(turned)))
        QCOMPARE(page.rotate, 270);

    // The folder doesn't exist yet; the split has to create it.
    const QString folder = dir.filePath(QStringLiteral("pages"));
    r = run_cli({QStringLiteral("pdf"), QStringLiteral("split"), in, QStringLiteral("--out"), folder});
    QCOMPARE(r.code, 0);
    // Names are the input's base name and a page number from 1, padded to two digits so that
    // sorting by name keeps page order. Comparing the whole list also catches extra files.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("Plant - 01.pdf"), QStringLiteral("Plant - 02.pdf"), QStringLiteral("Plant - 03.pdf")}));
    // Ties the number in the name to the page inside. Extraction may add white space around the
    // text, hence the trim.
    QCOMPARE(test::pdf_text(test::read_file(QDir(folder).filePath(QStringLiteral("Plant - 02.pdf")))).trimmed(),
             QStringLiteral("Page 2"));
}

// Runs three commands on three unusable inputs, nine runs in all, with the same output paths
// throughout. A single run that wrote something would show in the checks at the end.
void TestPdfCli::refused_inputs_change_nothing()
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.pdf"));
    // The extension says PDF but the content doesn't, so the refusal must come from reading the
    // file.
    QVERIFY(test::write_file(text, "meeting notes, not a PDF"));
    FixtureOptions locked;
    // A user password is needed just to open the file; an owner password alone wouldn't lock it.
    locked.user_password = "secret";
    locked.owner_password = "owner";
    const QString protected_pdf = dir.filePath(QStringLiteral("locked.pdf"));
    QVERIFY(test::write_file(protected_pdf, make_pdf({FixturePage{}}, locked)));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    // Existing output that must survive the refusals, so a command may not empty or replace the
    // target before it knows the input is usable.
    QVERIFY(test::write_file(out, "previous output"));
    for (const QString& in : {text, protected_pdf, dir.filePath(QStringLiteral("missing.pdf"))}) {
        for (const QStringList& args :
             {QStringList{QStringLiteral("pdf"), QStringLiteral("flatten"), in, QStringLiteral("--out"), out},
              QStringList{QStringLiteral("pdf"), QStringLiteral("rotate"), in, QStringLiteral("--degrees"),
                          QStringLiteral("90"), QStringLiteral("--out"), out},
              QStringList{QStringLiteral("pdf"), QStringLiteral("split"), in, QStringLiteral("--out"), dir.filePath(QStringLiteral("pages"))}}) {
            const test::CliResult r = run_cli(args);
            QCOMPARE(r.code, 1);
            // One newline means one line of error text, even for inputs that fail deep inside the
            // PDF reading.
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        }
    }
    QVERIFY(run_cli({QStringLiteral("pdf"), QStringLiteral("flatten"), protected_pdf, QStringLiteral("--out"), out})
                .err.contains(QStringLiteral("needs a password")));
    QCOMPARE(test::read_file(out), QByteArray("previous output"));
    // A refused split must not leave an empty folder behind.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("pages"))));
}

// Exports the same study twice, first as separate files and then merged, and finally tries a
// database that isn't a study.
void TestPdfCli::export_annotated()
{
    test::TempEnvironment env;
    QString study;
    {
        // The inner block and the explicit close end this connection before the program opens the
        // same file. new_project also hands back the path through its second argument.
        Connection project = env.new_project(QStringLiteral("study.db"), &study);
        const qint64 d = *insert_drawing(project, QStringLiteral("PID-001"), {}, {}, numbered_pdf(1));
        AnnotationRecord r;
        r.kind = QStringLiteral("text");
        r.x = 50;
        r.y = 50;
        r.text = QStringLiteral("CHECK PSV SET PRESSURE");
        insert_annotation(project, QStringLiteral("drawing"), d, r);
        // Two pages, so that counting pages and counting documents give different numbers further
        // down.
        insert_document(project, QStringLiteral("PROC-7"), {}, {}, numbered_pdf(2));
        // A document without a PDF; the export has to name it as skipped and carry on.
        insert_document(project, QStringLiteral("Typed only"), {}, {});
        project.close();
    }
    const QString out = env.path(QStringLiteral("export"));
    test::CliResult r = run_cli({QStringLiteral("export-annotated"), study, QStringLiteral("--out"), out});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("drawings: Export Successful")));
    QVERIFY(r.out.contains(QStringLiteral("Skipped (no PDF): Typed only")));
    QVERIFY(r.out.contains(QStringLiteral("attachments: nothing to export")));
    const QByteArray drawing = test::read_file(out + QStringLiteral("/drawings/PID-001.pdf"));
    QVERIFY(test::pdf_text(drawing).contains(QStringLiteral("CHECK PSV SET PRESSURE")));
    QVERIFY(QFileInfo::exists(out + QStringLiteral("/documents/PROC-7.pdf")));

    // Writes one file per kind into the same folder. Naming two kinds leaves attachments out, and
    // --json makes the output a report that can be parsed.
    r = run_cli({QStringLiteral("export-annotated"), study, QStringLiteral("--out"), out, QStringLiteral("--merged"),
                 QStringLiteral("--drawings"), QStringLiteral("--documents"), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // Counts documents, not pages: PROC-7 has two pages and the typed entry has no PDF, so the
    // answer is 1.
    QCOMPARE(report.value(QStringLiteral("documents")).toObject().value(QStringLiteral("written")).toInt(), 1);
    // A kind that wasn't asked for is left out of the report, unlike the first run, which listed
    // it as having nothing to export.
    QVERIFY(!report.contains(QStringLiteral("attachments")));
    QCOMPARE(split_pdf_pages(test::read_file(out + QStringLiteral("/documents.pdf"))).size(), 2);
    QVERIFY(test::pdf_text(test::read_file(out + QStringLiteral("/drawings.pdf"))).contains(QStringLiteral("CHECK PSV")));

    // Not a study: refused, nothing written.
    const QString other = env.path(QStringLiteral("other.db"));
    // A valid SQLite file with an unrelated table, so opening it works and the refusal must come
    // from what it contains. The temporary connection ends with this statement.
    Connection::open(other).execute_script(QStringLiteral("CREATE TABLE t (x)"));
    r = run_cli({QStringLiteral("export-annotated"), other, QStringLiteral("--out"), env.path(QStringLiteral("none"))});
    QCOMPARE(r.code, 1);
    QVERIFY(!QFileInfo::exists(env.path(QStringLiteral("none"))));
}

TOLVANE_TEST_GUILESS_MAIN(TestPdfCli)
#include "test_pdf_cli.moc"
