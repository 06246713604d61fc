// Baking the program's own mark-up into PDF pages: where it lands (turned and cropped pages), what
// the text says, how lines and arrows are drawn. Checked by rendering with poppler.
#include "pdf/annotation_baking.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "test_main.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::fixtures;

namespace {

// Builds one-page or few-page PDFs in memory, bakes mark-up records into them and judges the
// result by what a reader would see: rendered pixels, extracted text or the raw bytes. Helpers
// make the records and pages; a test bakes them, renders the page and reduces the pixels of one
// colour to a blob with a count, centre and bounds. Mark-up of different kinds on one page
// therefore gets different colours. Records count y upwards and images count it downwards, so
// expected rows are the page height minus the record's y.
AnnotationRecord label(double x, double y, const QString& text, double rotation = 0, int page = 0)
{
    AnnotationRecord r;
    r.kind = QStringLiteral("text");
    r.page_index = page;
    r.x = x;
    r.y = y;
    r.text = text;
    r.rotation = rotation;
    return r;
}

AnnotationRecord line(double x, double y, double x2, double y2, std::optional<double> width = std::nullopt,
                      const QString& arrow = QStringLiteral("none"), const QString& colour = QStringLiteral("#FF0000"))
{
    AnnotationRecord r;
    r.kind = QStringLiteral("line");
    r.x = x;
    r.y = y;
    r.x2 = x2;
    r.y2 = y2;
    // For a line, font_size carries the stroke width. Left empty, the baker chooses the width,
    // which the "short line" row expects to be 2.
    r.font_size = width;
    r.arrow = arrow;
    r.colour = colour;
    return r;
}

// A short thick line centred on (x, y): its pixels' centre is the point itself.
AnnotationRecord marker(double x, double y, const QString& colour)
{
    // With round caps this covers about 12 x 4 pixels. The caps stick out equally at both ends, so
    // they don't shift the centre, and the shape is long enough to show whether it was drawn
    // upright.
    return line(x - 4, y, x + 4, y, 4, QStringLiteral("none"), colour);
}

QByteArray sheet(const QByteArray& media_box = "[0 0 400 300]", const QByteArray& crop_box = {}, int rotate = 0,
                 bool inherited = false)
{
    FixturePage page;
    page.media_box = media_box;
    page.crop_box = crop_box;
    page.rotate = rotate;
    // A tiny black stroke, so the page has content of its own that the searches for coloured
    // mark-up don't pick up.
    page.content = "0 0 0 rg 1 1 m 2 2 l S\n";
    FixtureOptions options;
    options.inherit_attributes = inherited;
    return make_pdf({page}, options);
}

// Text for a failed check, so the log shows where the mark-up landed instead of a bare "false".
// The arguments fill the numbered places in order.
QString describe(const test::PixelBlob& blob)
{
    return QStringLiteral("%1 px centred at %2,%3, bounds %4,%5 %6x%7")
        .arg(blob.count)
        .arg(blob.centre.x())
        .arg(blob.centre.y())
        .arg(blob.bounds.x())
        .arg(blob.bounds.y())
        .arg(blob.bounds.width())
        .arg(blob.bounds.height());
}

} // namespace

// Lets a record be a column of a test table, since addColumn and QFETCH carry values through Qt's
// meta-type system. The macro has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(tolvane::AnnotationRecord)

class TestAnnotationBaking final : public QObject
{
    Q_OBJECT

private slots:
    void nothing_to_draw_gives_the_same_bytes();
    // Qt Test pairs a slot with the one of the same name plus _data: the table is filled first,
    // then the test runs once per row. Rename both together.
    void mark_up_lands_where_it_was_placed_data();
    void mark_up_lands_where_it_was_placed();
    void labels_are_text_in_the_standard_font();
    void turned_label_runs_downwards();
    void lines_and_arrow_heads_data();
    void lines_and_arrow_heads();
    void records_follow_their_pages();
};

