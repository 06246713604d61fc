// The worksheet's data operations: causes and the lists under them, action numbering and
// renumbering, links shared between causes, the pick-list frequencies and the change stamp.
#include "core/connection.h"
#include "core/db_operations.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

using namespace tolvane;

namespace {

// A project with one node and one deviation, the least that a cause needs above it.
struct Worksheet
{
    Connection project;
    qint64 node = 0;
    qint64 deviation = 0;
};

// Builds the project as p.db inside env, which has to outlive the result; change_stamp() later
// reopens the file by that name. The inserts return optionals that are dereferenced directly, as
// no test makes sense without these rows.
Worksheet make_worksheet(test::TempEnvironment& env)
{
    Worksheet w;
    w.project = env.new_project(QStringLiteral("p.db"));
    w.node = *insert_node(w.project, QStringLiteral("Node 1"), QString());
    w.deviation = *insert_node_deviation(w.project, w.node, QStringLiteral("No Flow"));
    return w;
}

// Sorted by id and not by number, so position i belongs to the i-th action inserted whatever
// number it has now. A NULL number comes back as an empty optional, the same form parse_numbers()
// gives for "-".
QList<std::optional<qint64>> numbers_by_id(const Connection& project)
{
    QList<std::optional<qint64>> numbers;
    Query q(project, QStringLiteral("SELECT action_num FROM actions ORDER BY id"));
    while (q.next())
        numbers << q.opt_int64(0);
    return numbers;
}

// "3,-,1" -> {3, null, 1}
QList<std::optional<qint64>> parse_numbers(const QString& text)
{
    QList<std::optional<qint64>> numbers;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers << (part == QStringLiteral("-") ? std::nullopt : std::optional<qint64>(part.toLongLong()));
    return numbers;
}

// Keeps the order of the query, so one string comparison checks texts, counts and sorting
// together: Leak used twice and Fire once read "Leak=2|Fire=1".
QString texts_with_counts(const QList<TextFrequency>& uses)
{
    QStringList parts;
    for (const TextFrequency& use : uses)
        parts << QStringLiteral("%1=%2").arg(use.text).arg(use.count);
    return parts.join(QLatin1Char('|'));
}

} // namespace

// Every test slot builds its own temporary environment, so rows and ids never carry over from one
// to the next. Slots ending in _data supply the rows for the slot of the same name without that
// ending.
class TestReviewData final : public QObject
{
    Q_OBJECT

private slots:
    void entries_in_creation_order_under_their_parent();
    void new_action_number_data();
    void new_action_number();
    void renumber_actions_data();
    void renumber_actions();
    void actions_shown_under_a_cause();
    void action_linked_twice_is_unlinked_one_cause_at_a_time();
    void deleting_worksheet_rows_keeps_actions_numbered();
    void cause_likelihood();
    void text_frequencies();
    void action_frequencies();
    void change_stamp();
};

void TestReviewData::entries_in_creation_order_under_their_parent()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    const qint64 other = *insert_node_deviation(w.project, w.node, QStringLiteral("More Flow"));
    // B goes in before A, so creation order and alphabetical order differ and the checks below can
    // tell them apart.
    const qint64 b = *insert_cause(w.project, w.deviation, QStringLiteral("B"));
    insert_cause(w.project, other, QStringLiteral("elsewhere"));
    const qint64 a = *insert_cause(w.project, w.deviation, QStringLiteral("A"));
    // Editing the text must not move the entry: B2 is still expected first.
    update_cause(w.project, b, QStringLiteral("B2"));
    const auto causes = get_causes_for_deviation(w.project, w.deviation);
    // Two and not three, because "elsewhere" hangs under the other deviation.
    QCOMPARE(causes.size(), 2);
    QCOMPARE(causes[0].id, b);
    QCOMPARE(causes[0].text, QStringLiteral("B2"));
    QCOMPARE(causes[1].id, a);

    // The four lists under a cause each keep to their own table and cause.
    const qint64 consequence = *insert_consequence(w.project, a, QStringLiteral("Overpressure"));
    insert_safeguard(w.project, a, QStringLiteral("PSV"));
    const qint64 note = *insert_note_for_cause(w.project, a, QStringLiteral("Checked"));
    // A row under the second cause, which must neither show up in the first cause's list nor
    // vanish with the deletions below.
    insert_consequence(w.project, b, QStringLiteral("Other cause"));
    update_consequence(w.project, consequence, QStringLiteral("Rupture"));
    update_note(w.project, note, QStringLiteral("Checked twice"));
    QCOMPARE(get_consequences_for_cause(w.project, a).size(), 1);
    QCOMPARE(get_consequences_for_cause(w.project, a).first().text, QStringLiteral("Rupture"));
    QCOMPARE(get_safeguards_for_cause(w.project, a).first().text, QStringLiteral("PSV"));
    QCOMPARE(get_notes_for_cause(w.project, a).first().text, QStringLiteral("Checked twice"));
    delete_safeguard(w.project, get_safeguards_for_cause(w.project, a).first().id);
    delete_note(w.project, note);
    delete_consequence(w.project, consequence);
    QVERIFY(get_safeguards_for_cause(w.project, a).isEmpty());
    QVERIFY(get_notes_for_cause(w.project, a).isEmpty());
    QVERIFY(get_consequences_for_cause(w.project, a).isEmpty());
    QCOMPARE(get_consequences_for_cause(w.project, b).size(), 1);
}

