// Every write tells its caller whether it stored; jobs of several writes hold together or change
// nothing; moving rows whose orders are equal stores the move.
#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

#include <functional>

using namespace tolvane;

namespace {

// Makes every `event` (INSERT, UPDATE or DELETE) on `table` fail, for this connection only.
void refuse(const Connection& c, const QString& event, const QString& table)
{
    exec(c, QStringLiteral("CREATE TEMP TRIGGER refuse_%1_%2 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                .arg(event, table));
}

// A small study: a node with two deviations, a cause with a consequence, a participant at a session.
struct Study
{
    qint64 node = 0;
    qint64 deviation = 0;
    qint64 second_deviation = 0;
    qint64 cause = 0;
    qint64 consequence = 0;
    qint64 participant = 0;
    qint64 session = 0;
};

Study fill(const Connection& project)
{
    Study s;
    s.node = insert_node(project, QStringLiteral("Node 1"), QString()).value_or(0);
    s.deviation = insert_node_deviation(project, s.node, QStringLiteral("High flow")).value_or(0);
    s.second_deviation = insert_node_deviation(project, s.node, QStringLiteral("Low flow")).value_or(0);
    s.cause = insert_cause(project, s.deviation, QStringLiteral("Valve fails open")).value_or(0);
    s.consequence = insert_consequence(project, s.cause, QStringLiteral("Overpressure")).value_or(0);
    s.participant = insert_participant(project, QStringLiteral("Ann"), {}, {}, {}, {}).value_or(0);
    s.session = insert_session(project, QStringLiteral("2026-12-01"), {}, {}, {}).value_or(0);
    insert_missing_attendance(project, QStringLiteral("Present"), s.session);
    return s;
}

using Write = std::function<bool(const Connection&, const Study&)>;

} // namespace

Q_DECLARE_METATYPE(Write)

class TestWriteResults final : public QObject
{
    Q_OBJECT

private slots:
    void refused_write_says_so_data();
    void refused_write_says_so();
    void new_action_and_link_hold_together();
    void deep_copy_stops_on_a_failed_read_data();
    void deep_copy_stops_on_a_failed_read();
    void swap_of_equal_orders_is_stored();
};

void TestWriteResults::refused_write_says_so_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("table");
    QTest::addColumn<Write>("write");

    QTest::newRow("update_node") << "UPDATE" << "nodes" << Write([](const Connection& c, const Study& s) {
        return update_node(c, s.node, QStringLiteral("Renamed"), QString());
    });
    QTest::newRow("delete_node") << "DELETE" << "nodes"
                                 << Write([](const Connection& c, const Study& s) { return delete_node(c, s.node); });
    QTest::newRow("clear_node_deviations") << "DELETE" << "node_deviations" << Write([](const Connection& c, const Study& s) {
        return clear_node_deviations(c, s.node);
    });
    QTest::newRow("swap_node_deviation_order") << "UPDATE" << "node_deviations" << Write([](const Connection& c, const Study& s) {
        return swap_node_deviation_order(c, s.deviation, s.second_deviation);
    });
    QTest::newRow("append_node_deviations") << "INSERT" << "node_deviations" << Write([](const Connection& c, const Study& s) {
        return append_node_deviations(c, s.node, {QStringLiteral("A"), QStringLiteral("B")}).has_value();
    });
    QTest::newRow("update_cause") << "UPDATE" << "causes" << Write([](const Connection& c, const Study& s) {
        return update_cause(c, s.cause, QStringLiteral("Other"));
    });
    QTest::newRow("delete_consequence") << "DELETE" << "consequences" << Write([](const Connection& c, const Study& s) {
        return delete_consequence(c, s.consequence);
    });
    QTest::newRow("update_cause_likelihood") << "UPDATE" << "causes" << Write([](const Connection& c, const Study& s) {
        return update_cause_likelihood(c, s.cause, std::nullopt);
    });
    QTest::newRow("update_project_info") << "UPDATE" << "project_info" << Write([](const Connection& c, const Study&) {
        ProjectInfo info;
        info.project_name = QStringLiteral("Renamed");
        return update_project_info(c, info);
    });
    QTest::newRow("update_participant_field") << "UPDATE" << "participants" << Write([](const Connection& c, const Study& s) {
        return update_participant_field(c, s.participant, QStringLiteral("name"), QStringLiteral("Bob"));
    });
    QTest::newRow("update_attendance_field") << "UPDATE" << "session_attendance" << Write([](const Connection& c, const Study& s) {
        return update_attendance_field(c, s.session, s.participant, QStringLiteral("status"), QStringLiteral("Absent"));
    });
    QTest::newRow("delete_session") << "DELETE" << "sessions"
                                    << Write([](const Connection& c, const Study& s) { return delete_session(c, s.session); });
}

void TestWriteResults::refused_write_says_so()
{
    QFETCH(QString, event);
    QFETCH(QString, table);
    QFETCH(Write, write);

    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const Study study = fill(project);
    set_last_db_error(QString());
    refuse(project, event, table);
    QVERIFY(!write(project, study));
    QVERIFY2(last_db_error().contains(QStringLiteral("refused by test")), qPrintable(last_db_error()));
    // The page turns the answer into its own failure message, with the reason.
    QVERIFY_THROWS_EXCEPTION(NotStoredError, require_stored(false));
    exec(project, QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(event, table));
    QVERIFY(write(project, study));
}

void TestWriteResults::new_action_and_link_hold_together()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const Study study = fill(project);
    refuse(project, QStringLiteral("INSERT"), QStringLiteral("cause_actions"));
    QCOMPARE(insert_action_for_cause(project, study.cause, QStringLiteral("Add a high-pressure trip")), std::nullopt);
    QCOMPARE(test::count_rows(project, QStringLiteral("actions")), 0);

