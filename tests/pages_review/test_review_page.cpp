// The Review page: the selection cascade, typing entries, action numbers and unlinking, Delete,
// moving deviations, keyboard movement between the tables, the text size and the node order.
#include "review_fixture.h"

#include "core/db_operations.h"
#include "test_main.h"
#include "views/review_pick_list.h"
#include "views/review_risk_panel.h"
#include "views/review_text_size_bar.h"
#include "widgets/scroll_safe_combo_box.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

using namespace tolvane;
using Sheet = ReviewManager::Sheet;
using message_box::Kind;

namespace {

// Node 1: "No Flow" (causes "Pump trips" with two consequences, a safeguard, an action and a
// note, and "Valve fails closed" with one consequence) and "More Flow" (cause "Control fault").
// Node 2: "Reverse Flow".
struct Seeded
{
    // Row ids in the project file, filled by seed_worksheet. They stay 0 until it has run, so a
    // test may read them after f.open(seed_worksheet) but not before.
    qint64 no_flow = 0;
    qint64 pump_trips = 0;
    qint64 valve_fails = 0;
    // The seed links this action to pump_trips. The unlinking test adds a second link, to
    // valve_fails.
    qint64 action = 0;
};

// Shared by the tests in this file and overwritten each time seed_worksheet runs. The ids belong
// to the project seeded last, so a test that reads them must seed its own fixture first.
Seeded g_seeded;

// Handed to ReviewFixture::open as the callback that fills the new project. The insertion order
// matters: tests address rows by number, so "No Flow" has to be deviation row 0 and "Pump trips"
// cause row 0 under it. An extra entry here shifts the blank row and changes the row and tick
// counts in selection_cascade_data.
void seed_worksheet(const Connection& p)
{
    const qint64 node = *insert_node(p, QStringLiteral("Node 1"), QStringLiteral("Feed pumps and surge drum"));
    const qint64 other = *insert_node(p, QStringLiteral("Node 2"), QString());
    g_seeded.no_flow = *insert_node_deviation(p, node, QStringLiteral("No Flow"));
    // "More Flow" has one cause, so its cause table has two rows with the blank one. Several tests
    // count on row 1 being blank there.
    const qint64 more = *insert_node_deviation(p, node, QStringLiteral("More Flow"));
    insert_node_deviation(p, other, QStringLiteral("Reverse Flow"));
    g_seeded.pump_trips = *insert_cause(p, g_seeded.no_flow, QStringLiteral("Pump trips"));
    g_seeded.valve_fails = *insert_cause(p, g_seeded.no_flow, QStringLiteral("Valve fails closed"));
    insert_cause(p, more, QStringLiteral("Control fault"));
    insert_consequence(p, g_seeded.pump_trips, QStringLiteral("Overpressure"));
    insert_consequence(p, g_seeded.pump_trips, QStringLiteral("Leak"));
    insert_consequence(p, g_seeded.valve_fails, QStringLiteral("Fire"));
    // Safeguard, action and note hang on "Pump trips" alone. Under "Valve fails closed" those
    // tables hold just the blank row, which lets a test tell the two causes apart by row counts.
    insert_safeguard(p, g_seeded.pump_trips, QStringLiteral("PSV"));
    g_seeded.action = *insert_action(p, QStringLiteral("Check PSV"));
    // An action is a row of its own and is tied to a cause by a separate link. That is why it can
    // belong to two causes, or outlive the cause it was entered under.
    link_action_to_cause(p, g_seeded.pump_trips, g_seeded.action);
    insert_note_for_cause(p, g_seeded.pump_trips, QStringLiteral("Discussed"));
}

// Turns an id into its text so that expectations can name entries. "-" means there was no id at
// all, "?" that the id was set but the query gave no text, so a stale id does not look like an
// empty selection.
QString text_of(const Connection& p, const char* table, const char* column, std::optional<qint64> id)
{
    if (!id)
        return QStringLiteral("-");
    // Table and column names cannot be bound as SQL parameters, so they are put into the statement
    // as text. The callers pass literals. The id itself is bound.
    return scalar_text(p, QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(column), QLatin1String(table)),
                       *id)
        .value_or(QStringLiteral("?"));
}

