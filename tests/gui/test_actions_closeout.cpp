// The Management tab of the Actions page: one action's closeout, notes and PDF attachments.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/closeout_status_manager_window.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "spellcheck/widgets/spell_check_highlighter.h"
#include "spellcheck/widgets/spell_check_line_edit.h"
#include "spellcheck/widgets/spell_check_text_edit.h"
#include "spellcheck/widgets/spell_refresh.h"
#include "test_main.h"
#include "test_support.h"
#include "views/actions_manager.h"
#include "widgets/message_box.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/import_progress_row.h"
#include "widgets/pdf/pdf_import_controller.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSemaphore>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using namespace tolvane;
using message_box::Kind;

namespace {

// Runs one application on a temporary study. open() builds the study file and then calls reopen(),
// which starts the application on its Management tab; the remaining helpers need that to have
// happened. Members are destroyed in reverse order, so the application goes before the message box
// hook and the folder it uses.
struct Fixture
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
    // Row ids in the order of insertion. The tests use the same index for this list and for the
    // action selector, so index 0 is the action tied to the cause.
    QList<qint64> actions;
    // Stays 0 when the query or insert gives no id.
    qint64 ann = 0;
    qint64 bob = 0;
    QString study;

    // Actions 1 to 3 (the first answering the study's cause), action 3 numbered `third_number`;
    // participants Ann (from the study) and Bob.
    void open(const QString& minutes_doc_number = QStringLiteral("MIN-004"), qint64 third_number = 7)
    {
        study = test::make_small_study(env, QStringLiteral("study.db"));
        {
            // The data is written through a connection of its own, closed before the application
            // starts, so the application reads everything from the file.
            Connection c = Connection::open(study);
            ann = scalar_int(c, QStringLiteral("SELECT id FROM participants WHERE name = 'Ann'")).value_or(0);
            bob = insert_participant(c, QStringLiteral("Bob"), QStringLiteral("Lead"), {}, {}, {}).value_or(0);
            // Takes the first cause found, and the expected references and causes in
            // status_and_deletes rest on it.
            const qint64 cause = scalar_int(c, QStringLiteral("SELECT id FROM causes")).value_or(0);
            actions << insert_action_for_cause(c, cause, QStringLiteral("Fit a trip")).value_or(0);
            actions << insert_action(c, QStringLiteral("Check the vent")).value_or(0);
            actions << insert_action(c, QStringLiteral("Review the relief case")).value_or(0);
            // The number shown to the user is a column apart from the row id. Only the third
            // action gets a chosen one, so a test can tell the two apart.
            exec(c, QStringLiteral("UPDATE actions SET action_num = ? WHERE id = ?"), third_number, actions[2]);
            exec(c, QStringLiteral("UPDATE project_info SET minutes_doc_number = ?"), minutes_doc_number);
            c.close();
        }
        reopen();
    }
    void reopen()
    {
        // The new application is constructed before the assignment frees the previous one, so a
        // caller that already has one resets it first.
        app = std::make_unique<ReviewApp>();
        app->resize(1280, 800);
        app->show();
        // Focus, key and mouse events in the tests need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->_open_recent_file(study);
        app->show_view(8);
        // Index 0 is the register of actions and index 1 the closeout of a single action.
        tabs()->setCurrentIndex(1);
        // Drops what was shown while starting up, so each test counts only the messages it causes.
        hook.clear_shown();
    }
    ActionsManager* page() const { return app->actions_manager; }
    template <class T>
    T* find(const char* name) const
    {
        // A missing widget ends the run through qFatal, because QVERIFY expands to a plain return
        // and cannot be used in a function that returns a value.
        T* widget = app->actions_page->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QTabWidget* tabs() const { return find<QTabWidget>("actions_tabs"); }
    QComboBox* selector() const { return find<QComboBox>("closeout_action_combo"); }
    QLineEdit* doc_number() const { return find<QLineEdit>("closeout_doc_number"); }
    QLineEdit* revision() const { return find<QLineEdit>("closeout_revision"); }
    SpellCheckTextEdit* response() const { return find<SpellCheckTextEdit>("closeout_response"); }
    QComboBox* person(const char* name) const { return find<QComboBox>(name); }
    QTableWidget* notes() const { return find<QTableWidget>("closeout_notes_table"); }
    QTableWidget* attachments() const { return find<QTableWidget>("closeout_attachments_table"); }
    void select_action(int index) const { selector()->setCurrentIndex(index); }
    // Counts the records of all actions together, so 0 means that no action has been stored.
    qint64 closeouts() const { return test::count_rows(app->project_db, QStringLiteral("action_closeouts")); }
    // Reads the database and not the widgets, and gives no value while the action has no record.
    std::optional<ActionCloseout> closeout(int index) const { return get_action_closeout(app->project_db, actions[index]); }
    // Stands in for a user's edit of one cell; it works on the blank row at the end as well as on
    // stored rows.
    static void type_into(QTableWidget* table, int row, int column, const QString& text)
    {
        QTableWidgetItem* item = table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem();
            // The empty item joins the table before it gets its text, so the text arrives as a
            // change to an item the table already owns. The table takes ownership of it.
            table->setItem(row, column, item);
        }
        item->setText(text);
    }
    QString write_pdf(const QString& name, int pages = 2) const
    {
        const QString path = env.path(name);
        QFile file(path);
        // The QFile closes on return, so the complete PDF is on disk before the path is used.
        if (!file.open(QIODevice::WriteOnly) || file.write(fixtures::numbered_pdf(pages)) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Imports the files as attachments of the shown action and waits for the import to end.
    void import_files(const QStringList& paths)
    {
        // The answer has to be waiting before the import starts, since the import asks for its
        // files at once.
        hook.answer_files(paths);
        page()->import_attach_pdfs();
        // The import goes on after the call has returned; this wait keeps the event loop running
        // until it ends.
        QTRY_VERIFY(!page()->attach_import_controller()->is_running());
    }
    QList<CloseoutAttachment> attached() const
    {
        return get_closeout_attachments(app->project_db, page()->current_closeout_id().value_or(0));
    }
    // Null until an attachment has been shown for the first time.
    DrawingEditPane* pane() const { return page()->attach_pane(); }
    bool viewer_shown() const
    {
        // Compares the current page of the stack with the viewer's host, so the answer does not
        // depend on whether the window is visible.
        return find<QStackedWidget>("attachment_viewer_stack")->currentWidget() == page()->attachment_viewer_host();
    }
    // Places a label on the shown attachment with the pane's text tool, as a user does.
    void add_label(int page_index, double x, double y, const QString& text) const
    {
        // The order follows the tool: switch it on, click the page to open the inline editor,
        // type, then press Return to commit the label.
        pane()->findChild<QAction*>(QStringLiteral("action_add_text"))->trigger();
        // The point is given in PDF units on a page counted from 0, and depends on the zoom and
        // scroll position at this moment. The click rounds it to whole pixels, so the stored
        // position can differ slightly from x and y.
        const std::optional<ViewportPosition> at = pdf_to_viewport(*pane()->viewer(), page_index, x, y);
        QVERIFY(at);
        QTest::mouseClick(pane()->viewport(), Qt::LeftButton, {}, QPoint(qRound(at->x), qRound(at->y)));
        QLineEdit* editor = pane()->overlay()->inline_editor();
        QVERIFY(editor);
        // The editor gets its focus through the event loop, so typing waits for it.
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
};

// Chooses `text` in the next popup menu once it is open, and lists what that menu offered.
void pick_in_next_menu(const QString& text, QStringList* offered, int tries = 100)
{
    // Must be called before the menu is opened: an open menu blocks its caller, and the timer then
    // fires inside the menu's own event loop. The lambda copies the text and the pointer, so the
    // list behind `offered` must still exist at that time.
    QTimer::singleShot(10, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            // With the default of 100 tries at 10 ms each, it looks for a menu for about a second
            // and then gives up, leaving the list as it was.
            if (tries > 0)
                pick_in_next_menu(text, offered, tries - 1);
            return;
        }
        // Entries are added to what the list already holds, so a caller that reuses it clears it
        // first. Separators are noted as "-".
        for (QAction* action : menu->actions())
            *offered << (action->isSeparator() ? QStringLiteral("-") : action->text());
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !text.isEmpty() && action->text() == text) {
                // The entry is made active and chosen with Return, so no screen position is
                // needed.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        // With an empty or unknown text the menu is closed without a choice; otherwise the code
        // that opened it would stay blocked.
        menu->close();
    });
}

} // namespace