// Input without drawable records has to come back byte for byte, not just looking alike, so a
// rewritten file fails here.
void TestAnnotationBaking::nothing_to_draw_gives_the_same_bytes()
{
    const QByteArray pdf = sheet();
    QCOMPARE(flatten_annotations_to_pdf(pdf, {}), pdf);
    AnnotationRecord open_line = line(10, 10, 50, 50);
    // y2 stays set, so one absent end coordinate is enough to make the line undrawable.
    open_line.x2.reset();
    AnnotationRecord empty = label(10, 10, QString());
    // The text is filled in, so the unknown kind is the sole reason to skip this record.
    AnnotationRecord other = label(10, 10, QStringLiteral("shape"));
    other.kind = QStringLiteral("ellipse");
    // Page indexes start at 0, so index 3 lies beyond this one-page file and the record is dropped
    // without an error.
    const BakedPdf baked = bake_annotations(pdf, {open_line, empty, other, label(10, 10, QStringLiteral("far"), 0, 3)});
    QCOMPARE(baked.pdf, pdf);
    QCOMPARE(baked.replaced_characters, 0);
}

// The second column is the visible size: the crop box where there is one, with the sides swapped
// by a quarter turn. For example, [50 30 350 250] is 300 x 220, and 220 x 300 after 90 degrees.
void TestAnnotationBaking::mark_up_lands_where_it_was_placed_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QSize>("shown"); // the page as displayed, in points
    QTest::newRow("upright") << sheet() << QSize(400, 300);
    QTest::newRow("turned 90") << sheet("[0 0 400 300]", {}, 90) << QSize(300, 400);
    QTest::newRow("turned 180") << sheet("[0 0 400 300]", {}, 180) << QSize(400, 300);
    QTest::newRow("turned 270") << sheet("[0 0 400 300]", {}, 270) << QSize(300, 400);
    QTest::newRow("turned -90") << sheet("[0 0 400 300]", {}, -90) << QSize(300, 400);
    QTest::newRow("cropped") << sheet("[0 0 400 300]", "[50 30 350 250]") << QSize(300, 220);
    QTest::newRow("cropped, turned 90") << sheet("[0 0 400 300]", "[50 30 350 250]", 90) << QSize(220, 300);
    QTest::newRow("cropped, turned 180") << sheet("[0 0 400 300]", "[50 30 350 250]", 180) << QSize(300, 220);
    // Still 400 x 300, but its corner is at (100, 200), so a baker that forgets the box's origin
    // misses the mark.
    QTest::newRow("media box off the origin, 270") << sheet("[100 200 500 500]", {}, 270) << QSize(300, 400);
    QTest::newRow("inherited rotation") << sheet("[0 0 400 300]", {}, 90, true) << QSize(300, 400);
}

// Places red near the bottom-left and blue near the top-right of the displayed page. On the
// upright sheet they belong at pixels (60, 255) and (370, 20); a wrong turn or a missed crop
// offset moves at least one of them.
void TestAnnotationBaking::mark_up_lands_where_it_was_placed()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QSize, shown);
    // Checked first because the expected positions below are computed from this size.
    QCOMPARE(pdf_page_sizes(pdf), QList<QSizeF>{QSizeF(shown)});
    // Stored positions: points from the displayed page's bottom-left corner, y up.
    const QByteArray out = flatten_annotations_to_pdf(
        pdf, {marker(60, 45, QStringLiteral("#FF0000")), marker(shown.width() - 30, shown.height() - 20, QStringLiteral("#0000FF"))});
    QString report;
    QVERIFY2(test::qpdf_check(out, &report), qPrintable(report));
    const QImage image = test::render_page(out);
    QVERIFY(qAbs(image.width() - shown.width()) <= 1 && qAbs(image.height() - shown.height()) <= 1);
    const test::PixelBlob red = test::find_pixels(image, test::is_red);
    const test::PixelBlob blue = test::find_pixels(image, test::is_blue);
    // The minimum count keeps an empty or stray blob from passing on its centre alone.
    QVERIFY2(red.count > 20 && qAbs(red.centre.x() - 60) <= 1 && qAbs(red.centre.y() - (shown.height() - 45)) <= 1,
             qPrintable(describe(red)));
    QVERIFY2(blue.count > 20 && qAbs(blue.centre.x() - (shown.width() - 30)) <= 1 && qAbs(blue.centre.y() - 20) <= 1,
             qPrintable(describe(blue)));
    // The marker is drawn upright on the displayed page: wider than high.
    QVERIFY2(red.bounds.width() > red.bounds.height(), qPrintable(describe(red)));
}