// One line for everything the cascade decides.
QString state_of(test::ReviewFixture& f)
{
    ReviewManager* r = f.review();
    const Connection p = f.db();
    QStringList selected;
    // A list of pairs and not a map, because its order is the order of the names after "sel=" in
    // the expected strings, such as "sel=dev,cause,cons".
    const QList<std::pair<Sheet, const char*>> names{{Sheet::Deviations, "dev"}, {Sheet::Causes, "cause"},
                                                     {Sheet::Consequences, "cons"}, {Sheet::Safeguards, "safe"},
                                                     {Sheet::Actions, "act"}, {Sheet::Notes, "note"}};
    // This reports selected cells, not current ids. A selected blank row therefore shows up here
    // while the matching id above it reads "-".
    for (const auto& [sheet, name] : names)
        if (f.has_selection(sheet))
            selected << QString::fromLatin1(name);
    const ReviewRiskPanel* panel = r->risk_panel();
    // The first category's combo box stands for the others, and the likelihood-after box must be
    // enabled with it. An empty category list counts as "off", which also keeps first() from being
    // called on an empty list.
    const bool ratings_on = !panel->category_rows().isEmpty() && panel->category_rows().first().combo->isEnabled() &&
                            panel->likelihood_after_combo()->isEnabled();
    // The three texts go into one arg() call, so a "%" in an entry's text cannot be taken for a
    // marker. The later calls each fill the lowest marker left: %4 to %8 are row counts, %9 the
    // selection, %12 to %15 the ticks. Qt reads "%10" as marker ten, not as marker one and a zero,
    // so the order of the calls must follow the numbers.
    return QStringLiteral("dev=%1 cause=%2 cons=%3 | rows %4/%5/%6/%7/%8 | sel=%9 | lik=%10 rat=%11 | ticks %12/%13/%14/%15")
        .arg(text_of(p, "node_deviations", "deviation_text", r->current_deviation_id()),
             text_of(p, "causes", "cause_text", r->current_cause_id()),
             text_of(p, "consequences", "consequence_text", r->current_consequence_id()))
        .arg(f.table(Sheet::Causes)->rowCount())
        .arg(f.table(Sheet::Consequences)->rowCount())
        .arg(f.table(Sheet::Safeguards)->rowCount())
        .arg(f.table(Sheet::Actions)->rowCount())
        .arg(f.table(Sheet::Notes)->rowCount())
        .arg(selected.join(QLatin1Char(',')))
        .arg(panel->likelihood_combo()->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(ratings_on ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(f.ticked(Sheet::Causes).size())
        .arg(f.ticked(Sheet::Consequences).size())
        .arg(f.ticked(Sheet::Safeguards).size())
        .arg(f.ticked(Sheet::Actions).size());
}

// Carries out one step of a cascade scenario, written "word:argument". "cause:1" selects row 1 of
// the causes, "clear:cons" drops the selection of the consequences, and "node:1" picks the second
// entry of the node selector.
void apply_event(test::ReviewFixture& f, const QString& event)
{
    const QString what = event.section(QLatin1Char(':'), 0, 0);
    const QString arg = event.section(QLatin1Char(':'), 1);
    // The same short names as in state_of. For a name that is not in the map, value() returns the
    // Sheet with value 0 and reports nothing, so new scenarios must keep to these words.
    const QHash<QString, Sheet> sheets{{QStringLiteral("dev"), Sheet::Deviations}, {QStringLiteral("cause"), Sheet::Causes},
                                       {QStringLiteral("cons"), Sheet::Consequences}, {QStringLiteral("safe"), Sheet::Safeguards},
                                       {QStringLiteral("act"), Sheet::Actions}, {QStringLiteral("note"), Sheet::Notes}};
    if (what == QStringLiteral("node"))
        f.review()->node_selector()->setCurrentIndex(arg.toInt());
    else if (what == QStringLiteral("clear"))
        f.table(sheets.value(arg))->clearSelection();
    else
        f.select(sheets.value(what), arg.toInt());
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each test builds its own
// ReviewFixture, so entries and selections do not carry over from one to the next. A slot ending
// in _data is not run as a test: it supplies the rows for the slot with the same name without the
// suffix.
class TestReviewPage final : public QObject
{
    Q_OBJECT

private slots:
    void selection_cascade_data();
    void selection_cascade();
    void entering_shows_the_first_node_in_natural_order();
    void page_without_nodes();
    void typing_causes_one_after_another();
    void an_entry_goes_under_the_row_just_stored();
    void a_stored_parent_takes_the_next_entry_data();
    void a_stored_parent_takes_the_next_entry();
    void the_blank_parent_row_takes_no_entries();
    void enter_on_an_empty_blank_row_adds_no_rows();
    void blank_and_emptied_entries_store_nothing();
    void a_new_action_is_numbered_after_the_largest();
    void unlinking_an_action_linked_twice();
    void delete_asks_first_even_with_nothing_selected();
    void deleting_the_current_cause_empties_the_cause_side();
    void moving_deviations();
    void tab_from_deviations_selects_the_first_cause();
    void tab_and_shift_tab_between_tables();
    void enter_moves_down_without_editing_stored_rows();
    void text_size_range_and_persistence();
    void ctrl_wheel_changes_the_size_inside_the_review_tab_only();
};

// Each row pairs a chain of events with the state line expected after the last one. Row counts are
// stored entries plus one blank row, or 0 when the table has no parent to write under. "Pump
// trips" has two consequences, one safeguard, one action and one note, so its tables give 3/2/2/2
// after the 3 rows of causes.
void TestReviewPage::selection_cascade_data()
{
    // The column names and types must match the QFETCH calls in selection_cascade, which looks
    // them up by name at run time.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("state");
    // rows: causes/consequences/safeguards/actions/notes tables (blank row included); ticks: ticked
    // entries of the causes/consequences/safeguards/actions lists.
    QTest::newRow("entry") << ""
                           << "dev=- cause=- cons=- | rows 0/0/0/0/0 | sel= | lik=off rat=off | ticks 0/0/0/0";
    // Choosing a deviation fills the causes and ticks both of them in the pick list, but picks no
    // cause, so the tables under the causes stay at 0 rows.
    QTest::newRow("stored deviation") << "dev:0"
                                      << "dev=No Flow cause=- cons=- | rows 3/0/0/0/0 | sel=dev | lik=off rat=off | ticks 2/0/0/0";
    // Rows 0 and 1 are stored, so dev:2 is the blank row. It counts as selected yet has no id,
    // hence "sel=dev" next to "dev=-".
    QTest::newRow("blank deviation row empties the cause side")
        << "dev:0 dev:2" << "dev=- cause=- cons=- | rows 0/0/0/0/0 | sel=dev | lik=off rat=off | ticks 0/0/0/0";
    // A cause is enough to enable the likelihood. The ratings need a consequence as well, so they
    // are still off.
    QTest::newRow("stored cause")
        << "dev:0 cause:0"
        << "dev=No Flow cause=Pump trips cons=- | rows 3/3/2/2/2 | sel=dev,cause | lik=on rat=off | ticks 2/2/1/1";
    // The causes table keeps its 3 rows, since the deviation has not changed. What hangs on the
    // cause goes, down to the blank rows and the ticks.
    QTest::newRow("blank cause row empties the tables under it")
        << "dev:0 cause:0 cause:2"
        << "dev=No Flow cause=- cons=- | rows 3/0/0/0/0 | sel=dev,cause | lik=off rat=off | ticks 2/0/0/0";
    // The tables are refilled for the new cause and do not add to the old rows: "Fire" and the
    // blank row make 2, and the other three tables have the blank row alone. The ticks 2/1/0/0
    // follow the same change.
    QTest::newRow("another cause")
        << "dev:0 cause:0 cause:1 cons:0"
        << "dev=No Flow cause=Valve fails closed cons=Fire | rows 3/2/1/1/1 | sel=dev,cause,cons | lik=on rat=on | ticks 2/1/0/0";
    // "More Flow" has a cause, but it is not chosen by itself: the cause of the former deviation
    // is dropped and no other takes its place.
    QTest::newRow("another deviation empties the cause side")
        << "dev:0 cause:0 dev:1"
        << "dev=More Flow cause=- cons=- | rows 2/0/0/0/0 | sel=dev | lik=off rat=off | ticks 1/0/0/0";
    QTest::newRow("stored consequence")
        << "dev:0 cause:0 cons:0"
        << "dev=No Flow cause=Pump trips cons=Overpressure | rows 3/3/2/2/2 | sel=dev,cause,cons | lik=on rat=on | ticks 2/2/1/1";
    // The blank consequence row ends the current consequence and turns the ratings off. The cause
    // is untouched, so the tables and the likelihood stay as they were.
    QTest::newRow("blank consequence row")
        << "dev:0 cause:0 cons:0 cons:2"
        << "dev=No Flow cause=Pump trips cons=- | rows 3/3/2/2/2 | sel=dev,cause,cons | lik=on rat=off | ticks 2/2/1/1";
    // Same outcome as the blank row apart from the selection: here "cons" is missing from the list
    // too.
    QTest::newRow("consequence selection emptied")
        << "dev:0 cause:0 cons:0 clear:cons"
        << "dev=No Flow cause=Pump trips cons=- | rows 3/3/2/2/2 | sel=dev,cause | lik=on rat=off | ticks 2/2/1/1";
    // The tables under a cause share one selection between them. Choosing a safeguard deselects
    // the consequence, and with it the ratings go off, while the deviation and the cause remain
    // selected.
    QTest::newRow("safeguard clears the consequence")
        << "dev:0 cause:0 cons:0 safe:0"
        << "dev=No Flow cause=Pump trips cons=- | rows 3/3/2/2/2 | sel=dev,cause,safe | lik=on rat=off | ticks 2/2/1/1";
    QTest::newRow("action clears the safeguard")
        << "dev:0 cause:0 safe:0 act:0"
        << "dev=No Flow cause=Pump trips cons=- | rows 3/3/2/2/2 | sel=dev,cause,act | lik=on rat=off | ticks 2/2/1/1";
    QTest::newRow("note clears the other cause-level tables")
        << "dev:0 cause:0 cons:1 note:0"
        << "dev=No Flow cause=Pump trips cons=- | rows 3/3/2/2/2 | sel=dev,cause,note | lik=on rat=off | ticks 2/2/1/1";
    // Emptying the selection of a table acts like choosing its blank row: the cause goes and the
    // tables below it empty, but the causes remain because they depend on the deviation.
    QTest::newRow("cause selection emptied")
        << "dev:0 cause:0 cons:0 clear:cause"
        << "dev=No Flow cause=- cons=- | rows 3/0/0/0/0 | sel=dev | lik=off rat=off | ticks 2/0/0/0";
    // One level higher the same step also empties the causes table, which brings the state back to
    // that of a page just entered.
    QTest::newRow("deviation selection emptied")
        << "dev:0 cause:0 clear:dev" << "dev=- cause=- cons=- | rows 0/0/0/0/0 | sel= | lik=off rat=off | ticks 0/0/0/0";
    // Index 1 is "Node 2". It has the deviation "Reverse Flow", but changing the node selects no
    // deviation, so the state equals the one on entry.
    QTest::newRow("another node") << "dev:0 cause:0 cons:0 node:1"
                                  << "dev=- cause=- cons=- | rows 0/0/0/0/0 | sel= | lik=off rat=off | ticks 0/0/0/0";
}

void TestReviewPage::selection_cascade()
{
    QFETCH(QString, events);
    QFETCH(QString, state);
    test::ReviewFixture f;
    f.open(seed_worksheet);
    // SkipEmptyParts turns the empty string of the "entry" row into no events at all, so that row
    // checks the page as it looks right after opening.
    for (const QString& event : events.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        apply_event(f, event);
    // The whole state is compared as one string, so a failure prints both lines and shows at once
    // which part of the cascade differs.
    QCOMPARE(state_of(f), state);
}

// The nodes are inserted in reverse of the order expected. Plain text order would put "Node 10"
// before "Node 2", and a case-sensitive one would put "node 1" after both, so the expected list
// needs numbers compared as numbers and case ignored.
void TestReviewPage::entering_shows_the_first_node_in_natural_order()
{
    test::ReviewFixture f;
    f.open([](const Connection& p) {
        for (const char* name : {"Node 10", "Node 2", "node 1"}) {
            // The description and the deviation carry the node's name, which lets the checks below
            // tell whose data the page is showing.
            const qint64 node = *insert_node(p, QString::fromLatin1(name), QStringLiteral("About %1").arg(QLatin1String(name)));
            insert_node_deviation(p, node, QStringLiteral("Deviation of %1").arg(QLatin1String(name)));
        }
    });
    QStringList names;
    for (int i = 0; i < f.review()->node_selector()->count(); ++i)
        names << f.review()->node_selector()->itemText(i);
    QCOMPARE(names, (QStringList{QStringLiteral("node 1"), QStringLiteral("Node 2"), QStringLiteral("Node 10")}));
    QCOMPARE(f.review()->node_selector()->currentIndex(), 0);
    // The empty string at the end is the blank row, which texts() returns along with the stored
    // entries.
    QCOMPARE(f.texts(Sheet::Deviations), (QStringList{QStringLiteral("Deviation of node 1"), QString()}));
    QCOMPARE(f.app->findChild<QTextEdit*>(QStringLiteral("node_description"))->toPlainText(), QStringLiteral("About node 1"));
    // The node is chosen on entry but none of its deviations, so the causes have no parent and not
    // even a blank row.
    QVERIFY(!f.review()->current_deviation_id());
    QCOMPARE(f.table(Sheet::Causes)->rowCount(), 0);
    QCOMPARE(f.review()->tabs()->count(), 1);
    QCOMPARE(f.review()->tabs()->tabText(0), QStringLiteral("Review"));
}

// open() without a callback leaves the project unseeded. With no node there is nothing to enter a
// deviation under, so the deviations table lacks its blank row as well.
void TestReviewPage::page_without_nodes()
{
    test::ReviewFixture f;
    f.open();
    for (Sheet sheet : {Sheet::Deviations, Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions, Sheet::Notes})
        QCOMPARE(f.table(sheet)->rowCount(), 0);
    QVERIFY(!f.review()->current_node_id());
    QCOMPARE(f.review()->node_selector()->count(), 0);
}

// Checks the typing chain: Return stores an entry, adds a new blank row and opens its editor, so
// causes can be entered without touching the mouse. The result is read from the table, from the
// database and from the pick list.
void TestReviewPage::typing_causes_one_after_another()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 1); // "More Flow", one cause
    f.type_into(Sheet::Causes, 1, QStringLiteral("Blocked strainer"));
    // Enter stored it, added a blank row and opened the editor there.
    QTRY_VERIFY(f.editor_at(Sheet::Causes, 2));
    // The spaces around the text are deliberate. They are gone in the table and in the stored text
    // below, so entries are trimmed at both ends.
    QTest::keyClicks(f.editor_at(Sheet::Causes, 2), QStringLiteral("  Closed valve  "));
    QTest::keyClick(f.editor_at(Sheet::Causes, 2), Qt::Key_Return);
    QTRY_VERIFY(f.editor_at(Sheet::Causes, 3));
    QCOMPARE(f.texts(Sheet::Causes), (QStringList{QStringLiteral("Control fault"), QStringLiteral("Blocked strainer"),
                                                  QStringLiteral("Closed valve"), QString()}));
    QStringList stored;
    const qint64 more_flow = *f.review()->current_deviation_id();
    // Read back through the database query, since the table could show a text that was not stored.
    // The order must be that of entry.
    for (const WorksheetEntry& cause : get_causes_for_deviation(f.db(), more_flow))
        stored << cause.text;
    QCOMPARE(stored, (QStringList{QStringLiteral("Control fault"), QStringLiteral("Blocked strainer"),
                                  QStringLiteral("Closed valve")}));
    // The new causes are in the pick list at once, ticked under this deviation.
    QVERIFY(f.ticked(Sheet::Causes).contains(QStringLiteral("Closed valve")));
    // Nothing may have been logged as an error on the way, even though the visible result is
    // right.
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("errorlogs")), qint64(0));
}

