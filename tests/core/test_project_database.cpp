// Project files: the schema and default rows, cascades, set-up idempotence and the upgrade steps.
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/db_upgrade.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"
#include "legacy_project.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

// Schema and content of a database as text, for before/after comparisons.
QString dump(const Connection& c)
{
    QStringList out;
    {
        // The CREATE statements are part of the text, so a changed column or index shows up even
        // where no row differs. Sorting by type and name keeps two dumps comparable.
        Query q(c, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
        while (q.next())
            out << q.text(0) + QLatin1Char(' ') + q.text(1) + QLatin1Char(' ') + q.text(2);
    }
    for (const QString& table : Connection(c).table_names()) {
        // Sorting by the first column gives rows a repeatable order; without it SQLite promises
        // none, and two equal databases could give different text.
        Query q(c, QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(table));
        while (q.next()) {
            QStringList row{table};
            // A null is written as a marker so that it cannot pass for an empty string.
            for (int i = 0; i < q.column_count(); ++i)
                row << (q.is_null(i) ? QStringLiteral("<null>") : q.text(i));
            out << row.join(QLatin1Char('|'));
        }
    }
    return out.join(QLatin1Char('\n'));
}

// Returns the first column of every row as text. The values come in the query's own order, so a
// caller expecting several rows needs an ORDER BY. An empty list means no row at all, while
// "<null>" means a row whose value is null, and several tests below rely on that difference.
QStringList column(const Connection& c, const QString& sql)
{
    QStringList values;
    Query q(c, sql);
    while (q.next())
        values << (q.is_null(0) ? QStringLiteral("<null>") : q.text(0));
    return values;
}

// The path does not exist yet, so opening it creates the project file with its schema and default
// rows. No callbacks are passed, as a new file has no upgrade to confirm.
Connection fresh_project(test::TempEnvironment& env, const QString& name = QStringLiteral("study.db"))
{
    return open_project_file(env.path(name), {});
}

} // namespace

// Two routes are tested. Tests of current files go through open_project_file, which sets up or
// repairs the file as it opens. Most upgrade tests instead write an old file with
// create_legacy_project, open it as a plain Connection and call upgrade_project_database
// themselves, so they can look at single steps. Each test or row has its own TempEnvironment and
// shares no file with another.
class TestProjectDatabase final : public QObject
{
    Q_OBJECT

private slots:
    void new_file_has_the_full_schema_and_default_rows();
    void foreign_keys_data();
    void foreign_keys();
    void setup_is_idempotent();
    void deleted_status_comes_back_on_open();
    void drawing_order_backfilled_on_open();
    void node_delete_cascades_through_the_worksheet();
    void drawing_delete_removes_annotations_and_links();
    void likelihood_delete_clears_references();
    void referenced_participant_cannot_be_deleted();

    void project_runner_labels_data();
    void project_runner_labels();
    void oldest_file_keeps_its_data_through_every_step();
    void staged_ratings_are_discarded();
    void failing_step_leaves_the_last_completed_version();

    void project_records_and_templates();
    void copy_client_replaces_the_project_copy();
    void new_project_defaults_data();
    void new_project_defaults();
};

void TestProjectDatabase::new_file_has_the_full_schema_and_default_rows()
{
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    QStringList expected = project_table_names();
    // table_names() is compared as an ordered list, so the declared names are sorted before the
    // comparison.
    expected.sort();
    QCOMPARE(c.table_names(), expected);
    // Indexes that SQLite makes itself for UNIQUE and primary key columns have names starting with
    // sqlite_; they are left out because the project does not declare them.
    const QStringList indexes = column(c, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                         "name NOT LIKE 'sqlite_%' ORDER BY name"));
    QStringList expected_indexes = project_index_names();
    expected_indexes.sort();
    QCOMPARE(indexes, expected_indexes);
    QCOMPARE(get_version(c), std::optional<QString>(QString::fromLatin1(VERSION)));
    // The project's own record is a single row with id 1, made together with the file;
    // project_records_and_templates() updates it by that id.
    QCOMPARE(column(c, QStringLiteral("SELECT id FROM project_info")), QStringList{QStringLiteral("1")});
    // Text and order are joined into one value, so a wrong order is caught as well as a wrong
    // name, while sorting by id also fixes the order in which the rows were created.
    QCOMPARE(column(c, QStringLiteral("SELECT status_text || ' ' || display_order FROM action_statuses ORDER BY id")),
             (QStringList{QStringLiteral("Open 1"), QStringLiteral("In Progress 2"), QStringLiteral("Resolved 3"),
                          QStringLiteral("Closed 4")}));
    // Defaults of attendance rows.
    c.execute_script(QStringLiteral("INSERT INTO sessions (id) VALUES (1); INSERT INTO participants (id) VALUES (1);"
                                    "INSERT INTO session_attendance (session_id, participant_id) VALUES (1, 1);"));
    // Joining with || gives null as soon as one part is null, so a single missing default turns
    // the whole value into "<null>" and fails the comparison.
    QCOMPARE(column(c, QStringLiteral("SELECT status || '/' || mode || '/' || participation FROM session_attendance")),
             QStringList{QStringLiteral("Present/In Person/Full time")});
    QVERIFY(c.has_column(QStringLiteral("minutes_revs"), QStringLiteral("Revision")));
}

