/*
 * Works out where a PDF view places its pages and converts between page points and viewport
 * pixels. A snapshot of the view's settings is taken first, and the whole layout is computed from
 * that snapshot alone, so it also works without a view. Page sizes are rounded to whole pixels
 * before anything is placed, and the scales are derived back from the rounded sizes. The free
 * functions at the end take a fresh snapshot on each call.
 */
#include "widgets/pdf/pdf_page_layout.h"

#include "widgets/pdf/custom_pdf_view.h"

#include <QPdfPageNavigator>
#include <QScrollBar>

#include <algorithm>

namespace tolvane {

namespace {

// The whole-pixel size a page is drawn at in each zoom mode, with the rounding steps of Qt's
// QSizeF/QSize operations in this order (the layout of a standard PDF view, kept to the pixel).
QSize drawn_size(const LayoutInputs& in, const QSizeF& points)
{
    const double resolution = in.dpi / 72.0;
    switch (in.zoom_mode) {
    case QPdfView::ZoomMode::FitToWidth: {
        QSize size = (points * resolution).toSize();
        if (size.width() <= 0)
            return {};
        // The size is already in whole pixels here and is rounded again after the factor. A page
        // of 612 by 792 points at 96 dpi is first 816 by 1056; a viewport 1000 wide with side
        // margins of 6 leaves 988, so the page becomes 988 by 1279.
        const double factor =
            double(in.viewport.width() - in.margins.left() - in.margins.right()) / double(size.width());
        size *= factor;
        return size;
    }
    case QPdfView::ZoomMode::FitInView: {
        // Height: the viewport less the page spacing (the top and bottom margins are not taken off).
        const QSize available(in.viewport.width() - in.margins.left() - in.margins.right(),
                              in.viewport.height() - in.page_spacing);
        return (points * resolution).toSize().scaled(available, Qt::KeepAspectRatio);
    }
    case QPdfView::ZoomMode::Custom:
        break;
    }
    return (points * resolution * in.zoom_factor).toSize();
}

} // namespace

// All or nothing: the sizes of all pages to lay out are checked before the first is placed, so one
// page without a usable size leaves the layout empty. Callers must expect that.
PageLayouts::PageLayouts(const LayoutInputs& in) : current_page_(in.current_page), dpi_(in.dpi)
{
    const int count = static_cast<int>(in.page_sizes.size());
    if (count == 0 || in.viewport.isEmpty() || in.dpi <= 0)
        return;
    int first = 0;
    int last = count - 1;
    if (!in.multi_page) {
        if (in.current_page < 0 || in.current_page >= count)
            return;
        first = last = in.current_page;
    }
    QList<QSize> sizes;
    sizes.reserve(last - first + 1);
    int widest = 0;
    for (int page = first; page <= last; ++page) {
        const QSizeF& points = in.page_sizes[page];
        if (points.width() <= 0 || points.height() <= 0)
            return;
        const QSize size = drawn_size(in, points);
        if (size.width() <= 0 || size.height() <= 0)
            return;
        sizes.append(size);
        widest = std::max(widest, size.width());
    }
    const int document_width = widest + in.margins.left() + in.margins.right();
    // Pages are centred in the wider of document and viewport. A lone page 800 wide with margins
    // of 6 in a viewport 1000 wide starts at x = 100, before scrolling.
    const int centre_width = std::max(document_width, in.viewport.width());
    int top = in.margins.top();
    pages_.reserve(sizes.size());
    for (int page = first; page <= last; ++page) {
        const QSize size = sizes[page - first];
        PageLayout layout;
        layout.page_index = page;
        layout.page_width = in.page_sizes[page].width();
        layout.page_height = in.page_sizes[page].height();
        layout.rect = QRect(QPoint((centre_width - size.width()) / 2 - in.scroll_x, top - in.scroll_y), size);
        layout.scale_x = size.width() / layout.page_width;
        layout.scale_y = size.height() / layout.page_height;
        pages_.append(layout);
        // The spacing is added after the last page as well, so document_size_ includes it above
        // the bottom margin.
        top += size.height() + in.page_spacing;
    }
    document_size_ = QSize(document_width, top + in.margins.bottom());
}

PageLayouts PageLayouts::of(const CustomPdfView& view)
{
    return PageLayouts(layout_inputs(view));
}

const PageLayout* PageLayouts::find(int page_index) const
{
    if (pages_.isEmpty())
        return nullptr;
    // Laid out pages have consecutive indexes, so the distance from the first one is the list
    // position. With page 5 alone laid out, 5 gives position 0 and 4 gives -1, which is refused
    // below.
    const int index = page_index - pages_.constFirst().page_index;
    if (index < 0 || index >= pages_.size())
        return nullptr;
    return &pages_[index];
}

const PageLayout* PageLayouts::current() const
{
    if (pages_.isEmpty())
        return nullptr;
    if (const PageLayout* page = find(current_page_))
        return page;
    return &pages_.constFirst();
}

// PDF y runs up from the bottom edge and viewport y runs down, hence the subtraction. On a page
// 792 points high drawn at y = 10 with a scale of 2, y = 792 maps to 10 and y = 0 to 1594.
std::optional<ViewportPosition> PageLayouts::to_viewport(int page_index, double x, double y) const
{
    const PageLayout* page = find(page_index);
    if (!page)
        return std::nullopt;
    return ViewportPosition{page->rect.x() + x * page->scale_x, page->rect.y() + (page->page_height - y) * page->scale_y,
                            page->scale()};
}

std::optional<PagePosition> PageLayouts::to_pdf(QPointF point) const
{
    // Pages are stacked top to bottom: skip those that end above the point.
    auto it = std::lower_bound(pages_.cbegin(), pages_.cend(), point.y(), [](const PageLayout& page, double y) {
        return page.rect.y() + page.rect.height() < y;
    });
    for (; it != pages_.cend(); ++it) {
        const PageLayout& page = *it;
        const double rx = point.x() - page.rect.x();
        const double ry = point.y() - page.rect.y();
        // The point lies in the gap above this page, and the pages after it start lower still.
        if (ry < 0)
            break;
        if (rx < 0 || rx > page.rect.width() || ry > page.rect.height())
            continue;
        return PagePosition{page.page_index, rx / page.scale_x, page.page_height - ry / page.scale_y};
    }
    return std::nullopt;
}

LayoutInputs layout_inputs(const CustomPdfView& view)
{
    LayoutInputs in;
    in.page_sizes = view.page_sizes();
    in.current_page = view.pageNavigator() ? view.pageNavigator()->currentPage() : 0;
    in.multi_page = view.pageMode() == QPdfView::PageMode::MultiPage;
    in.zoom_mode = view.zoomMode();
    in.zoom_factor = view.zoomFactor();
    in.viewport = view.viewport()->size();
    in.scroll_x = view.horizontalScrollBar()->value();
    in.scroll_y = view.verticalScrollBar()->value();
    in.margins = view.documentMargins();
    in.page_spacing = view.pageSpacing();
    in.dpi = view.render_dpi();
    return in;
}

double effective_zoom_factor(const CustomPdfView& view)
{
    // In custom zoom the view's own factor made the layout: reading it back from whole-pixel sizes
    // would only add rounding drift to each step.
    if (view.zoomMode() == QPdfView::ZoomMode::Custom)
        return view.zoomFactor();
    const PageLayouts layouts = PageLayouts::of(view);
    const PageLayout* page = layouts.current();
    if (!page || page->scale() <= 0 || layouts.dpi() <= 0)
        return view.zoomFactor();
    // Inverts the layout's points * dpi / 72 * zoom: a scale of 2 pixels per point at 96 dpi is a
    // zoom of 1.5.
    return page->scale() * 72.0 / layouts.dpi();
}

// Lays out the view anew on each call; for many conversions at one moment, build one PageLayouts
// and reuse it.
std::optional<ViewportPosition> pdf_to_viewport(const CustomPdfView& view, int page_index, double x, double y)
{
    return PageLayouts::of(view).to_viewport(page_index, x, y);
}

std::optional<PagePosition> viewport_to_pdf(const CustomPdfView& view, QPointF point)
{
    return PageLayouts::of(view).to_pdf(point);
}

} // namespace tolvane
