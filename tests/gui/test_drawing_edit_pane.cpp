// The drawing edit pane on a real project file: mark-up added, selected, moved, edited, restyled and
// deleted with mouse and keyboard, read back from the file, failed writes, and turning the PDF.
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace tolvane;

namespace {

// Exercises the edit pane as a user would, with real mouse and key events on a shown widget, and
// then reads the mark-up back from the project file. Positions are given in PDF points and turned
// into viewport pixels by the fixture, so the pane must be shown and laid out before they are
// used. Pane, test and triggers share one project connection, which lets a test refuse a single
// kind of write. After an edit or a refusal the file and the overlay are compared, since both must
// tell the same story. The page is 595 wide and 842 high, numbers that come back in the turning
// tests.
const QByteArray A4 = "[0 0 595 842]";

// Holds one project with one owner, a drawing or a document, and the pane that edits it. The pane
// is declared last and so destroyed first, while the project and its temporary files still exist.
struct PaneFixture
{
    test::TempEnvironment env;
    Connection project;
    qint64 owner = 0;
    QString kind;
    std::unique_ptr<DrawingEditPane> pane;

    explicit PaneFixture(const QString& owner_kind = QStringLiteral("drawing"), int pages = 1)
        : env(test::TempEnvironment::Assets::Real), kind(owner_kind)
    {
        project = env.new_project(QStringLiteral("pane.db"));
        const QByteArray pdf = fixtures::numbered_pdf(pages, A4);
        // The kind decides which table gets the PDF, and the same `kind` is later used to read the
        // mark-up and to name the table in refuse().
        owner = kind == QStringLiteral("drawing")
                    ? insert_drawing(project, QStringLiteral("D-001"), QStringLiteral("A"), QStringLiteral("P&ID"), pdf)
                          .value_or(0)
                    : insert_document(project, QStringLiteral("DOC-1"), QStringLiteral("A"), QStringLiteral("Manual"),
                                      pdf)
                          .value_or(0);
        open();
    }

    // Builds the pane from what the file holds now. Tests call it again to reopen the pane, which
    // shows whether an edit was really stored or only lived in the overlay.
    void open()
    {
        pane.reset();
        // The last argument is true for anything but a drawing. Such a pane starts fitted to the
        // width, as line_round_trip() checks, while a drawing starts fitted in view.
        pane = std::make_unique<DrawingEditPane>(project, owner, *get_owner_pdf(project, kind, owner), kind,
                                                 kind != QStringLiteral("drawing"));
        pane->resize(900, 700);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        // Lets pending layout events run, because at() and scale() depend on the final page
        // position and zoom.
        QTest::qWait(20);
    }

    QList<AnnotationRecord> stored() const { return get_annotations(project, kind, owner); }
    QWidget* viewport() const { return pane->viewport(); }
    // Turns a PDF point into the nearest whole viewport pixel. The rounding is why stored
    // positions are compared with a tolerance instead of for equality. A point that can't be
    // mapped gives (-1, -1), outside the viewport.
    QPoint at(double x, double y, int page = 0) const
    {
        const auto p = pdf_to_viewport(*pane->viewer(), page, x, y);
        return p ? QPoint(qRound(p->x), qRound(p->y)) : QPoint(-1, -1);
    }
    // Viewport pixels per PDF point, so a mouse distance divided by it is the distance in the
    // file.
    double scale() const { return PageLayouts::of(*pane->viewer()).current()->scale(); }
    QAction* action(const char* name) const { return pane->findChild<QAction*>(QLatin1String(name)); }
    QToolButton* line_button() const { return pane->findChild<QToolButton*>(QStringLiteral("line_tool_button")); }
    QComboBox* size_box() const { return pane->findChild<QComboBox*>(QStringLiteral("size_box")); }
    void click(QPoint p) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, p); }
    // Sends a move at the halfway point and another at the end before the release. From (10, 10)
    // to (60, 50) the pointer passes (35, 30).
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport(), from + (to - from) / 2);
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    }
    // Places a label with the text tool, typing into the inline editor.
    void add_label(QPoint p, const QString& text)
    {
        action("action_add_text")->trigger();
        click(p);
        // The inline editor exists only after the click has placed it, so it is fetched here and
        // not earlier. Return ends the typing and stores the label.
        QLineEdit* editor = pane->overlay()->inline_editor();
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    // Makes SQLite abort one kind of write on the mark-up table of this owner kind.
    // refuse("UPDATE") on a drawing creates refuse_UPDATE on drawing_annotations, while inserts
    // and deletes still work. Being TEMP, the trigger works only on this connection, the one given
    // to the pane.
    void refuse(const QString& operation)
    {
        exec(project, QStringLiteral("CREATE TEMP TRIGGER refuse_%1 BEFORE %1 ON %2_annotations "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                          .arg(operation, kind));
    }
};

} // namespace

