// The Documents page: a document per file with all its pages, replacing, deleting and turning,
// each checked in the project file.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "test_support.h"
#include "views/documents_manager.h"
#include "widgets/message_box.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/pdf_import_controller.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace tolvane;
using message_box::Kind;

namespace {

// Runs the whole application window on a temporary project and checks the Documents page through
// its table, its viewer pane, the status bar and the project file. A test calls open() first,
// which fills a project, closes it and lets the application open it again; the helpers then read
// through the application's own connection. Message boxes and file dialogs go to the hook, so
// their answers are queued before the action that asks. Failures are forced with temporary SQLite
// triggers on that same connection, after which the stored data, the page and the messages are
// compared with the state before.
struct Fixture
{
    // Members are destroyed in reverse order, so the window goes before the hook that catches its
    // messages and before the temporary environment holding its files. Keep `env` first and `app`
    // after `hook`.
    test::TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
    QString path;

    // A project with the documents `numbers`, each a PDF of two pages, shown on the Documents page.
    void open(const QStringList& numbers = {})
    {
        // new_project() also fills in `path`, which is needed below to open the same file in the
        // application.
        Connection project = env.new_project(QStringLiteral("study.db"), &path);
        for (const QString& number : numbers)
            insert_document(project, number, QString(), QString(), fixtures::numbered_pdf(2));
        // The filling connection is closed before the application starts, so the window opens a
        // finished file with a connection of its own.
        project.close();
        app = std::make_unique<ReviewApp>();
        app->resize(1400, 900);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->_open_recent_file(path);
        app->show_view(5);
        // Drops whatever was shown while the project was opening, so that a test counting warnings
        // sees only those it caused itself.
        hook.clear_shown();
    }
    DocumentsManager* page() const { return app->documents_manager; }
    QTableWidget* table() const { return page()->table(); }
    // Hands out the application's own project connection. Triggers created as TEMP exist only in
    // the connection that made them, so tests must create them through this one for the page's
    // writes to meet them.
    Connection db() const { return app->project_db; }
    QStringList numbers() const
    {
        QStringList list;
        for (const DocumentSummary& d : get_documents(db()))
            list << d.document_number;
        return list;
    }
    // Returns the first document with this number, or 0 when there is none.
    qint64 id_of(const QString& number) const
    {
        for (const DocumentSummary& d : get_documents(db()))
            if (d.document_number == number)
                return d.id;
        return 0;
    }
    // Stops the run with qFatal() because QVERIFY can't be used in a function that returns a
    // value. The file is closed when `out` goes out of scope, so the caller gets the path of a
    // completely written file.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString file = env.path(name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }
    // The import goes on after import_pdfs() returns, so this keeps the event loop running until
    // the controller is idle, for at most 20 seconds.
    void wait_for_import() const { QTRY_VERIFY_WITH_TIMEOUT(!page()->import_controller()->is_running(), 20000); }
    QString status() const { return app->statusBar()->currentMessage(); }
    bool placeholder_shown() const { return page()->viewer_stack()->currentWidget() == page()->placeholder(); }
    // A missing document gives empty bytes, the same as an empty PDF would, so tests that care
    // about the difference also check numbers().
    QByteArray pdf(const QString& number) const { return get_document_pdf(db(), id_of(number)).value_or(QByteArray()); }
};

} // namespace

class TestDocumentsPage final : public QObject
{
    Q_OBJECT

private slots:
    void import_keeps_all_pages_in_one_document();
    void numbers_drop_only_the_lower_case_extension_data();
    void numbers_drop_only_the_lower_case_extension();
    void showing_the_page_selects_the_first_document();
    void replace_while_another_is_shown_leaves_the_pane();
    void refused_replacements_keep_the_stored_pdf_data();
    void refused_replacements_keep_the_stored_pdf();
    void refused_typing_is_reported();
    void delete_shows_the_placeholder();
    void failed_delete_keeps_the_document();
    void rotating_reports_its_direction_data();
    void rotating_reports_its_direction();
    void tool_bar_turn_is_the_page_turn_data();
    void tool_bar_turn_is_the_page_turn();
};

