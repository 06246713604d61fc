// The actions register, closeout records and closeout statuses in the project
// file.
#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "exchange/excel_sheet_rows.h"
#include "reports/action_list_report.h"
#include "test_main.h"
#include "test_support.h"

#include <QtTest>

#include <functional>

using namespace tolvane;

namespace {

// Makes later writes of one kind on one table fail, so a test can see how the code above SQLite
// handles a refusal. The trigger is TEMP: it belongs to this connection and is not stored in the
// project file. SQLite triggers fire per row, so a statement that touches no row is not refused; a
// test must first put a row in place for an UPDATE or DELETE to hit.
void refuse(const Connection& c, const QString& event, const QString& table)
{
    // Event and table are put into the text because SQLite cannot bind keywords or names. They
    // also make up the trigger's name, such as refuse_UPDATE_actions, which a test needs to drop
    // it again.
    exec(c,
         QStringLiteral("CREATE TEMP TRIGGER refuse_%1_%2 BEFORE %1 ON %2 "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
             .arg(event, table));
}

// Joins number and text, as in "3 Check relief sizing", so one comparison covers the numbering,
// the order and which actions are listed. An action without a number shows as -1.
QStringList register_texts(const Connection& project)
{
    QStringList rows;
    for (const RegisterAction& a : get_all_actions(project))
        rows << QStringLiteral("%1 %2").arg(a.action_num.value_or(-1)).arg(a.action_text);
    return rows;
}

// Keeps the order in which get_action_statuses returns the statuses; the ordering tests below rest
// on that.
QStringList status_texts(const Connection& project)
{
    QStringList texts;
    for (const ActionStatus& s : get_action_statuses(project))
        texts << s.status_text;
    return texts;
}

// Gives 0 for a text that is not in the table, so a misspelt status shows up as a failed write or
// comparison further on, not here.
qint64 status_id(const Connection& project, const QString& text)
{
    return scalar_int(project, QStringLiteral("SELECT id FROM action_statuses WHERE status_text = ?"), text)
        .value_or(0);
}

using Write = std::function<bool(const Connection&, qint64 action, qint64 closeout)>;

} // namespace

// Lets QVariant carry a Write, which the table column and QFETCH need. The macro has to stand at
// global scope, outside the unnamed namespace that holds the alias.
Q_DECLARE_METATYPE(Write)

class TestActions final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, apart from the _data ones. Each test builds its
    // own TempEnvironment and project, so none depends on what an earlier one left behind.
    void register_lists_visible_actions_in_number_order();
    // A slot ending in _data fills the table for the slot of the same name without the ending,
    // which then runs once per row. Renaming one of the two without the other breaks the pair.
    void blank_means_blank_after_all_white_space_data();
    void blank_means_blank_after_all_white_space();
    void references_are_distinct_and_ordered();
    void delete_renumbers_and_takes_the_closeout_along();
    void refused_renumber_keeps_the_action();
    void upsert_keeps_the_record_and_its_notes();
    void refused_writes_say_so_data();
    void refused_writes_say_so();
    void attachment_field_names_are_checked();
    void new_status_goes_last_and_duplicates_are_told();
    void status_move_over_ties_data();
    void status_move_over_ties();
};

// Covers what the register shows and what it leaves out: a blank action is hidden but still holds
// its number, so the list reads 1, 3 and not 1, 2.
void TestActions::register_lists_visible_actions_in_number_order()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 ann = insert_participant(project, QStringLiteral("Ann"), {}, {}, {}, {}).value_or(0);
    const qint64 first = insert_action(project, QStringLiteral("Fit a trip")).value_or(0);
    // Takes number 2. It must stand between the two others, or the gap in the numbers would not be
    // seen.
    insert_action(project, QStringLiteral("   "));
    insert_action(project, QStringLiteral("Check relief sizing"));
    QVERIFY(update_action_responsible(project, first, ann));
    // A due date is free text; "end of Q1" has to come back as typed, not be refused or turned
    // into a date.
    QVERIFY(update_action_due_date(project, first, QStringLiteral("end of Q1")));
    QVERIFY(update_action_status(project, first, status_id(project, QStringLiteral("Closed"))));

    QCOMPARE(register_texts(project),
             QStringList({QStringLiteral("1 Fit a trip"), QStringLiteral("3 Check relief sizing")}));
    const RegisterAction a = get_all_actions(project).first();
    QCOMPARE(a.responsible_name, std::optional<QString>(QStringLiteral("Ann")));
    QCOMPARE(a.due_date, std::optional<QString>(QStringLiteral("end of Q1")));
    QCOMPARE(a.status_text, std::optional<QString>(QStringLiteral("Closed")));
    // A new action takes the first status.
    QCOMPARE(get_all_actions(project).last().status_text, std::optional<QString>(QStringLiteral("Open")));
    // An empty optional clears the field, as opposed to leaving the stored person in place.
    QVERIFY(update_action_responsible(project, first, std::nullopt));
    QCOMPARE(get_all_actions(project).first().responsible_id, std::nullopt);
}

