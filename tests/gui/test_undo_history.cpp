// The Edit menu's undo history in the main window: its place and keys, and the routes that end it
// (the project closed or replaced, the file cleared).
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/study_session.h"
#include "dialogs/clear_project_dialog.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "test_support.h"
#include "views/drawings_manager.h"
#include "widgets/message_box.h"
#include "widgets/pdf/pdf_import_controller.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tolvane;

namespace {

// Makes changes to an open study, directly in its database or through the program's own commands,
// and checks that the Edit menu names, undoes and redoes them as single steps. Fixture opens a
// small study in a real window; settle then delivers posted and pending events, so that the
// actions have caught up with a write before their text or state is read. The step tests compare
// snapshots from test::study_rows taken before and after the change. The route tests build up
// history, replace, close or clear the project, and check that nothing from before can be undone.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The window is declared after the environment and the hook, so it is destroyed before them. The
// study path is kept because some tests close the project and open the same file again.
struct Fixture
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
    QString study;

    // The study is written before the window exists and opened by path, so its contents are not
    // part of the undo history.
    Fixture()
    {
        study = test::make_small_study(env, QStringLiteral("study.db"));
        app = std::make_unique<ReviewApp>();
        app->show();
        app->_open_recent_file(study);
    }
    // Looks an action up by object name and gives null when there is none; callers use the result
    // without checking, so the names must match those set by the window.
    QAction* action(const char* name) const { return app->findChild<QAction*>(QString::fromLatin1(name)); }
    // One step of history: a participant added as the Participants page would.
    void change() const
    {
        QVERIFY(insert_participant(app->project_db, QStringLiteral("Bo"), {}, {}, {}, {}));
        settle();
    }
};

// Runs Tools > Clear Project File, clearing the participants, with the dialog answered as a user would.
void clear_participants(Fixture& f)
{
    // The answer is set up before the dialog opens, because the confirmation is raised from inside
    // dialog->clear().
    f.hook.answer_question(true); // "Confirm Clear"
    // Triggering the action runs a modal dialog and does not return until it closes. The zero
    // timer is therefore started first and fires inside the dialog's own event loop, where the
    // dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<ClearProjectDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            qWarning("no clear dialog");
            return;
        }
        dialog->backup_box()->setChecked(true);
        dialog->category_box(QStringLiteral("participants"))->setChecked(true);
        dialog->clear();
    });
    f.action("action_clear_project_file")->trigger();
}

} // namespace

// Each test body starts from a new Fixture and so from an empty history, which lets the tests
// expect exact step names and counts.
class TestUndoHistory final : public QObject
{
    Q_OBJECT

private slots:
    void edit_menu_and_keys();
    void steps_of_every_page_data();
    void steps_of_every_page();
    void routes_that_end_the_history_data();
    void routes_that_end_the_history();
    void cancelled_clear_keeps_the_history();
    void pdf_import_is_one_step();
};

