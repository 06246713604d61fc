/*
 * Checks BlankRowTable, the helper that offers an empty row beside a table's stored rows, by way
 * of a small page that keeps its records in memory. DeviationsPage does what a page has to do: it
 * hands its records to the helper sorted by order, answers the delete and swap callbacks, and
 * turns the table's itemChanged signal into new or updated records. The tests drive the table by
 * keys or direct calls and compare the shown rows with the records and with the callbacks the page
 * has logged. Where a message box may appear, a TestHook is created before the key that raises it.
 */
#include "test_main.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>

using namespace tolvane;

namespace {

// A small list page on the shared helper: deviations with a display order, kept in memory.
class DeviationsPage : public QObject
{
public:
    // The order decides where a record is shown, not its place in the list. Orders may have gaps;
    // only their sequence counts.
    struct Record
    {
        qint64 id;
        QString text;
        QString note;
        int order;
    };

    // Declared before the table, because members are initialised in this order and the table takes
    // the window as its parent. The window then deletes the table.
    QWidget window;
    QTableWidget* table = new QTableWidget(&window);
    BlankRowTable* rows = nullptr;
    QList<Record> records;
    // Logs each call of the swap handler as the moved id and then its neighbour's id.
    QList<std::pair<qint64, qint64>> swaps;
    QList<qint64> removed;
    // When false, the swap handler changes the records but leaves the table alone, so the helper
    // has to move the rows itself.
    bool reload_after_swap = true;
    // Starts well above the ids in THREE, so a record created by typing can be told from a given
    // one.
    qint64 next_id = 100;

    explicit DeviationsPage(const QList<Record>& initial)
        : records(initial)
    {
        rows = new BlankRowTable(table, {QStringLiteral("ID"), QStringLiteral("Deviation"), QStringLiteral("Note")});
        table->setItemDelegateForColumn(1, new EnterDelegate(table));
        table->resize(500, 300);

        BlankRowTable::DeleteRule rule;
        // A record without text is named by its position: row 1 of THREE gives "Deviation 2".
        rule.question = [this](int row) {
            return QStringLiteral("Are you sure you want to delete %1?").arg(rows->text_or_position(row, 1, QStringLiteral("Deviation")));
        };
        // The page drops the record and then refills the whole table, so row numbers taken before
        // this call no longer hold.
        rule.remove = [this](int, qint64 id) {
            removed.append(id);
            records.removeIf([id](const Record& r) { return r.id == id; });
            load();
        };
        rows->set_delete_rule(rule);
        // Exchanges the order values and leaves the records where they are in the list. Moving 20
        // above 10 gives 20 the order 1 and 10 the order 4. Both ids must belong to records, as
        // the pointers are used unchecked.
        rows->set_swap_handler([this](qint64 moved, qint64 neighbour) {
            swaps.append({moved, neighbour});
            Record* a = find(moved);
            Record* b = find(neighbour);
            std::swap(a->order, b->order);
            if (reload_after_swap)
                load();
            return true;
        });
        // Connected before the first load, so a fill that let itemChanged through would run
        // changed() and write to the records while they are being shown.
        QObject::connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { changed(item); });
        load();
    }

    // The pointer leads into the list itself and holds only until a record is added or removed.
    Record* find(qint64 id)
    {
        for (Record& r : records)
            if (r.id == id)
                return &r;
        return nullptr;
    }

