// The two maintenance tools: the seed parser, Restore Defaults on the main database and Clear Project File,
// each checked for exactly what it changes and what it keeps.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/risk_defaults.h"
#include "maintenance/backup.h"
#include "maintenance/clear_project.h"
#include "maintenance/restore_defaults.h"
#include "maintenance/seed_sql.h"
#include "test_main.h"
#include "test_support.h"

#include <QFileInfo>
#include <QSet>
#include <QtTest>

using namespace tolvane;

namespace {

// Row counts of every table of a database.
QMap<QString, qint64> counts(Connection& c)
{
    // Tables whose names start with sqlite_ belong to SQLite itself and can change as a side
    // effect of ordinary writes, so they are left out and two maps can be compared as a whole.
    QMap<QString, qint64> result;
    for (const QString& table : c.table_names())
        if (!table.startsWith(QLatin1String("sqlite_")))
            result.insert(table, test::count_rows(c, table));
    return result;
}

// Every row of a table as text, ordered by its first column.
QStringList rows_of(const Connection& c, const QString& sql)
{
    // Does no sorting of its own: the rows come in whatever order the query yields. A row (1,
    // NULL, 'x') becomes "1|<null>|x", so a NULL stays distinct from an empty text when two
    // snapshots are compared.
    QStringList out;
    Query q(c, sql);
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.column_count(); ++i)
            row << (q.is_null(i) ? QStringLiteral("<null>") : q.text(i));
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

// Snapshot of the tables a restore writes, taken before and after a restore that must fail. Only
// four columns of clients are read, so a change to another column, such as phone, would not show
// here. The errorlogs table is left out on purpose: a failed restore adds a row there.
QStringList main_state(const Connection& c)
{
    QStringList all;
    for (const char* sql :
         {"SELECT * FROM review_types ORDER BY id", "SELECT * FROM deviation_lists ORDER BY id",
          "SELECT * FROM deviations ORDER BY id", "SELECT id, short_name, full_name, guid FROM clients ORDER BY id",
          "SELECT * FROM risk_ranking_lists ORDER BY id", "SELECT * FROM risk_matrix_cells ORDER BY id",
          "SELECT * FROM risk_consequence_levels ORDER BY id"})
        all << rows_of(c, QString::fromLatin1(sql));
    return all;
}

// A study with something in every table a clear can touch, and in those it never touches.
QString full_study(test::TempEnvironment& env)
{
    // The small study supplies the parent rows that the script names by fixed id, such as node 1,
    // cause 1, participant 1 and status 1. If make_small_study stops creating one of them, the
    // script below fails or links to the wrong row.
    const QString path = test::make_small_study(env, QStringLiteral("study.db"));
    Connection p = Connection::open(path);
    // Foreign keys are switched on first so that a wrong id fails here and not later in a test.
    // Parents are inserted before their children, and the children use id 1 for rows this script
    // has just added, which holds only while those tables start empty.
    p.execute_script(QStringLiteral(R"SQL(
PRAGMA foreign_keys = ON;
INSERT INTO drawings (drawing_number, title, pdf_data, display_order) VALUES ('PID-1', 'Feed', x'25504446', 1);
INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, text) VALUES (1, 'text', 0, 10, 10, 'V-101');
INSERT INTO documents (document_number, pdf_data) VALUES ('DOC-1', x'25504446');
INSERT INTO document_annotations (document_id, kind, page_index, x, y, text) VALUES (1, 'text', 0, 5, 5, 'see');
INSERT INTO node_notes (node_id, note_text) VALUES (1, 'Design pressure 10 barg');
INSERT INTO node_drawings (node_id, drawing_id) VALUES (1, 1);
INSERT INTO consequences (cause_id, consequence_text, likelihood_after_level_id)
    VALUES (1, 'Overpressure', (SELECT MIN(id) FROM risk_likelihood_levels));
UPDATE causes SET likelihood_level_id = (SELECT MIN(id) FROM risk_likelihood_levels);
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id)
    VALUES (1, (SELECT MIN(id) FROM risk_criteria_categories), (SELECT MIN(id) FROM risk_consequence_levels));
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (1, 'PSV-101');
INSERT INTO review_notes (cause_id, note_text) VALUES (1, 'Check PSV sizing');
INSERT INTO actions (action_text, responsible_id, status_id, action_num) VALUES ('Verify PSV', 1, 1, 1);
INSERT INTO cause_actions (cause_id, action_id) VALUES (1, 1);
INSERT INTO action_closeouts (action_id, response, originator_id) VALUES (1, 'Done', 1);
INSERT INTO action_closeout_notes (closeout_id, note_text) VALUES (1, 'Signed');
INSERT INTO action_closeout_attachments (closeout_id, document_number, pdf_data) VALUES (1, 'ATT-1', x'25504446');
INSERT INTO action_closeout_attachment_annotations (attachment_id, kind, page_index, x, y) VALUES (1, 'line', 0, 1, 1);
INSERT INTO general_notes (note_text) VALUES ('Kick-off');
INSERT INTO minutes_revs (Revision, rev_order) VALUES ('A', 1);
)SQL"));
    // Closed before the path is handed out, so each test works through a connection of its own.
    p.close();
    return path;
}

QSet<QString> tables(const QString& names)
{
    // Splits a comma-separated list into a set, so a table named twice counts once. SkipEmptyParts
    // makes an empty list give an empty set; without it the set would hold one empty table name.
    QSet<QString> set;
    for (const QString& n : names.split(QLatin1Char(','), Qt::SkipEmptyParts))
        set.insert(n.trimmed());
    return set;
}

