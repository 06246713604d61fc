// The undo journal: each kind of change taken back and made again on a real study file, ids, cascades,
// BLOBs and exact values included; refused undos, limits, and a file that never shows the journal.
#include "core/connection.h"
#include "core/undo_journal.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

const char* const SEED = R"SQL(
UPDATE causes SET likelihood_level_id = (SELECT min(id) FROM risk_likelihood_levels) WHERE id = 1;
INSERT INTO consequences (id, cause_id, consequence_text) VALUES (10, 1, 'Overpressure'), (11, 1, 'Leak');
INSERT INTO consequence_category_ratings (consequence_id, category_id, consequence_level_id)
    SELECT 10, id, (SELECT min(id) FROM risk_consequence_levels) FROM risk_criteria_categories;
INSERT INTO safeguards (id, cause_id, safeguard_text) VALUES (20, 1, 'PSV');
INSERT INTO actions (id, action_text, action_num) VALUES (30, 'Check PSV', 1), (31, 'Add alarm', 2);
INSERT INTO cause_actions (cause_id, action_id) VALUES (1, 30), (1, 31);
INSERT INTO review_notes (id, cause_id, note_text) VALUES (40, 1, 'It''s "odd" – ünïcode 😀');
INSERT INTO drawings (id, drawing_number, title, pdf_data, display_order)
    VALUES (50, 'P-1', 'PFD', randomblob(20000), 1), (51, 'P-2', NULL, x'', 2);
INSERT INTO drawing_annotations (id, drawing_id, kind, page_index, x, y, text, colour, font_size)
    VALUES (60, 50, 'text', 0, 0.1, 72.5, 'PSV', '#ff0000', 10), (61, 50, 'line', 0, 1, 2, NULL, '#000000', NULL);
INSERT INTO node_drawings (node_id, drawing_id) VALUES (1, 50);
INSERT INTO report_templates (report_key, filename, template_data) VALUES ('test_key', 'old.docx', x'0102');
)SQL";

const QString TEMP_OBJECTS = QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE name LIKE 'tolvane%'");

struct Study
{
    test::TempEnvironment env;
    Connection c;
    Study()
    {
        c = Connection::open(test::make_small_study(env, QStringLiteral("study.db")));
        c.execute_script(QString::fromUtf8(SEED));
        // Test files need no protection from power loss; thousands of small steps stay quick.
        c.execute_script(QStringLiteral("PRAGMA synchronous = OFF"));
    }
};

} // namespace

class TestUndoJournal final : public QObject
{
    Q_OBJECT

private slots:
    void undo_and_redo_data();
    void undo_and_redo();
    void refused_undo_keeps_history_and_file();
    void new_change_ends_redo();
    void step_limit_drops_oldest();
    void byte_limit_drops_oldest();
    void large_blob_kept_once();
    void unjournaled_tables_and_open_transactions();
    void file_shows_no_trace_of_the_journal();
};

