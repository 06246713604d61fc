#pragma once

// Generated PDFs for tests, benchmarks and fuzz corpora. Written with qpdf directly, never with the
// program's own PDF code, so a fault there cannot hide in its fixtures.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace tolvane::fixtures {

// A form XObject used as an annotation appearance. Entries are raw PDF text.
struct FixtureAppearance
{
    QByteArray content;
    QByteArray bbox = "[0 0 10 10]"; // empty leaves /BBox out
    QByteArray extra;                // more dictionary entries, such as "/Matrix [0 1 -1 0 0 0]"
};

struct FixtureAnnotation
{
    QByteArray entries; // raw dictionary entries, such as "/Subtype /Square /Rect [0 0 10 10]"
    std::optional<FixtureAppearance> normal;            // /AP /N as one stream
    QList<QPair<QByteArray, FixtureAppearance>> states; // /AP /N as a dictionary of states
};

struct FixturePage
{
    QByteArray media_box = "[0 0 612 792]";
    QByteArray crop_box; // empty: none
    int rotate = 0;      // 0: no /Rotate entry
    QByteArray content;  // the page's content stream; /F1 is Helvetica
    QList<FixtureAnnotation> annotations;
};

struct FixtureOptions
{
    QByteArray user_password;
    QByteArray owner_password; // either password set: AES-256 encryption (an empty owner password
                               // lets anyone open the file as its owner)
    bool compress = true;
    bool object_streams = false; // objects packed into object streams, with a cross-reference stream
    // /MediaBox and /Rotate of the first page go on the page tree's root and are inherited.
    bool inherit_attributes = false;
};

QByteArray make_pdf(const QList<FixturePage>& pages, const FixtureOptions& options = {});

// Content that writes `text` at (x, y) in 12 pt Helvetica.
QByteArray text_content(const QByteArray& text, double x = 72, double y = 720);
// `count` pages, each showing "Page N" near the bottom-left corner.
QByteArray numbered_pdf(int count, const QByteArray& media_box = "[0 0 612 792]");

// A process drawing sheet (lines, vessels, instrument bubbles, tags and a title block), the same for
// the same seed. About `elements` drawing elements.
QByteArray drawing_sheet_content(int seed, double width, double height, int elements);

// An annotation with a plain appearance: a square, a line, a circle or a free-text label, chosen by
// `variant`, within the rectangle x, y, w, h.
FixtureAnnotation marked_up_annotation(int variant, double x, double y, double w, double h);

} // namespace tolvane::fixtures