// Every test makes its own Fixture, and with it a fresh study and application, so no test depends
// on another having run. A slot ending in _data supplies the rows for the test of the same name,
// which then runs once per row.
class TestActionsCloseout final : public QObject
{
    Q_OBJECT

private slots:
    void proposal_is_shown_and_not_stored_data();
    void proposal_is_shown_and_not_stored();
    void showing_and_spell_redraw_store_nothing();
    void late_editing_finished_stays_with_its_action();
    void record_keeps_its_id_notes_and_attachments();
    void note_on_action_without_record_creates_it();
    void import_creates_record_and_lists_files();
    void failed_writes_are_reported_data();
    void failed_writes_are_reported();
    void status_and_deletes();
    void closeout_survives_reopen();
    void typing_not_yet_finished_is_stored_on_close();
    void replace_keeps_the_attachment_data();
    void replace_keeps_the_attachment();
    void closing_during_import_stores_nothing_further();
    void attachments_are_viewed_and_marked_up_in_place();
    void viewer_menu_turns_and_fits();
    void failed_turn_is_reported();
    void failed_tool_bar_turn_is_logged_as_the_page_turn_data();
    void failed_tool_bar_turn_is_logged_as_the_page_turn();
    void attachment_context_menu_data();
    void attachment_context_menu();
    void pane_follows_the_project_connection();
    void status_changes_show_without_reopening();
};

void TestActionsCloseout::proposal_is_shown_and_not_stored_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("padded") << QStringLiteral("MIN-004") << qint64(7) << QStringLiteral("MIN-004-007");
    // The padding to three digits is a minimum: 1234 keeps all four digits.
    QTest::newRow("four digits") << QStringLiteral("MIN-004") << qint64(1234) << QStringLiteral("MIN-004-1234");
    // Without a minutes number there is nothing to build on, so the proposal is empty and not a
    // bare "-007".
    QTest::newRow("no minutes number") << QString() << qint64(7) << QString();
    // The minutes number is user text. Putting it in with one arg() call and the action number
    // with a second would let the second replace the %1 inside it, so it has to come through
    // unchanged.
    QTest::newRow("per cent signs in the minutes number")
        << QStringLiteral("MIN-%1%2") << qint64(7) << QStringLiteral("MIN-%1%2-007");
}

void TestActionsCloseout::proposal_is_shown_and_not_stored()
{
    QFETCH(QString, minutes);
    QFETCH(qint64, number);
    QFETCH(QString, proposed);
    Fixture f;
    f.open(minutes, number);
    QCOMPARE(f.selector()->count(), 3);
    // Width 3, base 10, filled with zeros: 7 gives "007: Review the relief case" and 1234 gives
    // "1234: Review the relief case".
    QCOMPARE(f.selector()->itemText(2), QStringLiteral("%1: Review the relief case").arg(number, 3, 10, QLatin1Char('0')));
    f.select_action(2);
    QCOMPARE(f.doc_number()->text(), proposed);
    QCOMPARE(f.revision()->text(), QStringLiteral("0"));
    // The proposal is on screen by now, yet looking at it must not create a record.
    QCOMPARE(f.closeouts(), 0);

    // The first keystroke in the response stores the record with the values shown.
    f.response()->setFocus();
    // A key without Shift types the lower-case letter, hence the "d" expected below.
    QTest::keyClick(f.response(), Qt::Key_D);
    const std::optional<ActionCloseout> stored = f.closeout(2);
    QVERIFY(stored);
    // The word "null" stands in for a missing value, so the row without a minutes number passes
    // only if an empty text was stored and not NULL.
    QCOMPARE(stored->doc_number.value_or(QStringLiteral("null")), proposed);
    QCOMPARE(stored->revision, std::optional<QString>(QStringLiteral("0")));
    QCOMPARE(stored->response, std::optional<QString>(QStringLiteral("d")));
    QCOMPARE(f.app->statusBar()->currentMessage(), QStringLiteral("Action closeout saved"));
    // The page must take over the id of the new record at once, because notes and attachments are
    // attached through it.
    QCOMPARE(f.page()->current_closeout_id(), std::optional<qint64>(stored->id));
}

void TestActionsCloseout::showing_and_spell_redraw_store_nothing()
{
    Fixture f;
    f.open();
    {
        Connection c = f.app->project_db;
        // Only the second action gets a record. Its misspelt word gives the highlighter something
        // to mark, and the missing reviewer must show as the combo's first entry.
        upsert_action_closeout(c, f.actions[1], {QStringLiteral("D-2"), QStringLiteral("A"),
                                                 QStringLiteral("Vent checked, recieved the report"), f.ann,
                                                 std::nullopt, std::nullopt, std::nullopt});
    }
    // Temporary tables and triggers belong to one connection, so they are made on the
    // application's own. They see its writes and leave nothing in the study file.
    exec(f.app->project_db, QStringLiteral("CREATE TEMP TABLE writes (n INTEGER)"));
    // SQLite fires an UPDATE trigger even when the new values equal the old ones, so a needless
    // save is counted although the data would look untouched.
    exec(f.app->project_db, QStringLiteral("CREATE TEMP TRIGGER count_updates AFTER UPDATE ON action_closeouts "
                                           "BEGIN INSERT INTO writes VALUES (1); END"));
    // The order visits the stored record twice, once on the way up and once on the way down, with
    // actions that have no record on both sides.
    for (int i : {0, 1, 2, 1, 0}) {
        f.select_action(i);
        // Spelling marks redrawn, as when spell checking is switched on or a word is added.
        f.response()->highlighter()->rehighlight();
        refresh_spellcheck(f.app.get());
        f.app->on_spellcheck_toggled(true);
        f.app->on_spellcheck_toggled(false);
        // A field can finish editing without a change, for instance when it loses its focus; that
        // must not count as an edit.
        emit f.doc_number()->editingFinished();
        emit f.revision()->editingFinished();
    }
    f.tabs()->setCurrentIndex(0); // reloads the register and the tab
    f.tabs()->setCurrentIndex(1);
    // The one record is the one inserted above. This catches inserts, and the next check catches
    // updates.
    QCOMPARE(f.closeouts(), 1);
    QCOMPARE(test::count_rows(f.app->project_db, QStringLiteral("writes")), 0);
    QCOMPARE(f.selector()->currentIndex(), 0); // the last action chosen stays chosen
    f.select_action(1);
    QCOMPARE(f.response()->toPlainText(), QStringLiteral("Vent checked, recieved the report"));
    QCOMPARE(f.person("closeout_originator")->currentData().toLongLong(), f.ann);
    // The first entry of a person combo stands for nobody chosen.
    QCOMPARE(f.person("closeout_reviewer")->currentIndex(), 0);
    QVERIFY(f.hook.shown().isEmpty());
}

