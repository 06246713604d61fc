// Writes the PDFs of the worked example study: P&ID sheets, two reference documents and the closeout
// attachments, as vector drawings. Run at build time:
//   make_example_pdfs <data folder>   (writes <data folder>/PIDs, docs and attachments)
// The names (without ".pdf") are the numbers assets/nimboenergy_seed.sql matches.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextStream>

#include <functional>

namespace {

// Shared by font(), so drawings and documents use one typeface. Wrapped heights and hand-placed
// labels depend on its metrics, so a different family shifts line breaks in notes, paragraphs and
// table cells.
const QString FAMILY = QStringLiteral("DejaVu Sans");

// The size is in points. begin() sets 72 units to the inch, so one point equals one painter unit
// and text sizes can be compared directly with box sizes: a size 6.5 tag goes into a box 11 units
// high.
QFont font(double size, bool bold = false)
{
    QFont f(FAMILY);
    // The hint makes Qt fall back to another sans serif face when the family is not installed.
    f.setStyleHint(QFont::SansSerif);
    // The floating-point setter is needed because many labels use sizes such as 5.5 and 6.5, which
    // the integer setter cannot take.
    f.setPointSizeF(size);
    f.setBold(bold);
    return f;
}

// Width is in painter units, which are points here. The helpers set a pen and leave it on the
// painter, so code that draws a shape after calling one of them has to set its own pen first.
QPen pen(double width, Qt::PenStyle style = Qt::SolidLine, const QColor& colour = Qt::black)
{
    QPen p(colour, width, style);
    // A flat cap ends the stroke exactly at the given coordinate. Lines can then stop at the edge
    // of a bubble or flag without running half a pen width into it.
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

// The point is the left end of the baseline, not the top of the text, and nothing is wrapped. The
// text takes the colour of the painter's current pen, so a coloured pen must be replaced before
// calling this.
void text_at(QPainter& p, QPointF at, const QString& text, double size, bool bold = false)
{
    p.setFont(font(size, bold));
    p.drawText(at, text);
}

// Fits text into a box: word wrap is added to whatever alignment the caller passes, and a newline
// in the text starts a new line. Passing flags replaces the default centring altogether, so
// left-aligned text that should stay vertically centred needs Qt::AlignVCenter as well.
void text_in(QPainter& p, const QRectF& box, const QString& text, double size, int flags = Qt::AlignCenter,
             bool bold = false)
{
    p.setFont(font(size, bold));
    p.drawText(box, flags | Qt::TextWordWrap, text);
}

// ---------------------------------------------------------------------------------------------------
// P&ID symbols. Coordinates in points, y downwards (the painter's frame).

void arrow_head(QPainter& p, QPointF from, QPointF to, double size = 7)
{
    // The line runs from the tip back along the shaft, because setLength() and setAngle() keep the
    // first point fixed. Both barbs therefore swing around the tip, 22 degrees to either side.
    // With the default size 7 the head is about 6.5 long and 5.2 wide. The two points must differ,
    // or there is no direction to follow.
    const QLineF l(to, from);
    QLineF a = l;
    a.setLength(size);
    QLineF left = a, right = a;
    left.setAngle(l.angle() + 22);
    right.setAngle(l.angle() - 22);
    QPainterPath head;
    head.moveTo(to);
    head.lineTo(left.p2());
    head.lineTo(right.p2());
    head.closeSubpath();
    // The black brush is confined to this save and restore. Without it, shapes drawn later with
    // the current brush, such as the outlined boxes on the sheets, would come out filled.
    p.save();
    p.setBrush(Qt::black);
    p.setPen(pen(0.5));
    p.drawPath(head);
    p.restore();
}

// A process line through the points, with a flow arrow at its end and its tag above one of its runs.
void process_line(QPainter& p, const QList<QPointF>& points, const QString& tag = QString(), bool arrow = true,
                  double width = 1.4, int tag_segment = 0)
{
    p.setPen(pen(width));
    // Starting at 1 pairs each point with the one before it, so a list with fewer than two points
    // draws no line.
    for (int i = 1; i < points.size(); ++i)
        p.drawLine(points.at(i - 1), points.at(i));
    // The arrow takes its direction from the last run, so the points must be listed in the
    // direction of flow.
    if (arrow && points.size() >= 2)
        arrow_head(p, points.at(points.size() - 2), points.last());
    // Run number n joins points n and n + 1, so it needs at least n + 2 points: tag_segment 1
    // needs three. If the list is too short the tag is silently left out.
    if (!tag.isEmpty() && points.size() >= tag_segment + 2) {
        const QPointF a = points.at(tag_segment), b = points.at(tag_segment + 1);
        p.save();
        // Moving the origin to the middle of the run lets one text box serve any position. The box
        // spans 90 to either side and ends 3 above the line.
        p.translate((a + b) / 2);
        // On a vertical run the frame is turned a quarter anticlockwise, so the tag reads upwards
        // and stands to the left of the line.
        if (qFuzzyCompare(a.x(), b.x()))
            p.rotate(-90);
        text_in(p, QRectF(-90, -14, 180, 11), tag, 6.5);
        p.restore();
    }
}

// Leaves a thin dashed pen on the painter. An outline drawn next without setting a pen would be
// dashed too.
void signal_line(QPainter& p, QPointF a, QPointF b)
{
    p.setPen(pen(0.6, Qt::DashLine));
    p.drawLine(a, b);
}

// An instrument bubble; a line across for one in the control room, a square round it for a DCS function.
void instrument(QPainter& p, QPointF c, const QString& letters, const QString& number, bool dcs = true)
{
    // Signal lines on the sheets are placed by hand from this radius. A bubble centred at (290,
    // 205) has its lower edge at y = 218, and that is where its line to the pipe starts. Changing
    // the radius means moving those ends.
    const double r = 13;
    p.setPen(pen(0.8));
    // The white fill blanks whatever lies under the bubble, so a line that should stay visible up
    // to the edge can be drawn before or after, but one that must cross the bubble has to come
    // after.
    p.setBrush(Qt::white);
    if (dcs)
        p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    // Letters go in the upper half and the number in the lower half, each box 12 high, so neither
    // touches the line across the middle.
    text_in(p, QRectF(c.x() - r, c.y() - r + 1, 2 * r, r - 1), letters, 6, Qt::AlignCenter, true);
    text_in(p, QRectF(c.x() - r, c.y(), 2 * r, r - 1), number, 5.5);
}

// A valve body: two triangles meeting at their points, along the line's direction.
void valve_body(QPainter& p, QPointF c, bool vertical, double s = 7, bool filled = false)
{
    // The corners are listed out of outline order on purpose: two sides of the polygon become
    // diagonals that cross at the centre and give the bow tie. For a vertical valve the order is
    // top left, top right, bottom left, bottom right; listing them clockwise would draw a plain
    // square.
    QPolygonF body;
    if (vertical)
        body << QPointF(c.x() - s, c.y() - s) << QPointF(c.x() + s, c.y() - s) << QPointF(c.x() - s, c.y() + s)
             << QPointF(c.x() + s, c.y() + s);
    else
        body << QPointF(c.x() - s, c.y() - s) << QPointF(c.x() - s, c.y() + s) << QPointF(c.x() + s, c.y() - s)
             << QPointF(c.x() + s, c.y() + s);
    p.setPen(pen(0.9));
    // The white fill hides the pipe behind the body, so the valve has to be drawn after its line.
    p.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::white));
    p.drawPolygon(body);
    // Later outlines rely on finding no brush set, so the fill is cleared here for hand_valve(),
    // check_valve() and actuated_valve() as well.
    p.setBrush(Qt::NoBrush);
}

// Uses a half-size of 6, so the body covers 12 units of pipe centred on the given point. No stem
// or actuator is added, which is how it differs from actuated_valve().
void hand_valve(QPainter& p, QPointF c, bool vertical = false, const QString& tag = QString())
{
    valve_body(p, c, vertical, 6);
    if (!tag.isEmpty())
        text_at(p, c + QPointF(-12, vertical ? -0.0 : -10), tag, 5.5);
}

// Shares the bow tie of hand_valve(); the filled dot at the centre is what tells the two apart on
// the sheet and in the legend.
void check_valve(QPainter& p, QPointF c, bool vertical = false)
{
    valve_body(p, c, vertical, 6);
    p.setPen(pen(0.9));
    if (vertical)
        p.drawLine(c + QPointF(-6, -6), c + QPointF(6, 6));
    else
        p.drawLine(c + QPointF(-6, 6), c + QPointF(6, -6));
    p.setBrush(Qt::black);
    p.drawEllipse(c, 1.8, 1.8);
    p.setBrush(Qt::NoBrush);
}

// A control or shutdown valve on a horizontal line: body, stem and actuator dome, and its tag.
void actuated_valve(QPainter& p, QPointF c, const QString& tag, const QString& fail, bool shutdown = false)
{
    // The body reaches 7 to each side of the centre, so a line that continues behind the valve can
    // start at centre + 7, as the one at x = 827 does for the valve at x = 820.
    valve_body(p, c, false, 7);
    p.setPen(pen(0.9));
    p.drawLine(c, c + QPointF(0, -16));
    // The shutdown box spans 16 to 28 above the centre, the dome 16 to 26. Signal lines that end
    // on an actuator use these heights: a control valve at y = 365 has the top of its dome at y =
    // 339.
    if (shutdown) {
        p.drawRect(QRectF(c.x() - 8, c.y() - 28, 16, 12));
        text_in(p, QRectF(c.x() - 8, c.y() - 28, 16, 12), QStringLiteral("S"), 6, Qt::AlignCenter, true);
    } else {
        // Qt counts chord angles in sixteenths of a degree from three o'clock, so 0 to 180 * 16 is
        // the upper half. The 20 by 20 box is centred 16 above the valve, which puts the flat side
        // at the end of the stem.
        p.drawChord(QRectF(c.x() - 10, c.y() - 26, 20, 20), 0, 180 * 16);
        p.drawLine(c + QPointF(-10, -16), c + QPointF(10, -16));
    }
    text_at(p, c + QPointF(12, -18), tag, 6.5, true);
    text_at(p, c + QPointF(-6, 17), fail, 5.5);
}