namespace {

// The row whose cell is selected (highlighted), or -1.
int highlighted_row(QTableWidget* table)
{
    // Looks at the selection and not at currentRow(), because the two differ while entries are
    // typed: the current cell moves on to the new blank row, and the highlight stays on the entry
    // just stored.
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Types into the table as a user does once it has the focus: the first key opens the current
// cell's editor, the rest go into the editor, and Return stores.
void type_in_table(test::ReviewFixture& f, Sheet sheet, const QString& text)
{
    QTableWidget* table = f.table(sheet);
    // Waits for the focus, which may arrive through the event loop. A failed check in this helper
    // returns from the helper alone: Qt Test records the failure and the calling test goes on.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(table));
    // Read before the first key, because that key opens the editor in the current cell, and
    // storing the entry may move the current cell on.
    const int row = table->currentRow();
    // QTest sends keys to the widget it is given, not to the one with the focus, so the text must
    // be split by hand. For "Child entry" the table gets "C" and the editor "hild entry".
    QTest::keyClicks(table, text.left(1));
    QWidget* editor = f.editor_at(sheet, row);
    QVERIFY2(editor, "typing opened no editor");
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace

// After Return the editor already stands on the next blank row, though the entry just stored is
// the one meant as parent. The test types a cause, moves on with Tab and checks that the
// consequence lands under this new cause and not under the cause chosen before.
void TestReviewPage::an_entry_goes_under_the_row_just_stored()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0); // "No Flow"
    f.select(Sheet::Causes, 1);     // "Valve fails closed", one consequence
    f.press(Sheet::Causes, Qt::Key_Return);
    // Return on the row before the blank one opens the blank row's editor.
    QTRY_VERIFY(f.editor_at(Sheet::Causes, 2));
    QTest::keyClicks(f.editor_at(Sheet::Causes, 2), QStringLiteral("Blocked strainer"));
    QTest::keyClick(f.editor_at(Sheet::Causes, 2), Qt::Key_Return);
    QTRY_VERIFY(f.editor_at(Sheet::Causes, 3));
    // Falls back to 0 when no such cause was stored, which the check below rejects, since ids
    // start above 0.
    const qint64 strainer =
        scalar_int(f.db(), QStringLiteral("SELECT id FROM causes WHERE cause_text = 'Blocked strainer'")).value_or(0);
    QVERIFY(strainer > 0);
    // The new cause is the one shown highlighted and the one whose (empty) tables are shown.
    QCOMPARE(f.review()->current_cause_id(), std::optional<qint64>(strainer));
    // Rows 0 and 1 are the seeded causes, so the new one is row 2, while the open editor is in row
    // 3.
    QCOMPARE(highlighted_row(f.table(Sheet::Causes)), 2);
    QCOMPARE(f.texts(Sheet::Consequences), QStringList{QString()});
    // The editor in row 3 is still empty. Tab leaves it without storing a cause and goes on to the
    // consequences.
    QTest::keyClick(f.editor_at(Sheet::Causes, 3), Qt::Key_Tab);
    type_in_table(f, Sheet::Consequences, QStringLiteral("Loss of feed to the column"));
    // The parent is asked of the database by the consequence's text, so the answer does not depend
    // on what the page shows.
    QCOMPARE(scalar_int(f.db(), QStringLiteral("SELECT cause_id FROM consequences WHERE consequence_text = ?"),
                        QStringLiteral("Loss of feed to the column")),
             std::optional<qint64>(strainer));
    // The cause it was not meant for keeps its one consequence.
    QCOMPARE(scalar_int(f.db(), QStringLiteral("SELECT COUNT(*) FROM consequences WHERE cause_id = ?"), g_seeded.valve_fails),
             std::optional<qint64>(1));
    QCOMPARE(f.review()->current_cause_id(), std::optional<qint64>(strainer));
}

// Lists the parent tables with a table that hangs on each, plus a query that returns the parent id
// the child was stored under. A child of -1 stands for the risk panel, which is not a table.
void TestReviewPage::a_stored_parent_takes_the_next_entry_data()
{
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("child");
    QTest::addColumn<QString>("parent_of_child");
    // Before typing the parent, another row of its table is chosen: it must not take the entry.
    QTest::newRow("deviation: cause") << int(Sheet::Deviations) << int(Sheet::Causes)
                                      << "SELECT deviation_id FROM causes WHERE cause_text = ?";
    QTest::newRow("cause: consequence") << int(Sheet::Causes) << int(Sheet::Consequences)
                                        << "SELECT cause_id FROM consequences WHERE consequence_text = ?";
    QTest::newRow("cause: safeguard") << int(Sheet::Causes) << int(Sheet::Safeguards)
                                      << "SELECT cause_id FROM safeguards WHERE safeguard_text = ?";
    // An action has no cause column of its own, so its parent is found through the link table.
    QTest::newRow("cause: action") << int(Sheet::Causes) << int(Sheet::Actions)
                                   << "SELECT ca.cause_id FROM cause_actions ca JOIN actions a ON a.id = ca.action_id "
                                      "WHERE a.action_text = ?";
    QTest::newRow("cause: note") << int(Sheet::Causes) << int(Sheet::Notes)
                                 << "SELECT cause_id FROM review_notes WHERE note_text = ?";
    // This query has no placeholder, because a rating is not looked up by text. The -1 branch of
    // the test therefore runs it without an argument.
    QTest::newRow("consequence: risk rating") << int(Sheet::Consequences) << -1
                                              << "SELECT consequence_id FROM consequence_category_ratings";
}

// Types a new parent while another row of its table is chosen, then enters a child and checks that
// the child belongs to the new parent. The steps down to the parent table are chosen by its level,
// and the child is entered with Tab, with a click or through the risk panel.
void TestReviewPage::a_stored_parent_takes_the_next_entry()
{
    QFETCH(int, parent);
    QFETCH(int, child);
    QFETCH(QString, parent_of_child);
    const auto parent_sheet = static_cast<Sheet>(parent);
    test::ReviewFixture f;
    f.open(seed_worksheet);
    // For a deviation as parent, this is the other row that must not take the entry. For the
    // deeper tables it merely opens the way to them.
    f.select(Sheet::Deviations, 0);
    if (parent_sheet != Sheet::Deviations)
        f.select(Sheet::Causes, 0); // "Pump trips", which has rows in every table
    if (parent_sheet == Sheet::Consequences)
        f.select(Sheet::Consequences, 0);
    QTableWidget* parents = f.table(parent_sheet);
    // The blank row is the last one, and after Return it holds the new parent. With the causes of
    // "No Flow" there are 3 rows, so the parent goes into row 2 and the next editor opens in row
    // 3.
    const int blank = parents->rowCount() - 1;
    f.type_into(parent_sheet, blank, QStringLiteral("New parent entry"));
    QTRY_VERIFY(f.editor_at(parent_sheet, blank + 1));
    QCOMPARE(highlighted_row(parents), blank);
    // The table and column names follow the parent level. Consequences are the remaining case, as
    // the data rows name no other parent.
    const char* table = parent_sheet == Sheet::Deviations ? "node_deviations"
                        : parent_sheet == Sheet::Causes   ? "causes"
                                                          : "consequences";
    const char* column = parent_sheet == Sheet::Deviations ? "deviation_text"
                         : parent_sheet == Sheet::Causes   ? "cause_text"
                                                           : "consequence_text";
    // The id of the new parent, found by its unique text. It is compared below with the parent of
    // the child.
    const std::optional<qint64> stored = scalar_int(
        f.db(), QStringLiteral("SELECT id FROM %1 WHERE %2 = 'New parent entry'").arg(QLatin1String(table), QLatin1String(column)));
    QVERIFY(stored);
    if (child < 0) {
        // The risk panel rates the new consequence.
        QCOMPARE(f.review()->current_consequence_id(), stored);
        const QList<ReviewRiskPanel::CategoryRow> rows = f.review()->risk_panel()->category_rows();
        QVERIFY(!rows.isEmpty() && rows.first().combo->isEnabled());
        // Changing the index from code is expected to store a rating, as a user's choice would.
        // Its consequence_id must be the new parent and not the consequence in row 0.
        rows.first().combo->setCurrentIndex(1);
        QCOMPARE(scalar_int(f.db(), parent_of_child), stored);
        return;
    }
    // Into the child's blank row: Tab from the open editor for the table right after the parent's,
    // a click otherwise; then type.
    const auto child_sheet = static_cast<Sheet>(child);
    QTableWidget* children = f.table(child_sheet);
    // The new parent has no children, so its table holds the blank row alone. More rows would mean
    // the old parent's entries are still shown.
    QCOMPARE(children->rowCount(), 1);
    // Takes neighbouring Sheet values for neighbours in the Tab order. This holds for deviation to
    // cause and for cause to consequence. From a cause to its safeguards, actions or notes, Tab
    // would stop at the consequences first, hence the other branch.
    if (child == parent + 1) {
        QTest::keyClick(f.editor_at(parent_sheet, blank + 1), Qt::Key_Tab);
    } else {
        // Selecting a row does not by itself stand for a click: type_in_table waits for the table
        // to have the focus, so it is set here, away from the open editor.
        children->setFocus();
        f.select(child_sheet, 0);
    }
    type_in_table(f, child_sheet, QStringLiteral("Child entry"));
    QCOMPARE(scalar_int(f.db(), parent_of_child, QStringLiteral("Child entry")), stored);
    // Storing the child must not move the highlight in the parent table, or the next child would
    // appear to go elsewhere.
    QCOMPARE(highlighted_row(parents), blank);
}

// A blank row has no id, so nothing can be stored under it. The tables below must lose even their
// own blank rows and show a hint in place of them, at both levels of the cascade.
void TestReviewPage::the_blank_parent_row_takes_no_entries()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    // Two consequences and the blank row. The tables are shown full first, so that the zeros below
    // prove they were emptied.
    QCOMPARE(f.table(Sheet::Consequences)->rowCount(), 3);
    // The blank cause row chosen by itself: nothing below it to write into, and a hint says why.
    f.select(Sheet::Causes, 2);
    QCOMPARE(f.review()->current_cause_id(), std::nullopt);
    for (Sheet sheet : {Sheet::Consequences, Sheet::Safeguards, Sheet::Actions, Sheet::Notes}) {
        QCOMPARE(f.table(sheet)->rowCount(), 0);
        // The hint is a label inside the table's viewport and is found by its object name, so
        // renaming that object breaks the lookup.
        auto* hint = f.table(sheet)->viewport()->findChild<QLabel*>(QStringLiteral("empty_hint"));
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("Select or add a cause first"));
        // isHidden() tells whether the label itself was hidden. isVisible() would depend on the
        // windows around it as well.
        QVERIFY(!hint->isHidden());
    }
    // Likewise the blank deviation row.
    f.select(Sheet::Deviations, 2);
    // The hint names the missing level: under a blank deviation row the causes ask for a
    // deviation, whereas the tables above asked for a cause.
    QCOMPARE(f.table(Sheet::Causes)->rowCount(), 0);
    QCOMPARE(f.table(Sheet::Causes)->viewport()->findChild<QLabel*>(QStringLiteral("empty_hint"))->text(),
             QStringLiteral("Select or add a deviation first"));
    // A stored deviation chosen again shows its causes and hides the hint.
    f.select(Sheet::Deviations, 0);
    QCOMPARE(f.table(Sheet::Causes)->rowCount(), 3);
    QVERIFY(f.table(Sheet::Causes)->viewport()->findChild<QLabel*>(QStringLiteral("empty_hint"))->isHidden());
}