void TestActionsCloseout::late_editing_finished_stays_with_its_action()
{
    Fixture f;
    f.open();
    f.select_action(0);
    f.doc_number()->setFocus();
    f.doc_number()->selectAll();
    // Typing alone does not emit editingFinished, so this text is still pending when the selector
    // moves.
    QTest::keyClicks(f.doc_number(), QStringLiteral("A-DOC"));
    // The selector moves on (by the program: the field keeps its focus and has not finished editing).
    f.select_action(1);
    // The pending text has to be saved for the action being left before the fields are filled for
    // the next one.
    QCOMPARE(f.closeout(0).value_or(ActionCloseout{}).doc_number, std::optional<QString>(QStringLiteral("A-DOC")));
    // The second action has no record, so its own proposal replaces the typed text: MIN-004 with
    // action number 2 padded to 002.
    QCOMPARE(f.doc_number()->text(), QStringLiteral("MIN-004-002"));
    // The late signal now finds the second action's values in the fields. Taking it for an edit
    // would create a record nobody asked for.
    emit f.doc_number()->editingFinished();
    emit f.revision()->editingFinished();
    QVERIFY(!f.closeout(1));

    // What is typed for the second action goes to the second action only.
    f.revision()->setText(QStringLiteral("B"));
    emit f.revision()->editingFinished();
    // The first real change stores the whole form, so the proposed document number goes in
    // together with the revision.
    QCOMPARE(f.closeout(1).value_or(ActionCloseout{}).doc_number, std::optional<QString>(QStringLiteral("MIN-004-002")));
    QCOMPARE(f.closeout(1).value_or(ActionCloseout{}).revision, std::optional<QString>(QStringLiteral("B")));
    // The first action keeps the revision it showed when its record was made and does not pick up
    // the "B".
    QCOMPARE(f.closeout(0).value_or(ActionCloseout{}).revision, std::optional<QString>(QStringLiteral("0")));
}

void TestActionsCloseout::record_keeps_its_id_notes_and_attachments()
{
    Fixture f;
    f.open();
    f.select_action(0);
    // This first change creates the record whose id everything below must keep.
    f.response()->setPlainText(QStringLiteral("Trip fitted"));
    const qint64 id = f.closeout(0).value_or(ActionCloseout{}).id;
    QVERIFY(id > 0);
    Fixture::type_into(f.notes(), 0, 1, QStringLiteral("First note"));
    Fixture::type_into(f.notes(), 1, 1, QStringLiteral("Second note"));
    // Two stored notes and the blank row for the next one. Each entry in the blank row has to add
    // a new blank row below it.
    QCOMPARE(f.notes()->rowCount(), 3);
    Fixture::type_into(f.attachments(), 0, 1, QStringLiteral("ICD-7"));
    // The number typed just before has already stored the attachment, so the revision must update
    // that row; one attachment is expected below, not two.
    Fixture::type_into(f.attachments(), 0, 2, QStringLiteral("B"));
    QCOMPARE(f.attachments()->rowCount(), 2);
    f.person("closeout_reviewer")->setCurrentIndex(f.person("closeout_reviewer")->findData(f.bob));

    const std::optional<ActionCloseout> stored = f.closeout(0);
    // Saving again must change the record in place. Deleting and inserting it anew would give a
    // new id and cut the notes and attachments off from it.
    QCOMPARE(stored->id, id);
    QCOMPARE(stored->reviewer_id, std::optional<qint64>(f.bob));
    QCOMPARE(stored->response, std::optional<QString>(QStringLiteral("Trip fitted")));
    QCOMPARE(get_closeout_notes(f.app->project_db, id).size(), 2);
    const QList<CloseoutAttachment> attached = get_closeout_attachments(f.app->project_db, id);
    QCOMPARE(attached.size(), 1);
    QCOMPARE(attached.first().document_number, QStringLiteral("ICD-7"));
    QCOMPARE(attached.first().revision, std::optional<QString>(QStringLiteral("B")));

    // A stored note is edited in place.
    Fixture::type_into(f.notes(), 1, 1, QStringLiteral("Second note, revised"));
    QCOMPARE(get_closeout_notes(f.app->project_db, id).at(1).note_text, QStringLiteral("Second note, revised"));
    QVERIFY(f.hook.shown().isEmpty());
}

void TestActionsCloseout::note_on_action_without_record_creates_it()
{
    Fixture f;
    f.open();
    f.select_action(2);
    // With its signals blocked the combo shows Ann but nothing is saved, so the record made by the
    // note has to pick her up from the screen.
    f.person("closeout_approver")->blockSignals(true);
    f.person("closeout_approver")->setCurrentIndex(f.person("closeout_approver")->findData(f.ann));
    f.person("closeout_approver")->blockSignals(false);
    Fixture::type_into(f.notes(), 0, 1, QStringLiteral("   "));
    QCOMPARE(f.closeouts(), 0); // a blank note stores nothing
    Fixture::type_into(f.notes(), 0, 1, QStringLiteral("Relief case attached"));
    const std::optional<ActionCloseout> stored = f.closeout(2);
    QVERIFY(stored);
    // The record is created with everything the form shows, the proposed document number included,
    // not only with what the note needs.
    QCOMPARE(stored->doc_number, std::optional<QString>(QStringLiteral("MIN-004-007")));
    QCOMPARE(stored->approver_id, std::optional<qint64>(f.ann));
    QCOMPARE(get_closeout_notes(f.app->project_db, stored->id).size(), 1);
    // Creating the record must not lose the note just typed or move it from its row.
    QCOMPARE(f.notes()->item(0, 1)->text(), QStringLiteral("Relief case attached"));
    QCOMPARE(f.notes()->rowCount(), 2);
}