void TestAnnotationBaking::labels_are_text_in_the_standard_font()
{
    // Parentheses and the backslash have a meaning inside PDF strings and must survive. The emoji
    // takes two UTF-16 units but must become one question mark.
    const QString text = QStringLiteral("Valve (V-1) \\ bypass: \u00FCber 5 \u20AC \u2713 \u6F22 \U0001F600");
    AnnotationRecord coloured = label(30, 200, QStringLiteral("GREEN TAG"));
    coloured.colour = QStringLiteral("#00A000");
    AnnotationRecord unreadable = label(30, 100, QStringLiteral("RED TAG"));
    unreadable.colour = QStringLiteral("blue"); // not a hex colour: red
    AnnotationRecord long_label = label(30, 150, text);
    long_label.colour = QStringLiteral("#0000FF");
    const BakedPdf baked = bake_annotations(sheet(), {long_label, coloured, unreadable});
    QCOMPARE(baked.replaced_characters, 3); // check mark, ideogram, and one emoji (not two halves)
    QVERIFY(test::qpdf_check(baked.pdf));
    const QString extracted = test::pdf_text(baked.pdf);
    QVERIFY2(extracted.contains(QStringLiteral("Valve (V-1) \\ bypass: \u00FCber 5 \u20AC ? ? ?")), qPrintable(extracted));
    QVERIFY(extracted.contains(QStringLiteral("GREEN TAG")));
    const QImage image = test::render_page(baked.pdf);
    const test::PixelBlob green = test::find_pixels(image, [](QRgb p) { return qGreen(p) > 120 && qRed(p) < 80 && qBlue(p) < 80; });
    QVERIFY(green.count > 0);
    // Capitals have no descenders, so the blob's lower edge is the baseline, at row 300 - 200 =
    // 100.
    QVERIFY2(qAbs(green.bounds.bottom() - (300 - 200)) <= 1, qPrintable(describe(green))); // baseline at y = 200
    const test::PixelBlob red = test::find_pixels(image, test::is_red);
    // The blue label's baseline is at row 150, so red found between there and row 201 belongs to
    // the label with the unreadable colour.
    QVERIFY(red.bounds.top() > 150 && red.bounds.bottom() <= 300 - 100 + 1);
}

void TestAnnotationBaking::turned_label_runs_downwards()
{
    // Clockwise as seen: the baseline runs down from the anchor, the letters stand to its right.
    AnnotationRecord r = label(100, 250, QStringLiteral("DOWNWARDS"), 90);
    r.font_size = 20;
    // The record sets no colour, so this search also relies on red being the default.
    const test::PixelBlob red = test::find_pixels(test::render_page(flatten_annotations_to_pdf(sheet(), {r})), test::is_red);
    QVERIFY(red.count > 0);
    QVERIFY2(red.bounds.top() >= 300 - 250 - 1 && red.bounds.left() >= 100 - 1 && red.bounds.left() <= 100 + 3,
             qPrintable(describe(red)));
    QVERIFY2(red.bounds.height() > 3 * red.bounds.width(), qPrintable(describe(red)));

    // Turned by 180: the text reads right to left and hangs below its baseline.
    r.rotation = 180;
    const test::PixelBlob upside = test::find_pixels(test::render_page(flatten_annotations_to_pdf(sheet(), {r})), test::is_red);
    QVERIFY2(upside.bounds.right() <= 100 + 1 && upside.bounds.top() >= 300 - 250 - 1, qPrintable(describe(upside)));
    QVERIFY(upside.bounds.width() > 3 * upside.bounds.height());
}

