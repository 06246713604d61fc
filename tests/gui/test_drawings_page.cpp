// The Drawings page: imports split into one drawing per page, replacing, typing, deleting, moving,
// clearing and turning, each checked in the project file; the next drawing rendered ahead.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "test_support.h"
#include "views/drawings_manager.h"
#include "widgets/message_box.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/pdf_import_controller.h"
#include "widgets/pdf/pdf_render_service.h"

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

// Holds one running application on a temporary project for a single test. Members are destroyed in
// reverse order, so the application goes first, while the dialog hook and the temporary folder it
// may still use are alive; keep `app` below `env` and `hook`.
struct Fixture
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    std::unique_ptr<ReviewApp> app;
    QString path;

    // A project with the drawings `numbers` (each a one-page PDF unless its number starts with "-",
    // which stands for a drawing without a PDF), shown on the Drawings page.
    void open(const QStringList& numbers = {})
    {
        // The project is filled through its own connection, which is closed before the application
        // opens the file by its path.
        Connection project = env.new_project(QStringLiteral("study.db"), &path);
        for (const QString& number : numbers) {
            // The leading "-" is cut off and the rest becomes the number: "-" alone gives a
            // drawing with an empty number, "-X" would give one numbered X, both without a PDF.
            const bool without = number.startsWith(QLatin1Char('-'));
            insert_drawing(project, without ? number.mid(1) : number, QString(), QString(),
                           without ? std::nullopt : std::optional<QByteArray>(fixtures::numbered_pdf(1)));
        }
        project.close();
        app = std::make_unique<ReviewApp>();
        app->resize(1400, 900);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        app->_open_recent_file(path);
        app->show_view(4);
        // Drops whatever was recorded while the project opened, so that tests can count warnings
        // and index questions from zero.
        hook.clear_shown();
    }
    DrawingsManager* page() const { return app->drawings_manager; }
    QTableWidget* table() const { return page()->table(); }
    // The application's own connection. Reads see what the page has written, and the triggers from
    // refuse() act on the page's writes.
    Connection db() const { return app->project_db; }
    // Read from the project file in stored order, not from the table widget, so comparing with it
    // proves that a change was saved.
    QStringList numbers() const
    {
        QStringList list;
        for (const DrawingSummary& d : get_drawings(db()))
            list << d.drawing_number;
        return list;
    }
    // Gives the first drawing with this number, or 0 if there is none. With duplicate numbers the
    // later ones can't be reached this way.
    qint64 id_of(const QString& number) const
    {
        for (const DrawingSummary& d : get_drawings(db()))
            if (d.drawing_number == number)
                return d.id;
        return 0;
    }
    // Writes a file into the temporary folder and returns its full path. A failed or short write
    // ends the whole run, since no test could mean anything without its input. The file is closed
    // when `out` leaves scope, before the caller uses the path.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString file = env.path(name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }
    // Imports go on after the call that starts them has returned. This runs the event loop until
    // the controller is finished, for at most 20 seconds; results must not be checked before it.
    void wait_for_import() const { QTRY_VERIFY_WITH_TIMEOUT(!page()->import_controller()->is_running(), 20000); }
    // Column 1 holds the drawing number. With no current row, currentRow() is -1, item() gives
    // null and the result is an empty string.
    QString current_number() const
    {
        const QTableWidgetItem* item = table()->item(table()->currentRow(), 1);
        return item ? item->text() : QString();
    }
    QString status() const { return app->statusBar()->currentMessage(); }
    bool placeholder_shown() const { return page()->viewer_stack()->currentWidget() == page()->placeholder(); }
    // Makes a write to `table` fail for the statement kind `when` ("INSERT", "UPDATE", "DELETE").
    void refuse(const QString& when, const QString& on = QStringLiteral("drawings")) const
    {
        // A TEMP trigger lives only in the connection that creates it and is not stored in the
        // project file, hence db(). ABORT undoes the failing statement and hands its text to the
        // caller, which is how "refused by test" gets into the warnings. The trigger is named
        // after the statement kind alone, so one connection can refuse a kind on one table only.
        // It fires per affected row: a statement that touches no row still succeeds.
        exec(db(),
             QStringLiteral("CREATE TEMP TRIGGER refuse_%1 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused by "
                            "test'); END")
                 .arg(when, on));
    }
};

} // namespace

