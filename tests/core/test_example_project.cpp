// Building the worked example study: which PDFs it takes, the seed script in one transaction, a failed
// build leaving nothing behind, an existing file kept, and the shipped example's content.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"
#include "maintenance/example_project.h"
#include "test_main.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Makes the parent folder first because QFile::open does not create missing folders. Callers rely
// on this: a PDF folder exists in a test only once a file has been written into it.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Puts the name into the bytes, so two files made under different names differ in content and a
// row holding the wrong file's data shows up in a blob comparison.
QByteArray fake_pdf(const QString& name)
{
    return "%PDF-1.4\n% " + name.toUtf8() + "\n%%EOF\n";
}

// Sources inside the environment: the seed under its resource root, the PDF folders under data/.
ExampleSources fixture_sources(const QString& seed)
{
    // The paths come from default_example_sources, so the tests create their TempEnvironment
    // before calling this. Only the seed is written here; each test adds the PDFs it needs.
    ExampleSources sources = default_example_sources();
    write_file(sources.seed_script, seed.toUtf8());
    return sources;
}

// Reads the first column of every row, in the order the query gives. A NULL becomes "<null>", so
// it cannot be mistaken for an empty text, and a query without rows gives an empty list.
QStringList column(const Connection& c, const QString& sql)
{
    QStringList values;
    Query q(c, sql);
    while (q.next())
        values << (q.is_null(0) ? QStringLiteral("<null>") : q.text(0));
    return values;
}

