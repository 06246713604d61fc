// The mark-up overlay on its own, with callbacks that record what it hands on: selection, moving,
// line ends, drawing lines, the inline label editor, deleting and keyboard handling; and mark-up
// placed, moved and baked at fit and far zoomed in.
#include "pdf/annotation_baking.h"
#include "pdf_fixtures.h"
#include "test_main.h"
#include "widgets/message_box.h"
#include "widgets/pdf/annotation_overlay.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

using namespace tolvane;

namespace {

// The position is in page points with y growing upwards, and the rotation is in degrees,
// clockwise.
AnnotationRecord label(qint64 id, double x, double y, const QString& text, double rotation = 0)
{
    AnnotationRecord r;
    r.id = id;
    r.kind = QStringLiteral("text");
    r.x = x;
    r.y = y;
    r.text = text;
    r.rotation = rotation;
    r.font_size = 12;
    return r;
}

AnnotationRecord line(qint64 id, double x, double y, double x2, double y2, int page = 0)
{
    AnnotationRecord r;
    r.id = id;
    r.kind = QStringLiteral("line");
    r.page_index = page;
    r.x = x;
    r.y = y;
    r.x2 = x2;
    r.y2 = y2;
    // For a line this field holds the stroke width in points, not a text size.
    r.font_size = 2;
    r.arrow = QStringLiteral("none");
    return r;
}

// A view on a two-page document with an overlay whose callbacks are recorded.
struct OverlayFixture
{
    CustomPdfView view;
    AnnotationOverlay* overlay = nullptr;
    // The log keeps the callbacks in the order they came, as plain strings, so tests can compare
    // single entries, the last one or the whole list.
    QStringList calls;
    // New records count up from 100, clear of the ids 1 and 2 that the tests give their own
    // records.
    qint64 next_id = 100;
    // Leaving a tool is counted apart from the log, so a test can require an empty log and still
    // expect one exit.
    int exits = 0;
    std::optional<AnnotationRecord> last_selection;

    // The single-page view fits the whole page, so every point of page 0 can be clicked without
    // scrolling. The multi-page view fits the width and has to be scrolled to reach the page
    // break.
    explicit OverlayFixture(bool multi_page = false)
    {
        view.resize(800, 600);
        view.setPageMode(multi_page ? QPdfView::PageMode::MultiPage : QPdfView::PageMode::SinglePage);
        view.load_pdf(fixtures::numbered_pdf(2, "[0 0 595 842]"));
        view.setZoomMode(multi_page ? QPdfView::ZoomMode::FitToWidth : QPdfView::ZoomMode::FitInView);
        AnnotationOverlayCallbacks c;
        // This plays the part of the storage: it gives the record an id and returns it, and the
        // overlay then lists the returned record. The position is left out of the log; tests read
        // it from the record.
        c.on_commit_text = [this](int page, double x, double y, const QString& text) {
            calls << QStringLiteral("commit_text %1 %2").arg(page).arg(text);
            AnnotationRecord r = label(next_id++, x, y, text);
            r.page_index = page;
            return std::optional<AnnotationRecord>(r);
        };
        c.on_update_text = [this](qint64 id, const QString& text) {
            calls << QStringLiteral("update_text %1 %2").arg(id).arg(text);
        };
        // Positions are rounded to whole points so that they can be compared as text.
        c.on_move_annotation = [this](qint64 id, double x, double y) {
            calls << QStringLiteral("move %1 %2 %3").arg(id).arg(qRound(x)).arg(qRound(y));
        };
        c.on_delete_annotation = [this](qint64 id) { calls << QStringLiteral("delete %1").arg(id); };
        c.on_exit_text_mode = [this] { ++exits; };
        // A cleared selection is logged as "select 0"; no record in these tests has the id 0.
        c.on_selection_changed = [this](const std::optional<AnnotationRecord>& r) {
            last_selection = r;
            calls << QStringLiteral("select %1").arg(r ? r->id : 0);
        };
        c.on_commit_line = [this](int page, double x1, double y1, double x2, double y2, const QString& arrow) {
            calls << QStringLiteral("commit_line %1 %2").arg(page).arg(arrow);
            AnnotationRecord r = line(next_id++, x1, y1, x2, y2, page);
            r.arrow = arrow;
            return std::optional<AnnotationRecord>(r);
        };
        c.on_update_line_geometry = [this](qint64 id, double x, double y, double x2, double y2) {
            calls << QStringLiteral("line %1 %2 %3 %4 %5").arg(id).arg(qRound(x)).arg(qRound(y)).arg(qRound(x2)).arg(
                qRound(y2));
        };
        overlay = new AnnotationOverlay(&view, std::move(c));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("the view was not exposed");
        // Letting the event loop run gives pending resize and layout events a chance to finish
        // before at() works out positions from them.
        QTest::qWait(20);
    }

