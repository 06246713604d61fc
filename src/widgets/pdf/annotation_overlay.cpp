/*
 * Draws text labels and lines over the pages of a PDF view and lets the user select, move, edit,
 * draw and delete them. Input arrives through event filters on the view and its viewport. Records
 * hold page coordinates, which painting and hit tests map to the viewport through a freshly taken
 * PageLayouts. A press starts one gesture (line_draw_, end_drag_ or press_); moves change only
 * that gesture's state, which the geometry methods mix into the drawn position, and the release
 * writes to records_ and reports through callbacks_. Callbacks may replace records_, so values
 * needed afterwards are copied first.
 */
#include "widgets/pdf/annotation_overlay.h"

#include "widgets/message_box.h"
#include "widgets/pdf/custom_pdf_view.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfPageNavigator>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

constexpr double PI = 3.14159265358979323846;
const QString TEXT_KIND = QStringLiteral("text");
const QString LINE_KIND = QStringLiteral("line");
const QString EDITOR_STYLE =
    QStringLiteral("QLineEdit { background: rgba(255,255,255,230); border: 1px solid #888; color: #000; padding: 2px; }");

// A missing colour and a string QColor cannot parse both leave the colour invalid, and both end in
// the same red.
QColor record_colour(const AnnotationRecord& record)
{
    QColor colour;
    if (record.colour)
        colour = QColor::fromString(*record.colour);
    return colour.isValid() ? colour : QColor(0xFF, 0x00, 0x00);
}

// Projects p onto the line through a and b and clamps the result to the segment, so a point beyond
// an end is measured to that end. With a = (0,0), b = (10,0) and p = (13,4), t is 1.3, clamped to
// 1; the nearest point is (10,0) and the distance 5.
double distance_to_segment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // A segment of no length has no direction and would divide by zero below; it is measured as a
    // single point.
    if (length2 <= 1e-9)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0);
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

double head_length(double segment, double width, double scale)
{
    return AnnotationOverlay::arrow_head_length(segment, width, scale);
}

// The point `distance` back from `tip` towards `tail`.
QPointF pulled_back(QPointF tail, QPointF tip, double distance)
{
    const double length = std::hypot(tip.x() - tail.x(), tip.y() - tail.y());
    // Two coinciding points give no direction to pull along, so the tip stays where it is.
    if (length < 1e-6 || distance <= 0)
        return tip;
    // The share of the segment that is left: length 10 and distance 4 keep 0.6. The floor of 0
    // stops a larger distance at the tail instead of running past it.
    const double keep = std::max(0.0, length - distance) / length;
    return tail + (tip - tail) * keep;
}

// Fills a triangle with its point at `tip`. The two back corners lie `length` away from the tip,
// turned by the spread angle to either side of the tail-to-tip direction.
void draw_head(QPainter& painter, QPointF tail, QPointF tip, double length, const QColor& colour)
{
    const double theta = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
    const double spread = AnnotationOverlay::ARROW_SPREAD_DEGREES * PI / 180;
    const QPointF a = tip - length * QPointF(std::cos(theta - spread), std::sin(theta - spread));
    const QPointF b = tip - length * QPointF(std::cos(theta + spread), std::sin(theta + spread));
    painter.setPen(QPen(colour, 1));
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF{tip, a, b});
}

// Works in viewport pixels and expects the painter to carry no transform. Whatever it paints must
// fit inside line_bounds(), which decides what gets repainted.
void draw_line(QPainter& painter, QPointF p1, QPointF p2, double width, double scale, const QString& arrow,
               const QColor& colour, bool selected)
{
    const double segment = std::hypot(p2.x() - p1.x(), p2.y() - p1.y());
    const double head = head_length(segment, width, scale);
    // "end" puts a head at p2 and "both" one at each end; any other string, "none" included, draws
    // a plain line.
    const bool head_end = arrow == QStringLiteral("end") || arrow == QStringLiteral("both");
    const bool head_start = arrow == QStringLiteral("both");
    // The depth of the head measured along the line. The shaft stops at the base of the triangle,
    // so a thick stroke with its round cap does not show past the sharp tip.
    const double pull = head * std::cos(AnnotationOverlay::ARROW_SPREAD_DEGREES * PI / 180);
    const QPointF shaft_end = head_end ? pulled_back(p1, p2, pull) : p2;
    const QPointF shaft_start = head_start ? pulled_back(p2, p1, pull) : p1;
    QPen pen(colour, std::max(1.0, width));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(shaft_start, shaft_end);
    // The handles sit on the true ends p1 and p2, not on the shortened shaft, because _handle_at()
    // tests the pointer against the true ends.
    if (selected) {
        painter.setPen(QPen(AnnotationOverlay::SELECTION_COLOUR, 1));
        painter.setBrush(AnnotationOverlay::SELECTION_COLOUR);
        const double h = AnnotationOverlay::HANDLE_HALF_SIZE;
        for (QPointF p : {p1, p2})
            painter.drawRect(QRectF(p.x() - h, p.y() - h, 2 * h, 2 * h));
    }
    // The head length is 0 when both ends coincide, and then there is no direction to point it in.
    if (head > 0) {
        if (head_end)
            draw_head(painter, p1, p2, head, colour);
        if (head_start)
            draw_head(painter, p2, p1, head, colour);
    }
}