// Everything in the data folder but the PDF folders: the example and anything left beside it.
QStringList data_files(const test::TempEnvironment& env)
{
    // Lists files only, so the PDF folders drop out without being named. The Hidden and System
    // filters make a leftover with a dot name count as well.
    return QDir(env.path(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The smallest seed with something to read back: pdf_folders checks the project name, and
// existing_file_is_kept looks for 'Node 1'.
const QString MINIMAL_SEED =
    QStringLiteral("UPDATE project_info SET project_name = 'Fixture study' WHERE id = 1;\n"
                   "INSERT INTO nodes (id, name, description) VALUES (1, 'Node 1', 'first');\n");

} // namespace

// Each slot runs as a test of its own, and a slot named with _data fills the table for the one it
// is named after. The tests build their own environment, so none depends on the order or outcome
// of another.
class TestExampleProject final : public QObject
{
    Q_OBJECT

private slots:
    void pdf_folders_data();
    void pdf_folders();
    void seed_completes_rows_by_number();
    void existing_file_is_kept();
    void failed_build_leaves_nothing_data();
    void failed_build_leaves_nothing();
    void missing_seed_builds_nothing();
    void removal_takes_side_files_and_reports_leftovers();
    void shipped_example_has_its_content();
};

void TestExampleProject::pdf_folders_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("numbers");

    // The expected order compares character codes, not the alphabet: 'A' (65), 'P' (80), 'a' (97),
    // 'b' (98). A sort that ignores case would put the P&ID drawing last.
    QTest::newRow("sorted by name, any case of .pdf")
        << QStringList{u"b.PDF"_s, u"a.pdf"_s, u"A.Pdf"_s, u"P&ID 001 BAY SIDE PUMPS.pdf"_s}
        << QStringList{u"A"_s, u"P&ID 001 BAY SIDE PUMPS"_s, u"a"_s, u"b"_s};
    // The suffix must be the last one and needs its dot: "sheet.pdf.bak" ends in .bak, and a file
    // called just "pdf" has no suffix at all.
    QTest::newRow("other files ignored") << QStringList{u"notes.txt"_s, u"sheet.pdf.bak"_s, u"pdf"_s, u"scan.pdf"_s}
                                         << QStringList{u"scan"_s};
    // Only the final ".pdf" is cut off. Cutting at the first dot would turn "NE-CALC 2.1.pdf" into
    // "NE-CALC 2".
    QTest::newRow("dots in the name stay") << QStringList{u"NE-CALC 2.1.pdf"_s} << QStringList{u"NE-CALC 2.1"_s};
    // With no files listed, the write loop never runs, so the three folders are never made. The
    // build must then still succeed and give no rows.
    QTest::newRow("missing folder") << QStringList{} << QStringList{};
}

void TestExampleProject::pdf_folders()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, numbers);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const ExampleSources sources = fixture_sources(MINIMAL_SEED);
    // The same names in each folder; a missing folder stays missing.
    for (const QString& folder : {sources.drawings_dir, sources.documents_dir, sources.attachments_dir})
        for (const QString& file : files)
            write_file(QDir(folder).filePath(file), fake_pdf(file));

    build_example_project(sources);
    Connection c = Connection::open(sources.project_file);
    // Ordering by id shows the order in which the rows were inserted, so this checks the sorting
    // of the files as well as the names taken from them.
    QCOMPARE(column(c, u"SELECT drawing_number FROM drawings ORDER BY id"_s), numbers);
    QCOMPARE(column(c, u"SELECT document_number FROM documents ORDER BY id"_s), numbers);
    QCOMPARE(column(c, u"SELECT document_number FROM action_closeout_attachments ORDER BY id"_s), numbers);
    // Rows hold the file's bytes and empty texts; attachments belong to no closeout yet.
    for (const QString& number : numbers) {
        // Finds the file a number came from. The name part is matched whole and by case, so "A"
        // finds "A.Pdf" and not "a.pdf". Escaping keeps the dot in "NE-CALC 2.1" a plain dot.
        const QString file =
            files.filter(QRegularExpression(u"^"_s + QRegularExpression::escape(number) + u"\\.[pP][dD][fF]$"_s))
                .value(0);
        // One bound number, used three times as ?1, picks a single row from each table, so the
        // three-table join yields one row holding all the values to compare.
        Query q(c,
                u"SELECT d.pdf_data, d.revision, d.title, o.pdf_data, o.description, a.pdf_data, a.closeout_id "
                "FROM drawings d, documents o, action_closeout_attachments a WHERE d.drawing_number = ?1 "
                "AND o.document_number = ?1 AND a.document_number = ?1"_s);
        q.bind(1, number);
        QVERIFY(q.next());
        QCOMPARE(q.blob(0), fake_pdf(file));
        QCOMPARE(q.text(1), QString());
        QCOMPARE(q.text(2), QString());
        QCOMPARE(q.blob(3), fake_pdf(file));
        QCOMPARE(q.text(4), QString());
        QCOMPARE(q.blob(5), fake_pdf(file));
        // The closeout must be NULL, not 0 or an empty value, since the attachment belongs to none
        // until a seed links it.
        QVERIFY(q.is_null(6));
    }
    QCOMPARE(column(c, u"SELECT display_order FROM drawings ORDER BY id"_s).size(), numbers.size());
    QCOMPARE(get_project_info(c)->project_name, std::optional<QString>(u"Fixture study"_s));
}