    // Mouse events need whole pixels, so the result can be off by half a pixel on each axis, which
    // is 0.5 / scale() points. The tolerances in the tests allow for this. A point that cannot be
    // mapped gives (-1, -1), outside the viewport.
    QPoint at(double x, double y, int page = 0) const
    {
        const auto p = pdf_to_viewport(view, page, x, y);
        return p ? QPoint(qRound(p->x), qRound(p->y)) : QPoint(-1, -1);
    }
    // Pixels per page point: dividing a pixel distance by it gives points.
    double scale() const { return PageLayouts::of(view).current()->scale(); }
    QWidget* viewport() const { return view.viewport(); }
    void click(QPoint p) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, p); }
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        // Two steps, as a hand would move.
        QTest::mouseMove(viewport(), from + (to - from) / 2);
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    }
};

// The middle of the red run crossing column `x` near row `y`, or a negative number when none.
double red_centre(const QImage& image, int x, double y, int reach)
{
    double sum = 0;
    int count = 0;
    // Only rows within reach of y are looked at, so red elsewhere in the column does not shift the
    // result.
    for (int row = static_cast<int>(y) - reach; row <= static_cast<int>(y) + reach; ++row) {
        if (row < 0 || row >= image.height())
            continue;
        const QRgb pixel = image.pixel(x, row);
        // Solid red passes; white paper and pale, blended edge pixels do not.
        if (qRed(pixel) > 150 && qGreen(pixel) < 110 && qBlue(pixel) < 110) {
            // The middle of a pixel row lies half a pixel below its top: rows 10, 11 and 12 add up
            // to 34.5, which gives a centre of 11.5.
            sum += row + 0.5;
            ++count;
        }
    }
    return count ? sum / count : -1;
}

} // namespace

class TestAnnotationOverlay final : public QObject
{
    Q_OBJECT

private slots:
    // Test mode redirects the standard locations, so settings and data of the user running the
    // tests are left alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void drag_threshold_data();
    void drag_threshold();
    void later_record_is_hit_first();
    void rotated_label_hit_inside_its_box();
    void release_off_the_page_keeps_position();
    void handle_grabbed_near_other_line();
    void move_line();
    void draw_line_data();
    void draw_line();
    void new_label_through_editor();
    void editing_finished_twice_commits_once();
    void blank_label_keeps_text_mode();
    void escape_in_editor_cancels();
    void double_click_edits_label();
    void delete_asks_first();
    void keys_go_to_open_editor();
    void vanished_selection_is_dropped();
    void labels_sized_in_pixels();
    void arrow_head_length_data();
    void arrow_head_length();
    void mark_up_follows_the_zoom_data();
    void mark_up_follows_the_zoom();
};

void TestAnnotationOverlay::drag_threshold_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("moves");
    // The two rows lie on either side of the threshold, so a change of one pixel in either
    // direction makes one of them fail.
    QTest::newRow("5 px is a click") << 5 << false;
    QTest::newRow("6 px is a move") << 6 << true;
}

