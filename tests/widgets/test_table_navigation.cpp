/*
 * Checks how the cursor moves through a table when an entry is finished: which cell comes next,
 * when a row is appended and when the move stops. A column counts as editable through a delegate
 * of its own, so each table is described by its size and a list of such columns. Two tests are
 * table-driven: QTest runs the slot ending in _data first and then the test slot once for each of
 * its rows. The last test goes through the same rules with a visible table and looks for an open
 * editor.
 */
#include "test_main.h"
#include "widgets/table_navigation.h"

#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QtTest>

using namespace tolvane;

namespace {

// A table of `rows` x `columns` whose `editable` columns have a delegate of their own.
std::unique_ptr<QTableWidget> make_table(int rows, int columns, const QList<int>& editable)
{
    auto table = std::make_unique<QTableWidget>(rows, columns);
    // The table does not take ownership of a column delegate, so each one gets the table as its
    // QObject parent and is deleted with it. The cells themselves stay without items.
    for (int column : editable)
        table->setItemDelegateForColumn(column, new QStyledItemDelegate(table.get()));
    return table;
}

} // namespace

class TestTableNavigation : public QObject
{
    Q_OBJECT

private slots:
    void next_editable_cell_data();
    void next_editable_cell();
    void stop_past_last_row_adds_nothing();
    void empty_last_row_adds_no_row();
    void id_column_is_never_editable();
    void next_cell_wrapping_data();
    void next_cell_wrapping();
    void advance_opens_the_editor_of_the_next_cell();
};

void TestTableNavigation::next_editable_cell_data()
{
    // The values streamed into each row below must follow the order and the types of these
    // columns, and QFETCH finds them by these names.
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<int>>("editable");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("from_row");
    QTest::addColumn<int>("from_column");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rows_after");

    QTest::newRow("right in the same row") << 4 << QList<int>{1, 2, 3} << 2 << 0 << 1 << 0 << 2 << 2;
    QTest::newRow("skips a column without delegate") << 4 << QList<int>{1, 3} << 2 << 0 << 1 << 0 << 3 << 2;
    QTest::newRow("last editable column goes to the next row") << 4 << QList<int>{1, 3} << 2 << 0 << 3 << 1 << 1 << 2;
    QTest::newRow("next row starts at its first editable column") << 4 << QList<int>{2, 3} << 2 << 0 << 3 << 1 << 2 << 2;
    // From (1, 2) no editable column is left to the right and row 1 is the last of two, so row 2
    // is appended. The result is its first editable column, (2, 1), with three rows in the table.
    QTest::newRow("last row appends a row") << 3 << QList<int>{1, 2} << 2 << 1 << 2 << 2 << 1 << 3;
    QTest::newRow("single editable column moves down") << 2 << QList<int>{1} << 3 << 0 << 1 << 1 << 1 << 3;
    // With no delegates there is nothing to search for, yet the move still ends in a cell: column
    // 1 of the next row.
    QTest::newRow("no delegate at all gives column 1 below") << 3 << QList<int>{} << 2 << 0 << 2 << 1 << 1 << 2;
    QTest::newRow("empty table row 0 from a fresh cell") << 3 << QList<int>{1, 2} << 1 << 0 << 2 << 1 << 1 << 2;
}

void TestTableNavigation::next_editable_cell()
{
    QFETCH(int, columns);
    QFETCH(QList<int>, editable);
    QFETCH(int, rows);
    QFETCH(int, from_row);
    QFETCH(int, from_column);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, rows_after);

    auto table = make_table(rows, columns, editable);
    // The row left holds text, as a row does once something was typed into it.
    table->setItem(from_row, 0, new QTableWidgetItem(QStringLiteral("7")));
    // The namespace has to be written out, because inside this class the plain name finds the test
    // slot of the same name.
    const auto next = tolvane::next_editable_cell(table.get(), {from_row, from_column}, PastLastRow::AppendRow);
    // On failure QVERIFY returns from the slot, so the optional is dereferenced below only when it
    // holds a cell.
    QVERIFY(next.has_value());
    QCOMPARE(next->row, row);
    QCOMPARE(next->column, column);
    QCOMPARE(table->rowCount(), rows_after);
}