// SQLite's trim() removes just the space character unless told otherwise, so the rows with line
// breaks, tabs and Unicode spaces tell such a test for blank text from one that knows all white
// space.
void TestActions::blank_means_blank_after_all_white_space_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("listed");
    QTest::newRow("spaces") << QStringLiteral("   ") << false;
    QTest::newRow("line break") << QStringLiteral("\n") << false;
    QTest::newRow("tab") << QStringLiteral("\t") << false;
    QTest::newRow("Windows line break and spaces") << QStringLiteral(" \r\n ") << false;
    // This row and the next lie outside ASCII, so a list of space, tab, CR and LF would not cover
    // them.
    QTest::newRow("no-break space") << QStringLiteral("\u00A0") << false;
    QTest::newRow("ideographic space and line separator") << QStringLiteral("\u3000\u2028") << false;
    // Guards the other direction: leading white space must not hide an action that has text after
    // it.
    QTest::newRow("text after a line break") << QStringLiteral("\nFit a trip") << true;
    QTest::newRow("text") << QStringLiteral("Fit a trip") << true;
}

// The register, the action list report and the workbook's Actions and Closeouts sheets agree on
// which actions have text.
void TestActions::blank_means_blank_after_all_white_space()
{
    QFETCH(QString, text);
    QFETCH(bool, listed);
    test::TempEnvironment env;
    QString path;
    Connection project = env.new_project(QStringLiteral("p.db"), &path);
    const qint64 action = insert_action(project, QStringLiteral("x")).value_or(0);
    // Writes the text by plain SQL after a harmless insert, so the stored value is the row's text
    // to the character, whatever insert_action may do with its argument.
    exec(project, QStringLiteral("UPDATE actions SET action_text = ? WHERE id = ?"), text, action);
    // The blank action gets a closeout with a document number as well. Without it the Closeouts
    // sheet would be empty for any text, and the last comparison would prove nothing for the blank
    // rows.
    QVERIFY(upsert_action_closeout(project, action, CloseoutValues{QStringLiteral("QA-1"), {}, {}, {}, {}, {}, {}}));
    const qsizetype expected = listed ? 1 : 0;
    QCOMPARE(get_all_actions(project).size(), expected);
    QCOMPARE(action_list_rows(project).size(), expected);
    QCOMPARE(read_sheet_rows(project, QStringLiteral("actions"), path).size(), expected);
    QCOMPARE(read_sheet_rows(project, QStringLiteral("closeouts"), path).size(), expected);
}

// Builds one action with three causes in two nodes, linked out of node order, to show that
// references are sorted and merged. C1 under N2 is linked first, then C2 and C3, which share the
// deviation "D2, reverse" in N1.
void TestActions::references_are_distinct_and_ordered()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 n1 = insert_node(project, QStringLiteral("N1"), QString()).value_or(0);
    const qint64 n2 = insert_node(project, QStringLiteral("N2"), QString()).value_or(0);
    // Has no cause, so it must not turn up among the references although its node does.
    insert_node_deviation(project, n1, QStringLiteral("D1"));
    const qint64 n1d2 = insert_node_deviation(project, n1, QStringLiteral("D2, reverse")).value_or(0);
    const qint64 n2d1 = insert_node_deviation(project, n2, QStringLiteral("D1")).value_or(0);
    const qint64 c1 = insert_cause(project, n2d1, QStringLiteral("C1")).value_or(0);
    const qint64 c2 = insert_cause(project, n1d2, QStringLiteral("C2")).value_or(0);
    const qint64 c3 = insert_cause(project, n1d2, QStringLiteral("C3")).value_or(0);
    insert_consequence(project, c2, QStringLiteral("Q2"));
    insert_safeguard(project, c1, QStringLiteral("S1"));
    const qint64 action = insert_action_for_cause(project, c1, QStringLiteral("Act")).value_or(0);
    link_action_to_cause(project, c2, action);
    link_action_to_cause(project, c3, action);
    const qint64 unlinked = insert_action(project, QStringLiteral("Alone")).value_or(0);

    // Two entries for three links: C2 and C3 fall together, and N1 comes before N2 although its
    // links were made later.
    const QString expected = QStringLiteral("N1 - D2, reverse, N2 - D1");
    QCOMPARE(get_action_references(project, action), expected);
    // An action without links gives an empty text here but has no entry at all in the map of all
    // references, so callers of the map need value() or a check for the key.
    QCOMPARE(get_action_references(project, unlinked), QString());
    const QHash<qint64, QString> all = get_all_action_references(project);
    QCOMPARE(all.value(action), expected);
    QVERIFY(!all.contains(unlinked));
    // The split is by comma, including the one inside the deviation's name: two references become
    // three lines.
    QCOMPARE(references_as_lines(expected), QStringLiteral("N1 - D2\nreverse\nN2 - D1"));

    const std::optional<ActionContext> context = get_action_hazop_context(project, action);
    QVERIFY(context);
    QCOMPARE(context->node_names, QStringLiteral("N1, N2"));
    // C1 comes first although it sits under N2, so the causes do not follow the node order seen in
    // node_names.
    QCOMPARE(context->causes, QStringLiteral("C1\nC2\nC3"));
    QCOMPARE(context->consequences, QStringLiteral("Q2"));
    QCOMPARE(context->safeguards, QStringLiteral("S1"));
}