    void load()
    {
        // Sorts a copy. The list keeps its own sequence, which lets tests address a record by its
        // place in it whatever the table shows.
        QList<Record> sorted = records;
        std::sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) { return a.order < b.order; });
        QList<BlankRowTable::Row> list;
        // The texts fill the columns after the id column, so r.text lands in column 1 and r.note
        // in column 2.
        for (const Record& r : sorted)
            list.append({r.id, {r.text, r.note}});
        rows->fill(list);
    }

    // Typing into the blank row creates a record; into a stored row updates it.
    void changed(QTableWidgetItem* item)
    {
        // Changes to the id cell and the note are ignored; the page stores the deviation text
        // alone.
        if (item->column() != 1)
            return;
        const int row = item->row();
        // A row with an id is a stored one, so even an empty text is accepted here. The check for
        // blank text below applies to new records.
        if (const auto id = rows->row_id(row)) {
            find(*id)->text = item->text();
            return;
        }
        if (item->text().trimmed().isEmpty())
            return;
        // A new record goes behind the highest order: 8 after the orders 1, 4 and 7, and 1 when
        // there are no records.
        int order = 0;
        for (const Record& r : records)
            order = qMax(order, r.order);
        records.append({next_id, item->text(), QString(), order + 1});
        // The id must be set before the next call. Without it this row would still count as the
        // blank one, and ensure_blank_row() would add nothing.
        rows->set_row_id(row, next_id++);
        rows->ensure_blank_row();
    }

    QStringList shown_texts() const
    {
        QStringList texts;
        // A cell that has no item is reported as an empty text, so the result has one entry for
        // each row.
        for (int row = 0; row < table->rowCount(); ++row)
            texts << (table->item(row, 1) ? table->item(row, 1)->text() : QString());
        return texts;
    }

    // Needed by tests that open editors or rely on focus. Gives false when the window does not
    // become active in time.
    bool show()
    {
        window.resize(520, 320);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Shown as rows 0 to 2, with the blank row at 3. The row numbers in the tests below count on this.
const QList<DeviationsPage::Record> THREE{
    {10, QStringLiteral("No Flow"), QStringLiteral("n1"), 1},
    {20, QString(), QString(), 4}, // an order gap, and a record without text
    {30, QStringLiteral("Reverse Flow"), QString(), 7},
};

} // namespace

class TestBlankRowTable : public QObject
{
    Q_OBJECT

private slots:
    void configures_the_table();
    void fill_raises_no_change_signals();
    void fill_keeps_rows_together_under_a_sort();
    void row_ids_and_the_blank_row();
    void blank_row_helpers();
    void typing_into_the_blank_row_one_after_another();

    void delete_asks_before_the_page_deletes_data();
    void delete_asks_before_the_page_deletes();
    void delete_without_a_stored_row_data();
    void delete_without_a_stored_row();

    void ctrl_up_down_swaps_neighbours_data();
    void ctrl_up_down_swaps_neighbours();
    void ctrl_with_other_modifiers_does_nothing();

    void enter_on_the_table_data();
    void enter_on_the_table();
    void keys_in_an_open_editor_are_the_editors();

    void row_position_texts_data();
    void row_position_texts();
};

void TestBlankRowTable::configures_the_table()
{
    DeviationsPage page(THREE);
    QTableWidget* t = page.table;
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("Deviation"));
    QVERIFY(t->isColumnHidden(BlankRowTable::ID_COLUMN));
    QVERIFY(!t->isColumnHidden(1));
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectItems);
    QVERIFY(t->showGrid());
    QVERIFY(t->styleSheet().contains(QStringLiteral("gridline-color: #cccccc")));
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    // The id cells cannot be edited.
    QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(t->item(0, 1)->flags() & Qt::ItemIsEditable);
}

void TestBlankRowTable::fill_raises_no_change_signals()
{
    // Starts without records so that the spies are in place before the first fill that brings
    // rows.
    DeviationsPage page({});
    QSignalSpy changed(page.table, &QTableWidget::itemChanged);
    QSignalSpy cells(page.table, &QTableWidget::cellChanged);

    page.records = THREE;
    page.load();

    QCOMPARE(changed.count(), 0);
    QCOMPARE(cells.count(), 0);
    QCOMPARE(page.table->rowCount(), 4);
    // The second text is the record without text, the last one the blank row.
    QCOMPARE(page.shown_texts(), (QStringList{QStringLiteral("No Flow"), QString(), QStringLiteral("Reverse Flow"), QString()}));
    QCOMPARE(page.table->item(2, 0)->text(), QStringLiteral("30"));
    QCOMPARE(page.table->item(0, 2)->text(), QStringLiteral("n1"));
    QCOMPARE(page.table->item(3, 0)->text(), QString());

    // Refilling replaces, it does not add.
    page.load();
    QCOMPARE(page.table->rowCount(), 4);
    QCOMPARE(changed.count(), 0);

    page.records.clear();
    page.load();
    // With no records left the blank row still stands, now as row 0.
    QCOMPARE(page.table->rowCount(), 1);
    QVERIFY(page.rows->is_blank_row(0));
}

