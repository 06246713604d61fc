// Drawings, documents, closeout attachments and their mark-up in the project file, and turning an
// owner's PDF together with its mark-up in one transaction.
#include "core/connection.h"
#include "core/db_operations.h"
#include "pdf/annotation_baking.h"
#include "pdf/owner_rotation.h"
#include "pdf/pdf_utils.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"
#include "test_main.h"
#include "test_support.h"

#include <QLineF>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::fixtures;

namespace {

// Exercises the storage of PDFs and their mark-up in a fresh temporary project per test, for the
// three kinds of owner: drawings, documents and closeout attachments. Records go in through the
// insert functions, are changed or turned, and are read back for comparison. Turning an owner
// changes its PDF and its mark-up together, so several tests use SQL triggers to break one write
// and check that nothing else was kept. Ordinary failed writes are reported by the return value,
// while wrong field names, wrong owner kinds and failed owner turns raise exceptions.
AnnotationRecord text_record(int page, double x, double y, const QString& text, double rotation = 0)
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

// A line with an arrow at its end, green and 3 wide; font_size holds the stroke width for lines.
// The page's own start and end points are given separately so that tests can follow both through a
// turn.
AnnotationRecord line_record(int page, double x, double y, double x2, double y2)
{
    AnnotationRecord r;
    r.kind = QStringLiteral("line");
    r.page_index = page;
    r.x = x;
    r.y = y;
    r.x2 = x2;
    r.y2 = y2;
    r.arrow = QStringLiteral("end");
    r.colour = QStringLiteral("#00FF00");
    r.font_size = 3;
    return r;
}

// An owner row of each kind, holding `pdf`.
qint64 make_owner(const Connection& project, const QString& kind, const QByteArray& pdf)
{
    if (kind == QStringLiteral("drawing"))
        return *insert_drawing(project, QStringLiteral("D-1"), {}, {}, pdf);
    if (kind == QStringLiteral("document"))
        return *insert_document(project, QStringLiteral("DOC-1"), {}, {}, pdf);
    // Any kind other than the two above ends here. An attachment needs a closeout, which needs an
    // action, so both parents are made first, and anew on each call.
    const qint64 action = *insert_action(project, QStringLiteral("Check the relief valve"));
    exec(project, QStringLiteral("INSERT INTO action_closeouts (action_id) VALUES (?)"), action);
    // The closeout's id is read from the connection, so no other insert may come between the
    // statement above and this one.
    return *insert_closeout_attachment(project, project.last_insert_rowid(), QStringLiteral("ATT-1"), {}, {}, pdf);
}

// A page with a black square whose centre is at (cx, cy) of the page's own (unturned) space.
QByteArray sheet_with_feature(const QByteArray& crop_box, int rotate, double cx, double cy)
{
    FixturePage page;
    page.media_box = "[0 0 400 300]";
    page.crop_box = crop_box;
    page.rotate = rotate;
    // The square is 10 x 10 and starts 5 below and to the left of its centre: a centre of (300,
    // 200) gives "295 195 10 10 re". Rotation and cropping don't enter into these numbers.
    page.content = "0 0 0 rg " + QByteArray::number(cx - 5) + ' ' + QByteArray::number(cy - 5) + " 10 10 re f\n";
    return make_pdf({page});
}

} // namespace

class TestPdfStorage final : public QObject
{
    Q_OBJECT

private slots:
    void drawings();
    void documents_and_attachments();
    void annotations_round_trip();
    void partial_updates();
    void unknown_owner_kind_is_refused();
    void turning_annotations_data();
    void turning_annotations();
    void turning_annotations_is_one_transaction();
    void mark_up_stays_on_its_feature_data();
    void mark_up_stays_on_its_feature();
    void a_failed_turn_stores_nothing_data();
    void a_failed_turn_stores_nothing();
    void deleting_an_owner_takes_only_its_annotations();
};