// Return on an entry left empty must neither store it nor add a second blank row. It is repeated,
// since one surplus row per press is the error to catch.
void TestReviewPage::enter_on_an_empty_blank_row_adds_no_rows()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 1); // "More Flow", one cause and the blank row
    QCOMPARE(f.table(Sheet::Causes)->rowCount(), 2);
    for (int i = 0; i < 3; ++i) {
        f.type_into(Sheet::Causes, 1, QString());
        // Lets queued work run, so that a row added or an editor opened a moment later would still
        // be counted.
        QCoreApplication::processEvents();
    }
    // rowCount() includes the blank row and stored_rows() does not, so 2 and 1 describe the same
    // table.
    QCOMPARE(f.table(Sheet::Causes)->rowCount(), 2);
    QCOMPARE(f.stored_rows(Sheet::Causes), 1);
}

// Covers an entry of spaces, a stored entry emptied by the user, and a deviation typed on this
// page. The first two must leave the database as it was, and the third must be trimmed and put
// last.
void TestReviewPage::blank_and_emptied_entries_store_nothing()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0);
    const qint64 causes_before = test::count_rows(f.db(), QStringLiteral("causes"));
    f.type_into(Sheet::Causes, 2, QStringLiteral("    "));
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("causes")), causes_before);
    QCOMPARE(f.stored_rows(Sheet::Causes), 2);

    // Clearing a stored cause keeps its text in the file; the next refill shows it again.
    f.table(Sheet::Causes)->item(0, 1)->setText(QString());
    // The cell is empty by now, but the stored text is not overwritten with the empty one.
    QCOMPARE(text_of(f.db(), "causes", "cause_text", g_seeded.pump_trips), QStringLiteral("Pump trips"));
    // Going to another deviation and back makes the page fill the causes again from the database,
    // which brings the kept text back.
    f.select(Sheet::Deviations, 1);
    f.select(Sheet::Deviations, 0);
    QCOMPARE(f.texts(Sheet::Causes).first(), QStringLiteral("Pump trips"));

    // A deviation typed on this page goes after the node's last one.
    f.type_into(Sheet::Deviations, 2, QStringLiteral("Less Flow "));
    const auto deviations = get_node_deviations(f.db(), *f.review()->current_node_id());
    QCOMPARE(deviations.last().deviation_text, QStringLiteral("Less Flow"));
    // The two seeded deviations come first, so the new one gets order 3.
    QCOMPARE(deviations.last().display_order, std::optional<qint64>(3));
}

