// The Review page's pick lists: frequency order, check states, ticking to add or link, unticking
// to delete or unlink, the search boxes and focus returning to the table's blank row.
#include "review_fixture.h"

#include "core/db_operations.h"
#include "test_main.h"
#include "views/review_pick_list.h"
#include "views/review_text_size_bar.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

using namespace tolvane;
using Sheet = ReviewManager::Sheet;
using message_box::Kind;

namespace {

// Node 1 has three deviations: "No Flow" without causes; "More Flow" with "Pump trips" twice and
// "Valve fails closed"; "Less Flow" with "Pump trips " (a trailing space), whose consequences are
// "Leak" twice and whose action "Check pump" is numbered 1.
struct Seeded
{
    // The ids seed() hands to the tests. They stay 0 until it has run, so a test may read them
    // only after open().
    qint64 no_flow = 0;
    qint64 more_flow = 0;
    // The stored text keeps its trailing space. That makes it a list entry of its own, yet it
    // still matches "Pump trips" when check states are worked out.
    qint64 spaced_cause = 0;
    qint64 first_pump_trips = 0;
    qint64 action = 0;
};

// Shared by all tests here because the seeding callback receives only a connection and has no
// other way to pass ids out. Each open(seed) overwrites it, so the ids belong to the database
// opened last.
Seeded g_seeded;

// Fills the project before the page is used. The order of the inserts is part of the data: the
// three deviations become rows 0, 1 and 2, which the tests select by number.
void seed(const Connection& p)
{
    const qint64 node = *insert_node(p, QStringLiteral("Node 1"), QString());
    g_seeded.no_flow = *insert_node_deviation(p, node, QStringLiteral("No Flow"));
    g_seeded.more_flow = *insert_node_deviation(p, node, QStringLiteral("More Flow"));
    const qint64 less_flow = *insert_node_deviation(p, node, QStringLiteral("Less Flow"));
    g_seeded.first_pump_trips = *insert_cause(p, g_seeded.more_flow, QStringLiteral("Pump trips"));
    insert_cause(p, g_seeded.more_flow, QStringLiteral("Valve fails closed"));
    // The second use of this text lifts it to a count of 2, ahead of the two texts used once. It
    // stands apart from the first so that grouping cannot depend on neighbouring rows.
    insert_cause(p, g_seeded.more_flow, QStringLiteral("Pump trips"));
    g_seeded.spaced_cause = *insert_cause(p, less_flow, QStringLiteral("Pump trips "));
    // Two rows with the same text give one list entry but two table rows, which lets a test see
    // which of them an untick removes.
    insert_consequence(p, g_seeded.spaced_cause, QStringLiteral("Leak"));
    insert_consequence(p, g_seeded.spaced_cause, QStringLiteral("Leak"));
    g_seeded.action = *insert_action(p, QStringLiteral("Check pump"));
    // This is the action's only link at the start, so removing it later is the case where the
    // action would be left without a cause.
    link_action_to_cause(p, g_seeded.spaced_cause, g_seeded.action);
}

// Returns the texts a search leaves showing, in list order. It asks each item for its own hidden
// flag, because a search hides entries without removing them and count() stays the same.
QStringList visible(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        if (!list->item(row)->isHidden())
            texts << list->item(row)->text();
    return texts;
}

} // namespace

// Every test opens its own fixture and so starts from fresh data; none relies on what an earlier
// slot wrote.
class TestReviewPickLists final : public QObject
{
    Q_OBJECT

private slots:
    void most_used_first_and_search();
    void ticking_adds_the_text_and_returns_to_the_blank_row();
    void unticking_deletes_the_first_match_without_asking();
    void ticking_without_a_parent_changes_nothing();
    void texts_match_when_trimmed();
    void actions_are_linked_and_unlinked();
    void text_typed_while_the_list_has_focus_is_dropped();
    void entries_are_laid_out_at_every_text_size();
    // Qt Test finds the rows for a test by the _data suffix, so the two names must be changed
    // together.
    void lists_read_ahead_show_what_was_written_since_data();
    void lists_read_ahead_show_what_was_written_since();
};