void TestActionsCloseout::import_creates_record_and_lists_files()
{
    Fixture f;
    f.open();
    f.select_action(1);
    const QString first = f.write_pdf(QStringLiteral("P-101.pdf"));
    // The document number comes from the file name. Here both .pdf endings must go, which leaves
    // "plan".
    const QString plan = f.write_pdf(QStringLiteral("plan.pdf.pdf"));
    // This file is never written. It is handed over second, so the two files after it show that
    // one failure does not stop the rest.
    const QString missing = f.env.path(QStringLiteral("gone.pdf"));
    const QString last = f.write_pdf(QStringLiteral("Memo 3.pdf"));
    f.hook.answer_files({first, missing, plan, last});
    f.page()->import_attach_pdfs();
    QVERIFY(f.closeout(1)); // the record exists before the first file lands
    // No event loop has run since the call, so the import cannot have finished yet.
    QVERIFY(f.page()->attach_import_controller()->is_running());
    QTRY_VERIFY(!f.page()->attach_import_controller()->is_running());

    const qint64 id = f.closeout(1)->id;
    QStringList numbers;
    for (const CloseoutAttachment& a : get_closeout_attachments(f.app->project_db, id))
        numbers << a.document_number;
    // Attachments keep the order in which the files were picked, and the failed one leaves no
    // empty entry behind.
    QCOMPARE(numbers, (QStringList{QStringLiteral("P-101"), QStringLiteral("plan"), QStringLiteral("Memo 3")}));
    QVERIFY(get_closeout_attachment_pdf(f.app->project_db, get_closeout_attachments(f.app->project_db, id).at(0).id)
                .value_or(QByteArray())
                .startsWith("%PDF"));
    // Three attachments and the blank row.
    QCOMPARE(f.attachments()->rowCount(), 4);
    QCOMPARE(f.attachments()->currentRow(), 2); // the last one is shown
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Error"));
    // Only the start is compared, since the reason that follows the path comes from the failed
    // read.
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to import %1: ").arg(missing)));
    QCOMPARE(f.app->statusBar()->currentMessage(), QStringLiteral("Imported 3 attachment(s)"));
    QVERIFY(f.find<ImportProgressRow>("attach_progress_row")->isHidden());
    // The viewer's place on the page, where the drawing edit pane is put.
    QVERIFY(f.page()->attachment_viewer_host());
    QCOMPARE(f.page()->attachment_viewer_host()->objectName(), QStringLiteral("attachment_viewer_host"));
}

void TestActionsCloseout::failed_writes_are_reported_data()
{
    // Holds the event and the table name together, as they are put into the trigger text.
    QTest::addColumn<QString>("table");
    // Picks the edit that runs into the trigger, as a case of the switch in the test.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("message");
    QTest::newRow("closeout insert") << QStringLiteral("INSERT ON action_closeouts") << 0
                                     << QStringLiteral("Failed to save closeout: ");
    QTest::newRow("closeout update") << QStringLiteral("UPDATE ON action_closeouts") << 1
                                     << QStringLiteral("Failed to save closeout: ");
    QTest::newRow("note") << QStringLiteral("INSERT ON action_closeout_notes") << 2
                          << QStringLiteral("Failed to handle closeout note change: ");
    QTest::newRow("attachment") << QStringLiteral("INSERT ON action_closeout_attachments") << 3
                                << QStringLiteral("Failed to finish adding attachment: ");
    QTest::newRow("status") << QStringLiteral("UPDATE ON actions") << 4
                            << QStringLiteral("Failed to handle status change: ");
}

void TestActionsCloseout::failed_writes_are_reported()
{
    QFETCH(QString, table);
    QFETCH(int, step);
    QFETCH(QString, message);
    Fixture f;
    f.open();
    f.select_action(1);
    // An update can only fail on a record that exists, so it is stored before the trigger is in
    // place.
    if (step == 1)
        f.response()->setPlainText(QStringLiteral("first"));
    // RAISE(ABORT) makes the statement fail with the given text and undoes what it did. The
    // trigger lives on the application's connection, the one whose writes it has to stop.
    exec(f.app->project_db, QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE %1 BEGIN "
                                           "SELECT RAISE(ABORT, 'refused by test'); END")
                                .arg(table));
    // Setting up may have left a "saved" message, which would hide a false one later.
    f.app->statusBar()->clearMessage();
    switch (step) {
    case 0:
    case 1:
        // The same edit serves both cases: without a record it inserts, and after the setup above
        // it updates.
        f.response()->setPlainText(QStringLiteral("second"));
        break;
    case 2:
        // Stores the closeout first, so the refused insert is that of the note alone.
        f.response()->setPlainText(QStringLiteral("with a record"));
        Fixture::type_into(f.notes(), 0, 1, QStringLiteral("lost"));
        break;
    case 3:
        // There is no closeout yet, so it is created on the way, and only the attachment after it
        // is refused.
        Fixture::type_into(f.attachments(), 0, 1, QStringLiteral("ICD-9"));
        break;
    case 4:
        // The action starts as Open, so choosing index 2 is a real change.
        f.find<QComboBox>("closeout_status_combo")->setCurrentIndex(2);
        break;
    }
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    // One failed write gives one message, even when several steps of the page notice it.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Error"));
    QVERIFY2(warnings.first().text.startsWith(message), qPrintable(warnings.first().text));
    QVERIFY(warnings.first().text.contains(QStringLiteral("refused by test")));
    if (step <= 1)
        QVERIFY(f.app->statusBar()->currentMessage().isEmpty()); // never shown as saved
    if (step == 2)
        QCOMPARE(f.notes()->rowCount(), 1); // the screen shows what the file holds
    if (step == 3)
        QVERIFY(f.page()->current_closeout_id()); // the record was stored before the attachment
    if (step == 4) {
        // The combo has to go back to the stored status; leaving the new one would show a change
        // that the file does not hold.
        QCOMPARE(f.find<QComboBox>("closeout_status_combo")->currentText(), QStringLiteral("Open"));
        QCOMPARE(get_all_actions(f.app->project_db).at(1).status_text, std::optional<QString>(QStringLiteral("Open")));
    }
}