QString seed_text()
{
    return read_seed_sql();
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// is not a test itself: it fills the table of rows, and the slot of the same name without the
// ending runs once per row. Tests that need a database build it in a TempEnvironment of their own,
// so none relies on what an earlier one left behind.
class TestMaintenance final : public QObject
{
    Q_OBJECT

private slots:
    // The two names must stay matched: Qt Test finds the data slot by adding _data to the test's
    // name.
    void parses_literals_data();
    void parses_literals();
    void refuses_malformed_statements_data();
    void refuses_malformed_statements();
    void reads_blocks_with_bom_crlf_and_stray_lines();
    void reads_the_shipped_asset();

    void restore_writes_only_what_is_chosen_data();
    void restore_writes_only_what_is_chosen();
    void restore_brings_back_an_edited_list_and_keeps_the_users();
    void restore_replaces_the_example_client_by_id_guid_and_name();
    void restore_rebuilds_only_the_default_matrix();
    void restore_failure_midway_changes_nothing();
    void restore_from_a_malformed_seed_changes_nothing();
    void restore_confirmation_names_what_is_replaced();
    void restore_summary_text_data();
    void restore_summary_text();
    void backup_names();

    void clear_empties_exactly_its_tables_data();
    void clear_empties_exactly_its_tables();
    void clear_risk_ranking_leaves_causes_without_likelihoods();
    void participant_references();
    void clear_failure_midway_changes_nothing();
};

void TestMaintenance::parses_literals_data()
{
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("expected"); // the text a caller reads; "<null>" for NULL
    QTest::addColumn<int>("kind"); // index of the value's alternative
    // The kind numbers follow the order of alternatives in the value's variant: 0 NULL, 1 integer,
    // 2 real, 3 string, 4 blob. Reordering the variant means renumbering this table.
    QTest::newRow("doubled quote") << "'O''Brien'"
                                   << "O'Brien" << 3;
    // The string holds a comma, parentheses, a semicolon and the word VALUES. None of them may end
    // the value or the statement while the quote is open.
    QTest::newRow("parentheses and commas in a string") << "'Flow (in, out); VALUES (1)'"
                                                        << "Flow (in, out); VALUES (1)" << 3;
    QTest::newRow("empty string") << "''"
                                  << "" << 3;
    // The keyword is accepted in any letter case and gives a value without text, which the test
    // turns into "<null>". A quoted empty string, in the row above, has a text and is a different
    // kind.
    QTest::newRow("NULL") << "NULL"
                          << "<null>" << 0;
    QTest::newRow("null") << "null"
                          << "<null>" << 0;
    QTest::newRow("Null") << "Null"
                          << "<null>" << 0;
    QTest::newRow("integer") << "42"
                             << "42" << 1;
    QTest::newRow("negative") << "-7"
                              << "-7" << 1;
    QTest::newRow("real") << "2.5"
                          << "2.5" << 2;
    // An exponent makes the number a real even without a decimal point, and its text keeps the
    // spelling of the seed: "1e3", not "1000".
    QTest::newRow("exponent") << "1e3"
                              << "1e3" << 2;
    // The text of a blob is its literal, prefix and quotes included. The decoded bytes are checked
    // separately in the test.
    QTest::newRow("blob") << "X'00ff'"
                          << "X'00ff'" << 4;
    QTest::newRow("lower-case blob") << "x''"
                                     << "x''" << 4;
    QTest::newRow("unicode") << "'Ölabscheider – Pumpe'"
                             << "Ölabscheider – Pumpe" << 3;
}

void TestMaintenance::parses_literals()
{
    QFETCH(QString, literal);
    QFETCH(QString, expected);
    QFETCH(int, kind);
    // The literal goes in as the second value with extra spaces around it, so each row also checks
    // that blanks between values are skipped. The 3 is the line number the statement is said to
    // come from.
    const SeedStatement s
        = parse_seed_statement(QStringLiteral("INSERT INTO t (id, v) VALUES (1,  %1 );").arg(literal), 3);
    QCOMPARE(s.table, QStringLiteral("t"));
    QCOMPARE(s.columns, QStringList({QStringLiteral("id"), QStringLiteral("v")}));
    QCOMPARE(s.values.size(), 2);
    QCOMPARE(s.values.at(0).integer(), std::optional<qint64>(1));
    // Compares the variant's index and not just the text, because the number 42 and the string
    // '42' would read the same as text.
    QCOMPARE(static_cast<int>(s.values.at(1).value.index()), kind);
    QCOMPARE(s.values.at(1).text().value_or(QStringLiteral("<null>")), expected);
    // The length test skips the empty blob, whose literal x'' has exactly 3 characters. X'00ff'
    // must give the two bytes 00 and ff; the expected array is given its length because the first
    // byte is zero and would otherwise end it at once.
    if (kind == 4 && literal.size() > 3)
        QCOMPARE(std::get<QByteArray>(s.values.at(1).value), QByteArray("\x00\xff", 2));
}

void TestMaintenance::refuses_malformed_statements_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("string not closed") << "INSERT INTO t (id, v) VALUES (1, 'abc);";
    // A line holds one statement only, so anything after the closing semicolon is refused and a
    // second command cannot ride along.
    QTest::newRow("second statement") << "INSERT INTO t (id) VALUES (1); DROP TABLE clients;";
    // The number of values must equal the number of columns, in both directions: two columns with
    // one value here, one column with two values in the next row.
    QTest::newRow("fewer values") << "INSERT INTO t (id, v) VALUES (1);";
    QTest::newRow("more values") << "INSERT INTO t (id) VALUES (1, 2);";
    // Values must be plain literals. A function call or a sub-select is valid SQL, but the parser
    // does not evaluate anything and refuses both.
    QTest::newRow("expression") << "INSERT INTO t (id, v) VALUES (1, datetime('now'));";
    QTest::newRow("sub-select") << "INSERT INTO t (id, v) VALUES (1, (SELECT 2));";
    // Three hex digits cannot form whole bytes, so the blob is refused and not padded.
    QTest::newRow("odd blob") << "INSERT INTO t (id, v) VALUES (1, X'abc');";
    QTest::newRow("not hex") << "INSERT INTO t (id, v) VALUES (1, X'zz');";
    QTest::newRow("no VALUES") << "INSERT INTO t (id) SELECT 1;";
    QTest::newRow("bare word") << "INSERT INTO t (id, v) VALUES (1, nothing);";
    // A number must end at a comma, a blank or the closing parenthesis. Reading 12 and dropping
    // "abc" would store a wrong id without notice.
    QTest::newRow("number into letters") << "INSERT INTO t (id) VALUES (12abc);";
    QTest::newRow("quoted table name") << "INSERT INTO \"t; x\" (id) VALUES (1);";
    QTest::newRow("no closing parenthesis") << "INSERT INTO t (id) VALUES (1";
    // Only the plain INSERT INTO form is accepted; a conflict clause is refused even though SQLite
    // knows it.
    QTest::newRow("OR REPLACE") << "INSERT OR REPLACE INTO t (id) VALUES (1);";
}