// Qt Test runs the private slots by name; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. Every run builds its own Fixture, so no project
// state passes from one run to the next.
class TestDrawingsPage final : public QObject
{
    Q_OBJECT

private slots:
    void import_makes_a_drawing_per_page_data();
    void import_makes_a_drawing_per_page();
    void import_with_an_unreadable_file_counts_what_was_stored();
    void replace_keeps_mark_up_and_adds_further_pages();
    void refused_replacements_keep_the_stored_pdf_data();
    void refused_replacements_keep_the_stored_pdf();
    void typing_into_the_blank_row_creates_a_drawing();
    void refused_typing_is_reported_and_undone();
    void return_on_the_last_title_starts_the_blank_row();
    void delete_selects_the_neighbour_data();
    void delete_selects_the_neighbour();
    void delete_takes_mark_up_and_node_links();
    void failed_delete_keeps_the_drawing();
    void moving_data();
    void moving();
    void clear_all();
    void rotating_reports_its_direction_data();
    void rotating_reports_its_direction();
    void failed_rotation_is_reported();
    void tool_bar_turn_is_the_page_turn_data();
    void tool_bar_turn_is_the_page_turn();
    void pane_follows_save_as();
    void next_drawing_is_rendered_ahead();
};

void TestDrawingsPage::import_makes_a_drawing_per_page_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("added");
    QTest::newRow("three pages") << 3
                                 << QStringList{QStringLiteral("Plant - 01"), QStringLiteral("Plant - 02"),
                                                QStringLiteral("Plant - 03")};
    // A single page takes the bare file name, without a page suffix.
    QTest::newRow("one page") << 1 << QStringList{QStringLiteral("Plant")};
    QStringList twelve;
    // Page numbers are padded with zeros to two digits: 1 gives "Plant - 01" and 12 gives "Plant -
    // 12".
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("Plant - %1").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("twelve pages") << 12 << twelve;
}

// Starts from a project that already has a drawing, so that the order check also shows the new
// drawings being added after the existing ones.
void TestDrawingsPage::import_makes_a_drawing_per_page()
{
    QFETCH(int, pages);
    QFETCH(QStringList, added);
    Fixture f;
    f.open({QStringLiteral("D-001")});
    // The answer has to be queued before import_pdfs(), which asks for the files during the call.
    f.hook.answer_files({f.write(QStringLiteral("Plant.pdf"), fixtures::numbered_pdf(pages))});
    f.page()->import_pdfs();
    // Checked before the event loop runs again: the import is still under way here, and a second
    // one can't be started from the button.
    QVERIFY(!f.page()->import_button()->isEnabled());
    f.wait_for_import();

    QCOMPARE(f.numbers(), QStringList{QStringLiteral("D-001")} + added);
    // Each new drawing must hold a PDF of its own, not the whole imported file. A missing PDF is
    // passed on as empty bytes.
    for (const QString& number : added)
        QCOMPARE(check_pdf(get_drawing_pdf(f.db(), f.id_of(number)).value_or(QByteArray())), 1);
    // The last one is current and shown.
    QCOMPARE(f.current_number(), added.last());
    QVERIFY(f.page()->showing_pane());
    QCOMPARE(f.page()->pane()->owner_id(), f.id_of(added.last()));
    // The message counts files, not pages: the twelve-page row also reports 1.
    QCOMPARE(f.status(), QStringLiteral("Imported 1 PDF(s)"));
    QVERIFY(f.page()->import_button()->isEnabled());
    QVERIFY(f.page()->export_button()->isEnabled());
    QCOMPARE(f.hook.shown_of(Kind::OpenFile).value(0).title, QStringLiteral("Select PDF Files"));
}

void TestDrawingsPage::import_with_an_unreadable_file_counts_what_was_stored()
{
    Fixture f;
    f.open();
    const QString good = f.write(QStringLiteral("Good.pdf"), fixtures::numbered_pdf(1));
    const QString bad = f.write(QStringLiteral("Bad.pdf"), QByteArray("this is not a PDF"));
    // The unreadable file comes first, so the test also shows that a failure doesn't stop the
    // files after it.
    f.hook.answer_files({bad, good});
    f.page()->import_pdfs();
    f.wait_for_import();
    QCOMPARE(f.numbers(), QStringList{QStringLiteral("Good")});
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Import Error"));
    // The warning gives the full path of the file that failed; the reason after the colon is left
    // open.
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to import ") + bad + QStringLiteral(": ")));
    QCOMPARE(f.status(), QStringLiteral("Imported 1 PDF(s)"));
}