void TestReviewPickLists::most_used_first_and_search()
{
    test::ReviewFixture f;
    f.open(seed);
    // Four stored causes give three entries: "Pump trips" counts 2, the others 1 each. Texts with
    // equal counts are expected in the order they were inserted, and the one with the trailing
    // space is not merged with its twin.
    QCOMPARE(f.list_texts(Sheet::Causes),
             (QStringList{QStringLiteral("Pump trips"), QStringLiteral("Valve fails closed"), QStringLiteral("Pump trips ")}));
    QCOMPARE(f.list_texts(Sheet::Consequences), QStringList{QStringLiteral("Leak")});
    QCOMPARE(f.list_texts(Sheet::Actions), QStringList{QStringLiteral("Check pump")});
    QVERIFY(f.ticked(Sheet::Causes).isEmpty()); // no deviation chosen yet

    QLineEdit* search = f.review()->pick_list(Sheet::Causes)->search_box();
    QCOMPARE(search->placeholderText(), QStringLiteral("Search Causes"));
    // The search matches inside the text: "trip" begins neither entry it finds.
    search->setText(QStringLiteral("trip"));
    QCOMPARE(visible(f.list(Sheet::Causes)), (QStringList{QStringLiteral("Pump trips"), QStringLiteral("Pump trips ")}));
    QCOMPARE(f.list(Sheet::Causes)->count(), 3); // only hidden
    // Capitals in the search find a text stored in mixed case, so case is ignored.
    search->setText(QStringLiteral("VALVE"));
    QCOMPARE(visible(f.list(Sheet::Causes)), QStringList{QStringLiteral("Valve fails closed")});
    search->clear();
    QCOMPARE(visible(f.list(Sheet::Causes)).size(), 3);
    // Safeguards has no seeded rows, so only its placeholder is checked here.
    for (const auto& [sheet, text] : {std::pair{Sheet::Consequences, "Search Consequences"},
                                      std::pair{Sheet::Safeguards, "Search Safeguards"},
                                      std::pair{Sheet::Actions, "Search Actions"}})
        QCOMPARE(f.review()->pick_list(sheet)->search_box()->placeholderText(), QString::fromLatin1(text));
}

void TestReviewPickLists::ticking_adds_the_text_and_returns_to_the_blank_row()
{
    test::ReviewFixture f;
    f.open(seed);
    f.select(Sheet::Deviations, 0); // "No Flow", no causes
    QLineEdit* search = f.review()->pick_list(Sheet::Causes)->search_box();
    // The search is filled in first so that the empty box checked below proves that ticking
    // cleared it. "Pump trips" stays visible under this search.
    search->setText(QStringLiteral("pump"));
    f.set_ticked(Sheet::Causes, QStringLiteral("Pump trips"), true);
    // The empty string is the table's blank row, which follows the stored rows while a parent is
    // selected.
    QCOMPARE(f.texts(Sheet::Causes), (QStringList{QStringLiteral("Pump trips"), QString()}));
    const auto stored = get_causes_for_deviation(f.db(), g_seeded.no_flow);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().text, QStringLiteral("Pump trips"));
    QCOMPARE(f.ticked(Sheet::Causes), QStringList{QStringLiteral("Pump trips")});
    QVERIFY(search->text().isEmpty());
    QCOMPARE(visible(f.list(Sheet::Causes)).size(), 3);
    // The focus may arrive only after pending events have run, so this check polls instead of
    // comparing once.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Causes)));
    // Row 0 is the new cause, so the blank row is 1. Column 1 holds the text in this table, ready
    // for typing the next cause.
    QCOMPARE(f.table(Sheet::Causes)->currentRow(), 1);
    QCOMPARE(f.table(Sheet::Causes)->currentColumn(), 1);
    // The refill left no cause current.
    QVERIFY(!f.review()->current_cause_id());

    // A consequence ticked under a cause goes to that cause; the causes list follows.
    f.select(Sheet::Causes, 0);
    // The cause had to be selected again first, since the refill left none current and a
    // consequence needs a cause to belong to.
    f.set_ticked(Sheet::Consequences, QStringLiteral("Leak"), true);
    QCOMPARE(f.texts(Sheet::Consequences), (QStringList{QStringLiteral("Leak"), QString()}));
    QCOMPARE(get_consequences_for_cause(f.db(), stored.first().id).size(), 1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Consequences)));
    QCOMPARE(f.table(Sheet::Consequences)->currentRow(), 1);
}

