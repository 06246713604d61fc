// Setup > Closeout Status: the project's action statuses added, renamed, deleted and reordered.
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/closeout_status_manager_window.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace tolvane;
using message_box::Kind;

namespace {

// Drives the closeout status window against a temporary project and compares the statuses in the
// file, the rows in the table and the messages caught by the message hook. The helpers turn these
// into plain strings that can be held against DEFAULTS, the list a new project starts with. The
// hook is built before the window, and a Yes answer is queued before the call that asks the
// question. A signal spy counts the update notices, which shows that refused and blank edits
// announce nothing.
QStringList statuses(const Connection& project)
{
    QStringList texts;
    for (const ActionStatus& s : get_action_statuses(project))
        texts << s.status_text;
    return texts;
}

// Leaves out the last table row, the blank one where a new status is typed. With the four defaults
// the table has five rows, and rows 0 to 3 are returned.
QStringList shown(const QTableWidget* table)
{
    QStringList texts;
    for (int row = 0; row + 1 < table->rowCount(); ++row)
        texts << table->item(row, 1)->text();
    return texts;
}

// Gives a null string when no warning was shown, which compares equal to the empty `warning` of
// the data rows that expect none.
QString last_warning(const message_box::TestHook& hook)
{
    const QList<message_box::Shown> warnings = hook.shown_of(Kind::Warning);
    return warnings.isEmpty() ? QString() : warnings.last().text;
}

const QStringList DEFAULTS = QStringLiteral("Open,In Progress,Resolved,Closed").split(QLatin1Char(','));

} // namespace

class TestCloseoutStatusWindow final : public QObject
{
    Q_OBJECT

private slots:
    void typed_statuses_data();
    void typed_statuses();
    void delete_rules();
    void moves();
};

void TestCloseoutStatusWindow::typed_statuses_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("expected");
    // Row 4 is the blank row below the four defaults, so typing there adds a status. The spaces
    // around the text are trimmed before it is stored.
    QTest::newRow("new goes last") << 4 << "  Deferred " << QString()
                                   << DEFAULTS + QStringList{QStringLiteral("Deferred")};
    QTest::newRow("rename") << 3 << "Done" << QString()
                            << QStringLiteral("Open,In Progress,Resolved,Done").split(QLatin1Char(','));
    QTest::newRow("duplicate") << 3 << "Open"
                               << "Status must be unique." << DEFAULTS;
    QTest::newRow("too long") << 4 << QString(51, QLatin1Char('x')) << "Status must be ≤50 characters." << DEFAULTS;
    QTest::newRow("fifty is fine") << 4 << QString(50, QLatin1Char('x')) << QString()
                                   << DEFAULTS + QStringList{QString(50, QLatin1Char('x'))};
    QTest::newRow("blank new row") << 4 << "   " << QString() << DEFAULTS;
}

void TestCloseoutStatusWindow::typed_statuses()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, warning);
    QFETCH(QStringList, expected);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    message_box::TestHook hook;
    CloseoutStatusManagerWindow window(project);
    QSignalSpy updated(&window, &CloseoutStatusManagerWindow::closeout_statuses_updated);
    QCOMPARE(shown(window.table()), DEFAULTS);

    window.table()->item(row, 1)->setText(text);
    QCOMPARE(statuses(project), expected);
    QCOMPARE(last_warning(hook), warning);
    // The spy starts after the window is built, so only the edit counts: one signal when the
    // stored list changed, none when it stayed the same.
    QCOMPARE(updated.size(), expected == DEFAULTS ? 0 : 1);
    if (warning.isEmpty())
        QCOMPARE(shown(window.table()), expected);
}

void TestCloseoutStatusWindow::delete_rules()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    insert_action(project, QStringLiteral("A"));
    insert_action(project, QStringLiteral("B"));
    message_box::TestHook hook;
    CloseoutStatusManagerWindow window(project);
    QSignalSpy updated(&window, &CloseoutStatusManagerWindow::closeout_statuses_updated);

    // Row 0 is "Open", which both new actions count as using. The refusal has to come before the
    // confirmation question, so no question may be recorded.
    window.table()->selectRow(0);
    QTest::keyClick(window.table(), Qt::Key_Delete);
    QCOMPARE(last_warning(hook),
             QStringLiteral("This status is used by 2 action(s) and can't be deleted. Reassign "
                            "those actions to a different status first."));
    QVERIFY(hook.shown_of(Kind::Question).isEmpty());

    // No answered: kept; Yes: gone.
    window.delete_status(3);
    QCOMPARE(statuses(project), DEFAULTS);
    hook.answer_question(true);
    window.delete_status(3);
    QCOMPARE(hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete this status?"));
    QCOMPARE(statuses(project), DEFAULTS.mid(0, 3));
    QCOMPARE(updated.size(), 1);
    // The blank row is never deleted.
    hook.clear_shown();
    window.delete_status(3);
    QVERIFY(hook.shown().isEmpty());

    // The actions go first so that the in-use rule can't be what refuses the delete. This SQL
    // bypasses the window, which has to reload before row 0 is tried.
    exec(project, QStringLiteral("DELETE FROM actions"));
    exec(project, QStringLiteral("DELETE FROM action_statuses WHERE status_text <> 'Open'"));
    window.load_statuses();
    window.delete_status(0);
    QCOMPARE(last_warning(hook), QStringLiteral("At least one status must remain."));
    QCOMPARE(statuses(project), QStringList{QStringLiteral("Open")});
}

void TestCloseoutStatusWindow::moves()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    message_box::TestHook hook;
    CloseoutStatusManagerWindow window(project);
    QTableWidget* table = window.table();

    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Up, Qt::ControlModifier);
    // Row 3 is the last status, with only the blank row below it. Moving it down must not swap it
    // with that row.
    table->selectRow(3);
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(statuses(project), DEFAULTS);

    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(statuses(project), QStringLiteral("In Progress,Open,Resolved,Closed").split(QLatin1Char(',')));
    QCOMPARE(shown(table), statuses(project));
    // The selection follows the moved status to row 1, so pressing the keys again would move the
    // same status on.
    QCOMPARE(table->currentRow(), 1);
    QVERIFY(hook.shown().isEmpty());
}

TOLVANE_TEST_MAIN(TestCloseoutStatusWindow)
#include "test_closeout_status_window.moc"