class TestDrawingEditPane final : public QObject
{
    Q_OBJECT

private slots:
    // Switches Qt's standard paths to their test locations, so a run doesn't touch the user's own
    // settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void tool_bar();
    void label_round_trip();
    void line_round_trip();
    void tool_switch_sets_size_only();
    void arrow_pick_restyles_selected_line();
    void size_box_shows_the_default_of_the_kind_data();
    void size_box_shows_the_default_of_the_kind();
    void hover_cursor_follows_the_markup();
    void typing_size_restyles_each_digit();
    void colour_pick_restyles_selection();
    void failed_insert_shows_nothing();
    void failed_update_reloads_from_file_data();
    void failed_update_reloads_from_file();
    void failed_delete_keeps_annotation();
    void rotate_turns_pdf_and_markup();
    void failed_rotate_changes_nothing();
    void a_label_being_typed_is_stored_before_a_turn_or_reload_data();
    void a_label_being_typed_is_stored_before_a_turn_or_reload();
    void load_owner_switches_tools_off();
    void zoom_buttons();
    void unreadable_pdf_shows_placeholder();
};

void TestDrawingEditPane::tool_bar()
{
    PaneFixture f;
    QCOMPARE(f.action("action_add_text")->toolTip(), QStringLiteral("Add text"));
    QVERIFY(!f.action("action_add_text")->icon().isNull());
    QCOMPARE(f.line_button()->toolTip(), QStringLiteral("Add line / arrow"));
    QStringList styles;
    // An asterisk is added to the checked style, so one list comparison checks the order, the tool
    // tips and that "Line" alone is chosen at the start.
    for (QAction* a : f.line_button()->menu()->actions())
        styles << a->toolTip() + (a->isChecked() ? QStringLiteral("*") : QString());
    QCOMPARE(styles, (QStringList{QStringLiteral("Line*"), QStringLiteral("Arrow"), QStringLiteral("Double arrow")}));
    QCOMPARE(f.size_box()->currentText(), QStringLiteral("12"));
    QCOMPARE(f.action("action_zoom_in")->text(), QStringLiteral("\uFF0B"));
    QCOMPARE(f.action("action_rotate_clockwise")->toolTip(), QStringLiteral("Rotate 90° clockwise"));
    auto* colour = f.pane->findChild<QToolButton*>(QStringLiteral("colour_FF0000"));
    QVERIFY(colour);
    QCOMPARE(colour->size(), QSize(22, 22));
    QCOMPARE(f.pane->viewer()->zoomMode(), QPdfView::ZoomMode::FitInView);
    QCOMPARE(f.pane->viewer()->contextMenuPolicy(), Qt::CustomContextMenu);
}