// Each row names one foreign key and what deleting the parent does. CASCADE deletes the dependent
// row, SET NULL keeps it and empties the reference, and NO ACTION refuses the delete while the
// reference exists.
void TestProjectDatabase::foreign_keys_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("on_delete");
    QTest::newRow("attendance session") << "session_attendance" << "session_id" << "sessions" << "CASCADE";
    QTest::newRow("attendance participant") << "session_attendance" << "participant_id" << "participants" << "CASCADE";
    QTest::newRow("drawing annotation") << "drawing_annotations" << "drawing_id" << "drawings" << "CASCADE";
    QTest::newRow("document annotation") << "document_annotations" << "document_id" << "documents" << "CASCADE";
    QTest::newRow("attachment annotation") << "action_closeout_attachment_annotations" << "attachment_id"
                                           << "action_closeout_attachments" << "CASCADE";
    // A cause outlives the likelihood level it was rated with; only its rating is lost.
    // likelihood_delete_clears_references() shows the effect on real rows.
    QTest::newRow("cause likelihood") << "causes" << "likelihood_level_id" << "risk_likelihood_levels" << "SET NULL";
    QTest::newRow("consequence likelihood after") << "consequences" << "likelihood_after_level_id"
                                                  << "risk_likelihood_levels" << "SET NULL";
    // The two keys of a rating differ: without its category the row has no meaning and goes,
    // without its level it stays as an unrated entry.
    QTest::newRow("rating category") << "consequence_category_ratings" << "category_id" << "risk_criteria_categories"
                                     << "CASCADE";
    QTest::newRow("rating level") << "consequence_category_ratings" << "consequence_level_id"
                                  << "risk_consequence_levels" << "SET NULL";
    // A participant who is responsible for an action cannot be deleted;
    // referenced_participant_cannot_be_deleted() tries it.
    QTest::newRow("action responsible") << "actions" << "responsible_id" << "participants" << "NO ACTION";
    QTest::newRow("action status") << "actions" << "status_id" << "action_statuses" << "NO ACTION";
    QTest::newRow("closeout approver") << "action_closeouts" << "client_approver_id" << "participants" << "NO ACTION";
    // A closeout goes with its action, yet the same closeout blocks the deletion of its approver
    // in the row above.
    QTest::newRow("closeout action") << "action_closeouts" << "action_id" << "actions" << "CASCADE";
    QTest::newRow("matrix severity") << "risk_matrix_cells" << "severity_level_id" << "risk_severity_levels" << "SET NULL";
    QTest::newRow("criteria level") << "risk_consequence_criteria" << "consequence_level_id" << "risk_consequence_levels"
                                    << "CASCADE";
}

void TestProjectDatabase::foreign_keys()
{
    QFETCH(QString, table);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, on_delete);
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    Query q(c, QStringLiteral("SELECT \"table\", on_delete FROM pragma_foreign_key_list(?) WHERE \"from\" = ?"));
    q.bind_all(table, from);
    // No row means the column has no foreign key at all; the message then names the table and
    // column.
    QVERIFY2(q.next(), qPrintable(table + QLatin1Char('.') + from));
    QCOMPARE(q.text(0), to);
    QCOMPARE(q.text(1), on_delete);
}

