/*
 * Checks the editors that table cells open: single-line, multi-line and combo box, and
 * RichTextEditor by itself. A Fixture puts a table and a spare input field into one window; a test
 * installs delegates on chosen columns, opens a cell, types, and then looks at the cell text, the
 * current cell and the cells that still have an editor. Text is expected in the cell as soon as
 * the key or focus change has been handled, while the old editor goes away later and is waited
 * for. The window has to be active before a cell is opened, since keys and focus depend on it.
 */
#include "test_support.h"

#include "core/connection.h"
#include "test_main.h"
#include "widgets/combo_delegate.h"
#include "widgets/enter_delegate.h"
#include "widgets/multi_line_delegate.h"
#include "widgets/rich_text_editor.h"
#include "widgets/ui_log.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;

namespace {

// Travels through the data rows as an int and is cast back in each test.
enum class Kind { Line, MultiLine };

// A shown, active window with a table and a second field to move the focus to.
struct Fixture
{
    QWidget window;
    // Made without a parent: adding both widgets to the layout hands them to the window, which
    // deletes them.
    QTableWidget* table = new QTableWidget;
    QLineEdit* elsewhere = new QLineEdit;

    Fixture(int rows, int columns)
    {
        table->setRowCount(rows);
        table->setColumnCount(columns);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(table);
        layout->addWidget(elsewhere);
        window.resize(640, 420);
    }

    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // Installs a delegate for one column only; the other columns keep the view's own. An empty
    // on_tab stands for a page without a Tab handler. The result is the common base class, enough
    // for is_editing().
    CellEditDelegate* install(Kind kind, int column, TabHandler on_tab = {})
    {
        CellEditDelegate* delegate = nullptr;
        if (kind == Kind::Line)
            delegate = new EnterDelegate(table, std::move(on_tab));
        else
            delegate = new MultiLineDelegate(table, std::move(on_tab));
        table->setItemDelegateForColumn(column, delegate);
        return delegate;
    }

    QModelIndex index(int row, int column) const { return table->model()->index(row, column); }

    // Makes the cell current, starts the edit and moves the focus into the editor, so that leaving
    // it later is a real focus change. Gives null when the cell opened no editor.
    QWidget* open(int row, int column)
    {
        table->setFocus();
        table->setCurrentCell(row, column);
        table->edit(index(row, column));
        QWidget* editor = table->indexWidget(index(row, column));
        if (editor)
            editor->setFocus();
        return editor;
    }

    // Null means that the cell has no editor, which is how the tests recognise a closed one.
    QWidget* editor_at(int row, int column) const { return table->indexWidget(index(row, column)); }

    QString text(int row, int column) const
    {
        const QTableWidgetItem* item = table->item(row, column);
        // A cell that was never given an item reads as empty, so an untouched cell and an empty
        // one look the same here.
        return item ? item->text() : QString();
    }

    // The table takes ownership of the new item and deletes the one it replaces.
    void set_text(int row, int column, const QString& text) { table->setItem(row, column, new QTableWidgetItem(text)); }
};

QString editor_text(QWidget* editor)
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    if (auto* text = qobject_cast<QTextEdit*>(editor))
        return text->toPlainText();
    // Other widgets, such as a combo box, and a null editor give an empty text.
    return {};
}

// The widget that receives mouse events of an editor.
QWidget* event_target(QWidget* editor)
{
    // QTextEdit is a scroll area, so its mouse and context menu events go to the viewport and not
    // to the widget itself.
    if (auto* text = qobject_cast<QTextEdit*>(editor))
        return text->viewport();
    return editor;
}

} // namespace

class TestDelegates : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void enter_commits_and_opens_next_editable_cell_data();
    void enter_commits_and_opens_next_editable_cell();
    void enter_keeps_bad_input_intact_data();
    void enter_keeps_bad_input_intact();
    void tab_goes_to_the_page_handler_data();
    void tab_goes_to_the_page_handler();
    void tab_declined_takes_the_standard_step_data();
    void tab_declined_takes_the_standard_step();
    void escape_keeps_the_old_text_data();
    void escape_keeps_the_old_text();
    void focus_to_a_popup_keeps_the_editor_open_data();
    void focus_to_a_popup_keeps_the_editor_open();
    void context_menu_keeps_the_editor_open_data();
    void context_menu_keeps_the_editor_open();
    void focus_elsewhere_commits_and_closes_data();
    void focus_elsewhere_commits_and_closes();
    void is_editing_follows_the_editor_data();
    void is_editing_follows_the_editor();

    void shift_enter_breaks_the_line_and_the_row_grows();
    void size_hint_has_a_24_pixel_floor();
    void the_whole_text_is_shown_at_any_width_data();
    void the_whole_text_is_shown_at_any_width();
    void rich_text_editor_signals_once_per_burst();

    void combo_editor_shows_the_cell_value_data();
    void combo_editor_shows_the_cell_value();
    void combo_enter_wraps_data();
    void combo_enter_wraps();

    void failure_is_logged_under_delegates();
};

