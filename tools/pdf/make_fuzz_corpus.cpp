// Writes the seed corpora of the PDF fuzz targets: small PDFs of the shapes the importer and the
// baker meet (annotations of each kind, inherited and turned pages, crop boxes, encryption, object
// streams). Inputs of fuzz_pdf_bake start with 32 bytes that place the mark-up.
//   make_pdf_fuzz_corpus tests/fuzz
#include "pdf_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace tolvane::fixtures;

namespace {

// The appearance strokes an 8 by 8 square with a 2-wide pen from (1, 1), so the ink covers 0 to 10
// and fills its BBox exactly. A viewer scales that box onto the given rect; more adds raw
// dictionary entries such as flags.
FixtureAnnotation square(const QByteArray& rect, const QByteArray& more = {})
{
    FixtureAnnotation a;
    a.entries = "/Subtype /Square /Rect " + rect + ' ' + more;
    a.normal = FixtureAppearance{"1 0 0 RG 2 w 1 1 8 8 re S\n", "[0 0 10 10]", {}};
    return a;
}

// The defaults give an upright 300 by 200 page without a crop box; the values go into the PDF as
// given, odd ones included.
FixturePage page(const QByteArray& media = "[0 0 300 200]", int rotate = 0, const QByteArray& crop = {})
{
    FixturePage p;
    p.media_box = media;
    p.rotate = rotate;
    p.crop_box = crop;
    p.content = text_content("Sheet", 20, 20);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pdf_fuzz_corpus TESTS_FUZZ_DIR\n");
        return 2;
    }
    // Uncompressed streams leave the drawing operators readable in the seed, so a changed byte
    // alters PDF syntax instead of breaking deflate data.
    FixtureOptions plain;
    plain.compress = false;

    QList<QPair<QString, QByteArray>> seeds;
    seeds << qMakePair(QStringLiteral("simple"), make_pdf({page()}, plain));

    FixturePage annotated = page();
    // The rect names its right edge first (120 before 100), and the matrix turns the 10 by 10 box
    // a quarter turn into x -10 to 0, so a reader has to normalise both.
    FixtureAnnotation turned = square("[120 20 100 60]");
    turned.normal->extra = "/Matrix [0 1 -1 0 0 0]";
    FixtureAnnotation widget;
    widget.entries = "/Subtype /Widget /FT /Btn /Rect [10 150 30 170] /AS /On /F 4";
    // With normal left unset, make_pdf writes these as a dictionary of states, from which /AS
    // picks /On.
    widget.states = {{"/On", {"0 0 1 rg 0 0 10 10 re f\n", "[0 0 10 10]", {}}},
                     {"/Off", {"0 g 0 0 10 10 re S\n", "[0 0 10 10]", {}}}};
    FixtureAnnotation link;
    link.entries = "/Subtype /Link /Rect [0 0 50 20] /A << /S /URI /URI (https://example.invalid) >>";
    FixtureAnnotation label = marked_up_annotation(3, 150, 100, 80, 20);
    // The last two are edge cases: flag 2 hides an annotation, and the all-zero rect leaves no
    // area to scale an appearance into.
    annotated.annotations = {square("[40 40 80 80]", "/F 4 /C [1 0 0]"), turned, widget, link, label,
                             square("[200 10 220 30]", "/F 2"), square("[0 0 0 0]")};
    seeds << qMakePair(QStringLiteral("annotated"), make_pdf({annotated}, plain));

    FixtureOptions inherited = plain;
    inherited.inherit_attributes = true;
    // Both pages use the same box and rotation because make_pdf takes the inherited values from
    // the first page alone.
    FixturePage landscape = page("[0 0 400 300]", 90);
    landscape.annotations = {square("[10 10 50 50]")};
    seeds << qMakePair(QStringLiteral("inherited"), make_pdf({landscape, page("[0 0 400 300]", 90)}, inherited));

    // The three pages cover a crop box inside the media box, a media box whose origin is (100,
    // 100), and a negative rotation with a crop box larger than the page.
    FixturePage cropped = page("[0 0 400 300]", 270, "[50 30 350 250]");
    cropped.annotations = {square("[60 40 90 70]")};
    seeds << qMakePair(QStringLiteral("cropped_turned"),
                       make_pdf({cropped, page("[100 100 500 400]", 180), page("[0 0 300 200]", -90, "[0 0 900 900]")}, plain));

    // The user password stays empty here, so the file opens without one; the next seed needs a
    // password to open.
    FixtureOptions owner = plain;
    owner.owner_password = "owner";
    seeds << qMakePair(QStringLiteral("owner_password"), make_pdf({annotated}, owner));
    FixtureOptions user = owner;
    user.user_password = "user";
    seeds << qMakePair(QStringLiteral("user_password"), make_pdf({page()}, user));

    seeds << qMakePair(QStringLiteral("no_pages"), make_pdf({}, plain));
    seeds << qMakePair(QStringLiteral("compressed"), make_pdf({annotated}));
    FixtureOptions packed = plain;
    packed.object_streams = true;
    seeds << qMakePair(QStringLiteral("object_streams"), make_pdf({annotated, page()}, packed));

    FixturePage drawing = page("[0 0 842 595]");
    drawing.content = drawing_sheet_content(7, 842, 595, 40);
    // Eight marks run through the four variants twice; the last starts at 40 + 90 * 7 = 670 and
    // ends at 730, inside the 842 width.
    for (int i = 0; i < 8; ++i)
        drawing.annotations << marked_up_annotation(i, 40 + 90 * i, 300, 60, 40);
    seeds << qMakePair(QStringLiteral("drawing"), make_pdf({drawing}, plain));

    const QDir root(QString::fromLocal8Bit(argv[1]));
    // The bake target reads its mark-up placement from a 32-byte header.
    const QByteArray header = QByteArray::fromHex("0064012c00c8019000320032012c00960a0a00fa01f4003c003c020001234501");
    for (const auto& [name, bytes] : seeds) {
        for (const auto& [target, prefix] : {qMakePair(QStringLiteral("fuzz_pdf_flatten"), QByteArray()),
                                             qMakePair(QStringLiteral("fuzz_pdf_bake"), header)}) {
            const QString folder = root.filePath(target + QStringLiteral("/corpus"));
            QDir().mkpath(folder);
            QFile file(QDir(folder).filePath(name + QStringLiteral(".pdf")));
            // Opening for write truncates, so a rerun replaces old seeds of the same name. A
            // folder that could not be made also shows up here, and the first failure stops the
            // run with earlier files left in place.
            if (!file.open(QIODevice::WriteOnly) || file.write(prefix + bytes) != prefix.size() + bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                return 1;
            }
        }
    }
    return 0;
}