void TestReviewPage::a_new_action_is_numbered_after_the_largest()
{
    test::ReviewFixture f;
    f.open([](const Connection& p) {
        seed_worksheet(p);
        // The seed has a single action, so one large number is enough. The next number must come
        // from the largest, 12 + 1 = 13. Counting the rows would give 2.
        exec(p, QStringLiteral("UPDATE actions SET action_num = 12"));
    });
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 1); // "Valve fails closed": no actions yet
    // Row 0 is the blank row here, because this cause has no actions.
    f.type_into(Sheet::Actions, 0, QStringLiteral("Add a low flow alarm"));
    QCOMPARE(f.texts(Sheet::Actions), (QStringList{QStringLiteral("Add a low flow alarm"), QString()}));
    QCOMPARE(f.table(Sheet::Actions)->item(0, 1)->text(), QStringLiteral("13"));
    // Both rows are checked, as the number column must be closed to editing in the blank row too.
    // The number is given by the program, not typed.
    for (int row = 0; row < 2; ++row)
        QVERIFY(!(f.table(Sheet::Actions)->item(row, 1)->flags() & Qt::ItemIsEditable));
    // Column 0 of the table holds the row id, column 1 the action number.
    const qint64 id = f.table(Sheet::Actions)->item(0, 0)->text().toLongLong();
    // Typing an action does two things: it creates the action and links it to the current cause.
    // The status check after it shows that a new action starts with the default status.
    QCOMPARE(count_causes_for_action(f.db(), id), qint64(1));
    QCOMPARE(scalar_int(f.db(), QStringLiteral("SELECT status_id FROM actions WHERE id = ?"), id),
             get_default_action_status_id(f.db()));
}