void TestBlankRowTable::fill_keeps_rows_together_under_a_sort()
{
    DeviationsPage page(THREE);
    page.rows->enable_header_sorting();
    QVERIFY(page.table->isSortingEnabled());
    // Before any header click the rows stand as filled, the blank row last.
    page.load();
    QCOMPARE(page.shown_texts(), (QStringList{QStringLiteral("No Flow"), QString(), QStringLiteral("Reverse Flow"), QString()}));

    // A header click sorts every row, the blank one included, and later fills keep that sort.
    page.table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    page.load();

    QCOMPARE(page.table->rowCount(), 4);
    // Compares each row's text with the record of the id in the same row. A table that sorted
    // while being filled could move a row between two of its cells and mix up records, which this
    // would show.
    for (int row = 0; row < page.table->rowCount(); ++row) {
        const auto id = page.rows->row_id(row);
        const QString text = page.table->item(row, 1)->text();
        if (!id)
            QCOMPARE(text, QString());
        else
            QCOMPARE(text, page.find(*id)->text);
    }
    // Descending order puts the empty texts last. The unnamed record and the blank row share that
    // text, so their order between themselves is left open.
    QCOMPARE(page.shown_texts(), (QStringList{QStringLiteral("Reverse Flow"), QStringLiteral("No Flow"), QString(), QString()}));
    QVERIFY(page.table->isSortingEnabled());
}

void TestBlankRowTable::row_ids_and_the_blank_row()
{
    DeviationsPage page(THREE);
    BlankRowTable* rows = page.rows;
    QCOMPARE(rows->row_id(0), std::optional<qint64>(10));
    QCOMPARE(rows->row_id(1), std::optional<qint64>(20));
    // The blank row, a negative row and a row past the end all give no id.
    QCOMPARE(rows->row_id(3), std::nullopt);
    QCOMPARE(rows->row_id(-1), std::nullopt);
    QCOMPARE(rows->row_id(99), std::nullopt);
    QVERIFY(!rows->is_blank_row(1));
    QVERIFY(rows->is_blank_row(3));
    // A row that does not exist is not a blank row either, although it has no id.
    QVERIFY(!rows->is_blank_row(4));
    QCOMPARE(rows->row_of_id(30), 2);
    QCOMPARE(rows->row_of_id(31), -1);

    // A damaged id cell counts as no id rather than as record 0.
    page.table->item(1, 0)->setText(QStringLiteral("x1"));
    QCOMPARE(rows->row_id(1), std::nullopt);
}

void TestBlankRowTable::blank_row_helpers()
{
    DeviationsPage page(THREE);
    BlankRowTable* rows = page.rows;
    QSignalSpy changed(page.table, &QTableWidget::itemChanged);

    // A blank row is already there, so nothing is added.
    rows->ensure_blank_row();
    QCOMPARE(page.table->rowCount(), 4);

    // Giving the blank row an id makes it a stored row, so the next ensure_blank_row() has to add
    // a fifth row.
    rows->set_row_id(3, 55);
    QCOMPARE(rows->row_id(3), std::optional<qint64>(55));
    rows->ensure_blank_row();
    QCOMPARE(page.table->rowCount(), 5);
    QVERIFY(rows->is_blank_row(4));
    // Unlike ensure_blank_row(), this adds a row even though row 4 is blank. It returns the index
    // of the new row, which makes six rows.
    QCOMPARE(rows->append_blank_row(), 5);

    QVERIFY(rows->remove_row_of_id(55));
    // The second removal finds no row with this id and reports false; one row of the six is gone.
    QVERIFY(!rows->remove_row_of_id(55));
    QCOMPARE(page.table->rowCount(), 5);
    // Setting the id, adding rows and removing one raised no itemChanged, so the page's changed()
    // never ran during these calls.
    QCOMPARE(changed.count(), 0);

    // Takes the blank row away as well, unlike a fill with an empty list.
    rows->clear_rows();
    QCOMPARE(page.table->rowCount(), 0);
    QCOMPARE(rows->selected_row(), std::nullopt);
}