// A pressure safety valve on a vertical inlet rising from `inlet`, discharging sideways.
void relief_valve(QPainter& p, QPointF inlet, const QString& tag, const QString& set, bool discharge_right = true)
{
    // Everything is placed from the valve centre, 30 above the inlet. For an inlet at (430, 270)
    // discharging left, the centre is (430, 240), the outlet turns up at x = 385, the arrow ends
    // at y = 215 and the flare label starts at (373, 210).
    const QPointF c = inlet + QPointF(0, -30);
    p.setPen(pen(1.2));
    p.drawLine(inlet, c + QPointF(0, 7));
    // The two triangles share the centre as their apex: the inlet one stands on the riser and the
    // outlet one faces the discharge side.
    QPolygonF in_tri{c + QPointF(-6, 7), c + QPointF(6, 7), c};
    // A sign of 1 or -1 mirrors the outlet, so one set of offsets serves both directions.
    const double d = discharge_right ? 1 : -1;
    QPolygonF out_tri{c + QPointF(d * 7, -6), c + QPointF(d * 7, 6), c};
    p.setPen(pen(0.9));
    p.setBrush(Qt::white);
    p.drawPolygon(in_tri);
    p.drawPolygon(out_tri);
    p.setBrush(Qt::NoBrush);
    // spring
    QPainterPath spring;
    // Starts at the centre, after the brush has been cleared; a filled path would turn the zig-zag
    // into a solid shape.
    spring.moveTo(c);
    // The five corners alternate between 4 left and 4 right and rise from 3 to 15 above the centre
    // in steps of 3. The line after the loop brings the spring back to the middle at 18.
    for (int i = 0; i < 5; ++i)
        spring.lineTo(c + QPointF(i % 2 ? 4 : -4, -3 - 3.0 * i));
    spring.lineTo(c + QPointF(0, -18));
    p.drawPath(spring);
    process_line(p, {c + QPointF(d * 7, 0), c + QPointF(d * 45, 0), c + QPointF(d * 45, -25)}, QString(), true, 1.0);
    // Tag and set pressure go on the side away from the discharge, where the outlet pipe cannot
    // run through them.
    text_at(p, c + QPointF(d > 0 ? -44 : 8, -22), tag, 6.5, true);
    text_at(p, c + QPointF(d > 0 ? -44 : 8, -14), set, 5.5);
    text_at(p, c + QPointF(d * 45 - 12, -30), QStringLiteral("TO FLARE"), 5.5);
}

// A horizontal drum with elliptical heads, its tag and duty below.
void horizontal_vessel(QPainter& p, const QRectF& r, const QString& tag, const QString& duty, const QString& design)
{
    p.setPen(pen(1.6));
    p.setBrush(Qt::white);
    // The horizontal radius is 35% of the height and the vertical radius is half of it, so the two
    // corners at each end join into one half-ellipse. A shell 100 high gets heads 35 deep.
    const double head = r.height() * 0.35;
    QPainterPath shell;
    shell.addRoundedRect(r, head, r.height() / 2);
    // The shell is filled white and covers what was drawn under it, so internals such as a weir
    // must be drawn after this call.
    p.drawPath(shell);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.6));
    // These thin lines mark where the straight shell meets the heads. For a shell from x = 330 to
    // 660 with heads of 35 they stand at x = 365 and x = 625.
    p.drawLine(QPointF(r.left() + head, r.top()), QPointF(r.left() + head, r.bottom()));
    p.drawLine(QPointF(r.right() - head, r.top()), QPointF(r.right() - head, r.bottom()));
    text_in(p, QRectF(r.left(), r.bottom() + 30, r.width(), 12), tag, 9, Qt::AlignCenter, true);
    text_in(p, QRectF(r.left() - 20, r.bottom() + 42, r.width() + 40, 22), duty + QLatin1Char('\n') + design, 6.5);
}

// The upright counterpart of horizontal_vessel(), with the two radii exchanged. A drum 90 wide
// gets heads 31.5 deep, so one running from y = 220 to 460 has its seams at 251.5 and 428.5.
void vertical_vessel(QPainter& p, const QRectF& r, const QString& tag, const QString& duty, const QString& design)
{
    p.setPen(pen(1.6));
    p.setBrush(Qt::white);
    const double head = r.width() * 0.35;
    QPainterPath shell;
    shell.addRoundedRect(r, r.width() / 2, head);
    p.drawPath(shell);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.6));
    p.drawLine(QPointF(r.left(), r.top() + head), QPointF(r.right(), r.top() + head));
    p.drawLine(QPointF(r.left(), r.bottom() - head), QPointF(r.right(), r.bottom() - head));
    // The label boxes have fixed widths around the centre line instead of following the shell,
    // because an upright drum is narrower than its caption.
    text_in(p, QRectF(r.center().x() - 70, r.bottom() + 14, 140, 12), tag, 9, Qt::AlignCenter, true);
    text_in(p, QRectF(r.center().x() - 80, r.bottom() + 26, 160, 22), duty + QLatin1Char('\n') + design, 6.5);
}

// A centrifugal pump: casing circle with a tangential discharge, on a base.
void pump(QPainter& p, QPointF c, const QString& tag, const QString& duty)
{
    // Pipework on the sheet is matched to this radius. For a pump at (505, y + 75) the discharge
    // stub ends at (524, y + 60), the exact point where the discharge line begins, and the suction
    // arrow stops at x = 489 beside the casing edge at 490.
    const double r = 15;
    p.setPen(pen(1.4));
    p.setBrush(Qt::white);
    p.drawEllipse(c, r, r);
    // The stub leaves from the top of the casing at a tangent and runs 4 past its right side.
    p.drawLine(c + QPointF(0, -r), c + QPointF(r + 4, -r));
    p.drawLine(c + QPointF(-r * 0.7, r * 0.7), c + QPointF(-r - 4, r + 6));
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r + 4, r + 6));
    p.drawLine(c + QPointF(-r - 6, r + 6), c + QPointF(r + 6, r + 6));
    p.setBrush(Qt::NoBrush);
    text_in(p, QRectF(c.x() - 50, c.y() + r + 10, 100, 11), tag, 8, Qt::AlignCenter, true);
    text_in(p, QRectF(c.x() - 60, c.y() + r + 21, 120, 20), duty, 6);
}

// A shell-and-tube exchanger seen from the side: shell, channel head and the tube pass as a zig-zag.
void exchanger(QPainter& p, const QRectF& r, const QString& tag, const QString& duty)
{
    p.setPen(pen(1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The channel head is drawn outside the given rectangle, 22 to its left, so the symbol is
    // wider than the rectangle suggests. With a left edge at 352 the head covers 330 to 352, and
    // tube-side lines meet it at x = 341.
    p.drawRect(QRectF(r.left() - 22, r.top() + 4, 22, r.height() - 8));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.8));
    QPainterPath tubes;
    // Eight equal steps with 10 left free at the start and 20 at the end. A shell 230 wide gives
    // steps of 25, so the zig-zag runs from 10 to 210 inside it.
    const double step = (r.width() - 30) / 8;
    tubes.moveTo(r.left(), r.center().y() - 6);
    for (int i = 0; i <= 8; ++i)
        tubes.lineTo(r.left() + 10 + step * i, r.center().y() + (i % 2 ? 8 : -8));
    p.drawPath(tubes);
    text_in(p, QRectF(r.left() - 20, r.bottom() + 8, r.width() + 40, 11), tag, 9, Qt::AlignCenter, true);
    text_in(p, QRectF(r.left() - 30, r.bottom() + 20, r.width() + 60, 22), duty, 6.5);
}

// An off-page connector: a flag with the other sheet's reference.
void off_page(QPainter& p, QPointF at, const QString& text, const QString& sheet, bool outgoing)
{
    // The pipe joins at half height, 11 below the given corner. An incoming flag placed at (60,
    // 250) therefore feeds a line starting at (170, 261), and an outgoing one at (900, 354) takes
    // a line ending at (900, 365).
    const double w = 110, h = 22;
    QPolygonF flag;
    // Both shapes point away from the pipe: an outgoing flag has its tip on the right and an
    // incoming one on the left. The position is the upper left corner of the bounding box in both
    // cases.
    if (outgoing)
        flag << at << at + QPointF(w - 10, 0) << at + QPointF(w, h / 2) << at + QPointF(w - 10, h)
             << at + QPointF(0, h);
    else
        flag << at + QPointF(10, 0) << at + QPointF(w, 0) << at + QPointF(w, h) << at + QPointF(10, h)
             << at + QPointF(0, h / 2);
    p.setPen(pen(0.9));
    p.setBrush(Qt::white);
    p.drawPolygon(flag);
    p.setBrush(Qt::NoBrush);
    text_in(p, QRectF(at.x() + 6, at.y() + 1, w - 12, h / 2), text, 5, Qt::AlignCenter, true);
    text_in(p, QRectF(at.x() + 6, at.y() + h / 2 - 1, w - 12, h / 2), sheet, 5);
}

// Two upright plates 6 apart, drawn over the pipe without blanking it, so the line shows through
// between them.
void restriction_orifice(QPainter& p, QPointF c, const QString& tag)
{
    p.setPen(pen(1.0));
    p.drawLine(c + QPointF(-3, -8), c + QPointF(-3, 8));
    p.drawLine(c + QPointF(3, -8), c + QPointF(3, 8));
    text_at(p, c + QPointF(-12, -11), tag, 5.5);
}

void strainer(QPainter& p, QPointF c)
{
    p.setPen(pen(0.9));
    p.setBrush(Qt::white);
    // The body is a triangle standing on its point, filled white to hide the pipe; the dotted line
    // inside stands for the screen.
    QPolygonF y{c + QPointF(-8, -6), c + QPointF(8, -6), c + QPointF(0, 8)};
    p.drawPolygon(y);
    p.setBrush(Qt::NoBrush);
    // This leaves a dotted pen on the painter, so whatever outline follows must set its own.
    p.setPen(pen(0.5, Qt::DotLine));
    p.drawLine(c + QPointF(-5, -3), c + QPointF(0, 5));
}

// ---------------------------------------------------------------------------------------------------
// Sheet furniture: border with zone marks, title block, revision block and notes.

struct TitleBlock
{
    QString number;
    QString title1;
    QString title2;
    // Printed twice: in the drawing number strip and in the newest row of the revision block.
    QString revision;
    // Also printed twice, in the signature line and in the newest revision row, so both always
    // agree. It is plain text and is not parsed or checked.
    QString date;
};