// Takes drawings through ordering, field edits, PDF storage and deletion. The listing order is
// checked after each reordering, since display_order and not the id decides it.
void TestPdfStorage::drawings()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 a = *insert_drawing(project, QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("First"));
    const qint64 b = *insert_drawing(project, QStringLiteral("B"), {}, {}, numbered_pdf(1));
    // An explicit order of 10 leaves a gap. The next drawing must go after it at 11; numbering by
    // the count of rows would give 4 and place it wrongly.
    const qint64 c = *insert_drawing(project, QString(), {}, QStringLiteral("Typed"), std::nullopt, 10);
    const qint64 d = *insert_drawing(project, QStringLiteral("D"), {}, {});
    QCOMPARE(scalar_int(project, QStringLiteral("SELECT display_order FROM drawings WHERE id = ?"), d), 11);
    // Reads the list from the store on each call, so the comparisons below see the current order
    // and not a remembered one.
    auto ids = [&] {
        QList<qint64> list;
        for (const DrawingSummary& s : get_drawings(project))
            list << s.id;
        return list;
    };
    QCOMPARE(ids(), (QList<qint64>{a, b, c, d}));
    // The two rows trade places and the one between them stays: a, b, c, d becomes c, b, a, d.
    QVERIFY(swap_drawing_order(project, a, c));
    QCOMPARE(ids(), (QList<qint64>{c, b, a, d}));
    QVERIFY(update_drawing_field(project, b, QStringLiteral("display_order"), 0));
    QCOMPARE(ids().first(), b);
    QVERIFY(update_drawing_field(project, b, QStringLiteral("title"), QStringLiteral("Main")));
    QCOMPARE(get_drawings(project)[0].title, std::optional<QString>(QStringLiteral("Main")));
    // An id that matches no row counts as a failed update, although the SQL itself would run
    // without an error.
    QVERIFY(!update_drawing_field(project, 999, QStringLiteral("title"), QStringLiteral("nobody")));
    // The PDF column can't be reached through the general field setter; it has its own function. A
    // field outside the permitted set raises an exception, so it can't be mistaken for a missing
    // row.
    QVERIFY_THROWS_EXCEPTION(InvalidFieldError, update_drawing_field(project, b, QStringLiteral("pdf_data"), QString()));

    // The expected bytes are generated again here, which works because the fixture gives the same
    // bytes for the same page count.
    QCOMPARE(get_drawing_pdf(project, b), std::optional<QByteArray>(numbered_pdf(1)));
    // A drawing without a PDF gives an empty optional, not an empty byte array.
    QCOMPARE(get_drawing_pdf(project, a), std::optional<QByteArray>());
    QVERIFY(update_drawing_pdf(project, a, numbered_pdf(2)));
    QCOMPARE(get_drawing_pdf(project, a), std::optional<QByteArray>(numbered_pdf(2)));
    QVERIFY(!update_drawing_pdf(project, 999, numbered_pdf(2)));

    QVERIFY(delete_drawing(project, c));
    QCOMPARE(ids(), (QList<qint64>{b, a, d}));
    // A write the store refuses is reported, not claimed.
    exec(project, QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON drawings BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger aborts the deletes, and both functions must turn that into false. Being TEMP, it
    // lives in this connection alone and isn't stored in the project file.
    QVERIFY(!clear_drawings(project));
    QVERIFY(!delete_drawing(project, a));
    exec(project, QStringLiteral("DROP TRIGGER refuse"));
    // With the trigger gone the same call succeeds, so the failure above came from the refusal and
    // not from the data.
    QVERIFY(clear_drawings(project));
    QVERIFY(get_drawings(project).isEmpty());
}

