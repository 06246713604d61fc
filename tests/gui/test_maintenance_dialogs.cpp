// Tools > Restore Defaults and Tools > Clear Project File: their dialogs and the main window's routes.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "dialogs/clear_project_dialog.h"
#include "dialogs/restore_defaults_dialog.h"
#include "maintenance/seed_sql.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using namespace tolvane;
using message_box::Kind;

namespace {

// Matches plain files directly inside `folder` whose names contain "_bk_"; subfolders are neither
// listed nor searched. The project and main database files lack that marker, so the tests can use
// the size of the list as the number of backups taken. A folder that does not exist gives an empty
// list too, so an expected 0 says something only if the path is right.
QStringList backups(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*_bk_*")}, QDir::Files);
}

// Snapshot of the library as four strings in a fixed order, compared as a whole before and after a
// restore. Deviations enter only as a count, so a changed deviation text would go unnoticed here,
// while a renamed list or client shows up. value_or() puts an empty string where a query has no
// value, for example group_concat over an empty table, so the positions do not shift.
QStringList library(const Connection& main)
{
    QStringList rows;
    for (const char* sql : {"SELECT group_concat(review_type) FROM review_types",
                            "SELECT group_concat(name || '/' || review_type) FROM deviation_lists",
                            "SELECT COUNT(*) FROM deviations", "SELECT group_concat(short_name) FROM clients"})
        rows << scalar_text(main, QString::fromLatin1(sql)).value_or(QString());
    return rows;
}

// A project whose only action names its only participant.
QString project_with_references(test::TempEnvironment& env)
{
    // The inserted action points at participant 1 through responsible_id. That reference is what
    // makes the clear dialog hold back its Participants box until Actions is ticked.
    const QString path = test::make_small_study(env, QStringLiteral("study.db"));
    Connection c = Connection::open(path);
    c.execute_script(QStringLiteral("INSERT INTO actions (action_text, "
                                    "responsible_id, status_id, action_num) "
                                    "VALUES ('Check', 1, 1, 1)"));
    // Closed before the path is handed back, because the callers open their own connection to the
    // same file.
    c.close();
    return path;
}

} // namespace

// Both dialogs are tested directly on a connection and again through the main window's menu
// action. Answers to message boxes are queued in a TestHook before the call that asks, and the
// boxes shown are read back from it afterwards. Qt Test runs a slot once per row of the slot with
// the same name plus "_data". Tests build their own TempEnvironment, so nothing carries over from
// one row or slot to the next.
class TestMaintenanceDialogs final : public QObject
{
    Q_OBJECT

private slots:
    void restore_dialog_ticks_and_counts();
    void restore_questions_data();
    void restore_questions();
    void restore_route_in_the_main_window();
    void restore_route_without_the_asset();

    void clear_gating_data();
    void clear_gating();
    void clear_questions_data();
    void clear_questions();
    void clear_route_in_the_main_window();
};