void TestActionsCloseout::status_and_deletes()
{
    Fixture f;
    f.open();
    f.select_action(0);
    f.find<QComboBox>("closeout_status_combo")->setCurrentIndex(3);
    QCOMPARE(get_all_actions(f.app->project_db).at(0).status_text, std::optional<QString>(QStringLiteral("Closed")));
    // The first action was inserted for a cause, and these texts are drawn from that cause and the
    // node and deviation above it.
    QCOMPARE(f.find<QTextEdit>("closeout_references")->toPlainText(), QStringLiteral("Node 1 - High flow"));
    QCOMPARE(f.find<QTextEdit>("closeout_causes")->toPlainText(), QStringLiteral("Control valve fails open"));
    // A status chosen in the register shows on this tab without a reload.
    f.tabs()->setCurrentIndex(0);
    // Column 5 of the register holds the status as a combo box in the cell, so it is reached as a
    // cell widget and not as an item.
    auto* register_status = qobject_cast<QComboBox*>(f.page()->table()->cellWidget(0, 5));
    register_status->setCurrentIndex(register_status->findText(QStringLiteral("In Progress")));
    f.tabs()->setCurrentIndex(1);
    QCOMPARE(f.find<QComboBox>("closeout_status_combo")->currentText(), QStringLiteral("In Progress"));

    Fixture::type_into(f.notes(), 0, 1, QStringLiteral("N1"));
    Fixture::type_into(f.notes(), 1, 1, QStringLiteral("N2"));
    // An empty number followed by a description has to end up as one attachment: together with
    // DOC-2, two are expected below.
    Fixture::type_into(f.attachments(), 0, 1, QStringLiteral(""));
    Fixture::type_into(f.attachments(), 0, 3, QStringLiteral("No number"));
    Fixture::type_into(f.attachments(), 1, 1, QStringLiteral("DOC-2"));
    const qint64 id = f.closeout(0)->id;

    f.notes()->setCurrentCell(1, 1);
    // The answer is queued before the call, because the deletion asks its question straight away.
    f.hook.answer_question(true);
    f.page()->delete_closeout_note();
    // Notes are counted from 1 for the user, so table row 1 is note 2.
    QCOMPARE(f.hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete the note 2?"));
    QCOMPARE(get_closeout_notes(f.app->project_db, id).size(), 1);

    f.attachments()->setCurrentCell(0, 3);
    f.hook.answer_question(false);
    f.page()->delete_attachment();
    // An attachment without a number is named by its place, again from 1: row 0 is "Attachment 1".
    QCOMPARE(f.hook.shown_of(Kind::Question).last().text, QStringLiteral("Are you sure you want to delete 'Attachment 1'?"));
    // The question was answered with no, so both attachments remain.
    QCOMPARE(get_closeout_attachments(f.app->project_db, id).size(), 2);

    f.hook.answer_question(true);
    f.page()->clear_all_attachments();
    QCOMPARE(f.hook.shown_of(Kind::Question).last().title, QStringLiteral("Confirm Clear All"));
    QVERIFY(get_closeout_attachments(f.app->project_db, id).isEmpty());
    // Only the blank row is left, ready for the next entry.
    QCOMPARE(f.attachments()->rowCount(), 1);
    QCOMPARE(f.app->statusBar()->currentMessage(), QStringLiteral("All attachments cleared"));
    QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
}

void TestActionsCloseout::closeout_survives_reopen()
{
    Fixture f;
    f.open();
    f.select_action(0);
    f.doc_number()->setText(QStringLiteral("CO-1"));
    emit f.doc_number()->editingFinished();
    f.response()->setPlainText(QStringLiteral("Done"));
    // Names containing "approver" get Bob and the others Ann, so originator and reviewer are Ann
    // while approver and client approver are Bob. Mixed-up columns between these two groups would
    // show after reopening.
    for (const char* name : {"closeout_originator", "closeout_reviewer", "closeout_approver", "closeout_client_approver"})
        f.person(name)->setCurrentIndex(f.person(name)->findData(QString::fromLatin1(name).contains(QLatin1String("approver")) ? f.bob : f.ann));
    Fixture::type_into(f.notes(), 0, 1, QStringLiteral("Kept"));
    f.app->close_project();
    // Frees the old application before reopen() builds the next; otherwise two of them would exist
    // for a moment.
    f.app.reset();

    f.reopen();
    f.select_action(0);
    QCOMPARE(f.doc_number()->text(), QStringLiteral("CO-1"));
    // The revision was never edited. Its proposed 0 was stored with the rest when the document
    // number was saved.
    QCOMPARE(f.revision()->text(), QStringLiteral("0"));
    QCOMPARE(f.response()->toPlainText(), QStringLiteral("Done"));
    QCOMPARE(f.person("closeout_originator")->currentText(), QStringLiteral("Ann"));
    QCOMPARE(f.person("closeout_reviewer")->currentText(), QStringLiteral("Ann"));
    QCOMPARE(f.person("closeout_approver")->currentText(), QStringLiteral("Bob"));
    QCOMPARE(f.person("closeout_client_approver")->currentText(), QStringLiteral("Bob"));
    QCOMPARE(f.notes()->item(0, 1)->text(), QStringLiteral("Kept"));
}

void TestActionsCloseout::typing_not_yet_finished_is_stored_on_close()
{
    Fixture f;
    f.open();
    f.select_action(1);
    f.revision()->setFocus();
    f.revision()->selectAll();
    // Neither Return nor a change of focus follows, so the field never reports that editing has
    // finished.
    QTest::keyClicks(f.revision(), QStringLiteral("C"));
    // Closing has to collect the pending text while the connection is still open.
    f.app->close_project();
    // A new connection to the file shows what was really stored, independent of anything the
    // application still holds.
    Connection reopened = Connection::open(f.study);
    QCOMPARE(get_action_closeout(reopened, f.actions[1]).value_or(ActionCloseout{}).revision,
             std::optional<QString>(QStringLiteral("C")));
}

void TestActionsCloseout::replace_keeps_the_attachment_data()
{
    // Both rows expect the attachment's details and mark-up to stay; they differ in whether a PDF
    // arrives and what is reported.
    QTest::addColumn<bool>("readable");
    QTest::newRow("readable file") << true;
    QTest::newRow("unreadable file") << false;
}

void TestActionsCloseout::replace_keeps_the_attachment()
{
    QFETCH(bool, readable);
    Fixture f;
    f.open();
    f.select_action(0);
    // An attachment typed in by hand has no PDF yet. That is why the unreadable case can expect it
    // to be still empty at the end.
    Fixture::type_into(f.attachments(), 0, 1, QStringLiteral("ICD-7"));
    Fixture::type_into(f.attachments(), 0, 2, QStringLiteral("B"));
    Fixture::type_into(f.attachments(), 0, 3, QStringLiteral("Loop check"));
    // Typing the attachment has created the closeout, so the page has an id to read here.
    const qint64 id = get_closeout_attachments(f.app->project_db, *f.page()->current_closeout_id()).at(0).id;
    Connection c = f.app->project_db;
    AnnotationRecord mark;
    mark.kind = QStringLiteral("text");
    mark.x = 10;
    mark.y = 10;
    mark.text = QStringLiteral("mark");
    // The mark goes straight into the database, past the page. It can only appear in the overlay
    // once the pane loads the attachment.
    QVERIFY(insert_annotation(c, QStringLiteral("attachment"), id, mark).has_value());
    const QString path = readable ? f.write_pdf(QStringLiteral("new.pdf")) : f.env.path(QStringLiteral("none.pdf"));
    // The attachment to replace is the one in the current row; the column does not matter.
    f.attachments()->setCurrentCell(0, 2);
    f.hook.answer_file(path);
    f.page()->replace_attachment();
    // Replacing runs through the same controller as importing, so the end is awaited in the same
    // way.
    QTRY_VERIFY(!f.page()->attach_import_controller()->is_running());

    const QList<CloseoutAttachment> after = get_closeout_attachments(f.app->project_db, *f.page()->current_closeout_id());
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().document_number, QStringLiteral("ICD-7"));
    QCOMPARE(after.first().revision, std::optional<QString>(QStringLiteral("B")));
    QCOMPARE(after.first().description, std::optional<QString>(QStringLiteral("Loop check")));
    // Mark-up is found by the attachment's id, so the replacement must write into the existing
    // row.
    QCOMPARE(get_annotations(f.app->project_db, QStringLiteral("attachment"), id).size(), 1);
    const QByteArray pdf = get_closeout_attachment_pdf(f.app->project_db, id).value_or(QByteArray());
    if (readable) {
        QVERIFY(pdf.startsWith("%PDF"));
        QCOMPARE(f.app->statusBar()->currentMessage(), QStringLiteral("Attachment replaced"));
        QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
        // The row is still current, so its new PDF is shown with its mark-up.
        QVERIFY(f.viewer_shown());
        QCOMPARE(f.pane()->owner_id(), id);
        QCOMPARE(f.pane()->overlay()->annotations().size(), 1);

        // Replacing the PDF on show swaps it in place: same pane, zoom and mark-up.
        f.pane()->zoom_in();
        // The first PDF has two pages and this one three, so the page count tells which of them is
        // on show.
        f.hook.answer_file(f.write_pdf(QStringLiteral("three.pdf"), 3));
        f.page()->replace_attachment();
        QTRY_VERIFY(!f.page()->attach_import_controller()->is_running());
        QCOMPARE(f.pane()->viewer()->page_sizes().size(), 3);
        // Zooming in has set a custom zoom. Showing the attachment from scratch would have put it
        // back to fit to width.
        QCOMPARE(f.pane()->viewer()->zoomMode(), QPdfView::ZoomMode::Custom);
        QCOMPARE(f.pane()->overlay()->annotations().size(), 1);
        QCOMPARE(pdf_page_sizes(get_closeout_attachment_pdf(f.app->project_db, id).value_or(QByteArray())).size(), 3);
        QCOMPARE(get_closeout_attachments(f.app->project_db, *f.page()->current_closeout_id()).first().document_number,
                 QStringLiteral("ICD-7"));
    } else {
        QVERIFY(!f.viewer_shown());
        QVERIFY(pdf.isEmpty());
        QCOMPARE(f.hook.shown_of(Kind::Warning).size(), 1);
        // A failed replacement has its own title, unlike the "Error" of a failed import.
        QCOMPARE(f.hook.shown_of(Kind::Warning).first().title, QStringLiteral("Replace Error"));
        QVERIFY(f.hook.shown_of(Kind::Warning).first().text.startsWith(QStringLiteral("Failed to replace attachment: ")));
    }
}