// Covers all that draw_line() can paint: half the stroke, the head, the handles and 3 pixels to
// spare. paintEvent() skips a line whose bounds miss the dirty area and _update_moving() repaints
// only these bounds, so anything larger added to draw_line() needs a larger pad here.
QRect line_bounds(QPointF p1, QPointF p2, double width, double scale)
{
    const double segment = std::hypot(p2.x() - p1.x(), p2.y() - p1.y());
    const double pad = std::max(width, 1.0) / 2 + head_length(segment, width, scale) +
                       AnnotationOverlay::HANDLE_HALF_SIZE + 3;
    // p2 may lie left of or above p1, hence normalized(). The padding also gives a horizontal or
    // vertical line, whose own rectangle has no area, something to intersect.
    return QRectF(p1, p2).normalized().adjusted(-pad, -pad, pad, pad).toAlignedRect();
}

} // namespace

double AnnotationOverlay::arrow_head_length(double segment, double width, double scale)
{
    if (segment < 1e-6)
        return 0;
    // The head grows with zoom and stroke width but takes at most half the segment, so two heads
    // can meet but not overlap. At scale 1 and width 2 a segment of 100 gets max(12, 10) = 12,
    // while a segment of 10 gets 5.
    return std::min(std::max(12 * scale, 5 * width), segment / 2);
}

AnnotationOverlay::AnnotationOverlay(CustomPdfView* view, AnnotationOverlayCallbacks callbacks)
    : QWidget(view->viewport()), view_(view), viewport_(view->viewport()), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("annotation_overlay"));
    // All mouse work goes through the viewport's filter; the layer itself lets the mouse through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The layer sits in no layout; after this its size is kept in step by the Resize case of
    // eventFilter().
    setGeometry(view->viewport()->rect());
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // when the pointer merely passes over mark-up.
    view->viewport()->setMouseTracking(true);
    // The viewport's filter brings mouse and resize events, the view's filter brings keys; key
    // events are accepted from either.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    // eventFilter() and the handlers behind it use view_ throughout, so the filters come off
    // before the view is taken apart.
    connect(view, &CustomPdfView::tearing_down, this, [this] {
        view_->removeEventFilter(this);
        viewport_->removeEventFilter(this);
    });
    // Records are stored in page coordinates, so scrolling moves all of them on screen and the
    // whole layer has to be painted again.
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    if (QPdfPageNavigator* navigator = view->pageNavigator())
        connect(navigator, &QPdfPageNavigator::currentPageChanged, this, qOverload<>(&QWidget::update));
    // The view lays itself out anew after a zoom change; paint once it has.
    const auto update_later = [this] { QTimer::singleShot(0, this, qOverload<>(&QWidget::update)); };
    connect(view, &CustomPdfView::zoomFactorChanged, this, update_later);
    connect(view, &CustomPdfView::zoomModeChanged, this, update_later);
    connect(view, &CustomPdfView::pageModeChanged, this, update_later);
    connect(view, &CustomPdfView::pdf_loaded, this, update_later);
    // A child added to a parent that is already visible stays hidden until it is shown; raise()
    // puts it above its siblings in the viewport.
    show();
    raise();
}

AnnotationOverlay::~AnnotationOverlay()
{
    // The view may be going down too: leave focus alone, just make sure the editor cannot commit.
    if (QLineEdit* editor = editor_) {
        // Hiding a focused line edit can make it emit editingFinished, which would run
        // _commit_editor(), so its signals are blocked before hide().
        editor->blockSignals(true);
        editor->hide();
        editor->deleteLater();
    }
}

// --- records and selection ---------------------------------------------------------------------

void AnnotationOverlay::set_annotations(const QList<AnnotationRecord>& records)
{
    records_ = records;
    // Boxes are cached by record id, and ids that are gone from the new list would otherwise keep
    // their entries.
    text_boxes_.clear();
    // Has to follow the assignment to records_, because it looks the ids up in the new list.
    _drop_vanished_state();
    update();
}

void AnnotationOverlay::add_annotation(const AnnotationRecord& record)
{
    // The end of the list is the top: paintEvent() draws it last and _hit() tries it first.
    records_.append(record);
    update();
}

int AnnotationOverlay::_index_of(qint64 id) const
{
    for (int i = 0; i < records_.size(); ++i)
        if (records_[i].id == id)
            return i;
    return -1;
}

// The pointer leads into records_ and holds only until the list changes. A callback can cause
// that, so callers copy what they still need before they call one.
AnnotationRecord* AnnotationOverlay::_record(qint64 id)
{
    const int index = _index_of(id);
    return index < 0 ? nullptr : &records_[index];
}

// Returns a copy, and the same empty result whether nothing is selected or the selected id has no
// record.
std::optional<AnnotationRecord> AnnotationOverlay::selected_annotation() const
{
    if (!selected_)
        return std::nullopt;
    const int index = _index_of(*selected_);
    if (index < 0)
        return std::nullopt;
    return records_[index];
}

// Reports real changes only, and sets selected_ before the callback so that the callback already
// sees the new state. Repainting is left to the callers.
void AnnotationOverlay::_set_selection(std::optional<qint64> id)
{
    if (id == selected_)
        return;
    selected_ = id;
    if (callbacks_.on_selection_changed)
        callbacks_.on_selection_changed(selected_annotation());
}