// Follows Delete on an action through its three outcomes: still linked elsewhere, last link with
// the action deleted, and last link with the action kept. A second question comes just when no
// cause is left.
void TestReviewPage::unlinking_an_action_linked_twice()
{
    test::ReviewFixture f;
    qint64 later = 0;
    f.open([&](const Connection& p) {
        seed_worksheet(p);
        link_action_to_cause(p, g_seeded.valve_fails, g_seeded.action);
        // Entered after "Check PSV", this action is number 2 and moves up to 1 once the other is
        // deleted.
        later = *insert_action(p, QStringLiteral("Later action"));
        link_action_to_cause(p, g_seeded.valve_fails, later);
    });
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    f.select(Sheet::Actions, 0);
    // Answers are queued before the key is pressed, because the question comes up while the key is
    // being handled.
    f.hook.answer_question(true); // "Unlink Action"
    f.press(Sheet::Actions, Qt::Key_Delete);
    // One question and no more: "Valve fails closed" still uses the action, so deleting it is not
    // offered. It keeps its number 1 and has one link left.
    QCOMPARE(f.hook.shown_of(Kind::Question).size(), 1);
    QCOMPARE(f.hook.shown_of(Kind::Question).first().title, QStringLiteral("Unlink Action"));
    QCOMPARE(f.hook.shown_of(Kind::Question).first().text, QStringLiteral("Unlink this action from the current cause?"));
    QCOMPARE(f.stored_rows(Sheet::Actions), 0);
    QCOMPARE(get_action_num(f.db(), g_seeded.action), std::optional<qint64>(1));
    QCOMPARE(count_causes_for_action(f.db(), g_seeded.action), qint64(1));

    // Under the second cause it is the last link: deleting it renumbers the others.
    f.hook.clear_shown();
    f.select(Sheet::Causes, 1);
    f.select(Sheet::Actions, 0);
    // Two answers in the order of the questions: the first agrees to unlink, the second to delete
    // the action itself.
    f.hook.answer_question(true);
    f.hook.answer_question(true); // "Delete Action?"
    f.press(Sheet::Actions, Qt::Key_Delete);
    const auto questions = f.hook.shown_of(Kind::Question);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions.last().title, QStringLiteral("Delete Action?"));
    QCOMPARE(questions.last().text,
             QStringLiteral("This action is no longer linked to any cause. Delete the action entirely?"));
    // Just "Later action" is left in the register, and the next check shows it renumbered from 2
    // to 1.
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("actions")), qint64(1));
    QCOMPARE(get_action_num(f.db(), later), std::optional<qint64>(1));
    QCOMPARE(f.texts(Sheet::Actions), (QStringList{QStringLiteral("Later action"), QString()}));

    // No keeps an action in the register, linked to no cause.
    f.select(Sheet::Actions, 0);
    // Yes to unlinking, No to deleting.
    f.hook.answer_question(true);
    f.hook.answer_question(false);
    f.press(Sheet::Actions, Qt::Key_Delete);
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("actions")), qint64(1));
    // The action remains without a link, so it leaves the cause's table while the register still
    // counts it.
    QCOMPARE(count_causes_for_action(f.db(), later), qint64(0));
    QCOMPARE(f.texts(Sheet::Actions), QStringList{QString()});
}

// The question comes before the page looks at what is selected. With no selection, or with the
// blank row, a Yes then deletes nothing. On a stored row it is the No that keeps the entry.
void TestReviewPage::delete_asks_first_even_with_nothing_selected()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0);
    f.table(Sheet::Causes)->clearSelection();
    f.hook.answer_question(true);
    f.press(Sheet::Causes, Qt::Key_Delete);
    QCOMPARE(f.hook.shown_of(Kind::Question).size(), 1);
    QCOMPARE(f.hook.shown_of(Kind::Question).first().text, QStringLiteral("Are you sure you want to delete this cause?"));
    // The seed has three causes in the whole file: two under "No Flow" and one under "More Flow".
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("causes")), qint64(3));

    // On the blank row too, and No on a stored row keeps it.
    f.select(Sheet::Causes, 2);
    f.hook.answer_question(true);
    f.press(Sheet::Causes, Qt::Key_Delete);
    f.select(Sheet::Causes, 1);
    f.hook.answer_question(false);
    f.press(Sheet::Causes, Qt::Key_Delete);
    // shown_of() adds up over the test, as the record is not cleared here: one question for each
    // of the three presses of Delete.
    QCOMPARE(f.hook.shown_of(Kind::Question).size(), 3);
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("causes")), qint64(3));
}

// Deleting the current cause must reset what depends on it: the current id, the tables below it,
// the likelihood and the pick lists. The action is the exception, because it does not belong to a
// cause.
void TestReviewPage::deleting_the_current_cause_empties_the_cause_side()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    f.select(Sheet::Consequences, 0);
    // The consequence chosen above is deselected by this, so Delete meets a page that has been one
    // level deeper before.
    f.select(Sheet::Causes, 0); // back to the cause's row (the cause stays current)
    f.hook.answer_question(true);
    f.press(Sheet::Causes, Qt::Key_Delete);
    QCOMPARE(f.texts(Sheet::Causes), (QStringList{QStringLiteral("Valve fails closed"), QString()}));
    QVERIFY(!f.review()->current_cause_id());
    // 0 and not 1: without a current cause there is no blank row either. "Valve fails closed"
    // moves up to row 0 but is not made current.
    QCOMPARE(f.table(Sheet::Consequences)->rowCount(), 0);
    QVERIFY(!f.review()->risk_panel()->likelihood_combo()->isEnabled());
    // Its action stays in the register with its number; the pick lists no longer count its texts.
    QCOMPARE(get_action_num(f.db(), g_seeded.action), std::optional<qint64>(1));
    QVERIFY(!f.list_texts(Sheet::Causes).contains(QStringLiteral("Pump trips")));
    // "Leak" was a consequence of the deleted cause, so its text goes out of the list together
    // with the cause's own.
    QVERIFY(!f.list_texts(Sheet::Consequences).contains(QStringLiteral("Leak")));
    QVERIFY(f.list_texts(Sheet::Actions).contains(QStringLiteral("Check PSV")));
}