// The same life cycle for documents and then for closeout attachments, which are listed and
// cleared per closeout instead of for the whole project.
void TestPdfStorage::documents_and_attachments()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 doc = *insert_document(project, QStringLiteral("PROC-1"), QStringLiteral("A"), QStringLiteral("Start-up"),
                                        numbered_pdf(3));
    const qint64 typed = *insert_document(project, QStringLiteral("PROC-2"), {}, {});
    QCOMPARE(get_documents(project).size(), 2);
    QVERIFY(update_document_field(project, typed, QStringLiteral("description"), QStringLiteral("Shut-down")));
    QCOMPARE(get_documents(project)[1].description, std::optional<QString>(QStringLiteral("Shut-down")));
    // The id is not an editable field, since mark-up refers to its owner by that number.
    QVERIFY_THROWS_EXCEPTION(InvalidFieldError, update_document_field(project, typed, QStringLiteral("id"), QString()));
    QVERIFY(update_document_pdf(project, typed, numbered_pdf(1)));
    QCOMPARE(get_document_pdf(project, typed), std::optional<QByteArray>(numbered_pdf(1)));
    QVERIFY(delete_document(project, doc));
    QCOMPARE(get_documents(project).size(), 1);
    QVERIFY(clear_documents(project));
    QVERIFY(get_documents(project).isEmpty());

    const qint64 attachment = make_owner(project, QStringLiteral("attachment"), numbered_pdf(2));
    // make_owner returns just the attachment's id, so the closeout it created has to be looked up.
    const qint64 closeout = *scalar_int(project, QStringLiteral("SELECT closeout_id FROM action_closeout_attachments WHERE id = ?"),
                                        attachment);
    const qint64 second = *insert_closeout_attachment(project, closeout, QStringLiteral("ATT-2"), {}, {});
    QCOMPARE(get_closeout_attachments(project, closeout).size(), 2);
    QVERIFY(update_closeout_attachment_field(project, second, QStringLiteral("revision"), QStringLiteral("B")));
    QCOMPARE(get_closeout_attachments(project, closeout)[1].revision, std::optional<QString>(QStringLiteral("B")));
    // Refusing this field keeps an attachment from being moved to another closeout by a plain
    // edit.
    QVERIFY_THROWS_EXCEPTION(InvalidFieldError,
                             update_closeout_attachment_field(project, second, QStringLiteral("closeout_id"), QString()));
    QCOMPARE(get_closeout_attachment_pdf(project, attachment), std::optional<QByteArray>(numbered_pdf(2)));
    QVERIFY(update_closeout_attachment_pdf(project, second, numbered_pdf(1)));
    // Mark-up on the second attachment, which outlives the single delete below and must disappear
    // when the closeout is cleared.
    QVERIFY(insert_annotation(project, QStringLiteral("attachment"), second, text_record(0, 1, 1, QStringLiteral("x"))));
    QVERIFY(delete_closeout_attachment(project, attachment));
    QCOMPARE(get_closeout_attachments(project, closeout).size(), 1);
    QVERIFY(clear_closeout_attachments(project, closeout));
    QVERIFY(get_closeout_attachments(project, closeout).isEmpty());
    // Counts the table directly: with the owners gone, asking per owner could miss rows left
    // behind.
    QCOMPARE(test::count_rows(project, QStringLiteral("action_closeout_attachment_annotations")), 0);
}