void TestAnnotationBaking::lines_and_arrow_heads_data()
{
    QTest::addColumn<AnnotationRecord>("record");
    QTest::addColumn<QRect>("expected"); // pixels on the 400 x 300 page, y down
    // Round caps stick out by half the width.
    QTest::newRow("plain line") << line(100, 100, 200, 100, 4) << QRect(98, 198, 104, 4);
    // Head length max(12, 5 x 4) = 20; the heads' half-width 20 sin 26 = 8.8; the tips end the line.
    QTest::newRow("head at the end") << line(100, 100, 200, 100, 4, QStringLiteral("end")) << QRect(98, 191, 102, 18);
    // A head replaces the round cap at its end, so the box now starts at 100 instead of 98.
    QTest::newRow("heads at both ends") << line(100, 100, 200, 100, 4, QStringLiteral("both")) << QRect(100, 191, 100, 18);
    // Default width 2 on a 10-point line: head min(12, 5) = 5 long, half-width 2.2.
    QTest::newRow("short line") << line(100, 100, 110, 100, std::nullopt, QStringLiteral("end")) << QRect(99, 198, 11, 4);
    // Here 5 x 0.2 = 1 is below the minimum, so the heads are 12 long with half-width 12 sin 26 =
    // 5.3, about 10 pixels across around x = 300.
    QTest::newRow("vertical, width below 1")
        << line(300, 50, 300, 250, 0.2, QStringLiteral("both")) << QRect(295, 50, 10, 200);
}

// Compares the four edges with a tolerance of one pixel, as smoothing may blur an edge. QRect's
// right edge is left + width - 1, so 98 with width 104 ends at 201.
void TestAnnotationBaking::lines_and_arrow_heads()
{
    QFETCH(AnnotationRecord, record);
    QFETCH(QRect, expected);
    const QByteArray out = flatten_annotations_to_pdf(sheet(), {record});
    QVERIFY(test::qpdf_check(out));
    const test::PixelBlob red = test::find_pixels(test::render_page(out), test::is_red);
    QVERIFY2(qAbs(red.bounds.left() - expected.left()) <= 1 && qAbs(red.bounds.right() - expected.right()) <= 1 &&
                 qAbs(red.bounds.top() - expected.top()) <= 1 && qAbs(red.bounds.bottom() - expected.bottom()) <= 1,
             qPrintable(describe(red)));
}

// Records are passed out of page order, one of them for a page that isn't there, so placement must
// follow page_index and not the position in the list.
void TestAnnotationBaking::records_follow_their_pages()
{
    const QByteArray pdf = numbered_pdf(3, "[0 0 300 300]");
    AnnotationRecord second = label(50, 50, QStringLiteral("ON TWO"), 0, 1);
    AnnotationRecord third = label(50, 50, QStringLiteral("ON THREE"), 0, 2);
    AnnotationRecord missing = label(50, 50, QStringLiteral("ON FIVE"), 0, 4);
    const QByteArray out = flatten_annotations_to_pdf(pdf, {third, missing, second});
    QVERIFY(test::qpdf_check(out));
    // The record for index 4 must not add a page.
    QCOMPARE(split_pdf_pages(out).size(), 3);
    const QList<QByteArray> pages = split_pdf_pages(out);
    QVERIFY(!test::pdf_text(pages[0]).contains(QStringLiteral("ON ")));
    QVERIFY(test::pdf_text(pages[1]).contains(QStringLiteral("ON TWO")));
    QVERIFY(test::pdf_text(pages[2]).contains(QStringLiteral("ON THREE")));
    QVERIFY(!test::pdf_text(out).contains(QStringLiteral("ON FIVE")));
    // A PDF header alone isn't enough: a damaged file raises PdfError instead of being handed
    // back.
    QVERIFY_THROWS_EXCEPTION(PdfError, flatten_annotations_to_pdf(QByteArray("%PDF-1.4 broken"), {second}));
}

TOLVANE_TEST_GUILESS_MAIN(TestAnnotationBaking)
#include "test_annotation_baking.moc"