void TestProjectDatabase::setup_is_idempotent()
{
    test::TempEnvironment env;
    QString path;
    Connection c = env.new_project(QStringLiteral("p.db"), &path);
    const QString before = dump(c);
    c.close();
    // Opening an existing file runs the set-up again. The dump covers schema and content, so a
    // default row inserted twice or a rewritten value would make the two texts differ.
    Connection again = open_project_file(path, {});
    QCOMPARE(dump(again), before);
}

void TestProjectDatabase::deleted_status_comes_back_on_open()
{
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    exec(c, QStringLiteral("DELETE FROM action_statuses WHERE status_text = 'Resolved'"));
    // The path is taken while the connection is still open, since the same variable is closed and
    // then replaced by the reopened file.
    const QString path = c.path();
    c.close();
    c = open_project_file(path, {});
    // The status is looked up by its text because the restored row need not have its old id. It
    // must return to its default order 3, between In Progress 2 and Closed 4.
    QCOMPARE(scalar_int(c, QStringLiteral("SELECT display_order FROM action_statuses WHERE status_text = 'Resolved'")),
             std::optional<qint64>(3));
}

void TestProjectDatabase::drawing_order_backfilled_on_open()
{
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    // One drawing has no order and one has an order that differs from its id, so filling gaps can
    // be told apart from renumbering everything.
    c.execute_script(QStringLiteral("INSERT INTO drawings (id, drawing_number, display_order) VALUES (4, 'A', NULL), "
                                    "(9, 'B', 2)"));
    const QString path = c.path();
    c.close();
    c = open_project_file(path, {});
    // Drawing 4 gets its own id as its order, while drawing 9 keeps the 2 it already had.
    QCOMPARE(column(c, QStringLiteral("SELECT display_order FROM drawings ORDER BY id")),
             (QStringList{QStringLiteral("4"), QStringLiteral("2")}));
}

void TestProjectDatabase::node_delete_cascades_through_the_worksheet()
{
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    // Builds one full chain under node 1, from deviation and cause to consequence, rating,
    // safeguard and review note, and a short one under node 2. Action 1 is linked to a cause of
    // each node. Parents are inserted before the rows that refer to them because the foreign keys
    // are enforced.
    c.execute_script(QStringLiteral(
        "INSERT INTO risk_ranking_lists (id, name, display_order) VALUES (1, 'L', 1);"
        "INSERT INTO risk_criteria_categories (id, list_id, name, display_order) VALUES (1, 1, 'People', 1);"
        "INSERT INTO nodes (id, name) VALUES (1, 'N1'), (2, 'N2');"
        "INSERT INTO drawings (id, drawing_number) VALUES (1, 'D');"
        "INSERT INTO node_drawings VALUES (1, 1);"
        "INSERT INTO node_notes (node_id, note_text) VALUES (1, 'n');"
        "INSERT INTO node_deviations (id, node_id, deviation_text) VALUES (1, 1, 'No Flow'), (2, 2, 'More Flow');"
        "INSERT INTO causes (id, deviation_id, cause_text) VALUES (1, 1, 'c'), (2, 2, 'other');"
        "INSERT INTO consequences (id, cause_id, consequence_text) VALUES (1, 1, 'q');"
        "INSERT INTO consequence_category_ratings (consequence_id, category_id) VALUES (1, 1);"
        "INSERT INTO safeguards (cause_id, safeguard_text) VALUES (1, 's');"
        "INSERT INTO review_notes (cause_id, note_text) VALUES (1, 'r');"
        "INSERT INTO actions (id, action_text, action_num) VALUES (1, 'a', 1);"
        "INSERT INTO cause_actions VALUES (1, 1), (2, 1);"));
    // Only the node is deleted by hand; every other row that disappears must go through the
    // foreign keys.
    exec(c, QStringLiteral("DELETE FROM nodes WHERE id = 1"));
    // These tables held rows of node 1 only, so each must now be empty.
    for (const char* table : {"node_notes", "node_drawings", "consequences", "consequence_category_ratings", "safeguards",
                              "review_notes"})
        QCOMPARE(test::count_rows(c, QString::fromLatin1(table)), 0);
    // The rows of node 2 must survive, which shows that the cascade follows the chain and does not
    // simply empty the tables.
    QCOMPARE(column(c, QStringLiteral("SELECT id FROM node_deviations")), QStringList{QStringLiteral("2")});
    QCOMPARE(column(c, QStringLiteral("SELECT id FROM causes")), QStringList{QStringLiteral("2")});
    QCOMPARE(column(c, QStringLiteral("SELECT cause_id FROM cause_actions")), QStringList{QStringLiteral("2")});
    // The action belongs to no node. It loses its link to cause 1 but stays, still linked to cause
    // 2.
    QCOMPARE(test::count_rows(c, QStringLiteral("actions")), 1);
}

