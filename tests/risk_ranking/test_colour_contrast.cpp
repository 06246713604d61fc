// The contrast rule for text on coloured cells, and the reading of stored colour texts.
#include "core/colour_contrast.h"
#include "test_main.h"

#include <QTest>

using namespace tolvane;

// Checks two free functions against tables of cases: contrast_text_colour(), which picks black or
// white text for a background, and colour_from_hex(), which turns a text into a colour or into
// nothing. QTest pairs each test slot with the slot of the same name ending in _data and runs the
// test once for each row built there. The rows carry both input and expected result, so a new case
// needs only a new row.
class TestColourContrast final : public QObject
{
    Q_OBJECT

private slots:
    void contrast_text_colour_data();
    void contrast_text_colour();
    void colour_from_hex_data();
    void colour_from_hex();
};

void TestColourContrast::contrast_text_colour_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected");

    const QColor black(Qt::black);
    const QColor white(Qt::white);
    QTest::newRow("white") << QColor(255, 255, 255) << black;
    QTest::newRow("black") << QColor(0, 0, 0) << white;
    // 0.299 R + 0.587 G + 0.114 B equals the channel value on greys: 140 itself is not above it.
    QTest::newRow("grey 140, on the threshold") << QColor(140, 140, 140) << white;
    QTest::newRow("grey 141, just above") << QColor(141, 141, 141) << black;
    // The weights: green counts most, blue least.
    QTest::newRow("pure green 255 (149.7)") << QColor(0, 255, 0) << black;
    QTest::newRow("pure red 255 (76.2)") << QColor(255, 0, 0) << white;
    QTest::newRow("pure blue 255 (29.1)") << QColor(0, 0, 255) << white;
    // These two rows sit either side of 140 by a fraction: 0.587 * 239 = 140.29 and 0.587 * 238 =
    // 139.71. A sum cut to a whole number before the comparison would give 140 for the first and
    // wrongly choose white.
    QTest::newRow("green 239 (140.3)") << QColor(0, 239, 0) << black;
    QTest::newRow("green 238 (139.7)") << QColor(0, 238, 0) << white;
    // The shipped severity colours.
    QTest::newRow("Low #4CAF50 (134.6)") << QColor(0x4c, 0xaf, 0x50) << white;
    QTest::newRow("Medium #FFEB3B") << QColor(0xff, 0xeb, 0x3b) << black;
    QTest::newRow("High #FF9800 (165.5)") << QColor(0xff, 0x98, 0x00) << black;
    QTest::newRow("Severe #F44336 (118.4)") << QColor(0xf4, 0x43, 0x36) << white;
    QTest::newRow("Extreme #8B0000") << QColor(0x8b, 0x00, 0x00) << white;
    // Other colour models are judged on their RGB values.
    QTest::newRow("hsv white") << QColor::fromHsv(0, 0, 255) << black;
}

void TestColourContrast::contrast_text_colour()
{
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    // The namespace has to be written out: inside the class the plain name finds the test slot,
    // which hides the free function.
    QCOMPARE(tolvane::contrast_text_colour(background), expected);
}

void TestColourContrast::colour_from_hex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("stored form") << QStringLiteral("#4caf50") << true << QColor(0x4c, 0xaf, 0x50);
    QTest::newRow("upper case") << QStringLiteral("#4CAF50") << true << QColor(0x4c, 0xaf, 0x50);
    QTest::newRow("no #") << QStringLiteral("ff0000") << true << QColor(255, 0, 0);
    QTest::newRow("several #") << QStringLiteral("##00ff00") << true << QColor(0, 255, 0);
    QTest::newRow("empty") << QString() << false << QColor();
    QTest::newRow("# alone") << QStringLiteral("#") << false << QColor();
    QTest::newRow("five digits") << QStringLiteral("#4caf5") << false << QColor();
    QTest::newRow("seven digits") << QStringLiteral("#4caf500") << false << QColor();
    // QColor's own parser takes this short form, and colour names such as "yellow" too, so these
    // rows pin down a stricter reading.
    QTest::newRow("three-digit form") << QStringLiteral("#fff") << false << QColor();
    QTest::newRow("not hexadecimal") << QStringLiteral("#4cag50") << false << QColor();
    // This row and the next three are six characters long, so a length check alone lets them
    // through. Number parsers commonly accept a sign, a 0x prefix or leading spaces, hence a row
    // for each.
    QTest::newRow("sign") << QStringLiteral("+12345") << false << QColor();
    QTest::newRow("0x prefix") << QStringLiteral("0x1234") << false << QColor();
    QTest::newRow("spaces") << QStringLiteral(" 4caf5") << false << QColor();
    QTest::newRow("colour name") << QStringLiteral("yellow") << false << QColor();
    // Six characters that Unicode counts as digits but that are not ASCII.
    QTest::newRow("full-width digits") << QStringLiteral("#\uff11\uff12\uff13\uff14\uff15\uff16") << false << QColor();
}

void TestColourContrast::colour_from_hex()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QColor, expected);
    const std::optional<QColor> colour = tolvane::colour_from_hex(text);
    // Checked first because QCOMPARE leaves the slot on a mismatch, so the value is read below
    // only when there is one.
    QCOMPARE(colour.has_value(), valid);
    if (valid)
        QCOMPARE(*colour, expected);
}

TOLVANE_TEST_APPLESS_MAIN(TestColourContrast)
#include "test_colour_contrast.moc"