void TestReviewData::new_action_number_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("first action") << "" << qint64(1);
    // One more than the largest number, neither the count plus one (4) nor the last number plus
    // one (8).
    QTest::newRow("after the largest") << "3,12,7" << qint64(13);
    QTest::newRow("unnumbered ignored") << "-,2" << qint64(3);
    // With no number to build on, counting starts at 1 although two actions exist.
    QTest::newRow("only unnumbered") << "-,-" << qint64(1);
}

void TestReviewData::new_action_number()
{
    QFETCH(QString, existing);
    QFETCH(qint64, expected);
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    // Plain SQL instead of insert_action(), which would assign numbers itself; this way gaps and
    // NULLs can be set up.
    for (const auto& number : parse_numbers(existing))
        exec(w.project, QStringLiteral("INSERT INTO actions (action_text, action_num) VALUES ('old', ?)"), number);
    const std::optional<qint64> id = insert_action(w.project, QStringLiteral("Check the PSV"));
    QVERIFY(id);
    QCOMPARE(get_action_num(w.project, *id), std::optional<qint64>(expected));
    // A new action also has to start with the project's default status, and that default has to be
    // the one named Open.
    const auto status = scalar_int(w.project, QStringLiteral("SELECT status_id FROM actions WHERE id = ?"), *id);
    QVERIFY(status);
    QCOMPARE(status, get_default_action_status_id(w.project));
    QCOMPARE(scalar_text(w.project, QStringLiteral("SELECT status_text FROM action_statuses WHERE id = ?"), *status),
             std::optional<QString>(QStringLiteral("Open")));
}

void TestReviewData::renumber_actions_data()
{
    QTest::addColumn<QString>("numbers");  // action_num per action, in id order
    QTest::addColumn<QString>("expected"); // after renumbering, in id order
    QTest::newRow("gap closed") << "1,2,4,5" << "1,2,3,4";
    // The numbers are replaced by their rank: 3 becomes 1, 5 becomes 2 and 9 becomes 3, each
    // staying with its own action.
    QTest::newRow("order kept, not id order") << "9,3,5" << "3,1,2";
    // The action without a number sorts ahead of the others and gets 1, which pushes 1 to 2 and 2
    // to 3.
    QTest::newRow("unnumbered first") << "2,-,1" << "3,1,2";
    QTest::newRow("already contiguous") << "1,2,3" << "1,2,3";
    // Equal numbers are settled by id: 1 stays 1, the first 4 becomes 2 and the second becomes 3.
    QTest::newRow("duplicates made distinct") << "4,4,1" << "2,3,1";
}

void TestReviewData::renumber_actions()
{
    QFETCH(QString, numbers);
    QFETCH(QString, expected);
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    for (const auto& number : parse_numbers(numbers))
        exec(w.project, QStringLiteral("INSERT INTO actions (action_text, action_num) VALUES ('a', ?)"), number);
    // The namespace is needed: inside the class the plain name finds the test slot, which takes no
    // arguments and hides the data function.
    tolvane::renumber_actions(w.project);
    QCOMPARE(numbers_by_id(w.project), parse_numbers(expected));
}

void TestReviewData::actions_shown_under_a_cause()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    const qint64 cause = *insert_cause(w.project, w.deviation, QStringLiteral("Pump trips"));
    // Five texts of which two should be shown: spaces alone, NULL, and a tab with a newline all
    // count as blank.
    const QList<std::optional<QString>> texts{QStringLiteral("Visible"), QStringLiteral("   "), std::nullopt,
                                              QStringLiteral("\t\n"), QStringLiteral(" Padded ")};
    QList<qint64> ids;
    for (const auto& text : texts) {
        // The size of ids before the append gives the numbers 1 to 5, so "Visible" has number 1.
        exec(w.project, QStringLiteral("INSERT INTO actions (action_text, action_num) VALUES (?, ?)"), text,
             qint64(ids.size() + 1));
        // Has to be read before the next insert on this connection, which would replace the value.
        ids << w.project.last_insert_rowid();
    }
    // Linked in reverse: the cause still lists them by action id.
    for (auto it = ids.crbegin(); it != ids.crend(); ++it)
        link_action_to_cause(w.project, cause, *it);
    link_action_to_cause(w.project, cause, ids.first()); // a second link is ignored
    const auto shown = get_actions_for_cause(w.project, cause);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].id, ids[0]);
    QCOMPARE(shown[0].action_text, QStringLiteral("Visible"));
    QCOMPARE(shown[0].action_num, std::optional<qint64>(1));
    // Blankness is only a test for showing the action; the text itself keeps its outer spaces.
    QCOMPARE(shown[1].action_text, QStringLiteral(" Padded "));
    // Still 1 after two link calls, so the repeated link added no second row.
    QCOMPARE(count_causes_for_action(w.project, ids.first()), qint64(1));
}