void TestMaintenance::refuses_malformed_statements()
{
    QFETCH(QString, line);
    const QString text = QStringLiteral("-- review_types\nINSERT INTO review_types (id, "
                                        "review_type) VALUES (7, 'X');\n"
                                        "-- t\n%1\n")
                             .arg(line);
    try {
        load_seed_blocks(text);
        // Reached only if the loader did not throw; QFAIL records the failure and leaves the test.
        QFAIL("accepted");
    } catch (const SeedFormatError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("line 4")), e.what());
    }
}

void TestMaintenance::reads_blocks_with_bom_crlf_and_stray_lines()
{
    const QString text = QChar(0xFEFF)
        + QStringLiteral("INSERT INTO review_types (id, review_type) VALUES (9, "
                         "'before any header');\r\n"
                         "--review_types\r\n"
                         "  insert into review_types (id, review_type) values (1, "
                         "'HAZOP');  \r\n"
                         "-- a comment of several words\r\n"
                         "SELECT 1;\r\n"
                         "\r\n"
                         "-- clients\r\n"
                         "-- review_types \r\n"
                         "INSERT INTO review_types (id, review_type) VALUES (2, "
                         "'It''s (new)');\r\n"
                         "-- clients\r\n");
    const SeedBlocks blocks = load_seed_blocks(text);
    // The keys come sorted by name, although review_types appears first in the text. A header with
    // no inserts still makes a key, with an empty list.
    QCOMPARE(blocks.keys(), QStringList({QStringLiteral("clients"), QStringLiteral("review_types")}));
    QVERIFY(blocks.value(QStringLiteral("clients")).isEmpty());
    // Both review_types blocks are joined in the order of the text, and the row from before the
    // first header is not among them. The doubled quote reads as a single one.
    QCOMPARE(default_review_types(blocks), QStringList({QStringLiteral("HAZOP"), QStringLiteral("It's (new)")}));
    QCOMPARE(blocks.value(QStringLiteral("review_types")).first().line, 3);
}

void TestMaintenance::reads_the_shipped_asset()
{
    test::TempEnvironment env;
    const SeedBlocks blocks = load_seed_blocks(seed_text());
    // The types keep the order of the asset here. The restore tests read them from the database
    // instead, where they come in alphabetical order.
    QCOMPARE(default_review_types(blocks),
             QStringLiteral("HAZOP,HAZID,CHAZOP,EHAZOP,What-if,HRA").split(QLatin1Char(',')));
    const QList<DefaultDeviationList> lists = default_deviation_lists(blocks);
    QCOMPARE(lists.size(), 13);
    QCOMPARE(lists.first().name, QStringLiteral("Pipeline / Line"));
    QCOMPARE(lists.first().review_type, std::optional<QString>(QStringLiteral("HAZOP")));
    QCOMPARE(lists.first().deviation_count, 20);
    // Adds up the counts of all lists and compares the sum with the number of deviation
    // statements. A deviation counted under no list would make the sum too small.
    int total = 0;
    for (const DefaultDeviationList& list : lists)
        total += list.deviation_count;
    QCOMPARE(total, blocks.value(QStringLiteral("deviations")).size());
    // Every block of the asset parses, the risk ranking blocks included.
    QCOMPARE(blocks.value(QStringLiteral("risk_matrix_cells")).size(), 25);
}