// Qt Test calls this after each test and each data row. It takes the connection away from the log,
// so that no later failure is written to the database of an environment that is gone.
void TestDelegates::cleanup()
{
    set_ui_log_connection(Connection());
}

void TestDelegates::enter_commits_and_opens_next_editable_cell_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("editable");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("next_row");
    QTest::addColumn<int>("next_column");
    QTest::addColumn<int>("rows_after");

    for (const Kind kind : {Kind::Line, Kind::MultiLine}) {
        const char* name = kind == Kind::Line ? "line" : "multi-line";
        const int k = static_cast<int>(kind);
        // Of two rows, the cell at row 1, column 2 is the last editable one, so Enter adds row 2
        // and opens its column 1.
        QTest::addRow("%s: last cell adds a row and opens it", name) << k << QList<int>{1, 2} << 2 << 1 << 2 << 2 << 1 << 3;
        // Column 2 has no delegate of this kind and is skipped.
        QTest::addRow("%s: from 1 to 3", name) << k << QList<int>{1, 3} << 2 << 0 << 1 << 0 << 3 << 2;
        QTest::addRow("%s: from 3 to 1 of the next row", name) << k << QList<int>{1, 3} << 2 << 0 << 3 << 1 << 1 << 2;
    }
}

void TestDelegates::enter_commits_and_opens_next_editable_cell()
{
    QFETCH(int, kind);
    QFETCH(QList<int>, editable);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, next_row);
    QFETCH(int, next_column);
    QFETCH(int, rows_after);

    Fixture fx(rows, 4);
    // The delegates mark the stops for Enter: the table has four columns, but the step visits just
    // those listed.
    for (int c : editable)
        fx.install(static_cast<Kind>(kind), c);
    QVERIFY(fx.show());

    QWidget* editor = fx.open(row, column);
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("Relief valve"));
    QTest::keyClick(editor, Qt::Key_Return);

    QCOMPARE(fx.text(row, column), QStringLiteral("Relief valve"));
    QCOMPARE(fx.table->rowCount(), rows_after);
    QCOMPARE(fx.table->currentRow(), next_row);
    QCOMPARE(fx.table->currentColumn(), next_column);
    QWidget* next = fx.editor_at(next_row, next_column);
    QVERIFY(next);
    // For a moment both editors may exist. The old one is removed later through the event loop,
    // hence the wait below.
    QVERIFY(next != editor);
    QTRY_VERIFY(!fx.editor_at(row, column));
}

void TestDelegates::enter_keeps_bad_input_intact_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    // The phrase has 16 characters and is repeated 65,536 times, which gives 1,048,576 characters.
    const QString huge = QStringLiteral("Pressure relief ").repeated(1024 * 1024 / 16);
    const QString foreign = QStringLiteral("Dépressurisation – 压力 – Überdruck 🔥");
    const QString apostrophes = QStringLiteral("operator's can't o'clock ''");
    for (const Kind kind : {Kind::Line, Kind::MultiLine}) {
        const char* name = kind == Kind::Line ? "line" : "multi-line";
        const int k = static_cast<int>(kind);
        QTest::addRow("%s: empty", name) << k << QString();
        QTest::addRow("%s: 1 MB", name) << k << huge;
        QTest::addRow("%s: non-ASCII", name) << k << foreign;
        QTest::addRow("%s: apostrophes", name) << k << apostrophes;
    }
    // Multi-line only, because a QLineEdit cannot hold line breaks.
    QTest::addRow("multi-line: several lines") << static_cast<int>(Kind::MultiLine) << QStringLiteral("one\ntwo\n\nfour");
}

