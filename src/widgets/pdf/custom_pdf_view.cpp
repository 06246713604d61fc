/*
 * Shows the pages of a PDF in a scroll area, painting pictures that come from a shared render
 * service. Loading hands the bytes to that service and lays the pages out at once from their
 * sizes; `_relayout` then turns sizes, zoom and page mode into scroll bar ranges. Each paint draws
 * what the caches hold, falls back on blurrier pictures, and asks the service for what is lacking;
 * a finished picture triggers another paint through `_on_rendered`. Scroll position and the
 * navigator's current page drive each other, and `following_scroll_` keeps that from going round
 * in a circle. Whatever alters sizes, zoom or mode has to go through `_relayout`, or the scroll
 * ranges no longer match the pages.
 */
#include "widgets/pdf/custom_pdf_view.h"

#include "pdf/pdf_utils.h"
#include "widgets/pdf/pdf_page_layout.h"
#include "widgets/pdf/pdf_render_service.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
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

constexpr int WHEEL_STEP = 120;   // one notch of a mouse wheel, in eighths of a degree
constexpr int SCROLL_STEP = 20;   // pixels per arrow-key or wheel line
constexpr int MAX_OLD_TILES = 64; // tiles of earlier zooms kept to show until sharp ones come
// The whole stack of pages stays well within the integer range of scroll bars and rectangles.
constexpr double MAX_DOCUMENT_SIDE = 1 << 30;

// The sum is made and clamped as a double, so a far-off target at a high zoom cannot overflow an
// int before it is rounded.
void scroll_by(QScrollBar* bar, double delta)
{
    if (bar->maximum() <= 0)
        return;
    const double value = std::clamp(bar->value() + delta, double(bar->minimum()), double(bar->maximum()));
    bar->setValue(static_cast<int>(std::lround(value)));
}

// Draws the part `part` (fractions of the page) of the page drawn at `page`, showing `image`; only
// what falls within `clip` is drawn.
void draw_part(QPainter& painter, const QRect& page, const QRectF& part, const QImage& image, const QRectF& clip)
{
    // For a page 800 wide drawn at x = 10, a part starting at 0.5 and 0.25 wide lands at x = 410
    // and is 200 wide.
    const QRectF target(page.x() + part.x() * page.width(), page.y() + part.y() * page.height(),
                        part.width() * page.width(), part.height() * page.height());
    const QRectF shown = target.intersected(clip);
    if (shown.isEmpty() || image.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    // Image pixels per viewport pixel. With a 400 pixel image on a 200 pixel target the factor is
    // 2, so a clip that hides the first 50 pixels starts reading the image at pixel 100.
    const double sx = image.width() / target.width();
    const double sy = image.height() / target.height();
    const QRectF source((shown.x() - target.x()) * sx, (shown.y() - target.y()) * sy, shown.width() * sx,
                        shown.height() * sy);
    painter.drawImage(shown, image, source);
}

} // namespace

CustomPdfView::CustomPdfView(QWidget* parent) : QAbstractScrollArea(parent), navigator_(new QPdfPageNavigator(this))
{
    horizontalScrollBar()->setSingleStep(SCROLL_STEP);
    verticalScrollBar()->setSingleStep(SCROLL_STEP);
    // Qt does not clear the viewport before a paint with this attribute, so `paintEvent` has to
    // fill the whole exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(navigator_, &QPdfPageNavigator::currentPageChanged, this, &CustomPdfView::_on_current_page_changed);
    // These signals come from one service shared by the views, which is why both slots compare the
    // document number before acting.
    PdfRenderService& service = PdfRenderService::instance();
    connect(&service, &PdfRenderService::opened, this, &CustomPdfView::_on_opened);
    connect(&service, &PdfRenderService::rendered, this, &CustomPdfView::_on_rendered);
}

CustomPdfView::~CustomPdfView()
{
    // Sent before the release, so listeners still find the document and its page sizes in place.
    emit tearing_down();
    _release_document();
}