void TestProjectDatabase::drawing_delete_removes_annotations_and_links()
{
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    c.execute_script(QStringLiteral(
        "INSERT INTO drawings (id, drawing_number) VALUES (1, 'D');"
        "INSERT INTO nodes (id, name) VALUES (1, 'N');"
        "INSERT INTO node_drawings VALUES (1, 1);"
        "INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y) VALUES (1, 'text', 0, 1, 2);"
        "DELETE FROM drawings WHERE id = 1;"));
    QCOMPARE(test::count_rows(c, QStringLiteral("drawing_annotations")), 0);
    QCOMPARE(test::count_rows(c, QStringLiteral("node_drawings")), 0);
    // Only the link between node and drawing goes; the node itself is not a child of the drawing.
    QCOMPARE(test::count_rows(c, QStringLiteral("nodes")), 1);
}

void TestProjectDatabase::likelihood_delete_clears_references()
{
    // Both a new file and a file that got its likelihood columns from the upgrade steps.
    for (const bool upgraded : {false, true}) {
        test::TempEnvironment env;
        Connection c;
        if (upgraded) {
            // This old file comes with a cause and a consequence of its own, which is why only the
            // other branch inserts them.
            test::create_legacy_project(env.path(QStringLiteral("old.db")), QStringLiteral("26.09.02"));
            OpenCallbacks accept;
            // An old file is upgraded only after this callback agrees, so the test answers the
            // prompt in code.
            accept.confirm_upgrade = [](const UpgradePrompt&) { return UpgradeDecision{true, false}; };
            c = open_project_file(env.path(QStringLiteral("old.db")), accept);
        } else {
            c = fresh_project(env);
            c.execute_script(QStringLiteral("INSERT INTO nodes (id, name) VALUES (1, 'N');"
                                            "INSERT INTO node_deviations (id, node_id, deviation_text) VALUES (1, 1, 'd');"
                                            "INSERT INTO causes (id, deviation_id, cause_text) VALUES (1, 1, 'c');"
                                            "INSERT INTO consequences (id, cause_id, consequence_text) VALUES (1, 1, 'q');"));
        }
        // The updates have no WHERE because each table holds one row. Both references point to
        // level 5 when it is deleted at the end of the same script.
        c.execute_script(QStringLiteral(
            "INSERT INTO risk_ranking_lists (id, name, display_order) VALUES (1, 'L', 1);"
            "INSERT INTO risk_likelihood_levels (id, list_id, label, display_order) VALUES (5, 1, 'Rare', 1);"
            "UPDATE causes SET likelihood_level_id = 5; UPDATE consequences SET likelihood_after_level_id = 5;"
            "DELETE FROM risk_likelihood_levels WHERE id = 5;"));
        // A single "<null>" proves two things: the reference was cleared and the cause is still
        // there. Had the delete cascaded, the list would be empty.
        QCOMPARE(column(c, QStringLiteral("SELECT likelihood_level_id FROM causes")), QStringList{QStringLiteral("<null>")});
        QCOMPARE(column(c, QStringLiteral("SELECT likelihood_after_level_id FROM consequences")),
                 QStringList{QStringLiteral("<null>")});
    }
}

void TestProjectDatabase::referenced_participant_cannot_be_deleted()
{
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    c.execute_script(QStringLiteral("INSERT INTO participants (id, name) VALUES (1, 'A');"
                                    "INSERT INTO actions (action_text, responsible_id) VALUES ('x', 1);"));
    try {
        exec(c, QStringLiteral("DELETE FROM participants WHERE id = 1"));
        QFAIL("the delete must be refused");
    } catch (const DbError& e) {
        // Checks the kind of error too, so that a failure for another reason, such as a wrong
        // table name, does not pass as a refusal.
        QVERIFY(e.is_constraint());
    }
    QCOMPARE(test::count_rows(c, QStringLiteral("participants")), 1);
}