    exec(project, QStringLiteral("DROP TRIGGER refuse_INSERT_cause_actions"));
    const std::optional<qint64> id = insert_action_for_cause(project, study.cause, QStringLiteral("Add a high-pressure trip"));
    QVERIFY(id);
    QCOMPARE(get_action_num(project, *id), std::optional<qint64>(1));
    QCOMPARE(get_actions_for_cause(project, study.cause).size(), 1);
}

void TestWriteResults::deep_copy_stops_on_a_failed_read_data()
{
    QTest::addColumn<bool>("into_project");
    QTest::newRow("clone in the main database") << false;
    QTest::newRow("copy into a project") << true;
}

void TestWriteResults::deep_copy_stops_on_a_failed_read()
{
    QFETCH(bool, into_project);
    test::TempEnvironment env;
    Connection main = env.main_db();
    Connection project = env.new_project(QStringLiteral("p.db"));
    const QList<RiskRankingList> lists = get_risk_ranking_lists(main);
    QVERIFY(!lists.isEmpty());
    const qint64 source = lists.first().id;
    const qint64 lists_before = test::count_rows(into_project ? project : main, QStringLiteral("risk_ranking_lists"));

    // The matrix cannot be read: a temporary view shadows its table and fails on every row.
    exec(main, QStringLiteral("CREATE TEMP VIEW risk_matrix_cells AS SELECT json('not json') AS consequence_level_id, "
                              "0 AS likelihood_level_id, 0 AS severity_level_id"));
    const std::optional<qint64> copied = into_project ? copy_risk_ranking_to_project(source, main, project)
                                                      : clone_risk_ranking_list(main, source, QStringLiteral("Copy"));
    QCOMPARE(copied, std::nullopt);
    QCOMPARE(test::count_rows(into_project ? project : main, QStringLiteral("risk_ranking_lists")), lists_before);
}

void TestWriteResults::swap_of_equal_orders_is_stored()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 node = insert_node(project, QStringLiteral("Node 1"), QString()).value_or(0);
    const qint64 other = insert_node(project, QStringLiteral("Node 2"), QString()).value_or(0);
    const qint64 a = insert_node_deviation(project, node, QStringLiteral("A"), 3).value_or(0);
    const qint64 b = insert_node_deviation(project, node, QStringLiteral("B"), 3).value_or(0);
    const qint64 c = insert_node_deviation(project, node, QStringLiteral("C"), std::nullopt).value_or(0);
    const qint64 elsewhere = insert_node_deviation(project, other, QStringLiteral("X"), 3).value_or(0);
    exec(project, QStringLiteral("UPDATE node_deviations SET display_order = NULL WHERE id = ?"), c);

    // Shown as C (no order), A, B; moving B above A must be stored.
    QVERIFY(swap_node_deviation_order(project, b, a));
    QStringList order;
    for (const NodeDeviation& d : get_node_deviations(project, node))
        order << d.deviation_text;
    QCOMPARE(order, QStringList({QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    // Another node's order is not touched.
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT display_order FROM node_deviations WHERE id = ?"), elsewhere),
             std::optional<qint64>(3));
}

TOLVANE_TEST_GUILESS_MAIN(TestWriteResults)
#include "test_write_results.moc"