// Forgets the document and everything derived from it; 0 then stands for no document. It neither
// lays out nor repaints, so a caller that goes on using the view must do both. Resetting
// `complete_told_` lets `pictures_complete` be sent again for the next document.
void CustomPdfView::_release_document()
{
    // A view that outlives the application has no render thread left to tell.
    if (PdfRenderService* service = PdfRenderService::running()) {
        // The view's requests are withdrawn before the document they refer to is closed.
        service->cancel(this);
        if (document_)
            service->close(document_);
    }
    document_ = 0;
    bytes_.clear();
    page_sizes_.clear();
    bases_.clear();
    tiles_.clear();
    sharp_region_ = QRegion();
    sharp_ = false;
    complete_told_ = false;
}

// Replaces the document and returns whether there are pages to show. `pdf_loaded` is sent on
// failure and for empty bytes too, so listeners must check the outcome. Empty bytes leave
// `failed_` false; only bytes that yield no pages bring up the placeholder.
bool CustomPdfView::load_pdf(const QByteArray& bytes)
{
    // A single-page view left on a page the new document lacks would show nothing: start at page 0.
    navigator_->jump(0, QPointF(), navigator_->currentZoom());
    _release_document();
    failed_ = false;
    bytes_ = bytes;
    if (!bytes.isEmpty()) {
        PdfRenderService& service = PdfRenderService::instance();
        document_ = service.open(bytes);
        // The layout needs the page sizes now; the engine's own follow from the render thread
        // (and win where they differ). Read from the file's structure, they cost no engine call.
        if (const auto known = service.page_sizes(document_)) {
            page_sizes_ = *known;
        } else {
            try {
                page_sizes_ = pdf_page_sizes(bytes);
            } catch (const std::exception&) {
                // Unreadable structure counts as no pages for now; `_on_opened` can still supply
                // sizes from the engine and lift the failure.
                page_sizes_.clear();
            }
        }
        failed_ = page_sizes_.isEmpty();
    }
    _relayout();
    viewport()->update();
    emit pdf_loaded();
    return has_pdf();
}

void CustomPdfView::clear_pdf()
{
    navigator_->jump(0, QPointF(), navigator_->currentZoom());
    _release_document();
    failed_ = false;
    _relayout();
    viewport()->update();
    emit pdf_loaded();
}

// Reconciles the sizes the layout began with and those the engine found. An answer for a document
// already replaced is ignored, and a failed opening counts as an empty list. Equal sizes need no
// work; otherwise the held pictures no longer fit the pages and are dropped, and `pdf_loaded` is
// sent a second time for the same document.
void CustomPdfView::_on_opened(quint64 document, bool ok)
{
    if (document != document_)
        return;
    const QList<QSizeF> sizes = ok ? PdfRenderService::instance().page_sizes(document).value_or(QList<QSizeF>())
                                   : QList<QSizeF>();
    if (sizes == page_sizes_)
        return;
    page_sizes_ = sizes;
    failed_ = page_sizes_.isEmpty();
    bases_.clear();
    tiles_.clear();
    _relayout();
    viewport()->update();
    emit pdf_loaded();
}

void CustomPdfView::_on_rendered(const PageImageKey& key)
{
    // A hidden view needs no update here, since showing it paints it anyway.
    if (key.document == document_ && isVisible())
        viewport()->update();
}

double CustomPdfView::render_dpi() const
{
    // Pages are drawn at the primary screen's resolution.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInch();
        if (dpi > 0)
            return dpi;
    }
    return 96;
}

void CustomPdfView::prefetch(const QByteArray& bytes, ZoomMode mode) const
{
    // Starts from this view's own layout inputs but pretends to stand at the top of the first page
    // in the given zoom mode. Only the copy is changed, so what is on screen stays as it is.
    LayoutInputs in = layout_inputs(*this);
    in.zoom_mode = mode;
    in.current_page = 0;
    in.scroll_x = 0;
    in.scroll_y = 0;
    PdfRenderService::instance().prefetch(bytes, in, devicePixelRatioF());
}

void CustomPdfView::set_placeholder_text(const QString& text)
{
    placeholder_ = text;
    viewport()->update();
}

// --- modes and layout --------------------------------------------------------------------------------

void CustomPdfView::setPageMode(PageMode mode)
{
    if (mode == page_mode_)
        return;
    page_mode_ = mode;
    // Laid out before the signal goes out, so listeners that measure pages see the new mode.
    _relayout();
    emit pageModeChanged(mode);
}

