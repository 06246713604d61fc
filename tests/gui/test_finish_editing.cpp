// Whatever is typed and not yet stored (a field that stores on losing focus, a cell editor still
// open) reaches the file by every route that closes or replaces the project; windows and pages
// that are destroyed with an editor open commit nothing into half-destroyed objects.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "dialogs/risk_ranking_manager_window.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "test_support.h"
#include "views/drawings_manager.h"
#include "views/review_manager.h"
#include "widgets/message_box.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>

using namespace tolvane;

namespace {

// Runs a real ReviewApp on temporary study files and leaves text typed but unstored in one of its
// editors. For each combination of editor and route, pending_edit supplies the typing step, the
// query and the expected text; the test shows that the file lacks the text, takes the route, and
// then finds it there. The reading goes through a connection of its own, so text held only in a
// widget cannot pass for stored text. Two further tests cover teardown: closing a setup window
// keeps the open cell's text, while destroying the main window outright drops it.
const QString TYPED = QStringLiteral("Typed before closing");

// Opens a second, read-only connection to the file for each call, so the answer shows what has
// been committed and not what the app still holds. The optional is handed on as it is: compared
// with a plain string, an empty one counts as different.
std::optional<QString> read_text(const QString& path, const QString& sql)
{
    Connection connection = Connection::open(path, Connection::OpenMode::ReadOnly);
    const std::optional<QString> value = scalar_text(connection, sql);
    connection.close();
    return value;
}

// Opens the editor of a cell as a double click does and types into it without committing.
void type_into_open_editor(QTableWidget* table, int row, int column, const QString& text)
{
    // A failing check here leaves only this helper and the caller carries on, so a caller that
    // depends on the open editor has to ask QTest whether the test has failed.
    QVERIFY(table);
    const QModelIndex index = table->model()->index(row, column);
    table->setCurrentIndex(index);
    table->edit(index);
    // While a cell is being edited, indexWidget returns its editor, which gives the tests a way to
    // reach it without knowing the delegate.
    QWidget* editor = table->indexWidget(index);
    QVERIFY2(editor, "no cell editor opened");
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // findText gives -1 for a choice that is not in the list; that clears the combo box, and
        // the comparison below then fails instead of leaving the old value selected.
        combo->setCurrentIndex(combo->findText(text));
        QCOMPARE(combo->currentText(), text);
        return;
    }
    // No Return or Tab follows, because either would commit the cell and leave the route under
    // test nothing to store.
    QTest::keyClicks(editor, text);
}

// One kind of unfinished typing, together with the means to find it in the file. The query has to
// work on the small study and also on a copy made by "save as".
struct PendingEdit
{
    // Leaves something typed and not yet stored on the page it goes to.
    std::function<void(ReviewApp&)> start;
    // The SQL whose single text result is what the file must hold afterwards.
    QString check_sql;
    // TYPED for the free-text editors; the attendance kind has "Absent" instead, since its editor
    // offers fixed choices.
    QString expected;
};

