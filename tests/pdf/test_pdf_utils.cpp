// Turning, flattening, splitting and naming PDFs: checked with qpdf and poppler from outside.
#include "core/connection.h"
#include "pdf/annotation_baking.h"
#include "pdf/pdf_file_names.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "test_main.h"
#include "test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::fixtures;

namespace {

// A page with one annotation whose appearance fills its box red.
FixtureAnnotation red_square(const QByteArray& rect, const QByteArray& extra_entries = {})
{
    // The form box is 10 by 10 units, so the size of rect sets the scale: "[40 60 80 100]"
    // enlarges it four times both ways. Both arguments are pasted in as raw PDF text, which lets
    // callers pass malformed rectangles or extra keys such as /F.
    FixtureAnnotation a;
    a.entries = "/Subtype /Square /Rect " + rect + ' ' + extra_entries;
    a.normal = FixtureAppearance{"1 0 0 rg 0 0 10 10 re f\n", "[0 0 10 10]", {}};
    return a;
}

// Builds a page of 200 by 200 units with the word "Base" near its lower left corner. The extra
// content comes after that text, so an operator such as cm at its end is still in force when the
// page's own content stops.
FixturePage page_with(const QList<FixtureAnnotation>& annotations, const QByteArray& content = {})
{
    FixturePage page;
    page.media_box = "[0 0 200 200]";
    page.content = text_content("Base", 20, 20) + content;
    page.annotations = annotations;
    return page;
}

// A link is not drawn when flattened. It gets a red appearance all the same, so that drawing one
// by mistake would show up in red_of().
FixtureAnnotation link()
{
    FixtureAnnotation a;
    a.entries = "/Subtype /Link /Rect [0 0 50 50] /A << /S /URI /URI (https://example.invalid) >>";
    a.normal = FixtureAppearance{"1 0 0 rg 0 0 10 10 re f\n", "[0 0 10 10]", {}};
    return a;
}

// Carries a red appearance for the same reason as link(): a pop-up that was wrongly drawn would
// leave red pixels on the page.
FixtureAnnotation popup()
{
    FixtureAnnotation a;
    a.entries = "/Subtype /Popup /Rect [60 60 90 90]";
    a.normal = FixtureAppearance{"1 0 0 rg 0 0 10 10 re f\n", "[0 0 10 10]", {}};
    return a;
}

// Red pixels of the flattened page, with poppler's own drawing of annotations switched off.
test::PixelBlob red_of(const QByteArray& pdf, int page = 1)
{
    // Page numbers count from 1 here, while test::page_content() and the list from
    // test::page_facts() are indexed from 0. As annotations are left out of the rendering, red
    // found here belongs to the page content itself.
    return test::find_pixels(test::render_page(pdf, page, true), test::is_red);
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the type inside a QVariant. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(tolvane::fixtures::FixtureAnnotation)

class TestPdfUtils final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as test functions. A slot ending in _data is not a test
    // itself: it fills the table for the slot of the same name without the suffix, which then runs
    // once per row.
    void nothing_to_flatten_gives_the_same_bytes_data();
    void nothing_to_flatten_gives_the_same_bytes();
    void flattening_places_the_appearance_on_its_rectangle_data();
    void flattening_places_the_appearance_on_its_rectangle();
    void zero_width_box_keeps_horizontal_scale();
    void flattening_removes_every_annotation_list();
    void appearance_states();
    void read_and_flatten_refusals_data();
    void read_and_flatten_refusals();
    void read_and_flatten_a_good_file();
    void owner_password_pdfs_are_written_decrypted();
    void unusable_document_id_is_replaced();
    void damaged_inputs_found_by_fuzzing_data();
    void damaged_inputs_found_by_fuzzing();
    void rotation_turns_every_page();
    void rotation_refuses_other_angles();
    void splitting();
    void displayed_page_sizes();
    void unique_file_names_data();
    void unique_file_names();
};

void TestPdfUtils::nothing_to_flatten_gives_the_same_bytes_data()
{
    QTest::addColumn<QList<FixtureAnnotation>>("annotations");
    // In the PDF annotation flags, 2 is the Hidden bit and 32 is the NoView bit. Either one is
    // enough to keep an otherwise drawable square off the page.
    FixtureAnnotation hidden = red_square("[10 10 20 20]", "/F 2");
    FixtureAnnotation no_view = red_square("[10 10 20 20]", "/F 32");
    // The normal appearance is left unset here, whereas no_bbox below has an appearance stream but
    // no /BBox to fit into the rectangle.
    FixtureAnnotation no_appearance;
    no_appearance.entries = "/Subtype /Square /Rect [10 10 20 20]";
    FixtureAnnotation no_bbox = red_square("[10 10 20 20]");
    no_bbox.normal->bbox.clear();
    // The third coordinate is a string instead of a number, so the array has four entries but does
    // not describe a rectangle.
    FixtureAnnotation bad_rect = red_square("[10 10 (x) 20]");
    FixtureAnnotation bad_matrix = red_square("[10 10 20 20]");
    // A PDF matrix needs six numbers and this one has four. The annotation is expected to be
    // skipped, not drawn with a default matrix.
    bad_matrix.normal->extra = "/Matrix [1 0 0 1]";
    QTest::newRow("no annotations") << QList<FixtureAnnotation>{};
    QTest::newRow("links and popups only") << QList<FixtureAnnotation>{link(), popup()};
    QTest::newRow("hidden and no-view") << QList<FixtureAnnotation>{hidden, no_view};
    QTest::newRow("no appearance, no bounding box") << QList<FixtureAnnotation>{no_appearance, no_bbox};
    QTest::newRow("malformed rectangle or matrix") << QList<FixtureAnnotation>{bad_rect, bad_matrix};
}

// Compares whole files byte for byte, so even a harmless rewrite fails. Input without drawable
// annotations has to come back as it was, including any links, pop-ups or hidden annotations it
// holds.
void TestPdfUtils::nothing_to_flatten_gives_the_same_bytes()
{
    QFETCH(QList<FixtureAnnotation>, annotations);
    const QByteArray pdf = make_pdf({page_with(annotations), page_with({})});
    const QByteArray out = flatten_pdf_annotations(pdf);
    QCOMPARE(out, pdf);
}

void TestPdfUtils::flattening_places_the_appearance_on_its_rectangle_data()
{
    QTest::addColumn<FixtureAnnotation>("annotation");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QRect>("expected"); // in pixels of the rendered page (y down)
    // The page is 200 units high and renders at one pixel per unit. The top edge at y = 100
    // therefore lands on pixel row 200 - 100 = 100, and the box is 40 by 40 pixels.
    QTest::newRow("plain") << red_square("[40 60 80 100]") << QByteArray() << QRect(40, 100, 40, 40);
    // The same two corners in reverse order: the rectangle has to be normalised before fitting, or
    // the scale would come out negative.
    QTest::newRow("rectangle given backwards") << red_square("[80 100 40 60]") << QByteArray() << QRect(40, 100, 40, 40);
    FixtureAnnotation turned = red_square("[100 100 110 120]");
    // The matrix maps (x, y) to (-y, x), so the 20 by 10 box becomes 10 wide and 20 high, just the
    // size of the rectangle. Fitting the box without applying the matrix first would distort it.
    // The top row is 200 - 120 = 80.
    turned.normal = FixtureAppearance{"1 0 0 rg 0 0 20 10 re f\n", "[0 0 20 10]", "/Matrix [0 1 -1 0 0 0]"};
    QTest::newRow("form matrix turns the box") << turned << QByteArray() << QRect(100, 80, 10, 20);
    FixtureAnnotation thin = red_square("[30 30 60 90]");
    // The 10 by 10 box is stretched to 30 by 60, which is 3 across and 6 up. The line at x = 5
    // moves to 30 + 5 * 3 = 45 and its width of 2 becomes 6, so red covers 42 to 48. The top row
    // is 200 - 90 = 110.
    thin.normal = FixtureAppearance{"1 0 0 RG 2 w 5 0 m 5 10 l S\n", "[0 0 10 10]", {}};
    QTest::newRow("stroke scaled with its box") << thin << QByteArray() << QRect(42, 110, 6, 60);
    // A page whose content leaves the graphics state scaled must not move the appearance.
    QTest::newRow("page leaves a scaled state") << red_square("[40 60 80 100]") << QByteArray("2 0 0 2 0 0 cm\n")
                                                << QRect(40, 100, 40, 40);
}

void TestPdfUtils::flattening_places_the_appearance_on_its_rectangle()
{
    QFETCH(FixtureAnnotation, annotation);
    QFETCH(QByteArray, content);
    QFETCH(QRect, expected);
    const QByteArray pdf = make_pdf({page_with({annotation}, content)});
    QVERIFY(red_of(pdf).count == 0); // poppler draws nothing of an annotation when told not to
    const QByteArray out = flatten_pdf_annotations(pdf);
    QString report;
    // The report is handed to QVERIFY2 so that a structural error names what qpdf objected to, not
    // just that the check failed.
    QVERIFY2(test::qpdf_check(out, &report), qPrintable(report));
    const test::PixelBlob red = red_of(out);
    QVERIFY(red.count > 0);
    // Edges may fall a pixel to either side when rendered. The corner may be off by 1, and the
    // size by 2 because both of its edges can move.
    QVERIFY2(qAbs(red.bounds.left() - expected.left()) <= 1 && qAbs(red.bounds.top() - expected.top()) <= 1 &&
                 qAbs(red.bounds.width() - expected.width()) <= 2 && qAbs(red.bounds.height() - expected.height()) <= 2,
             qPrintable(QStringLiteral("red at %1,%2 %3x%4")
                            .arg(red.bounds.left())
                            .arg(red.bounds.top())
                            .arg(red.bounds.width())
                            .arg(red.bounds.height())));
    // The page's own text has to survive beside the appearance that was added to its content.
    QVERIFY(test::pdf_text(out).contains(QStringLiteral("Base")));
}

void TestPdfUtils::zero_width_box_keeps_horizontal_scale()
{
    // A form clips to its box, so nothing of it shows; what matters is that the fitting does not
    // divide by the zero width: horizontal scale 1, vertical 60 / 10.
    FixtureAnnotation thin = red_square("[30 30 60 90]");
    // Both x values of the box are 5, so its width is zero while its height is 10.
    thin.normal = FixtureAppearance{"1 0 0 RG 2 w 5 0 m 5 10 l S\n", "[5 0 5 10]", {}};
    const QByteArray out = flatten_pdf_annotations(make_pdf({page_with({thin})}));
    QVERIFY(test::qpdf_check(out));
    const QByteArray content = test::page_content(out, 0);
    // The offsets put the corner of the box on the corner of the rectangle: 30 - 5 * 1 = 25 across
    // and 30 - 0 * 6 = 30 up.
    QVERIFY2(content.contains("1 0 0 6 25 30 cm"), content.constData());
    // The clip is the annotation's rectangle written as x, y, width and height: 60 - 30 = 30 wide
    // and 90 - 30 = 60 high. It keeps its full width although the form box has none.
    QVERIFY(content.contains("30 30 30 60 re W n"));
}

void TestPdfUtils::flattening_removes_every_annotation_list()
{
    // The only visible annotation is on page 2; page 1's link goes too, and so does the form.
    QList<FixturePage> pages{page_with({link()}), page_with({red_square("[10 10 30 30]"), popup()}), page_with({})};
    QByteArray pdf = make_pdf(pages);
    // Makes sure the link really is in the input, since the checks after flattening would prove
    // little if page 1 had no annotation to begin with.
    QCOMPARE(test::page_facts(pdf)[0].annotations, 1);
    const QByteArray out = flatten_pdf_annotations(pdf);
    QVERIFY(test::qpdf_check(out));
    // A count of 0 would not pass. Each of the three pages has to report -1, including page 3,
    // which was given no annotations.
    for (const test::PageFacts& page : test::page_facts(out))
        QCOMPARE(page.annotations, -1);
    // The link on page 1 is dropped without its red appearance being painted, while the square on
    // page 2 is painted before its list goes.
    QCOMPARE(red_of(out, 1).count, 0);
    QVERIFY(red_of(out, 2).count > 0);
    QCOMPARE(test::pdf_text(out).count(QStringLiteral("Base")), 3);
}

// A normal appearance can be a set of named streams with /AS naming the current one. Red stands
// for /On and blue for /Off, so the colour on the page tells which stream was used.
void TestPdfUtils::appearance_states()
{
    FixtureAnnotation chosen;
    chosen.entries = "/Subtype /Widget /FT /Btn /Rect [20 20 60 60] /AS /On";
    // /Off is listed first, so code that took the first state and ignored /AS would paint blue and
    // fail.
    chosen.states = {{"/Off", {"0 0 1 rg 0 0 10 10 re f\n", "[0 0 10 10]", {}}},
                     {"/On", {"1 0 0 rg 0 0 10 10 re f\n", "[0 0 10 10]", {}}}};
    QByteArray out = flatten_pdf_annotations(make_pdf({page_with({chosen})}));
    const QImage image = test::render_page(out, 1, true);
    QVERIFY(test::find_pixels(image, test::is_red).count > 0);
    QCOMPARE(test::find_pixels(image, test::is_blue).count, 0);

    // One state and no /AS: that state. Two states and no matching /AS: skipped.
    FixtureAnnotation single = chosen;
    single.entries = "/Subtype /Widget /Rect [20 20 60 60]";
    // Drops /Off and leaves /On, so the one remaining state is the red one.
    single.states.removeFirst();
    QVERIFY(red_of(flatten_pdf_annotations(make_pdf({page_with({single})}))).count > 0);
    FixtureAnnotation ambiguous = chosen;
    // /Maybe names neither of the two states. With nothing else to flatten on the page, skipping
    // the widget means the input comes back byte for byte.
    ambiguous.entries = "/Subtype /Widget /Rect [20 20 60 60] /AS /Maybe";
    const QByteArray untouched = make_pdf({page_with({ambiguous})});
    QCOMPARE(flatten_pdf_annotations(untouched), untouched);
}

// Each row pairs file contents with a phrase that the error has to contain. The wording around the
// phrase is free to change.
void TestPdfUtils::read_and_flatten_refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text file") << QByteArray("just some text\n") << QStringLiteral("not a readable PDF");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("not a readable PDF");
    // Forty bytes hold the start of the file but not the cross-reference data and trailer that a
    // reader needs to find its objects.
    QTest::newRow("truncated PDF") << numbered_pdf(2).left(40) << QStringLiteral("not a readable PDF");
    FixtureOptions locked;
    // The user password is the one needed to open a file. An owner password alone does not prevent
    // opening, which owner_password_pdfs_are_written_decrypted() relies on.
    locked.user_password = "open sesame";
    locked.owner_password = "owner";
    QTest::newRow("user password") << make_pdf({page_with({})}, locked) << QStringLiteral("needs a password");
    // This is a well-formed document with an empty page list, so it gets its own message instead
    // of the one for unreadable files.
    QTest::newRow("no pages") << make_pdf({}) << QStringLiteral("has no pages");
}