void TestAnnotationOverlay::drag_threshold()
{
    QFETCH(int, distance);
    QFETCH(bool, moves);
    OverlayFixture f;
    f.overlay->set_annotations({label(1, 100, 400, QStringLiteral("Valve V-101"))});
    // Ten points to the right of the anchor and three above it, which is on the text.
    const QPoint press = f.at(110, 403);
    // Split across both axes: the threshold is a Manhattan length.
    const QPoint release = press + QPoint(distance - 2, 2);
    // A distance of 5 is dragged as (3, 2) and 6 as (4, 2). Measured in a straight line, the
    // second would be only about 4.5 px.
    f.drag(press, release);
    // The press alone selects the label, whether or not a move follows.
    QVERIFY(f.overlay->selected_annotation());
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(1));
    const bool moved = std::any_of(f.calls.cbegin(), f.calls.cend(),
                                   [](const QString& c) { return c.startsWith(QStringLiteral("move")); });
    QCOMPARE(moved, moves);
    if (moves) {
        const AnnotationRecord r = *f.overlay->selected_annotation();
        // For 6 px the label goes 4 px right and 2 px down. Down on the screen is a smaller y on
        // the page, hence the minus in the next check. The tolerance can be tight, as only the
        // difference between two whole-pixel points counts and the rounding in at() drops out.
        QVERIFY(std::abs(r.x - (100 + (distance - 2) / f.scale())) < 0.01);
        QVERIFY(std::abs(r.y - (400 - 2 / f.scale())) < 0.01);
    }
}

void TestAnnotationOverlay::later_record_is_hit_first()
{
    OverlayFixture f;
    // Both labels share one anchor, so only their order in the list can decide which is hit.
    f.overlay->set_annotations({label(1, 100, 400, QStringLiteral("First")), label(2, 100, 400, QStringLiteral("Second"))});
    f.click(f.at(105, 403));
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(2));
    // A click on empty page space clears the selection.
    f.click(f.at(400, 100));
    QVERIFY(!f.overlay->selected_annotation());
    QCOMPARE(f.calls.last(), QStringLiteral("select 0"));
}

void TestAnnotationOverlay::rotated_label_hit_inside_its_box()
{
    OverlayFixture f;
    // Turned clockwise by 90 the text runs downwards from its anchor.
    f.overlay->set_annotations({label(1, 200, 500, QStringLiteral("Rotated label"), 90)});
    // The offsets below are in pixels from the anchor, with y growing downwards as on the screen.
    const QPoint anchor = f.at(200, 500);
    f.click(anchor + QPoint(30, 0)); // where the unturned text would be
    QVERIFY(!f.overlay->selected_annotation());
    f.click(anchor + QPoint(2, 30)); // below the anchor, on the turned text
    QVERIFY(f.overlay->selected_annotation());
}

void TestAnnotationOverlay::release_off_the_page_keeps_position()
{
    OverlayFixture f;
    f.overlay->set_annotations({label(1, 100, 400, QStringLiteral("Keep me")), line(2, 300, 300, 400, 300)});
    f.drag(f.at(105, 403), QPoint(2, 2)); // the margin beside the page
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(1));
    // The position is compared exactly: the label must return to its old place, not stop at the
    // last point over the page.
    QCOMPARE(f.overlay->selected_annotation()->x, 100.0);
    // The same for a line, released in the margin on the other side.
    f.drag(f.at(350, 300), QPoint(f.view.viewport()->width() - 2, 2));
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(2));
    QCOMPARE(f.overlay->selected_annotation()->x, 300.0);
    // Selecting may be reported, but neither a move nor new line ends may be handed on.
    for (const QString& c : std::as_const(f.calls))
        QVERIFY2(!c.startsWith(QStringLiteral("move")) && !c.startsWith(QStringLiteral("line")), qPrintable(c));
}