// Ctrl+Up and Ctrl+Down swap a deviation with its neighbour. Both ends are tried first, since a
// move there must change nothing, then a real move is checked in the table, in the current
// selection and in the stored order.
void TestReviewPage::moving_deviations()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    // A lambda, so that each check reads the table anew and not a copy from before the move.
    const auto order = [&] { return f.texts(Sheet::Deviations); };
    f.select(Sheet::Deviations, 0);
    f.press(Sheet::Deviations, Qt::Key_Up, Qt::ControlModifier); // first row: nothing
    QCOMPARE(order(), (QStringList{QStringLiteral("No Flow"), QStringLiteral("More Flow"), QString()}));
    f.select(Sheet::Deviations, 1);
    // Row 1 is the last stored row. A blank row follows it, but a stored entry may not move below
    // that one.
    f.press(Sheet::Deviations, Qt::Key_Down, Qt::ControlModifier); // last stored row: nothing
    QCOMPARE(order(), (QStringList{QStringLiteral("No Flow"), QStringLiteral("More Flow"), QString()}));
    // Row 1 is still selected after the move that did nothing, so this lifts "More Flow" above "No
    // Flow".
    f.press(Sheet::Deviations, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(order(), (QStringList{QStringLiteral("More Flow"), QStringLiteral("No Flow"), QString()}));
    // The moved deviation is selected in its new row and is the current one.
    QCOMPARE(f.table(Sheet::Deviations)->currentRow(), 0);
    // The row number alone would not prove it: row 0 was "No Flow" before. The text is looked up
    // by the current id.
    QCOMPARE(text_of(f.db(), "node_deviations", "deviation_text", f.review()->current_deviation_id()),
             QStringLiteral("More Flow"));
    QCOMPARE(f.texts(Sheet::Causes), (QStringList{QStringLiteral("Control fault"), QString()}));
    QStringList stored;
    // The new order must be in the database too, or it would be lost at the next refill.
    for (const NodeDeviation& d : get_node_deviations(f.db(), *f.review()->current_node_id()))
        stored << d.deviation_text;
    QCOMPARE(stored, (QStringList{QStringLiteral("More Flow"), QStringLiteral("No Flow")}));
}

// Walks forward through the tables by keyboard. Tab into the causes picks the first cause when
// there is none, which fills the tables below. From there on, Tab lands on blank rows ready for
// typing.
void TestReviewPage::tab_from_deviations_selects_the_first_cause()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0);
    f.press(Sheet::Deviations, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Causes)));
    // Tab chose this cause, as the test selected just the deviation. Without a cause the next Tab
    // would reach an empty table.
    QCOMPARE(text_of(f.db(), "causes", "cause_text", f.review()->current_cause_id()), QStringLiteral("Pump trips"));
    QCOMPARE(f.texts(Sheet::Consequences), (QStringList{QStringLiteral("Overpressure"), QStringLiteral("Leak"), QString()}));
    QCOMPARE(f.texts(Sheet::Notes), (QStringList{QStringLiteral("Discussed"), QString()}));

    // Tab again lands on the consequences' blank row; typing starts a new consequence at once.
    f.press(Sheet::Causes, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Consequences)));
    // Two stored consequences, so row 2 is the blank one. Column 1 holds the text.
    QCOMPARE(f.table(Sheet::Consequences)->currentRow(), 2);
    QCOMPARE(f.table(Sheet::Consequences)->currentColumn(), 1);
    // Tab places the cell but opens no editor. The editor comes with the first key, which also
    // becomes the first letter of the entry.
    QVERIFY(!f.editor_at(Sheet::Consequences, 2));
    QTest::keyClick(f.table(Sheet::Consequences), 'S');
    QTRY_VERIFY(f.editor_at(Sheet::Consequences, 2));
    // From the first key on, the keys go to the editor that key opened.
    QTest::keyClicks(f.editor_at(Sheet::Consequences, 2), QStringLiteral("pill"));
    QTest::keyClick(f.editor_at(Sheet::Consequences, 2), Qt::Key_Return);
    QCOMPARE(f.texts(Sheet::Consequences),
             (QStringList{QStringLiteral("Overpressure"), QStringLiteral("Leak"), QStringLiteral("Spill"), QString()}));
    QCOMPARE(get_consequences_for_cause(f.db(), g_seeded.pump_trips).last().text, QStringLiteral("Spill"));

    // Tab inside an open cell editor commits it and moves on as well.
    QTRY_VERIFY(f.editor_at(Sheet::Consequences, 3));
    // Row 3 is the blank row added when "Spill" was stored. Its text is typed but not confirmed
    // with Return.
    QTest::keyClicks(f.editor_at(Sheet::Consequences, 3), QStringLiteral("Noise"));
    QTest::keyClick(f.editor_at(Sheet::Consequences, 3), Qt::Key_Tab);
    // Waits, because the focus has to pass from the closing editor to the next table.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Safeguards)));
    QCOMPARE(get_consequences_for_cause(f.db(), g_seeded.pump_trips).last().text, QStringLiteral("Noise"));
    // "PSV" is row 0, so the blank row of the safeguards is row 1.
    QCOMPARE(f.table(Sheet::Safeguards)->currentRow(), 1);
}

// Covers the ends of the Tab circle and the way back. Shift+Tab on the deviations goes to the
// notes, and Tab on the notes returns to the deviations.
void TestReviewPage::tab_and_shift_tab_between_tables()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends the pair.
    f.press(Sheet::Deviations, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Notes)));
    QCOMPARE(f.table(Sheet::Notes)->currentRow(), 1); // the blank row
    f.select(Sheet::Notes, 0);
    f.press(Sheet::Notes, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Deviations)));
    // Leaving the notes clears both the selection and the current cell, so no note stays
    // highlighted while the focus is elsewhere.
    QVERIFY(!f.has_selection(Sheet::Notes));
    QVERIFY(!f.table(Sheet::Notes)->currentIndex().isValid());
    // Backward from the consequences goes to the causes without changing the cause.
    f.press(Sheet::Consequences, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Causes)));
    // Going backward keeps the cause that was chosen. Picking the first or the blank row here
    // would empty or refill the tables the user came from.
    QCOMPARE(f.review()->current_cause_id(), std::optional<qint64>(g_seeded.pump_trips));
}