void TestDrawingsPage::pane_follows_save_as()
{
    Fixture f;
    f.open({QStringLiteral("D-100")});
    QVERIFY(!f.placeholder_shown());
    // The pane stays on screen through Save As: mark-up made in it must go into the copy.
    const QString copy = f.env.path(QStringLiteral("copy.db"));
    f.hook.answer_file(copy);
    f.app->save_as_project();
    QCOMPARE(f.app->project_db_file, std::optional<QString>(copy));
    QVERIFY(!f.placeholder_shown());
    // Comparing the databases, not just the visible widget, shows that the pane has moved to the
    // copy. With the old connection it would look the same but write to the project left behind.
    QVERIFY(f.page()->pane()->project_db().same_database(f.app->project_db));
}

void TestDrawingsPage::replace_keeps_mark_up_and_adds_further_pages()
{
    Fixture f;
    f.open({QStringLiteral("D-100"), QStringLiteral("D-200")});
    const qint64 d100 = f.id_of(QStringLiteral("D-100"));
    // The mark-up is tied to the drawing's id, so it survives only if the replacement updates the
    // row in place and doesn't delete and insert it again.
    AnnotationRecord label;
    label.kind = QStringLiteral("text");
    label.x = 100;
    label.y = 100;
    label.text = QStringLiteral("Check valve");
    QVERIFY(insert_annotation(f.db(), QStringLiteral("drawing"), d100, label));
    QCOMPARE(f.current_number(), QStringLiteral("D-100"));

    // Landscape pages differ from the portrait letter page that open() stores, so the sizes below
    // tell the new PDF from the old one. The second page is there to force a further drawing.
    const QByteArray two_pages = fixtures::numbered_pdf(2, "[0 0 842 595]");
    f.hook.answer_file(f.write(QStringLiteral("New.pdf"), two_pages));
    f.page()->replace_drawing();
    f.wait_for_import();

    // The further page becomes a drawing at the end of the list, after D-200, and not next to the
    // drawing it came from.
    QCOMPARE(f.numbers(),
             (QStringList{QStringLiteral("D-100"), QStringLiteral("D-200"), QStringLiteral("D-100 - 02")}));
    const QByteArray stored = get_drawing_pdf(f.db(), d100).value_or(QByteArray());
    // One entry in the list means that only page 1 of the two was stored in D-100.
    QCOMPARE(pdf_page_sizes(stored), (QList<QSizeF>{QSizeF(842, 595)}));
    QCOMPARE(get_annotations(f.db(), QStringLiteral("drawing"), d100).size(), 1);
    QCOMPARE(f.current_number(), QStringLiteral("D-100"));
    QCOMPARE(f.page()->pane()->viewer()->page_sizes(), (QList<QSizeF>{QSizeF(842, 595)}));
    QCOMPARE(f.status(), QStringLiteral("Drawing replaced successfully"));
    QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
    QCOMPARE(f.hook.shown_of(Kind::OpenFile).value(0).title, QStringLiteral("Select New PDF"));
}

void TestDrawingsPage::refused_replacements_keep_the_stored_pdf_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("not a PDF") << QStringLiteral("not a PDF");
    QTest::newRow("drawing deleted meanwhile") << QStringLiteral("deleted");
    QTest::newRow("write refused") << QStringLiteral("refused");
    // This value matches none of the named branches in the test and so reaches the last else,
    // which refuses INSERT.
    QTest::newRow("further page refused") << QStringLiteral("insert refused");
}