// Stores one label and one line, then checks that both the given values and the absent ones come
// back as they were.
void TestPdfStorage::annotations_round_trip()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 drawing = make_owner(project, QStringLiteral("drawing"), numbered_pdf(1));
    // These coordinates are exact in binary floating point, so they can be stored without
    // rounding.
    AnnotationRecord label = text_record(0, 12.5, 30.25, QStringLiteral("PSV-101"), 90);
    label.colour = QStringLiteral("#00FF00");
    label.font_size = 14;
    const auto label_id = insert_annotation(project, QStringLiteral("drawing"), drawing, label);
    const auto line_id = insert_annotation(project, QStringLiteral("drawing"), drawing, line_record(0, 1, 2, 3, 4));
    // Ids grow with insertion. The list below is expected in the same order, and other tests rely
    // on that when they pick records by position.
    QVERIFY(label_id && line_id && *label_id < *line_id);
    const QList<AnnotationRecord> records = get_annotations(project, QStringLiteral("drawing"), drawing);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].id, *label_id);
    QCOMPARE(records[0].text, label.text);
    QCOMPARE(records[0].rotation, 90.0);
    QCOMPARE(records[0].font_size, std::optional<double>(14));
    // A label has no end point. It must come back as absent and not as 0, which would be a real
    // coordinate.
    QCOMPARE(records[0].x2, std::optional<double>());
    QCOMPARE(records[1].x2, std::optional<double>(3));
    QCOMPARE(records[1].arrow, std::optional<QString>(QStringLiteral("end")));
    QCOMPARE(records[1].text, std::optional<QString>());
    // The number is a valid drawing id, but under another kind it must find nothing: kind and id
    // together name the owner.
    QVERIFY(get_annotations(project, QStringLiteral("document"), drawing).isEmpty());
    QVERIFY(delete_annotation(project, QStringLiteral("drawing"), *label_id));
    QCOMPARE(get_annotations(project, QStringLiteral("drawing"), drawing).size(), 1);
    // An owner that does not exist: the store refuses, and the caller is told.
    QVERIFY(!insert_annotation(project, QStringLiteral("drawing"), 999, label));
}

// An update carries optional fields, and the ones left empty must keep their stored values. Moves
// the label first and restyles it afterwards, checking what each step leaves alone.
void TestPdfStorage::partial_updates()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 drawing = make_owner(project, QStringLiteral("drawing"), numbered_pdf(1));
    const qint64 id = *insert_annotation(project, QStringLiteral("drawing"), drawing, text_record(0, 5, 6, QStringLiteral("A")));
    AnnotationChanges move;
    move.x = 0.0; // zero counts as given
    QVERIFY(update_annotation(project, QStringLiteral("drawing"), id, move));
    AnnotationRecord r = get_annotations(project, QStringLiteral("drawing"), drawing)[0];
    QCOMPARE(r.x, 0.0);
    // Only x was given, so y keeps its 6 and the text below is untouched.
    QCOMPARE(r.y, 6.0);
    QCOMPARE(r.text, std::optional<QString>(QStringLiteral("A")));
    AnnotationChanges style;
    style.colour = QStringLiteral("#123456");
    style.font_size = 20;
    style.text = QStringLiteral("B");
    QVERIFY(update_annotation(project, QStringLiteral("drawing"), id, style));
    r = get_annotations(project, QStringLiteral("drawing"), drawing)[0];
    QCOMPARE(r.colour, style.colour);
    QCOMPARE(r.font_size, style.font_size);
    QCOMPARE(r.text, style.text);
    // The table holds one annotation, so id + 100 matches no row and the update reports false.
    QVERIFY(!update_annotation(project, QStringLiteral("drawing"), id + 100, style));
    // With nothing given no statement runs: a trigger that refuses every update does not fire.
    exec(project, QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON drawing_annotations "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // An empty change is a success even though nothing is written. The next check uses the same
    // trigger with a real change and fails, which proves that the trigger is active.
    QVERIFY(update_annotation(project, QStringLiteral("drawing"), id, AnnotationChanges{}));
    QVERIFY(!update_annotation(project, QStringLiteral("drawing"), id, style));
    // A refused update also leaves an entry in the error log under the function's name. Sorting by
    // descending rowid puts the newest entry first, and that is the one compared.
    QCOMPARE(scalar_text(project, QStringLiteral("SELECT function FROM errorlogs ORDER BY rowid DESC")),
             std::optional<QString>(QStringLiteral("update_annotation")));
}