void TestExampleProject::seed_completes_rows_by_number()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    // The UPDATE statements find their rows by number, so the PDFs must already be in the tables
    // when the seed runs; otherwise they would match nothing and change nothing. The INSERTs go
    // from participant to action to closeout, so each row exists before another refers to it.
    const ExampleSources sources = fixture_sources(
        u"\xFEFF-- a byte-order mark and CRLF line ends are fine\r\n"
        "UPDATE drawings SET revision = 'C', title = 'Pumps' WHERE drawing_number = 'P&ID 001';\r\n"
        "INSERT INTO participants (id, name) VALUES (1, 'Ann');\r\n"
        "INSERT INTO actions (id, action_text, action_num) VALUES (1, 'Check it', 1);\r\n"
        "INSERT INTO action_closeouts (id, action_id, originator_id) VALUES (1, 1, 1);\r\n"
        "UPDATE action_closeout_attachments SET closeout_id = 1, revision = '0' WHERE document_number = 'TQ-1';\r\n"_s);
    write_file(QDir(sources.drawings_dir).filePath(u"P&ID 001.pdf"_s), fake_pdf(u"d"_s));
    // The seed says nothing about this drawing, so it shows what a row looks like when only its
    // PDF is known.
    write_file(QDir(sources.drawings_dir).filePath(u"P&ID 002.pdf"_s), fake_pdf(u"e"_s));
    write_file(QDir(sources.attachments_dir).filePath(u"TQ-1.pdf"_s), fake_pdf(u"a"_s));
    // The report folders and templates of a new project, but no client of the main database.
    write_file(data_path(u"reports/templates/minutes.docx"_s), "template bytes");

    build_example_project(sources);
    Connection c = Connection::open(sources.project_file);
    // In SQL, joining text with a NULL gives NULL. The result "P&ID 002||" therefore proves that
    // revision and title are empty texts; a NULL in either would come back as "<null>".
    QCOMPARE(column(c, u"SELECT drawing_number || '|' || revision || '|' || title FROM drawings ORDER BY id"_s),
             (QStringList{u"P&ID 001|C|Pumps"_s, u"P&ID 002||"_s}));
    QCOMPARE(column(c, u"SELECT closeout_id || '|' || revision FROM action_closeout_attachments"_s),
             QStringList{u"1|0"_s});
    QCOMPARE(get_setting(c, u"minutes_output"_s), std::optional<QString>(QDir::cleanPath(data_path(u"reports"_s))));
    // The key "minutes" matches the base name of minutes.docx, the one template written above, so
    // exactly one row is expected.
    QCOMPARE(column(c, u"SELECT report_key FROM report_templates"_s), QStringList{u"minutes"_s});
    QCOMPARE(test::count_rows(c, u"clients"_s), 0);
    QCOMPARE(get_version(c), std::optional<QString>(QString::fromLatin1(VERSION)));
    // Only the finished example may be there. The connection is still open at this point, so the
    // check also covers side files next to the open database.
    QCOMPARE(data_files(env), QStringList{u"NimboEnergy.db"_s});
}

void TestExampleProject::existing_file_is_kept()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const ExampleSources sources = fixture_sources(MINIMAL_SEED);
    QCOMPARE(ensure_example_project(sources), std::optional<QString>(sources.project_file));
    {
        // The inner block ends this connection before ensure_example_project looks at the file
        // again. The added row is the marker: a rebuilt file would hold 'Node 1' alone.
        Connection c = Connection::open(sources.project_file);
        exec(c, u"INSERT INTO nodes (name) VALUES ('Added by the user')"_s);
    }
    // Even a seed that would now fail is not run again: the file is there.
    write_file(sources.seed_script, "this is not SQL");
    // The path comes back just as it did after the first build, so a caller cannot tell from the
    // result whether the file was built or found.
    QCOMPARE(ensure_example_project(sources), std::optional<QString>(sources.project_file));
    Connection c = Connection::open(sources.project_file);
    QCOMPARE(column(c, u"SELECT name FROM nodes ORDER BY id"_s), (QStringList{u"Node 1"_s, u"Added by the user"_s}));
}

void TestExampleProject::failed_build_leaves_nothing_data()
{
    QTest::addColumn<QString>("seed");
    // Holds a fragment of the expected message, not all of it, as the test looks for it inside
    // e.what().
    QTest::addColumn<QString>("error");

    // The first INSERT is valid and the second lacks the bracket after its column names, so the
    // build fails with a row already written.
    QTest::newRow("syntax error part way")
        << u"INSERT INTO nodes (id, name) VALUES (1, 'A');\nINSERT INTO nodes (id, name VALUES (2, 'B');\n"_s
        << u"syntax error"_s;
    QTest::newRow("constraint on the last statement")
        << u"INSERT INTO nodes (id, name) VALUES (1, 'A');\nINSERT INTO nodes (id, name) VALUES (1, 'B');\n"_s
        << u"UNIQUE constraint failed"_s;
    QTest::newRow("unknown table") << u"INSERT INTO hazards (id) VALUES (1);\n"_s << u"no such table"_s;
    // Both statements are valid SQL, so the failure has to come from the build noticing the
    // COMMIT. Left alone, it would make the rows permanent before the build is finished.
    QTest::newRow("script ends the transaction")
        << u"INSERT INTO nodes (id, name) VALUES (1, 'A');\nCOMMIT;\n"_s << u"ends its own transaction"_s;
}