// Nothing is typed: the text goes from the cell into the editor and back by Enter, and must be the
// same at both ends.
void TestDelegates::enter_keeps_bad_input_intact()
{
    QFETCH(int, kind);
    QFETCH(QString, text);

    Fixture fx(2, 2);
    fx.install(static_cast<Kind>(kind), 1);
    fx.set_text(0, 1, text);
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    QVERIFY(editor);
    QCOMPARE(editor_text(editor), text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(fx.text(0, 1), text);
    // Column 1 is the only stop, so Enter moves on to the next row.
    QCOMPARE(fx.table->currentRow(), 1);
}

void TestDelegates::tab_goes_to_the_page_handler_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("forward");

    for (const Kind kind : {Kind::Line, Kind::MultiLine}) {
        const char* name = kind == Kind::Line ? "line" : "multi-line";
        QTest::addRow("%s: Tab", name) << static_cast<int>(kind) << int(Qt::Key_Tab) << true;
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, so both the key and the modifier
        // are sent.
        QTest::addRow("%s: Shift+Tab", name) << static_cast<int>(kind) << int(Qt::Key_Backtab) << false;
    }
}

void TestDelegates::tab_goes_to_the_page_handler()
{
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(bool, forward);

    Fixture fx(2, 3);
    QList<std::pair<QTableWidget*, bool>> calls;
    // Acts like a page that moves the focus itself; returning true tells the delegate that the key
    // has been dealt with.
    const TabHandler handler = [&calls, &fx](QTableWidget* table, bool direction) {
        calls.append({table, direction});
        fx.elsewhere->setFocus();
        return true;
    };
    fx.install(static_cast<Kind>(kind), 1, handler);
    // Column 2 gets a delegate too, so a standard step would open an editor there. That none opens
    // shows that the handler's true was respected.
    fx.install(static_cast<Kind>(kind), 2, handler);
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    QTest::keyClicks(editor, QStringLiteral("Typed"));
    QTest::keyClick(editor, static_cast<Qt::Key>(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);

    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().first, fx.table);
    QCOMPARE(calls.first().second, forward);
    // The typed text is stored although the handler took the key.
    QCOMPARE(fx.text(0, 1), QStringLiteral("Typed"));
    // Consumed: the view took no step of its own and no tab character reached the text.
    QCOMPARE(fx.table->currentColumn(), 1);
    QVERIFY(!fx.editor_at(0, 2));
    QTRY_VERIFY(!fx.editor_at(0, 1));
    QVERIFY(fx.elsewhere->hasFocus());
}

// A handler that returns false and no handler at all must lead to the same result: the text is
// stored and the view steps to the next cell.
void TestDelegates::tab_declined_takes_the_standard_step_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("with_handler");

    for (const Kind kind : {Kind::Line, Kind::MultiLine}) {
        const char* name = kind == Kind::Line ? "line" : "multi-line";
        QTest::addRow("%s: handler declines", name) << static_cast<int>(kind) << true;
        QTest::addRow("%s: no handler", name) << static_cast<int>(kind) << false;
    }
}

void TestDelegates::tab_declined_takes_the_standard_step()
{
    QFETCH(int, kind);
    QFETCH(bool, with_handler);

    Fixture fx(2, 3);
    int calls = 0;
    // Stays empty when with_handler is false, which the delegate has to accept.
    TabHandler handler;
    if (with_handler)
        handler = [&calls](QTableWidget*, bool) {
            ++calls;
            return false;
        };
    fx.install(static_cast<Kind>(kind), 1, handler);
    fx.install(static_cast<Kind>(kind), 2, handler);
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    QTest::keyClicks(editor, QStringLiteral("Typed"));
    QTest::keyClick(editor, Qt::Key_Tab);

    // The handler is asked exactly once, even though it declines.
    QCOMPARE(calls, with_handler ? 1 : 0);
    QCOMPARE(fx.text(0, 1), QStringLiteral("Typed"));
    QCOMPARE(fx.table->currentColumn(), 2);
    QVERIFY(fx.editor_at(0, 2));
}

// These two rows also serve the data functions of four later tests, so a change here affects those
// as well.
void TestDelegates::escape_keeps_the_old_text_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("line") << static_cast<int>(Kind::Line);
    QTest::newRow("multi-line") << static_cast<int>(Kind::MultiLine);
}