void TestTableNavigation::stop_past_last_row_adds_nothing()
{
    auto table = make_table(2, 3, {1, 2});
    QVERIFY(!tolvane::next_editable_cell(table.get(), {1, 2}, PastLastRow::Stop).has_value());
    QCOMPARE(table->rowCount(), 2);
    // Within the row it still moves right.
    const auto right = tolvane::next_editable_cell(table.get(), {1, 1}, PastLastRow::Stop);
    QVERIFY(right.has_value());
    // The extra parentheses keep the comma inside the braces from splitting the macro argument.
    QCOMPARE(*right, (TableCell{1, 2}));
}

void TestTableNavigation::empty_last_row_adds_no_row()
{
    // Enter on a blank last row with nothing typed: no second blank row.
    auto table = make_table(2, 3, {1, 2});
    // An item with empty text must count as blank, just like the cells that have no item at all.
    table->setItem(1, 1, new QTableWidgetItem(QString()));
    QVERIFY(!tolvane::next_editable_cell(table.get(), {1, 2}, PastLastRow::AppendRow).has_value());
    QVERIFY(!advance_to_next_editable_cell(table.get(), {1, 2}));
    // Checked after both calls, so neither the lookup nor the advance may have added a row.
    QCOMPARE(table->rowCount(), 2);
}

void TestTableNavigation::id_column_is_never_editable()
{
    // Column 0 has a delegate and is still refused, while column 1 is refused for lack of one.
    // That leaves column 2, so the move from (0, 2) goes straight down to (1, 2).
    auto table = make_table(2, 3, {0, 2});
    QVERIFY(!is_editable_column(table.get(), 0));
    QVERIFY(!is_editable_column(table.get(), 1));
    QVERIFY(is_editable_column(table.get(), 2));
    const auto next = tolvane::next_editable_cell(table.get(), {0, 2}, PastLastRow::AppendRow);
    QCOMPARE(*next, (TableCell{1, 2}));
}

void TestTableNavigation::next_cell_wrapping_data()
{
    QTest::addColumn<int>("wrap_column");
    QTest::addColumn<int>("from_row");
    QTest::addColumn<int>("from_column");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    // A 3-row, 5-column attendance-like table.
    QTest::newRow("right") << 2 << 0 << 2 << 0 << 3;
    QTest::newRow("last column wraps to the next row") << 2 << 0 << 4 << 1 << 2;
    // The row stops at the last one while the column still wraps: (2, 4) with wrap column 2 gives
    // (2, 2).
    QTest::newRow("last column of last row stays in the row") << 2 << 2 << 4 << 2 << 2;
    QTest::newRow("matrix variant wraps to column 0") << 0 << 1 << 4 << 2 << 0;
    QTest::newRow("matrix variant at the very end") << 0 << 2 << 4 << 2 << 0;
}

void TestTableNavigation::next_cell_wrapping()
{
    QFETCH(int, wrap_column);
    QFETCH(int, from_row);
    QFETCH(int, from_column);
    QFETCH(int, row);
    QFETCH(int, column);

    // Column 0 has no delegate here, yet the matrix rows expect to land in it: wrapping goes by
    // the given column number and not by delegates.
    auto table = make_table(3, 5, {2, 3, 4});
    QCOMPARE(tolvane::next_cell_wrapping(table.get(), {from_row, from_column}, wrap_column), (TableCell{row, column}));
    QCOMPARE(table->rowCount(), 3);
}

void TestTableNavigation::advance_opens_the_editor_of_the_next_cell()
{
    auto table = make_table(1, 3, {1, 2});
    // The text makes row 0 count as filled; on a blank last row the advance would return false and
    // append nothing.
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("typed")));
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    table->setCurrentCell(0, 2);

    QVERIFY(advance_to_next_editable_cell(table.get(), {0, 2}));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(table->currentColumn(), 1);
    // indexWidget also returns an editor that is open on the cell, and no other widget was set
    // there, so a non-null result means editing has begun.
    QVERIFY(table->indexWidget(table->model()->index(1, 1)) != nullptr);
}

TOLVANE_TEST_MAIN(TestTableNavigation)
#include "test_table_navigation.moc"