void TestDocumentsPage::import_keeps_all_pages_in_one_document()
{
    Fixture f;
    f.open();
    // The file choice is queued before import_pdfs(), since the dialog takes its answer from the
    // hook as soon as it is opened.
    f.hook.answer_files({f.write(QStringLiteral("Procedure.pdf"), fixtures::numbered_pdf(12))});
    f.page()->import_pdfs();
    f.wait_for_import();
    QCOMPARE(f.numbers(), QStringList{QStringLiteral("Procedure")});
    // check_pdf() gives the page count. Twelve pages in a single document show that the file was
    // not split into one document per page.
    QCOMPARE(check_pdf(f.pdf(QStringLiteral("Procedure"))), 12);
    QVERIFY(f.page()->showing_pane());
    QVERIFY(f.page()->pane()->multi_page());
    QCOMPARE(f.page()->pane()->viewer()->pageMode(), QPdfView::PageMode::MultiPage);
    QCOMPARE(f.page()->pane()->viewer()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    QCOMPARE(f.page()->pane()->viewer()->page_sizes().size(), 12);
    QCOMPARE(f.status(), QStringLiteral("Imported 1 document(s)"));
    QCOMPARE(f.hook.shown_of(Kind::OpenFile).value(0).title, QStringLiteral("Import PDFs"));
}

void TestDocumentsPage::numbers_drop_only_the_lower_case_extension_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("number");
    QTest::newRow("lower case") << QStringLiteral("Spec.pdf") << QStringLiteral("Spec");
    QTest::newRow("upper case") << QStringLiteral("Spec.PDF") << QStringLiteral("Spec.PDF");
}

void TestDocumentsPage::numbers_drop_only_the_lower_case_extension()
{
    QFETCH(QString, file);
    QFETCH(QString, number);
    Fixture f;
    f.open();
    // Calls the storing step directly, without a dialog or the import controller, so only the way
    // the number is made from the file name is tested.
    QVERIFY(f.page()->store_imported_file(file, fixtures::numbered_pdf(1), QString()));
    QCOMPARE(f.numbers(), QStringList{number});
}

void TestDocumentsPage::showing_the_page_selects_the_first_document()
{
    Fixture f;
    f.open({QStringLiteral("A"), QStringLiteral("B")});
    f.app->show_view(1);
    // The selection is cleared while another view is in front. Row 0 being current afterwards can
    // then only come from showing the page again, not from a selection left over.
    f.table()->setCurrentCell(-1, -1);
    f.app->show_view(5);
    QCOMPARE(f.table()->currentRow(), 0);
    QCOMPARE(f.page()->shown_document(), f.id_of(QStringLiteral("A")));
}

void TestDocumentsPage::replace_while_another_is_shown_leaves_the_pane()
{
    Fixture f;
    f.open({QStringLiteral("A"), QStringLiteral("B")});
    f.table()->setCurrentCell(1, 1);
    QCOMPARE(f.page()->shown_document(), f.id_of(QStringLiteral("B")));
    // What the viewer holds for B is kept, to prove that replacing A neither reloads the pane nor
    // puts A's five pages into it.
    const QByteArray shown = f.page()->pane()->viewer()->pdf_bytes();
    const QByteArray five = fixtures::numbered_pdf(5);
    QVERIFY(f.page()->store_replacement(f.id_of(QStringLiteral("A")), QStringLiteral("A.pdf"), five, QString()));
    QCOMPARE(f.pdf(QStringLiteral("A")), five);
    QCOMPARE(f.page()->shown_document(), f.id_of(QStringLiteral("B")));
    QCOMPARE(f.page()->pane()->viewer()->pdf_bytes(), shown);
    QCOMPARE(f.status(), QStringLiteral("Document replaced"));
    // Replacing the shown one reloads it in place.
    QVERIFY(f.page()->store_replacement(f.id_of(QStringLiteral("B")), QStringLiteral("B.pdf"), five, QString()));
    QCOMPARE(f.page()->pane()->viewer()->pdf_bytes(), five);
}

