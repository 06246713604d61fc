// Edit > Undo and Redo of changes made on the Review page: the file and the shown rows come back
// (ids included), the step is named after what was done, and typing in an open cell is undone by
// the cell itself.
#include "review_fixture.h"

#include "core/db_operations.h"
#include "core/study_session.h"
#include "test_main.h"
#include "views/review_risk_panel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

using namespace tolvane;
using Sheet = ReviewManager::Sheet;

namespace {

// Row ids noted while seeding, so a test can tell that undo brought back the same row and not a
// new one with the same text. They belong to the fixture opened last.
struct Seeded
{
    qint64 no_flow = 0;
    qint64 more_flow = 0;
    qint64 pump_trips = 0;
    qint64 valve_fails = 0;
    qint64 overpressure = 0;
};

// seed() is handed to open() and returns nothing, so the ids leave it through this global.
Seeded g_seeded;

// Node 1: "No Flow" (causes "Pump trips" with two consequences, a safeguard, an action and a note,
// and "Valve fails closed") and "More Flow".
void seed(const Connection& p)
{
    const qint64 node = *insert_node(p, QStringLiteral("Node 1"), QString());
    g_seeded.no_flow = *insert_node_deviation(p, node, QStringLiteral("No Flow"));
    g_seeded.more_flow = *insert_node_deviation(p, node, QStringLiteral("More Flow"));
    g_seeded.pump_trips = *insert_cause(p, g_seeded.no_flow, QStringLiteral("Pump trips"));
    g_seeded.valve_fails = *insert_cause(p, g_seeded.no_flow, QStringLiteral("Valve fails closed"));
    // Inserted before "Leak", which makes it row 0 of the consequences of "Pump trips"; the edit
    // test and its expected list rely on that order.
    g_seeded.overpressure = *insert_consequence(p, g_seeded.pump_trips, QStringLiteral("Overpressure"));
    insert_consequence(p, g_seeded.pump_trips, QStringLiteral("Leak"));
    // Only "Pump trips" gets the safeguard. "Valve fails closed" stays without it, which leaves a
    // cause where "PSV" can still be ticked.
    insert_safeguard(p, g_seeded.pump_trips, QStringLiteral("PSV"));
    const qint64 action = *insert_action(p, QStringLiteral("Check PSV"));
    link_action_to_cause(p, g_seeded.pump_trips, action);
    insert_note_for_cause(p, g_seeded.pump_trips, QStringLiteral("Discussed"));
}

// The lines of `actual` that `expected` lacks and the other way round, to show what differs.
QString difference(const QString& actual, const QString& expected)
{
    // Lines are matched by membership. "a\nb" against "a\nc" gives "+ b" and "- c", but texts that
    // differ only in line order or in repeated lines give an empty result.
    const QStringList a = actual.split(QLatin1Char('\n'));
    const QStringList e = expected.split(QLatin1Char('\n'));
    QStringList out;
    for (const QString& line : a)
        if (!e.contains(line))
            out << QStringLiteral("+ ") + line;
    for (const QString& line : e)
        if (!a.contains(line))
            out << QStringLiteral("- ") + line;
    return out.join(QLatin1Char('\n'));
}

// A macro, because QVERIFY2 returns from the function it stands in: inside a helper function a
// failure would end the helper and the test would run on. `actual` is evaluated once, `expected` a
// second time when the comparison fails.
#define COMPARE_ROWS(actual, expected)                                                                                 \
    do {                                                                                                               \
        const QString rows_now = (actual);                                                                             \
        QVERIFY2(rows_now == (expected), qPrintable(difference(rows_now, (expected))));                                \
    } while (false)

// Delivers what the last input left in the event queue, so that the rows and actions read next are
// up to date.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Looks the action up by object name among all descendants of the main window; null when there is
// none.
QAction* edit_action(const test::ReviewFixture& f, const char* name)
{
    return f.app->findChild<QAction*>(QString::fromLatin1(name));
}

// The id in the hidden cell of the table's current row.
qint64 current_id(const test::ReviewFixture& f, Sheet sheet)
{
    // -1 stands for no current row or no item in the id column. A cell whose text is no number
    // gives 0.
    QTableWidget* t = f.table(sheet);
    const QTableWidgetItem* item = t->currentRow() >= 0 ? t->item(t->currentRow(), 0) : nullptr;
    return item ? item->text().toLongLong() : -1;
}

// The change a data row makes. undo_and_redo() switches on it twice: to make the change, and after
// the undo to check which row is current. A new value needs a case in both.
enum class Act { AddCause, EditConsequence, DeleteCause, MoveDeviation, TickSafeguard, Likelihood };

} // namespace

