// The register table: columns share the width by weights, and widgets in cells keep their natural
// height, centred in rows made tall by wrapped text.
#include "test_main.h"
#include "widgets/register_table.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTest>

using namespace tolvane;

class TestRegisterTable final : public QObject
{
    Q_OBJECT

private slots:
    void columns_share_the_width_by_weight_data();
    void columns_share_the_width_by_weight();
    void cell_widgets_keep_their_height_centred();
};

void TestRegisterTable::columns_share_the_width_by_weight_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("narrow") << 500;
    QTest::newRow("wide") << 1400;
}

void TestRegisterTable::columns_share_the_width_by_weight()
{
    QFETCH(int, width);
    RegisterTable table;
    table.setColumnCount(5);
    // Weight 0 has two uses here: column 0 is hidden and must take no width, while column 1 stays
    // visible at the size set on the next line.
    table.setColumnHidden(0, true);
    table.horizontalHeader()->resizeSection(1, 30);
    // Column 1 keeps its 30 px; 2, 3 and 4 share the rest 4:2:1.
    table.set_column_weights({0, 0, 4, 2, 1});
    table.resize(width, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The frame and the headers take part of the table's width, so the shares are worked out from
    // the viewport: 730 px would leave 700, and columns 2, 3 and 4 would get about 400, 200 and
    // 100.
    const int available = table.viewport()->width() - 30;
    QCOMPARE(table.columnWidth(1), 30);
    QVERIFY(std::abs(table.columnWidth(2) - available * 4 / 7) <= 2);
    // Two pixels of slack take up rounding. Column 4 has no check of its own because the sum below
    // fixes it.
    QVERIFY(std::abs(table.columnWidth(3) - available * 2 / 7) <= 2);
    // The columns end at the table's edge: no horizontal scrolling.
    QCOMPARE(table.columnWidth(1) + table.columnWidth(2) + table.columnWidth(3) + table.columnWidth(4),
             table.viewport()->width());
}

void TestRegisterTable::cell_widgets_keep_their_height_centred()
{
    RegisterTable table;
    table.setColumnCount(3);
    table.setRowCount(1);
    table.setWordWrap(true);
    table.set_column_weights({1, 1, 1});
    table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("A long action text that wraps over many lines in a narrow "
                                                            "column, as workshop actions often do, and then some more")));
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Open"), QStringLiteral("Closed")});
    table.setCellWidget(0, 1, combo);
    table.resize(360, 400);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // Where the text wraps depends on the column widths, so the rows are measured only after the
    // table has been laid out on screen.
    table.resizeRowsToContents();
    // The row must be far taller than the combo, or a widget stretched over the cell could pass
    // for a centred one.
    QTRY_VERIFY(table.rowHeight(0) > 2 * combo->sizeHint().height());
    // Cell widgets are children of the viewport, so the combo's geometry and this rectangle share
    // one coordinate system.
    const QRect cell = table.visualRect(table.model()->index(0, 1));
    QTRY_COMPARE(combo->height(), combo->sizeHint().height());
    QVERIFY(std::abs(combo->geometry().center().y() - cell.center().y()) <= 1);
    QCOMPARE(combo->width(), cell.width());
}

TOLVANE_TEST_MAIN(TestRegisterTable)
#include "test_register_table.moc"