void TestMaintenance::restore_writes_only_what_is_chosen_data()
{
    QTest::addColumn<QString>("damage"); // SQL run on a freshly seeded main database first
    QTest::addColumn<bool>("review_types");
    QTest::addColumn<bool>("client");
    QTest::addColumn<QList<qint64>>("lists");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("types_after");

    // Alphabetical, because the test compares it with what get_review_types returns.
    const QStringList shipped = QStringLiteral("CHAZOP,EHAZOP,HAZID,HAZOP,HRA,What-if").split(QLatin1Char(','));
    // HRA is missing and must stay missing: damage alone is no reason to write when nothing is
    // ticked.
    QTest::newRow("nothing chosen") << "DELETE FROM review_types WHERE review_type = 'HRA'" << false << false
                                    << QList<qint64>{} << "Everything selected was already up to date."
                                    << QStringLiteral("CHAZOP,EHAZOP,HAZID,HAZOP,What-if").split(QLatin1Char(','));
    QTest::newRow("all types present") << QString() << true << false << QList<qint64>{}
                                       << "Everything selected was already up to date." << shipped;
    // Types are matched by name. After the rename no row is called HAZID, so one is added, and the
    // user's "HAZID (site)" stays, giving seven types in place of six.
    QTest::newRow("renamed type comes back beside the new name")
        << "UPDATE review_types SET review_type = 'HAZID (site)' WHERE "
           "review_type = 'HAZID'"
        << true << false << QList<qint64>{} << "1 review type restored"
        << QStringLiteral("CHAZOP,EHAZOP,HAZID,HAZID (site),HAZOP,HRA,What-if").split(QLatin1Char(','));
    // List 13 needs the review type HRA, so restoring the list puts the type back although review
    // types were not chosen. The summary does not count it. The "0 deviations" is filled in by the
    // test with the real number.
    QTest::newRow("a list brings back its deleted type")
        << "DELETE FROM review_types WHERE review_type = 'HRA'" << false << false << QList<qint64>{13}
        << QStringLiteral("1 deviation list restored\n0 deviations restored") << shipped;
    // An id the seed does not know is neither an error nor counted.
    QTest::newRow("ids not in the asset are skipped") << QString() << false << false << QList<qint64>{999}
                                                      << "Everything selected was already up to date." << shipped;
}

void TestMaintenance::restore_writes_only_what_is_chosen()
{
    QFETCH(QString, damage);
    QFETCH(bool, review_types);
    QFETCH(bool, client);
    QFETCH(QList<qint64>, lists);
    QFETCH(QString, summary);
    QFETCH(QStringList, types_after);
    test::TempEnvironment env;
    Connection main = env.main_db();
    if (!damage.isEmpty())
        main.execute_script(damage);
    const SeedBlocks blocks = load_seed_blocks(seed_text());
    // Counted from the seed itself so that the expected summary follows the asset when it changes.
    // The second value of a deviations statement is its list id.
    int hra_deviations = 0;
    for (const SeedStatement& s : blocks.value(QStringLiteral("deviations")))
        hra_deviations += s.values.at(1).integer() == 13 ? 1 : 0;
    // Only the summary of the list 13 row contains "0 deviations"; the others pass through
    // unchanged.
    summary.replace(QStringLiteral("0 deviations"), QStringLiteral("%1 deviations").arg(hra_deviations));

    RestoreChoices choices;
    choices.review_types = review_types;
    choices.client = client;
    choices.deviation_list_ids = lists;
    // List 13 is left out because a row of the table restores it. The remaining lists and the
    // clients must come through untouched in every row, since none of them chooses the client.
    const QStringList before = rows_of(main, QStringLiteral("SELECT * FROM deviation_lists WHERE id <> 13"))
        + rows_of(main, QStringLiteral("SELECT * FROM clients"));
    const RestoreSummary result = restore_defaults(main, choices, blocks);
    // The namespace is spelled out because this class has a slot of the same name, which would
    // hide the free function.
    QCOMPARE(tolvane::restore_summary_text(result), summary);
    QStringList types;
    for (const ReviewType& t : get_review_types(main))
        types << t.review_type;
    QCOMPARE(types, types_after);
    QCOMPARE(rows_of(main, QStringLiteral("SELECT * FROM deviation_lists WHERE id <> 13"))
                 + rows_of(main, QStringLiteral("SELECT * FROM clients")),
             before);
}