// Each row names a fault that the test sets up in its own branch. "no bytes" is the last branch,
// so a new row with an unknown name would end up there too.
void TestDocumentsPage::refused_replacements_keep_the_stored_pdf_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("not a PDF") << QStringLiteral("not a PDF");
    QTest::newRow("document deleted meanwhile") << QStringLiteral("deleted");
    QTest::newRow("write refused") << QStringLiteral("refused");
    QTest::newRow("no bytes") << QStringLiteral("unreadable");
}

void TestDocumentsPage::refused_replacements_keep_the_stored_pdf()
{
    QFETCH(QString, fault);
    Fixture f;
    f.open({QStringLiteral("A"), QStringLiteral("B")});
    const qint64 a = f.id_of(QStringLiteral("A"));
    const QByteArray before = f.pdf(QStringLiteral("A"));
    QByteArray bytes = fixtures::numbered_pdf(3);
    QString error;
    if (fault == QStringLiteral("not a PDF")) {
        bytes = "<html>not a PDF</html>";
    } else if (fault == QStringLiteral("deleted")) {
        // Deleted straight in the database, behind the page's back, so the replacement meets an id
        // that no longer exists.
        QVERIFY(delete_document(f.db(), a));
    } else if (fault == QStringLiteral("refused")) {
        exec(f.db(),
             QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON documents BEGIN SELECT "
                            "RAISE(ABORT, 'refused by test'); END"));
    } else {
        // Stands for a file that could not be read: no bytes, with the reason passed as the error
        // text.
        bytes.clear();
        error = QStringLiteral("cannot read");
    }
    // The earlier message is removed first, so an empty status bar afterwards proves that the
    // refused replacement did not report success.
    f.app->statusBar()->clearMessage();
    QVERIFY(!f.page()->store_replacement(a, QStringLiteral("A.pdf"), bytes, error));
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Replace Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to replace document: ")));
    QVERIFY(f.status().isEmpty());
    // For the deleted document there is no PDF to compare. What matters is that the failed
    // replacement did not bring its row back.
    if (fault == QStringLiteral("deleted"))
        QCOMPARE(f.numbers(), QStringList{QStringLiteral("B")});
    else
        QCOMPARE(f.pdf(QStringLiteral("A")), before);
}

void TestDocumentsPage::refused_typing_is_reported()
{
    Fixture f;
    f.open({QStringLiteral("A")});
    // One edit is made before the trigger exists, which shows that typing in the table does reach
    // the file. The refusal below is then due to the trigger alone.
    f.table()->item(0, 3)->setText(QStringLiteral("Start-up procedure"));
    QCOMPARE(get_documents(f.db()).value(0).description, QStringLiteral("Start-up procedure"));
    exec(f.db(),
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON documents BEGIN SELECT "
                        "RAISE(ABORT, 'refused by test'); END"));
    f.table()->item(0, 2)->setText(QStringLiteral("B"));
    // The cell goes back to its stored content instead of keeping the refused text.
    QCOMPARE(f.table()->item(0, 2)->text(), QString());
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Document Change Error"));
    QCOMPARE(warnings.first().text, QStringLiteral("Failed to update document: refused by test"));
}

void TestDocumentsPage::delete_shows_the_placeholder()
{
    Fixture f;
    f.open({QStringLiteral("A"), QStringLiteral("")});
    f.table()->setFocus();
    f.table()->setCurrentCell(1, 1);
    QVERIFY(f.page()->showing_pane());
    // The answer must be waiting before the key press, because the question is asked while the key
    // is being handled.
    f.hook.answer_question(true);
    QTest::keyClick(f.table(), Qt::Key_Delete);
    QCOMPARE(f.hook.shown_of(Kind::Question).value(0).text,
             QStringLiteral("Are you sure you want to delete Document 2?"));
    QCOMPARE(f.numbers(), QStringList{QStringLiteral("A")});
    // Document A is still there, yet it is not shown in place of the deleted one: the pane gives
    // way to the placeholder.
    QVERIFY(f.placeholder_shown());
    QCOMPARE(f.status(), QStringLiteral("Document deleted"));
}