void TestDelegates::escape_keeps_the_old_text()
{
    QFETCH(int, kind);

    Fixture fx(1, 2);
    fx.install(static_cast<Kind>(kind), 1);
    fx.set_text(0, 1, QStringLiteral("Old text"));
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    // End drops any selection and puts the cursor behind the text, so that the typing adds to it
    // instead of replacing it.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(" and more"));
    QCOMPARE(editor_text(editor), QStringLiteral("Old text and more"));
    QTest::keyClick(editor, Qt::Key_Escape);

    QCOMPARE(fx.text(0, 1), QStringLiteral("Old text"));
    QTRY_VERIFY(!fx.editor_at(0, 1));
    // Enter in this last cell would have added a row; Escape adds none.
    QCOMPARE(fx.table->rowCount(), 1);
}

void TestDelegates::focus_to_a_popup_keeps_the_editor_open_data()
{
    escape_keeps_the_old_text_data();
}

// A popup takes the focus from the editor without the user leaving the cell. The editor must
// therefore survive both the opening and the closing of the popup, with its text not yet stored.
void TestDelegates::focus_to_a_popup_keeps_the_editor_open()
{
    QFETCH(int, kind);

    Fixture fx(1, 2);
    fx.install(static_cast<Kind>(kind), 1);
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    QTest::keyClicks(editor, QStringLiteral("Half typed"));

    QMenu popup;
    popup.addAction(QStringLiteral("Something"));
    popup.popup(editor->mapToGlobal(QPoint(4, 4)));
    QTRY_COMPARE(QApplication::activePopupWidget(), &popup);
    QCOMPARE(fx.editor_at(0, 1), editor);
    popup.close();
    QTRY_VERIFY(!QApplication::activePopupWidget());

    QCOMPARE(fx.editor_at(0, 1), editor);
    QCOMPARE(editor_text(editor), QStringLiteral("Half typed"));
    // The cell is still empty: the focus change caused by the popup did not commit the half-typed
    // text.
    QCOMPARE(fx.text(0, 1), QString());
}

void TestDelegates::context_menu_keeps_the_editor_open_data()
{
    escape_keeps_the_old_text_data();
}

void TestDelegates::context_menu_keeps_the_editor_open()
{
    QFETCH(int, kind);

    Fixture fx(1, 2);
    fx.install(static_cast<Kind>(kind), 1);
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    QTest::keyClicks(editor, QStringLiteral("Pumpp trips"));

    bool menu_seen = false;
    // Has to be queued before the event is sent. The flag is checked right after sendEvent() with
    // no wait between, so the timer must fire while the menu runs its own event loop inside that
    // call. It also closes the menu, which lets the call return.
    QTimer::singleShot(0, [&menu_seen] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menu_seen = true;
            menu->close();
        }
    });
    QWidget* target = event_target(editor);
    // The event carries the same point twice, relative to the target and on the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(6, 6), target->mapToGlobal(QPoint(6, 6)));
    QApplication::sendEvent(target, &event);

    QVERIFY(menu_seen);
    // The same widget is still open, so the menu caused neither a commit with reopening nor a
    // close.
    QCOMPARE(fx.editor_at(0, 1), editor);
    QCOMPARE(editor_text(editor), QStringLiteral("Pumpp trips"));
}

void TestDelegates::focus_elsewhere_commits_and_closes_data()
{
    escape_keeps_the_old_text_data();
}

void TestDelegates::focus_elsewhere_commits_and_closes()
{
    QFETCH(int, kind);

    Fixture fx(1, 2);
    fx.install(static_cast<Kind>(kind), 1);
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    QTest::keyClicks(editor, QStringLiteral("Left behind"));
    fx.elsewhere->setFocus();

    // Checked without waiting: the commit happens during the focus change itself, and only the
    // removal of the editor comes later.
    QCOMPARE(fx.text(0, 1), QStringLiteral("Left behind"));
    QTRY_VERIFY(!fx.editor_at(0, 1));
    QVERIFY(fx.elsewhere->hasFocus());
}

void TestDelegates::is_editing_follows_the_editor_data()
{
    escape_keeps_the_old_text_data();
}