// Lets the test data table store Act in a QVariant. The macro has to stand outside any namespace,
// hence its place after the closing brace.
Q_DECLARE_METATYPE(Act)

class TestReviewUndo final : public QObject
{
    Q_OBJECT

private slots:
    void undo_and_redo_data();
    void undo_and_redo();
    void ctrl_z_in_an_open_cell_undoes_typing_only();
    void refused_undo_says_so();
};

void TestReviewUndo::undo_and_redo_data()
{
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sheet");
    // The texts of the sheet after the undo, joined with "|". The bar at the end comes from the
    // empty last row: "Pump trips", "Valve fails closed" and "" give "Pump trips|Valve fails
    // closed|". An empty value skips the comparison.
    QTest::addColumn<QString>("shown");

    QTest::newRow("add cause") << Act::AddCause << "Add Cause" << int(Sheet::Causes)
                               << "Pump trips|Valve fails closed|";
    QTest::newRow("edit consequence") << Act::EditConsequence << "Edit Consequence" << int(Sheet::Consequences)
                                      << "Overpressure|Leak|";
    QTest::newRow("delete cause") << Act::DeleteCause << "Delete Cause" << int(Sheet::Causes)
                                  << "Pump trips|Valve fails closed|";
    QTest::newRow("move deviation") << Act::MoveDeviation << "Move Deviation" << int(Sheet::Deviations)
                                    << "No Flow|More Flow|";
    QTest::newRow("tick safeguard") << Act::TickSafeguard << "Add Safeguard" << int(Sheet::Safeguards) << "";
    QTest::newRow("likelihood") << Act::Likelihood << "Change Likelihood" << int(Sheet::Causes)
                                << "Pump trips|Valve fails closed|";
}