void AnnotationOverlay::_drop_vanished_state()
{
    // Work in progress on a record that is no longer shown ends here.
    if (press_ && _index_of(press_->id) < 0)
        press_.reset();
    if (end_drag_ && _index_of(end_drag_->id) < 0)
        end_drag_.reset();
    // An editor for a new label has no record id and stays open when the records are replaced;
    // only one tied to a vanished record closes.
    if (editor_ && editor_record_ && _index_of(*editor_record_) < 0)
        _close_editor();
    // Comes last because it may call back to the owner, who then finds the gestures and the editor
    // already cleaned up.
    if (selected_ && _index_of(*selected_) < 0)
        _set_selection(std::nullopt);
}

// Changes only the values that are given; an empty optional leaves its field alone. Without a
// selected record nothing is changed or reported.
void AnnotationOverlay::restyle_selected(const std::optional<QString>& colour, std::optional<double> size,
                                         const std::optional<QString>& arrow)
{
    AnnotationRecord* record = selected_ ? _record(*selected_) : nullptr;
    if (!record)
        return;
    if (colour)
        record->colour = colour;
    // font_size serves both kinds: it is the text size of a label and the stroke width of a line.
    if (size)
        record->font_size = size;
    if (arrow)
        record->arrow = arrow;
    // Copied because `record` may dangle once the callback has replaced the list.
    const qint64 id = record->id;
    if (callbacks_.on_restyle_annotation)
        callbacks_.on_restyle_annotation(id, colour, size, arrow);
    update();
}

// --- tools -------------------------------------------------------------------------------------

void AnnotationOverlay::set_text_mode(bool on)
{
    // The two tools exclude each other, so switching to text also drops a line that is half drawn.
    // The view takes the focus so that Escape reaches the key filter.
    if (on) {
        line_mode_ = false;
        line_style_ = QStringLiteral("none");
        if (line_draw_) {
            line_draw_.reset();
            update();
        }
        text_mode_ = true;
        view_->setFocus();
    } else {
        // Leaving the mode closes an open editor without storing its text.
        text_mode_ = false;
        _close_editor();
    }
}

void AnnotationOverlay::set_line_mode(const std::optional<QString>& style)
{
    // A half-drawn line is dropped whether the tool is switched on, off or to another arrow style,
    // since the style is read only at painting and release.
    if (line_draw_) {
        line_draw_.reset();
        update();
    }
    if (style) {
        line_mode_ = true;
        line_style_ = *style;
        text_mode_ = false;
        _close_editor();
        view_->setFocus();
    } else {
        line_mode_ = false;
        line_style_ = QStringLiteral("none");
    }
}

// --- geometry ------------------------------------------------------------------------------------

QFont AnnotationOverlay::_label_font(double pixels) const
{
    // Sized in pixels, so a label covers as much of its page on screen as in the exported PDF.
    QFont f = font();
    // Points are 1/72 inch, so 16 pixels at 96 dpi become 12 points. The floating-point setter
    // keeps the fractions that zooming produces, and max() guards the division against a dpi of 0.
    f.setPointSizeF(pixels * 72.0 / std::max(1, logicalDpiY()));
    return f;
}