// Maps a kind's name to its typing step, query and expected text. A name without a branch gives an
// empty start function, which the test checks for before calling it. A new kind needs a branch
// here and an entry in the list of the _data function.
PendingEdit pending_edit(const QString& kind)
{
    if (kind == QStringLiteral("project field"))
        return {[](ReviewApp& app) {
                    app.show_view(1);
                    auto* field = app.findChild<QLineEdit*>(QStringLiteral("project_name_edit"));
                    // The field stores on losing focus, so it must first have the focus; keys sent
                    // to an unfocused field would leave nothing for a route to trigger.
                    field->setFocus();
                    QTest::keyClicks(field, TYPED);
                },
                QStringLiteral("SELECT project_name FROM project_info WHERE id = 1"), TYPED};
    if (kind == QStringLiteral("node description"))
        return {[](ReviewApp& app) {
                    app.show_view(6);
                    auto* field = app.findChild<QTextEdit*>(QStringLiteral("node_description_edit"));
                    field->setFocus();
                    QTest::keyClicks(field, TYPED);
                },
                QStringLiteral("SELECT description FROM nodes"), TYPED};
    if (kind == QStringLiteral("worksheet cell"))
        return {[](ReviewApp& app) {
                    app.show_view(7);
                    QTableWidget* deviations = app.review_manager->table(ReviewManager::Sheet::Deviations);
                    // Selecting a deviation is what fills the causes table, and the row count is
                    // then polled because the rows may arrive later.
                    deviations->setCurrentCell(0, 1);
                    QTableWidget* causes = app.review_manager->table(ReviewManager::Sheet::Causes);
                    QTRY_COMPARE(causes->rowCount(), 2);
                    // The study holds one cause, so row 1 of the two is the blank row and storing
                    // it inserts a record. That is why the query below takes the cause with the
                    // highest id.
                    type_into_open_editor(causes, 1, 1, TYPED);
                },
                QStringLiteral("SELECT cause_text FROM causes ORDER BY id DESC LIMIT 1"), TYPED};
    if (kind == QStringLiteral("review note cell"))
        return {[](ReviewApp& app) {
                    app.show_view(7);
                    app.review_manager->table(ReviewManager::Sheet::Deviations)->setCurrentCell(0, 1);
                    QTableWidget* causes = app.review_manager->table(ReviewManager::Sheet::Causes);
                    QTRY_COMPARE(causes->rowCount(), 2);
                    // Notes follow the selected cause as causes follow the deviation, so the two
                    // selections must be made in this order, each waiting for its table to fill.
                    causes->setCurrentCell(0, 1);
                    QTableWidget* notes = app.review_manager->table(ReviewManager::Sheet::Notes);
                    QTRY_COMPARE(notes->rowCount(), 1);
                    type_into_open_editor(notes, 0, 1, TYPED);
                },
                QStringLiteral("SELECT note_text FROM review_notes"), TYPED};
    if (kind == QStringLiteral("participant cell"))
        return {[](ReviewApp& app) {
                    app.show_view(2);
                    auto* table = app.findChild<QTableWidget*>(QStringLiteral("participants_table"));
                    type_into_open_editor(table, 0, 1, TYPED);
                },
                QStringLiteral("SELECT name FROM participants"), TYPED};
    if (kind == QStringLiteral("attendance cell"))
        return {[](ReviewApp& app) {
                    app.show_view(3);
                    app.findChild<QTableWidget*>(QStringLiteral("sessions_table"))->setCurrentCell(0, 1);
                    auto* attendance = app.findChild<QTableWidget*>(QStringLiteral("attendance_table"));
                    QTRY_COMPARE(attendance->rowCount(), 1);
                    // This cell's editor is a combo box, so the helper picks the entry and returns
                    // with the editor still open.
                    type_into_open_editor(attendance, 0, 2, QStringLiteral("Absent"));
                },
                QStringLiteral("SELECT status FROM session_attendance"), QStringLiteral("Absent")};
    if (kind == QStringLiteral("drawing label"))
        return {[](ReviewApp& app) {
                    // The drawing goes straight into the project database before its page is
                    // shown, so the page has a row for it when the selection below is made.
                    insert_drawing(app.project_db, QStringLiteral("D-001"), QString(), QString(), fixtures::numbered_pdf(1));
                    app.show_view(4);
                    // From the blank row to the drawing, as a click does.
                    app.drawings_manager->table()->setCurrentCell(1, 1);
                    // Making a cell current that already is current emits no signal; coming from
                    // row 1 guarantees a real change, which loads the drawing into the pane.
                    app.drawings_manager->table()->setCurrentCell(0, 1);
                    DrawingEditPane* pane = app.drawings_manager->pane();
                    QVERIFY(pane);
                    // The PDF point below can only be turned into a viewport position once the
                    // viewer knows its page sizes.
                    QTRY_VERIFY(!pane->viewer()->page_sizes().isEmpty());
                    pane->findChild<QAction*>(QStringLiteral("action_add_text"))->trigger();
                    const std::optional<ViewportPosition> at = pdf_to_viewport(*pane->viewer(), 0, 100, 500);
                    QVERIFY(at);
                    // With the add-text action triggered, a click on the page opens the inline
                    // editor at that spot. QPoint takes whole pixels, hence the rounding.
                    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(qRound(at->x), qRound(at->y)));
                    QLineEdit* editor = pane->overlay()->inline_editor();
                    QVERIFY(editor);
                    // Waits for the focus to arrive, so that a route which takes it away causes a
                    // true loss of focus.
                    QTRY_VERIFY(editor->hasFocus());
                    QTest::keyClicks(editor, TYPED);
                },
                QStringLiteral("SELECT text FROM drawing_annotations"), TYPED};
    if (kind == QStringLiteral("risk ranking cell"))
        return {[](ReviewApp& app) {
                    app.show_view(1);
                    app.findChild<QTabWidget*>(QStringLiteral("project_tabs"))->setCurrentIndex(1);
                    auto* editor = app.findChild<QWidget*>(QStringLiteral("project_risk_editor"));
                    QVERIFY(editor);
                    // The search starts from the project's own risk editor and not from the app,
                    // so a table of the same name elsewhere cannot be picked up by mistake.
                    auto* table = editor->findChild<QTableWidget*>(QStringLiteral("consequences_table"));
                    type_into_open_editor(table, 0, 1, TYPED);
                },
                QStringLiteral("SELECT label FROM risk_consequence_levels ORDER BY display_order, id LIMIT 1"), TYPED};
    return {};
}

} // namespace