// Calls store_replacement() directly, without the file dialog or the import, so each fault meets
// the storing step itself.
void TestDrawingsPage::refused_replacements_keep_the_stored_pdf()
{
    QFETCH(QString, fault);
    Fixture f;
    f.open({QStringLiteral("D-100"), QStringLiteral("D-200")});
    const qint64 d100 = f.id_of(QStringLiteral("D-100"));
    const QByteArray before = get_drawing_pdf(f.db(), d100).value_or(QByteArray());
    // Two pages are needed for the last fault: page 1 is stored by an UPDATE and page 2 by an
    // INSERT. Refusing only the INSERT checks that the page 1 already written is taken back as
    // well.
    QByteArray bytes = fixtures::numbered_pdf(2);
    if (fault == QStringLiteral("not a PDF"))
        bytes = "%PDF-1.7 but nothing else";
    else if (fault == QStringLiteral("deleted"))
        QVERIFY(delete_drawing(f.db(), d100));
    else if (fault == QStringLiteral("refused"))
        f.refuse(QStringLiteral("UPDATE"));
    else
        f.refuse(QStringLiteral("INSERT"));
    // Empties the bar first, so that an empty status afterwards proves that no success message was
    // shown.
    f.app->statusBar()->clearMessage();

    QVERIFY(!f.page()->store_replacement(d100, 0, QStringLiteral("New.pdf"), bytes, QString()));

    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Replace Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to replace drawing: ")));
    QVERIFY(f.status().isEmpty());
    // Nothing of the replacement is stored: no page 1, no further drawings.
    if (fault == QStringLiteral("deleted"))
        QCOMPARE(f.numbers(), QStringList{QStringLiteral("D-200")});
    else
        QCOMPARE(get_drawing_pdf(f.db(), d100).value_or(QByteArray()), before);
    QVERIFY(!f.numbers().contains(QStringLiteral("D-100 - 02")));
}

void TestDrawingsPage::typing_into_the_blank_row_creates_a_drawing()
{
    Fixture f;
    f.open({QStringLiteral("D-100")});
    QVERIFY(f.page()->showing_pane());
    // Row 0 is D-100 and row 1 the blank row that follows the stored drawings. Column 1 is the
    // number, 2 the revision and 3 the title.
    f.table()->setCurrentCell(1, 3);
    QVERIFY(f.placeholder_shown());
    // Setting the item's text raises the same change signal as a finished edit, so this goes
    // through the page's own storing code.
    f.table()->item(1, 3)->setText(QStringLiteral("Cooling water"));
    const QList<DrawingSummary> drawings = get_drawings(f.db());
    QCOMPARE(drawings.size(), 2);
    QCOMPARE(drawings.last().drawing_number, QString());
    QCOMPARE(drawings.last().title, QStringLiteral("Cooling water"));
    QVERIFY(!get_drawing_pdf(f.db(), drawings.last().id));
    // Two drawings and a fresh blank row: the row typed into has become a stored one.
    QCOMPARE(f.table()->rowCount(), 3);
    // The new drawing has no PDF yet, so there is still nothing for the pane to show.
    QVERIFY(f.placeholder_shown());
    // Typing into a stored row stores that cell.
    f.table()->item(0, 2)->setText(QStringLiteral("B"));
    QCOMPARE(get_drawings(f.db()).first().revision, QStringLiteral("B"));
}

void TestDrawingsPage::refused_typing_is_reported_and_undone()
{
    Fixture f;
    f.open({QStringLiteral("D-100")});
    // Both kinds are needed: an edit in a stored row is an UPDATE, one in the blank row an INSERT.
    f.refuse(QStringLiteral("UPDATE"));
    f.refuse(QStringLiteral("INSERT"));
    f.table()->item(0, 2)->setText(QStringLiteral("B"));
    // The cell goes back to the stored revision, which open() left empty.
    QCOMPARE(f.table()->item(0, 2)->text(), QString());
    f.table()->item(1, 1)->setText(QStringLiteral("D-200"));
    QCOMPARE(f.numbers(), QStringList{QStringLiteral("D-100")});
    QCOMPARE(f.table()->rowCount(), 2);
    QCOMPARE(f.table()->item(1, 1)->text(), QString());
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    // One warning for each of the two edits. Putting the old text back must not count as another
    // edit, or it would be refused and reported too.
    QCOMPARE(warnings.size(), 2);
    QCOMPARE(warnings.first().title, message_box::NOT_SAVED_TITLE);
    QVERIFY(warnings.first().text.contains(QStringLiteral("refused by test")));
}

void TestDrawingsPage::return_on_the_last_title_starts_the_blank_row()
{
    Fixture f;
    f.open({QStringLiteral("D-100"), QStringLiteral("D-200")});
    f.table()->setFocus();
    f.table()->setCurrentCell(1, 3);
    QTest::keyClick(f.table(), Qt::Key_Return);
    QCOMPARE(f.table()->currentRow(), 2);
    QCOMPARE(f.table()->currentColumn(), 1);
    // An index widget on the current cell means that its editor is open, so the user can type the
    // next number straight away.
    QVERIFY(f.table()->indexWidget(f.table()->currentIndex()) != nullptr);
}