void CustomPdfView::setZoomMode(ZoomMode mode)
{
    if (mode == zoom_mode_)
        return;
    zoom_mode_ = mode;
    _relayout();
    emit zoomModeChanged(mode);
}

void CustomPdfView::setZoomFactor(double factor)
{
    // Refuses NaN, infinity, zero and negative factors, but applies no upper or lower zoom limit;
    // `zoom_to` does that.
    if (factor == zoom_factor_ || !std::isfinite(factor) || factor <= 0)
        return;
    zoom_factor_ = factor;
    _relayout();
    emit zoomFactorChanged(factor);
}

// Fits the scroll bars to the laid-out pages and then updates the current page. A document 1200
// pixels high in a viewport of 800 gets a range of 0 to 400 and a page step of 800.
void CustomPdfView::_relayout()
{
    // A scroll bar that comes or goes resizes the viewport, which lays out again: settle in a few
    // rounds.
    for (int round = 0; round < 3; ++round) {
        const QSize viewport_size = viewport()->size();
        LayoutInputs in = layout_inputs(*this);
        // The size is measured with the scroll at zero, so the present position has no part in it.
        in.scroll_x = 0;
        in.scroll_y = 0;
        const QSize document = PageLayouts(in).document_size();
        horizontalScrollBar()->setPageStep(viewport_size.width());
        verticalScrollBar()->setPageStep(viewport_size.height());
        horizontalScrollBar()->setRange(0, std::max(0, document.width() - viewport_size.width()));
        verticalScrollBar()->setRange(0, std::max(0, document.height() - viewport_size.height()));
        // An unchanged viewport means no scroll bar came or went, so the ranges just set are
        // right. The limit on rounds ends the loop even if a bar keeps toggling.
        if (viewport()->size() == viewport_size)
            break;
    }
    _follow_current_page();
    viewport()->update();
}

void CustomPdfView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    _relayout();
}

// Moves no pixels itself: the next paint lays the pages out from the new scroll bar values.
void CustomPdfView::scrollContentsBy(int, int)
{
    _follow_current_page();
    viewport()->update();
}

void CustomPdfView::hideEvent(QHideEvent* event)
{
    // A hidden view asks for nothing and holds no pictures of its own; the caches keep them.
    if (PdfRenderService* service = PdfRenderService::running())
        service->cancel(this);
    bases_.clear();
    tiles_.clear();
    QAbstractScrollArea::hideEvent(event);
}

void CustomPdfView::_follow_current_page()
{
    // In a stack of pages the current page is the one a line a quarter down the viewport crosses.
    if (page_mode_ != PageMode::MultiPage || page_sizes_.isEmpty())
        return;
    const PageLayouts layouts = PageLayouts::of(*this);
    // In a viewport 800 high the line covers rows 200 and 201. When it falls in the gap between
    // two pages, none matches and the current page stays as it was.
    const QRect line(0, viewport()->height() / 4, std::max(1, viewport()->width()), 2);
    for (const PageLayout& page : layouts.pages()) {
        // Both rectangles are reduced to the same one-pixel column, so only the vertical position
        // counts, however far the view is scrolled sideways.
        if (!QRect(0, page.rect.y(), 1, page.rect.height()).intersects(QRect(0, line.y(), 1, line.height())))
            continue;
        if (page.page_index != navigator_->currentPage()) {
            // The navigator reports the change during `update`; without the flag
            // `_on_current_page_changed` would scroll to the top of that page while the user is
            // scrolling through it.
            following_scroll_ = true;
            navigator_->update(page.page_index, QPointF(), zoom_factor_);
            following_scroll_ = false;
        }
        return;
    }
}

void CustomPdfView::_on_current_page_changed(int page)
{
    if (following_scroll_)
        return;
    if (page_mode_ == PageMode::MultiPage) {
        // With the scroll at zero, a page's y is its place in the whole stack. A page at 1010
        // under a top margin of 10 gives a scroll value of 1000, which leaves the margin visible
        // above it; the scroll bar limits values past its end.
        LayoutInputs in = layout_inputs(*this);
        in.scroll_x = 0;
        in.scroll_y = 0;
        if (const PageLayout* layout = PageLayouts(in).find(page))
            verticalScrollBar()->setValue(layout->rect.y() - margins_.top());
        return;
    }
    // Showing one page at a time, the new page may differ in size, so the ranges have to be worked
    // out again.
    _relayout();
}