void TestMaintenanceDialogs::restore_dialog_ticks_and_counts()
{
    // Declared first so that it is destroyed last, after the dialog and the connection that use
    // its files.
    test::TempEnvironment env;
    Connection main = env.main_db();
    RestoreDefaultsDialog dialog(main, main_db_path());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Restore Defaults"));
    QCOMPARE(dialog.choice_box(QStringLiteral("client"))->text(), QStringLiteral("Example Client (NimboE)"));
    QComboBox* filter = dialog.review_type_filter();
    QStringList types;
    for (int i = 0; i < filter->count(); ++i)
        types << filter->itemText(i);
    QCOMPARE(types, QStringLiteral("HAZOP,HAZID,What-if,CHAZOP,EHAZOP,HRA").split(QLatin1Char(',')));
    // The filter hides boxes without dropping them: 8 are shown at the start, yet the label below
    // counts against all 13 lists.
    QCOMPARE(dialog.shown_list_boxes().size(), 8);
    QCOMPARE(dialog.list_box(1)->text(), QStringLiteral("Pipeline / Line   (20)"));
    QCOMPARE(dialog.count_label()->text(), QStringLiteral("0 of 13 default deviation lists selected"));
    QVERIFY(!dialog.restore_button()->isEnabled());
    QVERIFY(dialog.backup_box()->isChecked());

    // One ticked list is enough to enable Restore. List 4 belongs to HAZOP but not to HRA, which
    // the filter steps below depend on.
    dialog.list_box(4)->setChecked(true);
    QVERIFY(dialog.restore_button()->isEnabled());
    filter->setCurrentIndex(filter->findText(QStringLiteral("HRA")));
    QCOMPARE(dialog.shown_list_boxes().size(), 1);
    // Select All acts on the shown boxes only. With HRA filtered there is one, so the count goes
    // from 1 (list 4, now hidden) to 2, not to 13.
    dialog.findChild<QPushButton*>(QStringLiteral("restore_select_all"))->click();
    QCOMPARE(dialog.count_label()->text(), QStringLiteral("2 of 13 default deviation lists selected"));
    filter->setCurrentIndex(filter->findText(QStringLiteral("HAZOP")));
    QVERIFY(dialog.list_box(4)->isChecked()); // remembered while the filter changed
    // Select None is limited in the same way: under HAZOP it clears list 4 and leaves the hidden
    // HRA list ticked, so 1 remains.
    dialog.findChild<QPushButton*>(QStringLiteral("restore_select_none"))->click();
    QCOMPARE(dialog.count_label()->text(), QStringLiteral("1 of 13 default deviation lists selected"));
    dialog.choice_box(QStringLiteral("review_types"))->setChecked(true);
    filter->setCurrentIndex(filter->findText(QStringLiteral("HRA")));
    // This clears the last ticked list. Restore stays enabled because the review types choice
    // alone is something to restore, and unticking that choice then disables it.
    dialog.findChild<QPushButton*>(QStringLiteral("restore_select_none"))->click();
    QVERIFY(dialog.restore_button()->isEnabled());
    dialog.choice_box(QStringLiteral("review_types"))->setChecked(false);
    QVERIFY(!dialog.restore_button()->isEnabled());
}

// Values are streamed in the order the columns are added. `answers` holds one entry per question
// expected: one when the backup box is ticked, and up to two when it is not, because the missing
// backup is asked about first. For example, no backup with {true, false} accepts going without a
// backup, then declines the confirmation, so nothing is restored.
void TestMaintenanceDialogs::restore_questions_data()
{
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("titles"); // questions, then the box shown last
    QTest::addColumn<bool>("restored");
    QTest::newRow("confirmed with backup")
        << true << QList<bool>{true}
        << QStringList{QStringLiteral("Confirm Restore"), QStringLiteral("Restore Complete")} << true;
    QTest::newRow("confirmation declined")
        << true << QList<bool>{false} << QStringList{QStringLiteral("Confirm Restore")} << false;
    QTest::newRow("no backup declined") << false << QList<bool>{false}
                                        << QStringList{QStringLiteral("No Backup Selected")} << false;
    QTest::newRow("no backup, then declined")
        << false << QList<bool>{true, false}
        << QStringList{QStringLiteral("No Backup Selected"), QStringLiteral("Confirm Restore")} << false;
    QTest::newRow("no backup, confirmed")
        << false << QList<bool>{true, true}
        << QStringList{QStringLiteral("No Backup Selected"), QStringLiteral("Confirm Restore"),
                       QStringLiteral("Restore Complete")}
        << true;
}

