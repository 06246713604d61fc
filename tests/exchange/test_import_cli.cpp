// tolvane-cli import-workbook: imports with the stored or given settings, and leaves the study file
// byte for byte as it was on every refusal and on a dry run.
#include "cli_runner.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"
#include "xlsx_builder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tolvane;
using test::ImportRow;

using test::run_cli;

namespace {

// Runs the import-workbook command through run_cli on a study and a workbook built in a temporary
// folder, then judges it by exit code, printed text or JSON, and the state of the study. Code 0
// stands for an import or dry run that went through, 1 for a refused import and 2 for wrong usage.
// Where the study has to stay unchanged, its bytes are read before and after the run. A test that
// opens the study itself first closes it again before the command runs.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds one workbook row from pairs of field key and cell text. The keys are those of the
// import's column settings, such as cause, and a field that is not listed gets no entry in the
// row.
ImportRow row(std::initializer_list<std::pair<const char*, QString>> values)
{
    ImportRow r;
    for (const auto& [key, value] : values)
        r.insert(QString::fromLatin1(key), value);
    return r;
}

// The first row carries likelihood 2, category E at severity 3 and recommendation 1 for Bo. The
// second has a recommendation without a number, which an import reports as skipped instead of
// making an action of it. That gives the counts checked below: one recommendation, one rating, one
// skipped row.
QList<ImportRow> coded_rows()
{
    return {row({{"node_name", QStringLiteral("Node 7")},
                 {"deviation", QStringLiteral("1: No Flow")},
                 {"cause", QStringLiteral("Pump trips")},
                 {"cause_likelihood", QStringLiteral("2")},
                 {"consequence", QStringLiteral("Loss of cooling")},
                 {"consequence_category", QStringLiteral("E")},
                 {"consequence_severity", QStringLiteral("3")},
                 {"recommendation", QStringLiteral("1: Add a standby pump")},
                 {"assigned_to", QStringLiteral("Bo")}}),
            row({{"node_name", QStringLiteral("Node 7")}, {"recommendation", QStringLiteral("Unnumbered")}})};
}

} // namespace

class TestImportCli final : public QObject
{
    Q_OBJECT

private slots:
    void imports_and_stores_the_settings();
    // Qt Test runs a slot ending in _data first, to fill the table for the slot of the same name
    // without that ending. The two names have to stay in step, or the test finds no rows to fetch.
    void refusals_and_dry_runs_leave_the_file_byte_identical_data();
    void refusals_and_dry_runs_leave_the_file_byte_identical();
    void dry_run_json_agrees_with_the_import();
    void dry_run_names_what_the_import_needs();
    void usage_errors_exit_2_data();
    void usage_errors_exit_2();
};