class TestFinishEditing final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row,
    // so the two names must change together.
    void every_route_stores_pending_typing_data();
    void every_route_stores_pending_typing();
    void setup_window_closed_while_editing();
    void main_window_destroyed_while_editing();
};

void TestFinishEditing::every_route_stores_pending_typing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("route");
    const QStringList kinds{QStringLiteral("project field"),    QStringLiteral("node description"),
                            QStringLiteral("worksheet cell"),   QStringLiteral("review note cell"),
                            QStringLiteral("participant cell"), QStringLiteral("attendance cell"),
                            QStringLiteral("risk ranking cell"), QStringLiteral("drawing label")};
    const QStringList routes{QStringLiteral("toolbar close"), QStringLiteral("window close"), QStringLiteral("file exit"),
                             QStringLiteral("file open"),     QStringLiteral("recent file"),  QStringLiteral("file new"),
                             QStringLiteral("save as")};
    // Crosses 8 kinds with 7 routes into 56 rows. Each is named after both, as in "worksheet cell,
    // save as", so a failing pair can be run alone.
    for (const QString& kind : kinds)
        for (const QString& route : routes)
            QTest::newRow(qPrintable(kind + QStringLiteral(", ") + route)) << kind << route;
}

void TestFinishEditing::every_route_stores_pending_typing()
{
    QFETCH(QString, kind);
    QFETCH(QString, route);

    test::TempEnvironment env;
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    const QString other = test::make_small_study(env, QStringLiteral("other.db"));
    // Declared before the app and therefore destroyed after it, so message boxes shown while the
    // app is closing still reach the hook, even if a failed check returns early.
    message_box::TestHook hook;
    auto app = std::make_unique<ReviewApp>();
    app->resize(1280, 800);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    // Focus changes are only delivered in an active window, and several kinds store through them.
    QApplication::setActiveWindow(app.get());
    app->_open_recent_file(study);
    QVERIFY(app->has_project());

    const PendingEdit edit = pending_edit(kind);
    QVERIFY(edit.start);
    edit.start(*app);
    // The checks inside the start function return from that function alone; without this test a
    // route would run with no pending text.
    if (QTest::currentTestFailed())
        return;
    // Nothing has reached the file yet: the route is what must store it.
    QVERIFY(read_text(study, edit.check_sql) != edit.expected);

    // The file that must end up with the text: the study itself for every route except "save as",
    // which switches to the copy.
    QString holder = study;
    if (route == QStringLiteral("toolbar close")) {
        app->findChild<QAction*>(QStringLiteral("toolbar_close_project"))->trigger();
    } else if (route == QStringLiteral("window close")) {
        app->close();
    } else if (route == QStringLiteral("file exit")) {
        app->findChild<QAction*>(QStringLiteral("action_exit"))->trigger();
    } else if (route == QStringLiteral("file open")) {
        // The answer has to be in place before the action is triggered, because the file dialog is
        // asked for within the trigger call.
        hook.answer_file(other);
        app->findChild<QAction*>(QStringLiteral("action_open"))->trigger();
        // Shows that the project really was replaced; otherwise the text could have been stored by
        // a route that then stopped halfway.
        QCOMPARE(*app->project_db_file, other);
    } else if (route == QStringLiteral("recent file")) {
        app->_open_recent_file(other);
        QCOMPARE(*app->project_db_file, other);
    } else if (route == QStringLiteral("file new")) {
        hook.answer_file(env.path(QStringLiteral("new.db")));
        app->findChild<QAction*>(QStringLiteral("action_new"))->trigger();
        QVERIFY(app->project_db_file && app->project_db_file->endsWith(QStringLiteral("new.db")));
    } else if (route == QStringLiteral("save as")) {
        holder = env.path(QStringLiteral("copy.db"));
        hook.answer_file(holder);
        app->findChild<QAction*>(QStringLiteral("action_save_as"))->trigger();
        QCOMPARE(*app->project_db_file, holder);
    }
    // Read while the app object still exists, so the route itself must have stored the text and
    // not the destructor that runs after it.
    QCOMPARE(read_text(holder, edit.check_sql), std::optional<QString>(edit.expected));
    // The message argument may be evaluated even when the check passes, so value(0) is used: on an
    // empty list it returns a default entry, where at(0) would be out of range.
    QVERIFY2(hook.shown_of(message_box::Kind::Critical).isEmpty(),
             qPrintable(hook.shown_of(message_box::Kind::Critical).value(0).text));
    app.reset();
}