void TestAnnotationOverlay::handle_grabbed_near_other_line()
{
    OverlayFixture f;
    // Line 2 is painted over line 1's end; a press 7 px beyond that end along line 1 is outside line 2's
    // 6 px tolerance but within the 8 px handle distance.
    f.overlay->set_annotations({line(1, 100, 400, 300, 400), line(2, 300, 300, 300, 500)});
    f.click(f.at(200, 400));
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(1));
    const QPoint end = f.at(300, 400);
    const QPoint grab = end + QPoint(7, 0);
    // The press is 7 px off the end, yet the end should land at the pointer and not 7 px short of
    // it. The tolerance of 1.5 px below is small enough to tell the two apart.
    const QPoint target = f.at(350, 450);
    f.drag(grab, target);
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(1));
    const AnnotationRecord r = *f.overlay->selected_annotation();
    // Dragging one end leaves the other where it was.
    QCOMPARE(r.x, 100.0);
    // The end follows the pointer's page point.
    QVERIFY(std::abs(*r.x2 - 350) < 1.5 / f.scale() + 0.01);
    QVERIFY(std::abs(*r.y2 - 450) < 1.5 / f.scale() + 0.01);
    // Only the fixed start is compared as text; the rounded end could differ by a point with the
    // zoom.
    QVERIFY(f.calls.last().startsWith(QStringLiteral("line 1 100 400")));
}

void TestAnnotationOverlay::move_line()
{
    OverlayFixture f;
    f.overlay->set_annotations({line(1, 100, 400, 300, 400)});
    // The line is pressed in its middle, 100 points from either end, so the whole line moves and
    // not one end.
    f.drag(f.at(200, 400), f.at(200, 400) + QPoint(40, -20));
    const AnnotationRecord r = *f.overlay->selected_annotation();
    const double dx = 40 / f.scale();
    // Twenty pixels up the screen is a larger y on the page, so dy is added.
    const double dy = 20 / f.scale();
    QVERIFY(std::abs(r.x - (100 + dx)) < 0.6 && std::abs(*r.x2 - (300 + dx)) < 0.6);
    QVERIFY(std::abs(r.y - (400 + dy)) < 0.6 && std::abs(*r.y2 - (400 + dy)) < 0.6);
    // The callback must receive the same geometry that the overlay now shows.
    QVERIFY(f.calls.contains(QStringLiteral("line 1 %1 %2 %3 %4")
                                 .arg(qRound(r.x))
                                 .arg(qRound(r.y))
                                 .arg(qRound(*r.x2))
                                 .arg(qRound(*r.y2))));
}

void TestAnnotationOverlay::draw_line_data()
{
    QTest::addColumn<int>("end_page");
    QTest::addColumn<bool>("same_point");
    QTest::addColumn<bool>("created");
    QTest::newRow("on the page") << 0 << false << true;
    // A line without length is dropped instead of being stored.
    QTest::newRow("back at the start") << 0 << true << false;
    // A line belongs to one page, so ending it on another creates nothing.
    QTest::newRow("on the next page") << 1 << false << false;
}

void TestAnnotationOverlay::draw_line()
{
    QFETCH(int, end_page);
    QFETCH(bool, same_point);
    QFETCH(bool, created);
    OverlayFixture f(true);
    // Bring the end of page 1 and the start of page 2 into the middle of the view.
    QScrollBar* bar = f.view.verticalScrollBar();
    // The point (0, 0) is the bottom left corner of page 0. Scrolling by its distance from 300
    // puts that edge halfway down the 600 px view: an edge at 1100 scrolls by 800 and lands at
    // 300.
    bar->setValue(bar->value() + f.at(0, 0).y() - 300);
    QTest::qWait(20);
    f.overlay->set_line_mode(QStringLiteral("end"));
    const QPoint start = f.at(100, 100);
    // On page 0 a y of 100 is near the bottom, on page 1 a y of 800 is near the top, so both
    // points lie close to the page break.
    const QPoint end = same_point ? start : end_page == 0 ? f.at(200, 150) : f.at(200, 800, 1);
    // Both points must really be on screen; otherwise the drag would miss the pages and the cases
    // that create nothing would pass for the wrong reason.
    QVERIFY(start.y() > 0 && end.y() > 0 && end.y() < f.view.viewport()->height());
    f.drag(start, end);
    // One drag ends the line tool, whether or not it created a line.
    QCOMPARE(f.exits, 1);
    QCOMPARE(f.overlay->annotations().size(), created ? 1 : 0);
    if (created) {
        // The commit comes before any change of selection, since the new line has no id until the
        // callback returns its record.
        QCOMPARE(f.calls.first(), QStringLiteral("commit_line 0 end"));
        QCOMPARE(f.overlay->selected_annotation()->id, f.overlay->annotations().first().id);
    }
}