// The box is in the label's own coordinates with the origin at the left end of the baseline, hence
// the negative top. paintEvent() draws the text at (0, 0) to match.
QRectF AnnotationOverlay::_text_box(const AnnotationRecord& record, double pixels) const
{
    const QString text = record.text.value_or(QString());
    auto it = text_boxes_.find(record.id);
    // A cached box counts only for the same text and size. Nobody has to clear it after an edit, a
    // restyle or a zoom: the entry fails this test and is replaced below.
    if (it != text_boxes_.end() && it->pixels == pixels && it->text == text)
        return it->box;
    const QFontMetricsF metrics(_label_font(pixels), const_cast<AnnotationOverlay*>(this));
    const QRectF box(0, -metrics.ascent(), metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
    text_boxes_.insert(record.id, TextBox{text, pixels, box});
    return box;
}

// While a label is dragged its position comes from the pointer minus the grab offset; the record
// itself changes only on release. Grabbed at page point (105,52) with its anchor at (100,50), the
// offset is (5,2), and a pointer at (205,152) puts the anchor at (200,150). Over another page, or
// none, the stored position is used.
std::optional<QPointF> AnnotationOverlay::_label_anchor(const AnnotationRecord& record,
                                                        const PageLayouts& layouts) const
{
    double x = record.x;
    double y = record.y;
    if (press_ && press_->moved && press_->id == record.id) {
        const std::optional<PagePosition> pointer = layouts.to_pdf(press_->current);
        if (pointer && pointer->page_index == record.page_index) {
            x = pointer->x - press_->offset.x();
            y = pointer->y - press_->offset.y();
        }
    }
    const std::optional<ViewportPosition> at = layouts.to_viewport(record.page_index, x, y);
    if (!at)
        return std::nullopt;
    return QPointF(at->x, at->y);
}

std::optional<AnnotationOverlay::Label> AnnotationOverlay::_label(const AnnotationRecord& record,
                                                                 const PageLayouts& layouts, bool with_font) const
{
    const std::optional<QPointF> anchor = _label_anchor(record, layouts);
    const PageLayout* page = layouts.find(record.page_index);
    if (!anchor || !page)
        return std::nullopt;
    const double pixels = std::max(1.0, record.font_size.value_or(DEFAULT_TEXT_SIZE) * page->scale());
    Label label;
    // Translating before rotating makes the anchor the pivot: the text turns about the start of
    // its baseline, not about the viewport's corner.
    label.frame.translate(anchor->x(), anchor->y());
    label.frame.rotate(record.rotation);
    label.box = _text_box(record, pixels);
    if (with_font)
        label.font = _label_font(pixels);
    return label;
}

// Gives the ends in viewport pixels with any drag of this line already applied, so painting,
// bounds and hit tests agree during the gesture. A record without a second point yields nothing.
std::optional<QLineF> AnnotationOverlay::_line_ends(const AnnotationRecord& record, const PageLayouts& layouts) const
{
    if (!record.x2 || !record.y2)
        return std::nullopt;
    double x1 = record.x, y1 = record.y, x2 = *record.x2, y2 = *record.y2;
    // Only the end being held follows the pointer. When the pointer is off the record's page, the
    // line is shown at its stored place.
    if (end_drag_ && end_drag_->id == record.id) {
        const std::optional<PagePosition> pointer = layouts.to_pdf(end_drag_->current);
        if (pointer && pointer->page_index == record.page_index) {
            if (end_drag_->end == End::Start) {
                x1 = pointer->x;
                y1 = pointer->y;
            } else {
                x2 = pointer->x;
                y2 = pointer->y;
            }
        }
    } else if (press_ && press_->moved && press_->id == record.id && press_->page_point) {
        const std::optional<PagePosition> pointer = layouts.to_pdf(press_->current);
        if (pointer && pointer->page_index == record.page_index) {
            // Both ends shift by the page distance covered since the press, which keeps length and
            // angle. Pressed at (10,10) and now at (15,8), each end moves by (5,-2).
            const double dx = pointer->x - press_->page_point->x;
            const double dy = pointer->y - press_->page_point->y;
            x1 += dx;
            y1 += dy;
            x2 += dx;
            y2 += dy;
        }
    }
    const std::optional<ViewportPosition> a = layouts.to_viewport(record.page_index, x1, y1);
    const std::optional<ViewportPosition> b = layouts.to_viewport(record.page_index, x2, y2);
    if (!a || !b)
        return std::nullopt;
    return QLineF(a->x, a->y, b->x, b->y);
}

// The area to repaint for one record. It is empty for an unknown kind and for a record that cannot
// be placed on a laid-out page.
QRect AnnotationOverlay::_bounds(const AnnotationRecord& record, const PageLayouts& layouts) const
{
    if (record.kind == LINE_KIND) {
        const std::optional<QLineF> ends = _line_ends(record, layouts);
        const PageLayout* page = layouts.find(record.page_index);
        if (!ends || !page)
            return {};
        // Must be the same width that paintEvent() uses, or moving a thick line would leave
        // traces.
        const double width = std::max(1.0, record.font_size.value_or(DEFAULT_LINE_WIDTH) * page->scale());
        return line_bounds(ends->p1(), ends->p2(), width, page->scale());
    }
    if (record.kind == TEXT_KIND) {
        const std::optional<Label> label = _label(record, layouts, false);
        if (!label)
            return {};
        // Leaves room for the dashed selection frame and its pen. mapRect() then gives the upright
        // rectangle around a label that may be rotated.
        const double pad = SELECTION_PADDING + 2;
        return label->frame.mapRect(label->box.adjusted(-pad, -pad, pad, pad)).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return {};
}

std::optional<qint64> AnnotationOverlay::_hit(const PageLayouts& layouts, QPointF point) const
{
    // Runs from the last record to the first, against the painting order, so that the topmost of
    // several overlapping records is hit.
    for (int i = static_cast<int>(records_.size()) - 1; i >= 0; --i) {
        const AnnotationRecord& record = records_[i];
        if (record.kind == TEXT_KIND) {
            const std::optional<Label> label = _label(record, layouts, false);
            if (!label)
                continue;
            bool invertible = false;
            // Takes the point into the label's own coordinates, where the box is upright, so a
            // rotated label is hit on its text and not on the larger rectangle around it.
            const QTransform inverse = label->frame.inverted(&invertible);
            if (invertible && label->box.contains(inverse.map(point)))
                return record.id;
        } else if (record.kind == LINE_KIND) {
            const std::optional<QLineF> ends = _line_ends(record, layouts);
            // Measured in viewport pixels, so a line is equally easy to hit at any zoom.
            if (ends && distance_to_segment(point, ends->p1(), ends->p2()) <= LINE_HIT_TOLERANCE)
                return record.id;
        }
    }
    return std::nullopt;
}

// Handles exist only on a selected line; every other case gives nothing and lets the press fall
// through to _hit().
std::optional<AnnotationOverlay::End> AnnotationOverlay::_handle_at(const PageLayouts& layouts, QPointF point) const
{
    if (!selected_)
        return std::nullopt;
    const int index = _index_of(*selected_);
    if (index < 0 || records_[index].kind != LINE_KIND)
        return std::nullopt;
    const std::optional<QLineF> ends = _line_ends(records_[index], layouts);
    if (!ends)
        return std::nullopt;
    const auto near = [&](QPointF end) {
        return std::hypot(point.x() - end.x(), point.y() - end.y()) <= HANDLE_HIT_DISTANCE;
    };
    // On a very short line both ends can be within reach, and then the start wins.
    if (near(ends->p1()))
        return End::Start;
    if (near(ends->p2()))
        return End::End;
    return std::nullopt;
}

QRect AnnotationOverlay::_moving_bounds(const PageLayouts& layouts) const
{
    if (line_draw_) {
        const std::optional<ViewportPosition> start =
            layouts.to_viewport(line_draw_->start.page_index, line_draw_->start.x, line_draw_->start.y);
        const PageLayout* page = layouts.find(line_draw_->start.page_index);
        if (!start || !page)
            return {};
        // Width 2 is what paintEvent() uses for the line being drawn; the two have to stay equal.
        return line_bounds(QPointF(start->x, start->y), line_draw_->current, 2, page->scale());
    }
    const std::optional<qint64> id = end_drag_ ? std::optional<qint64>(end_drag_->id)
                                     : press_  ? std::optional<qint64>(press_->id)
                                               : std::nullopt;
    const int index = id ? _index_of(*id) : -1;
    return index < 0 ? QRect() : _bounds(records_[index], layouts);
}

void AnnotationOverlay::_update_moving()
{
    // Repaint only where the record in motion was and now is.
    const QRect now = _moving_bounds(PageLayouts::of(*view_));
    // Uniting both rectangles erases the old picture and paints the new one in a single pass. The
    // press handler stores the starting rectangle in moving_bounds_, since the first move would
    // otherwise leave the old picture behind.
    update(moving_bounds_.united(now));
    moving_bounds_ = now;
}

std::optional<QRectF> AnnotationOverlay::label_box(qint64 id) const
{
    const int index = _index_of(id);
    if (index < 0 || records_[index].kind != TEXT_KIND)
        return std::nullopt;
    const std::optional<Label> label = _label(records_[index], PageLayouts::of(*view_), false);
    if (!label)
        return std::nullopt;
    // Only the shift to the anchor is applied: the box is the upright one, without the record's
    // rotation.
    return label->box.translated(label->frame.dx(), label->frame.dy());
}

// --- events --------------------------------------------------------------------------------------

bool AnnotationOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (editor_ && watched == editor_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Read before _close_editor() clears editor_record_. Escape leaves text mode only when
            // it abandons a new label; giving up the edit of an existing one just closes the
            // editor.
            const bool new_label = !editor_record_;
            _close_editor();
            if (new_label && text_mode_ && callbacks_.on_exit_text_mode)
                callbacks_.on_exit_text_mode();
            return true;
        }
        // Accepting the override makes Qt deliver Escape as an ordinary key press to the editor
        // instead of triggering a shortcut.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return false;
    }
    if (watched == viewport_) {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(view_->viewport()->rect());
            update();
            // Not consumed, because the viewport has to handle its own resize too.
            return false;
        case QEvent::MouseButtonPress:
            return _mouse_press(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonDblClick:
            return _mouse_double_click(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return _mouse_move(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            return _mouse_release(static_cast<QMouseEvent*>(event));
        default:
            break;
        }
    }
    if (watched == view_ || watched == viewport_) {
        if (event->type() == QEvent::ShortcutOverride && _wants_key(static_cast<QKeyEvent*>(event))) {
            // Keep window shortcuts from taking Delete or Escape meant for the mark-up.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress)
            return _key_press(static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool AnnotationOverlay::_mouse_press(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPointF position = event->position();
    const PageLayouts layouts = PageLayouts::of(*view_);
    // Handles are tried before whole records: a handle lies on its line, so _hit() would take the
    // press as a move of the entire line.
    if (const std::optional<End> end = _handle_at(layouts, position)) {
        end_drag_ = EndDrag{*selected_, *end, position};
        moving_bounds_ = _moving_bounds(layouts);
        view_->setFocus();
        return true;
    }
    if (const std::optional<qint64> id = _hit(layouts, position)) {
        const AnnotationRecord& record = *_record(*id);
        // The press only prepares a drag; selection waits for the release. `position` stays at the
        // pressed point for the threshold test while `current` follows the pointer.
        Press press;
        press.id = *id;
        press.position = position;
        press.current = position;
        const std::optional<PagePosition> at = layouts.to_pdf(position);
        // A line remembers its original coordinates and the pressed page point, because release
        // adds the total shift to the originals. A label has one anchor and needs only the grab
        // offset.
        if (record.kind == LINE_KIND) {
            press.page_point = at;
            press.x = record.x;
            press.y = record.y;
            press.x2 = record.x2.value_or(record.x);
            press.y2 = record.y2.value_or(record.y);
        } else if (at) {
            press.offset = QPointF(at->x - record.x, at->y - record.y);
        }
        press_ = press;
        moving_bounds_ = _moving_bounds(layouts);
        view_->setFocus();
        return true;
    }
    // A press on an empty place clears the selection first, whichever tool is active.
    if (selected_) {
        _set_selection(std::nullopt);
        update();
    }
    if (text_mode_) {
        if (const std::optional<PagePosition> at = layouts.to_pdf(position))
            _open_editor(position, *at, std::nullopt, QString());
        // In text mode the press is consumed even beside a page, where no editor opens; in line
        // mode such a press goes on to the view.
        return true;
    }
    if (line_mode_) {
        if (const std::optional<PagePosition> at = layouts.to_pdf(position)) {
            line_draw_ = LineDraw{*at, position};
            moving_bounds_ = _moving_bounds(layouts);
            view_->setFocus();
            return true;
        }
    }
    return false;
}

bool AnnotationOverlay::_mouse_double_click(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const PageLayouts layouts = PageLayouts::of(*view_);
    const std::optional<qint64> id = _hit(layouts, event->position());
    if (!id)
        return false;
    // No press may stay armed while the editor opens, or the release that ends the double click
    // would be treated as the end of a drag.
    press_.reset();
    _set_selection(*id);
    // Looked up after _set_selection(), whose callback may have changed the list; hence the null
    // test as well.
    const AnnotationRecord* record = _record(*id);
    if (record && record->kind == TEXT_KIND) {
        // The editor opens at the label's anchor, not at the clicked point, and keeps the record's
        // own page position.
        const std::optional<ViewportPosition> anchor = layouts.to_viewport(record->page_index, record->x, record->y);
        const QPointF at = anchor ? QPointF(anchor->x, anchor->y) : event->position();
        _open_editor(at, PagePosition{record->page_index, record->x, record->y}, record->id,
                     record->text.value_or(QString()));
    }
    update();
    return true;
}

bool AnnotationOverlay::_mouse_move(QMouseEvent* event)
{
    const QPointF position = event->position();
    if (line_draw_) {
        line_draw_->current = position;
        _update_moving();
        return true;
    }
    if (end_drag_) {
        end_drag_->current = position;
        _update_moving();
        return true;
    }
    if (press_) {
        // Small jitter stays a click. Once the threshold is passed, `moved` stays set, so a drag
        // that returns to its start is still a drag.
        if (!press_->moved && (position - press_->position).manhattanLength() > DRAG_THRESHOLD)
            press_->moved = true;
        if (press_->moved) {
            press_->current = position;
            _update_moving();
        }
        // Consumed even below the threshold, so that the view does not react to a pointer that
        // holds a record.
        return true;
    }
    // With nothing left to move (the last mark-up deleted) no move cursor stays behind.
    const bool over_markup = !records_.isEmpty() && [&] {
        const PageLayouts layouts = PageLayouts::of(*view_);
        return _handle_at(layouts, position) || _hit(layouts, position);
    }();
    if (over_markup)
        view_->viewport()->setCursor(Qt::SizeAllCursor);
    else if (!view_->is_panning())
        view_->viewport()->unsetCursor();
    // Hovering only changes the cursor; the view still gets the move.
    return false;
}

bool AnnotationOverlay::_mouse_release(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPointF position = event->position();
    const PageLayouts layouts = PageLayouts::of(*view_);
    if (line_draw_) {
        const LineDraw draw = *line_draw_;
        // The gesture ends before any callback runs, so a callback that switches the tool or
        // replaces the records finds no line in progress.
        line_draw_.reset();
        update(moving_bounds_);
        moving_bounds_ = {};
        const std::optional<PagePosition> end = layouts.to_pdf(draw.current);
        // A line must end on the page it started on and have some length; a click without movement
        // creates nothing.
        if (end && end->page_index == draw.start.page_index && (end->x != draw.start.x || end->y != draw.start.y) &&
            callbacks_.on_commit_line) {
            const std::optional<AnnotationRecord> record = callbacks_.on_commit_line(
                draw.start.page_index, draw.start.x, draw.start.y, end->x, end->y, line_style_);
            // The line enters the list only as the record the callback returns, which carries the
            // id used to select it.
            if (record) {
                add_annotation(*record);
                _set_selection(record->id);
            }
        }
        // The tool is left after one stroke, even when that stroke was discarded.
        if (callbacks_.on_exit_text_mode)
            callbacks_.on_exit_text_mode();
        return true;
    }
    if (end_drag_) {
        const EndDrag drag = *end_drag_;
        end_drag_.reset();
        moving_bounds_ = {};
        AnnotationRecord* record = _record(drag.id);
        const std::optional<PagePosition> at = layouts.to_pdf(drag.current);
        // Dropped on another page or beside all pages, the end keeps its stored position and the
        // repaint below shows it there again.
        if (record && at && at->page_index == record->page_index) {
            if (drag.end == End::Start) {
                record->x = at->x;
                record->y = at->y;
            } else {
                record->x2 = at->x;
                record->y2 = at->y;
            }
            // The callback gets values from a copy, because it may replace records_ and with it
            // the object `record` points to.
            const AnnotationRecord r = *record;
            if (callbacks_.on_update_line_geometry)
                callbacks_.on_update_line_geometry(r.id, r.x, r.y, r.x2.value_or(r.x), r.y2.value_or(r.y));
        }
        update();
        return true;
    }
    if (press_) {
        const Press press = *press_;
        press_.reset();
        moving_bounds_ = {};
        AnnotationRecord* record = _record(press.id);
        // Without movement this was a plain click: nothing is written and the record is merely
        // selected below.
        if (press.moved && record) {
            const std::optional<PagePosition> at = layouts.to_pdf(position);
            if (record->kind == LINE_KIND) {
                if (at && at->page_index == record->page_index && press.page_point) {
                    const double dx = at->x - press.page_point->x;
                    const double dy = at->y - press.page_point->y;
                    // Computed from the coordinates saved at the press plus the whole shift, so no
                    // rounding adds up over the moves.
                    record->x = press.x + dx;
                    record->y = press.y + dy;
                    record->x2 = press.x2 + dx;
                    record->y2 = press.y2 + dy;
                    const AnnotationRecord r = *record;
                    if (callbacks_.on_update_line_geometry)
                        callbacks_.on_update_line_geometry(r.id, r.x, r.y, *r.x2, *r.y2);
                }
            } else if (at && at->page_index == record->page_index) {
                record->x = at->x - press.offset.x();
                record->y = at->y - press.offset.y();
                const AnnotationRecord r = *record;
                if (callbacks_.on_move_annotation)
                    callbacks_.on_move_annotation(r.id, r.x, r.y);
            }
        }
        // A store that failed may have reloaded the records: select only what is still there.
        if (_index_of(press.id) >= 0)
            _set_selection(press.id);
        update();
        return true;
    }
    return false;
}

// Asked for both ShortcutOverride and KeyPress, so a key withheld from the shortcuts is the one
// handled afterwards. While the editor is open its keys are its own, and Delete without a selected
// record passes on.
bool AnnotationOverlay::_wants_key(QKeyEvent* event) const
{
    if (editor_)
        return false;
    if (event->key() == Qt::Key_Escape)
        return text_mode_ || line_mode_;
    if (event->key() == Qt::Key_Delete)
        return selected_annotation().has_value();
    return false;
}

bool AnnotationOverlay::_key_press(QKeyEvent* event)
{
    if (!_wants_key(event))
        return false;
    if (event->key() == Qt::Key_Escape) {
        // Escape during drawing throws the line away and then leaves the tool as well.
        if (line_draw_) {
            line_draw_.reset();
            moving_bounds_ = {};
        }
        update();
        if (callbacks_.on_exit_text_mode)
            callbacks_.on_exit_text_mode();
        return true;
    }
    // Can be dereferenced because _wants_key() lets Delete through only with a selected record. A
    // copy is kept since it is needed after the record has left the list.
    const AnnotationRecord record = *selected_annotation();
    const QString question = record.kind == LINE_KIND
                                 ? QStringLiteral("Delete this line?")
                                 : QStringLiteral("Delete \"%1\"?").arg(record.text.value_or(QString()).left(40));
    // Declining still consumes the key, so Delete does not travel on to the view.
    if (!message_box::confirm_delete_annotation(this, question))
        return true;
    // Searched only now, after the question, so the index fits the list as it is at this moment.
    const int index = _index_of(record.id);
    if (index >= 0)
        records_.removeAt(index);
    text_boxes_.remove(record.id);
    if (selected_ == record.id)
        _set_selection(std::nullopt);
    if (callbacks_.on_delete_annotation)
        callbacks_.on_delete_annotation(record.id);
    // The pointer may rest where the mark-up was: nothing there can be moved now.
    if (!view_->is_panning())
        view_->viewport()->unsetCursor();
    update();
    return true;
}

// --- inline editor -------------------------------------------------------------------------------

QLineEdit* AnnotationOverlay::inline_editor() const
{
    return editor_;
}

void AnnotationOverlay::commit_inline_editor()
{
    if (editor_)
        _commit_editor(editor_);
}

void AnnotationOverlay::_open_editor(QPointF at, const PagePosition& page_point, std::optional<qint64> record_id,
                                     const QString& text)
{
    // An editor still open at this point is closed without storing its text, so there is at most
    // one.
    _close_editor();
    auto* editor = new QLineEdit(view_->viewport());
    editor->setObjectName(QStringLiteral("annotation_inline_editor"));
    editor->setStyleSheet(EDITOR_STYLE);
    editor->setMinimumWidth(160);
    const QSize hint = editor->sizeHint();
    editor->resize(std::max(160, hint.width()), hint.height());
    // Centres the editor vertically on the point and keeps it off negative coordinates: at y = 100
    // with a height of 24 it starts at 88, at y = 5 it starts at 0.
    editor->move(std::max(0, static_cast<int>(at.x())), std::max(0, static_cast<int>(at.y()) - hint.height() / 2));
    if (record_id) {
        editor->setText(text);
        editor->selectAll();
    }
    editor_ = editor;
    editor_point_ = page_point;
    editor_record_ = record_id;
    editor->installEventFilter(this);
    // Return and the loss of focus both finish editing, and both may arrive: the first one commits.
    connect(editor, &QLineEdit::editingFinished, this, [this, editor] { _commit_editor(editor); });
    editor->show();
    editor->raise();
    // Put off until the current mouse event is done, which could otherwise move the focus away
    // again. With the editor as context, the call is dropped if the editor is deleted first.
    QTimer::singleShot(0, editor, [editor] { editor->setFocus(Qt::OtherFocusReason); });
}

void AnnotationOverlay::_commit_editor(QLineEdit* editor)
{
    // Turns away the second editingFinished of the same edit and one from an editor that has since
    // been replaced.
    if (!editor_ || editor != editor_ || !editor_point_)
        return;
    const QString text = editor->text().trimmed();
    const PagePosition at = *editor_point_;
    const std::optional<qint64> record_id = editor_record_;
    // Text, point and id are copied above because this clears them. Closing before the callbacks
    // also means that a focus change they cause cannot commit again.
    _close_editor();
    // Blank text stores nothing: an existing label keeps its old text, and a new one is not
    // created.
    if (text.isEmpty())
        return;
    if (record_id) {
        AnnotationRecord* record = _record(*record_id);
        if (!record)
            return;
        record->text = text;
        if (callbacks_.on_update_text)
            callbacks_.on_update_text(*record_id, text);
        update();
        return;
    }
    if (callbacks_.on_commit_text) {
        if (const std::optional<AnnotationRecord> record = callbacks_.on_commit_text(at.page_index, at.x, at.y, text))
            add_annotation(*record);
    }
    // Reached only for a new label; the tool is left after one, as after one line.
    if (callbacks_.on_exit_text_mode)
        callbacks_.on_exit_text_mode();
}

void AnnotationOverlay::_close_editor()
{
    if (!editor_)
        return;
    QLineEdit* editor = editor_;
    // Cleared before hide(), which can set off focus events: a nested call then finds no editor
    // and returns.
    editor_ = nullptr;
    editor_point_.reset();
    editor_record_.reset();
    // Asked before hiding, which takes the focus away.
    const bool had_focus = editor->hasFocus();
    // Closing must not commit, so editingFinished is silenced before the editor is hidden.
    editor->blockSignals(true);
    editor->removeEventFilter(this);
    editor->hide();
    // This can run inside the editor's own signal or event handling, where deleting it at once
    // would crash.
    editor->deleteLater();
    // Focus returns to the view only if the editor held it, so a widget the user has since clicked
    // keeps it.
    if (had_focus)
        view_->setFocus();
}

// --- painting --------------------------------------------------------------------------------------

void AnnotationOverlay::paintEvent(QPaintEvent* event)
{
    if (records_.isEmpty() && !line_draw_)
        return;
    const PageLayouts layouts = PageLayouts::of(*view_);
    if (layouts.empty())
        return;
    const QRect area = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Labels mostly share a few sizes: set the font only when the size changes.
    double font_pixels = -1;
    // List order is stacking order: later records cover earlier ones, which _hit() mirrors.
    for (const AnnotationRecord& record : std::as_const(records_)) {
        const bool selected = selected_ == record.id;
        const PageLayout* page = layouts.find(record.page_index);
        if (!page)
            continue;
        if (record.kind == LINE_KIND) {
            const std::optional<QLineF> ends = _line_ends(record, layouts);
            if (!ends)
                continue;
            const double width = std::max(1.0, record.font_size.value_or(DEFAULT_LINE_WIDTH) * page->scale());
            // Skips lines outside the dirty area, which keeps the small repaints of a drag cheap.
            if (!area.intersects(line_bounds(ends->p1(), ends->p2(), width, page->scale())))
                continue;
            // The previous record may have been a label whose rotated frame is still set, while
            // line ends are plain viewport coordinates.
            painter.setTransform(QTransform());
            draw_line(painter, ends->p1(), ends->p2(), width, page->scale(),
                      record.arrow.value_or(QStringLiteral("none")), record_colour(record), selected);
        } else if (record.kind == TEXT_KIND) {
            const std::optional<Label> label = _label(record, layouts, false);
            if (!label)
                continue;
            const double pad = SELECTION_PADDING + 2;
            if (!area.intersects(label->frame.mapRect(label->box.adjusted(-pad, -pad, pad, pad)).toAlignedRect()))
                continue;
            painter.setTransform(label->frame);
            if (selected) {
                painter.setPen(QPen(SELECTION_COLOUR, 1, Qt::DashLine));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(
                    label->box.adjusted(-SELECTION_PADDING, -SELECTION_PADDING, SELECTION_PADDING, SELECTION_PADDING));
            }
            const double pixels = std::max(1.0, record.font_size.value_or(DEFAULT_TEXT_SIZE) * page->scale());
            // Sizes are at least 1, so the starting value of -1 makes the first label set its
            // font.
            if (pixels != font_pixels) {
                painter.setFont(_label_font(pixels));
                font_pixels = pixels;
            }
            painter.setPen(record_colour(record));
            painter.drawText(QPointF(0, 0), record.text.value_or(QString()));
        }
    }
    // The line being drawn is in viewport coordinates as well, so the last label's frame has to
    // go.
    painter.setTransform(QTransform());
    if (line_draw_) {
        const std::optional<ViewportPosition> start =
            layouts.to_viewport(line_draw_->start.page_index, line_draw_->start.x, line_draw_->start.y);
        // The preview uses the selection colour and no handles, as it is not a record yet.
        if (start)
            draw_line(painter, QPointF(start->x, start->y), line_draw_->current, 2, start->scale, line_style_,
                      SELECTION_COLOUR, false);
    }
}

} // namespace tolvane