// Deletes the third of five actions and checks both effects: A4 and A5 move up to 3 and 4, and the
// chain that hangs on A3 goes with it, from closeout to notes and attachments and on to the
// annotations of an attachment.
void TestActions::delete_renumbers_and_takes_the_closeout_along()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    QList<qint64> ids;
    for (int i = 1; i <= 5; ++i)
        ids << insert_action(project, QStringLiteral("A%1").arg(i)).value_or(0);
    // The list index is 0-based, so ids[2] is A3. It is the one action with a closeout, which is
    // why the tables below must end up empty.
    const qint64 closeout = upsert_action_closeout(project, ids[2], {}).value_or(0);
    QVERIFY(insert_closeout_note(project, closeout, QStringLiteral("Done")));
    const qint64 attachment
        = insert_closeout_attachment(project, closeout, QStringLiteral("DOC-1"), {}, {}, QByteArray("%PDF-1.4"))
              .value_or(0);
    // The deepest link of the chain: it refers to the attachment, not to the closeout or the
    // action, so it is reached just through the attachment's removal.
    exec(project,
         QStringLiteral("INSERT INTO action_closeout_attachment_annotations "
                        "(attachment_id, kind, page_index, x, y) "
                        "VALUES (?, 'text', 0, 1, 1)"),
         attachment);

    QVERIFY(delete_action_and_renumber(project, ids[2]));
    QCOMPARE(
        register_texts(project),
        QStringList({QStringLiteral("1 A1"), QStringLiteral("2 A2"), QStringLiteral("3 A4"), QStringLiteral("4 A5")}));
    for (const char* table : {"action_closeouts", "action_closeout_notes", "action_closeout_attachments",
                              "action_closeout_attachment_annotations"})
        QCOMPARE(test::count_rows(project, QString::fromLatin1(table)), 0);
}

// The delete itself is allowed here; the trigger stops the UPDATE that would move A2 to number 1.
// Both actions must still be there afterwards with their old numbers, so delete and renumbering
// have to succeed or be undone together.
void TestActions::refused_renumber_keeps_the_action()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    // The action to delete must have a later one behind it. Deleting the last would leave nothing
    // to renumber and so nothing for the trigger to refuse.
    const qint64 first = insert_action(project, QStringLiteral("A1")).value_or(0);
    insert_action(project, QStringLiteral("A2"));
    refuse(project, QStringLiteral("UPDATE"), QStringLiteral("actions"));
    QVERIFY(!delete_action_and_renumber(project, first));
    QCOMPARE(register_texts(project), QStringList({QStringLiteral("1 A1"), QStringLiteral("2 A2")}));
}