void TestUndoJournal::undo_and_redo_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("row");

    QTest::newRow("add cause") << "INSERT INTO causes (id, deviation_id, cause_text) VALUES (7, 1, 'Pump trips')"
                               << "Add Cause"
                               << "causes" << qint64(7);
    QTest::newRow("edit consequence") << "UPDATE consequences SET consequence_text = 'Rupture' WHERE id = 10"
                                      << "Edit Consequence"
                                      << "consequences" << qint64(10);
    QTest::newRow("delete cause and its cascade") << "DELETE FROM causes WHERE id = 1"
                                                  << "Delete Cause"
                                                  << "causes" << qint64(1);
    QTest::newRow("delete node and everything below") << "DELETE FROM nodes WHERE id = 1"
                                                      << "Delete Node"
                                                      << "nodes" << qint64(1);
    QTest::newRow("delete action renumbers the rest")
        << "DELETE FROM actions WHERE id = 30; UPDATE actions SET action_num = 1 WHERE id = 31"
        << "Delete Action"
        << "actions" << qint64(30);
    QTest::newRow("move drawing") << "UPDATE drawings SET display_order = 3 - display_order"
                                  << "Move Drawing"
                                  << "drawings" << qint64(50);
    QTest::newRow("move label") << "UPDATE drawing_annotations SET x = x + 0.2, y = y / 3 WHERE id = 60"
                                << "Move Label"
                                << "drawing_annotations" << qint64(60);
    QTest::newRow("restyle line")
        << "UPDATE drawing_annotations SET colour = '#00ff00', font_size = 0.1 + 0.2 WHERE id = 61"
        << "Restyle Line"
        << "drawing_annotations" << qint64(61);
    QTest::newRow("edit label text") << "UPDATE drawing_annotations SET text = NULL WHERE id = 60"
                                     << "Edit Label"
                                     << "drawing_annotations" << qint64(60);
    QTest::newRow("place label") << "INSERT INTO drawing_annotations (id, drawing_id, kind, page_index, x, y, text) "
                                    "VALUES (62, 50, 'text', 0, 5, 6, 'New')"
                                 << "Place Label"
                                 << "drawing_annotations" << qint64(62);
    QTest::newRow("turn drawing, bytes and labels")
        << "UPDATE drawings SET pdf_data = randomblob(30000) WHERE id = 50; "
           "UPDATE drawing_annotations SET rotation = 90, x = 3 WHERE drawing_id = 50"
        << "Turn Drawing"
        << "drawings" << qint64(50);
    QTest::newRow("delete drawing with its bytes") << "DELETE FROM drawings WHERE id = 50"
                                                   << "Delete Drawing"
                                                   << "drawings" << qint64(50);
    QTest::newRow("empty blob stays a blob") << "DELETE FROM drawings WHERE id = 51"
                                             << "Delete Drawing"
                                             << "drawings" << qint64(51);
    QTest::newRow("untick action") << "DELETE FROM cause_actions WHERE action_id = 31"
                                   << "Unlink Action"
                                   << "cause_actions" << qint64(2);
    QTest::newRow("link drawing") << "INSERT INTO node_drawings (node_id, drawing_id) VALUES (1, 51)"
                                  << "Link Drawing"
                                  << "node_drawings" << qint64(2);
    QTest::newRow("likelihood") << "UPDATE causes SET likelihood_level_id = NULL WHERE id = 1"
                                << "Change Likelihood"
                                << "causes" << qint64(1);
    QTest::newRow("rating") << "UPDATE consequence_category_ratings SET consequence_level_id = NULL"
                            << "Change Rating"
                            << "consequence_category_ratings" << qint64(1);
    QTest::newRow("set null cascade")
        << "DELETE FROM risk_likelihood_levels WHERE id = (SELECT likelihood_level_id FROM causes WHERE id = 1)"
        << "Change Risk Ranking"
        << "risk_likelihood_levels" << qint64(-1);
    QTest::newRow("replace removes a row") << "INSERT OR REPLACE INTO report_templates (report_key, filename, "
                                              "template_data) VALUES ('test_key', 'new.docx', randomblob(9000))"
                                           << "Import Template"
                                           << "report_templates" << qint64(-1);
    QTest::newRow("note with quotes and unicode") << "UPDATE review_notes SET note_text = 'plain' WHERE id = 40"
                                                  << "Edit Note"
                                                  << "review_notes" << qint64(40);
}