void TestMaintenance::restore_brings_back_an_edited_list_and_keeps_the_users()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // Taken before the damage, so it serves as the shipped content that the restore must
    // reproduce.
    const QStringList shipped = rows_of(main, QStringLiteral("SELECT * FROM deviations WHERE list_id = 4 ORDER BY id"));
    const QStringList shipped_list = rows_of(main, QStringLiteral("SELECT * FROM deviation_lists WHERE id = 4"));
    // Damages list 4 in four ways: the list's own fields, deleted deviations, an edited text and
    // an added row. The user's own list is then created, and MAX(id) finds it because it has just
    // received the highest id.
    main.execute_script(QStringLiteral(R"SQL(
UPDATE deviation_lists SET name = 'My pumps', review_type = 'HAZID' WHERE id = 4;
DELETE FROM deviations WHERE list_id = 4 AND display_order > 3;
UPDATE deviations SET deviation_text = 'Changed' WHERE list_id = 4 AND display_order = 1;
INSERT INTO deviations (list_id, deviation_text, display_order) VALUES (4, 'Added by me', 9);
INSERT INTO deviation_lists (name, review_type) VALUES ('Pump', 'HAZOP');
INSERT INTO deviations (list_id, deviation_text, display_order) SELECT MAX(id), 'Mine', 1 FROM deviation_lists;
)SQL"));
    // Ids up to 13 belong to the shipped lists, so anything above is the user's.
    const QStringList users = rows_of(main, QStringLiteral("SELECT * FROM deviation_lists WHERE id > 13"))
        + rows_of(main, QStringLiteral("SELECT * FROM deviations WHERE list_id > 13"));
    // Covers the user's deviations as well as those of the other shipped lists, so a delete that
    // reaches beyond list 4 shows up here.
    const QStringList others
        = rows_of(main, QStringLiteral("SELECT * FROM deviations WHERE list_id NOT IN (4) ORDER BY id"));

    RestoreChoices choices;
    // The same id twice must be handled once: the summary below expects 1 list, not 2.
    choices.deviation_list_ids = {4, 4};
    const RestoreSummary summary = restore_defaults(main, choices, load_seed_blocks(seed_text()));
    QCOMPARE(summary.deviation_lists, 1);
    // A list is written back whole, so all its shipped deviations count as restored, including
    // those that were never changed.
    QCOMPARE(summary.deviations, static_cast<int>(shipped.size()));
    QCOMPARE(rows_of(main, QStringLiteral("SELECT * FROM deviation_lists WHERE id = 4")), shipped_list);
    // The rows are compared with their ids, so the deviations must return under their old ids, and
    // "Added by me" must be gone.
    QCOMPARE(rows_of(main, QStringLiteral("SELECT * FROM deviations WHERE list_id = 4 ORDER BY id")), shipped);
    QCOMPARE(rows_of(main, QStringLiteral("SELECT * FROM deviation_lists WHERE id > 13"))
                 + rows_of(main, QStringLiteral("SELECT * FROM deviations WHERE list_id > 13")),
             users);
    QCOMPARE(rows_of(main, QStringLiteral("SELECT * FROM deviations WHERE list_id NOT IN (4) ORDER BY id")), others);
}

void TestMaintenance::restore_replaces_the_example_client_by_id_guid_and_name()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const QStringList shipped = rows_of(main, QStringLiteral("SELECT * FROM clients"));
    // Sets up two rows that both stand for the example client: one still has its id but another
    // name, the other has its short name under a new id. Acme matches in neither way and must
    // survive.
    main.execute_script(QStringLiteral(R"SQL(
UPDATE clients SET short_name = 'Nimbo Renamed', phone = '000' WHERE id = 1;
INSERT INTO clients (short_name, guid) VALUES ('NimboE', 'aaaaaaaa-0000-4000-8000-000000000001');
INSERT INTO clients (short_name, full_name, guid) VALUES ('Acme', 'Acme Refining', 'aaaaaaaa-0000-4000-8000-000000000002');
)SQL"));
    const QStringList acme = rows_of(main, QStringLiteral("SELECT * FROM clients WHERE short_name = 'Acme'"));
    RestoreChoices choices;
    choices.client = true;
    // The result counts the client restored, so it is 1 even though two rows gave way to it.
    QCOMPARE(restore_defaults(main, choices, load_seed_blocks(seed_text())).client, 1);
    // With Acme set aside, exactly the shipped row may remain, with all its columns, so the
    // changed phone is reset too.
    QCOMPARE(rows_of(main, QStringLiteral("SELECT * FROM clients WHERE short_name <> 'Acme'")), shipped);
    QCOMPARE(rows_of(main, QStringLiteral("SELECT * FROM clients WHERE short_name = 'Acme'")), acme);
    QCOMPARE(test::count_rows(main, QStringLiteral("clients")), 2);
}

void TestMaintenance::restore_rebuilds_only_the_default_matrix()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // Done before the second matrix is seeded, so "Tiny" marks only the default list. In the other
    // order the user's matrix would carry the label too and the last label check would fail.
    main.execute_script(QStringLiteral("UPDATE risk_consequence_levels SET label "
                                       "= 'Tiny' WHERE label = 'Minor'"));
    const qint64 mine = seed_default_risk_ranking(main, QStringLiteral("Site matrix"));
    // A second, empty list under the default name. Matching is by name, so the restore must
    // replace both with one.
    main.execute_script(QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) "
                                       "VALUES ('Default Risk Matrix', 9)"));
    // Returns a list's consequence levels and its matrix cells as comparable rows. The cell ids
    // are part of the text, so a matrix that was deleted and rebuilt with equal content would
    // still be noticed. Both places marked %1 receive the same list id.
    auto list_content = [&](qint64 id) {
        return rows_of(main,
                       QStringLiteral("SELECT label, display_order FROM "
                                      "risk_consequence_levels WHERE list_id = %1 "
                                      "UNION ALL SELECT m.id || ':' || "
                                      "m.severity_level_id, 0 FROM risk_matrix_cells m "
                                      "JOIN risk_consequence_levels c ON c.id = "
                                      "m.consequence_level_id WHERE c.list_id = %1")
                           .arg(id));
    };
    const QStringList mine_before = list_content(mine);
    RestoreChoices choices;
    choices.risk_ranking = true;
    QCOMPARE(restore_defaults(main, choices, load_seed_blocks(seed_text())).risk_ranking, 1);
    QCOMPARE(list_content(mine), mine_before);
    QCOMPARE(rows_of(main,
                     QStringLiteral("SELECT COUNT(*) FROM risk_ranking_lists "
                                    "WHERE name = 'Default Risk Matrix'")),
             QStringList{QStringLiteral("1")});
    // Three lists went in: the default, its namesake and "Site matrix". Two must remain, the
    // rebuilt default and the user's.
    QCOMPARE(rows_of(main, QStringLiteral("SELECT COUNT(*) FROM risk_ranking_lists")),
             QStringList{QStringLiteral("2")});
    // Nothing of the old lists is left behind.
    for (const QString& table : RISK_RANKING_TABLES_CHILD_FIRST())
        if (table != QStringLiteral("risk_ranking_lists") && table != QStringLiteral("risk_matrix_cells")
            && table != QStringLiteral("risk_consequence_criteria"))
            QCOMPARE(scalar_int(main,
                                QStringLiteral("SELECT COUNT(*) FROM %1 WHERE list_id NOT IN "
                                               "(SELECT id FROM risk_ranking_lists)")
                                    .arg(table)),
                     std::optional<qint64>(0));
    QCOMPARE(scalar_int(main,
                        QStringLiteral("SELECT COUNT(*) FROM risk_consequence_levels "
                                       "WHERE label = 'Tiny'")),
             std::optional<qint64>(0));
    // The cells were passed over in the loop above, so they are checked by their total: 25 for
    // each of the two lists makes 50, and a cell left over from an old list would raise it.
    QCOMPARE(test::count_rows(main, QStringLiteral("risk_matrix_cells")), 50);
}