// --- zoom --------------------------------------------------------------------------------------------

double CustomPdfView::max_zoom_factor() const
{
    // Device pixels per point at zoom 1: 96 dpi on a screen with ratio 2 gives about 2.67. A page
    // 792 points long is then 2112 pixels long, and ten of them stacked allow a zoom of about
    // 50840 before reaching `MAX_DOCUMENT_SIDE`.
    const double pixels_per_point = render_dpi() / 72.0 * std::max(1.0, devicePixelRatioF());
    double limit = std::numeric_limits<double>::max();
    double stacked = 0;
    for (const QSizeF& size : page_sizes_) {
        const double longest = std::max(size.width(), size.height());
        if (longest <= 0)
            continue;
        limit = std::min(limit, MAX_PAGE_SIDE / (longest * pixels_per_point));
        stacked += size.height();
    }
    if (page_mode_ == PageMode::MultiPage && stacked > 0)
        limit = std::min(limit, MAX_DOCUMENT_SIDE / (stacked * pixels_per_point));
    // Never below `MIN_ZOOM`, because `std::clamp` in `zoom_to` needs its upper bound to be no
    // less than its lower one.
    return std::max(limit, MIN_ZOOM);
}

void CustomPdfView::zoom_to(double factor)
{
    if (!std::isfinite(factor))
        return;
    factor = std::clamp(factor, MIN_ZOOM, max_zoom_factor());
    // Both setters are needed: if the stored factor already equals the new one, `setZoomFactor`
    // returns early and the change of mode alone does the layout.
    setZoomMode(ZoomMode::Custom);
    setZoomFactor(factor);
}

// Zooms so that the page point under `anchor` stays there: it is noted in page points before the
// zoom and scrolled back under the anchor afterwards. Without such a point the view zooms
// unanchored.
void CustomPdfView::zoom_at(QPointF anchor, double step)
{
    const PageLayouts before = PageLayouts::of(*this);
    std::optional<PagePosition> target;
    if (page_mode_ == PageMode::MultiPage) {
        target = before.to_pdf(anchor);
    } else if (const PageLayout* page = before.current()) {
        // One page: a point beside it still anchors, on the page's extended plane.
        target = PagePosition{page->page_index, (anchor.x() - page->rect.x()) / page->scale_x,
                              page->page_height - (anchor.y() - page->rect.y()) / page->scale_y};
    }
    // Multiplies the zoom in effect, since in a fitting mode the stored factor need not be the one
    // on screen.
    zoom_to(effective_zoom_factor(*this) * step);
    if (!target)
        return;
    const PagePosition t = *target;
    _restore_anchor(t.page_index, t.x, t.y, anchor);
    // Scroll bars that came or went settle on the next turn of the event loop; anchor again then.
    QTimer::singleShot(0, this, [this, t, anchor] { _restore_anchor(t.page_index, t.x, t.y, anchor); });
}

void CustomPdfView::_restore_anchor(int page_index, double x, double y, QPointF anchor)
{
    const std::optional<ViewportPosition> now = pdf_to_viewport(*this, page_index, x, y);
    if (!now)
        return;
    // A point now at x = 900 that belongs at 400 scrolls the view 500 to the right. Once it is in
    // place the difference is nil, so a repeated call does no harm.
    scroll_by(horizontalScrollBar(), now->x - anchor.x());
    scroll_by(verticalScrollBar(), now->y - anchor.y());
}

// --- input ---------------------------------------------------------------------------------------------