void TestPdfUtils::read_and_flatten_refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.pdf"));
    QVERIFY(test::write_file(path, bytes));
    // Refusals are reported in the result, not thrown. A set error goes with empty bytes, so a
    // caller cannot mistake a refused file for a usable one.
    const ReadPdfResult result = read_and_flatten_pdf(path);
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QVERIFY(result.bytes.isEmpty());
}

void TestPdfUtils::read_and_flatten_a_good_file()
{
    QTemporaryDir dir;
    // Unreadable: no such file.
    ReadPdfResult result = read_and_flatten_pdf(dir.filePath(QStringLiteral("missing.pdf")));
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.bytes.isEmpty());

    // Oversize input is refused before it is read (a sparse file takes no disk space).
    const QString big = dir.filePath(QStringLiteral("big.pdf"));
    {
        // The inner block closes the file before it is read back, so the data and the new size
        // have reached the disk by then.
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file starts with a real PDF, and the resize then takes it one byte past the limit.
        // The expected message is the one about size, not the one for an unreadable file.
        QVERIFY(file.write(numbered_pdf(1)) > 0);
        QVERIFY(file.resize(MAX_PDF_INPUT_BYTES + 1));
    }
    result = read_and_flatten_pdf(big);
    // The limit is spelled out in the message checked here, so changing MAX_PDF_INPUT_BYTES may
    // mean changing this text too.
    QVERIFY2(result.error.contains(QStringLiteral("larger than 512 MB")), qPrintable(result.error));
    QVERIFY(result.bytes.isEmpty());

    const QString path = dir.filePath(QStringLiteral("marked.pdf"));
    const QByteArray pdf = make_pdf({page_with({red_square("[10 10 30 30]")})});
    QVERIFY(test::write_file(path, pdf));
    result = read_and_flatten_pdf(path);
    QVERIFY(result.error.isEmpty());
    QVERIFY(result.bytes != pdf);
    QVERIFY(red_of(result.bytes).count > 0);

    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    QVERIFY(test::write_file(plain, numbered_pdf(2)));
    result = read_and_flatten_pdf(plain);
    QVERIFY(result.error.isEmpty());
    // Relies on numbered_pdf() giving the same bytes for the same arguments. A file with nothing
    // to flatten passes through reading unchanged.
    QCOMPARE(result.bytes, numbered_pdf(2));
}