void TestAnnotationOverlay::new_label_through_editor()
{
    OverlayFixture f;
    f.overlay->set_text_mode(true);
    const QPoint press = f.at(150, 600);
    f.click(press);
    QLineEdit* editor = f.overlay->inline_editor();
    QVERIFY(editor);
    QCOMPARE(editor->pos().x(), press.x());
    // The editor starts at the clicked point and is centred on it vertically.
    QCOMPARE(editor->pos().y(), press.y() - editor->sizeHint().height() / 2);
    QVERIFY(editor->width() >= 160);
    // Focus arrives through the event loop, so it is waited for before typing.
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("  PSV-12  "));
    QTest::keyClick(editor, Qt::Key_Return);
    // The spaces around the text are trimmed before the commit. The whole log is compared, so the
    // new label is committed once and, unlike a new line, not reported as selected.
    QCOMPARE(f.calls, QStringList{QStringLiteral("commit_text 0 PSV-12")});
    QCOMPARE(f.exits, 1);
    QCOMPARE(f.overlay->annotations().size(), 1);
    const AnnotationRecord r = f.overlay->annotations().first();
    // The click was rounded to a whole pixel, so the anchor may be a fraction of a point off.
    QVERIFY(std::abs(r.x - 150) < 1 && std::abs(r.y - 600) < 1);
    QVERIFY(!f.overlay->inline_editor());
}

void TestAnnotationOverlay::editing_finished_twice_commits_once()
{
    OverlayFixture f;
    f.overlay->set_text_mode(true);
    f.click(f.at(150, 600));
    // The guarded pointer turns null when the editor is deleted, which the first signal may
    // already cause; hence the check before the second.
    QPointer<QLineEdit> editor = f.overlay->inline_editor();
    QTRY_VERIFY(editor && editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("Once"));
    // Return, then the loss of focus: both finish editing.
    emit editor->editingFinished();
    if (editor)
        emit editor->editingFinished();
    QCOMPARE(f.calls.count(QStringLiteral("commit_text 0 Once")), 1);
    QCOMPARE(f.exits, 1);
    // The editor may be deleted only once the event loop runs, so this waits.
    QTRY_VERIFY(!editor);
}

void TestAnnotationOverlay::blank_label_keeps_text_mode()
{
    OverlayFixture f;
    f.overlay->set_text_mode(true);
    f.click(f.at(150, 600));
    QTRY_VERIFY(f.overlay->inline_editor() && f.overlay->inline_editor()->hasFocus());
    // Spaces alone count as no text, so nothing is committed and the tool stays ready for another
    // click.
    QTest::keyClicks(f.overlay->inline_editor(), QStringLiteral("   "));
    QTest::keyClick(f.overlay->inline_editor(), Qt::Key_Return);
    QVERIFY(f.calls.isEmpty());
    QCOMPARE(f.exits, 0);
    QVERIFY(f.overlay->text_mode());
    // Escape then leaves the tool.
    f.view.setFocus();
    QTest::keyClick(&f.view, Qt::Key_Escape);
    QCOMPARE(f.exits, 1);
}