// Runs one row against the real dialog, then checks the boxes shown, the dialog result, the
// database and the backup folder together, so that a declined question has to leave all of them
// untouched.
void TestMaintenanceDialogs::restore_questions()
{
    QFETCH(bool, backup);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, titles);
    QFETCH(bool, restored);
    test::TempEnvironment env;
    Connection main = env.main_db();
    // Local edits give the restore something to replace. The snapshot is taken after them, so a
    // declined restore must keep "My pumps", and a confirmed one must bring back "Pump".
    main.execute_script(QStringLiteral("UPDATE deviation_lists SET name = 'My pumps' WHERE id = 4;"
                                       "UPDATE clients SET short_name = 'Nimbo (ours)';"));
    const QStringList before = library(main);
    message_box::TestHook hook;
    // Queued in the order the questions come, and before restore(), which asks them while it runs.
    for (bool answer : answers)
        hook.answer_question(answer);
    RestoreDefaultsDialog dialog(main, main_db_path());
    dialog.choice_box(QStringLiteral("client"))->setChecked(true);
    dialog.list_box(4)->setChecked(true);
    dialog.backup_box()->setChecked(backup);
    dialog.restore();
    QStringList shown;
    for (const message_box::Shown& s : hook.shown()) {
        shown << s.title;
        // The question about the backup is a warning, the confirmation a question.
        if (s.title == QStringLiteral("No Backup Selected"))
            QCOMPARE(s.kind, Kind::WarningQuestion);
        if (s.title == QStringLiteral("Confirm Restore"))
            QCOMPARE(s.kind, Kind::Question);
    }
    // Compares the whole sequence, so an extra, missing or reordered box fails the row.
    QCOMPARE(shown, titles);
    // When the question about the backup is declined, no confirmation is shown and the loop below
    // has nothing to check.
    const QList<message_box::Shown> questions = hook.shown_of(Kind::Question);
    for (const message_box::Shown& q : questions)
        if (q.title == QStringLiteral("Confirm Restore")) {
            // It names what goes: the list and the client with their details as they are now.
            QVERIFY2(q.text.contains(QStringLiteral("Example Client (NimboE), 1 deviation list(s)")),
                     qPrintable(q.text));
            QVERIFY2(q.text.contains(QStringLiteral("replaces your list \"My pumps\"")), qPrintable(q.text));
            QVERIFY2(q.text.contains(QStringLiteral("\"Nimbo (ours)\" (Nimbo Energy Ltd.;")), qPrintable(q.text));
        }
    QCOMPARE(dialog.result() == QDialog::Accepted, restored);
    QCOMPARE(library(main) != before, restored);
    // Backup and restore go together: "confirmation declined" has the box ticked but expects 0
    // files, so a copy must not be left behind by a restore that did not happen.
    QCOMPARE(backups(env.path(QStringLiteral("data"))).size(), restored && backup ? 1 : 0);
    if (restored) {
        // Read only in this branch, since last() needs a non-empty list and a declined run shows
        // no summary.
        const QString summary = hook.shown_of(Kind::Information).last().text;
        QVERIFY2(summary.startsWith(QStringLiteral("1 deviation list restored\n")), qPrintable(summary));
        QCOMPARE(summary.contains(QStringLiteral("Backup saved to:\n")), backup);
        QCOMPARE(scalar_text(main, QStringLiteral("SELECT name FROM deviation_lists WHERE id = 4")),
                 std::optional<QString>(QStringLiteral("Pump")));
    }
}

// Follows the menu action from trigger to status bar. A review type is deleted first so that its
// return proves the restore reached the app's own connection.
void TestMaintenanceDialogs::restore_route_in_the_main_window()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    ReviewApp app;
    app.db_connection.execute_script(QStringLiteral("DELETE FROM review_types WHERE review_type = 'HRA'"));
    QAction* action = app.findChild<QAction*>(QStringLiteral("action_restore_defaults"));
    QVERIFY(action->isEnabled());
    // One answer is enough: the backup box starts ticked, so only the confirmation is asked.
    hook.answer_question(true);
    // Must be scheduled before trigger(), which does not return until the dialog is finished. The
    // timer fires inside the dialog's event loop, when the dialog can be found as a child of the
    // app.
    QTimer::singleShot(0, &app, [&] {
        auto* dialog = app.findChild<RestoreDefaultsDialog*>();
        QVERIFY(dialog);
        dialog->choice_box(QStringLiteral("review_types"))->setChecked(true);
        dialog->restore();
    });
    action->trigger();
    QCOMPARE(hook.shown_of(Kind::Information).last().title, QStringLiteral("Restore Complete"));
    // The query gives a row only if HRA is back; with no row there is no value and the check
    // fails.
    QVERIFY(scalar_int(app.db_connection, QStringLiteral("SELECT 1 FROM review_types WHERE review_type = 'HRA'")));
    QCOMPARE(app.statusBar()->currentMessage(), QStringLiteral("Defaults restored"));
}