// Follows one action through two links: the count goes 2, 1, 0 as they are removed, and the action
// itself remains until delete_action() is called.
void TestReviewData::action_linked_twice_is_unlinked_one_cause_at_a_time()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    const qint64 a = *insert_cause(w.project, w.deviation, QStringLiteral("A"));
    const qint64 b = *insert_cause(w.project, w.deviation, QStringLiteral("B"));
    const qint64 action = *insert_action(w.project, QStringLiteral("Shared"));
    link_action_to_cause(w.project, a, action);
    link_action_to_cause(w.project, b, action);
    QCOMPARE(count_causes_for_action(w.project, action), qint64(2));
    unlink_action_from_cause(w.project, a, action);
    QCOMPARE(count_causes_for_action(w.project, action), qint64(1));
    // Removing the link from A must leave the one from B alone, so both sides are checked.
    QVERIFY(get_actions_for_cause(w.project, a).isEmpty());
    QCOMPARE(get_actions_for_cause(w.project, b).size(), 1);
    unlink_action_from_cause(w.project, b, action);
    QCOMPARE(count_causes_for_action(w.project, action), qint64(0));
    QCOMPARE(get_action_num(w.project, action), std::optional<qint64>(1)); // still in the register
    delete_action(w.project, action);
    QCOMPARE(test::count_rows(w.project, QStringLiteral("actions")), qint64(0));
}

void TestReviewData::deleting_worksheet_rows_keeps_actions_numbered()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    const qint64 cause = *insert_cause(w.project, w.deviation, QStringLiteral("A"));
    insert_consequence(w.project, cause, QStringLiteral("C"));
    insert_safeguard(w.project, cause, QStringLiteral("S"));
    insert_note_for_cause(w.project, cause, QStringLiteral("N"));
    const qint64 first = *insert_action(w.project, QStringLiteral("First"));
    const qint64 second = *insert_action(w.project, QStringLiteral("Second"));
    // Only the second action is linked, so its number 2 shows that deleting the cause neither
    // removes nor renumbers it.
    link_action_to_cause(w.project, cause, second);
    delete_cause(w.project, cause);
    // The rows under the cause go with it, and so do its links to actions, though not the actions.
    for (const char* table : {"consequences", "safeguards", "review_notes", "cause_actions"})
        QCOMPARE(test::count_rows(w.project, QString::fromLatin1(table)), qint64(0));
    QCOMPARE(get_action_num(w.project, second), std::optional<qint64>(2));

    // Deleting an action entirely and renumbering closes the gap.
    delete_action(w.project, first);
    // Deleting the first action leaves number 2 alone in the table; the renumbering is a separate
    // call that turns it into 1.
    tolvane::renumber_actions(w.project);
    QCOMPARE(get_action_num(w.project, second), std::optional<qint64>(1));
}

void TestReviewData::cause_likelihood()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    Connection main = env.main_db();
    // Likelihood levels belong to a ranking list inside the project, so one is copied from the
    // main database first. Its new id is then used to read the levels.
    const qint64 list = *copy_risk_ranking_to_project(get_risk_ranking_lists(main).first().id, main, w.project);
    const auto levels = get_risk_levels(w.project, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), list);
    const qint64 cause = *insert_cause(w.project, w.deviation, QStringLiteral("A"));
    QCOMPARE(get_cause_likelihood(w.project, cause), std::nullopt);
    // Index 2 takes the third level, so the copied list needs at least three.
    update_cause_likelihood(w.project, cause, levels[2].id);
    QCOMPARE(get_cause_likelihood(w.project, cause), std::optional<qint64>(levels[2].id));
    // An empty optional clears the stored level, which brings the cause back to its initial state.
    update_cause_likelihood(w.project, cause, std::nullopt);
    QCOMPARE(get_cause_likelihood(w.project, cause), std::nullopt);
    // No cause has this id, as the project holds just one. The answer is the same as for an unset
    // likelihood, and the check below makes sure that it was not logged as an error.
    QCOMPARE(get_cause_likelihood(w.project, cause + 100), std::nullopt);
    QCOMPARE(test::count_rows(w.project, QStringLiteral("errorlogs")), qint64(0));
}