void TestUndoHistory::edit_menu_and_keys()
{
    Fixture f;
    QStringList menus;
    for (QAction* a : f.app->menuBar()->actions())
        menus << a->text();
    // Only the first three menus are compared, which fixes Edit between File and Setup and leaves
    // later menus free to change. The extra parentheses keep the commas in the braces from
    // splitting the macro's arguments.
    QCOMPARE(menus.mid(0, 3), (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Setup")}));
    QAction* undo = f.action("action_undo");
    QAction* redo = f.action("action_redo");
    QCOMPARE(undo->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Z"))});
    QCOMPARE(redo->shortcuts(),
             (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Y")),
                                  QKeySequence(QStringLiteral("Ctrl+Shift+Z"))}));
    // Opening wrote its set-up: nothing to undo yet.
    QVERIFY(!undo->isEnabled());
    QCOMPARE(undo->text(), QStringLiteral("Undo"));
    f.change();
    QCOMPARE(undo->text(), QStringLiteral("Undo Add Participant"));
    undo->trigger();
    // The small study has one participant of its own. The change made it two, and undo takes away
    // only the added one.
    QCOMPARE(test::count_rows(f.app->project_db, QStringLiteral("participants")), 1);
    QCOMPARE(f.app->stacked_widget->currentIndex(), 2); // the Participants page shows what changed
    QCOMPARE(redo->text(), QStringLiteral("Redo Add Participant"));
    // One change gives one step, so after a single undo there is nothing left to undo.
    QVERIFY(!undo->isEnabled());
}

void TestUndoHistory::steps_of_every_page_data()
{
    // What a page writes for one user action, the name of its step and the page shown after undo.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    // The table that shows the changed row (or the row it sat under) selected after undo, and the id
    // of that row; none where the page lists no such rows.
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("selected");

    QTest::newRow("project details saved") << "UPDATE project_info SET project_name = 'Renamed'"
                                           << "Edit Project Details" << 1 << QString::fromLatin1("") << qint64(-1);
    QTest::newRow("general note added") << "INSERT INTO general_notes (note_text) VALUES ('Scope agreed')"
                                        << "Add Note" << 1 << QString::fromLatin1("") << qint64(-1);
    // Two statements touching two tables, the cells emptied and a level added, must come out as
    // one step under one name.
    QTest::newRow("risk ranking copied in")
        << "DELETE FROM risk_matrix_cells; INSERT INTO risk_severity_levels (list_id, label, color) "
           "SELECT list_id, 'Extreme', '#000000' FROM risk_severity_levels LIMIT 1"
        << "Change Risk Ranking" << 1 << QString::fromLatin1("") << qint64(-1);
    // The deleted row must return with its old id, since id 1 is what the table is expected to
    // have selected.
    QTest::newRow("participant deleted") << "DELETE FROM participants"
                                         << "Delete Participant" << 2 << QString::fromLatin1("participants_table")
                                         << qint64(1);
    QTest::newRow("session edited") << "UPDATE sessions SET venue = 'Room 2'"
                                    << "Edit Session" << 3 << QString::fromLatin1("sessions_table") << qint64(1);
    QTest::newRow("attendance changed") << "UPDATE session_attendance SET status = 'Absent'"
                                        << "Edit Attendance" << 3 << QString::fromLatin1("sessions_table") << qint64(1);
    QTest::newRow("drawing row edited") << "UPDATE drawings SET title = 'Feed P&ID'"
                                        << "Edit Drawing" << 4 << QString::fromLatin1("drawings_table") << qint64(1);
    // SQL reads the old values on the right-hand side, so x = y, y = x swaps them: the label at
    // (10, 20) moves to (20, 10). The drawing and its label change together and must be named as a
    // turn, not as a drawing edit plus a label edit.
    QTest::newRow("drawing turned, bytes and labels")
        << "UPDATE drawings SET pdf_data = pdf_data || x'0a'; UPDATE drawing_annotations SET rotation = 90, x = y, y = "
           "x"
        << "Turn Drawing" << 4 << QString::fromLatin1("drawings_table") << qint64(1);
    // A label has no row of its own in the drawings table, so the drawing it sits on, id 1, is the
    // row expected. Here x goes from 10 to 15 and back.
    QTest::newRow("label moved") << "UPDATE drawing_annotations SET x = x + 5"
                                 << "Move Label" << 4 << QString::fromLatin1("drawings_table") << qint64(1);
    QTest::newRow("label restyled") << "UPDATE drawing_annotations SET colour = '#0000ff'"
                                    << "Restyle Label" << 4 << QString::fromLatin1("drawings_table") << qint64(1);
    QTest::newRow("label deleted") << "DELETE FROM drawing_annotations"
                                   << "Delete Label" << 4 << QString::fromLatin1("drawings_table") << qint64(1);
    QTest::newRow("document row edited") << "UPDATE documents SET revision = 'B'"
                                         << "Edit Document" << 5 << QString::fromLatin1("documents_table") << qint64(1);
    QTest::newRow("node details saved") << "UPDATE nodes SET description = 'Feed pumps'"
                                        << "Edit Node" << 6 << QString::fromLatin1("") << qint64(-1);
    // The statement names only the nodes table, but undo is judged by the whole study_rows
    // snapshot, not by the node row alone.
    QTest::newRow("node deleted with its worksheet") << "DELETE FROM nodes"
                                                     << "Delete Node" << 6 << QString::fromLatin1("") << qint64(-1);
    // The closeout row disappears on undo, so the selected row is the action it belonged to,
    // number 2 with id 2.
    QTest::newRow("closeout saved")
        << "INSERT INTO action_closeouts (action_id, response) SELECT id, 'Done' FROM actions WHERE action_num = 2"
        << "Add Closeout" << 8 << QString::fromLatin1("actions_table") << qint64(2);
    // Deleting number 1 turns number 2 into number 1. Undo has to bring the first action back and
    // also restore the second one's number, as a single step.
    QTest::newRow("action deleted, others renumbered")
        << "DELETE FROM actions WHERE action_num = 1; UPDATE actions SET action_num = action_num - 1"
        << "Delete Action" << 8 << QString::fromLatin1("actions_table") << qint64(1);
    QTest::newRow("revision row added") << "INSERT INTO minutes_revs (Revision, rev_order) VALUES ('A', 1)"
                                        << "Add Revision" << 9 << QString::fromLatin1("") << qint64(-1);
    // randomblob gives different bytes at each run, so running the statement again would not
    // reproduce the same template.
    QTest::newRow("template imported") << "INSERT OR REPLACE INTO report_templates (report_key, filename, "
                                          "template_data) VALUES ('test_report', 'm.docx', randomblob(6000))"
                                       << "Import Template" << 9 << QString::fromLatin1("") << qint64(-1);
}

void TestUndoHistory::steps_of_every_page()
{
    QFETCH(QString, write);
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(QString, table);
    QFETCH(qint64, selected);
    Fixture f;
    // This refers to the window's own connection member, so it can still be used after the project
    // is closed and opened again below.
    Connection& c = f.app->project_db;
    // A drawing with a label, a document and two actions, stored before the history starts.
    f.app->close_project();
    {
        // These rows are written by a separate connection while the project is closed, so they are
        // present when the history starts but are not steps in it.
        Connection setup = Connection::open(f.study);
        exec(setup,
             QStringLiteral(
                 "INSERT INTO drawings (drawing_number, title, pdf_data, display_order) VALUES ('P-1', 'Feed', ?, 1)"),
             fixtures::numbered_pdf(1));
        setup.execute_script(
            QStringLiteral("INSERT INTO drawing_annotations (drawing_id, kind, page_index, x, y, text, colour) VALUES "
                           "(1, 'text', 0, 10, 20, 'PSV', '#ff0000');"
                           "INSERT INTO documents (document_number, revision) VALUES ('D-1', 'A');"
                           "INSERT INTO actions (action_text, action_num) VALUES ('First', 1), ('Second', 2);"
                           "INSERT INTO cause_actions (cause_id, action_id) VALUES (1, 2);"));
        setup.close();
    }
    f.app->_open_recent_file(f.study);
    settle();
    // Moves away from the page shown on opening before the snapshot is taken, so anything stored
    // on leaving it is already in the rows.
    f.app->show_view(7);
    QVERIFY(!f.action("action_undo")->isEnabled());
    const QString before = test::study_rows(c);

    c.execute_script(write);
    settle();
    const QString after = test::study_rows(c);
    // Guards against a statement that matches no rows; without a real change the comparisons after
    // undo would prove nothing.
    QVERIFY(after != before);
    QCOMPARE(f.action("action_undo")->text(), QStringLiteral("Undo ") + name);
    f.action("action_undo")->trigger();
    QCOMPARE(test::study_rows(c), before);
    QCOMPARE(f.app->stacked_widget->currentIndex(), page);
    QVERIFY(f.hook.shown_of(message_box::Kind::Critical).isEmpty());
    if (!table.isEmpty()) {
        auto* shown = f.app->stacked_widget->currentWidget()->findChild<QTableWidget*>(table);
        QVERIFY(shown);
        // A selection is required before the cell is read, because item() has nothing to return
        // for row -1.
        QVERIFY(shown->currentRow() >= 0);
        QCOMPARE(shown->item(shown->currentRow(), 0)->text().toLongLong(), selected);
    }

    // Going to another page and back to the owning page keeps what can be redone.
    f.app->show_view(7);
    // The trip both enters and leaves the owning page, so a page that writes merely by being shown
    // or left would be caught by the redo checks that follow.
    f.app->show_view(page);
    f.app->show_view(7);
    QCOMPARE(f.action("action_redo")->text(), QStringLiteral("Redo ") + name);
    f.action("action_redo")->trigger();
    QCOMPARE(test::study_rows(c), after);
    QCOMPARE(f.app->stacked_widget->currentIndex(), page);
    // A redone step must be undoable again and lead back to the same rows as the first undo.
    f.action("action_undo")->trigger();
    QCOMPARE(test::study_rows(c), before);
}

void TestUndoHistory::routes_that_end_the_history_data()
{
    QTest::addColumn<QString>("route");
    // False only for closing; the other routes end with a project open, and the test goes on to
    // check that it starts a history of its own.
    QTest::addColumn<bool>("project_stays_open");
    QTest::newRow("close") << "close" << false;
    QTest::newRow("open another from recent files") << "recent" << true;
    QTest::newRow("reopen the same file") << "same" << true;
    QTest::newRow("save as") << "save_as" << true;
    QTest::newRow("new project") << "new" << true;
    QTest::newRow("clear project file") << "clear" << true;
}

void TestUndoHistory::routes_that_end_the_history()
{
    QFETCH(QString, route);
    QFETCH(bool, project_stays_open);
    Fixture f;
    // Two changes and one undo leave one step on either side, so both undo and redo are available
    // and the route has to end both.
    f.change();
    f.change();
    QAction* undo = f.action("action_undo");
    undo->trigger();
    QVERIFY(undo->isEnabled());
    QVERIFY(f.action("action_redo")->isEnabled());

    if (route == QLatin1String("close")) {
        f.app->close_project();
    } else if (route == QLatin1String("recent")) {
        // A second study is made in the same temporary environment, so a different file replaces
        // the open one without an explicit close.
        f.app->_open_recent_file(test::make_small_study(f.env, QStringLiteral("other.db")));
    } else if (route == QLatin1String("same")) {
        f.app->_open_recent_file(f.study);
    } else if (route == QLatin1String("save_as")) {
        // The file name is given to the hook beforehand, since save_as_project asks for it while
        // it runs.
        f.hook.answer_file(f.env.path(QStringLiteral("copy.db")));
        f.app->save_as_project();
        QCOMPARE(*f.app->project_db_file, f.env.path(QStringLiteral("copy.db")));
    } else if (route == QLatin1String("new")) {
        f.hook.answer_file(f.env.path(QStringLiteral("new.db")));
        f.app->create_new_project();
        QCOMPARE(*f.app->project_db_file, f.env.path(QStringLiteral("new.db")));
    } else if (route == QLatin1String("clear")) {
        clear_participants(f);
        // Confirms that the clear really took place, so the empty history below is not the result
        // of a dialog that did nothing.
        QCOMPARE(test::count_rows(f.app->project_db, QStringLiteral("participants")), 0);
    }
    settle();
    QCOMPARE(f.app->has_project(), project_stays_open);
    QVERIFY(!undo->isEnabled());
    QCOMPARE(undo->text(), QStringLiteral("Undo"));
    QVERIFY(!f.action("action_redo")->isEnabled());
    undo->trigger(); // nothing happens
    // After a close there is no session and no open study to change, so the checks of a new
    // history do not apply.
    if (!project_stays_open) {
        QVERIFY(!f.app->study_session());
        return;
    }
    // The project now open has a history of its own, from here on. (Leaving the Project page,
    // shown on opening, stores what it filled in, so the rows are taken from elsewhere.)
    f.app->show_view(7);
    const QString rows = test::study_rows(f.app->project_db);
    f.change();
    QVERIFY(undo->isEnabled());
    undo->trigger();
    QCOMPARE(test::study_rows(f.app->project_db), rows);
    // Only the one change made since the route may be undone. If undo were still enabled here,
    // steps from before the route would have survived it.
    QVERIFY(!undo->isEnabled());
}

void TestUndoHistory::cancelled_clear_keeps_the_history()
{
    Fixture f;
    f.change();
    // Declining makes dialog->clear() leave the data alone, so both the participants and the
    // history should stay.
    f.hook.answer_question(false); // "Confirm Clear" declined
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<ClearProjectDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->backup_box()->setChecked(true);
        dialog->category_box(QStringLiteral("participants"))->setChecked(true);
        dialog->clear();
        // Closes the dialog after the declined question, so that its event loop ends and trigger()
        // below can return.
        dialog->reject();
    });
    f.action("action_clear_project_file")->trigger();
    settle();
    const auto questions = f.hook.shown_of(message_box::Kind::Question);
    // Exactly one question proves that the dialog was found and the clear attempted; otherwise the
    // history would be intact for the wrong reason.
    QCOMPARE(questions.size(), 1);
    QVERIFY(questions.first().text.endsWith(QStringLiteral("\n\nThis also clears the undo history.")));
    QCOMPARE(f.action("action_undo")->text(), QStringLiteral("Undo Add Participant"));
    f.action("action_undo")->trigger();
    // The study held two participants after the change, so a count of 1 shows that undo worked and
    // that the small study's own participant was not cleared.
    QCOMPARE(test::count_rows(f.app->project_db, QStringLiteral("participants")), 1);
}