void TestUndoJournal::undo_and_redo()
{
    QFETCH(QString, change);
    QFETCH(QString, name);
    QFETCH(QString, table);
    QFETCH(qint64, row);

    Study study;
    UndoJournal journal(study.c);
    const QString before = test::study_rows(study.c);
    study.c.execute_script(change);
    const QString after = test::study_rows(study.c);
    QVERIFY(before != after);
    QVERIFY(journal.close_step());
    QCOMPARE(journal.undo_name(), name);

    const UndoOutcome undone = journal.undo();
    QVERIFY2(undone.done, qPrintable(undone.error));
    QCOMPARE(undone.step.name, name);
    QCOMPARE(undone.step.table, table);
    if (row >= 0)
        QCOMPARE(undone.step.row_id.value_or(-1), row);
    QCOMPARE(test::study_rows(study.c), before);
    QCOMPARE(scalar_int(study.c, QStringLiteral("PRAGMA foreign_key_check")), std::nullopt);
    QVERIFY(!journal.can_undo());
    QCOMPARE(journal.redo_name(), name);

    const UndoOutcome redone = journal.redo();
    QVERIFY2(redone.done, qPrintable(redone.error));
    QCOMPARE(test::study_rows(study.c), after);
    QCOMPARE(journal.undo_name(), name);

    // Again, from what redo recorded.
    QVERIFY(journal.undo().done);
    QCOMPARE(test::study_rows(study.c), before);
}

void TestUndoJournal::refused_undo_keeps_history_and_file()
{
    Study study;
    UndoJournal journal(study.c);
    study.c.execute_script(QStringLiteral("DELETE FROM causes WHERE id = 1"));
    QVERIFY(journal.close_step());
    const QString deleted = test::study_rows(study.c);
    study.c.execute_script(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON safeguards BEGIN "
                                          "SELECT RAISE(ABORT, 'disk says no'); END"));

    const UndoOutcome refused = journal.undo();
    QVERIFY(!refused.done);
    QVERIFY2(refused.error.contains(QStringLiteral("disk says no")), qPrintable(refused.error));
    QCOMPARE(refused.step.name, QStringLiteral("Delete Cause"));
    QCOMPARE(test::study_rows(study.c), deleted);
    QCOMPARE(journal.undo_count(), 1);
    QCOMPARE(journal.redo_count(), 0);
    QVERIFY(!study.c.in_transaction());

    study.c.execute_script(QStringLiteral("DROP TRIGGER refuse"));
    QVERIFY(journal.undo().done);
    QCOMPARE(test::count_rows(study.c, QStringLiteral("safeguards")), 1);
    QCOMPARE(test::count_rows(study.c, QStringLiteral("cause_actions")), 2);

    // A refused redo keeps the step to redo.
    study.c.execute_script(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON causes BEGIN "
                                          "SELECT RAISE(ABORT, 'still no'); END"));
    QVERIFY(!journal.redo().done);
    QCOMPARE(journal.redo_count(), 1);
    QCOMPARE(test::count_rows(study.c, QStringLiteral("causes")), 1);
}

void TestUndoJournal::new_change_ends_redo()
{
    Study study;
    UndoJournal journal(study.c);
    exec(study.c, QStringLiteral("UPDATE safeguards SET safeguard_text = 'A' WHERE id = 20"));
    QVERIFY(journal.close_step());
    exec(study.c, QStringLiteral("UPDATE safeguards SET safeguard_text = 'B' WHERE id = 20"));
    QVERIFY(journal.close_step());
    QVERIFY(journal.undo().done);
    QCOMPARE(journal.redo_count(), 1);
    exec(study.c, QStringLiteral("UPDATE safeguards SET safeguard_text = 'C' WHERE id = 20"));
    QVERIFY(journal.close_step());
    QCOMPARE(journal.redo_count(), 0);
    QVERIFY(!journal.redo().done);
    QCOMPARE(journal.undo_count(), 2);
    QVERIFY(journal.undo().done);
    QVERIFY(journal.undo().done);
    QCOMPARE(scalar_text(study.c, QStringLiteral("SELECT safeguard_text FROM safeguards WHERE id = 20")),
             std::optional<QString>(QStringLiteral("PSV")));
    // The log holds nothing but the steps that can still be redone.
    QCOMPARE(scalar_int(study.c, QStringLiteral("SELECT count(*) FROM temp.tolvane_undo_log")),
             std::optional<qint64>(2));
}