void TestReviewData::text_frequencies()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    // The second and fifth texts are identical and count as 2. The others differ from them by a
    // trailing space or by case, so they stay separate with 1 each, in the order of this list.
    for (const char* text : {"Valve fails closed", "Pump trips", "Pump trips ", "pump trips", "Pump trips"})
        insert_cause(w.project, w.deviation, QString::fromLatin1(text));
    // Exact texts: case and a trailing space make entries of their own; ties in first-use order.
    QCOMPARE(texts_with_counts(get_all_causes_by_frequency(w.project)),
             QStringLiteral("Pump trips=2|Valve fails closed=1|Pump trips =1|pump trips=1"));

    // Any cause would do as the parent here, since the frequencies are taken over the whole
    // project.
    const qint64 cause = get_causes_for_deviation(w.project, w.deviation).first().id;
    for (const char* text : {"Fire", "Leak", "Leak"})
        insert_consequence(w.project, cause, QString::fromLatin1(text));
    for (const char* text : {"PSV", "Alarm", "Alarm", "Alarm"})
        insert_safeguard(w.project, cause, QString::fromLatin1(text));
    // Leak comes first by its count although Fire was entered earlier.
    QCOMPARE(texts_with_counts(get_all_consequences_by_frequency(w.project)), QStringLiteral("Leak=2|Fire=1"));
    QCOMPARE(texts_with_counts(get_all_safeguards_by_frequency(w.project)), QStringLiteral("Alarm=3|PSV=1"));
}

void TestReviewData::action_frequencies()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    QList<qint64> causes;
    for (int i = 0; i < 3; ++i)
        causes << *insert_cause(w.project, w.deviation, QStringLiteral("C%1").arg(i));
    // Created first but never linked, so it can only end up behind the other two if the count of
    // causes decides before the id.
    const qint64 unlinked = *insert_action(w.project, QStringLiteral("Unlinked"));
    const qint64 shared = *insert_action(w.project, QStringLiteral("Shared"));
    const qint64 single = *insert_action(w.project, QStringLiteral("Single"));
    // An action with NULL text is listed here too, unlike in a cause's own list, where blank
    // actions are left out.
    exec(w.project, QStringLiteral("INSERT INTO actions (action_text) VALUES (NULL)"));
    const qint64 blank = w.project.last_insert_rowid();
    for (const qint64 cause : causes)
        link_action_to_cause(w.project, cause, shared);
    link_action_to_cause(w.project, causes[0], single);
    QStringList shown;
    for (const ActionFrequency& action : get_all_actions_by_frequency(w.project))
        shown << QStringLiteral("%1:%2:%3").arg(action.id).arg(action.action_text.value_or(QStringLiteral("<null>"))).arg(action.cause_count);
    // Expected order is by number of causes, 3, 1, 0, 0; the two unlinked actions tie and keep
    // their creation order. The ids in the strings make sure that the counts belong to the right
    // actions.
    QCOMPARE(shown, (QStringList{QStringLiteral("%1:Shared:3").arg(shared), QStringLiteral("%1:Single:1").arg(single),
                                 QStringLiteral("%1:Unlinked:0").arg(unlinked), QStringLiteral("%1:<null>:0").arg(blank)}));
}

// A stamp is compared through same_as() and tells whether the project may have changed since it
// was taken. The test covers reading, writing on the same connection, writing on another one, and
// closing and reopening.
void TestReviewData::change_stamp()
{
    test::TempEnvironment env;
    Worksheet w = make_worksheet(env);
    const auto start = get_change_stamp(w.project);
    QVERIFY(start);
    get_causes_for_deviation(w.project, w.deviation);
    QVERIFY(get_change_stamp(w.project)->same_as(*start)); // reading changes nothing

    insert_cause(w.project, w.deviation, QStringLiteral("A"));
    const auto after_write = get_change_stamp(w.project);
    QVERIFY(!after_write->same_as(*start));

    // A commit through another connection to the same file counts as well.
    Connection other = Connection::open(w.project.path());
    exec(other, QStringLiteral("UPDATE causes SET cause_text = 'B'"));
    other.close();
    QVERIFY(!get_change_stamp(w.project)->same_as(*after_write));

    // Another connection is never the same file state, even with equal counters.
    const auto before_close = get_change_stamp(w.project);
    // A closed connection has no stamp, so the last one is taken before closing to have something
    // to compare with.
    w.project.close();
    QVERIFY(!get_change_stamp(w.project));
    Connection reopened = Connection::open(env.path(QStringLiteral("p.db")));
    // Nothing was written between the two stamps, yet they must differ, so a stamp kept from
    // before a reopen never passes as current.
    QVERIFY(!get_change_stamp(reopened)->same_as(*before_close));
}

TOLVANE_TEST_GUILESS_MAIN(TestReviewData)
#include "test_review_data.moc"