void TestMaintenance::restore_failure_midway_changes_nothing()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // The trigger makes the insert of the client fail, while the other choices give the restore
    // real work that has to be undone. Being TEMP, it lives in this connection only and does not
    // alter the schema of the database.
    main.execute_script(QStringLiteral("DELETE FROM review_types WHERE review_type = 'HAZID';"
                                       "UPDATE deviation_lists SET name = 'Edited' WHERE id = 2;"
                                       "UPDATE clients SET short_name = 'Changed';"
                                       "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.clients "
                                       "BEGIN SELECT RAISE(ABORT, 'client refused'); END;"));
    // The state with the damage in it. A failed restore must return to exactly this, not to the
    // shipped defaults.
    const QStringList before = main_state(main);
    const qint64 logged = test::count_rows(main, QStringLiteral("errorlogs"));
    RestoreChoices choices;
    choices.review_types = true;
    choices.risk_ranking = true;
    choices.client = true;
    choices.deviation_list_ids = {1, 2};
    QVERIFY_THROWS_EXCEPTION(DbError, restore_defaults(main, choices, load_seed_blocks(seed_text())));
    // A transaction left open would keep the connection unusable for the next caller that begins
    // one.
    QVERIFY(!main.in_transaction());
    QCOMPARE(main_state(main), before);
    // The log row is still there although everything else was rolled back, so the error has to be
    // logged outside the transaction that is undone.
    QCOMPARE(test::count_rows(main, QStringLiteral("errorlogs")), logged + 1);
    QCOMPARE(rows_of(main, QStringLiteral("SELECT unit, function FROM errorlogs ORDER BY id DESC LIMIT 1")),
             QStringList{QStringLiteral("seed_restore|restore_defaults")});
}

void TestMaintenance::restore_from_a_malformed_seed_changes_nothing()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    main.execute_script(QStringLiteral("DELETE FROM review_types WHERE review_type = 'HAZID'"));
    const QStringList before = main_state(main);
    // Parses, but a deviation lacks its list id: found before the first write.
    SeedBlocks blocks = load_seed_blocks(seed_text());
    // One column and one value, so the statement itself parses; what is missing is the list_id
    // column. The 400 is the line number it claims to come from.
    blocks[QStringLiteral("deviations")].append(
        parse_seed_statement(QStringLiteral("INSERT INTO deviations (id) VALUES (999);"), 400));
    // No deviation list is chosen, and the restore must refuse all the same: the faulty block
    // counts even when the choices do not ask for it.
    RestoreChoices choices;
    choices.review_types = true;
    choices.client = true;
    QVERIFY_THROWS_EXCEPTION(SeedFormatError, restore_defaults(main, choices, blocks));
    // HAZID was chosen for restoring and is still missing, which shows that nothing was written
    // before the error.
    QCOMPARE(main_state(main), before);
}

void TestMaintenance::restore_confirmation_names_what_is_replaced()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // Prepares one case for each wording: list 2 exists under another name and is replaced, list 3
    // is gone and is added, and the client differs in its full name. The review types are left
    // complete.
    main.execute_script(QStringLiteral("UPDATE deviation_lists SET name = 'My vessels' WHERE id = 2;"
                                       "UPDATE clients SET full_name = 'Nimbo Group' WHERE id = 1;"
                                       "DELETE FROM deviation_lists WHERE id = 3;"));
    RestoreChoices choices;
    choices.client = true;
    choices.review_types = true;
    choices.deviation_list_ids = {2, 3};
    const QString text = restore_confirmation_text(main, choices, load_seed_blocks(seed_text()));
    // The heading gives the number of chosen lists, 2, whether they will be replaced or added.
    QVERIFY2(text.startsWith(QStringLiteral("This will replace the following with the defaults Tolvane ships "
                                            "with:\n\n"
                                            "Review Types, Example Client (NimboE), 2 deviation list(s)\n\n")),
             qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("\n\nContinue?")));
    // The text sets the shipped value against the one now in the database, so both names of the
    // client's company must appear. Several parts stop in the middle of a bracket, which leaves
    // the rest of the wording free.
    for (const char* part :
         {"\"Vessel / Drum\" (HAZOP", "replaces your list \"My vessels\"", "\"Heat Exchanger\" (HAZOP", "is added",
          "Client: \"NimboE\" (Nimbo Energy Ltd.; Morgan Ashdale", "\"NimboE\" (Nimbo Group;",
          "every shipped type is present"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), part);
}