void TestDrawingEditPane::label_round_trip()
{
    message_box::TestHook hook;
    PaneFixture f;
    f.add_label(f.at(100, 700), QStringLiteral("PSV-101"));
    // The text tool switches itself off after one label.
    QVERIFY(!f.action("action_add_text")->isChecked());
    QList<AnnotationRecord> stored = f.stored();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].kind, QStringLiteral("text"));
    QCOMPARE(*stored[0].text, QStringLiteral("PSV-101"));
    QCOMPARE(*stored[0].colour, QStringLiteral("#FF0000"));
    QCOMPARE(*stored[0].font_size, 12.0);
    // Within one point, since the click fell on a whole pixel.
    QVERIFY(std::abs(stored[0].x - 100) < 1 && std::abs(stored[0].y - 700) < 1);

    // Move it with the mouse.
    const QPoint on_label = f.at(stored[0].x + 5, stored[0].y + 3);
    f.drag(on_label, on_label + QPoint(50, 40));
    stored = f.stored();
    // The drag is in pixels and the file in points, so the distance is divided by the scale. PDF y
    // grows upwards while the mouse goes down, hence the minus. At a scale of 0.8 the label would
    // go from (100, 700) to about (162.5, 650).
    QVERIFY(std::abs(stored[0].x - (100 + 50 / f.scale())) < 1.5);
    QVERIFY(std::abs(stored[0].y - (700 - 40 / f.scale())) < 1.5);
    QCOMPARE(f.pane->overlay()->selected_annotation()->id, stored[0].id);

    // Edit its text with a double click.
    const QPoint moved = f.at(stored[0].x + 5, stored[0].y + 3);
    QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, moved);
    QLineEdit* editor = f.pane->overlay()->inline_editor();
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    // The typed text takes the place of the old one instead of being added to it, so the stored
    // label is just "PSV-102".
    QTest::keyClicks(editor, QStringLiteral("PSV-102"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(*f.stored()[0].text, QStringLiteral("PSV-102"));

    // It survives reopening.
    const qint64 id = stored[0].id;
    f.open();
    QCOMPARE(f.pane->overlay()->annotations().size(), 1);
    QCOMPARE(*f.pane->overlay()->annotations()[0].text, QStringLiteral("PSV-102"));

    // Select it again and delete it from the keyboard.
    f.click(f.at(f.stored()[0].x + 5, f.stored()[0].y + 3));
    QCOMPARE(f.pane->overlay()->selected_annotation()->id, id);
    hook.answer_question(true);
    // The key goes to the viewer, not to the viewport that gets the mouse events. The question it
    // raises has been answered in advance.
    QTest::keyClick(f.pane->viewer(), Qt::Key_Delete);
    QVERIFY(f.stored().isEmpty());
    QVERIFY(f.pane->overlay()->annotations().isEmpty());
    QVERIFY(hook.shown_of(message_box::Kind::Warning).isEmpty());
}

void TestDrawingEditPane::line_round_trip()
{
    PaneFixture f(QStringLiteral("document"), 3);
    QCOMPARE(f.pane->viewer()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    // "Arrow" from the menu with nothing selected switches the line tool on in that style.
    f.pane->findChild<QAction*>(QStringLiteral("line_style_end"))->trigger();
    QVERIFY(f.line_button()->isChecked());
    QCOMPARE(f.size_box()->currentText(), QStringLiteral("2"));
    f.drag(f.at(100, 600), f.at(250, 500));
    // Like the text tool, the line tool switches off after one use, and the button and the overlay
    // must agree on it.
    QVERIFY(!f.line_button()->isChecked());
    QVERIFY(!f.pane->overlay()->line_mode());
    QList<AnnotationRecord> stored = f.stored();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].kind, QStringLiteral("line"));
    QCOMPARE(*stored[0].arrow, QStringLiteral("end"));
    QCOMPARE(*stored[0].font_size, 2.0);
    // A line has no text, and its width is kept in the field that holds the font size of a label.
    QVERIFY(!stored[0].text);
    QVERIFY(std::abs(stored[0].x - 100) < 1 && std::abs(*stored[0].y2 - 500) < 1);

    // Drag its end handle (the new line is selected).
    QCOMPARE(f.pane->overlay()->selected_annotation()->id, stored[0].id);
    // Kept so that the next drag can be shown to move the end point alone. The start at about
    // (100, 600) has to stay where it was drawn.
    const AnnotationRecord drawn = stored[0];
    f.drag(f.at(250, 500), f.at(300, 450));
    stored = f.stored();
    QVERIFY(std::abs(*stored[0].x2 - 300) < 1 && std::abs(*stored[0].y2 - 450) < 1);
    QCOMPARE(stored[0].x, drawn.x);
    QCOMPARE(stored[0].y, drawn.y);

    f.open();
    QCOMPARE(f.pane->overlay()->annotations().size(), 1);
    QCOMPARE(f.pane->overlay()->annotations()[0].x2, stored[0].x2);
}