void TestReviewPickLists::unticking_deletes_the_first_match_without_asking()
{
    test::ReviewFixture f;
    f.open(seed);
    // Row 2 is "Less Flow", whose only cause is the one with two "Leak" consequences.
    f.select(Sheet::Deviations, 2);
    f.select(Sheet::Causes, 0);
    QCOMPARE(f.ticked(Sheet::Consequences), QStringList{QStringLiteral("Leak")});
    // Both rows read "Leak", so only their ids can show which one is left after the untick.
    const QList<WorksheetEntry> before = get_consequences_for_cause(f.db(), g_seeded.spaced_cause);
    f.set_ticked(Sheet::Consequences, QStringLiteral("Leak"), false);
    // The hook records the message boxes shown; an empty record means the row went without a
    // question.
    QVERIFY(f.hook.shown().isEmpty());
    const QList<WorksheetEntry> after = get_consequences_for_cause(f.db(), g_seeded.spaced_cause);
    QCOMPARE(after.size(), 1);
    // The survivor is the last of the two, so the first match was the one deleted. With one "Leak"
    // left, the table still shows it above the blank row.
    QCOMPARE(after.first().id, before.last().id);
    QCOMPARE(f.texts(Sheet::Consequences), (QStringList{QStringLiteral("Leak"), QString()}));

    // Unticking a cause deletes it and everything under it.
    f.set_ticked(Sheet::Causes, QStringLiteral("Pump trips "), false);
    QVERIFY(get_causes_for_deviation(f.db(), *f.review()->current_deviation_id()).isEmpty());
    // The seed puts consequences under this cause alone, so a count of 0 over the whole table
    // shows they were deleted along with it.
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("consequences")), qint64(0));
    // No cause is current any more, so the table lacks even its blank row: there is nothing a new
    // consequence could belong to.
    QCOMPARE(f.table(Sheet::Consequences)->rowCount(), 0);
}

void TestReviewPickLists::ticking_without_a_parent_changes_nothing()
{
    test::ReviewFixture f;
    f.open(seed);
    const qint64 causes = test::count_rows(f.db(), QStringLiteral("causes"));
    // Nothing is selected after opening, so there is no deviation to add to. The row count must
    // hold, and the entry must not stay ticked as if something had been stored.
    f.set_ticked(Sheet::Causes, QStringLiteral("Valve fails closed"), true);
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("causes")), causes);
    QVERIFY(f.ticked(Sheet::Causes).isEmpty());
    // A deviation but no cause: the cause-level lists stay as they are.
    f.select(Sheet::Deviations, 1);
    f.set_ticked(Sheet::Consequences, QStringLiteral("Leak"), true);
    // The 2 are the seeded "Leak" rows; the 1 further down is the seeded link between cause and
    // action.
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("consequences")), qint64(2));
    QVERIFY(f.ticked(Sheet::Consequences).isEmpty());
    f.set_ticked(Sheet::Actions, QStringLiteral("Check pump"), true);
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("cause_actions")), qint64(1));
    QVERIFY(f.ticked(Sheet::Actions).isEmpty());
}

void TestReviewPickLists::texts_match_when_trimmed()
{
    test::ReviewFixture f;
    f.open(seed);
    f.select(Sheet::Deviations, 2); // "Pump trips " only
    // One stored cause ticks two entries, because the spaces at the end are left out of the
    // comparison.
    QCOMPARE(f.ticked(Sheet::Causes), (QStringList{QStringLiteral("Pump trips"), QStringLiteral("Pump trips ")}));
    f.select(Sheet::Deviations, 1);
    // It works the other way round too: "More Flow" holds "Pump trips" without the space, and the
    // entry with the space is ticked as well.
    QCOMPARE(f.ticked(Sheet::Causes),
             (QStringList{QStringLiteral("Pump trips"), QStringLiteral("Valve fails closed"), QStringLiteral("Pump trips ")}));
}