void TestDelegates::is_editing_follows_the_editor()
{
    QFETCH(int, kind);

    Fixture fx(1, 2);
    CellEditDelegate* delegate = fx.install(static_cast<Kind>(kind), 1);
    QVERIFY(fx.show());

    QVERIFY(!delegate->is_editing());
    // A QPointer turns null when the widget is destroyed, so the test can tell closed from
    // destroyed without touching a dead object.
    QPointer<QWidget> editor = fx.open(0, 1);
    QVERIFY(delegate->is_editing());
    QTest::keyClick(editor, Qt::Key_Escape);
    // Closed but not yet destroyed: still editing until the editor is gone.
    QVERIFY(editor);
    QVERIFY(delegate->is_editing());
    QTRY_VERIFY(!editor);
    QVERIFY(!delegate->is_editing());
}

void TestDelegates::shift_enter_breaks_the_line_and_the_row_grows()
{
    Fixture fx(1, 2);
    // The cast holds because install() creates a MultiLineDelegate for this kind.
    auto* delegate = static_cast<MultiLineDelegate*>(fx.install(Kind::MultiLine, 1));
    // The delegate only reports which row needs another height. This connection does the resizing,
    // and without it the row would not grow.
    QObject::connect(delegate, &MultiLineDelegate::rowSizeHintChanged, fx.table, &QTableWidget::resizeRowToContents);
    QVERIFY(fx.show());
    QSignalSpy grown(delegate, &MultiLineDelegate::rowSizeHintChanged);

    QWidget* editor = fx.open(0, 1);
    QTest::keyClicks(editor, QStringLiteral("First line"));
    // The signal arrives through the event loop and not during the typing, so it has to be waited
    // for before the height is read.
    QTRY_VERIFY(!grown.isEmpty());
    // The signal's argument is the row being edited.
    QCOMPARE(grown.last().first().toInt(), 0);
    const int one_line = fx.table->rowHeight(0);

    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    // Shift+Enter stays in the same editor, unlike plain Enter below, which commits and moves on.
    QCOMPARE(fx.editor_at(0, 1), editor);
    QTest::keyClicks(editor, QStringLiteral("Second line"));
    QTRY_VERIFY(fx.table->rowHeight(0) > one_line);
    QTRY_VERIFY(fx.editor_at(0, 1)->height() > one_line); // the editor follows on the next layout pass
    const int two_lines = fx.table->rowHeight(0);

    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(fx.text(0, 1), QStringLiteral("First line\nSecond line"));
    // The table had one row and column 1 is the only stop, so Enter added a row and opened its
    // editor.
    QCOMPARE(fx.table->rowCount(), 2);
    QVERIFY(fx.editor_at(1, 1));
    // Once the editor is gone the row follows the stored text, which needs less than the editor.
    QTRY_VERIFY(fx.table->rowHeight(0) < two_lines);
    // The stored text has two lines, so the row stays above the floor even after it has shrunk.
    QVERIFY(fx.table->rowHeight(0) > MultiLineDelegate::MINIMUM_HEIGHT);
}

void TestDelegates::size_hint_has_a_24_pixel_floor()
{
    QTableWidget table(1, 2);
    auto* delegate = new MultiLineDelegate(&table);
    table.setItemDelegateForColumn(1, delegate);
    QFont tiny = table.font();
    // With so small a font one line needs less than the floor, so the floor decides the height and
    // not the text.
    tiny.setPixelSize(6);

    QStyleOptionViewItem option;
    option.font = tiny;
    // The width is what the text wraps in and comes back in the hint. The height of 10 lies below
    // the floor and must not come through.
    option.rect = QRect(0, 0, 200, 10);
    const QModelIndex index = table.model()->index(0, 1);

    table.setItem(0, 1, new QTableWidgetItem(QStringLiteral("Short")));
    QCOMPARE(delegate->sizeHint(option, index), QSize(200, MultiLineDelegate::MINIMUM_HEIGHT));
    table.item(0, 1)->setText(QString());
    QCOMPARE(delegate->sizeHint(option, index).height(), MultiLineDelegate::MINIMUM_HEIGHT);

    // These 800 characters need many lines at 200 pixels, which shows that the floor does not act
    // as a cap.
    table.item(0, 1)->setText(QStringLiteral("Loss of containment ").repeated(40));
    QVERIFY(delegate->sizeHint(option, index).height() > MultiLineDelegate::MINIMUM_HEIGHT);

    // A row of one short line, resized to its contents, is not lower than the floor.
    table.item(0, 1)->setText(QStringLiteral("Short"));
    table.resizeRowsToContents();
    QVERIFY(table.rowHeight(0) >= MultiLineDelegate::MINIMUM_HEIGHT);

    RichTextEditor editor;
    editor.setFont(tiny);
    editor.resize(200, 10);
    QVERIFY(editor.sizeHint().height() >= RichTextEditor::MINIMUM_HEIGHT);
    // The hint of the empty editor serves as the measure, as the exact height of a line depends on
    // the font.
    const int empty = editor.sizeHint().height();
    editor.setPlainText(QStringLiteral("one\ntwo\nthree"));
    QVERIFY(editor.sizeHint().height() > empty);
    // The editor asks for the width it already has, so growing text changes the height alone.
    QCOMPARE(editor.sizeHint().width(), editor.viewport()->width());
}