void TestAnnotationOverlay::escape_in_editor_cancels()
{
    OverlayFixture f;
    f.overlay->set_text_mode(true);
    f.click(f.at(150, 600));
    QTRY_VERIFY(f.overlay->inline_editor() && f.overlay->inline_editor()->hasFocus());
    QTest::keyClicks(f.overlay->inline_editor(), QStringLiteral("Never"));
    QTest::keyClick(f.overlay->inline_editor(), Qt::Key_Escape);
    // The editor is gone as soon as the key has been handled, without waiting for the event loop.
    QVERIFY(!f.overlay->inline_editor());
    QVERIFY(f.calls.isEmpty());
    // Escape while placing a new label also leaves the text tool, in contrast to Escape while
    // editing an existing one.
    QCOMPARE(f.exits, 1);
}

void TestAnnotationOverlay::double_click_edits_label()
{
    OverlayFixture f;
    f.overlay->set_annotations({label(1, 100, 400, QStringLiteral("Old text"))});
    const QPoint p = f.at(110, 403);
    QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, p);
    QLineEdit* editor = f.overlay->inline_editor();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Old text"));
    // All of the old text is selected, so typing replaces it rather than adding to it.
    QCOMPARE(editor->selectedText(), QStringLiteral("Old text"));
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("New text"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The log also holds the selection made by the double click, so the entry is looked for and
    // not compared with the whole list.
    QVERIFY(f.calls.contains(QStringLiteral("update_text 1 New text")));
    QCOMPARE(*f.overlay->annotations().first().text, QStringLiteral("New text"));
    // The text tool was never on, so there is nothing to leave.
    QCOMPARE(f.exits, 0);
}

void TestAnnotationOverlay::delete_asks_first()
{
    // The hook has to be in place before the first question, as a real modal box would stop the
    // test.
    message_box::TestHook hook;
    OverlayFixture f;
    // The text is longer than the 40 characters quoted in the question, so the check below also
    // covers the cut.
    const QString long_text = QStringLiteral("A label that runs on for more than forty characters in all");
    f.overlay->set_annotations({label(1, 100, 400, long_text), line(2, 100, 300, 300, 300)});
    f.click(f.at(110, 403));
    f.view.setFocus();
    // The answer is set before the key press, because the box is answered while the key is being
    // handled.
    hook.answer_question(false);
    QTest::keyClick(&f.view, Qt::Key_Delete);
    QCOMPARE(hook.shown().last().title, QStringLiteral("Delete annotation"));
    QCOMPARE(hook.shown().last().text, QStringLiteral("Delete \"%1\"?").arg(long_text.left(40)));
    // After a no both records stay, and so does the selection.
    QCOMPARE(f.overlay->annotations().size(), 2);
    QVERIFY(f.overlay->selected_annotation());

    f.click(f.at(200, 300));
    hook.answer_question(true);
    QTest::keyClick(&f.view, Qt::Key_Delete);
    // A line has no text to quote, so the question is worded differently.
    QCOMPARE(hook.shown().last().text, QStringLiteral("Delete this line?"));
    QCOMPARE(f.overlay->annotations().size(), 1);
    QVERIFY(!f.overlay->selected_annotation());
    // No selection entry follows the deletion in the log.
    QCOMPARE(f.calls.last(), QStringLiteral("delete 2"));
    // Without a selection Delete asks nothing.
    const qsizetype shown = hook.shown().size();
    QTest::keyClick(&f.view, Qt::Key_Delete);
    QCOMPARE(hook.shown().size(), shown);
}

void TestAnnotationOverlay::keys_go_to_open_editor()
{
    message_box::TestHook hook;
    OverlayFixture f;
    f.overlay->set_annotations({label(1, 100, 400, QStringLiteral("Selected"))});
    // With the text tool on, a click on the page would start a new label; on an existing label the
    // double click must edit that one instead.
    f.overlay->set_text_mode(true);
    // A double click selects the label and opens the editor on it.
    QTest::mouseDClick(f.viewport(), Qt::LeftButton, {}, f.at(110, 403));
    QVERIFY(f.overlay->selected_annotation());
    QLineEdit* editor = f.overlay->inline_editor();
    QTRY_VERIFY(editor && editor->hasFocus());
    // A label is selected in the overlay, yet the key must clear the selected text in the editor
    // and not ask about deleting the label.
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text(), QString());
    QVERIFY(hook.shown().isEmpty());
    QCOMPARE(f.overlay->annotations().size(), 1);
    // Escape closes the editor only: the tool stays on and the label keeps its text.
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!f.overlay->inline_editor());
    QVERIFY(f.overlay->text_mode());
    // The tool is left on Escape only when a new label was being placed, as in
    // escape_in_editor_cancels().
    QCOMPARE(f.exits, 0);
    QCOMPARE(*f.overlay->annotations().first().text, QStringLiteral("Selected"));
}

