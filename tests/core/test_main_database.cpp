// The main database: creation and seeding, its upgrade steps and the shipped default matrix.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/db_upgrade.h"
#include "core/paths.h"
#include "core/risk_defaults.h"
#include "core/version.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

// A list's whole content as text, independent of its ids: compares two lists for equality.
QStringList dump_list(const Connection& c, qint64 list_id)
{
    QStringList out;
    // Runs one query with the list's id as its only parameter and appends each row as one line,
    // its values joined by '|'. A NULL is written as "<null>" so that it differs from an empty
    // text.
    auto add = [&](const QString& sql) {
        Query q(c, sql);
        q.bind_all(list_id);
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.column_count(); ++i)
                row << (q.is_null(i) ? QStringLiteral("<null>") : q.text(i));
            out << row.join(QLatin1Char('|'));
        }
    };
    // No query here selects an id, and each is sorted by display order or category. Two lists with
    // the same content therefore give the same lines even though their rows have different ids.
    add(QStringLiteral("SELECT name, code, display_order FROM risk_criteria_categories WHERE list_id = ? ORDER BY display_order"));
    add(QStringLiteral("SELECT label, description, display_order FROM risk_consequence_levels WHERE list_id = ? ORDER BY display_order"));
    add(QStringLiteral("SELECT label, frequency, description, display_order FROM risk_likelihood_levels WHERE list_id = ? "
                       "ORDER BY display_order"));
    add(QStringLiteral("SELECT label, color, display_order FROM risk_severity_levels WHERE list_id = ? ORDER BY display_order"));
    // The level is shown by its label, because its id differs between two copies of a list. The
    // list is reached through the level, as the query filters on cl.list_id.
    add(QStringLiteral("SELECT cl.label, rc.category, rc.criteria_text FROM risk_consequence_criteria rc "
                       "JOIN risk_consequence_levels cl ON cl.id = rc.consequence_level_id WHERE cl.list_id = ? "
                       "ORDER BY cl.display_order, rc.category"));
    // The left join keeps a cell that has no severity and shows it as "<null>". An inner join
    // would drop it, and a gap in the matrix would appear only as a missing line.
    add(QStringLiteral("SELECT cl.label, ll.label, sl.label FROM risk_matrix_cells m "
                       "JOIN risk_consequence_levels cl ON cl.id = m.consequence_level_id "
                       "JOIN risk_likelihood_levels ll ON ll.id = m.likelihood_level_id "
                       "LEFT JOIN risk_severity_levels sl ON sl.id = m.severity_level_id "
                       "WHERE cl.list_id = ? ORDER BY cl.display_order, ll.display_order"));
    return out;
}

// Names may occur twice; the list with the lowest id is then taken. The result is -1 when there is
// no such list, which callers test for directly or with "> 0".
qint64 list_id_named(const Connection& c, const QString& name)
{
    return scalar_int(c, QStringLiteral("SELECT id FROM risk_ranking_lists WHERE name = ? ORDER BY id"), name).value_or(-1);
}

} // namespace

class TestMainDatabase final : public QObject
{
    Q_OBJECT

private slots:
    void new_database_is_seeded_from_the_asset();
    void seed_asset_matches_the_built_in_default_matrix();
    void seed_asset_block_headers_name_their_tables();
    void missing_asset_gives_only_the_fallback_review_types();
    void broken_asset_fails_and_leaves_no_file();
    void missing_data_folder_fails();
    void existing_database_gains_missing_tables_but_keeps_version();

    void main_runner_labels_data();
    void main_runner_labels();
    void default_matrix_step_only_for_an_empty_library();
    void categories_step_names_from_criteria();
};