void TestDelegates::the_whole_text_is_shown_at_any_width_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    // A lower bound and not an exact count, as the font decides how much fits in a line. To fit 90
    // letters into three lines of 120 pixels, each would have to be no wider than 4 pixels;
    // anything wider needs a fourth line.
    QTest::addColumn<int>("least_lines");
    // One word wider than the cell is broken inside the word, never cut off or elided.
    QTest::newRow("one over-long word") << QStringLiteral("W").repeated(90) << 120 << 4;
    QTest::newRow("a long word after short ones")
        << QStringLiteral("Valve XV-1001 ") + QStringLiteral("M").repeated(60) << 120 << 3;
    QTest::newRow("sentences") << QStringLiteral("Loss of containment at the flange. ").repeated(6) << 160 << 4;
    // Wide enough for these short words, so the five lines come from the line breaks and not from
    // wrapping.
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\nthree\nfour\nfive") << 300 << 5;
}

void TestDelegates::the_whole_text_is_shown_at_any_width()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, least_lines);
    QTableWidget table(1, 1);
    table.setItemDelegateForColumn(0, new MultiLineDelegate(&table));
    table.setItem(0, 0, new QTableWidgetItem(text));
    auto* delegate = static_cast<MultiLineDelegate*>(table.itemDelegateForColumn(0));
    QStyleOptionViewItem option;
    // No view fills in the option here, so the font, its metrics, the rectangle and the alignment
    // are set by hand and shared by the size hint and the painting.
    option.initFrom(&table);
    option.font = table.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.rect = QRect(0, 0, width, 10);
    option.widget = &table;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QModelIndex index = table.model()->index(0, 0);
    const QSize size = delegate->sizeHint(option, index);
    const int line = option.fontMetrics.lineSpacing();
    QVERIFY2(size.height() >= least_lines * line, qPrintable(QString::number(size.height())));

    // Painted at its hint, the text's ink reaches into the last line: nothing is cut off above it.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    option.rect = QRect(QPoint(0, 0), size);
    option.palette.setColor(QPalette::Text, Qt::black);
    {
        // The painter ends with this scope, before the pixels are read.
        QPainter painter(&image);
        delegate->paint(&painter, option, index);
    }
    int last_ink = -1;
    int first_ink = -1;
    // Finds the first and last pixel row that hold something darker than mid-grey; lighter edges
    // of the letters do not count. One dark pixel settles a row, hence the break.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                last_ink = y;
                if (first_ink < 0)
                    first_ink = y;
                break;
            }
    QVERIFY(first_ink >= 0);
    // From the top of the first line to the ink of the last there must be at least one line less
    // than expected: three line spacings for four lines.
    QVERIFY2(last_ink - first_ink >= (least_lines - 1) * line, qPrintable(QStringLiteral("%1..%2").arg(first_ink).arg(last_ink)));
    QVERIFY(last_ink < size.height());
}

void TestDelegates::rich_text_editor_signals_once_per_burst()
{
    RichTextEditor editor;
    QSignalSpy spy(&editor, &RichTextEditor::sizeHintChanged);
    editor.insertPlainText(QStringLiteral("a"));
    editor.insertPlainText(QStringLiteral("b"));
    editor.insertPlainText(QStringLiteral("\nc"));
    // The three inserts ran without a return to the event loop, so no signal is out yet.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 1);
    // Leaves time for a second signal, which would show that the changes were reported one by one.
    QTest::qWait(20);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(editor.document()->documentMargin(), qreal(RichTextEditor::DOCUMENT_MARGIN));
    QCOMPARE(editor.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(editor.frameStyle(), int(QFrame::NoFrame));
}

void TestDelegates::combo_editor_shows_the_cell_value_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("shown");
    QTest::newRow("an option") << QStringLiteral("Absent") << QStringLiteral("Absent");
    // A value that is not on the list cannot be shown, so the editor starts on the first option,
    // as it does for an empty cell.
    QTest::newRow("not an option") << QStringLiteral("Sometimes") << QStringLiteral("Present");
    QTest::newRow("empty") << QString() << QStringLiteral("Present");
}