void TestPdfUtils::owner_password_pdfs_are_written_decrypted()
{
    FixtureOptions options;
    // With just an owner password the file opens without one being asked for, yet its contents are
    // still encrypted, as the check on plain confirms.
    options.owner_password = "owner only";
    const QByteArray plain = make_pdf({page_with({})}, options);
    const QByteArray marked = make_pdf({page_with({red_square("[10 10 30 30]")})}, options);
    QVERIFY(test::is_encrypted(plain));
    // Covers four ways out: nothing to flatten, something to flatten, turning and splitting. The
    // first is the exception to the rule that unmarked input comes back byte for byte, because
    // returning plain as it is would leave it encrypted. The split uses two pages, as a single
    // page can be returned without being split.
    for (const QByteArray& out : {flatten_pdf_annotations(plain), flatten_pdf_annotations(marked),
                                  rotate_pdf_data(plain, 90), split_pdf_pages(make_pdf({page_with({}), page_with({})}, options))[1]}) {
        QVERIFY(!test::is_encrypted(out));
        QVERIFY(test::qpdf_check(out));
        QVERIFY(test::pdf_text(out).contains(QStringLiteral("Base")));
    }
    QVERIFY(red_of(flatten_pdf_annotations(marked)).count > 0);
}

void TestPdfUtils::unusable_document_id_is_replaced()
{
    // Viewers ignore a broken /ID; writing must not fail on it either.
    QByteArray pdf = make_pdf({page_with({red_square("[10 10 30 30]")})});
    const QRegularExpression id(QStringLiteral("/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]"));
    // Latin-1 turns each byte into exactly one character, so the match positions are also byte
    // offsets into pdf. Decoding as UTF-8 could shift them and make the replacement hit the wrong
    // bytes.
    const QRegularExpressionMatch match = id.match(QString::fromLatin1(pdf));
    QVERIFY(match.hasMatch());
    // A document ID should be an array of two strings. This one holds a name and an integer.
    pdf.replace(match.capturedStart(), match.capturedLength(), "/ID [/Broken 1]");
    const QByteArray flattened = flatten_pdf_annotations(pdf);
    QVERIFY(test::qpdf_check(flattened));
    QVERIFY(red_of(flattened).count > 0);
    QVERIFY(test::qpdf_check(rotate_pdf_data(pdf, 90)));
}