// A wrong kind is a mistake in the calling code, so it raises an exception instead of returning an
// empty list or false, and it must not reach the error log.
void TestPdfStorage::unknown_owner_kind_is_refused()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    // Taken before the calls and compared at the end, so entries that a new project may already
    // hold don't matter.
    const qint64 logged = test::count_rows(project, QStringLiteral("errorlogs"));
    try {
        // The plural is a likely slip, as it is the name of the table. A try block is used here
        // because the message is checked too, and the macro below checks the type alone.
        get_annotations(project, QStringLiteral("drawings"), 1);
        QFAIL("no error raised");
    } catch (const UnknownOwnerKindError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unknown annotation owner kind: 'drawings'"));
    }
    QVERIFY_THROWS_EXCEPTION(UnknownOwnerKindError, update_annotation(project, QStringLiteral("node"), 1, {}));
    // An empty kind is refused like any other unknown one, not replaced by a default.
    QVERIFY_THROWS_EXCEPTION(UnknownOwnerKindError, rotate_annotations(project, QString(), 1, 90, {}));
    QVERIFY_THROWS_EXCEPTION(UnknownOwnerKindError, update_owner_pdf(project, QStringLiteral("x"), 1, {}));
    QVERIFY_THROWS_EXCEPTION(UnknownOwnerKindError, rotate_owner_pdf(project, QStringLiteral("x"), 1, 90));
    QCOMPARE(test::count_rows(project, QStringLiteral("errorlogs")), logged);
}

// On a page W = 200 by H = 100, a clockwise turn sends (x, y) to (y, W - x), so (30, 20) becomes
// (20, 170). Anti-clockwise gives (H - y, x) = (80, 30) and a half turn (W - x, H - y) = (170,
// 80). A label's angle grows by the same number of degrees and is kept from 0 up to, but not
// including, 360.
void TestPdfStorage::turning_annotations_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<QPointF>("point");    // on a 200 wide, 100 high page
    QTest::addColumn<double>("rotation");
    QTest::addColumn<QPointF>("turned");
    QTest::addColumn<double>("turned_rotation");
    QTest::newRow("top-left corner, clockwise") << 90 << QPointF(0, 100) << 0.0 << QPointF(100, 200) << 90.0;
    QTest::newRow("clockwise") << 90 << QPointF(30, 20) << 0.0 << QPointF(20, 170) << 90.0;
    QTest::newRow("anti-clockwise") << -90 << QPointF(30, 20) << 0.0 << QPointF(80, 30) << 270.0;
    QTest::newRow("270 as -90") << 270 << QPointF(30, 20) << 0.0 << QPointF(80, 30) << 270.0;
    QTest::newRow("half turn") << 180 << QPointF(30, 20) << 45.0 << QPointF(170, 80) << 225.0;
    // 270 + 90 = 360 has to be stored as 0, so the label reads as upright again.
    QTest::newRow("label at 270 comes upright") << 90 << QPointF(30, 20) << 270.0 << QPointF(20, 170) << 0.0;
    QTest::newRow("full turn changes nothing") << 360 << QPointF(30, 20) << 10.0 << QPointF(30, 20) << 10.0;
    // Angles that aren't quarter turns are ignored and the call still reports success, with
    // position and rotation unchanged.
    QTest::newRow("45 changes nothing") << 45 << QPointF(30, 20) << 10.0 << QPointF(30, 20) << 10.0;
}