// Called first by the sheets, because the title block is filled white and would cover anything
// beneath it. On A3 the legend spans x = 36 to 456, the notes 467.55 to 822.55 and the title block
// 832.55 to 1162.55. The process must stay above these and above the revision block, whose top is
// at y = 641.89.
void sheet_frame(QPainter& p, double w, double h, const TitleBlock& t, const QStringList& notes)
{
    // The outer border is 20 from the paper edge and the inner one 28. The band of 8 between them
    // holds the zone marks.
    const double m = 20;
    p.setPen(pen(1.8));
    p.drawRect(QRectF(m, m, w - 2 * m, h - 2 * m));
    p.setPen(pen(0.6));
    p.drawRect(QRectF(m + 8, m + 8, w - 2 * m - 16, h - 2 * m - 16));
    // Zone marks.
    const int cols = 8, rows = 6;
    for (int i = 0; i < cols; ++i) {
        // Adding 0.5 puts the mark in the middle of its zone. On A3 a zone is about 141.8 wide, so
        // the first mark is centred near x = 98.9.
        const double x = m + 8 + (w - 2 * m - 16) * (i + 0.5) / cols;
        // Columns count down from 8 at the left to 1 at the right, and the same number appears at
        // the top and bottom edge.
        text_in(p, QRectF(x - 10, m, 20, 8), QString::number(cols - i), 6);
        text_in(p, QRectF(x - 10, h - m - 8, 20, 8), QString::number(cols - i), 6);
    }
    for (int j = 0; j < rows; ++j) {
        const double y = m + 8 + (h - 2 * m - 16) * (j + 0.5) / rows;
        // Rows are lettered from A at the top to F at the bottom for the six values of j.
        const QString letter(QChar(u'A' + j));
        text_in(p, QRectF(m, y - 5, 8, 10), letter, 6);
        text_in(p, QRectF(w - m - 8, y - 5, 8, 10), letter, 6);
    }

    // Title block, bottom right.
    const QRectF tb(w - m - 8 - 330, h - m - 8 - 120, 330, 120);
    p.setPen(pen(1.2));
    p.setBrush(Qt::white);
    p.drawRect(tb);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(0.6));
    // The three rules split the 120 high block into bands for the heading, the titles, the drawing
    // number strip and the signatures. The text boxes below use the same offsets, so the two have
    // to be changed together.
    p.drawLine(QPointF(tb.left(), tb.top() + 34), QPointF(tb.right(), tb.top() + 34));
    p.drawLine(QPointF(tb.left(), tb.top() + 74), QPointF(tb.right(), tb.top() + 74));
    p.drawLine(QPointF(tb.left(), tb.top() + 97), QPointF(tb.right(), tb.top() + 97));
    p.drawLine(QPointF(tb.left() + 90, tb.top()), QPointF(tb.left() + 90, tb.top() + 34));
    // Company mark: a stylised cloud and wave.
    p.setPen(pen(1.3, Qt::SolidLine, QColor(0x1F, 0x4E, 0x79)));
    p.drawArc(QRectF(tb.left() + 8, tb.top() + 6, 22, 16), 0, 180 * 16);
    p.drawArc(QRectF(tb.left() + 22, tb.top() + 2, 26, 22), 0, 180 * 16);
    p.drawLine(QPointF(tb.left() + 8, tb.top() + 14), QPointF(tb.left() + 48, tb.top() + 14));
    // Back to black before any text, since text_in() writes in the current pen colour and would
    // otherwise come out blue.
    p.setPen(pen(0.6));
    text_in(p, QRectF(tb.left() + 6, tb.top() + 18, 84, 14), QStringLiteral("NIMBO ENERGY"), 7, Qt::AlignLeft, true);
    text_in(p, QRectF(tb.left() + 94, tb.top() + 3, 232, 14), QStringLiteral("PORT ELLERY GAS TERMINAL"), 8.5,
            Qt::AlignLeft, true);
    text_in(p, QRectF(tb.left() + 94, tb.top() + 18, 232, 14),
            QStringLiteral("INLET FACILITIES - PIPING AND INSTRUMENT DIAGRAM"), 6, Qt::AlignLeft);
    text_in(p, QRectF(tb.left() + 6, tb.top() + 38, 318, 16), t.title1, 11, Qt::AlignCenter, true);
    text_in(p, QRectF(tb.left() + 6, tb.top() + 55, 318, 16), t.title2, 9, Qt::AlignCenter, false);
    const QStringList heads{QStringLiteral("DRAWING No."), QStringLiteral("REV"), QStringLiteral("SCALE"),
                            QStringLiteral("SHEET")};
    const QStringList values{t.number, t.revision, QStringLiteral("NTS"), QStringLiteral("1 OF 1")};
    // The four widths add up to 330, the width of the title block. Changing one means adjusting
    // another, or the last cell no longer ends at the border.
    const double widths[] = {186, 40, 50, 54};
    double x = tb.left();
    for (int i = 0; i < 4; ++i) {
        // A divider is drawn at the left of a cell, so the first cell is skipped: its left side is
        // already the block's border.
        if (i > 0)
            p.drawLine(QPointF(x, tb.top() + 74), QPointF(x, tb.top() + 97));
        text_in(p, QRectF(x + 3, tb.top() + 76, widths[i] - 6, 9), heads.at(i), 5, Qt::AlignLeft);
        text_in(p, QRectF(x + 3, tb.top() + 84, widths[i] - 6, 12), values.at(i), i == 0 ? 8.5 : 8, Qt::AlignLeft,
                true);
        x += widths[i];
    }
    text_in(p, QRectF(tb.left() + 4, tb.top() + 99, 322, 20),
            QStringLiteral("DRAWN  D. OKAFOR     CHECKED  P. RAMAN     APPROVED  M. ASHDALE     DATE  ") + t.date, 5.5,
            Qt::AlignLeft | Qt::AlignVCenter);

    // Revision block above the title block.
    const QRectF rb(tb.left(), tb.top() - 52, tb.width(), 52);
    p.setPen(pen(0.8));
    p.drawRect(rb);
    p.setPen(pen(0.5));
    // Three inner rules separate four rows; the outer rectangle supplies the top and bottom.
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(rb.left(), rb.top() + 13 * i), QPointF(rb.right(), rb.top() + 13 * i));
    p.drawLine(QPointF(rb.left() + 30, rb.top()), QPointF(rb.left() + 30, rb.bottom()));
    p.drawLine(QPointF(rb.left() + 90, rb.top()), QPointF(rb.left() + 90, rb.bottom()));
    const QStringList revs[] = {{QStringLiteral("REV"), QStringLiteral("DATE"), QStringLiteral("DESCRIPTION")},
                                {QStringLiteral("A"), QStringLiteral("2025-11-04"),
                                 QStringLiteral("ISSUED FOR REVIEW")},
                                {QStringLiteral("B"), QStringLiteral("2026-01-20"), QStringLiteral("ISSUED FOR HAZOP")},
                                {t.revision, t.date, QStringLiteral("UPDATED AFTER HAZOP COMMENTS (CLOUDED)")}};
    // Rows are filled from the bottom upwards: the bold headings sit in the lowest row and the
    // newest revision, taken from the title block data, in the top one.
    for (int row = 0; row < 4; ++row) {
        const double y = rb.bottom() - 13 * (row + 1);
        text_in(p, QRectF(rb.left() + 2, y, 26, 13), revs[row].at(0), 5.5, Qt::AlignCenter, row == 0);
        text_in(p, QRectF(rb.left() + 32, y, 56, 13), revs[row].at(1), 5.5, Qt::AlignLeft | Qt::AlignVCenter, row == 0);
        text_in(p, QRectF(rb.left() + 94, y, 230, 13), revs[row].at(2), 5.5, Qt::AlignLeft | Qt::AlignVCenter,
                row == 0);
    }

    // Notes left of the title block; the column above the revision block stays free for the process.
    const QRectF nb(tb.left() - 365, tb.top(), 355, tb.height());
    p.setPen(pen(0.6));
    p.drawRect(nb);
    text_at(p, nb.topLeft() + QPointF(6, 12), QStringLiteral("NOTES"), 7.5, true);
    // Nothing here checks the bottom of the box. It is 120 high and the first note starts 17 down,
    // so the notes passed in must fit in about 100 units when wrapped.
    double y = nb.top() + 17;
    for (int i = 0; i < notes.size(); ++i) {
        const QRectF line(nb.left() + 6, y, nb.width() - 12, 40);
        // The font has to be set before measuring, because boundingRect() uses the painter's
        // current font.
        p.setFont(font(6));
        // Measures with the same box, flags and text as the drawing call, so the height matches
        // what is drawn and the next note starts 3 below it however many lines this one takes. The
        // note is the last argument substituted, so a percent sign in it, as in "100%", is never
        // taken for a placeholder.
        const QRectF used =
            p.boundingRect(line, Qt::TextWordWrap, QStringLiteral("%1. %2").arg(i + 1).arg(notes.at(i)));
        p.drawText(line, Qt::TextWordWrap, QStringLiteral("%1. %2").arg(i + 1).arg(notes.at(i)));
        y += used.height() + 3;
    }

    // Legend strip along the bottom.
    const QRectF lg(m + 16, h - m - 8 - 46, 420, 38);
    p.setPen(pen(0.6));
    p.drawRect(lg);
    text_at(p, lg.topLeft() + QPointF(6, 11), QStringLiteral("LEGEND"), 6.5, true);
    // The samples come from the same functions that draw the process, so a changed symbol changes
    // in the legend too.
    process_line(p, {lg.topLeft() + QPointF(8, 24), lg.topLeft() + QPointF(48, 24)}, QString(), true);
    text_at(p, lg.topLeft() + QPointF(54, 27), QStringLiteral("PROCESS LINE"), 5.5);
    signal_line(p, lg.topLeft() + QPointF(120, 24), lg.topLeft() + QPointF(160, 24));
    text_at(p, lg.topLeft() + QPointF(166, 27), QStringLiteral("ELECTRONIC SIGNAL"), 5.5);
    hand_valve(p, lg.topLeft() + QPointF(248, 24));
    text_at(p, lg.topLeft() + QPointF(258, 27), QStringLiteral("GATE VALVE"), 5.5);
    check_valve(p, lg.topLeft() + QPointF(320, 24));
    text_at(p, lg.topLeft() + QPointF(330, 27), QStringLiteral("CHECK VALVE"), 5.5);
}