void TestDrawingEditPane::tool_switch_sets_size_only()
{
    PaneFixture f;
    f.add_label(f.at(100, 700), QStringLiteral("Label"));
    f.click(f.at(f.stored()[0].x + 5, f.stored()[0].y + 3));
    QVERIFY(f.pane->overlay()->selected_annotation());
    // Switching tools changes the number in the size box while a label is still stored with size
    // 12. The change must not be taken for a size picked by the user, or the label would shrink to
    // 2.
    f.line_button()->click();
    QVERIFY(f.pane->overlay()->line_mode());
    QCOMPARE(f.size_box()->currentText(), QStringLiteral("2"));
    f.action("action_add_text")->trigger();
    QVERIFY(f.pane->overlay()->text_mode());
    QVERIFY(!f.pane->overlay()->line_mode());
    QVERIFY(!f.line_button()->isChecked());
    QCOMPARE(f.size_box()->currentText(), QStringLiteral("12"));
    QCOMPARE(*f.stored()[0].font_size, 12.0);
    // Switches once more, now from the text tool, to show that the stored size survives this
    // direction too.
    f.line_button()->click();
    QCOMPARE(*f.stored()[0].font_size, 12.0);
}

void TestDrawingEditPane::size_box_shows_the_default_of_the_kind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("line without a width") << QStringLiteral("line") << QStringLiteral("2");
    QTest::newRow("label without a size") << QStringLiteral("text") << QStringLiteral("12");
}

void TestDrawingEditPane::size_box_shows_the_default_of_the_kind()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    PaneFixture f;
    // Stored by another program or an older version: no size at all.
    AnnotationRecord r;
    r.kind = kind;
    r.page_index = 0;
    r.x = 100;
    r.y = 600;
    if (kind == QStringLiteral("line")) {
        r.x2 = 300;
        r.y2 = 600;
        r.arrow = QStringLiteral("none");
    } else {
        r.text = QStringLiteral("Unsized");
    }
    // Written straight to the file with no font size, so the pane has to be reopened to see it.
    QVERIFY(insert_annotation(f.project, f.kind, f.owner, r));
    f.open();
    // Another size in the box first, so that the one shown comes from the selection.
    f.size_box()->setCurrentText(QStringLiteral("36"));
    // The line runs from x = 100 to 300 at y = 600, so (200, 600) is its middle. The label is hit
    // a little to the right of and above its position.
    f.click(kind == QStringLiteral("line") ? f.at(200, 600) : f.at(105, 603));
    QVERIFY(f.pane->overlay()->selected_annotation());
    QCOMPARE(f.size_box()->currentText(), shown);
    // The box and the value used for the next mark-up must agree, not just the text on display.
    QCOMPARE(f.pane->current_size(), shown.toInt());
    QCOMPARE(f.stored().value(0).font_size, std::nullopt); // showing it stores nothing
}

void TestDrawingEditPane::hover_cursor_follows_the_markup()
{
    message_box::TestHook hook;
    PaneFixture f;
    f.add_label(f.at(100, 700), QStringLiteral("Gone"));
    const QPoint on_label = f.at(f.stored()[0].x + 5, f.stored()[0].y + 3);
    // No button is pressed: the pointer alone has to change the cursor when it comes over
    // something that can be moved.
    QTest::mouseMove(f.viewport(), on_label);
    QTRY_COMPARE(f.viewport()->cursor().shape(), Qt::SizeAllCursor);
    f.click(on_label);
    QVERIFY(f.pane->overlay()->selected_annotation());
    f.pane->viewer()->setFocus();
    hook.answer_question(true);
    QTest::keyClick(f.pane->viewer(), Qt::Key_Delete);
    QVERIFY(f.stored().isEmpty());
    // With the last mark-up gone nothing under the pointer can be moved.
    QCOMPARE(f.viewport()->cursor().shape(), Qt::ArrowCursor);
    // Moves one pixel further so that the pointer really changes place. It was already on the spot
    // where the label used to be.
    QTest::mouseMove(f.viewport(), on_label + QPoint(1, 0));
    QCOMPARE(f.viewport()->cursor().shape(), Qt::ArrowCursor);
}

