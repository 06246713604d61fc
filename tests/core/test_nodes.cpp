// Nodes, their deviations, notes and drawing links, and the natural node order every reader uses.
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

// The tests work on project files in a temporary environment through the functions of
// db_operations, apart from the deviation lists, which come from the main database. Results are
// read back through the getters, so both the stored values and their order are checked.
class TestNodes final : public QObject
{
    Q_OBJECT

private slots:
    void natural_order_data();
    void natural_order();
    void deviations_orders_and_swaps();
    void deviation_lists_from_the_main_database();
    void notes_and_drawing_links();
};

// Names are inserted from left to right and the right-hand text is the listing expected back, both
// joined with "|".
void TestNodes::natural_order_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("expected");
    QTest::newRow("numbers as numbers") << "Node 10|Node 2|node 1" << "node 1|Node 2|Node 10";
    // "A" and "a" compare equal, so the one inserted first leads; "b" was inserted before "B" and
    // stays ahead of it for the same reason.
    QTest::newRow("case ignored, ties keep id order") << "b|A|a|B" << "A|a|b|B";
    QTest::newRow("prefix first") << "Node 1a|Node 1|Node" << "Node|Node 1|Node 1a";
    // 02 and 2 have the same value, so insertion order decides and N02 stays before N2.
    QTest::newRow("leading zeros equal") << "N02|N1|N2" << "N1|N02|N2";
    QTest::newRow("digits first") << "Pump|10|9" << "9|10|Pump";
    // Both digit runs are too large for a 64-bit integer, and plain text order would put the 1
    // before the 9. The expected order is by value all the same.
    QTest::newRow("long numbers") << "T-100000000000000000001|T-99999999999999999999" << "T-99999999999999999999|T-100000000000000000001";
    // The middle name is empty because split() keeps empty parts, so the expected text begins with
    // the separator.
    QTest::newRow("empty name first") << "a||1" << "|1|a";
}

void TestNodes::natural_order()
{
    QFETCH(QString, names);
    QFETCH(QString, expected);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    // Inserting one by one gives rising ids, which the tie rows depend on.
    for (const QString& name : names.split(QLatin1Char('|')))
        QVERIFY(insert_node(project, name, QString()));
    QStringList listed;
    for (const auto& node : get_nodes(project))
        listed << node.name;
    QCOMPARE(listed.join(QLatin1Char('|')), expected);
}

void TestNodes::deviations_orders_and_swaps()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 node = *insert_node(project, QStringLiteral("Node 1"), QString());
    const qint64 first = *insert_node_deviation(project, node, QStringLiteral("No Flow"));
    QCOMPARE(get_node_deviations(project, node).first().display_order, std::optional<qint64>(1));
    // An explicit order is stored as given and may leave a gap, here 2 to 6.
    insert_node_deviation(project, node, QStringLiteral("More Flow"), 7);
    // Appending goes on from the highest order, 7, so the three texts get 8, 9 and 10. The
    // repeated "A" is kept as a row of its own, and the result is the number added.
    QCOMPARE(append_node_deviations(project, node, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}), std::optional<int>(3));
    QStringList shown;
    for (const auto& d : get_node_deviations(project, node))
        shown << QStringLiteral("%1:%2").arg(d.deviation_text).arg(*d.display_order);
    QCOMPARE(shown.join(QLatin1Char(' ')), QStringLiteral("No Flow:1 More Flow:7 A:8 B:9 A:10"));

    const auto before = get_node_deviations(project, node);
    // The two rows trade orders 1 and 7, so More Flow becomes first.
    swap_node_deviation_order(project, before[0].id, before[1].id);
    QCOMPARE(get_node_deviations(project, node).first().deviation_text, QStringLiteral("More Flow"));
    swap_node_deviation_order(project, first, 999999); // missing neighbour: nothing changes
    QCOMPARE(get_node_deviations(project, node).first().deviation_text, QStringLiteral("More Flow"));
    delete_node_deviation(project, first);
    QCOMPARE(insert_node_deviation(project, node, QStringLiteral("Last")).has_value(), true);
    // The highest remaining order is 10, so the new row gets 11. Numbering by row count would give
    // 5 and put it among the older rows.
    QCOMPARE(get_node_deviations(project, node).last().display_order, std::optional<qint64>(11));
    clear_node_deviations(project, node);
    QVERIFY(get_node_deviations(project, node).isEmpty());
}

void TestNodes::deviation_lists_from_the_main_database()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const auto lists = get_deviation_lists_with_deviations(main);
    QCOMPARE(lists.size(), test::count_rows(main, QStringLiteral("deviation_lists")));
    // Neighbours are compared in pairs from index 1; equal names are allowed.
    for (qsizetype i = 1; i < lists.size(); ++i)
        QVERIFY(QString::compare(lists[i - 1].name, lists[i].name) <= 0);
    qint64 total = 0;
    for (const auto& list : lists) {
        total += list.deviations.size();
        for (qsizetype i = 1; i < list.deviations.size(); ++i)
            QVERIFY(*list.deviations[i - 1].display_order <= *list.deviations[i].display_order);
    }
    // The sum over the lists must match the whole table, so a deviation left out or listed twice
    // changes the total.
    QCOMPARE(total, test::count_rows(main, QStringLiteral("deviations")));
}

void TestNodes::notes_and_drawing_links()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 node = *insert_node(project, QStringLiteral("N"), QStringLiteral("Feed line"));
    update_node(project, node, QStringLiteral("N-1"), QStringLiteral("Feed line\nto heater"));
    QCOMPARE(get_node_details(project, node)->description, std::optional<QString>(QStringLiteral("Feed line\nto heater")));
    QVERIFY(!get_node_details(project, 4242));
    const qint64 note = *insert_node_note(project, node, QStringLiteral("Design 10 barg"));
    // Clearing a note keeps its row, and the text reads back as empty rather than as null.
    update_node_note(project, note, QString());
    QCOMPARE(get_node_notes(project, node).first().note_text, std::optional<QString>(QString()));
    // Ids, display orders and insertion order differ on purpose: PID-1 is inserted second but has
    // display order 1.
    project.execute_script(QStringLiteral("INSERT INTO drawings (id, drawing_number, title, display_order) VALUES "
                                          "(5, 'PID-2', 'Heater', 2), (3, 'PID-1', NULL, 1)"));
    insert_node_drawing(project, node, 5);
    // Linking the same drawing again must neither fail nor add a second entry.
    insert_node_drawing(project, node, 5);
    insert_node_drawing(project, node, 3);
    QCOMPARE(get_selected_node_drawings(project, node), (QList<qint64>{3, 5}));
    delete_node_drawing(project, node, 3);
    QCOMPARE(get_selected_node_drawings(project, node), QList<qint64>{5});
    const auto drawings = get_drawings_for_nodes(project);
    QCOMPARE(drawings.first().drawing_number, QStringLiteral("PID-1"));
    QVERIFY(!drawings.first().title);
}

TOLVANE_TEST_GUILESS_MAIN(TestNodes)
#include "test_nodes.moc"