void TestPdfUtils::damaged_inputs_found_by_fuzzing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("header"); // bytes before the PDF (the bake target's mark-up placement)
    // A page tree naming one page twice, whose copy's /Parent is not a dictionary.
    QTest::newRow("parent not a dictionary") << QStringLiteral("fuzz_pdf_flatten/corpus/found_parent_not_a_dictionary.pdf") << 0;
    // A page whose /Contents is neither a stream nor an array: it draws nothing.
    QTest::newRow("contents not a stream") << QStringLiteral("fuzz_pdf_flatten/corpus/found_contents_not_a_stream.pdf") << 0;
    // A page tree node without /Kids.
    QTest::newRow("page tree without kids") << QStringLiteral("fuzz_pdf_bake/corpus/found_page_tree_without_kids.pdf") << 32;
}

void TestPdfUtils::damaged_inputs_found_by_fuzzing()
{
    // Files viewers still open: they are flattened, turned and take mark-up, instead of the import
    // keeping them unflattened and later work failing on them.
    QFETCH(QString, file);
    QFETCH(int, header);
    // Drops the leading bytes that are not part of the PDF: 32 for the row from the bake corpus,
    // none for the other two.
    const QByteArray pdf = test::read_file(test::source_dir() + QStringLiteral("/tests/fuzz/") + file).mid(header);
    QVERIFY(!pdf.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("found.pdf"));
    QVERIFY(test::write_file(path, pdf));
    // The page count of the damaged input is the yardstick for all that follows: it decides
    // whether import must succeed and what the other operations have to return.
    const qsizetype pages = pdf_page_sizes(pdf).size();
    const ReadPdfResult result = read_and_flatten_pdf(path);
    if (pages == 0) {
        QVERIFY(result.bytes.isEmpty()); // no pages: refused, as any such import
    } else {
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        // check_pdf() has to find as many pages in the flattened file as were counted in the
        // damaged one, so none may be lost in the repair.
        QCOMPARE(check_pdf(result.bytes), pages);
        QString report;
        QVERIFY2(test::qpdf_check(result.bytes, &report), qPrintable(report));
    }
    // Turning is tried on the raw input, not on the flattened result, and has to cope even if
    // there are no pages. A thrown PdfError would fail the test.
    const QByteArray turned = rotate_pdf_data(pdf, 90);
    QCOMPARE(pdf_page_sizes(turned).size(), pages);
    AnnotationRecord label;
    label.kind = QStringLiteral("text");
    label.x = 30;
    label.y = 30;
    label.text = QStringLiteral("STILL BAKED");
    const QByteArray baked = flatten_annotations_to_pdf(pdf, {label});
    // Both sides are booleans. With at least one page the label's text must be found; with none
    // there is nowhere to put it, but the call still has to return a readable file.
    QCOMPARE(test::pdf_text(baked).contains(QStringLiteral("STILL BAKED")), pages > 0);
}