void TestDrawingEditPane::arrow_pick_restyles_selected_line()
{
    PaneFixture f;
    f.line_button()->click();
    f.drag(f.at(100, 600), f.at(250, 600));
    QCOMPARE(*f.stored()[0].arrow, QStringLiteral("none"));
    QVERIFY(f.pane->overlay()->selected_annotation());
    // With a line selected the menu changes that line and leaves the tool off. With nothing
    // selected the same menu switches the tool on, as line_round_trip() shows.
    f.pane->findChild<QAction*>(QStringLiteral("line_style_both"))->trigger();
    QCOMPARE(*f.stored()[0].arrow, QStringLiteral("both"));
    QVERIFY(!f.line_button()->isChecked());
    QVERIFY(!f.pane->overlay()->line_mode());
    QCOMPARE(f.pane->current_line_style(), QStringLiteral("both"));
    QVERIFY(f.pane->findChild<QAction*>(QStringLiteral("line_style_both"))->isChecked());
    QVERIFY(!f.pane->findChild<QAction*>(QStringLiteral("line_style_none"))->isChecked());
}

void TestDrawingEditPane::typing_size_restyles_each_digit()
{
    PaneFixture f;
    f.add_label(f.at(100, 700), QStringLiteral("Size me"));
    f.click(f.at(f.stored()[0].x + 5, f.stored()[0].y + 3));
    QVERIFY(f.pane->overlay()->selected_annotation());
    QLineEdit* edit = f.size_box()->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_1);
    // Each key press is stored at once, so typing 14 passes through size 1 on the way. A size that
    // is valid but unfinished must therefore be accepted.
    QCOMPARE(*f.stored()[0].font_size, 1.0);
    QTest::keyClick(edit, Qt::Key_4);
    QCOMPARE(*f.stored()[0].font_size, 14.0);
    QCOMPARE(f.pane->current_size(), 14);
    // A new label after that takes the current size and colour.
    f.pane->findChild<QToolButton*>(QStringLiteral("colour_0000FF"))->click();
    // The label is still selected after the typing in the size box, so the colour goes to it.
    QCOMPARE(*f.stored()[0].colour, QStringLiteral("#0000FF"));
}

void TestDrawingEditPane::colour_pick_restyles_selection()
{
    PaneFixture f;
    // Picked before anything is drawn, so it can only become the current colour, which the next
    // line then takes.
    f.pane->findChild<QToolButton*>(QStringLiteral("colour_008000"))->click();
    QCOMPARE(f.pane->current_colour(), QStringLiteral("#008000"));
    f.line_button()->click();
    f.drag(f.at(100, 600), f.at(250, 600));
    QCOMPARE(*f.stored()[0].colour, QStringLiteral("#008000"));
    f.pane->findChild<QToolButton*>(QStringLiteral("colour_800080"))->click();
    QCOMPARE(*f.stored()[0].colour, QStringLiteral("#800080"));
    // Nothing selected: only the current colour changes.
    f.click(f.at(400, 100));
    QVERIFY(!f.pane->overlay()->selected_annotation());
    f.pane->findChild<QToolButton*>(QStringLiteral("colour_000000"))->click();
    QCOMPARE(*f.stored()[0].colour, QStringLiteral("#800080"));
}

void TestDrawingEditPane::failed_insert_shows_nothing()
{
    message_box::TestHook hook;
    PaneFixture f;
    f.refuse(QStringLiteral("INSERT"));
    f.add_label(f.at(100, 700), QStringLiteral("Never stored"));
    // A label that could not be stored must not stay on screen, where it would look saved and be
    // lost on reopening.
    QVERIFY(f.pane->overlay()->annotations().isEmpty());
    QVERIFY(hook.has_shown(message_box::Kind::Warning, message_box::NOT_SAVED_TITLE));
}