void TestExampleProject::failed_build_leaves_nothing()
{
    QFETCH(QString, seed);
    QFETCH(QString, error);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const ExampleSources sources = fixture_sources(seed);
    write_file(QDir(sources.drawings_dir).filePath(u"P&ID 001.pdf"_s), fake_pdf(u"d"_s));
    try {
        ensure_example_project(sources);
        // Reached only if nothing was thrown. QFAIL records the failure and returns, so the checks
        // on leftover files are then skipped.
        QFAIL("the build should have failed");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
    }
    // Neither the example nor a half-built file under another name remains.
    QVERIFY(!QFileInfo::exists(sources.project_file));
    QCOMPARE(data_files(env), QStringList{});
}

void TestExampleProject::missing_seed_builds_nothing()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    // Takes the default sources directly, since fixture_sources would write the seed that has to
    // be absent here.
    const ExampleSources sources = default_example_sources();
    write_file(QDir(sources.drawings_dir).filePath(u"P&ID 001.pdf"_s), fake_pdf(u"d"_s));
    // The two entry points treat a missing seed differently: ensure_example_project returns no
    // path, while build_example_project throws. The PDF written above shows that drawings alone
    // are not enough to start a build.
    QCOMPARE(ensure_example_project(sources), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, build_example_project(sources));
    QCOMPARE(data_files(env), QStringList{});
}

void TestExampleProject::removal_takes_side_files_and_reports_leftovers()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const ExampleSources sources = fixture_sources(MINIMAL_SEED);
    build_example_project(sources);
    write_file(sources.project_file + u"-wal"_s, "wal");
    write_file(sources.project_file + u"-shm"_s, "shm");
    remove_example_project(sources.project_file);
    QCOMPARE(data_files(env), QStringList{});
    remove_example_project(sources.project_file); // nothing there is not a failure

    // A side file that cannot be deleted (here a folder in its place) is reported, naming it.
    build_example_project(sources);
    // write_file makes the parent folder, so this path turns the "-wal" name into a folder with a
    // file in it, which deleting a plain file cannot remove.
    write_file(sources.project_file + u"-wal/held"_s, "x");
    try {
        remove_example_project(sources.project_file);
        QFAIL("the removal should have failed");
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(u"NimboEnergy.db-wal"_s), e.what());
    }
}