void TestImportCli::imports_and_stores_the_settings()
{
    test::TempEnvironment env;
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    // The workbook keeps its header on row 3 and its causes in column B.
    QList<ImportRow> rows = coded_rows();
    const QString book = env.path(QStringLiteral("book.xlsx"));
    // The rows still supply Pump trips as the cause, while B4, the first data row under header row
    // 3, holds another text. Finding Moved cause in the study therefore shows that both options
    // were used.
    test::XlsxBuilder b = test::study_workbook(rows, test::XlsxBuilder::Strings::Inline, false, 3);
    b.text(QStringLiteral("B4"), QStringLiteral("Moved cause"));
    QVERIFY(b.save(book));
    const test::CliResult r = run_cli({QStringLiteral("import-workbook"), study, book, QStringLiteral("--header-row"), QStringLiteral("3"),
                              QStringLiteral("--column"), QStringLiteral("cause=B")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Import complete!\n\n  Participants:      1\n")), qPrintable(r.out));
    // With the header on row 3 the two data rows are sheet rows 4 and 5, and a skipped row is
    // reported by its sheet row, not by its place among the data.
    QVERIFY2(r.out.contains(QStringLiteral("  Row 5: recommendation without a number")), qPrintable(r.out));
    Connection c = Connection::open(study);
    // The highest id is the cause just imported, whatever causes the study held before.
    QCOMPARE(scalar_text(c, QStringLiteral("SELECT cause_text FROM causes ORDER BY id DESC LIMIT 1")),
             std::optional<QString>(QStringLiteral("Moved cause")));
    QCOMPARE(get_setting(c, QStringLiteral("exsil_col_cause")), std::optional<QString>(QStringLiteral("B")));
    QCOMPARE(get_setting(c, QStringLiteral("exsil_header_row")), std::optional<QString>(QStringLiteral("3")));
    QCOMPARE(get_setting(c, QStringLiteral("exsil_col_node_name")), std::optional<QString>(QStringLiteral("I")));
    // The study had no actions: the workbook's number 1 is action 1, with its closeout for Bo.
    QCOMPARE(scalar_text(c, QStringLiteral("SELECT p.name FROM actions a JOIN action_closeouts o ON o.action_id = a.id "
                                           "JOIN participants p ON p.id = o.originator_id WHERE a.action_num = 1")),
             std::optional<QString>(QStringLiteral("Bo")));
}

void TestImportCli::refusals_and_dry_runs_leave_the_file_byte_identical_data()
{
    QTest::addColumn<QByteArray>("workbook");
    // Picks the study: true takes the small study, which has a risk ranking, false a new project
    // without one.
    QTest::addColumn<bool>("risk_ranking");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // the start of the line on standard error (or output for a dry run)
    const QByteArray good = test::study_workbook(coded_rows()).bytes();
    QTest::newRow("dry run") << good << true << QStringList{QStringLiteral("--dry-run")} << 0
                             << "Check complete: nothing has been written.";
    // A dry run ends with 0 although an import with the same arguments is refused with 1, as the
    // row "risk ranking not allowed" shows: the permission it would need is a finding of the
    // check, not a failure.
    QTest::newRow("dry run, new risk ranking needed") << good << false << QStringList{QStringLiteral("--dry-run")} << 0
                                                      << "Check complete: nothing has been written.";
    QTest::newRow("dry run, new risk ranking allowed") << good << false
                                                       << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--create-risk-ranking")}
                                                       << 0 << "Check complete: nothing has been written.";
    QTest::newRow("risk ranking not allowed") << good << false << QStringList{} << 1
                                              << "The project has no risk ranking; the import would create one";
    QTest::newRow("not a workbook") << QByteArray("a,b\n") << true << QStringList{} << 1
                                    << "The file is not an Excel workbook";
    QTest::newRow("no data rows") << test::study_workbook({}).bytes() << true << QStringList{} << 1 << "No data rows found.";
    // Severity 8 lies beyond the levels of the small study's risk ranking, so the codes do not fit
    // and nothing is written.
    QTest::newRow("mismatch") << test::study_workbook({row({{"consequence_severity", QStringLiteral("8")}})}).bytes() << true
                              << QStringList{} << 1 << "Import was not started";
    // The option is well formed and its key is known, so this is a refusal with code 1. An unknown
    // key or a missing equals sign ends with code 2, see usage_errors_exit_2_data.
    QTest::newRow("column past XFD") << good << true << QStringList{QStringLiteral("--column"), QStringLiteral("cause=ZZZZ")} << 1
                                     << "These column letters are not columns";
    QTest::newRow("unknown sheet") << good << true << QStringList{QStringLiteral("--sheet"), QStringLiteral("Nope")} << 1
                                   << "The workbook has no sheet named 'Nope'.";
}

void TestImportCli::refusals_and_dry_runs_leave_the_file_byte_identical()
{
    QFETCH(QByteArray, workbook);
    QFETCH(bool, risk_ranking);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QString, said);
    test::TempEnvironment env;
    QString study;
    if (risk_ranking) {
        study = test::make_small_study(env, QStringLiteral("study.db"));
    } else {
        Connection c = env.new_project(QStringLiteral("study.db"), &study);
        // Closed before its bytes are read, so that nothing this test holds open can still change
        // the file.
        c.close();
    }
    const QString book = env.path(QStringLiteral("book.xlsx"));
    QFile file(book);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written as raw bytes, because one of the test rows is plain text that is no workbook at all.
    file.write(workbook);
    file.close();
    // Both records are taken after the workbook is written, so book.xlsx belongs to the file list
    // and any difference found later comes from the command.
    const QByteArray before = read_all(study);
    const QStringList entries_before = QDir(env.root()).entryList(QDir::Files);
    const test::CliResult r = run_cli(QStringList{QStringLiteral("import-workbook"), study, book} + options);
    QCOMPARE(r.code, code);
    QVERIFY2((code == 0 ? r.out : r.err).startsWith(said), qPrintable(r.out + r.err));
    // Comparing bytes also catches a refused run that stored its settings, such as the column
    // ZZZZ.
    QVERIFY(read_all(study) == before);
    QCOMPARE(QDir(env.root()).entryList(QDir::Files), entries_before); // no journal or backup left beside it
}

void TestImportCli::dry_run_names_what_the_import_needs()
{
    test::TempEnvironment env;
    QString study;
    env.new_project(QStringLiteral("study.db"), &study).close();
    const QString book = env.path(QStringLiteral("book.xlsx"));
    QVERIFY(test::study_workbook(coded_rows()).save(book));
    const QByteArray before = read_all(study);

    // The plan, as the dialog's Check shows it, and the option the import would need.
    const test::CliResult text = run_cli({QStringLiteral("import-workbook"), study, book, QStringLiteral("--dry-run")});
    QCOMPARE(text.code, 0);
    // One, not two: the recommendation without a number is not counted.
    QVERIFY2(text.out.contains(QStringLiteral("  Recommendations:   1")), qPrintable(text.out));
    QVERIFY2(text.out.contains(QStringLiteral("The project has no risk ranking yet")), qPrintable(text.out));
    QVERIFY2(text.out.contains(QStringLiteral("The import needs --create-risk-ranking to make it.")),
             qPrintable(text.out));

    const test::CliResult json = run_cli(
        {QStringLiteral("import-workbook"), study, book, QStringLiteral("--dry-run"), QStringLiteral("--json")});
    QCOMPARE(json.code, 0);
    const QJsonObject checked = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(checked.value(QStringLiteral("dry_run")).toBool(), true);
    QCOMPARE(checked.value(QStringLiteral("needs")).toArray(), QJsonArray{QStringLiteral("--create-risk-ranking")});
    const QJsonObject created =
        checked.value(QStringLiteral("summary")).toObject().value(QStringLiteral("new_risk_ranking")).toObject();
    // E is the one category code in the rows, so the planned risk ranking has one category.
    QCOMPARE(created.value(QStringLiteral("categories")).toInt(), 1);
    QVERIFY(read_all(study) == before);

    // Allowed, nothing more is needed.
    const test::CliResult allowed =
        run_cli({QStringLiteral("import-workbook"), study, book, QStringLiteral("--dry-run"),
                 QStringLiteral("--create-risk-ranking"), QStringLiteral("--json")});
    QCOMPARE(allowed.code, 0);
    QCOMPARE(QJsonDocument::fromJson(allowed.out.toUtf8()).object().value(QStringLiteral("needs")).toArray(),
             QJsonArray());
    QVERIFY(read_all(study) == before);
}

void TestImportCli::dry_run_json_agrees_with_the_import()
{
    test::TempEnvironment env;
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    {
        // The block ends this connection before the command opens the study. The inserted action
        // takes number 1, so the workbook's recommendation 1 becomes action 1 + 1 = 2, checked
        // below as first_action_number.
        Connection c = Connection::open(study);
        insert_action(c, QStringLiteral("Earlier"));
    }
    const QString book = env.path(QStringLiteral("book.xlsx"));
    QVERIFY(test::study_workbook(coded_rows(), test::XlsxBuilder::Strings::Shared, true).save(book));
    const test::CliResult dry = run_cli({QStringLiteral("import-workbook"), study, book, QStringLiteral("--dry-run"), QStringLiteral("--json")});
    QCOMPARE(dry.code, 0);
    const QJsonObject checked = QJsonDocument::fromJson(dry.out.toUtf8()).object();
    QCOMPARE(checked.value(QStringLiteral("dry_run")).toBool(), true);
    QCOMPARE(checked.value(QStringLiteral("skipped")).toArray().size(), 1);
    // Same file and settings as the dry run. Had the check added actions to the study, the first
    // action number would differ and the summaries could not be equal.
    const test::CliResult done = run_cli({QStringLiteral("import-workbook"), study, book, QStringLiteral("--json")});
    QCOMPARE(done.code, 0);
    const QJsonObject imported = QJsonDocument::fromJson(done.out.toUtf8()).object();
    QCOMPARE(imported.value(QStringLiteral("imported")).toBool(), true);
    QCOMPARE(imported.value(QStringLiteral("summary")).toObject(), checked.value(QStringLiteral("summary")).toObject());
    const QJsonObject summary = imported.value(QStringLiteral("summary")).toObject();
    QCOMPARE(summary.value(QStringLiteral("first_action_number")).toInt(), 2);
    QCOMPARE(summary.value(QStringLiteral("consequence_ratings")).toInt(), 1);
    Connection c = Connection::open(study);
    QCOMPARE(scalar_text(c, QStringLiteral("SELECT action_text FROM actions WHERE action_num = 2")),
             std::optional<QString>(QStringLiteral("Add a standby pump")));
}

void TestImportCli::usage_errors_exit_2_data()
{
    // The files named in these rows are not created by the test, so code 2 has to come from the
    // arguments themselves.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no files") << QStringList{};
    QTest::newRow("one file") << QStringList{QStringLiteral("s.db")};
    QTest::newRow("header row 0") << QStringList{QStringLiteral("s.db"), QStringLiteral("b.xlsx"), QStringLiteral("--header-row"),
                                                 QStringLiteral("0")};
    QTest::newRow("header row text") << QStringList{QStringLiteral("s.db"), QStringLiteral("b.xlsx"),
                                                    QStringLiteral("--header-row"), QStringLiteral("nine")};
    QTest::newRow("column without =") << QStringList{QStringLiteral("s.db"), QStringLiteral("b.xlsx"), QStringLiteral("--column"),
                                                     QStringLiteral("cause")};
    QTest::newRow("unknown key") << QStringList{QStringLiteral("s.db"), QStringLiteral("b.xlsx"), QStringLiteral("--column"),
                                                QStringLiteral("colour=A")};
    // The option comes last, so no argument is left to be its value.
    QTest::newRow("sheet without a name") << QStringList{QStringLiteral("s.db"), QStringLiteral("b.xlsx"), QStringLiteral("--sheet")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("s.db"), QStringLiteral("b.xlsx"), QStringLiteral("--force")};
}

void TestImportCli::usage_errors_exit_2()
{
    QFETCH(QStringList, args);
    const test::CliResult r = run_cli(QStringList{QStringLiteral("import-workbook")} + args);
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains(QStringLiteral("Usage: tolvane-cli import-workbook")));
}

// The .moc file included after this holds the meta-object code of the test class. It is needed
// because a Q_OBJECT class is defined in a .cpp file here, and without it the program does not
// link.
TOLVANE_TEST_GUILESS_MAIN(TestImportCli)
#include "test_import_cli.moc"