void TestMainDatabase::new_database_is_seeded_from_the_asset()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    QVERIFY(!main.is_null());
    QCOMPARE(get_version(main), std::optional<QString>(QString::fromLatin1(VERSION)));
    const QStringList types = [&] {
        QStringList t;
        Query q(main, QStringLiteral("SELECT review_type FROM review_types"));
        while (q.next())
            t << q.text(0);
        return t;
    }();
    // Looks for each expected type rather than comparing the whole list, so further types in the
    // asset do not fail the test.
    for (const char* expected : {"HAZOP", "HAZID", "CHAZOP", "EHAZOP", "What-if", "HRA"})
        QVERIFY2(types.contains(QString::fromLatin1(expected)), expected);
    const auto nimbo = scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE short_name = 'NimboE'"));
    QVERIFY(nimbo);
    const auto details = get_client_details(main, *nimbo);
    // A client without a guid, or with an empty one, fails here; both the optional and its text
    // are checked.
    QVERIFY(details && details->guid && !details->guid->isEmpty());
    QVERIFY(test::count_rows(main, QStringLiteral("deviation_lists")) >= 6);
    // Every deviation list has deviations, numbered from 1 in its own order.
    QCOMPARE(scalar_int(main, QStringLiteral("SELECT COUNT(*) FROM deviation_lists dl WHERE NOT EXISTS "
                                             "(SELECT 1 FROM deviations d WHERE d.list_id = dl.id)")).value_or(-1),
             0);
    // A list numbered 1 to n has a minimum of 1 and a maximum equal to its row count. Orders 1, 2,
    // 4 give a maximum of 4 for 3 rows, so that list would be counted. The -1 default keeps a
    // query without a value from passing as 0.
    QCOMPARE(scalar_int(main, QStringLiteral("SELECT COUNT(*) FROM (SELECT list_id FROM deviations GROUP BY list_id "
                                             "HAVING MIN(display_order) <> 1 OR MAX(display_order) <> COUNT(*))"))
                 .value_or(-1),
             0);
    QCOMPARE(test::count_rows(main, QStringLiteral("risk_ranking_lists")), 1);
    QCOMPARE(scalar_int(main, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check")).value_or(-1), 0);
}

void TestMainDatabase::seed_asset_matches_the_built_in_default_matrix()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const qint64 seeded = list_id_named(main, QStringLiteral("Default Risk Matrix"));
    QVERIFY(seeded > 0);
    // Builds a second copy from the code in the same database, under another name, so that both
    // copies can be read in the same way and compared.
    const qint64 built = seed_default_risk_ranking(main, QStringLiteral("Built"));
    const QStringList expected = dump_list(main, built);
    // The parts are 3 categories, 5 consequence levels, 5 likelihood levels, 5 severity levels, 15
    // criteria (5 levels in 3 categories) and 25 cells (5 by 5), 58 lines in all. Checking the
    // size first stops two empty dumps from counting as equal.
    QCOMPARE(expected.size(), 3 + 5 + 5 + 5 + 15 + 25);
    QCOMPARE(dump_list(main, seeded), expected);
    // The seeded list holds place 1, so the list added after it must get place 2.
    QCOMPARE(scalar_int(main, QStringLiteral("SELECT display_order FROM risk_ranking_lists WHERE id = ?"), built).value_or(0), 2);
    // A spot check against the published matrix: Severe x Almost Certain is Extreme.
    QVERIFY(expected.contains(QStringLiteral("Severe|Almost Certain|Extreme")));
    QVERIFY(expected.contains(QStringLiteral("Minor|Likely|Medium")));
}