void TestDelegates::combo_editor_shows_the_cell_value()
{
    QFETCH(QString, cell);
    QFETCH(QString, shown);

    Fixture fx(1, 3);
    const QStringList options{QStringLiteral("Present"), QStringLiteral("Absent"), QStringLiteral("Apologies")};
    auto* delegate = new ComboDelegate(options, fx.table);
    fx.table->setItemDelegateForColumn(2, delegate);
    fx.set_text(0, 2, cell);
    QVERIFY(fx.show());

    auto* combo = qobject_cast<QComboBox*>(fx.open(0, 2));
    QVERIFY(combo);
    QVERIFY(!combo->isEditable());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The options must appear complete and in the given sequence.
    QCOMPARE(items, options);
    QCOMPARE(combo->currentText(), shown);
    QVERIFY(delegate->is_editing());
}

void TestDelegates::combo_enter_wraps_data()
{
    // The column where Enter goes on after the last column.
    QTest::addColumn<int>("wrap_column");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("next_row");
    QTest::addColumn<int>("next_column");

    // The table has columns 0 to 4, so Enter on 2 goes to 3 and Enter on 4 wraps. In the last row
    // there is no next row, and the wrap stays in row 1.
    QTest::newRow("to the right") << 2 << 0 << 2 << 0 << 3;
    QTest::newRow("last column to column 2 of the next row") << 2 << 0 << 4 << 1 << 2;
    QTest::newRow("last column of the last row reopens column 2") << 2 << 1 << 4 << 1 << 2;
    QTest::newRow("matrix variant to column 0") << 0 << 0 << 4 << 1 << 0;
}

void TestDelegates::combo_enter_wraps()
{
    QFETCH(int, wrap_column);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, next_row);
    QFETCH(int, next_column);

    Fixture fx(2, 5);
    const QStringList options{QStringLiteral("Present"), QStringLiteral("Absent")};
    for (int c = 0; c < 5; ++c)
        fx.table->setItemDelegateForColumn(c, new ComboDelegate(options, fx.table, wrap_column));
    QVERIFY(fx.show());

    auto* combo = qobject_cast<QComboBox*>(fx.open(row, column));
    QVERIFY(combo);
    // Selects "Absent" without a key press; Return then has to store it.
    combo->setCurrentIndex(1);
    QTest::keyClick(combo, Qt::Key_Return);

    QCOMPARE(fx.text(row, column), QStringLiteral("Absent"));
    // Unlike the text delegates, Enter on the last cell adds no row.
    QCOMPARE(fx.table->rowCount(), 2);
    QCOMPARE(fx.table->currentRow(), next_row);
    QCOMPARE(fx.table->currentColumn(), next_column);
    QVERIFY(qobject_cast<QComboBox*>(fx.editor_at(next_row, next_column)));
}

void TestDelegates::failure_is_logged_under_delegates()
{
    // Declared before the fixture and so destroyed after it: the database outlives the table whose
    // delegate writes to it.
    test::TempEnvironment env;
    set_ui_log_connection(env.main_db());

    Fixture fx(1, 3);
    // The delegate has to catch this exception and log it, as the key press is delivered through
    // Qt's event handling.
    fx.install(Kind::Line, 1, [](QTableWidget*, bool) -> bool { throw std::runtime_error("tab handler broke"); });
    QVERIFY(fx.show());

    QWidget* editor = fx.open(0, 1);
    QTest::keyClicks(editor, QStringLiteral("Kept"));
    QTest::keyClick(editor, Qt::Key_Tab);

    // Exactly one entry is expected, so a failure that is logged twice also fails the test.
    QCOMPARE(scalar_int(env.main_db(),
                        QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'delegates' AND function = "
                                       "'eventFilter' AND message LIKE '%tab handler broke%'")),
             1);
    // The text committed before the handler ran is kept.
    QCOMPARE(fx.text(0, 1), QStringLiteral("Kept"));
}

TOLVANE_TEST_MAIN(TestDelegates)
#include "test_delegates.moc"