// Applies each turn to a label, a line and a label on a page without a known size. The sizes
// passed in are those before the turn.
void TestPdfStorage::turning_annotations()
{
    QFETCH(int, degrees);
    QFETCH(QPointF, point);
    QFETCH(double, rotation);
    QFETCH(QPointF, turned);
    QFETCH(double, turned_rotation);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 document = make_owner(project, QStringLiteral("document"), numbered_pdf(2));
    insert_annotation(project, QStringLiteral("document"), document, text_record(0, point.x(), point.y(), QStringLiteral("a"), rotation));
    // The line starts at the tested point and ends at the origin, so one record shows that both
    // ends are moved.
    insert_annotation(project, QStringLiteral("document"), document, line_record(0, point.x(), point.y(), 0, 0));
    // Page 1 has no size: its annotation stays as it is.
    insert_annotation(project, QStringLiteral("document"), document, text_record(1, 1, 2, QStringLiteral("b"), 30));
    QVERIFY(rotate_annotations(project, QStringLiteral("document"), document, degrees, {{0, QSizeF(200, 100)}}));
    const QList<AnnotationRecord> after = get_annotations(project, QStringLiteral("document"), document);
    QCOMPARE(QPointF(after[0].x, after[0].y), turned);
    QCOMPARE(after[0].rotation, turned_rotation);
    QCOMPARE(QPointF(after[1].x, after[1].y), turned);
    // Works out where the page's origin goes. In C++ the remainder keeps its sign, -90 % 360 being
    // -90, so the last case adds 360 first and treats -90 and 270 alike. Full turns and 45 fall
    // through to the unchanged origin.
    const QPointF origin_turned = degrees % 360 == 90 ? QPointF(0, 200)
                                  : degrees % 360 == 180 ? QPointF(200, 100)
                                  : (degrees + 360) % 360 == 270 ? QPointF(100, 0) : QPointF(0, 0);
    QCOMPARE(QPointF(*after[1].x2, *after[1].y2), origin_turned);
    QCOMPARE(QPointF(after[2].x, after[2].y), QPointF(1, 2));
    QCOMPARE(after[2].rotation, 30.0);
}

// Lets the first of two updates succeed and the second fail, then expects both annotations in
// their old place. Half-turned mark-up would be worse than none, as nothing would show which
// records had moved.
void TestPdfStorage::turning_annotations_is_one_transaction()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 drawing = make_owner(project, QStringLiteral("drawing"), numbered_pdf(1));
    const qint64 first = *insert_annotation(project, QStringLiteral("drawing"), drawing, text_record(0, 10, 10, QStringLiteral("a")));
    const qint64 second = *insert_annotation(project, QStringLiteral("drawing"), drawing, text_record(0, 20, 20, QStringLiteral("b")));
    // The condition picks out the second annotation by id, so the failure comes after a successful
    // write and there is something to undo.
    exec(project, QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON drawing_annotations WHEN NEW.id = %1 "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(second));
    // A refused write gives false here, whereas rotate_owner_pdf raises DbError for the same
    // trouble.
    QVERIFY(!rotate_annotations(project, QStringLiteral("drawing"), drawing, 90, {{0, QSizeF(612, 792)}}));
    // The first annotation was written before the second failed; it is turned back with it.
    const QList<AnnotationRecord> after = get_annotations(project, QStringLiteral("drawing"), drawing);
    QCOMPARE(after[0].id, first);
    // Without the rollback this would read (10, 602), which is y = 10 and 612 - 10.
    QCOMPARE(QPointF(after[0].x, after[0].y), QPointF(10, 10));
    QCOMPARE(after[0].rotation, 0.0);
    // A transaction left open would swallow later writes on this connection, so it must be ended
    // on failure too.
    QVERIFY(!project.in_transaction());
}

void TestPdfStorage::mark_up_stays_on_its_feature_data()
{
    QTest::addColumn<QString>("owner_kind");
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QList<int>>("turns");
    // The feature sits at (300, 200) of a 400 x 300 page, off every axis of symmetry.
    QTest::newRow("drawing, clockwise") << QStringLiteral("drawing") << sheet_with_feature({}, 0, 300, 200) << QList<int>{90};
    QTest::newRow("document, anti-clockwise") << QStringLiteral("document") << sheet_with_feature({}, 0, 300, 200)
                                              << QList<int>{-90};
    // The page already has a rotation of 90 before the turn, so the new angle must be added to the
    // old one and the mark-up turned on the page as displayed.
    QTest::newRow("attachment, turned page, half turn")
        << QStringLiteral("attachment") << sheet_with_feature({}, 90, 300, 200) << QList<int>{180};
    // Several turns in a row show up errors that add up. They total 450 degrees, so the page ends
    // a quarter turn from where it began, and the crop box keeps its origin away from (0, 0)
    // throughout.
    QTest::newRow("cropped, all the way round")
        << QStringLiteral("drawing") << sheet_with_feature("[50 30 350 250]", 0, 300, 200) << QList<int>{90, 90, -90, 270, 90};
}

