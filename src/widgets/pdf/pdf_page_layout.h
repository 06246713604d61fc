#pragma once

#include <QList>
#include <QMargins>
#include <QPdfView>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace tolvane {

class CustomPdfView;

// Where the view has drawn one page: its size in points and the rectangle it fills in viewport
// pixels. The view lays pages out on whole pixels, so width and height scale separately.
struct PageLayout
{
    int page_index = 0;
    double page_width = 0;  // points
    double page_height = 0; // points
    QRect rect;             // viewport pixels
    double scale_x = 0;     // viewport pixels per point
    double scale_y = 0;

    double offset_x() const { return rect.x(); }
    double offset_y() const { return rect.y(); }
    // One figure for sizes drawn on the page (text, line widths).
    double scale() const { return (scale_x + scale_y) / 2; }
};

struct ViewportPosition
{
    double x = 0;
    double y = 0;
    double scale = 0; // viewport pixels per point
};

struct PagePosition
{
    int page_index = 0;
    double x = 0; // points from the page's left edge
    double y = 0; // points from the page's bottom edge
};

// Everything the view's layout depends on, read at one moment.
struct LayoutInputs
{
    QList<QSizeF> page_sizes; // points, as displayed
    int current_page = 0;
    bool multi_page = false;
    QPdfView::ZoomMode zoom_mode = QPdfView::ZoomMode::Custom;
    double zoom_factor = 1;
    QSize viewport;
    int scroll_x = 0;
    int scroll_y = 0;
    QMargins margins{6, 6, 6, 6};
    int page_spacing = 3;
    double dpi = 96; // the dots per inch the view renders at
};

// The view's page layout at one moment, with the conversions between page points and viewport
// pixels. The view draws its pages where this places them, so mark-up lands on what is drawn.
class PageLayouts
{
public:
    PageLayouts() = default;
    explicit PageLayouts(const LayoutInputs& inputs);
    static PageLayouts of(const CustomPdfView& view);

    const QList<PageLayout>& pages() const { return pages_; }
    bool empty() const { return pages_.isEmpty(); }
    const PageLayout* find(int page_index) const;
    // The navigator's current page in a stack of pages, else the one laid out page.
    const PageLayout* current() const;
    double dpi() const { return dpi_; }
    // The size of everything laid out, margins included, which the scroll ranges span.
    QSize document_size() const { return document_size_; }

    std::optional<ViewportPosition> to_viewport(int page_index, double x, double y) const;
    // The first page whose drawn rectangle holds the point (its right and bottom edges included).
    std::optional<PagePosition> to_pdf(QPointF point) const;

private:
    QList<PageLayout> pages_;
    int current_page_ = 0;
    double dpi_ = 96;
    QSize document_size_;
};

LayoutInputs layout_inputs(const CustomPdfView& view);

// The custom zoom factor that shows the current page at the scale now on screen, whatever the zoom
// mode; the view's own factor when nothing is laid out.
double effective_zoom_factor(const CustomPdfView& view);
// Null when the page is not laid out (in single-page mode every page but the current one).
std::optional<ViewportPosition> pdf_to_viewport(const CustomPdfView& view, int page_index, double x, double y);
// Null over margins and the gaps between pages.
std::optional<PagePosition> viewport_to_pdf(const CustomPdfView& view, QPointF point);

} // namespace tolvane