void TestDrawingEditPane::failed_update_reloads_from_file_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("move") << QStringLiteral("move");
    QTest::newRow("colour") << QStringLiteral("colour");
    QTest::newRow("text") << QStringLiteral("text");
}

void TestDrawingEditPane::failed_update_reloads_from_file()
{
    QFETCH(QString, change);
    message_box::TestHook hook;
    PaneFixture f;
    f.add_label(f.at(100, 700), QStringLiteral("Stays put"));
    const AnnotationRecord before = f.stored()[0];
    // Refused only after the label is stored, so that the change is the write that fails. `before`
    // is what both file and overlay should still hold.
    f.refuse(QStringLiteral("UPDATE"));
    const QPoint on_label = f.at(before.x + 5, before.y + 3);
    if (change == QStringLiteral("move")) {
        f.drag(on_label, on_label + QPoint(60, 60));
    } else if (change == QStringLiteral("colour")) {
        f.click(on_label);
        f.pane->findChild<QToolButton*>(QStringLiteral("colour_0000FF"))->click();
    } else {
        QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, on_label);
        // Both parts are tested inside the retry, as the editor may not exist yet when it is first
        // asked for.
        QTRY_VERIFY(f.pane->overlay()->inline_editor() && f.pane->overlay()->inline_editor()->hasFocus());
        QTest::keyClicks(f.pane->overlay()->inline_editor(), QStringLiteral("Changed"));
        QTest::keyClick(f.pane->overlay()->inline_editor(), Qt::Key_Return);
    }
    QVERIFY(hook.has_shown(message_box::Kind::Warning, message_box::NOT_SAVED_TITLE));
    // The overlay shows what the file holds.
    QCOMPARE(f.pane->overlay()->annotations().size(), 1);
    // All four values are compared whichever change was tried, so a reload that put back only the
    // edited one would be noticed.
    const AnnotationRecord shown = f.pane->overlay()->annotations()[0];
    QCOMPARE(shown.x, before.x);
    QCOMPARE(shown.y, before.y);
    QCOMPARE(shown.colour, before.colour);
    QCOMPARE(shown.text, before.text);
}

void TestDrawingEditPane::failed_delete_keeps_annotation()
{
    message_box::TestHook hook;
    PaneFixture f;
    f.add_label(f.at(100, 700), QStringLiteral("Still here"));
    f.refuse(QStringLiteral("DELETE"));
    f.click(f.at(f.stored()[0].x + 5, f.stored()[0].y + 3));
    hook.answer_question(true);
    QTest::keyClick(f.pane->viewer(), Qt::Key_Delete);
    QVERIFY(hook.has_shown(message_box::Kind::Warning, message_box::NOT_SAVED_TITLE));
    // The label has to stay in the file and in the overlay. Removing it from the screen first and
    // keeping it so would hide stored mark-up.
    QCOMPARE(f.stored().size(), 1);
    QCOMPARE(f.pane->overlay()->annotations().size(), 1);
}

void TestDrawingEditPane::rotate_turns_pdf_and_markup()
{
    PaneFixture f(QStringLiteral("document"), 2);
    // Placed on the second page, index 1, to check that the turn uses the page of the mark-up and
    // reaches pages other than the first.
    f.add_label(f.at(100, 700, 1), QStringLiteral("On page 2"));
    const AnnotationRecord before = f.stored()[0];
    QCOMPARE(before.page_index, 1);
    const std::optional<QByteArray> turned = f.pane->rotate(90);
    QVERIFY(turned);
    QCOMPARE(pdf_page_sizes(*turned).value(1), QSizeF(842, 595));
    QCOMPARE(f.pane->viewer()->page_sizes().value(1), QSizeF(842, 595));
    const AnnotationRecord after = f.stored()[0];
    // A clockwise quarter turn: (x, y) on a W wide page goes to (y, W - x).
    QCOMPARE(after.x, before.y);
    // W is 595, the width before the turn. A label at (100, 700) goes to (700, 495), which lies
    // inside the turned page of 842 x 595.
    QCOMPARE(after.y, 595 - before.x);
    QCOMPARE(after.rotation, 90.0);
    QCOMPARE(f.pane->overlay()->annotations()[0].rotation, 90.0);
    // rotate() returns the same bytes it stored, so a caller can use them without reading the file
    // again.
    QCOMPARE(*get_owner_pdf(f.project, f.kind, f.owner), *turned);
    // Anti-clockwise back again.
    QVERIFY(f.pane->rotate(-90));
    // Turning there and back involves subtractions on doubles, so a tiny difference is allowed.
    QVERIFY(std::abs(f.stored()[0].x - before.x) < 1e-9 && std::abs(f.stored()[0].y - before.y) < 1e-9);
    QCOMPARE(f.stored()[0].rotation, 0.0);
}