void CustomPdfView::wheelEvent(QWheelEvent* event)
{
    // The comparison is exact: Ctrl together with another modifier scrolls as usual. Ordinary
    // scrolling also discards a partly collected zoom notch.
    if (event->modifiers() != Qt::ControlModifier) {
        wheel_remainder_ = 0;
        QAbstractScrollArea::wheelEvent(event);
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
    // Three deltas of 50 add up to 150, which makes one step and leaves 30. Division truncates
    // towards zero, so -240 makes two steps out in the same way.
    wheel_remainder_ += delta;
    const int steps = wheel_remainder_ / WHEEL_STEP;
    if (steps == 0)
        return;
    wheel_remainder_ -= steps * WHEEL_STEP;
    zoom_at(event->position(), std::pow(steps > 0 ? ZOOM_IN_STEP : ZOOM_OUT_STEP, std::abs(steps)));
}

void CustomPdfView::mousePressEvent(QMouseEvent* event)
{
    // Dragging pans only at a custom zoom; in the fitting modes the press goes to the base class.
    if (event->button() == Qt::LeftButton && zoom_mode_ == ZoomMode::Custom) {
        panning_ = true;
        last_pan_position_ = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CustomPdfView::mouseMoveEvent(QMouseEvent* event)
{
    if (panning_) {
        const QPoint position = event->position().toPoint();
        const QPoint moved = position - last_pan_position_;
        // Updated on each move, even when a scroll bar is at its end, so turning back moves the
        // page at once.
        last_pan_position_ = position;
        // Subtracted so that the page follows the hand: dragging 10 pixels to the right lowers the
        // scroll value by 10.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CustomPdfView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && panning_) {
        panning_ = false;
        viewport()->setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// --- painting ------------------------------------------------------------------------------------------

void CustomPdfView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Dark));
    // What is sharp is collected afresh by each paint, so a view without pages ends up with
    // `sharp_` false.
    sharp_region_ = QRegion();
    sharp_ = false;
    if (!has_pdf()) {
        if (failed_ && !placeholder_.isEmpty()) {
            painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
            painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                             placeholder_);
        }
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const PageLayouts layouts = PageLayouts::of(*this);
    // `wanted` holds pictures the visible area lacks, `later` the margin around it; they are
    // requested in that order.
    QList<PageImageKey> wanted;
    QList<PageImageKey> later;
    QHash<int, Picture> bases;
    QList<std::pair<int, Picture>> tiles;
    // `_paint_page` reads the old `bases_` and `tiles_` while filling new ones. Swapping them
    // afterwards releases the pictures of pages that have left the view.
    for (int i = 0; i < layouts.pages().size(); ++i)
        _paint_page(painter, layouts, i, wanted, later, bases, tiles);
    bases_ = std::move(bases);
    tiles_ = std::move(tiles);
    QRegion pages;
    for (const PageLayout& page : layouts.pages())
        pages += page.rect.intersected(viewport()->rect());
    // True only when sharp pictures cover each visible pixel of the pages; the background between
    // pages does not count.
    sharp_ = !pages.isEmpty() && (pages - sharp_region_).isEmpty();
    // Margin tiles do not hold completion back.
    const bool complete = wanted.isEmpty();
    PdfRenderService::instance().request(this, wanted + later);
    if (complete && !complete_told_) {
        complete_told_ = true;
        // Deferred to the event loop, so listeners run after this paint has ended.
        QTimer::singleShot(0, this, &CustomPdfView::pictures_complete);
    }
}

// Paints one page in layers: white, then a whole-page picture of any size, then tiles of earlier
// zooms, then tiles of the present zoom. If the sharp whole-page picture is cached it replaces all
// but the white. Along the way it adds missing pictures to the request lists and records what it
// drew for the next paint.
void CustomPdfView::_paint_page(QPainter& painter, const PageLayouts& layouts, int index, QList<PageImageKey>& wanted,
                                QList<PageImageKey>& later, QHash<int, Picture>& bases,
                                QList<std::pair<int, Picture>>& tiles)
{
    const PageLayout& page = layouts.pages()[index];
    const QRect view_rect = viewport()->rect();
    const QRect shown = page.rect.intersected(view_rect);
    if (shown.isEmpty())
        return;
    painter.fillRect(shown, Qt::white);
    const double ratio = devicePixelRatioF();
    const QSize full = page_device_size(page.rect.size(), ratio);
    if (full.isEmpty())
        return;
    PdfRenderService& service = PdfRenderService::instance();
    const PageImageKey whole{document_, page.page_index, full, QRect(QPoint(0, 0), full)};
    const bool in_one = renders_whole(full, page_device_size(view_rect.size(), ratio));
    const QRectF all(0, 0, 1, 1);
    if (in_one) {
        const QImage image = service.cached(whole);
        if (!image.isNull()) {
            draw_part(painter, page.rect, all, image, shown);
            bases.insert(page.page_index, Picture{all, image, full});
            sharp_region_ += shown;
            return;
        }
        wanted << whole;
    }

    // Until the sharp picture comes: the last one of this page, at whatever size.
    Picture base = bases_.value(page.page_index);
    // After a hide or on the first paint the view holds no picture of the page, so any size in the
    // shared cache will do. It is drawn stretched and not counted as sharp.
    if (base.image.isNull())
        if (const auto any = service.page_cache().find_whole_page(document_, page.page_index))
            base = Picture{all, any->second, any->first.full};
    if (!base.image.isNull()) {
        draw_part(painter, page.rect, all, base.image, shown);
        bases.insert(page.page_index, base);
    }
    if (in_one)
        return;

    // Tiles at the exact zoom: what is missing from the view first, in one piece, then the view
    // with a margin around it for panning. Tiles of earlier zooms are shown over the base until the
    // new ones cover the view.
    const QRect page_rect(QPoint(0, 0), full);
    // Converts the visible part from viewport pixels to device pixels within the full page,
    // rounding outwards so no edge is missed. At ratio 1.5, a page starting at -101 with 800
    // pixels shown spans 151.5 to 1351.5, which becomes 151 to 1352.
    const QRect in_view = QRectF((shown.x() - page.rect.x()) * ratio, (shown.y() - page.rect.y()) * ratio,
                                 shown.width() * ratio, shown.height() * ratio)
                              .toAlignedRect()
                              .intersected(page_rect);
    const QList<std::pair<QRect, QImage>> parts = service.tile_cache().parts(document_, page.page_index, full);
    QRegion have;
    for (const auto& [rect, image] : parts)
        have += rect;
    const QRegion missing = QRegion(in_view) - have;
    if (!missing.isEmpty()) {
        // One request covers the bounding box of all gaps, so with an L-shaped gap it also takes
        // in parts already held.
        wanted << PageImageKey{document_, page.page_index, full, tile_around(missing.boundingRect(), full)};
        for (const auto& [at, picture] : tiles_) {
            // Tiles of the present size are left to the loop below, which takes them from the
            // cache.
            if (at != page.page_index || picture.full == full)
                continue;
            draw_part(painter, page.rect, picture.part, picture.image, shown);
            // The limit affects only what is kept for the next paint; older tiles beyond it are
            // still drawn now. Once nothing is missing they are no longer carried over.
            if (tiles.size() < MAX_OLD_TILES)
                tiles.append({at, picture});
        }
    } else {
        // A quarter of the longer viewport side in device pixels: 400 for a viewport of 800 by 600
        // at ratio 2. It is requested only when the view itself is covered.
        const int margin = static_cast<int>(std::max(view_rect.width(), view_rect.height()) * ratio / 4);
        const QRect around = in_view.adjusted(-margin, -margin, margin, margin).intersected(page_rect);
        if (!(QRegion(around) - have).isEmpty())
            later << PageImageKey{document_, page.page_index, full, tile_around(around, full)};
    }
    const QSizeF size(full);
    for (const auto& [rect, image] : parts) {
        if (!rect.intersects(in_view))
            continue;
        // Stored as fractions of the page so the tile can be stretched at a later zoom: x = 1024
        // and width 512 in a page 4096 wide become 0.25 and 0.125.
        const Picture picture{QRectF(rect.x() / size.width(), rect.y() / size.height(), rect.width() / size.width(),
                                     rect.height() / size.height()),
                              image, full};
        draw_part(painter, page.rect, picture.part, picture.image, shown);
        tiles.append({page.page_index, picture});
        const QRectF target(page.rect.x() + rect.x() / ratio, page.rect.y() + rect.y() / ratio, rect.width() / ratio,
                            rect.height() / ratio);
        // Rounded outwards, because tile edges seldom fall on whole viewport pixels at fractional
        // ratios, and a sliver left over would keep `sharp_` false.
        sharp_region_ += target.toAlignedRect().intersected(shown);
    }
}

} // namespace tolvane