void TestPdfUtils::rotation_turns_every_page()
{
    QList<FixturePage> pages{page_with({}), page_with({})};
    // The second page starts at 270, so its first quarter turn already passes the full circle.
    pages[1].rotate = 270;
    const QByteArray pdf = make_pdf(pages);
    QByteArray turned = pdf;
    // Page 1 goes through 90, 180, 270 and back to 0: in the last round 4 * 90 % 360 is 0, so a
    // stored value of 360 would fail.
    for (int i = 0; i < 4; ++i) {
        turned = rotate_pdf_data(turned, 90);
        QCOMPARE(test::page_facts(turned)[0].rotate, (i + 1) * 90 % 360);
    }
    // Four quarter turns add up to 360, which brings page 2 back to where it began.
    QCOMPARE(test::page_facts(turned)[1].rotate, 270);
    QVERIFY(test::qpdf_check(turned));

    const QByteArray anti = rotate_pdf_data(pdf, -90);
    // Negative turns are brought into the range from 0 to 359: 0 - 90 becomes 270, and 270 - 90 is
    // 180 for the second page.
    QCOMPARE(test::page_facts(anti)[0].rotate, 270);
    QCOMPARE(test::page_facts(anti)[1].rotate, 180);
    QCOMPARE(test::pdf_text(anti).count(QStringLiteral("Base")), 2);

    // A rotation inherited from the page tree is turned too.
    FixtureOptions inherited;
    inherited.inherit_attributes = true;
    FixturePage landscape = page_with({});
    landscape.media_box = "[0 0 300 100]";
    landscape.rotate = 90;
    const QByteArray tree = make_pdf({landscape, landscape}, inherited);
    // These are sizes as displayed. The page is 300 by 100, and its rotation of 90 swaps the sides
    // to 100 by 300.
    QCOMPARE(pdf_page_sizes(tree), (QList<QSizeF>{QSizeF(100, 300), QSizeF(100, 300)}));
    const QByteArray tree_turned = rotate_pdf_data(tree, 90);
    // The second page is the telling one: 90 + 90 is 180, whereas adding the turn to a shared
    // value once for each page would give 270.
    QCOMPARE(test::page_facts(tree_turned)[1].rotate, 180);
    // At 180 degrees width and height are no longer swapped, so the sizes are those of the media
    // box again.
    QCOMPARE(pdf_page_sizes(tree_turned), (QList<QSizeF>{QSizeF(300, 100), QSizeF(300, 100)}));
}