void TestAnnotationOverlay::vanished_selection_is_dropped()
{
    OverlayFixture f;
    f.overlay->set_annotations({label(1, 100, 400, QStringLiteral("Gone soon")), label(2, 100, 200, QStringLiteral("Stays"))});
    f.click(f.at(110, 403));
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(1));
    // The same record (reloaded) keeps its selection; a list without it drops it.
    f.overlay->set_annotations({label(1, 100, 400, QStringLiteral("Gone soon")), label(2, 100, 200, QStringLiteral("Stays"))});
    // The list was built anew, so the selection is matched by id and not by the record object.
    QCOMPARE(f.overlay->selected_annotation()->id, qint64(1));
    f.overlay->set_annotations({label(2, 100, 200, QStringLiteral("Stays"))});
    QVERIFY(!f.overlay->selected_annotation());
    // Dropping the selection is reported too, so whoever follows it does not keep a record that no
    // longer exists.
    QVERIFY(f.last_selection == std::nullopt);
    QCOMPARE(f.calls.last(), QStringLiteral("select 0"));
}

void TestAnnotationOverlay::labels_sized_in_pixels()
{
    OverlayFixture f;
    f.view.zoom_to(1.0);
    QTest::qWait(20);
    AnnotationRecord big = label(1, 100, 400, QStringLiteral("MMMM"));
    big.font_size = 36;
    f.overlay->set_annotations({big});
    const std::optional<QRectF> box = f.overlay->label_box(1);
    QVERIFY(box);
    // A 36 pt font at 96 dpi is 48 px: its line (ascent + descent) is about that tall, not 64 px.
    const double pixels = 36 * f.scale();
    // Ascent and descent differ between fonts, so the height is held to a range around the font
    // size and not to one value.
    QVERIFY2(box->height() > pixels * 0.9 && box->height() < pixels * 1.35, qPrintable(QString::number(box->height())));
}

void TestAnnotationOverlay::arrow_head_length_data()
{
    QTest::addColumn<double>("segment");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("expected");
    // The head is the larger of 12 points and five line widths, but at most half the segment. Here
    // 12 is larger than 5 × 2 = 10, and half of 10 cuts it down to 5.
    QTest::newRow("short line: half its length") << 10.0 << 2.0 << 1.0 << 5.0;
    // Twelve points at a scale of 1.5 are 18, well below half of 400.
    QTest::newRow("long thin line: 12 points") << 400.0 << 2.0 << 1.5 << 18.0;
    // Five widths of 6 are 30, which is more than 12.
    QTest::newRow("wide line: five widths") << 400.0 << 6.0 << 1.0 << 30.0;
    QTest::newRow("no length: no head") << 0.0 << 2.0 << 1.0 << 0.0;
}

void TestAnnotationOverlay::arrow_head_length()
{
    QFETCH(double, segment);
    QFETCH(double, width);
    QFETCH(double, scale);
    QFETCH(double, expected);
    QCOMPARE(AnnotationOverlay::arrow_head_length(segment, width, scale), expected);
}

void TestAnnotationOverlay::mark_up_follows_the_zoom_data()
{
    QTest::addColumn<double>("over_fit");
    // The factor is relative to the zoom at which the page fits the view, so 1 leaves the view as
    // it is.
    QTest::newRow("1x") << 1.0;
    QTest::newRow("8x") << 8.0;
    QTest::newRow("40x") << 40.0;
}