// ---------------------------------------------------------------------------------------------------
// The four sheets.

const double A3_W = 1190.55;
// A3 landscape in points: 420 mm is 1190.55 and 297 mm is 841.89 at 72 to the inch. The values
// hold because begin() sets that resolution, landscape orientation and zero margins.
const double A3_H = 841.89;

// The coordinates are placed by hand and depend on the sizes inside the symbol functions. When a
// symbol is moved, the ends of the lines that touch it have to be moved as well.
void sheet_bay_side_pumps(QPainter& p)
{
    sheet_frame(p, A3_W, A3_H,
                {QStringLiteral("NE-PEG-PID-001"), QStringLiteral("CONDENSATE TRANSFER PUMPS P-101A/B"),
                 QStringLiteral("BAY SIDE PUMP BAY"), QStringLiteral("C"), QStringLiteral("2026-03-24")},
                {QStringLiteral(
                     "PUMPS P-101A/B: ONE DUTY, ONE STANDBY. AUTO-START OF STANDBY ON LOW DISCHARGE PRESSURE "
                     "(PALL-1023) IS BY DCS."),
                 QStringLiteral("MINIMUM FLOW RECYCLE VIA RO-1026 SIZED FOR 12 m3/h PER PUMP (SEE TQ NE-TQ-0415)."),
                 QStringLiteral("SUCTION STRAINERS SS-101A/B: 40 MESH, DIFFERENTIAL PRESSURE LOCAL INDICATION ONLY."),
                 QStringLiteral("PSV-1025 SET 38 barg, DISCHARGES TO CLOSED FLARE HEADER."),
                 QStringLiteral("ALL CONDENSATE PIPING CLASS A3A (300#, CS + 3 mm CA).")});

    // Suction header from V-101.
    off_page(p, QPointF(60, 250), QStringLiteral("CONDENSATE FROM V-101"), QStringLiteral("NE-PEG-PID-002"), false);
    // No arrow here, since the header goes on into the pump trains, which carry their own. The
    // line starts at x = 170, where the flag of 110 placed at x = 60 ends.
    process_line(p, {{170, 261}, {330, 261}}, QStringLiteral("8\"-PC-1020-A3A"), false, 1.8);
    hand_valve(p, {230, 261});
    instrument(p, {290, 205}, QStringLiteral("PT"), QStringLiteral("1021"));
    signal_line(p, {290, 218}, {290, 261});
    instrument(p, {290, 160}, QStringLiteral("PALL"), QStringLiteral("1021"));
    signal_line(p, {290, 147}, {290, 192});

    // Two pump trains.
    for (int i = 0; i < 2; ++i) {
        // The trains are 210 apart, A at y = 261 and B at y = 471. Everything in the loop is
        // relative to y except the x positions, which both trains share.
        const double y = 261 + i * 210;
        const QString suffix = i == 0 ? QStringLiteral("A") : QStringLiteral("B");
        // Train A lies on the header itself; train B needs a drop from the header down to its own
        // level.
        if (i == 1)
            process_line(p, {{330, 261}, {330, y}}, QString(), false, 1.8);
        process_line(p, {{330, y}, {470, y}, {470, y + 75}, {489, y + 75}},
                     QStringLiteral("6\"-PC-102%1-A3A").arg(i + 1), true);
        // Valve and strainer come after the suction line so that their white bodies cover it.
        hand_valve(p, {370, y});
        strainer(p, {435, y + 5});
        pump(p, {505, y + 75}, QStringLiteral("P-101") + suffix,
             QStringLiteral("CONDENSATE TRANSFER PUMP\n45 m3/h @ 32 bar dP, 110 kW"));
        // Discharge.
        process_line(p, {{524, y + 60}, {600, y + 60}, {600, y}, {760, y}},
                     QStringLiteral("4\"-PC-103%1-A3A").arg(i + 1), false);
        check_valve(p, {640, y});
        hand_valve(p, {690, y});
        // The last digit comes from the loop index, which keeps the tags of the two trains
        // distinct: i + 3 gives 1023 and 1024 here, and i + 7 gives 1027 and 1028 for the running
        // signals.
        instrument(p, {640, y - 55}, QStringLiteral("PI"), QStringLiteral("102%1").arg(i + 3), false);
        signal_line(p, {640, y - 42}, {640, y - 6});
        // Motor and its running signal.
        p.setPen(pen(1.0));
        p.drawRect(QRectF(540, y + 82, 34, 18));
        // The box is only outlined, so the pump call before it must have cleared the brush.
        text_in(p, QRectF(540, y + 82, 34, 18), QStringLiteral("M"), 8, Qt::AlignCenter, true);
        instrument(p, {600, y + 120}, QStringLiteral("XI"), QStringLiteral("102%1").arg(i + 7));
        // Runs from the middle of the motor's right side, (574, y + 91), to the top of the bubble
        // centred at y + 120.
        signal_line(p, {574, y + 91}, {600, y + 107});
    }
    // Common discharge header to the feed heater.
    process_line(p, {{760, 261}, {760, 471}}, QString(), false);
    // The tee leaves the header at y = 365, about halfway between the ends of the two trains at
    // 261 and 471.
    process_line(p, {{760, 365}, {800, 365}}, QString(), false);
    actuated_valve(p, {820, 365}, QStringLiteral("FV-1022"), QStringLiteral("FC"));
    process_line(p, {{827, 365}, {900, 365}}, QStringLiteral("4\"-PC-1040-A3A"), false);
    off_page(p, QPointF(900, 354), QStringLiteral("TO STABILISER FEED HEATER"), QStringLiteral("NE-PEG-PID-003"), true);
    instrument(p, {780, 305}, QStringLiteral("FT"), QStringLiteral("1022"));
    signal_line(p, {780, 318}, {780, 365});
    instrument(p, {820, 290}, QStringLiteral("FIC"), QStringLiteral("1022"));
    signal_line(p, {793, 305}, {807, 290});
    signal_line(p, {820, 303}, {820, 339});
    instrument(p, {720, 210}, QStringLiteral("PT"), QStringLiteral("1023"));
    signal_line(p, {720, 223}, {720, 261});
    instrument(p, {720, 165}, QStringLiteral("PALL"), QStringLiteral("1023"));
    signal_line(p, {720, 152}, {720, 197});
    // The inlet is a point on the discharge header, between the tee and the lower train.
    relief_valve(p, {760, 420}, QStringLiteral("PSV-1025"), QStringLiteral("SET 38 barg"), true);

    // Minimum flow recycle to V-101.
    process_line(p, {{760, 471}, {760, 620}, {250, 620}, {250, 660}}, QStringLiteral("2\"-PC-1026-A3A"), true, 1.1);
    // Orifice and hand valve are placed on the long horizontal run at y = 620, and so are drawn
    // after the line.
    restriction_orifice(p, {560, 620}, QStringLiteral("RO-1026"));
    hand_valve(p, {430, 620});
    // The recycle line comes down from above, so the flag is centred under it: 195 plus half its
    // width of 110 is x = 250.
    off_page(p, QPointF(195, 660), QStringLiteral("MIN FLOW RECYCLE TO V-101"), QStringLiteral("NE-PEG-PID-002"), true);
}

// The vessel occupies x = 330 to 660 and y = 270 to 370. The nozzles on this sheet are given as
// points on those edges, so resizing it means moving the gas, condensate, recycle and relief
// connections too.
void sheet_inlet_separator(QPainter& p)
{
    sheet_frame(p, A3_W, A3_H,
                {QStringLiteral("NE-PEG-PID-002"), QStringLiteral("INLET SEPARATOR V-101"),
                 QStringLiteral("THREE-PHASE SEPARATION"), QStringLiteral("C"), QStringLiteral("2026-03-24")},
                {QStringLiteral("V-101 DESIGN 85 barg / -29 to 80 degC. NORMAL OPERATION 62 barg, 35 degC."),
                 QStringLiteral("SDV-1001 CLOSES ON ESD LEVEL 1, PAHH-1011 OR LAHH-1012 (SEE C&E NE-CE-1001)."),
                 QStringLiteral("PSV-1010A/B: 2 x 100%, INTERLOCKED INLET VALVES. SIZED FOR BLOCKED GAS OUTLET."),
                 QStringLiteral("PRODUCED WATER TO CLOSED DRAIN DRUM V-901 (NOT SHOWN).")});

    off_page(p, QPointF(50, 300), QStringLiteral("WELL FLUIDS FROM PIPELINE"), QStringLiteral("PIG RECEIVER"), false);
    process_line(p, {{160, 311}, {330, 311}}, QStringLiteral("16\"-PW-1000-D3A"), false, 2.0);
    // The last argument selects the boxed S actuator instead of the dome.
    actuated_valve(p, {185, 311}, QStringLiteral("SDV-1001"), QStringLiteral("FC"), true);
    instrument(p, {300, 255}, QStringLiteral("PT"), QStringLiteral("1002"));
    signal_line(p, {300, 268}, {300, 311});

    horizontal_vessel(p, QRectF(330, 270, 330, 100), QStringLiteral("V-101"), QStringLiteral("INLET SEPARATOR"),
                      QStringLiteral("3200 ID x 9600 T/T, 85 barg"));
    // Weir and water boot.
    p.setPen(pen(0.8));
    // The weir rises from the bottom of the shell to half its height. It is drawn after the
    // vessel, whose white fill would hide it.
    p.drawLine(QPointF(560, 370), QPointF(560, 320));
    // The boot hangs under the shell from y = 370 to 405 and is centred on x = 400, where the
    // water line starts.
    p.drawRect(QRectF(380, 370, 40, 35));

    // Gas outlet.
    process_line(p, {{600, 270}, {600, 170}, {900, 170}}, QStringLiteral("12\"-PG-1010-D3A"), false, 1.8);
    actuated_valve(p, {760, 170}, QStringLiteral("PV-1011"), QStringLiteral("FO"));
    off_page(p, QPointF(900, 159), QStringLiteral("GAS TO FUEL GAS / EXPORT"), QStringLiteral("NE-PEG-PID-004"), true);
    instrument(p, {660, 120}, QStringLiteral("PT"), QStringLiteral("1011"));
    signal_line(p, {660, 133}, {660, 170});
    instrument(p, {710, 100}, QStringLiteral("PIC"), QStringLiteral("1011"));
    signal_line(p, {673, 115}, {697, 100});
    signal_line(p, {723, 100}, {760, 140});
    instrument(p, {620, 80}, QStringLiteral("PAHH"), QStringLiteral("1011"));
    signal_line(p, {633, 80}, {660, 107});
    // The inlet sits on the top edge of the shell, and the discharge goes left, away from the gas
    // outlet at x = 600.
    relief_valve(p, {430, 270}, QStringLiteral("PSV-1010A/B"), QStringLiteral("SET 85 barg"), false);

    // Condensate outlet.
    process_line(p, {{640, 370}, {640, 470}, {900, 470}}, QStringLiteral("8\"-PC-1020-A3A"), false, 1.6);
    actuated_valve(p, {760, 470}, QStringLiteral("LV-1012"), QStringLiteral("FC"));
    off_page(p, QPointF(900, 459), QStringLiteral("CONDENSATE TO P-101A/B"), QStringLiteral("NE-PEG-PID-001"), true);
    instrument(p, {700, 330}, QStringLiteral("LT"), QStringLiteral("1012"));
    signal_line(p, {687, 330}, {660, 330});
    instrument(p, {750, 395}, QStringLiteral("LIC"), QStringLiteral("1012"));
    signal_line(p, {713, 336}, {737, 395});
    // Ends at y = 444, the top of the dome of a valve at y = 470.
    signal_line(p, {760, 408}, {760, 444});
    instrument(p, {760, 300}, QStringLiteral("LAHH"), QStringLiteral("1012"));
    signal_line(p, {713, 325}, {747, 300});
    instrument(p, {820, 395}, QStringLiteral("LALL"), QStringLiteral("1015"));
    signal_line(p, {763, 395}, {807, 395});

    // Water outlet.
    process_line(p, {{400, 405}, {400, 560}, {900, 560}}, QStringLiteral("3\"-PW-1030-A3A"), false, 1.2, 1);
    actuated_valve(p, {700, 560}, QStringLiteral("LV-1013"), QStringLiteral("FC"));
    off_page(p, QPointF(900, 549), QStringLiteral("TO CLOSED DRAINS V-901"), QStringLiteral("NE-PEG-PID-009"), true);
    instrument(p, {470, 480}, QStringLiteral("LT"), QStringLiteral("1013"));
    signal_line(p, {457, 480}, {420, 395});

    // Recycle return.
    off_page(p, QPointF(160, 420), QStringLiteral("MIN FLOW RECYCLE"), QStringLiteral("NE-PEG-PID-001"), false);
    // The last run goes upwards and ends on the bottom of the shell, so the arrow points into the
    // vessel.
    process_line(p, {{270, 431}, {360, 431}, {360, 370}}, QStringLiteral("2\"-PC-1026-A3A"), true, 1.1);
    instrument(p, {380, 180}, QStringLiteral("TT"), QStringLiteral("1014"));
    signal_line(p, {380, 193}, {380, 270});
}