void TestMaintenance::restore_summary_text_data()
{
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QList<int>{0, 0, 0, 0, 0} << false << "Everything selected was already up to date.";
    // The five numbers are review types, deviation lists, deviations, risk ranking lists and
    // clients. One takes the singular, more take the plural, and each kind has a line of its own.
    QTest::newRow("plural and singular") << QList<int>{2, 3, 1, 1, 1} << false
                                         << "2 review types restored\n3 deviation lists restored\n1 deviation "
                                            "restored\n1 risk ranking list restored\n"
                                            "1 client restored";
    // Kinds with a count of zero get no line, so only the 1 list and 20 deviations appear,
    // followed by the backup path after a blank line.
    QTest::newRow("with backup") << QList<int>{0, 1, 20, 0, 0} << true
                                 << "1 deviation list restored\n20 deviations "
                                    "restored\n\nBackup saved to:\n/x/t_bk.db";
}

void TestMaintenance::restore_summary_text()
{
    QFETCH(QList<int>, numbers);
    QFETCH(bool, backup);
    QFETCH(QString, expected);
    // Filled by position, so the order of the members in RestoreSummary matters: swapping two of
    // them would still compile and give wrong texts.
    const RestoreSummary s{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
    QCOMPARE(tolvane::restore_summary_text(s,
                                           backup ? std::optional<QString>(QStringLiteral("/x/t_bk.db"))
                                                  : std::nullopt),
             expected);
}

void TestMaintenance::backup_names()
{
    test::TempEnvironment env;
    // The name gets "_bk_", eight digits, an underscore and six digits before the extension. The
    // digits are matched by pattern because they differ from run to run.
    const QRegularExpression with_db(QStringLiteral("/study_bk_\\d{8}_\\d{6}\\.db$"));
    QVERIFY(with_db.match(maintenance_backup_path(QStringLiteral("/tmp/x/study.db"))).hasMatch());
    // A path without an extension gets .db.
    QVERIFY(with_db.match(maintenance_backup_path(QStringLiteral("/tmp/x/study"))).hasMatch());
    // Only the part after the last dot is the extension: "a.b.sqlite" keeps "a.b" as its base name
    // and .sqlite at the end.
    QVERIFY(QRegularExpression(QStringLiteral("/a\\.b_bk_\\d{8}_\\d{6}\\.sqlite$"))
                .match(maintenance_backup_path(QStringLiteral("/tmp/a.b.sqlite")))
                .hasMatch());
    const QString path = full_study(env);
    Connection c = Connection::open(path);
    // The backup is made while the connection to the study is open, as it is when a tool runs it
    // before changing anything.
    const QString backup = back_up_database(c, path);
    QVERIFY(QFileInfo::exists(backup));
    // Opened read-only so that checking the copy cannot change it.
    Connection copy = Connection::open(backup, Connection::OpenMode::ReadOnly);
    QCOMPARE(counts(copy), counts(c));
}

void TestMaintenance::clear_empties_exactly_its_tables_data()
{
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QString>("emptied");
    // The tables holding the review of the nodes. The table cause_actions is in this list and in
    // the one below, because it links causes to actions and its rows lose their meaning when
    // either side goes.
    const QString review = QStringLiteral("node_deviations,causes,consequences,safeguards,review_"
                                          "notes,consequence_category_ratings,cause_actions");
    const QString actions = QStringLiteral("action_closeout_notes,action_closeout_attachments,action_closeouts,"
                                           "cause_actions,actions,action_closeout_attachment_annotations");
    // The nodes and the actions stay; of the actions, only the links to causes are removed.
    QTest::newRow("review keeps nodes and actions") << QStringList{QStringLiteral("review")} << review;
    // Causes and deviations hang on nodes, so clearing the nodes alone must also empty the review
    // tables.
    QTest::newRow("nodes clear the review too")
        << QStringList{QStringLiteral("nodes")} << review + QStringLiteral(",nodes,node_notes,node_drawings");
    // The link table node_drawings is emptied while the nodes themselves stay.
    QTest::newRow("drawings") << QStringList{QStringLiteral("drawings")}
                              << QStringLiteral("drawings,drawing_annotations,node_drawings");
    QTest::newRow("documents") << QStringList{QStringLiteral("documents")}
                               << QStringLiteral("documents,document_annotations");
    QTest::newRow("sessions") << QStringList{QStringLiteral("sessions")}
                              << QStringLiteral("sessions,session_attendance");
    QTest::newRow("actions") << QStringList{QStringLiteral("actions")} << actions;
    // Participants are named first although actions refer to them. Deleting in the caller's order
    // would be refused by those references, so the function has to apply an order of its own.
    QTest::newRow("participants with actions, in any order")
        << QStringList{QStringLiteral("participants"), QStringLiteral("actions")}
        << actions + QStringLiteral(",participants,session_attendance");
    // Neither key is a category that can be cleared, so the result is empty and the whole database
    // stays as it is.
    QTest::newRow("unknown keys are ignored")
        << QStringList{QStringLiteral("bogus"), QStringLiteral("settings")} << QString();
}

void TestMaintenance::clear_empties_exactly_its_tables()
{
    QFETCH(QStringList, categories);
    QFETCH(QString, emptied);
    test::TempEnvironment env;
    const QString path = full_study(env);
    Connection c = Connection::open(path);
    const QMap<QString, qint64> before = counts(c);
    const QSet<QString> expected_empty = tables(emptied);
    for (const QString& table : expected_empty)
        QVERIFY2(before.value(table) > 0,
                 qPrintable(table)); // or the check below proves nothing
    const QStringList cleared = clear_project_categories(c, categories);
    // The returned list is empty exactly when nothing was to be cleared.
    QCOMPARE(cleared.isEmpty(), emptied.isEmpty());
    const QMap<QString, qint64> after = counts(c);
    // Goes through all tables and not only the emptied ones: a table outside the expected set must
    // keep its exact row count, which catches a clear that reaches too far.
    for (auto it = before.begin(); it != before.end(); ++it) {
        const qint64 want = expected_empty.contains(it.key()) ? 0 : it.value();
        QVERIFY2(after.value(it.key()) == want,
                 qPrintable(
                     QStringLiteral("%1: %2 rows, expected %3").arg(it.key()).arg(after.value(it.key())).arg(want)));
    }
}

void TestMaintenance::clear_risk_ranking_leaves_causes_without_likelihoods()
{
    test::TempEnvironment env;
    const QString path = full_study(env);
    Connection c = Connection::open(path);
    const QMap<QString, qint64> before = counts(c);
    QCOMPARE(clear_project_categories(c, {QStringLiteral("risk_ranking")}),
             QStringList{QStringLiteral("risk_ranking")});
    const QStringList risk_tables = RISK_RANKING_TABLES_CHILD_FIRST();
    QSet<QString> empty(risk_tables.begin(), risk_tables.end());
    // The ratings refer to consequence levels, so their rows go with the levels. Causes and
    // consequences are kept and only lose their reference.
    empty.insert(QStringLiteral("consequence_category_ratings"));
    const QMap<QString, qint64> after = counts(c);
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(after.value(it.key()), empty.contains(it.key()) ? 0 : it.value());
    // One cause and one consequence give two rows, both NULL. UNION ALL keeps the two; a plain
    // UNION would merge them into one.
    QCOMPARE(rows_of(c,
                     QStringLiteral("SELECT likelihood_level_id FROM causes UNION ALL "
                                    "SELECT likelihood_after_level_id FROM consequences")),
             QStringList({QStringLiteral("<null>"), QStringLiteral("<null>")}));
}

void TestMaintenance::participant_references()
{
    test::TempEnvironment env;
    const QString path = full_study(env);
    Connection c = Connection::open(path);
    // The study names participant 1 twice: as responsible for the action and as originator of its
    // closeout. Both are taken away one at a time below.
    QVERIFY(has_participant_references(c));
    // Participants alone cannot go while an action names one: refused, nothing deleted.
    const QMap<QString, qint64> before = counts(c);
    QVERIFY_THROWS_EXCEPTION(DbError, clear_project_categories(c, {QStringLiteral("participants")}));
    QMap<QString, qint64> after = counts(c);
    // The refusal itself is logged, so errorlogs has one row more; taking it off allows the two
    // maps to be compared whole.
    after[QStringLiteral("errorlogs")] -= 1;
    QCOMPARE(after, before);

    c.execute_script(QStringLiteral("UPDATE actions SET responsible_id = NULL"));
    QVERIFY(has_participant_references(c)); // the closeout's originator still names Ann
    c.execute_script(QStringLiteral("UPDATE action_closeouts SET originator_id = NULL"));
    QVERIFY(!has_participant_references(c));
    // With both references gone the same call that was refused above succeeds, and the action
    // survives without a responsible person.
    clear_project_categories(c, {QStringLiteral("participants")});
    QCOMPARE(test::count_rows(c, QStringLiteral("participants")), 0);
    QCOMPARE(test::count_rows(c, QStringLiteral("actions")), 1);

    c.execute_script(QStringLiteral("DROP TABLE action_closeouts"));
    QVERIFY(!has_participant_references(c)); // a failed query says no, and is logged
}

void TestMaintenance::clear_failure_midway_changes_nothing()
{
    test::TempEnvironment env;
    const QString path = full_study(env);
    Connection c = Connection::open(path);
    // Fires on deleting a row, so it needs a document in the table; full_study puts one there.
    c.execute_script(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.documents "
                                    "BEGIN SELECT RAISE(ABORT, 'documents refused'); END;"));
    const QMap<QString, qint64> before = counts(c);
    // All categories are asked for, so there are deletions besides the documents that have to be
    // rolled back.
    QVERIFY_THROWS_EXCEPTION(DbError, clear_project_categories(c, CLEAR_CATEGORY_ORDER()));
    QVERIFY(!c.in_transaction());
    QMap<QString, qint64> after = counts(c);
    QCOMPARE(after.value(QStringLiteral("errorlogs")), before.value(QStringLiteral("errorlogs")) + 1);
    // The one expected log row is taken off so that the comparison covers all other tables without
    // exceptions.
    after[QStringLiteral("errorlogs")] -= 1;
    QCOMPARE(after, before);
    // The newest log row must carry the message of the trigger unchanged, so the cause of the
    // failure reaches the log.
    QCOMPARE(rows_of(c,
                     QStringLiteral("SELECT unit, function, message FROM "
                                    "errorlogs ORDER BY id DESC LIMIT 1")),
             QStringList{QStringLiteral("db_operations|clear_project_categories|documents refused")});
}

// Supplies the program's main, which runs this class. The class is declared in a .cpp file, so its
// moc output has to be included after it, or the Q_OBJECT parts would be undefined at link time.
TOLVANE_TEST_GUILESS_MAIN(TestMaintenance)
#include "test_maintenance.moc"
