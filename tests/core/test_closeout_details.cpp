// What a closeout sheet prints about an action, read in one go from the project file.
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

// Builds small projects through the insert, link and update calls, then compares what
// get_action_closeout_details and get_action_drawings return for one action. The first test gives
// an action two causes on different nodes, adding rows in orders that tell the expected sort
// orders apart; the second gives an action nothing but its text. Each test makes its own project,
// so they share no rows and can run in either order.
class TestCloseoutDetails final : public QObject
{
    Q_OBJECT

private slots:
    void details_of_a_closed_out_action();
    void action_without_record_or_links();
};

// The action is reached from cause c1 (N2, "No flow") and cause c2 (N1, "High pressure"), and
// every list checked below is gathered across both.
void TestCloseoutDetails::details_of_a_closed_out_action()
{
    test::TempEnvironment env;
    Connection p = env.new_project(QStringLiteral("p.db"));
    const qint64 n1 = insert_node(p, QStringLiteral("N1"), QString()).value_or(0);
    const qint64 n2 = insert_node(p, QStringLiteral("N2"), QString()).value_or(0);
    const qint64 n2d1 = insert_node_deviation(p, n2, QStringLiteral("No flow")).value_or(0);
    // Gets no cause, so the action does not reach it: "N1 - No flow" must stay out of the
    // references, and "No flow" must appear once among the deviations.
    insert_node_deviation(p, n1, QStringLiteral("No flow"));
    const qint64 n1d2 = insert_node_deviation(p, n1, QStringLiteral("High pressure")).value_or(0);
    const qint64 c1 = insert_cause(p, n2d1, QStringLiteral("Pump trips")).value_or(0);
    const qint64 c2 = insert_cause(p, n1d2, QStringLiteral("Valve closed")).value_or(0);
    // Added for c2 before c1, so the expected list shows consequences in the order they were
    // added, not grouped by cause.
    insert_consequence(p, c2, QStringLiteral("Overpressure"));
    insert_consequence(p, c1, QStringLiteral("Loss of cooling"));
    insert_safeguard(p, c1, QStringLiteral("Low flow alarm"));
    insert_safeguard(p, c2, QStringLiteral("Relief valve"));
    const qint64 action = insert_action_for_cause(p, c1, QStringLiteral("Add a trip")).value_or(0);
    QVERIFY(link_action_to_cause(p, c2, action));
    // Added before P-100 but expected after it, which shows that drawings are sorted by number. It
    // is linked to both nodes and must still be listed once.
    const qint64 shared = insert_drawing(p, QStringLiteral("P-200"), QStringLiteral("C"), QString()).value_or(0);
    const qint64 own = insert_drawing(p, QStringLiteral("P-100"), QString(), QString()).value_or(0);
    // Would sort first if drawings without a link to the action's nodes were let in.
    insert_drawing(p, QStringLiteral("P-050"), QString(), QString()); // linked to no node
    QVERIFY(insert_node_drawing(p, n1, shared));
    QVERIFY(insert_node_drawing(p, n2, shared));
    QVERIFY(insert_node_drawing(p, n2, own));
    const qint64 ann = insert_participant(p, QStringLiteral("Ann"), QStringLiteral("Engineer"), {}, {}, {}).value_or(0);
    const qint64 bob = insert_participant(p, QStringLiteral("Bob"), QString(), {}, {}, {}).value_or(0);
    QVERIFY(update_action_responsible(p, action, bob));
    QVERIFY(update_action_due_date(p, action, QStringLiteral("2027-01-31")));
    // The last four values are originator, reviewer, approver and client approver. Ann fills two
    // roles, and the approver is left unset to check that it reads as an empty name.
    const qint64 closeout = upsert_action_closeout(p, action,
                                                   {QStringLiteral("MIN-1-001"), QStringLiteral("0"),
                                                    QStringLiteral("Trip added"), ann, bob, std::nullopt, ann})
                                .value_or(0);
    insert_closeout_note(p, closeout, QStringLiteral("First"));
    insert_closeout_note(p, closeout, QStringLiteral("Second"));
    insert_closeout_attachment(p, closeout, QStringLiteral("ICD-7"), QStringLiteral("B"), QString());
    insert_closeout_attachment(p, closeout, QStringLiteral("Memo"), QString(), QString());

    const std::optional<ActionCloseoutDetails> d = get_action_closeout_details(p, action);
    // QVERIFY returns from the test on failure, so an empty optional is never dereferenced below.
    QVERIFY(d);
    QCOMPARE(d->action_text, QStringLiteral("Add a trip"));
    // Sorted by node name, so N1 leads although its deviation was added later; the deviations
    // alone come out the other way round.
    QCOMPARE(d->references, QStringLiteral("N1 - High pressure, N2 - No flow"));
    QCOMPARE(d->responsible, QStringLiteral("Bob"));
    QCOMPARE(d->due_date, QStringLiteral("2027-01-31"));
    QCOMPARE(d->status, QStringLiteral("Open"));
    QCOMPARE(d->doc_number, QStringLiteral("MIN-1-001"));
    QCOMPARE(d->revision, QStringLiteral("0"));
    QCOMPARE(d->response, QStringLiteral("Trip added"));
    QCOMPARE(d->originator.name, QStringLiteral("Ann"));
    QCOMPARE(d->originator.designation, QStringLiteral("Engineer"));
    QCOMPARE(d->reviewer.name, QStringLiteral("Bob"));
    QCOMPARE(d->reviewer.designation, QString());
    QCOMPARE(d->approver.name, QString());
    QCOMPARE(d->client_approver.name, QStringLiteral("Ann"));
    QCOMPARE(d->node_names, QStringLiteral("N1, N2"));
    // By deviation order: N2's "No flow" was added before N1's "High pressure".
    QCOMPARE(d->deviations, QStringLiteral("No flow, High pressure"));
    QCOMPARE(d->causes, QStringLiteral("Pump trips\nValve closed"));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(d->consequences, (QStringList{QStringLiteral("Overpressure"), QStringLiteral("Loss of cooling")}));
    QCOMPARE(d->safeguards, (QStringList{QStringLiteral("Low flow alarm"), QStringLiteral("Relief valve")}));
    QCOMPARE(d->drawing_numbers, (QStringList{QStringLiteral("P-100"), QStringLiteral("P-200")}));
    QCOMPARE(d->notes, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    // " Rev " and the revision are added only when there is one, so Memo stands alone.
    QCOMPARE(d->attachments, (QStringList{QStringLiteral("ICD-7 Rev B"), QStringLiteral("Memo")}));

    const QList<ActionDrawing> drawings = get_action_drawings(p, action);
    QCOMPARE(drawings.size(), 2);
    QCOMPARE(drawings[0].id, own);
    QCOMPARE(drawings[0].drawing_number, QStringLiteral("P-100"));
    QCOMPARE(drawings[1].id, shared);
    QCOMPARE(drawings[1].revision, std::optional<QString>(QStringLiteral("C")));
}

// An action without a closeout record still yields details, with empty fields; only an unknown
// action yields none.
void TestCloseoutDetails::action_without_record_or_links()
{
    test::TempEnvironment env;
    Connection p = env.new_project(QStringLiteral("p.db"));
    const qint64 action = insert_action(p, QStringLiteral("Check the vent")).value_or(0);

    const std::optional<ActionCloseoutDetails> d = get_action_closeout_details(p, action);
    QVERIFY(d);
    QCOMPARE(d->action_text, QStringLiteral("Check the vent"));
    // A null and an empty QString compare equal, so either passes here.
    QCOMPARE(d->references, QString());
    QCOMPARE(d->responsible, QString());
    QCOMPARE(d->doc_number, QString());
    QCOMPARE(d->revision, QString());
    QCOMPARE(d->originator.name, QString());
    QCOMPARE(d->node_names, QString());
    QCOMPARE(d->causes, QString());
    QVERIFY(d->consequences.isEmpty());
    QVERIFY(d->drawing_numbers.isEmpty());
    QVERIFY(d->notes.isEmpty());
    QVERIFY(d->attachments.isEmpty());
    QVERIFY(get_action_drawings(p, action).isEmpty());

    // The project holds a single action, so this id matches no row.
    QVERIFY(!get_action_closeout_details(p, action + 100));
}

// The moc include below has to follow the class, because Q_OBJECT is used in a .cpp file and the
// generated code needs the full definition.
TOLVANE_TEST_GUILESS_MAIN(TestCloseoutDetails)
#include "test_closeout_details.moc"