void TestActionsCloseout::closing_during_import_stores_nothing_further()
{
    Fixture f;
    f.open();
    f.select_action(0);
    PdfImportController* controller = f.page()->attach_import_controller();
    // Nothing ever releases this semaphore, so acquiring it simply waits until the timeout. The
    // read function holds it by reference, so no read may go on after this test returns.
    QSemaphore second_read;
    // The files need not exist, since this function replaces the reading. The second file takes
    // 300 ms, which leaves time to close the project while it is being read.
    controller->set_read_function([&second_read](const QString& path) {
        if (path.endsWith(QStringLiteral("2.pdf")))
            second_read.tryAcquire(1, 300);
        // An empty error text marks the read as successful.
        return ReadPdfResult{fixtures::numbered_pdf(1), QString()};
    });
    QStringList paths;
    for (int i = 1; i <= 4; ++i)
        paths << f.env.path(QStringLiteral("file%1.pdf").arg(i));
    f.hook.answer_files(paths);
    f.page()->import_attach_pdfs();
    // Waits until the first file is stored; from then on the import is held up by the slow second
    // one.
    QTRY_COMPARE(test::count_rows(f.app->project_db, QStringLiteral("action_closeout_attachments")), 1);
    f.app->close_project();
    // Closing must end the import itself and not leave it to run out.
    QVERIFY(!controller->is_running());
    // Gives a result that is still on its way the chance to arrive, so a late store would show in
    // the count below.
    QTest::qWait(100);
    Connection reopened = Connection::open(f.study);
    // The first file stays and nothing is added: neither the one being read at the time of closing
    // nor the two still waiting.
    QCOMPARE(test::count_rows(reopened, QStringLiteral("action_closeout_attachments")), 1);
}

namespace {

// Lists the entries in display order, so one comparison covers names, order and number.
QStringList item_texts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Mark-up is stored under an owner kind and an owner id; this is the kind used for closeout
// attachments.
const QString KIND = QStringLiteral("attachment");

} // namespace