void TestBlankRowTable::typing_into_the_blank_row_one_after_another()
{
    DeviationsPage page({});
    QVERIFY(page.show());

    page.table->setFocus();
    page.table->setCurrentCell(0, 1);
    page.table->edit(page.table->model()->index(0, 1));
    // The editor is looked up anew in each round. Return commits the text, changed() stores it and
    // adds a blank row, and the editor for the next text opens in that row without a call from
    // here.
    for (const QString& text : {QStringLiteral("No Flow"), QStringLiteral("More Flow"), QStringLiteral("Less Flow")}) {
        auto* editor = qobject_cast<QLineEdit*>(page.table->indexWidget(page.table->currentIndex()));
        QVERIFY(editor);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QCOMPARE(page.records.size(), 3);
    QCOMPARE(page.records.at(2).text, QStringLiteral("Less Flow"));
    QCOMPARE(page.records.at(2).order, 3);
    // The ids run from 100, so the third record typed has 102.
    QCOMPARE(page.rows->row_id(2), std::optional<qint64>(102));
    // One blank row at the end, being edited.
    QCOMPARE(page.table->rowCount(), 4);
    QVERIFY(page.rows->is_blank_row(3));
    QVERIFY(page.table->indexWidget(page.table->model()->index(3, 1)));

    // A blank entry stores nothing.
    auto* editor = qobject_cast<QLineEdit*>(page.table->indexWidget(page.table->currentIndex()));
    QTest::keyClicks(editor, QStringLiteral("   "));
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(page.records.size(), 3);
}

void TestBlankRowTable::delete_asks_before_the_page_deletes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<qint64>>("removed");

    // The second case expects the question but no removal, because the answer is no.
    QTest::newRow("named, yes") << 0 << true << QStringLiteral("Are you sure you want to delete No Flow?") << QList<qint64>{10};
    QTest::newRow("named, no") << 2 << false << QStringLiteral("Are you sure you want to delete Reverse Flow?") << QList<qint64>{};
    QTest::newRow("unnamed uses its position") << 1 << true << QStringLiteral("Are you sure you want to delete Deviation 2?")
                                               << QList<qint64>{20};
}

void TestBlankRowTable::delete_asks_before_the_page_deletes()
{
    QFETCH(int, row);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(QList<qint64>, removed);

    DeviationsPage page(THREE);
    // Must exist before the key is pressed: it records the question and answers it in place of a
    // user.
    message_box::TestHook hook;
    hook.answer_question(yes);
    page.table->setCurrentCell(row, 1);
    QTest::keyClick(page.table, Qt::Key_Delete);

    const auto asked = hook.shown_of(message_box::Kind::Question);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("Confirm Delete"));
    QCOMPARE(asked.first().text, question);
    QCOMPARE(page.removed, removed);
    // After a yes two records and the blank row remain; after a no all four rows do.
    QCOMPARE(page.table->rowCount(), yes ? 3 : 4);
    QVERIFY(page.rows->is_blank_row(page.table->rowCount() - 1));

    // The same confirmation serves a context menu.
    hook.answer_question(false);
    QVERIFY(!page.rows->delete_row(0));
    QVERIFY(!page.rows->delete_row(page.table->rowCount() - 1)); // the blank row: nothing is asked
    // One question came from the Delete key and one from delete_row(0). The call on the blank row
    // added none.
    QCOMPARE(hook.shown_of(message_box::Kind::Question).size(), 2);
}

// The rule text selects how the page treats Delete without a record: "silent" sets no extra
// callback, "messages" sets one for each situation, and "ask" has the question put anyway.
void TestBlankRowTable::delete_without_a_stored_row_data()
{
    QTest::addColumn<bool>("blank_selected");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing selected, silent") << false << QStringLiteral("silent") << QStringList{};
    QTest::newRow("blank row, silent") << true << QStringLiteral("silent") << QStringList{};
    QTest::newRow("nothing selected, own message") << false << QStringLiteral("messages") << QStringList{QStringLiteral("No Selection")};
    QTest::newRow("blank row, own message") << true << QStringLiteral("messages") << QStringList{QStringLiteral("Invalid Selection")};
    QTest::newRow("nothing selected, asks anyway") << false << QStringLiteral("ask") << QStringList{QStringLiteral("Confirm Delete")};
    QTest::newRow("blank row, asks anyway") << true << QStringLiteral("ask") << QStringList{QStringLiteral("Confirm Delete")};
}