void TestReviewUndo::undo_and_redo()
{
    QFETCH(Act, act);
    QFETCH(QString, name);
    QFETCH(int, sheet);
    QFETCH(QString, shown);

    test::ReviewFixture f;
    f.open(seed);
    QVERIFY(f.app->study_session());
    f.select(Sheet::Deviations, 0);
    // "PSV" already belongs to the cause in row 0, so ticking it there would change nothing; row 1
    // does not have it yet.
    f.select(Sheet::Causes, act == Act::TickSafeguard ? 1 : 0);
    const QString before = test::study_rows(f.db());

    switch (act) {
    case Act::AddCause:
        // Row 2 is the empty row below the two seeded causes, so typing there adds a cause instead
        // of editing one.
        f.type_into(Sheet::Causes, 2, QStringLiteral("Seal leaks"));
        break;
    case Act::EditConsequence:
        f.select(Sheet::Consequences, 0);
        f.type_into(Sheet::Consequences, 0, QStringLiteral("Rupture"));
        break;
    case Act::DeleteCause:
        // The answer has to be in place before the key press, which brings up the question.
        f.hook.answer_question(true);
        f.press(Sheet::Causes, Qt::Key_Delete);
        break;
    case Act::MoveDeviation:
        // "More Flow" is in row 1 and Ctrl+Up takes it above "No Flow". It is also the row
        // expected to be current after the undo.
        f.select(Sheet::Deviations, 1);
        f.press(Sheet::Deviations, Qt::Key_Up, Qt::ControlModifier);
        break;
    case Act::TickSafeguard:
        f.set_ticked(Sheet::Safeguards, QStringLiteral("PSV"), true);
        break;
    case Act::Likelihood:
        f.review()->risk_panel()->likelihood_combo()->setCurrentIndex(2);
        break;
    }
    settle();
    const QString after = test::study_rows(f.db());
    // Without this check an act that did nothing would pass the comparison with `before` after the
    // undo.
    QVERIFY(after != before);
    QAction* undo = edit_action(f, "action_undo");
    QAction* redo = edit_action(f, "action_redo");
    QCOMPARE(undo->text(), QStringLiteral("Undo ") + name);
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    // No settle() follows, so the undo has to be complete, rows and action texts included, when
    // trigger() returns.
    undo->trigger();
    COMPARE_ROWS(test::study_rows(f.db()), before);
    QCOMPARE(redo->text(), QStringLiteral("Redo ") + name);
    QCOMPARE(f.app->stacked_widget->currentIndex(), 7);
    if (!shown.isEmpty())
        QCOMPARE(f.texts(Sheet(sheet)).join(QLatin1Char('|')), shown);
    // Undo also has to lead back to the place of the change. Comparing ids shows that the current
    // row is the seeded one.
    switch (act) {
    case Act::DeleteCause:
    case Act::Likelihood:
        QCOMPARE(current_id(f, Sheet::Causes), g_seeded.pump_trips);
        break;
    case Act::EditConsequence:
        QCOMPARE(current_id(f, Sheet::Consequences), g_seeded.overpressure);
        break;
    case Act::MoveDeviation:
        QCOMPARE(current_id(f, Sheet::Deviations), g_seeded.more_flow);
        break;
    case Act::AddCause: // the new cause is gone: its deviation is shown
    case Act::TickSafeguard:
        QCOMPARE(f.review()->current_deviation_id(), std::optional<qint64>(g_seeded.no_flow));
        break;
    }

    // `after` includes the ids, so a cause added again by redo must get the id it had the first
    // time.
    redo->trigger();
    COMPARE_ROWS(test::study_rows(f.db()), after);
    QCOMPARE(undo->text(), QStringLiteral("Undo ") + name);
    QVERIFY(!redo->isEnabled());

    // A new change after an undo ends what could be redone.
    undo->trigger();
    // The undo may have left another row current, such as "More Flow" after the move. Row 0 is "No
    // Flow" again, and its row 1 is "Valve fails closed".
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 1);
    f.type_into(Sheet::Causes, 1, QStringLiteral("Valve sticks"));
    settle();
    QCOMPARE(undo->text(), QStringLiteral("Undo Edit Cause"));
    QVERIFY(!redo->isEnabled());
}