// Two circuits meet at the exchanger: condensate enters and leaves by the shell, hot oil by the
// channel head. The heated condensate then goes on to the flash drum on the right.
void sheet_feed_heater(QPainter& p)
{
    sheet_frame(p, A3_W, A3_H,
                {QStringLiteral("NE-PEG-PID-003"), QStringLiteral("STABILISER FEED HEATER E-102"),
                 QStringLiteral("AND FLASH DRUM V-102"), QStringLiteral("C"), QStringLiteral("2026-03-24")},
                {QStringLiteral("E-102 SHELL SIDE CONDENSATE 40 barg DESIGN; TUBE SIDE HOT OIL 12 barg DESIGN."),
                 QStringLiteral("TUBE RUPTURE: HOT OIL SIDE LOWER PRESSURE. PSV-1032 ON HOT OIL RETURN SIZED FOR TUBE "
                                "RUPTURE (REF. NE-CALC-2207)."),
                 QStringLiteral("TSV-1036 PROTECTS BLOCKED-IN SHELL AGAINST THERMAL EXPANSION."),
                 QStringLiteral("V-102 OPERATES AT 8 barg; VAPOUR TO LP FLARE VIA PV-1034.")});

    off_page(p, QPointF(50, 330), QStringLiteral("CONDENSATE FROM P-101A/B"), QStringLiteral("NE-PEG-PID-001"), false);
    // The tag goes on run 2, the horizontal one from x = 250 to 420, which is the longest of the
    // four and leaves more room for it than the first, only 90 long.
    process_line(p, {{160, 341}, {250, 341}, {250, 400}, {420, 400}, {420, 374}}, QStringLiteral("4\"-PC-1040-A3A"),
                 true, 1.6, 2);
    hand_valve(p, {205, 341});
    exchanger(p, QRectF(352, 310, 230, 62), QStringLiteral("E-102"),
              QStringLiteral("STABILISER FEED HEATER\n2.4 MW, HOT OIL"));
    relief_valve(p, {470, 310}, QStringLiteral("TSV-1036"), QStringLiteral("SET 40 barg"), false);

    // Hot oil.
    off_page(p, QPointF(120, 470), QStringLiteral("HOT OIL SUPPLY"), QStringLiteral("NE-PEG-PID-021"), false);
    // Hot oil enters the channel head from below at x = 341, the middle of the head. The tag is on
    // run 1, which is vertical, so it is printed turned.
    process_line(p, {{230, 481}, {341, 481}, {341, 370}}, QStringLiteral("6\"-HO-2101-B1A"), true, 1.3, 1);
    actuated_valve(p, {290, 481}, QStringLiteral("TV-1031"), QStringLiteral("FC"));
    // The return leaves the top of the channel head and runs from right to left, so it meets the
    // flag at its right side, x = 190.
    process_line(p, {{341, 312}, {341, 230}, {190, 230}}, QStringLiteral("6\"-HO-2102-B1A"), true, 1.3, 1);
    off_page(p, QPointF(80, 219), QStringLiteral("HOT OIL RETURN"), QStringLiteral("NE-PEG-PID-021"), true);
    relief_valve(p, {250, 230}, QStringLiteral("PSV-1032"), QStringLiteral("SET 12 barg"), true);

    // Heated condensate to V-102.
    process_line(p, {{582, 341}, {720, 341}}, QStringLiteral("4\"-PC-1041-A3A"), true, 1.6);
    instrument(p, {640, 280}, QStringLiteral("TT"), QStringLiteral("1033"));
    signal_line(p, {640, 293}, {640, 341});
    instrument(p, {520, 440}, QStringLiteral("TIC"), QStringLiteral("1033"));
    signal_line(p, {627, 284}, {533, 440});
    // Ends at y = 455, the top of the dome of the valve at y = 481.
    signal_line(p, {507, 440}, {290, 455});
    instrument(p, {690, 280}, QStringLiteral("TAH"), QStringLiteral("1033"));
    signal_line(p, {653, 280}, {677, 280});

    // The inlet line ends on the left side at x = 720. The vapour and liquid lines start at x =
    // 765, the centre line, at the top and bottom of the shell.
    vertical_vessel(p, QRectF(720, 220, 90, 240), QStringLiteral("V-102"), QStringLiteral("STABILISER FLASH DRUM"),
                    QStringLiteral("1800 ID x 5400 T/T, 15 barg"));
    process_line(p, {{765, 220}, {765, 150}, {900, 150}}, QStringLiteral("6\"-PG-1042-B1A"), false, 1.3);
    actuated_valve(p, {840, 150}, QStringLiteral("PV-1034"), QStringLiteral("FO"));
    off_page(p, QPointF(900, 139), QStringLiteral("VAPOUR TO LP FLARE"), QStringLiteral("NE-PEG-PID-030"), true);
    instrument(p, {820, 100}, QStringLiteral("PIC"), QStringLiteral("1034"));
    signal_line(p, {833, 100}, {840, 124});
    process_line(p, {{765, 460}, {765, 560}, {900, 560}}, QStringLiteral("4\"-PC-1043-A3A"), false, 1.3, 1);
    actuated_valve(p, {870, 560}, QStringLiteral("LV-1035"), QStringLiteral("FC"));
    off_page(p, QPointF(900, 549), QStringLiteral("STABILISED CONDENSATE"), QStringLiteral("TO STORAGE T-301"), true);
    instrument(p, {860, 330}, QStringLiteral("LT"), QStringLiteral("1035"));
    signal_line(p, {847, 330}, {810, 330});
    instrument(p, {880, 450}, QStringLiteral("LIC"), QStringLiteral("1035"));
    signal_line(p, {866, 343}, {880, 437});
    signal_line(p, {880, 463}, {872, 534});
}