void TestMainDatabase::seed_asset_block_headers_name_their_tables()
{
    // Every INSERT sits under the header of the table it writes, which the restore relies on.
    QFile file(test::source_dir() + QStringLiteral("/assets/seed_data.sql"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A header is a comment line with a single word. A comment of several words does not match, so
    // it can stand inside a block without ending it.
    const QRegularExpression header(QStringLiteral("^--\\s*(\\w+)\\s*$"));
    // Matches only at the start of a line and needs the bracket of a column list after the table
    // name. Lines that merely carry on with values are passed over.
    const QRegularExpression insert(QStringLiteral("^INSERT\\s+INTO\\s+(\\w+)\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    QString block;
    int statements = 0;
    // Trimming removes a carriage return and any indentation before the patterns are tried.
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (const auto m = header.match(line); m.hasMatch()) {
            block = m.captured(1);
            continue;
        }
        if (const auto m = insert.match(line); m.hasMatch()) {
            // The block name lasts until the next header. An INSERT above the first header is
            // compared with an empty name and fails.
            QCOMPARE(m.captured(1), block);
            ++statements;
        }
    }
    // Without this, a change in the file's layout that stopped the INSERT pattern from matching
    // would leave the loop with nothing to compare, and the test would pass.
    QVERIFY(statements > 50);
}

void TestMainDatabase::missing_asset_gives_only_the_fallback_review_types()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection main = env.main_db();
    QVERIFY(!main.is_null());
    QStringList types;
    Query q(main, QStringLiteral("SELECT review_type FROM review_types ORDER BY id"));
    while (q.next())
        types << q.text(0);
    // The types are read by id, so their order is part of what is checked, unlike in the test with
    // the full asset.
    QCOMPARE(types, (QStringList{QStringLiteral("HAZOP"), QStringLiteral("HAZID"), QStringLiteral("CHAZOP"),
                                 QStringLiteral("EHAZOP"), QStringLiteral("What-if"), QStringLiteral("HRA")}));
    // The fallback covers the review types alone; clients, deviation lists and risk matrices stay
    // empty.
    for (const char* table : {"clients", "deviation_lists", "risk_ranking_lists"})
        QCOMPARE(test::count_rows(main, QString::fromLatin1(table)), 0);
    QCOMPARE(get_version(main), std::optional<QString>(QString::fromLatin1(VERSION)));
}

void TestMainDatabase::broken_asset_fails_and_leaves_no_file()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    QDir(resource_root()).mkpath(QStringLiteral("assets"));
    QFile asset(resource_path(QStringLiteral("assets/seed_data.sql")));
    QVERIFY(asset.open(QIODevice::WriteOnly));
    // The first INSERT is good and the second names a table that does not exist, so the script
    // fails after it has already written a row.
    asset.write("-- review_types\nINSERT INTO review_types (id, review_type) VALUES (1, 'HAZOP');\nINSERT INTO nowhere VALUES (1);\n");
    // Closing flushes the text to disk before the setup reads it.
    asset.close();
    // The failure is reported as a null connection, not as an exception, so a caller has to check
    // is_null.
    QVERIFY(setup_main_database(QString::fromLatin1(VERSION)).is_null());
    // Nothing half-made stays behind, so the next start seeds again.
    QVERIFY(!QFileInfo::exists(main_db_path()));
}

void TestMainDatabase::missing_data_folder_fails()
{
    test::TempEnvironment env;
    QVERIFY(QDir(env.path(QStringLiteral("data"))).removeRecursively());
    QVERIFY(setup_main_database(QString::fromLatin1(VERSION)).is_null());
}

void TestMainDatabase::existing_database_gains_missing_tables_but_keeps_version()
{
    test::TempEnvironment env;
    {
        // Builds a database as an earlier version might have left it: only settings, with a
        // recorded version, and clients. Everything else has to be added by the setup.
        Connection old = Connection::open(main_db_path());
        old.execute_script(QStringLiteral("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                                          "INSERT INTO settings VALUES ('version', '26.09.04');"
                                          "CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, short_name TEXT NOT "
                                          "NULL UNIQUE, full_name TEXT, address TEXT, contact_person TEXT, email TEXT, "
                                          "phone TEXT, logo BLOB, guid TEXT UNIQUE);"));
        old.close();
    }
    Connection main = env.main_db();
    QVERIFY(main.has_table(QStringLiteral("user_dictionary")));
    QVERIFY(main.has_table(QStringLiteral("risk_matrix_cells")));
    // The setup adds tables but leaves the recorded version alone. upgrade_main_database chooses
    // its steps from that value, so stamping the new version here would make it skip them.
    QCOMPARE(get_version(main), std::optional<QString>(QStringLiteral("26.09.04")));
    QCOMPARE(test::count_rows(main, QStringLiteral("review_types")), 0); // existing files are never seeded
}

void TestMainDatabase::main_runner_labels_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("labels");
    // A database with no recorded version gets the same steps as one at 26.09.04. No step leads
    // from 26.09.07 to 26.09.08, so the labels jump there.
    QTest::newRow("none recorded") << "" << "26.09.04 -> 26.09.05, 26.09.05 -> 26.09.06, 26.09.06 -> 26.09.07, 26.09.08 -> 26.09.09";
    QTest::newRow("26.09.04") << "26.09.04" << "26.09.04 -> 26.09.05, 26.09.05 -> 26.09.06, 26.09.06 -> 26.09.07, 26.09.08 -> 26.09.09";
    QTest::newRow("26.09.06") << "26.09.06" << "26.09.06 -> 26.09.07, 26.09.08 -> 26.09.09";
    // No step starts at 26.09.07, yet the later one must still run. Looking for a step that starts
    // exactly at the recorded version would stop here.
    QTest::newRow("26.09.07 skips the gap") << "26.09.07" << "26.09.08 -> 26.09.09";
    // No step is left to run, so the labels are empty, but the version is still brought up to the
    // current one.
    QTest::newRow("26.09.13 stamped only") << "26.09.13" << "";
    // A file from a newer version gets no steps and keeps its 27.1, so it is never marked as older
    // than it is.
    QTest::newRow("newer untouched") << "27.1" << "";
}