void TestUndoHistory::pdf_import_is_one_step()
{
    Fixture f;
    // The Drawings page is opened before the snapshot, so what leaving the first page stores is
    // not mistaken for part of the import.
    f.app->show_view(4);
    const QString rows = test::study_rows(f.app->project_db);
    QStringList files;
    for (const char* name : {"Plant.pdf", "Utilities.pdf"}) {
        const QString path = f.env.path(QString::fromLatin1(name));
        // The file object lives for one round of the loop, so each PDF is flushed and closed
        // before the import reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(fixtures::numbered_pdf(2)) > 0);
        files << path;
    }
    f.hook.answer_files(files);
    f.app->drawings_manager->import_pdfs();
    // The import goes on after import_pdfs returns. This keeps handling events until the
    // controller reports that it has stopped, and fails after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!f.app->drawings_manager->import_controller()->is_running(), 20000);
    settle();
    // Two files made with numbered_pdf(2) give 2 x 2 = 4 drawings.
    QCOMPARE(test::count_rows(f.app->project_db, QStringLiteral("drawings")), 4);
    QCOMPARE(f.action("action_undo")->text(), QStringLiteral("Undo Import PDFs"));
    f.action("action_undo")->trigger();
    QCOMPARE(test::study_rows(f.app->project_db), rows);
    // With undo disabled after a single use, the four drawings from two files are shown to be one
    // step, not one per file or per drawing.
    QVERIFY(!f.action("action_undo")->isEnabled());
    f.action("action_redo")->trigger();
    QCOMPARE(test::count_rows(f.app->project_db, QStringLiteral("drawings")), 4);
}

TOLVANE_TEST_MAIN(TestUndoHistory)
#include "test_undo_history.moc"