// With no bundled assets the action reports a critical message and returns without opening the
// dialog, so no timer is needed to drive one.
void TestMaintenanceDialogs::restore_route_without_the_asset()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    message_box::TestHook hook;
    ReviewApp app;
    app.findChild<QAction*>(QStringLiteral("action_restore_defaults"))->trigger();
    const QList<message_box::Shown> shown = hook.shown_of(Kind::Critical);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().title, QStringLiteral("Defaults Unavailable"));
    QVERIFY(shown.first().text.startsWith(QStringLiteral("Tolvane's bundled default data could not be read.\n\n")));
    QVERIFY(!app.findChild<RestoreDefaultsDialog*>());
}

void TestMaintenanceDialogs::clear_gating_data()
{
    QTest::addColumn<bool>("references");
    QTest::newRow("actions name participants") << true;
    QTest::newRow("no references") << false;
}

// Traces the link between the two boxes. With references, Participants is disabled and its hint
// shown until Actions is ticked; without them, it is free from the start.
void TestMaintenanceDialogs::clear_gating()
{
    QFETCH(bool, references);
    test::TempEnvironment env;
    const QString path
        = references ? project_with_references(env) : test::make_small_study(env, QStringLiteral("s.db"));
    Connection project = Connection::open(path);
    ClearProjectDialog dialog(project, path);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Clear Project File"));
    QCheckBox* participants = dialog.category_box(QStringLiteral("participants"));
    QCheckBox* actions = dialog.category_box(QStringLiteral("actions"));
    QVERIFY(!dialog.clear_button()->isEnabled());
    QCOMPARE(participants->isEnabled(), !references);
    // isVisibleTo() asks whether the hint would show if the dialog were shown. The dialog is not
    // shown here, so isVisible() would be false in both rows.
    QCOMPARE(dialog.participants_hint()->isVisibleTo(&dialog), references);
    actions->setChecked(true);
    QVERIFY(participants->isEnabled());
    QVERIFY(!dialog.participants_hint()->isVisibleTo(&dialog));
    participants->setChecked(true);
    // Taking Actions back must also untick Participants when actions refer to them, or the
    // participants would be deleted from under those actions. Nothing is then ticked and Clear is
    // disabled. Without references the tick stays, and so does Clear.
    actions->setChecked(false);
    QCOMPARE(participants->isChecked(), !references);
    QCOMPARE(participants->isEnabled(), !references);
    QCOMPARE(dialog.clear_button()->isEnabled(), !references);
}

// There is no column for titles as in the restore test; the expected questions are worked out from
// `backup` and the number of answers.
void TestMaintenanceDialogs::clear_questions_data()
{
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("confirmed with backup") << true << QList<bool>{true} << true;
    QTest::newRow("confirmation declined") << true << QList<bool>{false} << false;
    QTest::newRow("no backup declined") << false << QList<bool>{false} << false;
    QTest::newRow("no backup, confirmed") << false << QList<bool>{true, true} << true;
}