// A second upsert must change the row in place. Replacing it by delete and insert could give it a
// new id and cut off or drop the notes and attachments that refer to the old one.
void TestActions::upsert_keeps_the_record_and_its_notes()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 ann = insert_participant(project, QStringLiteral("Ann"), {}, {}, {}, {}).value_or(0);
    const qint64 bob = insert_participant(project, QStringLiteral("Bob"), {}, {}, {}, {}).value_or(0);
    const qint64 action = insert_action(project, QStringLiteral("A1")).value_or(0);
    QCOMPARE(get_action_closeout(project, action), std::nullopt);

    CloseoutValues values{
        QStringLiteral("MIN-004-001"), QStringLiteral("0"), QStringLiteral("Trip fitted"), ann, {}, {}, {}};
    const std::optional<qint64> id = upsert_action_closeout(project, action, values);
    QVERIFY(id);
    QVERIFY(insert_closeout_note(project, *id, QStringLiteral("first")));
    QVERIFY(insert_closeout_note(project, *id, QStringLiteral("second")));
    QVERIFY(insert_closeout_attachment(project, *id, QStringLiteral("DOC"), QStringLiteral("A"), {}, std::nullopt));

    values.reviewer_id = bob;
    // An empty optional in the values overwrites what is stored: Ann has to be gone afterwards,
    // not kept because no originator was given.
    values.originator_id.reset();
    // The same id as from the first call shows that the record was updated, not made anew.
    QCOMPARE(upsert_action_closeout(project, action, values), id);
    const std::optional<ActionCloseout> stored = get_action_closeout(project, action);
    QVERIFY(stored);
    QCOMPARE(stored->id, *id);
    QCOMPARE(stored->doc_number, std::optional<QString>(QStringLiteral("MIN-004-001")));
    QCOMPARE(stored->originator_id, std::nullopt);
    QCOMPARE(stored->reviewer_id, std::optional<qint64>(bob));
    QCOMPARE(get_closeout_notes(project, *id).size(), 2);
    QCOMPARE(get_closeout_attachments(project, *id).size(), 1);
    // An attachment may be a bare reference to a document; without a PDF the read gives an empty
    // optional, not empty bytes.
    QCOMPARE(get_closeout_attachment_pdf(project, get_closeout_attachments(project, *id).first().id), std::nullopt);
}

// Each row names the statement to refuse, the table, and the write that depends on it. The event
// must be the one the write really issues, otherwise the trigger stays silent and the write
// succeeds.
void TestActions::refused_writes_say_so_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("table");
    QTest::addColumn<Write>("write");
    // The lambda is wrapped in Write because the column holds that type, while a bare lambda has a
    // type of its own.
    QTest::newRow("update_action_due_date") << "UPDATE"
                                            << "actions" << Write([](const Connection& c, qint64 a, qint64) {
                                                   return update_action_due_date(c, a, QStringLiteral("soon"));
                                               });
    // The event is UPDATE and not INSERT because the test has already made a closeout for this
    // action, so the upsert meets an existing record.
    QTest::newRow("upsert_action_closeout")
        << "UPDATE"
        << "action_closeouts"
        << Write([](const Connection& c, qint64 a, qint64) { return upsert_action_closeout(c, a, {}).has_value(); });
    QTest::newRow("insert_closeout_note")
        << "INSERT"
        << "action_closeout_notes" << Write([](const Connection& c, qint64, qint64 k) {
               return insert_closeout_note(c, k, QStringLiteral("n")).has_value();
           });
    QTest::newRow("clear_closeout_attachments")
        << "DELETE"
        << "action_closeout_attachments"
        << Write([](const Connection& c, qint64, qint64 k) { return clear_closeout_attachments(c, k); });
    QTest::newRow("swap_closeout_status_order")
        << "UPDATE"
        << "action_statuses" << Write([](const Connection& c, qint64, qint64) {
               return swap_closeout_status_order(c, status_id(c, QStringLiteral("Open")),
                                                 status_id(c, QStringLiteral("Closed")));
           });
}

// Runs the same write twice, with the trigger and without it. The first run must return false and
// leave the trigger's message in last_db_error; the second must succeed, which shows that the
// trigger was the cause and that the connection is still usable after a refusal.
void TestActions::refused_writes_say_so()
{
    QFETCH(QString, event);
    QFETCH(QString, table);
    QFETCH(Write, write);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 action = insert_action(project, QStringLiteral("A1")).value_or(0);
    const qint64 closeout = upsert_action_closeout(project, action, {}).value_or(0);
    // Gives the DELETE trigger a row to fire on; clearing an empty table would not be refused.
    insert_closeout_attachment(project, closeout, QStringLiteral("DOC"), {}, {}, std::nullopt);
    refuse(project, event, table);
    QVERIFY(!write(project, action, closeout));
    QVERIFY(last_db_error().contains(QStringLiteral("refused by test")));
    exec(project, QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(event, table));
    QVERIFY(write(project, action, closeout));
}

