#include "widgets/pdf/custom_pdf_view.h"

#include "widgets/pdf/pdf_page_layout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

constexpr int WHEEL_STEP = 120; // one notch of a mouse wheel, in eighths of a degree

void scroll_by(QScrollBar* bar, double delta)
{
    if (bar->maximum() <= 0)
        return;
    const double value = std::clamp(bar->value() + delta, double(bar->minimum()), double(bar->maximum()));
    bar->setValue(static_cast<int>(std::lround(value)));
}

} // namespace

CustomPdfView::CustomPdfView(QWidget* parent) : QPdfView(parent)
{
}

CustomPdfView::~CustomPdfView()
{
    emit tearing_down();
    _release_document();
}

void CustomPdfView::_release_document()
{
    // The view's render thread may still read the document, and the document the buffer: detach
    // the view first, then drop the document, then the buffer and its bytes.
    setDocument(nullptr);
    document_.reset();
    buffer_.reset();
    bytes_.clear();
    page_sizes_.clear();
}

bool CustomPdfView::load_pdf(const QByteArray& bytes)
{
    // A single-page view left on a page the new document lacks never settles: start at page 0.
    if (pageNavigator())
        pageNavigator()->jump(0, QPointF(), pageNavigator()->currentZoom());
    _release_document();
    failed_ = false;
    bytes_ = bytes;
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(bytes_);
    buffer_->open(QIODevice::ReadOnly);
    document_ = std::make_unique<QPdfDocument>();
    document_->load(buffer_.get());
    if (document_->status() != QPdfDocument::Status::Ready || document_->pageCount() <= 0) {
        _release_document();
        bytes_ = bytes;
        failed_ = !bytes.isEmpty();
        viewport()->update();
        emit pdf_loaded();
        return false;
    }
    page_sizes_.reserve(document_->pageCount());
    for (int page = 0; page < document_->pageCount(); ++page)
        page_sizes_.append(document_->pagePointSize(page));
    setDocument(document_.get());
    emit pdf_loaded();
    return true;
}

void CustomPdfView::clear_pdf()
{
    if (pageNavigator())
        pageNavigator()->jump(0, QPointF(), pageNavigator()->currentZoom());
    _release_document();
    failed_ = false;
    viewport()->update();
    emit pdf_loaded();
}

double CustomPdfView::render_dpi() const
{
    // The view takes its resolution from the primary screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInch();
        if (dpi > 0)
            return dpi;
    }
    return 96;
}

void CustomPdfView::set_placeholder_text(const QString& text)
{
    placeholder_ = text;
    viewport()->update();
}

double CustomPdfView::max_zoom_factor() const
{
    const double pixels_per_point = render_dpi() / 72.0 * std::max(1.0, devicePixelRatioF());
    double limit = std::numeric_limits<double>::max();
    for (const QSizeF& size : page_sizes_) {
        const double longest = std::max(size.width(), size.height());
        const double area = size.width() * size.height();
        if (longest <= 0 || area <= 0)
            continue;
        limit = std::min(limit, MAX_RENDER_SIDE / (longest * pixels_per_point));
        limit = std::min(limit, std::sqrt(MAX_RENDER_PIXELS / area) / pixels_per_point);
    }
    return std::max(limit, MIN_ZOOM);
}

void CustomPdfView::zoom_to(double factor)
{
    if (!std::isfinite(factor))
        return;
    factor = std::clamp(factor, MIN_ZOOM, max_zoom_factor());
    setZoomMode(ZoomMode::Custom);
    setZoomFactor(factor);
}

void CustomPdfView::zoom_at(QPointF anchor, double step)
{
    const PageLayouts before = PageLayouts::of(*this);
    std::optional<PagePosition> target;
    if (pageMode() == PageMode::MultiPage) {
        target = before.to_pdf(anchor);
    } else if (const PageLayout* page = before.current()) {
        // One page: a point beside it still anchors, on the page's extended plane.
        target = PagePosition{page->page_index, (anchor.x() - page->rect.x()) / page->scale_x,
                              page->page_height - (anchor.y() - page->rect.y()) / page->scale_y};
    }
    zoom_to(effective_zoom_factor(*this) * step);
    if (!target)
        return;
    const PagePosition t = *target;
    _restore_anchor(t.page_index, t.x, t.y, anchor);
    // Scroll ranges and bars settle on the next turn of the event loop; anchor again then.
    QTimer::singleShot(0, this, [this, t, anchor] { _restore_anchor(t.page_index, t.x, t.y, anchor); });
}

void CustomPdfView::_restore_anchor(int page_index, double x, double y, QPointF anchor)
{
    const std::optional<ViewportPosition> now = pdf_to_viewport(*this, page_index, x, y);
    if (!now)
        return;
    scroll_by(horizontalScrollBar(), now->x - anchor.x());
    scroll_by(verticalScrollBar(), now->y - anchor.y());
}

void CustomPdfView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() != Qt::ControlModifier) {
        wheel_remainder_ = 0;
        QPdfView::wheelEvent(event);
        return;
    }
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        wheel_remainder_ = 0;
        zoom_at(event->position(), ZOOM_OUT_STEP);
        return;
    }
    // Touchpads send many small deltas: zoom one step per whole notch, keeping the rest.
    if ((wheel_remainder_ > 0) != (delta > 0))
        wheel_remainder_ = 0;
    wheel_remainder_ += delta;
    const int steps = wheel_remainder_ / WHEEL_STEP;
    if (steps == 0)
        return;
    wheel_remainder_ -= steps * WHEEL_STEP;
    zoom_at(event->position(), std::pow(steps > 0 ? ZOOM_IN_STEP : ZOOM_OUT_STEP, std::abs(steps)));
}

void CustomPdfView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && zoomMode() == ZoomMode::Custom) {
        panning_ = true;
        last_pan_position_ = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QPdfView::mousePressEvent(event);
}

void CustomPdfView::mouseMoveEvent(QMouseEvent* event)
{
    if (panning_) {
        const QPoint position = event->position().toPoint();
        const QPoint moved = position - last_pan_position_;
        last_pan_position_ = position;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
        event->accept();
        return;
    }
    QPdfView::mouseMoveEvent(event);
}

void CustomPdfView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && panning_) {
        panning_ = false;
        viewport()->setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    QPdfView::mouseReleaseEvent(event);
}

void CustomPdfView::paintEvent(QPaintEvent* event)
{
    QPdfView::paintEvent(event);
    if (document() || !failed_ || placeholder_.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

} // namespace tolvane