void TestPdfUtils::rotation_refuses_other_angles()
{
    test::TempEnvironment env;
    Connection main = env.main_db();
    const qint64 before = test::count_rows(main, QStringLiteral("errorlogs"));
    // The connection passed as the last argument is where the failure is logged. 45 is not a
    // multiple of 90, and the refusal must both throw and leave exactly one new row.
    QVERIFY_THROWS_EXCEPTION(PdfError, rotate_pdf_data(numbered_pdf(1), 45, main));
    QCOMPARE(test::count_rows(main, QStringLiteral("errorlogs")), before + 1);
    // Ordering by rowid downwards puts the newest entry first. Joining the two columns with a
    // slash lets one comparison check both the unit and the function recorded.
    QCOMPARE(scalar_text(main, QStringLiteral("SELECT unit || '/' || function FROM errorlogs ORDER BY rowid DESC")),
             std::optional<QString>(QStringLiteral("pdf_utils/rotate_pdf_data")));
    // Called without a connection: unreadable bytes raise the same exception type as a bad angle.
    QVERIFY_THROWS_EXCEPTION(PdfError, rotate_pdf_data(QByteArray("not a pdf"), 90));
}

void TestPdfUtils::splitting()
{
    const QByteArray three = numbered_pdf(3, "[0 0 300 400]");
    const QList<QByteArray> pages = split_pdf_pages(three);
    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(test::qpdf_check(pages[i]));
        // Finding just "Page 1" in the first part, "Page 2" in the second and so on shows that the
        // order is kept and that no part carries another page's text.
        QCOMPARE(test::pdf_text(pages[i]).trimmed(), QStringLiteral("Page %1").arg(i + 1));
        QCOMPARE(pdf_page_sizes(pages[i]), QList<QSizeF>{QSizeF(300, 400)});
    }
    const QByteArray one = numbered_pdf(1);
    // A file of one page comes back as the same bytes, with no rewriting.
    QCOMPARE(split_pdf_pages(one), QList<QByteArray>{one});

    // Inherited media boxes and rotations stay with each page.
    FixtureOptions inherited;
    inherited.inherit_attributes = true;
    FixturePage page = page_with({});
    page.media_box = "[0 0 500 250]";
    page.rotate = 180;
    const QList<QByteArray> parts = split_pdf_pages(make_pdf({page, page}, inherited));
    QCOMPARE(parts.size(), 2);
    // A rotation of 180 does not swap the sides, so the inherited 500 by 250 box shows as it is.
    // The second part is checked because it has to keep both values once it is cut off from the
    // original page tree.
    QCOMPARE(pdf_page_sizes(parts[1]), QList<QSizeF>{QSizeF(500, 250)});
    QCOMPARE(test::page_facts(parts[1])[0].rotate, 180);
}