// Gas is let down through two parallel runs, heated, and passed to the knock-out drum, from which
// gas leaves at the top and liquid at the bottom.
void sheet_fuel_gas(QPainter& p)
{
    sheet_frame(p, A3_W, A3_H,
                {QStringLiteral("NE-PEG-PID-004"), QStringLiteral("FUEL GAS KNOCK-OUT DRUM V-103"),
                 QStringLiteral("AND LETDOWN STATION"), QStringLiteral("C"), QStringLiteral("2026-03-24")},
                {QStringLiteral("FUEL GAS LETDOWN 62 barg TO 6 barg IN TWO PARALLEL RUNS (PV-1041A/B)."),
                 QStringLiteral("V-103 DESIGN 15 barg; PSV-1042 SIZED FOR FULL-OPEN FAILURE OF ONE LETDOWN VALVE."),
                 QStringLiteral("LSHH-1045 TRIPS SDV-1046 TO PROTECT HOT OIL HEATER H-201 BURNERS."),
                 QStringLiteral("FUEL GAS HEATER E-103 KEEPS GAS 20 degC ABOVE HYDROCARBON DEW POINT.")});

    off_page(p, QPointF(50, 250), QStringLiteral("GAS FROM V-101"), QStringLiteral("NE-PEG-PID-002"), false);
    process_line(p, {{160, 261}, {260, 261}}, QStringLiteral("4\"-PG-1040-D3A"), false, 1.5);
    for (int i = 0; i < 2; ++i) {
        // The runs lie at y = 261 and y = 351. The first continues the supply line and the second
        // gets a drop from x = 260.
        const double y = 261 + i * 90;
        if (i == 1)
            process_line(p, {{260, 261}, {260, y}}, QString(), false, 1.5);
        process_line(p, {{260, y}, {480, y}}, QString(), false, 1.5);
        hand_valve(p, {300, y});
        // The loop index picks the suffix, so the upper valve becomes PV-1041A and the lower one
        // PV-1041B.
        actuated_valve(p, {380, y}, QStringLiteral("PV-1041%1").arg(i == 0 ? QLatin1Char('A') : QLatin1Char('B')),
                       QStringLiteral("FC"));
        hand_valve(p, {450, y});
    }
    // Joins the downstream ends of both runs; the common line leaves from this upright at y = 300.
    process_line(p, {{480, 261}, {480, 351}}, QString(), false, 1.5);
    process_line(p, {{480, 300}, {560, 300}}, QStringLiteral("6\"-FG-1044-B1A"), false, 1.5);
    // The rectangle starts at 582 because the channel head takes the 22 to its left, which brings
    // the symbol back to x = 560, the end of the incoming line.
    exchanger(p, QRectF(582, 275, 120, 50), QStringLiteral("E-103"), QStringLiteral("FUEL GAS HEATER"));
    process_line(p, {{702, 300}, {780, 300}}, QStringLiteral("6\"-FG-1045-B1A"), true, 1.5);
    instrument(p, {520, 240}, QStringLiteral("PT"), QStringLiteral("1043"));
    signal_line(p, {520, 253}, {520, 300});
    instrument(p, {430, 180}, QStringLiteral("PIC"), QStringLiteral("1043"));
    signal_line(p, {507, 237}, {443, 180});
    signal_line(p, {417, 180}, {380, 235});

    vertical_vessel(p, QRectF(780, 220, 80, 200), QStringLiteral("V-103"), QStringLiteral("FUEL GAS KO DRUM"),
                    QStringLiteral("1200 ID x 3600 T/T, 15 barg"));
    relief_valve(p, {800, 220}, QStringLiteral("PSV-1042"), QStringLiteral("SET 15 barg"), false);
    // Leaves the top of the drum at x = 840, clear of the relief valve at x = 800. The tag is on
    // run 1, the horizontal one.
    process_line(p, {{840, 220}, {840, 150}, {1020, 150}}, QStringLiteral("6\"-FG-1046-B1A"), false, 1.5, 1);
    actuated_valve(p, {870, 150}, QStringLiteral("SDV-1046"), QStringLiteral("FC"), true);
    off_page(p, QPointF(1020, 139), QStringLiteral("FUEL GAS TO H-201 / GTG"), QStringLiteral("NE-PEG-PID-022"), true);
    instrument(p, {900, 300}, QStringLiteral("LT"), QStringLiteral("1044"));
    signal_line(p, {887, 300}, {860, 300});
    instrument(p, {950, 250}, QStringLiteral("LSHH"), QStringLiteral("1045"));
    signal_line(p, {937, 250}, {860, 250});
    signal_line(p, {950, 237}, {875, 176});
    process_line(p, {{820, 420}, {820, 540}, {980, 540}}, QStringLiteral("2\"-DC-1047-B1A"), false, 1.1, 1);
    actuated_valve(p, {948, 540}, QStringLiteral("LV-1044"), QStringLiteral("FC"));
    off_page(p, QPointF(980, 529), QStringLiteral("TO CLOSED DRAINS V-901"), QStringLiteral("NE-PEG-PID-009"), true);
}

// ---------------------------------------------------------------------------------------------------
// Documents: text pages on A4 with a header and footer.

const double A4_W = 595.28;
// A4 portrait in points, again at 72 to the inch. The height equals that of A3 landscape because
// both are 297 mm.
const double A4_H = 841.89;

// The layout state passed between the text helpers. Each block is drawn at y and then moves y down
// past itself, so calls must come in reading order.
struct Page
{
    // Painter and writer are held by reference and belong to write_document(); a Page must not
    // outlive that call.
    QPainter& p;
    QPdfWriter& writer;
    QString number;
    QString title;
    int page = 1;
    // Stated by the caller and only printed. The body has to call new_page() one time fewer than
    // this for "Page 1 of 2" to come true.
    int pages = 1;
    // Top of the next block, measured from the top of the page. It starts at 0 and gets its real
    // value from page_header().
    double y = 0;
};

// Runs once for the first page and again from new_page(). It also resets the write position, so it
// must come before any content of the page.
void page_header(Page& d)
{
    QPainter& p = d.p;
    p.setPen(pen(0.8));
    p.drawRect(QRectF(40, 30, A4_W - 80, 46));
    p.drawLine(QPointF(160, 30), QPointF(160, 76));
    p.drawLine(QPointF(A4_W - 150, 30), QPointF(A4_W - 150, 76));
    text_in(p, QRectF(44, 34, 112, 20), QStringLiteral("NIMBO ENERGY LTD."), 8, Qt::AlignLeft | Qt::AlignVCenter, true);
    text_in(p, QRectF(44, 52, 112, 20), QStringLiteral("Port Ellery Gas Terminal"), 6.5,
            Qt::AlignLeft | Qt::AlignVCenter);
    text_in(p, QRectF(166, 34, A4_W - 322, 38), d.title, 10, Qt::AlignCenter, true);
    text_in(p, QRectF(A4_W - 146, 34, 104, 14), d.number, 7, Qt::AlignLeft, true);
    text_in(p, QRectF(A4_W - 146, 50, 104, 12), QStringLiteral("Page %1 of %2").arg(d.page).arg(d.pages), 7,
            Qt::AlignLeft);
    // The footer rule is at y = 801.89. The text helpers do not test for it, so the page breaks in
    // the bodies have to keep content above it.
    p.drawLine(QPointF(40, A4_H - 40), QPointF(A4_W - 40, A4_H - 40));
    text_in(p, QRectF(40, A4_H - 36, A4_W - 80, 12),
            QStringLiteral(
                "Uncontrolled when printed. Example study document generated for Tolvane Safety Review Manager."),
            6, Qt::AlignLeft);
    // Leaves a gap of 20 under the header box, which ends at y = 76.
    d.y = 96;
}

// The new sheet has to exist before anything is drawn, and the page number must be raised before
// page_header() prints it. The painter stays active across the break.
void new_page(Page& d)
{
    d.writer.newPage();
    ++d.page;
    page_header(d);
}

// Takes 24 units in all: 6 before the text and 18 for it. On a fresh page y goes from 96 to 120,
// with the baseline at 112.
void heading(Page& d, const QString& text)
{
    d.y += 6;
    text_at(d.p, QPointF(48, d.y + 10), text, 10, true);
    d.y += 18;
}

// Measures the wrapped text and then draws it in the same box, so y advances by the real height
// plus 5. Newlines in the text are kept, which is how numbered steps go into one call. It does not
// start a new page: the body has to do that.
void paragraph(Page& d, const QString& text, double indent = 0, double size = 8.5)
{
    QPainter& p = d.p;
    p.setFont(font(size));
    // The usable width is 499.28, the page less 48 at each side. An indent moves the left edge and
    // narrows the box by the same amount, so the right edge stays put.
    const QRectF box(48 + indent, d.y, A4_W - 96 - indent, 400);
    const QRectF used = p.boundingRect(box, Qt::TextWordWrap, text);
    p.drawText(box, Qt::TextWordWrap, text);
    d.y += used.height() + 5;
}

// The first row is the heading, in bold on a tinted ground. The widths decide how many columns
// there are; the callers here make them add up to 499 to fill the text width. A table does not
// break across pages.
void table(Page& d, const QList<double>& widths, const QList<QStringList>& rows, double size = 7.5)
{
    QPainter& p = d.p;
    p.setFont(font(size));
    for (int r = 0; r < rows.size(); ++r) {
        // A row is as tall as its tallest wrapped cell plus 6, and at least 14, so all cells in it
        // share one height. This has to be known before the first border is drawn, hence the
        // separate pass.
        double height = 14;
        for (int c = 0; c < widths.size(); ++c) {
            // The 6 taken off the width is the padding of 3 on both sides applied when the cell is
            // drawn. If the two differ, text wraps differently from how it was measured.
            const QRectF probe(0, 0, widths.at(c) - 6, 200);
            // value() returns an empty string when a row has fewer entries than there are widths,
            // so short rows give empty cells.
            height = std::max(height, p.boundingRect(probe, Qt::TextWordWrap, rows.at(r).value(c)).height() + 6);
        }
        double x = 48;
        for (int c = 0; c < widths.size(); ++c) {
            const QRectF cell(x, d.y, widths.at(c), height);
            // The tint goes on before the border; the other way round it would cover the inner
            // half of the outline.
            if (r == 0)
                p.fillRect(cell, QColor(0xDD, 0xE6, 0xF0));
            p.setPen(pen(0.5));
            p.drawRect(cell);
            p.setFont(font(size, r == 0));
            p.drawText(cell.adjusted(3, 3, -3, -3), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                       rows.at(r).value(c));
            x += widths.at(c);
        }
        d.y += height;
    }
    d.y += 8;
}