void TestDrawingEditPane::failed_rotate_changes_nothing()
{
    message_box::TestHook hook;
    PaneFixture f;
    f.add_label(f.at(100, 700), QStringLiteral("Unturned"));
    const AnnotationRecord before = f.stored()[0];
    const QByteArray pdf = *get_owner_pdf(f.project, f.kind, f.owner);
    // The trigger sits on the table with the PDF, not on the mark-up. The mark-up could still be
    // written, so this shows that the two are changed together or not at all.
    exec(f.project, QStringLiteral("CREATE TEMP TRIGGER refuse_pdf BEFORE UPDATE ON drawings "
                                   "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    // Called directly, rotate() passes the failure on to its caller. The tool bar action below
    // turns the same failure into a warning.
    QVERIFY_THROWS_EXCEPTION(std::exception, f.pane->rotate(90));
    QCOMPARE(f.stored()[0].x, before.x);
    QCOMPARE(f.stored()[0].rotation, 0.0);
    QCOMPARE(*get_owner_pdf(f.project, f.kind, f.owner), pdf);
    // From the tool bar the failure is shown.
    f.action("action_rotate_clockwise")->trigger();
    QVERIFY(hook.has_shown(message_box::Kind::Warning, QStringLiteral("Rotation Error")));
    QVERIFY(hook.shown().last().text.startsWith(QStringLiteral("Failed to rotate drawing: ")));
    // The overlay and the viewer must still show the unturned page, in step with the file.
    QCOMPARE(f.pane->overlay()->annotations()[0].rotation, 0.0);
    QCOMPARE(f.pane->viewer()->page_sizes().value(0), QSizeF(595, 842));
}

void TestDrawingEditPane::a_label_being_typed_is_stored_before_a_turn_or_reload_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("turn from the tool bar") << "turn";
    QTest::newRow("another record shown") << "load";
    QTest::newRow("PDF reloaded") << "reload";
}

void TestDrawingEditPane::a_label_being_typed_is_stored_before_a_turn_or_reload()
{
    QFETCH(QString, route);
    message_box::TestHook hook;
    PaneFixture f;
    f.action("action_add_text")->trigger();
    f.click(f.at(100, 700));
    QLineEdit* editor = f.pane->overlay()->inline_editor();
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("Typed, not entered"));
    // Without Return nothing is in the file yet, so the label found below was stored by the turn
    // or the reload.
    QVERIFY(f.stored().isEmpty());
    const QByteArray pdf = *get_owner_pdf(f.project, f.kind, f.owner);
    if (route == QStringLiteral("turn")) {
        f.action("action_rotate_clockwise")->trigger();
        // Stored where it was placed, then turned with the page: (x, y) goes to (y, W - x).
        const QList<AnnotationRecord> stored = f.stored();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(*stored[0].text, QStringLiteral("Typed, not entered"));
        // From (100, 700) to (700, 495). The label has to be stored before the mark-up is turned;
        // stored afterwards it would stay at (100, 700) with no rotation.
        QVERIFY(std::abs(stored[0].x - 700) < 1 && std::abs(stored[0].y - (595 - 100)) < 1);
        QCOMPARE(stored[0].rotation, 90.0);
        QCOMPARE(f.pane->overlay()->annotations().size(), 1);
    } else {
        if (route == QStringLiteral("load"))
            f.pane->load_owner(f.owner, pdf);
        else
            f.pane->reload_pdf(pdf);
        // Here the page is not turned, so the label is found where it was placed. In the "load"
        // case the pane is given the same owner again, which must not lose the text either.
        const QList<AnnotationRecord> stored = f.stored();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(*stored[0].text, QStringLiteral("Typed, not entered"));
        QVERIFY(std::abs(stored[0].x - 100) < 1 && std::abs(stored[0].y - 700) < 1);
    }
    QVERIFY(!f.pane->overlay()->inline_editor());
    QVERIFY(hook.shown().isEmpty());
}