// The column to change is passed as text, so it is checked by name. A name that is not accepted
// raises InvalidFieldError, which sets it apart from a write the database refused.
void TestActions::attachment_field_names_are_checked()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 closeout
        = upsert_action_closeout(project, insert_action(project, QStringLiteral("A")).value_or(0), {}).value_or(0);
    const qint64 attachment
        = insert_closeout_attachment(project, closeout, QString(), {}, {}, std::nullopt).value_or(0);
    QVERIFY(update_closeout_attachment_field(project, attachment, QStringLiteral("revision"), QStringLiteral("B")));
    QVERIFY_THROWS_EXCEPTION(
        InvalidFieldError,
        update_closeout_attachment_field(project, attachment, QStringLiteral("pdf_data"), QString()));
    QCOMPARE(get_closeout_attachments(project, closeout).first().revision, std::optional<QString>(QStringLiteral("B")));
}

// Starts from the four default statuses. "Deferred" makes five, and the two refused duplicates,
// one by renaming and one by inserting, leave the count there.
void TestActions::new_status_goes_last_and_duplicates_are_told()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    QCOMPARE(insert_closeout_status(project, QStringLiteral("Deferred")), StatusSaveResult::Stored);
    QCOMPARE(status_texts(project).last(), QStringLiteral("Deferred"));
    QCOMPARE(update_closeout_status(project, status_id(project, QStringLiteral("Closed")), QStringLiteral("Open")),
             StatusSaveResult::Duplicate);
    QCOMPARE(insert_closeout_status(project, QStringLiteral("Open")), StatusSaveResult::Duplicate);
    QCOMPARE(count_closeout_statuses(project), std::optional<qint64>(5));
    insert_action(project, QStringLiteral("A"));
    insert_action(project, QStringLiteral("B"));
    // Neither action was given a status, so both count under "Open", the first in the list.
    QCOMPARE(count_actions_with_status(project, status_id(project, QStringLiteral("Open"))), std::optional<qint64>(2));
}

// The starting list is Open, Review, In Progress, Resolved, Closed, with the first two on the same
// order number. Exchanging two equal numbers changes nothing, so a move has to work by position in
// the list.
void TestActions::status_move_over_ties_data()
{
    QTest::addColumn<QString>("moved");
    QTest::addColumn<QString>("neighbour");
    QTest::addColumn<QStringList>("expected");
    // Defaults re-added beside a renumbered list leave "Open" and "Review" both
    // at order 1.
    QTest::newRow("down past a tie")
        << "Open"
        << "Review" << QStringLiteral("Review,Open,In Progress,Resolved,Closed").split(QLatin1Char(','));
    // In Progress has to land between the two tied statuses, where their equal numbers leave no
    // room.
    QTest::newRow("up below a tie")
        << "In Progress"
        << "Review" << QStringLiteral("Open,In Progress,Review,Resolved,Closed").split(QLatin1Char(','));
    // A move elsewhere in the list must not disturb the tied pair: Open still comes before Review.
    QTest::newRow("away from the tie")
        << "Closed"
        << "Resolved" << QStringLiteral("Open,Review,In Progress,Closed,Resolved").split(QLatin1Char(','));
}

void TestActions::status_move_over_ties()
{
    QFETCH(QString, moved);
    QFETCH(QString, neighbour);
    QFETCH(QStringList, expected);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    QCOMPARE(insert_closeout_status(project, QStringLiteral("Review")), StatusSaveResult::Stored);
    // The insert puts Review last; this moves it level with Open by plain SQL to make the tie.
    exec(project,
         QStringLiteral("UPDATE action_statuses SET display_order = 1 "
                        "WHERE status_text = 'Review'"));
    // Pins the starting order, since the expected lists hold just if Open wins the tie.
    QCOMPARE(status_texts(project).mid(0, 3),
             QStringList({QStringLiteral("Open"), QStringLiteral("Review"), QStringLiteral("In Progress")}));

    QVERIFY(swap_closeout_status_order(project, status_id(project, moved), status_id(project, neighbour)));
    QCOMPARE(status_texts(project), expected);
    // The default status follows the order of the list: once Open has moved down past Review, new
    // actions start as Review.
    QCOMPARE(get_default_action_status_id(project), std::optional<qint64>(status_id(project, expected.first())));
}

// The Q_OBJECT class is defined in a .cpp file, so its moc file is included below, after the
// class; without that the test would not link.
TOLVANE_TEST_GUILESS_MAIN(TestActions)
#include "test_actions.moc"