// The page setup comes before painter.begin(), because the first page takes its size and
// orientation from it at that moment. Returns false if painting cannot start, for example when the
// file cannot be opened.
bool begin(QPdfWriter& writer, QPainter& painter, const QString& title, bool a3_landscape)
{
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tolvane example generator"));
    // Makes one painter unit one point. The sheet coordinates, the page size constants and the
    // font sizes all rest on this.
    writer.setResolution(72);
    // Without margins the origin is the corner of the paper, so the borders and headers can be
    // placed from the page edge.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(a3_landscape ? QPageSize::A3 : QPageSize::A4));
    writer.setPageOrientation(a3_landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    return painter.begin(&writer);
}

// The callback gets a painter that is already active on an A3 page and must leave it active. The
// title goes into the PDF's metadata; it is not drawn on the sheet.
bool write_drawing(const QString& path, const QString& title, const std::function<void(QPainter&)>& draw)
{
    // The writer is declared before the painter so that it is destroyed after it: a paint device
    // must outlive the painter working on it.
    QPdfWriter writer(path);
    QPainter painter;
    if (!begin(writer, painter, title, true))
        return false;
    draw(painter);
    // Ended explicitly to get the result; left to the destructor, a failure would go unreported.
    return painter.end();
}

// The A4 counterpart of write_drawing(). It draws the first header itself, so a body starts
// directly with its content and calls new_page() just for further pages.
bool write_document(const QString& path, const QString& number, const QString& title, int pages,
                    const std::function<void(Page&)>& body)
{
    QPdfWriter writer(path);
    QPainter painter;
    if (!begin(writer, painter, title, false))
        return false;
    // The values follow the field order: page starts at 1, pages is the caller's total, and y is
    // set by the header call that follows.
    Page d{painter, writer, number, title, 1, pages, 0};
    page_header(d);
    body(d);
    return painter.end();
}

// Runs to two pages with the break placed by hand before section 5, which matches the page count
// given in main().
void operating_procedure(Page& d)
{
    heading(d, QStringLiteral("1. Purpose and scope"));
    paragraph(d,
              QStringLiteral("This procedure covers the start-up, normal operation, changeover and shutdown of the "
                             "condensate transfer pumps P-101A/B, which move condensate from inlet separator V-101 "
                             "to the stabiliser feed heater E-102. It applies to control room and field operators."));
    heading(d, QStringLiteral("2. Hazards"));
    paragraph(d,
              QStringLiteral("- Condensate is a flammable liquid with a flash point below 0 degC; releases flash and "
                             "form flammable vapour clouds.\n- Pump seals and small-bore connections are the most "
                             "likely leak points.\n- Operating at minimum flow without the recycle open overheats "
                             "the pump and can fail the mechanical seal.\n- Closing the discharge isolation valve of "
                             "the running pump dead-heads it."));
    heading(d, QStringLiteral("3. Operating limits"));
    table(d, {150, 90, 90, 169},
          {{QStringLiteral("Parameter"), QStringLiteral("Normal"), QStringLiteral("Alarm / trip"),
            QStringLiteral("Action")},
           {QStringLiteral("Suction pressure PT-1021"), QStringLiteral("60-63 barg"), QStringLiteral("PALL 52 barg"),
            QStringLiteral("Trips running pump; check V-101 level and LV-1012")},
           {QStringLiteral("Discharge pressure PT-1023"), QStringLiteral("92-95 barg"), QStringLiteral("PALL 80 barg"),
            QStringLiteral("Standby pump auto-starts")},
           {QStringLiteral("Flow FT-1022"), QStringLiteral("25-45 m3/h"), QStringLiteral("FAL 12 m3/h"),
            QStringLiteral("Confirm recycle RO-1026 line is open")},
           {QStringLiteral("V-101 condensate level LT-1012"), QStringLiteral("40-60 %"), QStringLiteral("LALL 10 %"),
            QStringLiteral("LALL-1015 trips both pumps")}});
    heading(d, QStringLiteral("4. Start-up of a pump"));
    paragraph(d,
              QStringLiteral("4.1  Confirm the pump is released from maintenance and the isolation certificate is "
                             "cancelled.\n4.2  Check the suction strainer differential pressure is below 0.5 bar.\n"
                             "4.3  Open the suction valve fully; vent the casing to the closed drain until liquid "
                             "appears.\n4.4  Confirm the minimum flow recycle valve to V-101 is locked open.\n"
                             "4.5  Start the pump from the DCS. Open the discharge valve slowly over 30 seconds.\n"
                             "4.6  Put FIC-1022 in automatic once flow is above 25 m3/h."));
    // The break is fixed here, not computed. If text is added above, check that section 4 still
    // ends above the footer.
    new_page(d);
    heading(d, QStringLiteral("5. Changeover from duty to standby pump"));
    paragraph(d,
              QStringLiteral("5.1  Start the standby pump as in section 4, with its discharge valve closed.\n5.2  "
                             "Open the standby pump's discharge valve while the field operator watches the "
                             "discharge pressure.\n5.3  Stop the duty pump from the DCS and close its discharge "
                             "valve.\n5.4  Never close both discharge valves while a pump is running."));
    heading(d, QStringLiteral("6. Normal shutdown"));
    paragraph(d,
              QStringLiteral("6.1  Reduce flow with FIC-1022 to 25 m3/h.\n6.2  Stop the pump from the DCS.\n6.3  "
                             "Close the discharge valve, then the suction valve.\n6.4  If the pump is to be "
                             "maintained, drain it to the closed drain and depressurise to flare before isolating "
                             "with double block and bleed."));
    heading(d, QStringLiteral("7. Emergency response"));
    paragraph(d,
              QStringLiteral("On a seal leak: stop the pump, isolate it remotely where possible, start the standby "
                             "pump, and keep people out of the bay until gas detection clears. On a confirmed fire "
                             "in the pump bay the operator initiates ESD level 1 from the control room."));
    heading(d, QStringLiteral("8. Records"));
    table(d, {120, 120, 259},
          {{QStringLiteral("Revision"), QStringLiteral("Date"), QStringLiteral("Change")},
           {QStringLiteral("A"), QStringLiteral("2025-10-02"), QStringLiteral("First issue")},
           {QStringLiteral("B"), QStringLiteral("2026-03-27"),
            QStringLiteral("Step 4.4 added after the HAZOP (action 3)")}});
}

// The matrix is drawn cell by cell instead of through table(), which has no turned headings or
// tinted marks. It works on its own y and hands the position back to the page at the end.
void cause_and_effect(Page& d)
{
    paragraph(d,
              QStringLiteral(
                  "Cause and effect matrix for the inlet facilities. An X marks the final element "
                  "moved by the initiator; ESD-1 acts on every column. Set points in barg, % level or degC."),
              0, 8);
    // The order of this list sets the columns, and the mark strings below follow it position by
    // position.
    const QStringList effects{QStringLiteral("Close SDV-1001"), QStringLiteral("Trip P-101A/B"),
                              QStringLiteral("Close LV-1012"),  QStringLiteral("Close SDV-1046"),
                              QStringLiteral("Close TV-1031"),  QStringLiteral("Alarm in CCR")};
    struct Row
    {
        const char* tag;
        const char* description;
        const char* setpoint;
        // One character per effect, X or a dot, so it must be as long as the effects list: the
        // drawing loop indexes it by column. ".XX..X" trips the pumps, closes LV-1012 and raises
        // the alarm.
        const char* marks;
    };
    const Row rows[] = {
        {"PAHH-1011", "V-101 pressure high high", "80", "X....X"},
        {"LAHH-1012", "V-101 condensate level high high", "85 %", "X....X"},
        {"LALL-1015", "V-101 condensate level low low", "10 %", ".XX..X"},
        {"PALL-1021", "P-101 suction pressure low low", "52", ".X...X"},
        {"TAH-1033", "E-102 outlet temperature high", "95 degC", "....XX"},
        {"LSHH-1045", "V-103 level high high", "80 %", "...X.X"},
        {"ESD-1", "Manual ESD level 1 (CCR push button)", "-", "XXXXXX"},
        {"GD-2xx", "Confirmed gas in pump bay (2ooN)", "20 % LEL", "XX...X"},
    };
    QPainter& p = d.p;
    // What remains after the three text columns is shared by six effect columns: (595.28 - 96 - 62
    // - 150 - 50) / 6 is about 39.5. The 6 must match the number of effects.
    const double x0 = 48, tag_w = 62, desc_w = 150, set_w = 50, col_w = (A4_W - 96 - tag_w - desc_w - set_w) / 6;
    const double header_h = 90;
    double y = d.y;
    p.setPen(pen(0.5));
    p.fillRect(QRectF(x0, y, tag_w + desc_w + set_w, header_h), QColor(0xDD, 0xE6, 0xF0));
    p.drawRect(QRectF(x0, y, tag_w + desc_w + set_w, header_h));
    text_in(p, QRectF(x0, y + header_h - 16, tag_w, 14), QStringLiteral("Initiator"), 7, Qt::AlignCenter, true);
    text_in(p, QRectF(x0 + tag_w, y + header_h - 16, desc_w, 14), QStringLiteral("Description"), 7, Qt::AlignCenter,
            true);
    text_in(p, QRectF(x0 + tag_w + desc_w, y + header_h - 16, set_w, 14), QStringLiteral("Set point"), 7,
            Qt::AlignCenter, true);
    for (int c = 0; c < effects.size(); ++c) {
        const double x = x0 + tag_w + desc_w + set_w + c * col_w;
        p.setPen(pen(0.5));
        p.drawRect(QRectF(x, y, col_w, header_h));
        p.save();
        // After the quarter turn the text starts at the bottom of the heading cell and reads
        // upwards, with the letters standing to the left of the baseline. The shift of 3 to the
        // right brings them back to the middle of the column.
        p.translate(x + col_w / 2 + 3, y + header_h - 4);
        p.rotate(-90);
        text_at(p, QPointF(0, 0), effects.at(c), 7, true);
        p.restore();
    }
    y += header_h;
    for (const Row& row : rows) {
        const double h = 20;
        p.setPen(pen(0.5));
        p.drawRect(QRectF(x0, y, tag_w, h));
        p.drawRect(QRectF(x0 + tag_w, y, desc_w, h));
        p.drawRect(QRectF(x0 + tag_w + desc_w, y, set_w, h));
        text_in(p, QRectF(x0 + 3, y, tag_w - 6, h), QString::fromLatin1(row.tag), 7, Qt::AlignLeft | Qt::AlignVCenter,
                true);
        text_in(p, QRectF(x0 + tag_w + 3, y, desc_w - 6, h), QString::fromLatin1(row.description), 6.5,
                Qt::AlignLeft | Qt::AlignVCenter);
        text_in(p, QRectF(x0 + tag_w + desc_w, y, set_w, h), QString::fromLatin1(row.setpoint), 7);
        for (int c = 0; c < effects.size(); ++c) {
            const QRectF cell(x0 + tag_w + desc_w + set_w + c * col_w, y, col_w, h);
            // The tint is laid first, then the border, then the letter, so neither outline nor
            // mark is painted over. That is why the same test appears twice.
            if (row.marks[c] == 'X')
                p.fillRect(cell, QColor(0xFF, 0xE0, 0xB2));
            p.setPen(pen(0.5));
            p.drawRect(cell);
            if (row.marks[c] == 'X')
                text_in(p, cell, QStringLiteral("X"), 9, Qt::AlignCenter, true);
        }
        y += h;
    }
    // Gives the position back to the page, 12 below the last row. Without it the notes would be
    // drawn over the matrix.
    d.y = y + 12;
    paragraph(d,
              QStringLiteral("Notes: 1. Trips latch and need a reset in the CCR after the cause has cleared.  "
                             "2. P-101 trips inhibit the standby auto-start until reset.  3. TAH-1033 closing TV-1031 "
                             "was added after the HAZOP (action 5)."),
              0, 7.5);
    new_page(d);
    heading(d, QStringLiteral("Final element schedule"));
    table(d, {70, 170, 70, 80, 109},
          {{QStringLiteral("Tag"), QStringLiteral("Service"), QStringLiteral("Fail action"),
            QStringLiteral("Stroke time"), QStringLiteral("Proof test")},
           {QStringLiteral("SDV-1001"), QStringLiteral("V-101 inlet shutdown valve"), QStringLiteral("Close"),
            QStringLiteral("< 15 s"), QStringLiteral("12 months, partial stroke 3 months")},
           {QStringLiteral("SDV-1046"), QStringLiteral("Fuel gas to H-201 / GTG"), QStringLiteral("Close"),
            QStringLiteral("< 5 s"), QStringLiteral("12 months")},
           {QStringLiteral("LV-1012"), QStringLiteral("V-101 condensate outlet"), QStringLiteral("Close"),
            QStringLiteral("< 10 s"), QStringLiteral("24 months")},
           {QStringLiteral("TV-1031"), QStringLiteral("Hot oil to E-102"), QStringLiteral("Close"),
            QStringLiteral("< 20 s"), QStringLiteral("24 months")},
           {QStringLiteral("P-101A/B"), QStringLiteral("Condensate transfer pump motors"), QStringLiteral("Stop"),
            QStringLiteral("-"), QStringLiteral("12 months")}});
}

// All figures are fixed text and nothing is calculated here. The load of 21,400 kg/h is set
// against a capacity of 2,900 kg/h, about 14% of it, which the result paragraph rests on; a
// changed input means rewriting load, orifice and conclusion by hand.
void relief_calculation(Page& d)
{
    heading(d, QStringLiteral("Relief load check: PSV-1032 on the E-102 hot oil side"));
    paragraph(d,
              QStringLiteral("Purpose: HAZOP action 4 asked whether PSV-1032, sized for thermal expansion, also "
                             "covers a tube rupture in E-102 with condensate at 40 barg entering the 12 barg hot oil "
                             "circuit. Method: two-phase flow through the area of one ruptured tube (two open ends), "
                             "API 521 sections 4.4.14 and 5.19."));
    table(d, {200, 100, 199},
          {{QStringLiteral("Input"), QStringLiteral("Value"), QStringLiteral("Source")},
           {QStringLiteral("Tube outside diameter"), QStringLiteral("19.05 mm"), QStringLiteral("E-102 data sheet")},
           {QStringLiteral("Shell side (condensate) design pressure"), QStringLiteral("40 barg"),
            QStringLiteral("E-102 data sheet")},
           {QStringLiteral("Tube side (hot oil) design pressure"), QStringLiteral("12 barg"),
            QStringLiteral("E-102 data sheet")},
           {QStringLiteral("Relief load, two open tube ends"), QStringLiteral("21,400 kg/h"),
            QStringLiteral("Calculated, flashing flow")},
           {QStringLiteral("PSV-1032 capacity, existing 1.5\" x 2\" (F orifice)"), QStringLiteral("2,900 kg/h"),
            QStringLiteral("Vendor sizing")},
           {QStringLiteral("Required orifice"), QStringLiteral("L (2.853 in2)"), QStringLiteral("Calculated")}});
    paragraph(d,
              QStringLiteral("Result: the existing PSV-1032 does NOT cover tube rupture. Recommendation: replace "
                             "PSV-1032 with a 3\" x 4\" L-orifice valve and route its outlet to the closed flare "
                             "header; upgrade the hot oil return line to 6\" up to the first isolation valve. The "
                             "rule of ten-thirteenths (API 521) does not apply because the low-pressure side test "
                             "pressure is below the high-pressure side design pressure."));
    paragraph(d, QStringLiteral("Prepared: P. Raman    Checked: E. Marsh    Approved: M. Ashdale    Date: 2026-04-10"));
}

// Fits on one page as a table of two columns. The answer follows from the rows above it: 24 m3/h
// for two pumps is 12 each, above the vendor's 11 per pump.
void technical_query(Page& d)
{
    heading(d, QStringLiteral("Technical query: minimum flow protection of P-101A/B"));
    table(d, {130, 369},
          {{QStringLiteral("Item"), QStringLiteral("Detail")},
           {QStringLiteral("Raised by"), QStringLiteral("D. Okafor, HAZOP scribe, for action 2")},
           {QStringLiteral("Question"),
            QStringLiteral("Is RO-1026 sized for the vendor's minimum continuous stable flow "
                           "with both pumps running on a closed discharge?")},
           {QStringLiteral("Vendor data"),
            QStringLiteral("Minimum continuous stable flow 11 m3/h per pump; thermal "
                           "minimum flow 6 m3/h.")},
           {QStringLiteral("Check"),
            QStringLiteral("RO-1026 passes 12.4 m3/h at 32 bar differential with one pump; "
                           "24 m3/h with two pumps in parallel on a closed discharge.")},
           {QStringLiteral("Answer"),
            QStringLiteral("Adequate. The recycle hand valve is to be car-sealed open "
                           "(CSO) and added to the car-seal register. P&ID 001 updated "
                           "at revision C.")},
           {QStringLiteral("Signed"), QStringLiteral("G. Holloway (I&C), P. Raman (Process), 2026-04-02")}});
}

// The "Now" column repeats steps 4.4 and 5.4 and sums up section 7 of operating_procedure(), so a
// change to those texts has to be made in both functions.
void procedure_markup(Page& d)
{
    heading(d, QStringLiteral("Procedure change record NE-OP-1101 revision B"));
    paragraph(d,
              QStringLiteral("Change requested by HAZOP action 3: the start-up steps did not confirm that the "
                             "minimum flow recycle is open before a pump is started."));
    table(d, {60, 220, 219},
          {{QStringLiteral("Step"), QStringLiteral("Was"), QStringLiteral("Now")},
           {QStringLiteral("4.4"), QStringLiteral("(no step)"),
            QStringLiteral("Confirm the minimum flow recycle valve "
                           "to V-101 is locked open.")},
           {QStringLiteral("5.4"), QStringLiteral("(no step)"),
            QStringLiteral("Never close both discharge valves while "
                           "a pump is running.")},
           {QStringLiteral("7"), QStringLiteral("Operator stops the pump on a seal leak."),
            QStringLiteral("Stop, isolate remotely where possible, start standby, keep people out of the bay.")}});
    paragraph(d,
              QStringLiteral(
                  "Operator briefing held 2026-03-30 for all four shift teams. Signed: T. Kowal (Operations)."));
}

} // namespace