void TestDocumentsPage::failed_delete_keeps_the_document()
{
    Fixture f;
    f.open({QStringLiteral("A")});
    exec(f.db(),
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON documents BEGIN SELECT "
                        "RAISE(ABORT, 'refused by test'); END"));
    f.table()->setFocus();
    f.table()->setCurrentCell(0, 1);
    f.hook.answer_question(true);
    f.app->statusBar()->clearMessage();
    QTest::keyClick(f.table(), Qt::Key_Delete);
    QCOMPARE(f.numbers(), QStringList{QStringLiteral("A")});
    // One document plus the extra row at the end of the table.
    QCOMPARE(f.table()->rowCount(), 2);
    QVERIFY(f.page()->showing_pane());
    QVERIFY(f.status().isEmpty());
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Delete Error"));
    QCOMPARE(warnings.first().text, QStringLiteral("Failed to delete document: refused by test"));
}

void TestDocumentsPage::rotating_reports_its_direction_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<QString>("message");
    QTest::newRow("clockwise") << 90 << QStringLiteral("Document rotated 90° clockwise");
    QTest::newRow("anti-clockwise") << -90 << QStringLiteral("Document rotated 90° anti-clockwise");
}

void TestDocumentsPage::rotating_reports_its_direction()
{
    QFETCH(int, degrees);
    QFETCH(QString, message);
    Fixture f;
    f.open({QStringLiteral("A")});
    f.page()->rotate_document(degrees);
    QCOMPARE(f.status(), message);
    // Both directions turn the two 612 x 792 pages into 792 x 612, so the sizes prove that a turn
    // was stored, and only the message tells which way.
    QCOMPARE(pdf_page_sizes(f.pdf(QStringLiteral("A"))), (QList<QSizeF>{QSizeF(792, 612), QSizeF(792, 612)}));
}

void TestDocumentsPage::tool_bar_turn_is_the_page_turn_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("clockwise") << QStringLiteral("action_rotate_clockwise")
                               << QStringLiteral("Document rotated 90° clockwise");
    QTest::newRow("anti-clockwise") << QStringLiteral("action_rotate_anticlockwise")
                                    << QStringLiteral("Document rotated 90° anti-clockwise");
}

// The pane's own turn buttons do what the page's menu does: the same message, and a failure logged
// to the main database under the page's unit and function.
void TestDocumentsPage::tool_bar_turn_is_the_page_turn()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    Fixture f;
    f.open({QStringLiteral("A")});
    QAction* turn = f.page()->pane()->findChild<QAction*>(action);
    QVERIFY(turn);
    turn->trigger();
    QCOMPARE(f.status(), message);
    QCOMPARE(pdf_page_sizes(f.pdf(QStringLiteral("A"))), (QList<QSizeF>{QSizeF(792, 612), QSizeF(792, 612)}));

    // Taken after the first, successful turn. The refused second turn must leave the PDF turned
    // once, not put it back to the start.
    const QByteArray before = f.pdf(QStringLiteral("A"));
    exec(f.db(),
         QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON documents BEGIN SELECT "
                        "RAISE(ABORT, 'refused by test'); END"));
    f.app->statusBar()->clearMessage();
    turn->trigger();
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Rotation Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to rotate document: ")));
    QVERIFY(f.status().isEmpty());
    QCOMPARE(f.pdf(QStringLiteral("A")), before);
    const Connection main = f.app->db_connection;
    // The newest log entry is read as unit and function joined by a space, so one comparison
    // checks both.
    QCOMPARE(scalar_text(main,
                         QStringLiteral("SELECT unit || ' ' || function FROM errorlogs ORDER BY id DESC LIMIT 1")),
             std::optional<QString>(QStringLiteral("documents_view rotate_document")));
    // Looks in the main database and in the project for entries under the pane's own unit, so the
    // failure isn't logged a second time by the pane.
    for (const Connection& c : {main, f.db()})
        QCOMPARE(scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'DrawingEditPane'")),
                 std::optional<qint64>(0));
}

TOLVANE_TEST_MAIN(TestDocumentsPage)
#include "test_documents_page.moc"