void TestReviewPickLists::actions_are_linked_and_unlinked()
{
    test::ReviewFixture f;
    f.open(seed);
    f.select(Sheet::Deviations, 1);
    f.select(Sheet::Causes, 0); // the first "Pump trips" of "More Flow": no actions
    QVERIFY(f.ticked(Sheet::Actions).isEmpty());
    f.review()->pick_list(Sheet::Actions)->search_box()->setText(QStringLiteral("check"));
    f.set_ticked(Sheet::Actions, QStringLiteral("Check pump"), true);
    QCOMPARE(f.texts(Sheet::Actions), (QStringList{QStringLiteral("Check pump"), QString()}));
    // Column 1 of this table is the action's number and the text is in column 2, which is why the
    // blank row is entered at column 2 below.
    QCOMPARE(f.table(Sheet::Actions)->item(0, 1)->text(), QStringLiteral("1"));
    // The seeded link plus the new one. Ticking linked the existing action and did not create a
    // second one with the same text.
    QCOMPARE(count_causes_for_action(f.db(), g_seeded.action), qint64(2));
    QVERIFY(f.review()->pick_list(Sheet::Actions)->search_box()->text().isEmpty());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.table(Sheet::Actions)));
    QCOMPARE(f.table(Sheet::Actions)->currentRow(), 1);
    QCOMPARE(f.table(Sheet::Actions)->currentColumn(), 2);

    // Unticked here it stays linked to the first cause; nothing is asked.
    f.set_ticked(Sheet::Actions, QStringLiteral("Check pump"), false);
    // The count falls from 2 to 1, so the action still has a cause and there is nothing to ask
    // about.
    QVERIFY(f.hook.shown().isEmpty());
    QCOMPARE(count_causes_for_action(f.db(), g_seeded.action), qint64(1));
    QCOMPARE(f.texts(Sheet::Actions), QStringList{QString()});

    // Under its last cause the question comes; No keeps it in the register.
    f.select(Sheet::Deviations, 2);
    f.select(Sheet::Causes, 0);
    QCOMPARE(f.ticked(Sheet::Actions), QStringList{QStringLiteral("Check pump")});
    // The answer has to be set before the untick, because the question comes up while set_ticked()
    // is running.
    f.hook.answer_question(false);
    f.set_ticked(Sheet::Actions, QStringLiteral("Check pump"), false);
    QCOMPARE(f.hook.shown_of(Kind::Question).size(), 1);
    QCOMPARE(f.hook.shown_of(Kind::Question).first().title, QStringLiteral("Delete Action?"));
    // No removes the link but keeps the action: 0 causes, 1 row in the register. The list entry
    // stays because it does not depend on a link.
    QCOMPARE(count_causes_for_action(f.db(), g_seeded.action), qint64(0));
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("actions")), qint64(1));
    QCOMPARE(f.list_texts(Sheet::Actions), QStringList{QStringLiteral("Check pump")});
}

void TestReviewPickLists::text_typed_while_the_list_has_focus_is_dropped()
{
    test::ReviewFixture f;
    f.open(seed);
    f.select(Sheet::Deviations, 0);
    QTableWidget* causes = f.table(Sheet::Causes);
    // "No Flow" has no causes, so row 0 is the blank row, and an edit committed there would add a
    // new cause.
    causes->edit(causes->model()->index(0, 1));
    QWidget* editor = f.editor_at(Sheet::Causes, 0);
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("Half typed"));
    // The user clicks into the causes list while the editor is open: the edit ends there.
    f.list(Sheet::Causes)->setFocus(Qt::MouseFocusReason);
    // The editor may be removed only when later events run, so wait for it to go before looking at
    // the database.
    QTRY_VERIFY(!f.editor_at(Sheet::Causes, 0));
    // Leaving for the pick list must not commit the edit, or the half-typed words would be stored
    // as a cause beside the one the user is about to tick.
    QVERIFY(get_causes_for_deviation(f.db(), g_seeded.no_flow).isEmpty());
    QCOMPARE(f.stored_rows(Sheet::Causes), 0);
}