void TestReviewUndo::ctrl_z_in_an_open_cell_undoes_typing_only()
{
    test::ReviewFixture f;
    f.open(seed);
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    f.type_into(Sheet::Causes, 2, QStringLiteral("Seal leaks"));
    settle();
    // The one step is the added cause. The same count further down shows that Ctrl+Z in the cell
    // left the journal alone.
    QCOMPARE(f.app->study_session()->journal()->undo_count(), 1);
    const QString stored = test::study_rows(f.db());

    // An editor open on a stored cause, typed into, then Ctrl+Z.
    QTableWidget* causes = f.table(Sheet::Causes);
    causes->setCurrentCell(0, 1);
    causes->editItem(causes->item(0, 1));
    QWidget* editor = f.editor_at(Sheet::Causes, 0);
    QVERIFY(editor);
    // An editor may pass its focus on to an inner widget. The keys must go to the widget that
    // really has the focus.
    QWidget* typing = editor->focusProxy() ? editor->focusProxy() : editor;
    // Focus can arrive only after some events are handled, so the condition is tried repeatedly
    // until it holds or the time runs out.
    QTRY_VERIFY(typing->hasFocus() || QApplication::focusWidget() == typing ||
                editor->isAncestorOf(QApplication::focusWidget()));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClicks(focus, QStringLiteral(" again"));
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    settle();
    QCOMPARE(test::study_rows(f.db()), stored);
    QCOMPARE(f.app->study_session()->journal()->undo_count(), 1);
    // Ctrl+Z must leave the editor open, neither storing its text nor closing it.
    QVERIFY(f.editor_at(Sheet::Causes, 0));
    // The cell may be edited in a single-line or a multi-line widget; whichever cast succeeds
    // supplies the text.
    const auto* line = qobject_cast<QLineEdit*>(focus);
    const auto* text = qobject_cast<QTextEdit*>(focus);
    QVERIFY(line || text);
    QCOMPARE(line ? line->text() : text->toPlainText(), QStringLiteral("Pump trips"));

    // Without an editor, Ctrl+Z takes back the stored cause.
    QTest::keyClick(focus, Qt::Key_Escape);
    // With the editor closed by Escape, the same keys now reach the journal and take back "Seal
    // leaks".
    f.press(Sheet::Causes, Qt::Key_Z, Qt::ControlModifier);
    settle();
    QCOMPARE(f.texts(Sheet::Causes),
             (QStringList{QStringLiteral("Pump trips"), QStringLiteral("Valve fails closed"), QString()}));
    QCOMPARE(f.app->study_session()->journal()->redo_count(), 1);
    f.press(Sheet::Causes, Qt::Key_Y, Qt::ControlModifier);
    settle();
    QCOMPARE(test::study_rows(f.db()), stored);
}

void TestReviewUndo::refused_undo_says_so()
{
    test::ReviewFixture f;
    f.open(seed);
    f.select(Sheet::Deviations, 0);
    f.select(Sheet::Causes, 0);
    f.hook.answer_question(true);
    f.press(Sheet::Causes, Qt::Key_Delete);
    settle();
    // A refused undo has to leave exactly these rows, with nothing half restored.
    const QString deleted = test::study_rows(f.db());
    // Bringing back a deleted cause needs an INSERT on causes, which this trigger aborts. Being
    // TEMP, it belongs to the connection and is not written to the study file.
    exec(f.db(),
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON causes BEGIN "
                        "SELECT RAISE(ABORT, 'file refused'); END"));
    // Drops the question of the delete, so that only what the undo shows is looked at.
    f.hook.clear_shown();
    edit_action(f, "action_undo")->trigger();
    const auto shown = f.hook.shown_of(message_box::Kind::Critical);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().title, QStringLiteral("Undo Failed"));
    QVERIFY2(shown.first().text.startsWith(QStringLiteral("Could not undo Delete Cause: ")),
             qPrintable(shown.first().text));
    QVERIFY(shown.first().text.contains(QStringLiteral("file refused")));
    QCOMPARE(test::study_rows(f.db()), deleted);
    QCOMPARE(f.texts(Sheet::Causes), (QStringList{QStringLiteral("Valve fails closed"), QString()}));
    // The refused step stays next in line, which is what lets the second attempt below succeed
    // once the trigger is dropped.
    QCOMPARE(edit_action(f, "action_undo")->text(), QStringLiteral("Undo Delete Cause"));
    exec(f.db(), QStringLiteral("DROP TRIGGER refuse"));
    edit_action(f, "action_undo")->trigger();
    QCOMPARE(current_id(f, Sheet::Causes), g_seeded.pump_trips);
    // The seed has two consequences, both under the deleted cause, so a count of 2 means that they
    // came back with it.
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("consequences")), 2);
}

TOLVANE_TEST_MAIN(TestReviewUndo)
#include "test_review_undo.moc"