// first_step counts from 1 and is the first step expected to run. There are 13 steps, so 14 means
// that none is left.
void TestProjectDatabase::project_runner_labels_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<int>("first_step");
    const auto all = UPGRADE_STEPS();
    // An empty text makes project_runner_labels() create a file without any recorded version,
    // which is treated like 26.05.0 and starts at the first step.
    QTest::newRow("unversioned = 26.05.0") << "" << 1;
    QTest::newRow("26.05.0") << "26.05.0" << 1;
    QTest::newRow("26.06.0") << "26.06.0" << 2;
    QTest::newRow("26.06.03 skips to 26.07.02") << "26.06.03" << 5;
    // The recorded version need not be the start of a step: step 7 is labelled 26.09.03 ->
    // 26.09.04, and a file at 26.09.02 still begins there.
    QTest::newRow("26.09.02") << "26.09.02" << 7;
    // No step starts at this version, so the runner goes on with the next later one instead of
    // stopping.
    QTest::newRow("26.09.05 in a gap") << "26.09.05" << 8;
    QTest::newRow("26.09.12") << "26.09.12" << 13;
    QTest::newRow("26.09.13") << "26.09.13" << 14;
    // A file from a later version gets no step at all, and its recorded version must not be
    // lowered.
    QTest::newRow("newer") << "26.10.0" << 14;
}

void TestProjectDatabase::project_runner_labels()
{
    QFETCH(QString, recorded);
    QFETCH(int, first_step);
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("legacy.db"));
    // std::nullopt leaves the version out of the file altogether, which is not the same as storing
    // an empty one.
    test::create_legacy_project(path, recorded.isEmpty() ? std::nullopt : std::optional<QString>(recorded));
    Connection c = Connection::open(path);
    QStringList expected;
    const auto& steps = UPGRADE_STEPS();
    // Turns the 1-based step into an index. With first_step 12 lists would hold the last two
    // labels; with 14 the index is 13, equal to the size, so the loop adds nothing and the
    // expected list is empty.
    for (size_t i = static_cast<size_t>(first_step - 1); i < steps.size(); ++i)
        expected << steps[i].label();
    // The runner returns the labels of the steps it ran, in order, so a skipped, repeated or
    // misplaced step fails here.
    QCOMPARE(upgrade_project_database(c, QString::fromLatin1(VERSION)), expected);
    // Every row ends at the current version except the newer file, which keeps 26.10.0.
    QCOMPARE(get_version(c), std::optional<QString>(recorded == QStringLiteral("26.10.0") ? recorded
                                                                                            : QString::fromLatin1(VERSION)));
    // The expected labels come from the step table itself, so a fixed label and a fixed count for
    // two rows keep that table from changing unnoticed.
    if (first_step == 7)
        QCOMPARE(expected.first(), QStringLiteral("26.09.03 -> 26.09.04"));
    if (first_step == 1)
        QCOMPARE(expected.size(), 13);
}