void TestUndoJournal::step_limit_drops_oldest()
{
    Study study;
    UndoJournal::Limits limits;
    limits.max_steps = 3;
    UndoJournal journal(study.c, limits);
    for (int i = 1; i <= 5; ++i) {
        exec(study.c, QStringLiteral("UPDATE safeguards SET safeguard_text = ? WHERE id = 20"), QString::number(i));
        QVERIFY(journal.close_step());
    }
    QCOMPARE(journal.undo_count(), 3);
    while (journal.can_undo())
        QVERIFY(journal.undo().done);
    QCOMPARE(scalar_text(study.c, QStringLiteral("SELECT safeguard_text FROM safeguards WHERE id = 20")),
             std::optional<QString>(QStringLiteral("2")));
}

void TestUndoJournal::byte_limit_drops_oldest()
{
    Study study;
    UndoJournal::Limits limits;
    limits.max_bytes = 100'000;
    UndoJournal journal(study.c, limits);
    for (int i = 0; i < 4; ++i) {
        exec(study.c, QStringLiteral("UPDATE drawings SET pdf_data = randomblob(40000) WHERE id = 50"));
        QVERIFY(journal.close_step());
        QVERIFY(journal.bytes() <= limits.max_bytes);
    }
    QCOMPARE(journal.undo_count(), 2);
    QCOMPARE(journal.shared_blob_count(), 2);
    // Small changes are counted by their statements.
    for (int i = 0; i < 1000; ++i) {
        exec(study.c, QStringLiteral("UPDATE safeguards SET safeguard_text = ? WHERE id = 20"),
             QString(QString(60, QLatin1Char('x')) + QString::number(i)));
        QVERIFY(journal.close_step());
    }
    QVERIFY(journal.bytes() <= limits.max_bytes);
    QVERIFY(journal.undo_count() < 1000);
    QCOMPARE(journal.shared_blob_count(), 0);
    QCOMPARE(scalar_int(study.c, QStringLiteral("SELECT count(*) FROM temp.tolvane_undo_log")),
             std::optional<qint64>(journal.undo_count()));
}

void TestUndoJournal::large_blob_kept_once()
{
    Study study;
    UndoJournal journal(study.c);
    const QByteArray first = [&] {
        Query q(study.c, QStringLiteral("SELECT pdf_data FROM drawings WHERE id = 50"));
        q.next();
        return q.blob(0);
    }();
    // Turned and turned back, deleted and brought back: two different contents in all.
    exec(study.c, QStringLiteral("UPDATE drawings SET pdf_data = zeroblob(50000) WHERE id = 50"));
    QVERIFY(journal.close_step());
    exec(study.c, QStringLiteral("UPDATE drawings SET pdf_data = ? WHERE id = 50"), first);
    QVERIFY(journal.close_step());
    exec(study.c, QStringLiteral("UPDATE drawings SET pdf_data = zeroblob(50000) WHERE id = 50"));
    QVERIFY(journal.close_step());
    exec(study.c, QStringLiteral("DELETE FROM drawings WHERE id = 50"));
    QVERIFY(journal.close_step());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(journal.undo().done);
        QVERIFY(journal.redo().done);
    }
    QCOMPARE(journal.shared_blob_count(), 2);
    QCOMPARE(journal.shared_blob_bytes(), qint64(first.size() + 50000));
    QVERIFY(journal.bytes() < 2 * (first.size() + 50000));
    while (journal.can_undo())
        QVERIFY(journal.undo().done);
    Query q(study.c, QStringLiteral("SELECT pdf_data FROM drawings WHERE id = 50"));
    QVERIFY(q.next());
    QCOMPARE(q.blob(0), first);
}