void TestBlankRowTable::delete_without_a_stored_row()
{
    QFETCH(bool, blank_selected);
    QFETCH(QString, rule);
    QFETCH(QStringList, expected);

    DeviationsPage page(THREE);
    BlankRowTable::DeleteRule delete_rule;
    // Allows for a negative row, so that the question can also be put when nothing is selected.
    delete_rule.question = [](int row) { return row < 0 ? QStringLiteral("Are you sure?") : QStringLiteral("Row?"); };
    delete_rule.remove = [&page](int, qint64 id) { page.removed.append(id); };
    if (rule == QStringLiteral("messages")) {
        delete_rule.no_selection = [&page] {
            message_box::information(page.table, QStringLiteral("No Selection"), QStringLiteral("Please select one."));
        };
        delete_rule.blank_row = [&page](int) {
            message_box::information(page.table, QStringLiteral("Invalid Selection"), QStringLiteral("Not the new row."));
        };
    }
    delete_rule.ask_without_target = rule == QStringLiteral("ask");
    page.rows->set_delete_rule(delete_rule);

    message_box::TestHook hook;
    hook.answer_question(true);
    page.table->clearSelection();
    // Otherwise the selection stays empty, which is the other situation under test.
    if (blank_selected)
        page.table->setCurrentCell(3, 1);
    QTest::keyClick(page.table, Qt::Key_Delete);

    QStringList titles;
    for (const auto& shown : hook.shown())
        titles << shown.title;
    // Compares the titles of all boxes shown, so an additional box of any kind fails the test too.
    QCOMPARE(titles, expected);
    // Holds for the "ask" rule as well: the answer is yes, but there is no stored id to remove.
    QVERIFY(page.removed.isEmpty());
    QCOMPARE(page.table->rowCount(), 4);
}

void TestBlankRowTable::ctrl_up_down_swaps_neighbours_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("reload");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("selected");

    const QStringList unchanged{QStringLiteral("No Flow"), QString(), QStringLiteral("Reverse Flow"), QString()};
    const QStringList first_two{QString(), QStringLiteral("No Flow"), QStringLiteral("Reverse Flow"), QString()};
    const QStringList last_two{QStringLiteral("No Flow"), QStringLiteral("Reverse Flow"), QString(), QString()};
    // Each move is expected to end the same way whether the page refills the table or the helper
    // moves the rows.
    for (const bool reload : {true, false}) {
        const char* how = reload ? "page reloads" : "helper moves";
        // Record 20 moves from row 1 to row 0, and the selection goes with it.
        QTest::addRow("%s: up on the second", how) << 1 << int(Qt::Key_Up) << reload << first_two << 0;
        QTest::addRow("%s: down on the first", how) << 0 << int(Qt::Key_Down) << reload << first_two << 1;
        QTest::addRow("%s: down on the second", how) << 1 << int(Qt::Key_Down) << reload << last_two << 2;
        QTest::addRow("%s: up on the first", how) << 0 << int(Qt::Key_Up) << reload << unchanged << 0;
        // The blank row is no neighbour to swap with, so the last stored record cannot move below
        // it, nor can the blank row move up.
        QTest::addRow("%s: down on the last stored", how) << 2 << int(Qt::Key_Down) << reload << unchanged << 2;
        QTest::addRow("%s: up on the blank row", how) << 3 << int(Qt::Key_Up) << reload << unchanged << 3;
    }
}

void TestBlankRowTable::ctrl_up_down_swaps_neighbours()
{
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(bool, reload);
    QFETCH(QStringList, texts);
    QFETCH(int, selected);

    DeviationsPage page(THREE);
    page.reload_after_swap = reload;
    page.table->setCurrentCell(row, 1);
    QTest::keyClick(page.table, static_cast<Qt::Key>(key), Qt::ControlModifier);

    QCOMPARE(page.shown_texts(), texts);
    // The selection follows the moved record, even when the swap handler has rebuilt all rows.
    QCOMPARE(page.rows->selected_row(), std::optional<int>(selected));
    QCOMPARE(page.table->currentColumn(), 1);
    // Derived from the expected texts: any sequence other than the initial one means that a swap
    // took place.
    const bool swapped = texts != QStringList{QStringLiteral("No Flow"), QString(), QStringLiteral("Reverse Flow"), QString()};
    QCOMPARE(page.swaps.size(), swapped ? 1 : 0);
    if (swapped) {
        // The moved record goes first, and the ids travel with their rows.
        QCOMPARE(page.swaps.first().first, page.rows->row_id(selected).value());
        for (int r = 0; r < 3; ++r)
            QCOMPARE(page.table->item(r, 1)->text(), page.find(page.rows->row_id(r).value())->text);
    }
}