// Draws a red marker on a black square, turns the owner and checks that the two still coincide
// when the stored mark-up is baked into the stored PDF. It covers the PDF's turn and the mark-up's
// turn together: an error in either one separates the colours.
void TestPdfStorage::mark_up_stays_on_its_feature()
{
    QFETCH(QString, owner_kind);
    QFETCH(QByteArray, pdf);
    QFETCH(QList<int>, turns);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 owner = make_owner(project, owner_kind, pdf);
    // Place a marker on the feature as the viewer shows it now.
    const test::PixelBlob feature = test::find_pixels(test::render_page(pdf), test::is_black);
    // The blob's centre is in pixels counted from the top, so the stored y is the displayed height
    // minus that row.
    const QSizeF shown = pdf_page_sizes(pdf)[0];
    AnnotationRecord marker = line_record(0, feature.centre.x() - 2, shown.height() - feature.centre.y(),
                                          feature.centre.x() + 2, shown.height() - feature.centre.y());
    marker.colour = QStringLiteral("#FF0000");
    // The helper adds an arrow head, which would pull the marker's centre towards one end and
    // spoil the comparison.
    marker.arrow.reset();
    QVERIFY(insert_annotation(project, owner_kind, owner, marker));
    for (int degrees : turns) {
        const std::optional<QByteArray> turned = rotate_owner_pdf(project, owner_kind, owner, degrees);
        QVERIFY(turned);
        // The bytes returned must be the ones stored, so a caller can show the result without
        // reading it again.
        QCOMPARE(get_owner_pdf(project, owner_kind, owner), turned);
    }
    const QByteArray stored = *get_owner_pdf(project, owner_kind, owner);
    // Both parts are read back from the project and not taken from local copies, so what is
    // rendered is what was kept.
    const QByteArray out = flatten_annotations_to_pdf(stored, get_annotations(project, owner_kind, owner));
    const QImage image = test::render_page(out);
    const test::PixelBlob black = test::find_pixels(image, test::is_black);
    const test::PixelBlob red = test::find_pixels(image, test::is_red);
    // With no pixels of a colour its centre would mean nothing, so both are checked before the
    // distance.
    QVERIFY(red.count > 0 && black.count > 0);
    // The marker is about 7 x 3 pixels with its caps and lies within the 10 x 10 square. It covers
    // the middle evenly, so the black that remains still has its centre there; the tolerance of
    // 1.5 pixels allows for rounding.
    QVERIFY2(QLineF(red.centre, black.centre).length() < 1.5,
             qPrintable(QStringLiteral("mark-up at %1,%2, feature at %3,%4")
                            .arg(red.centre.x())
                            .arg(red.centre.y())
                            .arg(black.centre.x())
                            .arg(black.centre.y())));
}

// One trigger breaks the mark-up's update and the other the PDF's, so the test holds whichever of
// the two is written first. The second fires just when pdf_data is among the columns being
// updated.
void TestPdfStorage::a_failed_turn_stores_nothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("annotation write fails")
        << QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON drawing_annotations BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QTest::newRow("PDF write fails")
        << QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF pdf_data ON drawings BEGIN SELECT RAISE(ABORT, 'refused'); END");
}