// After a deletion the drawing that moves up into the row is selected. If the last row was deleted
// it is the one before: deleting C from A, B, C selects B, deleting B selects C.
void TestDrawingsPage::delete_selects_the_neighbour_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("selected"); // empty: the placeholder
    QTest::newRow("last of three") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << 2
                                   << QStringLiteral("Are you sure you want to delete drawing C?")
                                   << QStringLiteral("B");
    QTest::newRow("middle") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << 1
                            << QStringLiteral("Are you sure you want to delete drawing B?") << QStringLiteral("C");
    QTest::newRow("the only one") << QStringList{QStringLiteral("A")} << 0
                                  << QStringLiteral("Are you sure you want to delete drawing A?") << QString();
    // "-" makes a drawing with an empty number, so the question names it by position instead: row
    // 1 counted from one is "Drawing 2".
    QTest::newRow("no number") << QStringList{QStringLiteral("A"), QStringLiteral("-")} << 1
                               << QStringLiteral("Are you sure you want to delete drawing Drawing 2?")
                               << QStringLiteral("A");
}

void TestDrawingsPage::delete_selects_the_neighbour()
{
    QFETCH(QStringList, numbers);
    QFETCH(int, row);
    QFETCH(QString, question);
    QFETCH(QString, selected);
    Fixture f;
    f.open(numbers);
    f.table()->setFocus();
    f.table()->setCurrentCell(row, 1);
    // Queued before the key press, because the question is asked while the key is being handled.
    f.hook.answer_question(true);
    QTest::keyClick(f.table(), Qt::Key_Delete);
    QCOMPARE(f.hook.shown_of(Kind::Question).value(0).text, question);
    QCOMPARE(f.numbers().size(), numbers.size() - 1);
    if (selected.isEmpty()) {
        QVERIFY(f.placeholder_shown());
    } else {
        QCOMPARE(f.current_number(), selected);
        QVERIFY(f.page()->showing_pane());
        // The pane must belong to the selected drawing; a right selection beside the deleted
        // drawing's page would otherwise pass.
        QCOMPARE(f.page()->pane()->owner_id(), f.id_of(selected));
    }
}

// Links the drawing to a node and marks it up first, then checks that deleting it leaves no rows
// behind that refer to its id.
void TestDrawingsPage::delete_takes_mark_up_and_node_links()
{
    Fixture f;
    f.open({QStringLiteral("A")});
    const qint64 drawing = f.id_of(QStringLiteral("A"));
    const qint64 node = insert_node(f.db(), QStringLiteral("Node 1"), QString()).value_or(0);
    QVERIFY(insert_node_drawing(f.db(), node, drawing));
    AnnotationRecord line;
    line.kind = QStringLiteral("line");
    line.x2 = 50;
    line.y2 = 50;
    QVERIFY(insert_annotation(f.db(), QStringLiteral("drawing"), drawing, line));
    f.table()->setFocus();
    f.table()->setCurrentCell(0, 1);
    f.hook.answer_question(true);
    QTest::keyClick(f.table(), Qt::Key_Delete);
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("drawings")), 0);
    QCOMPARE(test::count_rows(f.db(), QStringLiteral("node_drawings")), 0);
    QCOMPARE(get_annotations(f.db(), QStringLiteral("drawing"), drawing).size(), 0);
}