void TestMainDatabase::main_runner_labels()
{
    QFETCH(QString, recorded);
    QFETCH(QString, labels);
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection main = env.main_db();
    // A new database already carries the current version, so the entry is removed first. With an
    // empty value in the row it stays absent, which is the "none recorded" case.
    exec(main, QStringLiteral("DELETE FROM settings WHERE key = 'version'"));
    if (!recorded.isEmpty())
        set_setting(main, QStringLiteral("version"), recorded);
    QCOMPARE(upgrade_main_database(main, QString::fromLatin1(VERSION)).join(QStringLiteral(", ")), labels);
    const QString expected_version = recorded == QStringLiteral("27.1") ? recorded : QString::fromLatin1(VERSION);
    QCOMPARE(get_version(main), std::optional<QString>(expected_version));
    // A second run has nothing to do, which shows that the first one recorded its result.
    QVERIFY(upgrade_main_database(main, QString::fromLatin1(VERSION)).isEmpty());
}

void TestMainDatabase::default_matrix_step_only_for_an_empty_library()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection main = env.main_db();
    // Setting the version back makes the upgrade run its steps on a new database. Without assets
    // it holds no risk ranking list, which is the empty library the matrix step looks for.
    set_setting(main, QStringLiteral("version"), QStringLiteral("26.09.04"));
    upgrade_main_database(main, QString::fromLatin1(VERSION));
    QVERIFY(list_id_named(main, QStringLiteral("Default Risk Matrix")) > 0);
    // 25 cells are one matrix of 5 by 5, so the default list was added once.
    QCOMPARE(test::count_rows(main, QStringLiteral("risk_matrix_cells")), 25);

    test::TempEnvironment env2(test::TempEnvironment::Assets::None);
    Connection main2 = env2.main_db();
    // A single list of the user's own is enough to keep the default matrix out. It is given no
    // categories, so the categories step has work to do on it.
    exec(main2, QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) VALUES ('Site matrix', 1)"));
    set_setting(main2, QStringLiteral("version"), QStringLiteral("26.09.04"));
    upgrade_main_database(main2, QString::fromLatin1(VERSION));
    QCOMPARE(list_id_named(main2, QStringLiteral("Default Risk Matrix")), -1);
    // The list without categories received the three defaults from the categories step.
    QCOMPARE(test::count_rows(main2, QStringLiteral("risk_criteria_categories")), 3);
}

void TestMainDatabase::categories_step_names_from_criteria()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    Connection main = env.main_db();
    // The list has criteria under five category names but no rows in risk_criteria_categories, so
    // the step has to take the names from the criteria. They are inserted in mixed order, so the
    // result cannot simply follow the insertion order.
    main.execute_script(QStringLiteral(
        "INSERT INTO risk_ranking_lists (id, name, display_order) VALUES (1, 'L', 1);"
        "INSERT INTO risk_consequence_levels (id, list_id, label, display_order) VALUES (1, 1, 'Minor', 1);"
        "INSERT INTO risk_consequence_criteria (consequence_level_id, category, criteria_text) VALUES "
        "(1, 'Reputation', 'r'), (1, 'Asset', 'a'), (1, 'Environment', 'e'), (1, 'Zoning', 'z'), (1, 'Legal', 'l');"));
    // From 26.09.06 the steps still to run are 26.09.06 -> 26.09.07 and 26.09.08 -> 26.09.09, as
    // the label test shows.
    set_setting(main, QStringLiteral("version"), QStringLiteral("26.09.06"));
    upgrade_main_database(main, QString::fromLatin1(VERSION));
    QStringList names;
    Query q(main, QStringLiteral("SELECT name, display_order FROM risk_criteria_categories WHERE list_id = 1 "
                                 "ORDER BY display_order"));
    while (q.next())
        names << q.text(0);
    // Five names go in and four come out: Environment and Asset lead, then Legal and Reputation,
    // and Zoning gets no category. The order is read through display_order, so a change to the
    // ranking or to the number kept shows up here.
    QCOMPARE(names, (QStringList{QStringLiteral("Environment"), QStringLiteral("Asset"), QStringLiteral("Legal"),
                                 QStringLiteral("Reputation")}));
}

TOLVANE_TEST_GUILESS_MAIN(TestMainDatabase)
#include "test_main_database.moc"