// Returns 2 for a wrong call, 1 when a folder or file cannot be written and 0 on success, so a
// build step can tell the cases apart.
int main(int argc, char** argv)
{
    // Fonts and text layout need a running QGuiApplication, so it is created before anything is
    // drawn.
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "Usage: make_example_pdfs <data folder>\n";
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const char* sub : {"PIDs", "docs", "attachments"}) {
        // mkpath() also creates missing parents and succeeds if the folder already exists, so the
        // tool can be run again on the same data folder.
        if (!root.mkpath(QString::fromLatin1(sub))) {
            err << "Cannot create " << root.filePath(QString::fromLatin1(sub)) << "\n";
            return 1;
        }
    }
    // Results are collected with &=, which still evaluates the call on its right. One failed file
    // therefore does not stop the others from being written, and the failure shows in the exit
    // code.
    bool ok = true;
    // The three helpers turn a bare name into a path in one of the folders created above and add
    // the extension.
    const auto pid = [&](const char* name) {
        return root.filePath(QStringLiteral("PIDs/") + QString::fromUtf8(name) + QStringLiteral(".pdf"));
    };
    const auto doc = [&](const char* name) {
        return root.filePath(QStringLiteral("docs/") + QString::fromUtf8(name) + QStringLiteral(".pdf"));
    };
    const auto att = [&](const char* name) {
        return root.filePath(QStringLiteral("attachments/") + QString::fromUtf8(name) + QStringLiteral(".pdf"));
    };

    ok &= write_drawing(pid("P&ID 001 BAY SIDE PUMPS"), QStringLiteral("Condensate transfer pumps P-101A/B"),
                        sheet_bay_side_pumps);
    ok &=
        write_drawing(pid("P&ID 002 INLET SEPARATOR"), QStringLiteral("Inlet separator V-101"), sheet_inlet_separator);
    ok &= write_drawing(pid("P&ID 003 STABILISER FEED HEATER"), QStringLiteral("Stabiliser feed heater E-102"),
                        sheet_feed_heater);
    ok &= write_drawing(pid("P&ID 004 FUEL GAS KO DRUM"), QStringLiteral("Fuel gas KO drum V-103"), sheet_fuel_gas);
    // The 2 is the number of pages the body really produces; it has to change with the new_page()
    // calls inside it. The newline in the title gives two lines in the header box.
    ok &= write_document(doc("NE-OP-1101 CONDENSATE PUMPS OPERATING PROCEDURE"), QStringLiteral("NE-OP-1101 Rev B"),
                         QStringLiteral("Condensate Transfer Pumps P-101A/B\nOperating Procedure"), 2,
                         operating_procedure);
    ok &= write_document(doc("NE-CE-1001 INLET FACILITIES CAUSE AND EFFECT"), QStringLiteral("NE-CE-1001 Rev C"),
                         QStringLiteral("Inlet Facilities\nCause and Effect Chart"), 2, cause_and_effect);
    ok &= write_document(att("NE-CALC-2207 E-102 TUBE RUPTURE RELIEF CHECK"), QStringLiteral("NE-CALC-2207 Rev 0"),
                         QStringLiteral("E-102 Tube Rupture\nRelief Load Check"), 1, relief_calculation);
    ok &= write_document(att("NE-TQ-0415 P-101 MINIMUM FLOW"), QStringLiteral("NE-TQ-0415 Rev 0"),
                         QStringLiteral("Technical Query\nP-101A/B Minimum Flow"), 1, technical_query);
    ok &= write_document(att("NE-OP-1101 REV B CHANGE RECORD"), QStringLiteral("NE-OP-1101-CR1"),
                         QStringLiteral("Procedure Change Record\nNE-OP-1101 Rev B"), 1, procedure_markup);
    // Reported once at the end with the folder, whichever and however many files failed.
    if (!ok) {
        err << "Could not write the example PDFs under " << root.path() << "\n";
        return 1;
    }
    return 0;
}