void TestAnnotationOverlay::mark_up_follows_the_zoom()
{
    QFETCH(double, over_fit);
    OverlayFixture f;
    // Zooming about the page point (300, 400) keeps it in view, so the mark-up placed there can be
    // seen and dragged even at 40 times.
    if (over_fit != 1.0)
        f.view.zoom_at(f.at(300, 400), over_fit);
    QTest::qWait(20);
    const double s = f.scale();
    // The line is 2 * s pixels thick, half of that on each side of its centre. The reach covers
    // this with room to spare, so the red run is not cut off on one side, which would shift its
    // centre. At s = 28 it is 56 + 6 = 62 rows.
    const int reach = static_cast<int>(std::ceil(2 * s)) + 6; // the line is 2 points wide
    // A line 60 pixels long at any zoom, from the point zoomed in on.
    f.overlay->set_annotations({line(1, 300, 400, 300 + 60 / s, 400)});
    const QPoint middle = f.at(300 + 30 / s, 400);
    // The exact position is kept beside the rounded one: the rounded point is for the mouse, the
    // exact one for measuring.
    const auto expected = pdf_to_viewport(f.view, 0, 300 + 30 / s, 400);
    QVERIFY(expected && f.viewport()->rect().contains(middle));
    // Viewport coordinates are used as image pixels below, which holds at a device pixel ratio of
    // 1.
    QImage image = f.viewport()->grab().toImage();
    QVERIFY2(std::abs(red_centre(image, middle.x(), expected->y, reach) - expected->y) <= 1.0,
             qPrintable(QString::number(red_centre(image, middle.x(), expected->y, reach))));

    // Dragged by (25, -15) pixels: it moves by as many points as that is at this scale.
    f.drag(middle, middle + QPoint(25, -15));
    const AnnotationRecord moved = *f.overlay->selected_annotation();
    // The error in points is multiplied by the scale, so the limit is one pixel at every zoom and
    // grows stricter in points the further in the view is.
    QVERIFY2(std::abs(moved.x - (300 + 25 / s)) * s <= 1.0, qPrintable(QString::number(moved.x)));
    QVERIFY2(std::abs(moved.y - (400 + 15 / s)) * s <= 1.0, qPrintable(QString::number(moved.y)));
    const auto moved_middle = pdf_to_viewport(f.view, 0, (moved.x + *moved.x2) / 2, moved.y);
    QVERIFY(moved_middle);

    // Baked into the page and shown at the same zoom, the line lies where the overlay drew it.
    const int column = static_cast<int>(moved_middle->x);
    // The earlier image shows the line before the drag, so a new one is taken.
    image = f.viewport()->grab().toImage();
    const double drawn = red_centre(image, column, moved_middle->y, reach);
    QVERIFY2(std::abs(drawn - moved_middle->y) <= 1.0, qPrintable(QString::number(drawn)));
    const BakedPdf baked = bake_annotations(f.view.pdf_bytes(), {moved});
    // The overlay is emptied before the baked page is measured; otherwise its own red line would
    // be found instead of the baked one.
    f.overlay->set_annotations({});
    // The column and row measured above are used again, so this relies on the view keeping its
    // zoom and scroll position when the new bytes are loaded.
    QVERIFY(f.view.load_pdf(baked.pdf));
    // Each round repaints the viewport before asking whether the page is sharp. Up to 30 seconds
    // are allowed, since a blurred interim picture would spoil the measurement.
    QTRY_VERIFY_WITH_TIMEOUT((f.viewport()->repaint(), f.view.is_sharp()), 30000);
    image = f.viewport()->grab().toImage();
    const double baked_at = red_centre(image, column, moved_middle->y, reach);
    // The baked line is compared with the drawn one, not with the calculated position, as the two
    // must look the same to the user.
    QVERIFY2(std::abs(baked_at - drawn) <= 1.0, qPrintable(QStringLiteral("%1 vs %2").arg(baked_at).arg(drawn)));
}

TOLVANE_TEST_MAIN(TestAnnotationOverlay)
#include "test_annotation_overlay.moc"