void TestPdfUtils::displayed_page_sizes()
{
    FixturePage cropped;
    cropped.media_box = "[0 0 400 300]";
    cropped.crop_box = "[50 30 350 250]";
    FixturePage cropped_turned = cropped;
    // A negative rotation counts as well: -90 is a quarter turn, so the sides are swapped.
    cropped_turned.rotate = -90;
    FixturePage crop_outside = cropped;
    crop_outside.crop_box = "[350 -100 600 100]"; // only partly within the media box
    const QList<QSizeF> sizes = pdf_page_sizes(make_pdf({cropped, cropped_turned, crop_outside}));
    // The crop box gives 350 - 50 = 300 by 250 - 30 = 220, and the turned page 220 by 300. The
    // third box is cut to the media box: 350 to 400 leaves 50 across, and 0 to 100 leaves 100 up.
    QCOMPARE(sizes, (QList<QSizeF>{QSizeF(300, 220), QSizeF(220, 300), QSizeF(50, 100)}));
}

void TestPdfUtils::unique_file_names_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QStringList>("expected");
    // "a_1" differs from "A_1" by case alone, which would collide on a case-insensitive file
    // system, so it gets a suffix but keeps its own case. An empty number falls back to "export".
    QTest::newRow("case-insensitive batch") << QStringList{QStringLiteral("A/1"), QStringLiteral("a/1"), QString()}
                                            << QStringList{QStringLiteral("A_1.pdf"), QStringLiteral("a_1_1.pdf"),
                                                           QStringLiteral("export.pdf")};
    QTest::newRow("spaces and dots") << QStringList{QStringLiteral(" . . ")} << QStringList{QStringLiteral("export.pdf")};
    // Each reserved character becomes one underscore and runs are not merged, hence the two in a
    // row for ">:".
    QTest::newRow("reserved characters")
        << QStringList{QStringLiteral("<a>:b\"c|d?e*f\\g")} << QStringList{QStringLiteral("_a__b_c_d_e_f_g.pdf")};
    QTest::newRow("control characters")
        << QStringList{QStringLiteral("P-1\nrev\t2\x7f")} << QStringList{QStringLiteral("P-1_rev_2_.pdf")};
    // Windows reserves these names in any case and even with an extension, so "nul.txt" gets the
    // underscore too. COM10 and CONSOLE merely begin like device names and stay as they are. The
    // trailing space of "LPT9 " is gone before the name is tested.
    QTest::newRow("device names") << QStringList{QStringLiteral("CON"), QStringLiteral("nul.txt"),
                                                 QStringLiteral("Com1"), QStringLiteral("LPT9 "), QStringLiteral("COM10"),
                                                 QStringLiteral("CONSOLE")}
                                  << QStringList{QStringLiteral("_CON.pdf"), QStringLiteral("_nul.txt.pdf"),
                                                 QStringLiteral("_Com1.pdf"), QStringLiteral("_LPT9.pdf"),
                                                 QStringLiteral("COM10.pdf"), QStringLiteral("CONSOLE.pdf")};
    // "p" finds P taken and becomes p_1. "P_1" then clashes with that and becomes P_1_1. The last
    // "P" finds both P and P_1 taken, so it moves on to P_2.
    QTest::newRow("repeats count on") << QStringList{QStringLiteral("P"), QStringLiteral("p"), QStringLiteral("P_1"),
                                                     QStringLiteral("P")}
                                      << QStringList{QStringLiteral("P.pdf"), QStringLiteral("p_1.pdf"),
                                                     QStringLiteral("P_1_1.pdf"), QStringLiteral("P_2.pdf")};
    // A number is text, never a pattern: "%2" and "%1" in it are kept as typed.
    QTest::newRow("per cent signs in a repeated number")
        << QStringList{QStringLiteral("QA%2-1"), QStringLiteral("QA%2-1"), QStringLiteral("R%1"), QStringLiteral("R%1")}
        << QStringList{QStringLiteral("QA%2-1.pdf"), QStringLiteral("QA%2-1_1.pdf"), QStringLiteral("R%1.pdf"),
                       QStringLiteral("R%1_1.pdf")};
}