void TestReviewPickLists::entries_are_laid_out_at_every_text_size()
{
    test::ReviewFixture f;
    f.open([](const Connection& p) {
        const qint64 node = *insert_node(p, QStringLiteral("Node 1"), QString());
        const qint64 deviation = *insert_node_deviation(p, node, QStringLiteral("More Flow"));
        // The number makes each text different; equal texts would be merged into a single entry
        // and leave no neighbours to compare. The length gives the entries reason to wrap.
        for (int i = 0; i < 12; ++i)
            insert_cause(p, deviation,
                         QStringLiteral("Cause %1: the level controller fails and the inlet valve opens fully, "
                                        "filling the separator")
                             .arg(i));
    });
    // A fixed window size keeps the width for wrapping from depending on the screen the test runs
    // on.
    f.app->resize(1280, 800);
    QListWidget* list = f.list(Sheet::Causes);
    ReviewTextSizeBar* bar = f.review()->text_size_bar();
    const int base = bar->value();
    // The limits are worked out from the size in use at the start, so base is read once, before
    // the loop changes it.
    for (int pt = ReviewTextSizeBar::minimum_for(base); pt <= ReviewTextSizeBar::maximum_for(base); ++pt) {
        f.review()->apply_text_size(pt);
        // Lets pending layout work finish; otherwise the rectangles could still belong to the
        // previous size.
        QCoreApplication::processEvents();
        const int line = QFontMetrics(list->font()).height();
        QRect previous;
        for (int row = 0; row < list->count(); ++row) {
            const QRect rect = list->visualItemRect(list->item(row));
            // Each entry is at least a line of the current font tall, and below the one before.
            QVERIFY2(rect.height() >= line, qPrintable(QStringLiteral("%1 pt, row %2: %3 < %4")
                                                           .arg(pt).arg(row).arg(rect.height()).arg(line)));
            // QRect::bottom() is top + height - 1: an entry 20 pixels tall at 0 ends at 19, and a
            // next one starting at 20 passes. Row 0 has nothing above it.
            if (row > 0)
                QVERIFY2(rect.top() >= previous.bottom(), qPrintable(QStringLiteral("%1 pt, row %2 overlaps").arg(pt).arg(row)));
            previous = rect;
        }
    }
}

void TestReviewPickLists::lists_read_ahead_show_what_was_written_since_data()
{
    QTest::addColumn<int>("writer"); // 0 none, 1 the program's own connection, 2 another program
    QTest::newRow("nothing written") << 0;
    QTest::newRow("written by the program") << 1;
    QTest::newRow("written by another program") << 2;
}

void TestReviewPickLists::lists_read_ahead_show_what_was_written_since()
{
    QFETCH(int, writer);
    test::ReviewFixture f;
    f.open(seed);
    // Leaves the Review page, so that showing view 7 below really enters it again.
    f.app->show_view(1);
    // Read ahead on a worker, then written to before the page is entered again.
    f.review()->prefetch_lists();
    // What the seed alone gives. A cause written later is used once, so it goes after the others
    // that are used once, at the end.
    QStringList expected{QStringLiteral("Pump trips"), QStringLiteral("Valve fails closed"), QStringLiteral("Pump trips ")};
    if (writer == 1) {
        QVERIFY(insert_cause(f.app->project_db, g_seeded.no_flow, QStringLiteral("Relief valve lifts")));
        expected << QStringLiteral("Relief valve lifts");
    } else if (writer == 2) {
        // A second connection to the same file stands in for the other program: this write does
        // not pass through the program's own connection. It is closed before the page is shown.
        Connection other = Connection::open(f.path);
        QVERIFY(insert_cause(other, g_seeded.no_flow, QStringLiteral("Relief valve lifts")));
        other.close();
        expected << QStringLiteral("Relief valve lifts");
    }
    // Entering the page must show the new cause even though the lists were requested before it was
    // written.
    f.app->show_view(7);
    QCOMPARE(f.list_texts(Sheet::Causes), expected);
    // Neither writer touches these two tables, so their lists must be the seeded ones in every
    // case.
    QCOMPARE(f.list_texts(Sheet::Consequences), QStringList{QStringLiteral("Leak")});
    QCOMPARE(f.list_texts(Sheet::Actions), QStringList{QStringLiteral("Check pump")});
}

// The test class is declared in a .cpp file, so the moc output has to be included here, after the
// class.
TOLVANE_TEST_MAIN(TestReviewPickLists)
#include "test_review_pick_lists.moc"