void TestBlankRowTable::ctrl_with_other_modifiers_does_nothing()
{
    DeviationsPage page(THREE);
    page.table->setCurrentCell(1, 1);
    // Control has to be the only modifier: neither Ctrl+Shift nor Alt makes the arrow key a
    // reorder.
    QTest::keyClick(page.table, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(page.table, Qt::Key_Up, Qt::AltModifier);
    QVERIFY(page.swaps.isEmpty());
}

void TestBlankRowTable::enter_on_the_table_data()
{
    QTest::addColumn<bool>("note_editable");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("next_row");
    QTest::addColumn<int>("next_column");
    QTest::addColumn<bool>("editor_opens");

    // Without an editable note, column 1 is the only stop for Enter, so the step goes down a row.
    // With it the step goes right first. An editor opens where the step ends on a different cell
    // of the blank row.
    QTest::newRow("stored row to the next") << false << 0 << 1 << 1 << 1 << false;
    QTest::newRow("last stored row to the blank row, which opens") << false << 2 << 1 << 3 << 1 << true;
    QTest::newRow("blank row stays") << false << 3 << 1 << 3 << 1 << false;
    QTest::newRow("right within a row") << true << 0 << 1 << 0 << 2 << false;
    QTest::newRow("last column to the next row") << true << 0 << 2 << 1 << 1 << false;
    QTest::newRow("within the blank row opens") << true << 3 << 1 << 3 << 2 << true;
}

void TestBlankRowTable::enter_on_the_table()
{
    QFETCH(bool, note_editable);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, next_row);
    QFETCH(int, next_column);
    QFETCH(bool, editor_opens);

    DeviationsPage page(THREE);
    // A second EnterDelegate is what makes the note column a stop for Enter.
    if (note_editable)
        page.table->setItemDelegateForColumn(2, new EnterDelegate(page.table));
    QVERIFY(page.show());
    page.table->setFocus();
    page.table->setCurrentCell(row, column);
    QTest::keyClick(page.table, Qt::Key_Return);

    QCOMPARE(page.table->currentRow(), next_row);
    QCOMPARE(page.table->currentColumn(), next_column);
    QCOMPARE(page.table->rowCount(), 4);
    QCOMPARE(page.table->indexWidget(page.table->model()->index(next_row, next_column)) != nullptr, editor_opens);
}

void TestBlankRowTable::keys_in_an_open_editor_are_the_editors()
{
    DeviationsPage page(THREE);
    QVERIFY(page.show());
    message_box::TestHook hook;
    page.table->setFocus();
    page.table->setCurrentCell(1, 1);
    page.table->edit(page.table->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(page.table->indexWidget(page.table->currentIndex()));
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("High Flow"));
    // Puts the cursor before the H, so that Delete has a character to take.
    editor->setCursorPosition(0);

    // Delete edits the text: no question, no deletion, the edit goes on.
    QTest::keyClick(editor, Qt::Key_Delete);
    QVERIFY(hook.shown().isEmpty());
    QVERIFY(page.removed.isEmpty());
    QCOMPARE(editor->text(), QStringLiteral("igh Flow"));
    QCOMPARE(page.table->indexWidget(page.table->currentIndex()), editor);

    // Ctrl+Up travels up from the editor but is not a reorder.
    QTest::keyClick(editor, Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(page.swaps.isEmpty());
    // The list is never reordered, so place 1 is still record 20 with its order of 4.
    QCOMPARE(page.records.at(1).order, 4);
}

void TestBlankRowTable::row_position_texts_data()
{
    QTest::addColumn<QString>("noun");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("first row") << QStringLiteral("Participant") << 0 << QStringLiteral("Participant 1");
    QTest::newRow("third row") << QStringLiteral("Participant") << 2 << QStringLiteral("Participant 3");
    // Rows count from 0 and the text from 1, so row 11 becomes 12. The noun keeps its case.
    QTest::newRow("lower-case noun") << QStringLiteral("deviation") << 11 << QStringLiteral("deviation 12");
}

void TestBlankRowTable::row_position_texts()
{
    QFETCH(QString, noun);
    QFETCH(int, row);
    QFETCH(QString, text);
    QCOMPARE(BlankRowTable::row_position_text(noun, row), text);

    DeviationsPage page(THREE);
    // Spaces alone count as no text, so the position is used instead.
    page.table->item(0, 1)->setText(QStringLiteral("   "));
    QCOMPARE(page.rows->text_or_position(0, 1, QStringLiteral("Deviation")), QStringLiteral("Deviation 1"));
    QCOMPARE(page.rows->text_or_position(2, 1, QStringLiteral("Deviation")), QStringLiteral("Reverse Flow"));
}

TOLVANE_TEST_MAIN(TestBlankRowTable)
#include "test_blank_row_table.moc"