void TestPdfUtils::unique_file_names()
{
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, expected);
    // The set carries the names handed out from one call to the next, and this is what makes them
    // unique. It starts empty for each row, so rows do not affect each other.
    QSet<QString> batch;
    QStringList names;
    for (const QString& number : numbers)
        names << unique_pdf_filename(number, batch);
    QCOMPARE(names, expected);
    // Each call has to add exactly one entry. A set drops duplicates, so equal sizes also mean
    // that no two entries were the same.
    QCOMPARE(batch.size(), names.size());

    // Long names are cut to whole characters within the byte budget, and still end in ".pdf".
    const QString name = unique_pdf_filename(QString(300, QChar(0x00E9)), batch);
    QVERIFY(name.endsWith(QStringLiteral(".pdf")));
    // The budget covers the name before the extension and is counted in UTF-8 bytes. The 4 is for
    // ".pdf".
    QVERIFY(name.toUtf8().size() <= MAX_PDF_BASE_NAME_BYTES + 4);
    // The letter takes two bytes in UTF-8 but counts as one in QString::size(), so half the byte
    // budget fits. A cut in the middle of a letter would break this count.
    QCOMPARE(name.size(), MAX_PDF_BASE_NAME_BYTES / 2 + 4);
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it for
// the test to link.
TOLVANE_TEST_GUILESS_MAIN(TestPdfUtils)
#include "test_pdf_utils.moc"