void TestExampleProject::shipped_example_has_its_content()
{
    // The repository's seed with the PDFs the build draws.
    test::TempEnvironment env(test::TempEnvironment::Assets::Real);
    // Only the three PDF folders are pointed at the source tree. The project file keeps its
    // default path, so the example is built in the temporary environment and not in the
    // repository.
    ExampleSources sources = default_example_sources();
    const QDir shipped(test::source_dir() + u"/data"_s);
    sources.drawings_dir = shipped.filePath(u"PIDs"_s);
    sources.documents_dir = shipped.filePath(u"docs"_s);
    sources.attachments_dir = shipped.filePath(u"attachments"_s);
    QVERIFY2(QFileInfo::exists(sources.seed_script), qPrintable(sources.seed_script));
    build_example_project(sources);

    // Opened like any project: this version's file, no upgrade.
    Connection c = open_project_file(sources.project_file, {});
    QCOMPARE(get_version(c), std::optional<QString>(QString::fromLatin1(VERSION)));
    QCOMPARE(column(c, u"PRAGMA foreign_key_check"_s), QStringList{});
    QCOMPARE(get_project_info(c)->review_type, std::optional<QString>(u"HAZOP"_s));
    QCOMPARE(get_client_details(c, 1)->short_name, u"NimboE"_s);

    // These exact counts move with the seed and the drawn PDFs. Some depend on each other: 6
    // participants in 2 sessions make 12 attendance rows, so a new participant changes two
    // entries.
    const QList<QPair<const char*, qint64>> counts{{"nodes", 4},     {"participants", 6},
                                                   {"sessions", 2},  {"session_attendance", 12},
                                                   {"actions", 8},   {"drawings", 4},
                                                   {"documents", 2}, {"action_closeout_attachments", 3}};
    for (const auto& [table, expected] : counts)
        QVERIFY2(test::count_rows(c, QString::fromLatin1(table)) == expected, table);

    // Every drawing, document and attachment is a real PDF completed by the seed.
    for (const char* sql :
         {"SELECT substr(pdf_data, 1, 5) || '|' || (title <> '') || (revision <> '') FROM drawings",
          "SELECT substr(pdf_data, 1, 5) || '|' || (description <> '') || (revision <> '') FROM documents",
          "SELECT substr(pdf_data, 1, 5) || '|' || (description <> '') || (closeout_id IS NOT NULL) "
          "FROM action_closeout_attachments"})
        for (const QString& row : column(c, QString::fromLatin1(sql)))
            QCOMPARE(row, u"%PDF-|11"_s);
    // Drawings are linked to every node and carry mark-ups.
    QCOMPARE(column(c, u"SELECT COUNT(DISTINCT node_id) FROM node_drawings"_s), QStringList{u"4"_s});
    QVERIFY(test::count_rows(c, u"drawing_annotations"_s) >= 4);
    // The total of at least 4 mark-ups could all sit on one drawing. Counting distinct drawings
    // shows that each of the 4 has one.
    QCOMPARE(column(c, u"SELECT COUNT(DISTINCT drawing_id) FROM drawing_annotations"_s), QStringList{u"4"_s});

    // A full worksheet on the project's own risk ranking list: every cause rated before safeguards,
    // every consequence rated in each category and after safeguards, on levels of that list.
    QCOMPARE(column(c, u"SELECT name FROM risk_ranking_lists"_s), QStringList{u"Default Risk Matrix"_s});
    // This and the next checks count the exceptions and expect 0, so rows added to the seed need
    // no change here as long as they are complete.
    QCOMPARE(column(c, u"SELECT COUNT(*) FROM causes WHERE likelihood_level_id IS NULL"_s), QStringList{u"0"_s});
    QCOMPARE(column(c, u"SELECT COUNT(*) FROM consequences WHERE likelihood_after_level_id IS NULL"_s),
             QStringList{u"0"_s});
    // Counts the consequences whose number of rated categories is not 3. One with ratings in two
    // categories, or with three rows of which one has no level, is counted and fails the test.
    QCOMPARE(column(c,
                    u"SELECT COUNT(*) FROM consequences q WHERE (SELECT COUNT(*) FROM consequence_category_ratings r "
                    "WHERE r.consequence_id = q.id AND r.consequence_level_id IS NOT NULL) <> 3"_s),
             QStringList{u"0"_s});
    // The left join keeps a cause that has no safeguard and gives it a NULL safeguard id, so the
    // count is the number of causes without one.
    QCOMPARE(column(c,
                    u"SELECT COUNT(*) FROM causes c LEFT JOIN safeguards s ON s.cause_id = c.id WHERE s.id IS NULL"_s),
             QStringList{u"0"_s});
    // Actions shared by several causes, some closed out with signatories and notes.
    QVERIFY(column(c, u"SELECT action_id FROM cause_actions GROUP BY action_id HAVING COUNT(*) > 1"_s).size() >= 2);
    // The inner query sorts before the numbers are joined, and the text shows a gap or a duplicate
    // that a plain count of 8 would hide.
    QCOMPARE(column(c, u"SELECT GROUP_CONCAT(action_num) FROM (SELECT action_num FROM actions ORDER BY action_num)"_s),
             QStringList{u"1,2,3,4,5,6,7,8"_s});
    QCOMPARE(column(c,
                    u"SELECT COUNT(*) FROM actions a JOIN action_statuses s ON s.id = a.status_id "
                    "WHERE s.status_text = 'Closed'"_s),
             QStringList{u"3"_s});
    QCOMPARE(
        column(c,
               u"SELECT COUNT(*) FROM action_closeouts WHERE originator_id IS NOT NULL AND reviewer_id IS NOT NULL"_s),
        QStringList{u"4"_s});
    // Lower limits are enough here: notes can be added to the seed without touching the test, but
    // not removed below these numbers.
    QVERIFY(test::count_rows(c, u"action_closeout_notes"_s) >= 3);
    QVERIFY(test::count_rows(c, u"review_notes"_s) >= 1);
    QVERIFY(test::count_rows(c, u"node_notes"_s) >= 4);
    c.close();
}

TOLVANE_TEST_GUILESS_MAIN(TestExampleProject)
#include "test_example_project.moc"