void TestProjectDatabase::oldest_file_keeps_its_data_through_every_step()
{
    test::TempEnvironment env;
    // A template configured by path in old files is embedded by the upgrade.
    const QString template_file = env.path(QStringLiteral("old_minutes.docx"));
    {
        // The block closes the file before the upgrade reads it, so that the bytes are on disk and
        // not still in the buffer.
        QFile f(template_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK-template-bytes");
    }
    // This second template is not configured by path; the upgrade has to find it in the
    // reports/templates folder.
    QDir(env.root()).mkpath(QStringLiteral("reports/templates"));
    {
        QFile f(env.path(QStringLiteral("reports/templates/riskranking.docx")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK-risk");
    }
    const QString path = env.path(QStringLiteral("oldest.db"));
    // Leaves the version out, so every step runs, and records the template by its path as old
    // files did.
    test::create_legacy_project(path, std::nullopt, template_file);
    Connection c = Connection::open(path);
    // Counts are taken before any step runs and kept as one text, since the tables themselves are
    // about to change.
    const QString before_data = [&] {
        QStringList rows;
        for (const char* table : {"project_info", "clients", "participants", "nodes", "node_deviations", "causes",
                                  "consequences", "safeguards", "actions", "cause_actions", "action_closeouts"})
            rows << QString::number(test::count_rows(c, QString::fromLatin1(table)));
        return rows.join(QLatin1Char(','));
    }();
    QCOMPARE(upgrade_project_database(c, QString::fromLatin1(VERSION)).size(), 13);
    // The runner is called directly here, so set-up and index creation have to be called as well
    // before the schema can be compared with that of a new file.
    setup_project_database(c, QString::fromLatin1(VERSION));
    migrate_add_indexes(c);

    QStringList expected = project_table_names();
    expected.sort();
    QCOMPARE(c.table_names(), expected);
    // Lists rows whose parent is missing, even those written while foreign keys were not enforced.
    // If the query gives no value, -1 makes the check fail instead of passing as 0.
    QCOMPARE(scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check")).value_or(-1), 0);
    QCOMPARE(scalar_text(c, QStringLiteral("PRAGMA integrity_check")), std::optional<QString>(QStringLiteral("ok")));
    QStringList after;
    // The same tables in the same order as in the count above; the two texts can only be compared
    // while both lists agree.
    for (const char* table : {"project_info", "clients", "participants", "nodes", "node_deviations", "causes",
                              "consequences", "safeguards", "actions", "cause_actions", "action_closeouts"})
        after << QString::number(test::count_rows(c, QString::fromLatin1(table)));
    QCOMPARE(after.join(QLatin1Char(',')), before_data);
    QCOMPARE(column(c, QStringLiteral("SELECT cause_text FROM causes")), QStringList{QStringLiteral("Pump trips")});
    // The upgrade adds the column to the existing cause without inventing a rating for it.
    QCOMPARE(column(c, QStringLiteral("SELECT likelihood_level_id FROM causes")), QStringList{QStringLiteral("<null>")});
    // Step 7: Open 1, Closed 4, the two new statuses, and the user's own status after the highest order.
    QCOMPARE(column(c, QStringLiteral("SELECT status_text || ' ' || display_order FROM action_statuses ORDER BY display_order")),
             (QStringList{QStringLiteral("Open 1"), QStringLiteral("In Progress 2"), QStringLiteral("Resolved 3"),
                          QStringLiteral("Closed 4"), QStringLiteral("Deferred 9")}));
    // Steps 6 and 12: templates embedded; the risk ranking output defaults to the minutes folder.
    const auto minutes = get_report_template(c, QStringLiteral("minutes"));
    // Checked first because the next lines read through the optional.
    QVERIFY(minutes);
    // Only the file name is stored, not the old path, as the content now lives in the project.
    QCOMPARE(minutes->filename, QStringLiteral("old_minutes.docx"));
    QCOMPARE(minutes->data, QByteArray("PK-template-bytes"));
    QCOMPARE(get_report_template(c, QStringLiteral("risk_rank"))->data, QByteArray("PK-risk"));
    QCOMPARE(get_setting(c, QStringLiteral("risk_rank_output")), std::optional<QString>(QStringLiteral("/srv/reports")));
    // Drawings get their order from their ids; old error log gets its columns.
    QCOMPARE(column(c, QStringLiteral("SELECT display_order FROM drawings ORDER BY id")),
             (QStringList{QStringLiteral("3"), QStringLiteral("5")}));
    QVERIFY(c.has_column(QStringLiteral("errorlogs"), QStringLiteral("function")));
    QVERIFY(c.has_column(QStringLiteral("drawing_annotations"), QStringLiteral("arrow")));
    QVERIFY(!c.has_column(QStringLiteral("consequence_category_ratings"), QStringLiteral("stage")));
}

void TestProjectDatabase::staged_ratings_are_discarded()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("staged.db"));
    test::create_legacy_project(path, QStringLiteral("26.09.11"));
    Connection c = Connection::open(path);
    // Prepares a file that says 26.09.11 but already contains part of the next step's work: the
    // ranking tables, the likelihood column of causes and ratings in an older layout with a stage
    // column.
    create_risk_ranking_tables(c);
    // SQLite refuses to add a column that exists, so the step must check for likelihood_level_id
    // before adding it. The one rating inserted here is the row that must be gone afterwards.
    c.execute_script(QStringLiteral(
        "ALTER TABLE causes ADD COLUMN likelihood_level_id INTEGER;"
        "CREATE TABLE consequence_category_ratings (id INTEGER PRIMARY KEY AUTOINCREMENT, consequence_id INTEGER NOT NULL, "
        "category_id INTEGER NOT NULL, stage TEXT NOT NULL, consequence_level_id INTEGER, "
        "UNIQUE (consequence_id, category_id, stage));"
        "INSERT INTO consequence_category_ratings (consequence_id, category_id, stage) VALUES (1, 1, 'before');"));
    QCOMPARE(upgrade_project_database(c, QString::fromLatin1(VERSION)),
             (QStringList{QStringLiteral("26.09.11 -> 26.09.12"), QStringLiteral("26.09.12 -> 26.09.13")}));
    // The old ratings are dropped, not converted, and the table comes back without its stage
    // column.
    QCOMPARE(test::count_rows(c, QStringLiteral("consequence_category_ratings")), 0);
    QVERIFY(!c.has_column(QStringLiteral("consequence_category_ratings"), QStringLiteral("stage")));
    // The likelihood column of consequences was missing from the prepared file, so finding part of
    // the work done must not make the step skip the rest.
    QVERIFY(c.has_column(QStringLiteral("consequences"), QStringLiteral("likelihood_after_level_id")));
}

void TestProjectDatabase::failing_step_leaves_the_last_completed_version()
{
    test::TempEnvironment env;
    const QString path = env.path(QStringLiteral("bad.db"));
    test::create_legacy_project(path, QStringLiteral("26.09.08"));
    Connection c = Connection::open(path);
    // Gives the old error log the columns that the last check reads, so that the failure can be
    // recorded with its unit.
    c.execute_script(QStringLiteral("ALTER TABLE errorlogs ADD COLUMN unit TEXT; ALTER TABLE errorlogs ADD COLUMN function TEXT;"));
    // Step 10 makes its change, then its version stamp is refused: the step must vanish as a whole.
    c.execute_script(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON settings "
                                    "WHEN NEW.key = 'version' AND NEW.value = '26.09.10' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
    QVERIFY_THROWS_EXCEPTION(DbError, upgrade_project_database(c, QString::fromLatin1(VERSION)));
    // Steps are committed one at a time: the one that reached 26.09.09 stays, although the next
    // one failed.
    QCOMPARE(get_version(c), std::optional<QString>(QStringLiteral("26.09.09")));
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
    // open, so the runner has to roll back itself.
    QVERIFY(!c.in_transaction());
    // The column was added before the version stamp was refused; its absence shows that schema
    // change and stamp share one transaction.
    QVERIFY(!c.has_column(QStringLiteral("causes"), QStringLiteral("likelihood_level_id")));
    // The newest log entry is still there after the rollback, so it cannot have been written
    // inside the step's transaction.
    QCOMPARE(scalar_text(c, QStringLiteral("SELECT unit FROM errorlogs ORDER BY id DESC LIMIT 1")),
             std::optional<QString>(QStringLiteral("db_upgrade")));
}

void TestProjectDatabase::project_records_and_templates()
{
    test::TempEnvironment env;
    Connection c = fresh_project(env);
    const auto info = get_project_info(c);
    QVERIFY(info);
    // A new project has its record but no values yet, and unset fields read as empty optionals.
    QVERIFY(!info->client_id && !info->project_name);
    exec(c, QStringLiteral("UPDATE project_info SET project_name = '' , project_number = 'P-7' WHERE id = 1"));
    // An empty text is a value and must not be read back as unset.
    QCOMPARE(get_project_info(c)->project_name, std::optional<QString>(QString()));
    QCOMPARE(get_project_info(c)->project_number, std::optional<QString>(QStringLiteral("P-7")));

    QVERIFY(!get_report_template(c, QStringLiteral("minutes")));
    set_report_template(c, QStringLiteral("minutes"), QStringLiteral("m.docx"), QByteArray("abc"));
    QCOMPARE(get_report_template(c, QStringLiteral("minutes"))->data, QByteArray("abc"));
    exec(c, QStringLiteral("UPDATE report_templates SET template_data = NULL"));
    // A row whose data is null counts as no template, so callers never receive one without
    // content.
    QVERIFY(!get_report_template(c, QStringLiteral("minutes")));
    // The row itself still exists, and saving the template has filled in its time of change.
    QVERIFY(!scalar_text(c, QStringLiteral("SELECT updated_at FROM report_templates"))->isEmpty());
}

void TestProjectDatabase::copy_client_replaces_the_project_copy()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    // The three kinds of value are mixed on purpose: phone is empty, email is left out and
    // therefore null, and the logo is binary. The copy has to keep them apart.
    exec(main, QStringLiteral("INSERT INTO clients (id, short_name, phone, logo, guid) VALUES (42, 'Orca', '', X'89504E47', 'g-42')"));
    Connection c = fresh_project(env);
    // A client from an earlier choice, which the copy must replace and not join.
    exec(c, QStringLiteral("INSERT INTO clients (id, short_name, guid) VALUES (3, 'Old', 'g-3')"));
    copy_client_to_project(42, main, c);
    // The copy keeps the id it has in the main database, so 42 finds it in the project as well.
    const auto copy = get_client_details(c, 42);
    QVERIFY(copy);
    QCOMPARE(copy->guid, std::optional<QString>(QStringLiteral("g-42")));
    QCOMPARE(copy->phone, std::optional<QString>(QString())); // empty, not null
    QVERIFY(!copy->email);
    QCOMPARE(copy->logo, std::optional<QByteArray>(QByteArray::fromHex("89504E47")));
    QCOMPARE(test::count_rows(c, QStringLiteral("clients")), 1);
    copy_client_to_project(999, main, c); // unknown client: nothing changes
    // The client already in the project must survive, so the old copy may be removed only once the
    // new one has been found.
    QCOMPARE(test::count_rows(c, QStringLiteral("clients")), 1);
}

void TestProjectDatabase::new_project_defaults_data()
{
    QTest::addColumn<bool>("with_minutes");
    QTest::addColumn<bool>("with_client");
    QTest::newRow("all templates, default client") << true << true;
    QTest::newRow("no minutes template, no client") << false << false;
}

void TestProjectDatabase::new_project_defaults()
{
    QFETCH(bool, with_minutes);
    QFETCH(bool, with_client);
    test::TempEnvironment env;
    QDir(env.root()).mkpath(QStringLiteral("reports/templates"));
    // Writes a template file for every report, with its own file name as content. Leaving out the
    // minutes template stands for an installation where one file is absent.
    for (const ReportDefault& d : REPORT_DEFAULTS) {
        // The wrapper compares the characters; comparing the plain C strings would compare their
        // addresses.
        if (!with_minutes && QLatin1String(d.report_key) == QLatin1String("minutes"))
            continue;
        QFile f(env.path(QStringLiteral("reports/templates/") + QString::fromLatin1(d.template_file)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(d.template_file);
    }
    Connection main = env.main_db();
    // The default client is found by this short name. It has to be removed before new_project()
    // runs, because the choice is made when the file is created.
    if (!with_client)
        exec(main, QStringLiteral("DELETE FROM clients WHERE short_name = 'NimboE'"));
    Connection c = env.new_project(QStringLiteral("new.db"));
    const QString reports = QDir::cleanPath(env.path(QStringLiteral("reports")));
    // The output folder is set for every report, including one whose template is missing.
    for (const ReportDefault& d : REPORT_DEFAULTS)
        QCOMPARE(get_setting(c, QString::fromLatin1(d.output_key)), std::optional<QString>(reports));
    // A missing template costs only its own row, so 5 of 6 are stored and the project is still
    // created.
    QCOMPARE(test::count_rows(c, QStringLiteral("report_templates")), with_minutes ? 6 : 5);
    QCOMPARE(bool(get_report_template(c, QStringLiteral("minutes"))), with_minutes);
    const auto info = get_project_info(c);
    QCOMPARE(bool(info->client_id), with_client);
    if (with_client) {
        // The id is read from the main database instead of being written into the test, and the
        // project must refer to the client by that same id.
        const auto main_id = scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE short_name = 'NimboE'"));
        QCOMPARE(info->client_id, main_id);
        // Matching guids show that the client's record was copied into the project and not just
        // its id.
        QCOMPARE(get_client_details(c, *main_id)->guid, get_client_details(main, *main_id)->guid);
    }
}

TOLVANE_TEST_GUILESS_MAIN(TestProjectDatabase)
#include "test_project_database.moc"