void TestActionsCloseout::attachments_are_viewed_and_marked_up_in_place()
{
    Fixture f;
    f.open();
    f.select_action(0);
    QVERIFY(!f.pane()); // made when the first attachment is shown
    QVERIFY(!f.viewer_shown());
    // The two files have 3 and 2 pages, so the page count shows which one the viewer holds.
    f.import_files({f.write_pdf(QStringLiteral("A.pdf"), 3), f.write_pdf(QStringLiteral("B.pdf"), 2)});
    const QList<CloseoutAttachment> attached = f.attached();
    QCOMPARE(attached.size(), 2);

    // The last file imported is shown, all its pages stacked.
    DrawingEditPane* pane = f.pane();
    QVERIFY(pane);
    QVERIFY(f.viewer_shown());
    QCOMPARE(pane->owner_kind(), KIND);
    QVERIFY(pane->multi_page());
    QCOMPARE(pane->owner_id(), attached[1].id);
    QCOMPARE(pane->viewer()->pageMode(), QPdfView::PageMode::MultiPage);
    QCOMPARE(pane->viewer()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    QCOMPARE(pane->viewer()->page_sizes().size(), 2);
    QCOMPARE(f.page()->shown_attachment_id(), std::optional<qint64>(attached[1].id));

    // Marked up in place: the label belongs to the attachment.
    f.add_label(1, 100, 600, QStringLiteral("Seen on site"));
    const QList<AnnotationRecord> marks = get_annotations(f.app->project_db, KIND, attached[1].id);
    QCOMPARE(marks.size(), 1);
    // Pages are counted from 0, so this is the second page, the one the label was placed on.
    QCOMPARE(marks[0].page_index, 1);
    QCOMPARE(marks[0].text, std::optional<QString>(QStringLiteral("Seen on site")));

    // From here on only showing: nothing is written.
    exec(f.app->project_db, QStringLiteral("CREATE TEMP TABLE writes (n INTEGER)"));
    // Three tables times three events give nine triggers. Both arguments go into a single arg()
    // call, which fills every %1 and %2 in one pass.
    for (const char* table :
         {"action_closeouts", "action_closeout_attachments", "action_closeout_attachment_annotations"})
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            exec(f.app->project_db,
                 QStringLiteral("CREATE TEMP TRIGGER count_%1_%2 AFTER %1 ON %2 "
                                "BEGIN INSERT INTO writes VALUES (1); END")
                     .arg(QString::fromLatin1(event), QString::fromLatin1(table)));

    // Another row shows its own attachment in the same pane, without the other's mark-up.
    f.attachments()->setCurrentCell(0, 2);
    // The pane is made once and then reused: the same pointer, with another owner.
    QCOMPARE(f.pane(), pane);
    QCOMPARE(pane->owner_id(), attached[0].id);
    QCOMPARE(pane->viewer()->page_sizes().size(), 3);
    QVERIFY(pane->overlay()->annotations().isEmpty());
    f.attachments()->setCurrentCell(1, 3);
    // The label is loaded again from the database, having been absent while the other attachment
    // was on show.
    QCOMPARE(pane->overlay()->annotations().size(), 1);

    // The blank row shows the placeholder, and the hidden pane lets go of the document and mark-up.
    f.attachments()->setCurrentCell(2, 1);
    QVERIFY(!f.viewer_shown());
    // Hiding the pane is not enough. A document left in it would stay in memory and could still be
    // turned or marked.
    QVERIFY(!pane->viewer()->has_pdf());
    QVERIFY(pane->viewer()->pdf_bytes().isEmpty());
    QVERIFY(pane->overlay()->annotations().isEmpty());
    QCOMPARE(f.page()->shown_attachment_id(), std::nullopt);

    // So does another action without attachments; coming back shows the first attachment again.
    f.attachments()->setCurrentCell(1, 1);
    QVERIFY(f.viewer_shown());
    f.select_action(1);
    QVERIFY(!f.viewer_shown());
    QVERIFY(!pane->viewer()->has_pdf());
    f.select_action(0);
    QVERIFY(f.viewer_shown());
    QCOMPARE(f.pane(), pane);
    // The second attachment was current before the action changed, but coming back starts at the
    // first row and does not remember the old one.
    QCOMPARE(pane->owner_id(), attached[0].id);
    // Covers all the switching since the triggers were made: rows, the blank row and both changes
    // of action.
    QCOMPARE(test::count_rows(f.app->project_db, QStringLiteral("writes")), 0);
    QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
}

void TestActionsCloseout::viewer_menu_turns_and_fits()
{
    Fixture f;
    f.open();
    f.select_action(0);
    // The test PDF has two pages, each 612 wide and 792 high.
    f.import_files({f.write_pdf(QStringLiteral("Turn.pdf"))});
    const qint64 id = f.attached().at(0).id;
    f.add_label(0, 100, 700, QStringLiteral("Valve"));
    // Taken from the database, because the mouse click rounds to pixels and the stored position
    // need not be exactly (100, 700).
    const AnnotationRecord before = get_annotations(f.app->project_db, KIND, id).at(0);
    // Reads the stored PDF afresh on each call, so the sizes are those in the file and not those
    // on screen.
    auto stored_sizes = [&] {
        return pdf_page_sizes(get_closeout_attachment_pdf(f.app->project_db, id).value_or(QByteArray()));
    };

    QStringList offered;
    // Prepared first, because the emit on the next line does not return until the menu has closed.
    pick_in_next_menu(QStringLiteral("Rotate 90° Clockwise"), &offered);
    emit f.pane()->viewer()->customContextMenuRequested(QPoint(60, 60));
    QCOMPARE(offered,
             (QStringList{QStringLiteral("Fit to View"), QStringLiteral("Rotate 90° Clockwise"),
                          QStringLiteral("Rotate 90° Anti-Clockwise")}));
    // All pages turn, not just the one under the pointer: both go from 612 by 792 to 792 by 612.
    QCOMPARE(stored_sizes(), (QList<QSizeF>{QSizeF(792, 612), QSizeF(792, 612)}));
    QCOMPARE(f.pane()->viewer()->page_sizes().value(0), QSizeF(792, 612));
    AnnotationRecord after = get_annotations(f.app->project_db, KIND, id).at(0);
    // A clockwise quarter turn takes (x, y) on a W wide page to (y, W - x), and the label turns.
    QCOMPARE(after.x, before.y);
    // With y counted upwards, a label at about (100, 700) on the 612 wide page moves to about
    // (700, 512).
    QCOMPARE(after.y, 612 - before.x);
    QCOMPARE(after.rotation, 90.0);
    QCOMPARE(f.pane()->overlay()->annotations().at(0).rotation, 90.0);
    QCOMPARE(f.app->statusBar()->currentMessage(), QStringLiteral("Attachment rotated 90° clockwise"));

    // The helper adds to the list, so the entries of the first menu are removed.
    offered.clear();
    pick_in_next_menu(QStringLiteral("Rotate 90° Anti-Clockwise"), &offered);
    emit f.pane()->viewer()->customContextMenuRequested(QPoint(60, 60));
    QCOMPARE(stored_sizes().value(0), QSizeF(612, 792));
    after = get_annotations(f.app->project_db, KIND, id).at(0);
    // The turn back computes from the turned position with the page width of 792, so the result
    // may carry a tiny rounding error and is compared with a tolerance.
    QVERIFY(std::abs(after.x - before.x) < 1e-9 && std::abs(after.y - before.y) < 1e-9);
    QCOMPARE(after.rotation, 0.0);
    QCOMPARE(f.app->statusBar()->currentMessage(), QStringLiteral("Attachment rotated 90° anti-clockwise"));

    // Leaves fit to width first, so that the menu entry has something to restore.
    f.pane()->zoom_in();
    QCOMPARE(f.pane()->viewer()->zoomMode(), QPdfView::ZoomMode::Custom);
    pick_in_next_menu(QStringLiteral("Fit to View"), &offered);
    emit f.pane()->viewer()->customContextMenuRequested(QPoint(60, 60));
    QCOMPARE(f.pane()->viewer()->zoomMode(), QPdfView::ZoomMode::FitToWidth);

    // The pane's own turn button is confirmed the same way.
    f.app->statusBar()->clearMessage();
    f.pane()->findChild<QAction*>(QStringLiteral("action_rotate_anticlockwise"))->trigger();
    // The page was upright again, so one anti-clockwise turn makes it 792 wide. A turn done twice,
    // once by the pane and once by the page, would show 612.
    QCOMPARE(stored_sizes().value(0), QSizeF(792, 612));
    QCOMPARE(f.app->statusBar()->currentMessage(), QStringLiteral("Attachment rotated 90° anti-clockwise"));

    // With the placeholder up nothing is turned.
    f.attachments()->setCurrentCell(1, 1);
    QVERIFY(!f.viewer_shown());
    // Called directly, since the menu belongs to the viewer, which is now hidden. The attachment
    // still exists, but it is not on show, so it must stay as it is.
    f.page()->rotate_attachment();
    QCOMPARE(stored_sizes().value(0), QSizeF(792, 612));
    QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
}

void TestActionsCloseout::failed_turn_is_reported()
{
    Fixture f;
    f.open();
    f.select_action(0);
    f.import_files({f.write_pdf(QStringLiteral("Stuck.pdf"))});
    const qint64 id = f.attached().at(0).id;
    // The label gives the failed turn something it could leave half done: the page unturned but
    // the mark-up moved.
    f.add_label(0, 100, 700, QStringLiteral("Unturned"));
    const QByteArray pdf = get_closeout_attachment_pdf(f.app->project_db, id).value_or(QByteArray());
    // Refuses only the write of the PDF; mark-up lives in another table, so its own update would
    // still go through.
    exec(f.app->project_db,
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON action_closeout_attachments "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    // Removes the message of the import, so an empty status bar below means that no success was
    // reported.
    f.app->statusBar()->clearMessage();
    f.page()->rotate_attachment();
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Rotation Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to rotate attachment: ")));
    QVERIFY(warnings.first().text.contains(QStringLiteral("refused by test")));
    QVERIFY(f.app->statusBar()->currentMessage().isEmpty());
    // Compared byte for byte, so even a PDF rewritten without a turn would be noticed.
    QCOMPARE(get_closeout_attachment_pdf(f.app->project_db, id).value_or(QByteArray()), pdf);
    // The PDF and its mark-up have to turn together or not at all.
    QCOMPARE(get_annotations(f.app->project_db, KIND, id).at(0).rotation, 0.0);
    // The screen must agree with the file, so the overlay may not keep the turn either.
    QCOMPARE(f.pane()->overlay()->annotations().at(0).rotation, 0.0);
}

void TestActionsCloseout::failed_tool_bar_turn_is_logged_as_the_page_turn_data()
{
    QTest::addColumn<QString>("action");
    // The function name expected in the error log; it tells the two directions apart.
    QTest::addColumn<QString>("function");
    QTest::newRow("clockwise") << QStringLiteral("action_rotate_clockwise") << QStringLiteral("rotate_attachment");
    QTest::newRow("anti-clockwise") << QStringLiteral("action_rotate_anticlockwise")
                                    << QStringLiteral("rotate_attachment_anti");
}

void TestActionsCloseout::failed_tool_bar_turn_is_logged_as_the_page_turn()
{
    QFETCH(QString, action);
    QFETCH(QString, function);
    Fixture f;
    f.open();
    f.select_action(0);
    f.import_files({f.write_pdf(QStringLiteral("Stuck.pdf"))});
    const qint64 id = f.attached().at(0).id;
    const QByteArray pdf = get_closeout_attachment_pdf(f.app->project_db, id).value_or(QByteArray());
    exec(f.app->project_db,
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON action_closeout_attachments "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    f.app->statusBar()->clearMessage();
    // The turn starts from the pane's own button here, where the test before called the page
    // directly. Message and log must come out the same.
    f.pane()->findChild<QAction*>(action)->trigger();
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    // The pane and the page both take part in this turn, but only one of them may report it.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Rotation Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to rotate attachment: ")));
    QVERIFY(f.app->statusBar()->currentMessage().isEmpty());
    QCOMPARE(get_closeout_attachment_pdf(f.app->project_db, id).value_or(QByteArray()), pdf);
    // The highest id is the latest entry. Unit and function are joined with a space, as in
    // "actions_view rotate_attachment".
    QCOMPARE(scalar_text(f.app->project_db,
                         QStringLiteral("SELECT unit || ' ' || function FROM errorlogs ORDER BY id DESC LIMIT 1")),
             std::optional<QString>(QStringLiteral("actions_view ") + function));
    // No second entry under the pane's own name, not even an older one than the entry checked
    // above.
    QCOMPARE(scalar_int(f.app->project_db,
                        QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'DrawingEditPane'")),
             std::optional<qint64>(0));
}

void TestActionsCloseout::attachment_context_menu_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("offered");
    // Replacing needs a stored attachment, so the blank row below leaves that entry out while the
    // others stay.
    QTest::newRow("stored row") << 0
                                << QStringList{QStringLiteral("Import PDFs"), QStringLiteral("Replace Document"),
                                               QStringLiteral("-"), QStringLiteral("Clear All")};
    QTest::newRow("blank row") << 1
                               << QStringList{QStringLiteral("Import PDFs"), QStringLiteral("-"),
                                              QStringLiteral("Clear All")};
}

void TestActionsCloseout::attachment_context_menu()
{
    QFETCH(int, row);
    QFETCH(QStringList, offered);
    Fixture f;
    f.open();
    f.select_action(0);
    Fixture::type_into(f.attachments(), 0, 1, QStringLiteral("ICD-7"));
    // The current cell differs from the clicked one in its column, and for the blank row in its
    // row too, so the checks at the end cannot pass by chance.
    f.attachments()->setCurrentCell(0, 3);
    QStringList shown;
    // An empty text chooses nothing: the helper lists the entries and closes the menu.
    pick_in_next_menu(QString(), &shown);
    // The signal carries a position in the table's viewport, and visualRect gives the cell in
    // those same coordinates.
    const QRect cell = f.attachments()->visualRect(f.attachments()->model()->index(row, 2));
    emit f.attachments()->customContextMenuRequested(cell.center());
    QCOMPARE(shown, offered);
    // The clicked cell became current first.
    QCOMPARE(f.attachments()->currentRow(), row);
    QCOMPARE(f.attachments()->currentColumn(), 2);
}

void TestActionsCloseout::pane_follows_the_project_connection()
{
    Fixture f;
    f.open();
    f.select_action(0);
    f.import_files({f.write_pdf(QStringLiteral("Kept.pdf"))});
    const qint64 id = f.attached().at(0).id;
    QVERIFY(f.viewer_shown());

    // Save As: the page stays, and mark-up goes on into the copy.
    const QString copy = f.env.path(QStringLiteral("copy.db"));
    // The file name for Save As is queued before the call that asks for it.
    f.hook.answer_file(copy);
    f.app->save_as_project();
    QCOMPARE(f.app->project_db_file, std::optional<QString>(copy));
    QVERIFY(f.viewer_shown());
    // Save As gives the application another database. A pane still holding the old connection
    // would go on writing into the original file.
    QVERIFY(f.pane()->project_db().same_database(f.app->project_db));
    f.add_label(0, 100, 700, QStringLiteral("In the copy"));
    QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
    // Ids are the same in the copy, so the attachment is found under the id read before saving.
    QCOMPARE(get_annotations(f.app->project_db, KIND, id).size(), 1);

    // Closing the project: the pane lets go of the document it showed.
    f.app->close_project();
    QVERIFY(!f.viewer_shown());
    QVERIFY(!f.pane()->viewer()->has_pdf());
    QVERIFY(f.pane()->overlay()->annotations().isEmpty());
    Connection original = Connection::open(f.study);
    // The label was placed after Save As, so the original file must not contain it.
    QVERIFY(get_annotations(original, KIND, id).isEmpty());
    original.close();

    // Opening the copy again shows the attachment with its mark-up, on the new connection.
    f.app->_open_recent_file(copy);
    // The same steps as in reopen(), but within the running application, so the pane made earlier
    // is used again.
    f.app->show_view(8);
    f.tabs()->setCurrentIndex(1);
    f.select_action(0);
    QVERIFY(f.viewer_shown());
    QVERIFY(f.pane()->project_db().same_database(f.app->project_db));
    QCOMPARE(f.pane()->overlay()->annotations().size(), 1);
}

void TestActionsCloseout::status_changes_show_without_reopening()
{
    Fixture f;
    f.open();
    f.select_action(1);
    f.app->open_closeout_status_window();
    auto* window = f.app->findChild<CloseoutStatusManagerWindow*>();
    QVERIFY(window);
    // Column 1 holds the status name. Each edit has to reach the combos on the page by itself,
    // with the status window still open.
    window->table()->item(4, 1)->setText(QStringLiteral("Deferred"));
    window->table()->item(3, 1)->setText(QStringLiteral("Done"));
    const QStringList renamed = QStringLiteral("Open,In Progress,Resolved,Done,Deferred").split(QLatin1Char(','));
    QCOMPARE(item_texts(f.find<QComboBox>("closeout_status_combo")), renamed);
    // Filling the combo again must not lose the action's own status, and must not take the change
    // of entries for a choice by the user.
    QCOMPARE(f.find<QComboBox>("closeout_status_combo")->currentText(), QStringLiteral("Open"));
    auto* register_status = qobject_cast<QComboBox*>(f.page()->table()->cellWidget(0, 5));
    QVERIFY(register_status);
    // The register has a combo of its own in every row, so it needs the new names as well as the
    // Management tab.
    QCOMPARE(item_texts(register_status), renamed);
    QCOMPARE(f.selector()->currentIndex(), 1); // the action shown stays shown

    // A move shows at once too.
    window->table()->selectRow(4);
    // Ctrl+Up moves the selected status one place up, so Deferred at row 4 changes places with
    // Done at row 3.
    QTest::keyClick(window->table(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(item_texts(f.find<QComboBox>("closeout_status_combo")),
             QStringLiteral("Open,In Progress,Resolved,Deferred,Done").split(QLatin1Char(',')));
    // The combos are filled twice in this test while the second action is shown, and neither time
    // may create a closeout for it.
    QCOMPARE(f.closeouts(), 0); // reloading stored nothing
    QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
    window->close();
}

TOLVANE_TEST_MAIN(TestActionsCloseout)
#include "test_actions_closeout.moc"