// Return on a stored row moves to the next row without opening an editor, so stored text is not
// changed by accident. Just the step onto the blank row opens one, and Return on the blank row
// itself does nothing.
void TestReviewPage::enter_moves_down_without_editing_stored_rows()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    f.press(Sheet::Causes, Qt::Key_Return);
    QCOMPARE(f.table(Sheet::Causes)->currentRow(), 1);
    QVERIFY(!f.editor_at(Sheet::Causes, 1));
    // The move counts as a selection, so the current cause changes along with the row.
    QCOMPARE(f.review()->current_cause_id(), std::optional<qint64>(g_seeded.valve_fails));
    // Key_Enter is the key on the number pad and must act like Key_Return.
    f.press(Sheet::Causes, Qt::Key_Enter);
    QCOMPARE(f.table(Sheet::Causes)->currentRow(), 2);
    QTRY_VERIFY(f.editor_at(Sheet::Causes, 2));
    // Escape leaves the blank row without storing. The editor is awaited to be gone, so the next
    // Return reaches the table and not the editor.
    QTest::keyClick(f.editor_at(Sheet::Causes, 2), Qt::Key_Escape);
    QTRY_VERIFY(!f.editor_at(Sheet::Causes, 2));
    f.press(Sheet::Causes, Qt::Key_Return); // on the blank row: nothing
    QCOMPARE(f.table(Sheet::Causes)->currentRow(), 2);
    QVERIFY(!f.editor_at(Sheet::Causes, 2));
    QCOMPARE(f.table(Sheet::Causes)->rowCount(), 3);
}

// Checks the limits of the size, what it applies to, the keys that change it, and that it is taken
// from the settings when the page opens.
void TestReviewPage::text_size_range_and_persistence()
{
    const QString organisation = QString::fromLatin1(ReviewTextSizeBar::SETTINGS_ORGANISATION);
    const QString application = QString::fromLatin1(ReviewTextSizeBar::SETTINGS_APPLICATION);
    const QString key = QString::fromLatin1(ReviewTextSizeBar::SETTINGS_KEY);
    // The limits depend on the base size. The lower ones fit base minus 3, but no less than 6: 9
    // gives 6, 12 gives 9, and 7 would give 4 and is raised to 6.
    QCOMPARE(ReviewTextSizeBar::minimum_for(9), 6);
    QCOMPARE(ReviewTextSizeBar::maximum_for(9), 18);
    QCOMPARE(ReviewTextSizeBar::minimum_for(12), 9);
    QCOMPARE(ReviewTextSizeBar::minimum_for(7), 6);

    // Declared outside the block because the second window below is compared with it after the
    // first is gone.
    int maximum = 0;
    {
        test::ReviewFixture f;
        // Written before open(), so the value is in place when the page takes up its size.
        QSettings(organisation, application).setValue(key, 300); // beyond any range
        f.open(seed_worksheet);
        const ReviewTextSizeBar* bar = f.review()->text_size_bar();
        maximum = ReviewTextSizeBar::maximum_for(bar->base_pt());
        QCOMPARE(bar->slider()->minimum(), ReviewTextSizeBar::minimum_for(bar->base_pt()));
        QCOMPARE(bar->slider()->maximum(), maximum);
        QCOMPARE(bar->value(), maximum);
        // The value out of range is not just cut for display: the corrected one is written back to
        // the settings.
        QCOMPARE(QSettings(organisation, application).value(key).toInt(), maximum);
        QCOMPARE(bar->value_label()->text(), QStringLiteral("%1pt").arg(maximum));
        f.review()->zoom_in(); // at the end: nothing changes
        QCOMPARE(bar->value(), maximum);
        f.review()->zoom_out();
        f.review()->zoom_out();
        // One point for each step. The earlier zoom_in() at the maximum left nothing behind that
        // would have to be undone first.
        QCOMPARE(bar->value(), maximum - 2);
        const QString pt = QStringLiteral("%1pt").arg(maximum - 2);
        // The size is added after the common table style and does not replace it, so the rest of
        // the look stays. The lists are checked in the same way below.
        QVERIFY(f.table(Sheet::Causes)->styleSheet().startsWith(TABLE_STYLE));
        QVERIFY(f.table(Sheet::Causes)->styleSheet().contains(QStringLiteral("QTableWidget { font-size: %1; }").arg(pt)));
        QVERIFY(f.table(Sheet::Causes)->styleSheet().contains(
            QStringLiteral("QTableWidget::item:selected:!active { background-color: #cfe2f3; color: black; }")));
        QCOMPARE(f.list(Sheet::Causes)->styleSheet(),
                 CHECKBOX_LIST_STYLE + QStringLiteral(" QListWidget::item { font-size: %1; }").arg(pt));
        // For the lists the widget's font is set as well as the style of the items.
        QCOMPARE(f.list(Sheet::Actions)->font().pointSize(), maximum - 2);
        QCOMPARE(f.app->findChild<QTextEdit*>(QStringLiteral("node_description"))->font().pointSize(), maximum - 2);
        // The search boxes and the node selector keep their size.
        QVERIFY(f.review()->pick_list(Sheet::Causes)->search_box()->styleSheet().isEmpty());
        // Ctrl+- works wherever the focus is inside the Review tab.
        f.table(Sheet::Deviations)->setFocus();
        // Key shortcuts go by the focus, so it must have arrived before the keys are sent.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Deviations)));
        QTest::keyClick(f.table(Sheet::Deviations), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(bar->value(), maximum - 3);
        // The key with "=" enlarges together with Ctrl, so no Shift is needed to reach a plus
        // sign.
        QTest::keyClick(f.table(Sheet::Deviations), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(bar->value(), maximum - 2);
    }
    // A new window, like a new run of the program, starts at the size chosen last.
    test::ReviewFixture again;
    // The size is put into the settings directly, so this part checks the reading alone. It lies
    // inside the range and must come back unchanged.
    QSettings(organisation, application).setValue(key, maximum - 2);
    again.open();
    QCOMPARE(again.review()->text_size_bar()->value(), maximum - 2);
}

// Ctrl with the wheel changes the size over the lists and the description. A plain turn and a turn
// over another page must leave it alone.
void TestReviewPage::ctrl_wheel_changes_the_size_inside_the_review_tab_only()
{
    test::ReviewFixture f;
    f.open(seed_worksheet);
    const ReviewTextSizeBar* bar = f.review()->text_size_bar();
    const int start = bar->value();
    // Builds a wheel event by hand at the middle of the widget. The delta is in eighths of a
    // degree, so 120 is 15 degrees, one notch of a common wheel. sendEvent() delivers it before
    // returning, so the size can be compared right after the call.
    const auto wheel = [](QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    // The viewport is the target, because that is the widget inside a scroll area which receives
    // wheel events from the mouse.
    wheel(f.list(Sheet::Causes)->viewport(), 120, Qt::ControlModifier);
    QCOMPARE(bar->value(), start + 1);
    wheel(f.app->findChild<QTextEdit*>(QStringLiteral("node_description"))->viewport(), -120, Qt::ControlModifier);
    // One notch up and one down cancel out, so the checks that follow can compare with the start
    // value.
    QCOMPARE(bar->value(), start);
    wheel(f.list(Sheet::Causes)->viewport(), 120, Qt::NoModifier); // a plain turn scrolls
    QCOMPARE(bar->value(), start);
    // Over another page it is not a size change.
    f.app->show_view(1);
    // The page is shown before the event is sent, so the Review tab is not the one in front when
    // the wheel turns.
    QWidget* other = f.app->project_page;
    wheel(other, 120, Qt::ControlModifier);
    QCOMPARE(bar->value(), start);
}

// Provides the program's main function for this test class. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
TOLVANE_TEST_MAIN(TestReviewPage)
#include "test_review_page.moc"