void TestMaintenanceDialogs::clear_questions()
{
    QFETCH(bool, backup);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, cleared);
    test::TempEnvironment env;
    const QString path = project_with_references(env);
    Connection project = Connection::open(path);
    message_box::TestHook hook;
    for (bool answer : answers)
        hook.answer_question(answer);
    ClearProjectDialog dialog(project, path);
    // Both, so participants go after the actions that name them.
    dialog.category_box(QStringLiteral("actions"))->setChecked(true);
    dialog.category_box(QStringLiteral("participants"))->setChecked(true);
    dialog.backup_box()->setChecked(backup);
    dialog.clear();
    // Every question in the order asked; the one about the backup is a warning.
    QList<message_box::Shown> questions;
    for (const message_box::Shown& shown : hook.shown())
        if (shown.kind == Kind::Question || shown.kind == Kind::WarningQuestion)
            questions << shown;
    // With a backup there is a single question, so first and last are the same "Confirm Clear".
    // Without one, the first is the warning; the last is "Confirm Clear" if two answers were
    // queued, or that same warning if it was declined.
    QCOMPARE(questions.first().kind, backup ? Kind::Question : Kind::WarningQuestion);
    QCOMPARE(questions.first().title, backup ? QStringLiteral("Confirm Clear") : QStringLiteral("No Backup Selected"));
    QCOMPARE(questions.last().title,
             answers.size() == 2 || backup ? QStringLiteral("Confirm Clear") : QStringLiteral("No Backup Selected"));
    if (questions.last().title == QStringLiteral("Confirm Clear"))
        QCOMPARE(questions.last().text,
                 QStringLiteral("This will permanently delete the following from the project file:"
                                "\n\nActions, Participants\n\nContinue?\n\nThis also clears the undo history."));
    QCOMPARE(test::count_rows(project, QStringLiteral("participants")), cleared ? 0 : 1);
    QCOMPARE(test::count_rows(project, QStringLiteral("actions")), cleared ? 0 : 1);
    // Nodes were not ticked, so their row has to survive in both outcomes.
    QCOMPARE(test::count_rows(project, QStringLiteral("nodes")), 1);
    // Project backups are looked for in the root of the test folder, unlike those of the main
    // database, which are looked for in its data folder.
    QCOMPARE(backups(env.root()).size(), cleared && backup ? 1 : 0);
    QCOMPARE(dialog.result() == QDialog::Accepted, cleared);
    if (cleared)
        QCOMPARE(hook.shown_of(Kind::Information)
                     .last()
                     .text.startsWith(QStringLiteral("The selected data has been cleared from the project.")),
                 true);
}

void TestMaintenanceDialogs::clear_route_in_the_main_window()
{
    test::TempEnvironment env;
    const QString path = test::make_small_study(env, QStringLiteral("route.db"));
    message_box::TestHook hook;
    ReviewApp app;
    QAction* action = app.findChild<QAction*>(QStringLiteral("action_clear_project_file"));
    // Without an open project there is nothing to clear; opening one through the queued file
    // answer enables the action.
    QVERIFY(!action->isEnabled());
    hook.answer_file(path);
    app.findChild<QAction*>(QStringLiteral("action_open"))->trigger();
    QVERIFY(action->isEnabled());
    // Leaves the window on a chosen page, so that the index check at the end shows that clearing
    // does not move the user elsewhere.
    app.show_view(6);
    hook.answer_question(true);
    // As in the restore route, the step is queued first because trigger() blocks until the dialog
    // ends.
    QTimer::singleShot(0, &app, [&] {
        auto* dialog = app.findChild<ClearProjectDialog*>();
        QVERIFY(dialog);
        dialog->category_box(QStringLiteral("nodes"))->setChecked(true);
        dialog->clear();
    });
    action->trigger();
    QCOMPARE(hook.shown_of(Kind::Information).last().title, QStringLiteral("Clear Complete"));
    QCOMPARE(test::count_rows(app.project_db, QStringLiteral("nodes")), 0);
    QCOMPARE(app.stacked_widget->currentIndex(), 6);
    QCOMPARE(backups(env.root()).size(), 1);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the definition.
TOLVANE_TEST_MAIN(TestMaintenanceDialogs)
#include "test_maintenance_dialogs.moc"
