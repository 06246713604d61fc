/*
 * Builds real widgets and judges the combo box and the style sheets by results: whether an event
 * was accepted, which index is current, which colours the rendered pixels have. Where a widget is
 * involved, it is filled and styled first, then shown and waited for until exposed, and only then
 * sent input or grabbed. The tick is also rendered straight from its SVG resource, without a
 * widget. The slots share no state, so their order does not matter.
 */
#include "test_main.h"
#include "widgets/scroll_safe_combo_box.h"
#include "widgets/styles.h"

#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest>

using namespace tolvane;

namespace {

// Sends one wheel notch to a widget; true when the widget kept the event for itself.
bool wheel_accepted(QWidget* target, int delta)
{
    const QPointF position(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(position, target->mapToGlobal(position), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so an event on the stack lives long enough.
    // The combo boxes passed in have no parent, so no other widget can accept the event in their
    // place.
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

class TestStylesAndComboBox : public QObject
{
    Q_OBJECT

private slots:
    void wheel_scrolls_the_page_not_the_value();
    void keyboard_still_changes_the_value();
    void tick_is_our_own_svg();
    void checked_indicator_shows_the_tick();
    void table_styles_apply();
};

void TestStylesAndComboBox::wheel_scrolls_the_page_not_the_value()
{
    const QStringList options{QStringLiteral("Open"), QStringLiteral("Closed"), QStringLiteral("Deferred")};
    ScrollSafeComboBox combo;
    combo.addItems(options);
    combo.setCurrentIndex(1);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));

    // Ignored: the event travels on to the parent (the page's scroll area) and the value stays.
    QVERIFY(!wheel_accepted(&combo, -120));
    QVERIFY(!wheel_accepted(&combo, 120));
    QCOMPARE(combo.currentIndex(), 1);

    // A plain combo box takes the wheel and changes its value: the difference is ours.
    QComboBox plain;
    plain.addItems(options);
    plain.setCurrentIndex(1);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // Index 1 of 0 to 2 leaves a step free below it: a delta of -120 moves the selection down the
    // list, from 1 to 2.
    QVERIFY(wheel_accepted(&plain, -120));
    QCOMPARE(plain.currentIndex(), 2);
}

void TestStylesAndComboBox::keyboard_still_changes_the_value()
{
    ScrollSafeComboBox combo;
    combo.addItems({QStringLiteral("Open"), QStringLiteral("Closed")});
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    // Filling an empty combo box selects its first entry, so the box starts at index 0 and one
    // press of Down gives 1.
    QTest::keyClick(&combo, Qt::Key_Down);
    QCOMPARE(combo.currentIndex(), 1);
}

void TestStylesAndComboBox::tick_is_our_own_svg()
{
    QVERIFY(QFile::exists(CHECKBOX_TICK_RESOURCE));
    QSvgRenderer renderer(CHECKBOX_TICK_RESOURCE);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 12, 12));
    QVERIFY(CHECKBOX_LIST_STYLE.contains(QStringLiteral("url(") + CHECKBOX_TICK_RESOURCE + QStringLiteral(")")));

    // White strokes on a transparent ground.
    QImage image(48, 48, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; without this fill the alpha checks below would read
    // arbitrary values.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // With no target rectangle given, the 12 x 12 view box is stretched over the 48 x 48 image,
    // four pixels to a unit. Pixel (1, 1), checked at the end, is therefore within half a unit of
    // the corner.
    renderer.render(&painter);
    painter.end();
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Antialiased edges with an alpha of 200 or less are passed over, so faint pixels
            // neither fail the colour check nor count as strokes.
            if (qAlpha(p) > 200) {
                QVERIFY(qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240);
                ++white;
            }
        }
    // Rules out a blank rendering, for which the loop would have checked no colour at all.
    QVERIFY(white > 20);
    QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
}

void TestStylesAndComboBox::checked_indicator_shows_the_tick()
{
    QListWidget list;
    list.setStyleSheet(CHECKBOX_LIST_STYLE);
    for (const bool checked : {true, false}) {
        // The list passed as parent owns the item and appends it, so row 0 is the checked one and
        // row 1 the unchecked one.
        auto* item = new QListWidgetItem(QStringLiteral("Low flow alarm"), &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting a state is what makes the view draw an indicator; the flag above only lets the
        // user toggle it.
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    list.resize(240, 120);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // visualItemRect answers in viewport coordinates, so the viewport is grabbed and not the whole
    // list, whose frame would shift the pixels.
    const QImage image = list.viewport()->grab().toImage();
    const QRect checked_row = list.visualItemRect(list.item(0));
    const QRect unchecked_row = list.visualItemRect(list.item(1));
    QVERIFY(checked_row.height() >= 24);

    // Counts matching pixels in the leftmost 30 columns of a row, where the indicator sits, over
    // the full height of the row.
    const auto count = [&image](const QRect& area, const std::function<bool(QRgb)>& test) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x < area.left() + 30; ++x)
                n += test(image.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // Each channel may be off by up to 11, so red passes from 63 to 85 around 0x4a (74). Blue ends
    // at 237, below the 246 that white needs, so no pixel counts as both.
    const auto blue = [](QRgb p) { return qAbs(qRed(p) - 0x4a) < 12 && qAbs(qGreen(p) - 0x90) < 12 && qAbs(qBlue(p) - 0xe2) < 12; };
    const auto white = [](QRgb p) { return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245; };

    // The checked box is filled blue and holds white strokes (the tick); the unchecked one is not blue.
    QVERIFY(count(checked_row, blue) > 20);
    QCOMPARE(count(unchecked_row, blue), 0);
    // Grows to the bounding box of the blue pixels. It starts as a null rectangle, which united()
    // ignores; pixels (5, 4) and (16, 15) would then give a box 12 wide and 12 high.
    QRect box;
    for (int y = checked_row.top(); y <= checked_row.bottom(); ++y)
        for (int x = checked_row.left(); x < checked_row.left() + 30; ++x)
            if (blue(image.pixel(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    QVERIFY(box.width() >= 8 && box.height() >= 8);
    int tick = 0;
    // Searching only inside the blue bounds keeps a white row background out of the count. right()
    // and bottom() are inclusive, hence the <= in both loops.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            tick += white(image.pixel(x, y)) ? 1 : 0;
    QVERIFY2(tick > 4, qPrintable(QStringLiteral("%1 white pixels in the checked box").arg(tick)));
}

void TestStylesAndComboBox::table_styles_apply()
{
    QTableWidget table(2, 2);
    table.setStyleSheet(TABLE_STYLE);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The full sheet must begin with the shorter one, and rules for ::item may come only in the
    // part after it.
    QVERIFY(TABLE_STYLE.startsWith(COLOR_CELL_TABLE_STYLE));
    QVERIFY(!COLOR_CELL_TABLE_STYLE.contains(QStringLiteral("::item")));
    // Style sheets that do not parse are dropped silently by Qt; the grid colour shows ours applied.
    const QImage image = table.viewport()->grab().toImage();
    const QRect cell = table.visualRect(table.model()->index(0, 0));
    bool grid = false;
    // Scans the whole viewport width so that the line crosses the column boundaries, and stops at
    // the first pixel that is exactly #cccccc.
    for (int x = 0; x < image.width() && !grid; ++x) {
        const QRgb p = image.pixel(x, cell.bottom());
        grid = qRed(p) == 0xcc && qGreen(p) == 0xcc && qBlue(p) == 0xcc;
    }
    QVERIFY(grid);
}

TOLVANE_TEST_MAIN(TestStylesAndComboBox)
#include "test_styles_and_combo_box.moc"