void TestDrawingEditPane::load_owner_switches_tools_off()
{
    PaneFixture f;
    // A second drawing in landscape format, so the page size shows which PDF is in the viewer.
    const qint64 second =
        *insert_drawing(f.project, QStringLiteral("D-002"), {}, {}, fixtures::numbered_pdf(1, "[0 0 842 595]"));
    AnnotationRecord r;
    r.kind = QStringLiteral("text");
    r.x = 50;
    r.y = 50;
    r.text = QStringLiteral("Second sheet");
    QVERIFY(insert_annotation(f.project, f.kind, second, r));
    f.action("action_add_text")->trigger();
    // Leaves the fitted zoom, so that finding FitInView after load_owner() proves a reset and not
    // just an untouched start.
    f.pane->zoom_in();
    QVERIFY(f.pane->overlay()->text_mode());
    f.pane->load_owner(second, *get_drawing_pdf(f.project, second));
    QVERIFY(!f.action("action_add_text")->isChecked());
    QVERIFY(!f.pane->overlay()->text_mode());
    QCOMPARE(f.pane->viewer()->zoomMode(), QPdfView::ZoomMode::FitInView);
    QCOMPARE(f.pane->owner_id(), second);
    QCOMPARE(f.pane->overlay()->annotations().size(), 1);
    QCOMPARE(f.pane->viewer()->page_sizes().value(0), QSizeF(842, 595));
}

void TestDrawingEditPane::zoom_buttons()
{
    PaneFixture f;
    QTest::qWait(20);
    // In a fitted mode the zoom on screen comes from the window size, so it is worked out here.
    // The first zoom step has to start from this value, 1.25 times what the user sees.
    const double shown = effective_zoom_factor(*f.pane->viewer());
    f.action("action_zoom_in")->trigger();
    QCOMPARE(f.pane->viewer()->zoomMode(), QPdfView::ZoomMode::Custom);
    QVERIFY(std::abs(f.pane->viewer()->zoomFactor() - shown * 1.25) < 1e-9);
    // Far more steps than are needed, to show that zooming out stops at MIN_ZOOM instead of going
    // below it.
    for (int i = 0; i < 30; ++i)
        f.action("action_zoom_out")->trigger();
    QCOMPARE(f.pane->viewer()->zoomFactor(), CustomPdfView::MIN_ZOOM);
    f.action("action_fit")->trigger();
    QCOMPARE(f.pane->viewer()->zoomMode(), QPdfView::ZoomMode::FitInView);
}

void TestDrawingEditPane::unreadable_pdf_shows_placeholder()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("bad.db"));
    // The bytes begin like a PDF but have no content behind it. They are stored all the same, so
    // the pane is the one that has to cope with them.
    const qint64 id = *insert_drawing(project, QStringLiteral("D-9"), {}, {}, QByteArray("%PDF-1.4 broken"));
    DrawingEditPane pane(project, id, *get_drawing_pdf(project, id));
    pane.resize(400, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QVERIFY(!pane.viewer()->has_pdf());
    QCOMPARE(pane.viewer()->placeholder_text(), DrawingEditPane::UNREADABLE_PDF_TEXT);
    // The tools do nothing harmful without a page.
    pane.findChild<QAction*>(QStringLiteral("action_add_text"))->trigger();
    // Without a page there is no PDF point to place a label at, so the click must not open an
    // editor even though the tool was triggered.
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(!pane.overlay()->inline_editor());
}

TOLVANE_TEST_MAIN(TestDrawingEditPane)
#include "test_drawing_edit_pane.moc"