void TestFinishEditing::setup_window_closed_while_editing()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    ReviewApp app;
    // Allocated with new because WA_DeleteOnClose makes the window delete itself, which must not
    // happen to an object on the stack.
    auto* window = new RiskRankingManagerWindow(app.db_connection, &app);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QPointer<RiskRankingManagerWindow> alive(window);

    // Rename the first list and close the window with the editor still open: the name is kept.
    type_into_open_editor(window->list_table(), 0, RiskRankingManagerWindow::NAME_COLUMN, QStringLiteral("Site matrix"));
    window->close();
    // Deletion after a close is deferred to the event loop, so this polls until the QPointer turns
    // null. The name is read only then, covering the destruction as well as the close.
    QTRY_VERIFY(!alive);
    QCOMPARE(scalar_text(app.db_connection,
                         QStringLiteral("SELECT name FROM risk_ranking_lists ORDER BY display_order, id LIMIT 1")),
             std::optional<QString>(QStringLiteral("Site matrix")));
}

void TestFinishEditing::main_window_destroyed_while_editing()
{
    // Destroyed outright (no close event): the open editors are dropped, not committed into pages
    // and a window that are being taken apart.
    test::TempEnvironment env;
    const QString study = test::make_small_study(env, QStringLiteral("study.db"));
    message_box::TestHook hook;
    auto app = std::make_unique<ReviewApp>();
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    app->_open_recent_file(study);
    // A child of the app, so it is destroyed along with it while its own editor is open, in
    // addition to the worksheet editor opened below.
    auto* window = new RiskRankingManagerWindow(app->db_connection, app.get());
    window->show();
    type_into_open_editor(window->list_table(), 0, RiskRankingManagerWindow::NAME_COLUMN, QStringLiteral("Site matrix"));
    pending_edit(QStringLiteral("worksheet cell")).start(*app);
    app.reset();
    // The 1 is the study's own cause. Had the open editor in the blank row been committed during
    // destruction, there would be 2.
    QCOMPARE(read_text(study, QStringLiteral("SELECT COUNT(*) FROM causes")), std::optional<QString>(QStringLiteral("1")));
}

TOLVANE_TEST_MAIN(TestFinishEditing)
#include "test_finish_editing.moc"