// A failed turn has to leave the PDF and the mark-up as they were. If one were kept without the
// other, the notes would no longer sit on the features they describe.
void TestPdfStorage::a_failed_turn_stores_nothing()
{
    QFETCH(QString, trigger);
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const QByteArray pdf = numbered_pdf(1);
    const qint64 drawing = make_owner(project, QStringLiteral("drawing"), pdf);
    insert_annotation(project, QStringLiteral("drawing"), drawing, text_record(0, 10, 20, QStringLiteral("a")));
    insert_annotation(project, QStringLiteral("drawing"), drawing, text_record(0, 30, 40, QStringLiteral("b")));
    exec(project, trigger);
    // The failure is raised and not returned, because an empty result already has a meaning here:
    // the owner has no PDF.
    QVERIFY_THROWS_EXCEPTION(DbError, rotate_owner_pdf(project, QStringLiteral("drawing"), drawing, 90));
    // The rollback must be complete by the time the exception reaches the caller.
    QVERIFY(!project.in_transaction());
    QCOMPARE(get_drawing_pdf(project, drawing), std::optional<QByteArray>(pdf));
    const QList<AnnotationRecord> after = get_annotations(project, QStringLiteral("drawing"), drawing);
    QCOMPARE(QPointF(after[0].x, after[0].y), QPointF(10, 20));
    QCOMPARE(QPointF(after[1].x, after[1].y), QPointF(30, 40));

    // A PDF that cannot be turned changes nothing either; an owner without a PDF gives nothing.
    exec(project, QStringLiteral("DROP TRIGGER refuse"));
    QVERIFY(update_drawing_pdf(project, drawing, QByteArray("not a pdf")));
    // The bytes were stored without complaint above, so unreadable content first shows up when the
    // turn tries to parse it.
    QVERIFY_THROWS_EXCEPTION(PdfError, rotate_owner_pdf(project, QStringLiteral("drawing"), drawing, 90));
    QCOMPARE(get_annotations(project, QStringLiteral("drawing"), drawing)[0].x, 10.0);
    const qint64 typed = *insert_drawing(project, QStringLiteral("typed"), {}, {});
    // The drawing exists but was entered without a PDF. That is not an error, so the result is
    // empty and nothing is raised.
    QCOMPARE(rotate_owner_pdf(project, QStringLiteral("drawing"), typed, 90), std::optional<QByteArray>());
}

// The three kinds keep separate tables, so one number can stand for three different owners.
// Removing the drawing must take its own mark-up and leave that of the document and the attachment
// with the same id.
void TestPdfStorage::deleting_an_owner_takes_only_its_annotations()
{
    test::TempEnvironment env;
    Connection project = env.new_project(QStringLiteral("p.db"));
    const qint64 drawing = make_owner(project, QStringLiteral("drawing"), numbered_pdf(1));
    const qint64 document = make_owner(project, QStringLiteral("document"), numbered_pdf(1));
    const qint64 attachment = make_owner(project, QStringLiteral("attachment"), numbered_pdf(1));
    // The equal ids are what gives this test its force. If they differed, a delete that matched
    // annotations by id alone, across all kinds, would go unnoticed.
    QCOMPARE(drawing, document); // the same id in different owner tables
    QCOMPARE(drawing, attachment);
    // One id serves for all three inserts, which the two comparisons above make valid.
    for (const QString& kind : {QStringLiteral("drawing"), QStringLiteral("document"), QStringLiteral("attachment")})
        QVERIFY(insert_annotation(project, kind, drawing, text_record(0, 1, 1, kind)));
    QVERIFY(delete_drawing(project, drawing));
    QVERIFY(get_annotations(project, QStringLiteral("drawing"), drawing).isEmpty());
    QCOMPARE(get_annotations(project, QStringLiteral("document"), document).size(), 1);
    QCOMPARE(get_annotations(project, QStringLiteral("attachment"), attachment).size(), 1);
}

TOLVANE_TEST_GUILESS_MAIN(TestPdfStorage)
#include "test_pdf_storage.moc"