void TestUndoJournal::unjournaled_tables_and_open_transactions()
{
    Study study;
    UndoJournal journal(study.c);
    exec(study.c, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('minutes_output', 'x')"));
    exec(study.c, QStringLiteral("INSERT INTO errorlogs (unit, function, message) VALUES ('u', 'f', 'm')"));
    QVERIFY(!journal.has_open_changes());
    QVERIFY(!journal.close_step());

    // Rows of a transaction still open are not a step yet; rolled back, they leave nothing.
    {
        Transaction transaction(study.c);
        exec(study.c, QStringLiteral("DELETE FROM causes"));
        QVERIFY(!journal.close_step());
        QVERIFY(!journal.undo().done);
    }
    QVERIFY(!journal.has_open_changes());
    QVERIFY(!journal.close_step());
    {
        Transaction transaction(study.c);
        exec(study.c, QStringLiteral("DELETE FROM causes"));
        exec(study.c, QStringLiteral("DELETE FROM drawings"));
        transaction.commit();
    }
    QVERIFY(journal.close_step(QStringLiteral("Import Workbook")));
    QCOMPARE(journal.undo_name(), QStringLiteral("Import Workbook"));
    QVERIFY(journal.undo().done);
    QCOMPARE(test::count_rows(study.c, QStringLiteral("drawings")), 2);
    QCOMPARE(test::count_rows(study.c, QStringLiteral("consequences")), 2);

    // Changes never made a step can be dropped.
    exec(study.c, QStringLiteral("DELETE FROM safeguards"));
    journal.discard_open_changes();
    QVERIFY(!journal.close_step());
    QCOMPARE(journal.redo_count(), 1);
}

void TestUndoJournal::file_shows_no_trace_of_the_journal()
{
    // Two copies of one study receive the same changes, one with the journal on.
    Study study;
    const QString plain_path = study.env.path(QStringLiteral("plain.db"));
    study.c.close();
    QVERIFY(QFile::copy(study.env.path(QStringLiteral("study.db")), plain_path));
    auto schema = [](const Connection& c) {
        QStringList rows;
        Query q(c,
                QStringLiteral("SELECT type || '|' || name || '|' || tbl_name || '|' || ifnull(sql, '') "
                               "FROM main.sqlite_master ORDER BY name"));
        while (q.next())
            rows << q.text(0);
        rows << QString::number(*scalar_int(c, QStringLiteral("PRAGMA main.schema_version")))
             << QString::number(*scalar_int(c, QStringLiteral("PRAGMA main.user_version")));
        return rows.join(QLatin1Char('\n'));
    };
    const QString changes = QStringLiteral("DELETE FROM causes WHERE id = 1; "
                                           "UPDATE drawings SET pdf_data = randomblob(10) WHERE id = 51; "
                                           "INSERT INTO participants (name) VALUES ('Bo')");
    {
        Connection journaled = Connection::open(study.env.path(QStringLiteral("study.db")));
        const QString before = schema(journaled);
        UndoJournal journal(journaled);
        journaled.execute_script(changes);
        QVERIFY(journal.close_step());
        QVERIFY(journal.undo().done);
        QVERIFY(journal.redo().done);
        QCOMPARE(schema(journaled), before);
        journaled.close();
    }
    Connection plain = Connection::open(plain_path);
    plain.execute_script(changes);
    Connection reopened = Connection::open(study.env.path(QStringLiteral("study.db")));
    QCOMPARE(schema(reopened), schema(plain));
    QCOMPARE(scalar_int(reopened, TEMP_OBJECTS), std::optional<qint64>(0));
    QCOMPARE(scalar_text(reopened, QStringLiteral("PRAGMA integrity_check")),
             std::optional<QString>(QStringLiteral("ok")));

    // Ending the journal removes its TEMP objects from a connection that stays open.
    {
        UndoJournal journal(reopened);
        QVERIFY(*scalar_int(reopened, TEMP_OBJECTS) > 0);
    }
    QCOMPARE(scalar_int(reopened, TEMP_OBJECTS), std::optional<qint64>(0));
    exec(reopened, QStringLiteral("DELETE FROM participants"));
}

TOLVANE_TEST_GUILESS_MAIN(TestUndoJournal)
#include "test_undo_journal.moc"