void TestDrawingsPage::failed_delete_keeps_the_drawing()
{
    Fixture f;
    f.open({QStringLiteral("A"), QStringLiteral("B")});
    // The user still answers yes below; it is the database that refuses, so the page has to cope
    // with a failure after the confirmation.
    f.refuse(QStringLiteral("DELETE"));
    f.table()->setFocus();
    f.table()->setCurrentCell(0, 1);
    f.hook.answer_question(true);
    QTest::keyClick(f.table(), Qt::Key_Delete);
    QCOMPARE(f.numbers(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(get_drawing_pdf(f.db(), f.id_of(QStringLiteral("A"))).value_or(QByteArray()).size() > 0);
    // Two drawings and the blank row: the table has not dropped the row ahead of the database.
    QCOMPARE(f.table()->rowCount(), 3);
    QCOMPARE(f.current_number(), QStringLiteral("A"));
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Delete Error"));
    QVERIFY(warnings.first().text.contains(QStringLiteral("refused by test")));
}

// `current` is the row where the moved drawing ends up. Moving B up in A, B, C gives B, A, C with
// row 0 current; moving past either end changes neither order nor selection.
void TestDrawingsPage::moving_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("current");
    const QStringList abc{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QTest::newRow("first up") << 0 << int(Qt::Key_Up) << abc << 0;
    QTest::newRow("last down") << 2 << int(Qt::Key_Down) << abc << 2;
    QTest::newRow("middle up") << 1 << int(Qt::Key_Up)
                               << QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")} << 0;
    QTest::newRow("first down") << 0 << int(Qt::Key_Down)
                                << QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")} << 1;
}

void TestDrawingsPage::moving()
{
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(QStringList, after);
    QFETCH(int, current);
    Fixture f;
    f.open({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    f.table()->setFocus();
    f.table()->setCurrentCell(row, 1);
    // Remembered before the move, because the selection must follow the drawing and not stay on
    // the row number.
    const QString moved = f.current_number();
    QTest::keyClick(f.table(), static_cast<Qt::Key>(key), Qt::ControlModifier);
    QCOMPARE(f.numbers(), after);
    QCOMPARE(f.table()->currentRow(), current);
    QCOMPARE(f.current_number(), moved);
    QCOMPARE(f.page()->pane()->owner_id(), f.id_of(moved));
}

void TestDrawingsPage::clear_all()
{
    Fixture f;
    f.open({QStringLiteral("A"), QStringLiteral("B")});
    // Answering no comes first and must leave both drawings, ready for the second attempt to
    // delete.
    f.hook.answer_question(false);
    f.page()->clear_all();
    QCOMPARE(f.numbers().size(), 2);
    f.hook.answer_question(true);
    f.page()->clear_all();
    // Index 1 is the second question; the one answered with no is still in the record at index 0.
    QCOMPARE(f.hook.shown_of(Kind::Question).value(1).text,
             QStringLiteral("Are you sure you want to delete all drawings?"));
    QVERIFY(f.numbers().isEmpty());
    QVERIFY(f.placeholder_shown());
    // Only the blank row is left.
    QCOMPARE(f.table()->rowCount(), 1);
    QCOMPARE(f.status(), QStringLiteral("All drawings cleared"));
}

void TestDrawingsPage::rotating_reports_its_direction_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<QString>("message");
    QTest::newRow("clockwise") << 90 << QStringLiteral("Drawing rotated successfully");
    QTest::newRow("anti-clockwise") << -90 << QStringLiteral("Drawing rotated anti-clockwise successfully");
}

// Both directions turn 612 x 792 into 792 x 612, so the size shows that the page was turned and
// saved, while the message alone tells the directions apart.
void TestDrawingsPage::rotating_reports_its_direction()
{
    QFETCH(int, degrees);
    QFETCH(QString, message);
    Fixture f;
    f.open({QStringLiteral("A")});
    f.page()->rotate_drawing(degrees);
    QCOMPARE(f.status(), message);
    const QByteArray stored = get_drawing_pdf(f.db(), f.id_of(QStringLiteral("A"))).value_or(QByteArray());
    // A letter page turned either way is shown landscape.
    QCOMPARE(pdf_page_sizes(stored), (QList<QSizeF>{QSizeF(792, 612)}));
    QVERIFY(f.hook.shown_of(Kind::Warning).isEmpty());
}

void TestDrawingsPage::failed_rotation_is_reported()
{
    Fixture f;
    f.open({QStringLiteral("A")});
    // Kept to compare byte for byte, so that even a partly applied turn would be noticed.
    const QByteArray before = get_drawing_pdf(f.db(), f.id_of(QStringLiteral("A"))).value_or(QByteArray());
    f.refuse(QStringLiteral("UPDATE"));
    f.app->statusBar()->clearMessage();
    f.page()->rotate_drawing(90);
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Rotation Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to rotate drawing: ")));
    QVERIFY(f.status().isEmpty());
    QCOMPARE(get_drawing_pdf(f.db(), f.id_of(QStringLiteral("A"))).value_or(QByteArray()), before);
}

void TestDrawingsPage::tool_bar_turn_is_the_page_turn_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("function"); // logged for a turn that fails
    QTest::newRow("clockwise") << QStringLiteral("action_rotate_clockwise")
                               << QStringLiteral("Drawing rotated successfully") << QStringLiteral("rotate_drawing");
    QTest::newRow("anti-clockwise") << QStringLiteral("action_rotate_anticlockwise")
                                    << QStringLiteral("Drawing rotated anti-clockwise successfully")
                                    << QStringLiteral("rotate_drawing_anti");
}

// The pane's own turn buttons do what the page's menu does: the same message, and a failure logged
// under the page's unit and function.
void TestDrawingsPage::tool_bar_turn_is_the_page_turn()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    QFETCH(QString, function);
    Fixture f;
    f.open({QStringLiteral("A")});
    // Found by object name. A renamed action gives null, and the check stops the test before it is
    // used.
    QAction* turn = f.page()->pane()->findChild<QAction*>(action);
    QVERIFY(turn);
    turn->trigger();
    QCOMPARE(f.status(), message);
    QCOMPARE(pdf_page_sizes(get_drawing_pdf(f.db(), f.id_of(QStringLiteral("A"))).value_or(QByteArray())),
             (QList<QSizeF>{QSizeF(792, 612)}));

    // Refused only after the first turn has been saved, so one action is tried both succeeding and
    // failing. The trigger is on the drawings table, which leaves the error log writable.
    f.refuse(QStringLiteral("UPDATE"));
    f.app->statusBar()->clearMessage();
    turn->trigger();
    const QList<message_box::Shown> warnings = f.hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Rotation Error"));
    QVERIFY(warnings.first().text.startsWith(QStringLiteral("Failed to rotate drawing: ")));
    QVERIFY(f.status().isEmpty());
    QCOMPARE(scalar_text(f.db(),
                         QStringLiteral("SELECT unit || ' ' || function FROM errorlogs ORDER BY id DESC LIMIT 1")),
             std::optional<QString>(QStringLiteral("drawings_view ") + function));
    // The failure must not also be logged under the pane's own name, as it would be if the pane
    // handled it itself.
    QCOMPARE(scalar_int(f.db(), QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'DrawingEditPane'")),
             std::optional<qint64>(0));
}

void TestDrawingsPage::next_drawing_is_rendered_ahead()
{
    Fixture f;
    f.open();
    QList<QByteArray> pdfs;
    for (int i = 1; i <= 3; ++i) {
        // The three PDFs have one, two and three pages. Differing contents give them differing
        // fingerprints, by which the cache lookups below tell them apart.
        pdfs << fixtures::numbered_pdf(i, "[0 0 842 595]");
        insert_drawing(f.db(), QStringLiteral("D%1").arg(i), QString(), QString(), pdfs.last());
    }
    // The rows were inserted behind the page's back, so it has to load them; the test then works
    // from the first row.
    f.page()->load_drawings(0);
    CustomPdfView* view = f.page()->pane()->viewer();
    PdfRenderService& service = PdfRenderService::instance();
    // Looks up the first page of PDF `i`, counted from 0, so rendered(1) is about D2.
    const auto rendered = [&](int i) { return service.page_cache().find_whole_page(pdf_fingerprint(pdfs[i]), 0); };
    // Staying on the first drawing has the second, and only the second, rendered ahead.
    QTRY_VERIFY_WITH_TIMEOUT(rendered(1).has_value(), 30000);
    // The check that D3 is absent means something only once no work is left; before that its
    // picture might just not be ready.
    QTRY_VERIFY_WITH_TIMEOUT(service.idle(), 30000);
    QVERIFY(!rendered(2));
    // Chosen with the render thread held, it is drawn at once.
    service.hold();
    f.table()->setCurrentCell(1, 1);
    view->viewport()->repaint();
    QVERIFY(view->is_sharp());
    f.table()->setCurrentCell(2, 1);
    view->viewport()->repaint();
    QVERIFY(!view->is_sharp());
    service.resume();
    // Each poll repaints before asking, so that the answer reflects what the view can draw by
    // then.
    QTRY_VERIFY_WITH_TIMEOUT((view->viewport()->repaint(), view->is_sharp()), 30000);
    // The pictures go with the project.
    QVERIFY(service.page_cache().count() > 0);
    f.app->close_project();
    QCOMPARE(service.page_cache().count(), 0);
    QCOMPARE(service.tile_cache().count(), 0);
}

TOLVANE_TEST_MAIN(TestDrawingsPage)
#include "test_drawings_page.moc"
