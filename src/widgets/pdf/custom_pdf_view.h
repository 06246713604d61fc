#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QPdfView>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPdfPageNavigator;

namespace tolvane {

struct PageImageKey;
class PageLayouts;

// The application's PDF view: Ctrl + wheel zooms at the cursor, a left drag pans while the zoom is
// custom. It lays pages out as a standard PDF view does (one page, or all pages stacked; fitted in
// view, to width, or at a custom zoom) and draws what the render thread has made of them: a page
// whose picture would be too large is drawn from tiles of the part in view, rendered at the exact
// zoom, so the zoom has no upper limit. While a picture is on its way the page shows the last one
// scaled; the GUI thread never calls the PDF engine.
class CustomPdfView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    using ZoomMode = QPdfView::ZoomMode;
    using PageMode = QPdfView::PageMode;

    static constexpr double MIN_ZOOM = 0.05;
    static constexpr double ZOOM_IN_STEP = 1.25;
    static constexpr double ZOOM_OUT_STEP = 0.8;
    // The longest page side, in device pixels, the engine still places to the pixel (its
    // coordinates are single-precision floats). An A0 sheet reaches it some 18,000 times over fit.
    static constexpr double MAX_PAGE_SIDE = 16777216;

    explicit CustomPdfView(QWidget* parent = nullptr);
    ~CustomPdfView() override;
    Q_DISABLE_COPY_MOVE(CustomPdfView)

    // Shows the PDF; false (and the placeholder text) when it cannot be opened.
    bool load_pdf(const QByteArray& bytes);
    // Shows nothing.
    void clear_pdf();
    const QByteArray& pdf_bytes() const { return bytes_; }
    bool has_pdf() const { return !page_sizes_.isEmpty(); }
    // Displayed page sizes in points (rotation included).
    const QList<QSizeF>& page_sizes() const { return page_sizes_; }
    // The dots per inch a custom zoom factor of 1 renders at.
    double render_dpi() const;
    // Renders, while nothing else waits, the first page of `bytes` as this view would show it
    // fitted in `mode`, so that showing it next paints at once.
    void prefetch(const QByteArray& bytes, ZoomMode mode) const;

    // Shown in place of a PDF that could not be opened.
    void set_placeholder_text(const QString& text);
    QString placeholder_text() const { return placeholder_; }

    PageMode pageMode() const { return page_mode_; }
    void setPageMode(PageMode mode);
    ZoomMode zoomMode() const { return zoom_mode_; }
    void setZoomMode(ZoomMode mode);
    double zoomFactor() const { return zoom_factor_; }
    void setZoomFactor(double factor);
    QMargins documentMargins() const { return margins_; }
    int pageSpacing() const { return page_spacing_; }
    QPdfPageNavigator* pageNavigator() const { return navigator_; }

    // The largest zoom factor that keeps every page within MAX_PAGE_SIDE.
    double max_zoom_factor() const;
    // Switches to a custom zoom at `factor`, at least MIN_ZOOM.
    void zoom_to(double factor);
    // Zooms by `step` keeping the page point under `anchor` (viewport pixels) where it is.
    void zoom_at(QPointF anchor, double step);

    bool is_panning() const { return panning_; }

    // What the last paint drew at the exact zoom, in viewport pixels (pages whose sharp pictures
    // have not arrived yet are left out).
    QRegion sharp_region() const { return sharp_region_; }
    // Whether the last paint drew every page in view at the exact zoom.
    bool is_sharp() const { return sharp_; }

signals:
    // A PDF was loaded (or cleared) and its layout is set.
    void pdf_loaded();
    // The view is being destroyed: the base classes' destructors still send events (focus, child
    // removal), which filters must no longer take for a live view.
    void tearing_down();
    // Every page in view is drawn sharp, for the first time since the PDF was loaded.
    void pictures_complete();
    void zoomFactorChanged(double factor);
    void zoomModeChanged(ZoomMode mode);
    void pageModeChanged(PageMode mode);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Picture
    {
        QRectF part; // of the page, as fractions of its width and height
        QImage image;
        QSize full; // device pixels of the whole page image it was cut from
    };

    void _release_document();
    void _restore_anchor(int page_index, double x, double y, QPointF anchor);
    void _relayout();
    void _follow_current_page();
    void _on_current_page_changed(int page);
    void _on_opened(quint64 document, bool ok);
    void _on_rendered(const PageImageKey& key);
    // Draws one page with the best pictures at hand; what it lacks goes to `wanted`, and the margin
    // around the view to `later`.
    void _paint_page(QPainter& painter, const PageLayouts& layouts, int index, QList<PageImageKey>& wanted,
                     QList<PageImageKey>& later, QHash<int, Picture>& bases, QList<std::pair<int, Picture>>& tiles);

    QByteArray bytes_;
    quint64 document_ = 0; // fingerprint of the bytes open on the render thread; 0 when none
    QList<QSizeF> page_sizes_;
    QString placeholder_;
    bool failed_ = false;

    PageMode page_mode_ = PageMode::SinglePage;
    ZoomMode zoom_mode_ = ZoomMode::Custom;
    double zoom_factor_ = 1;
    QMargins margins_{6, 6, 6, 6};
    int page_spacing_ = 3;
    QPdfPageNavigator* navigator_ = nullptr;
    bool following_scroll_ = false;

    // What the last paint drew of each page: its whole picture (at any size) and the tiles taken at
    // the exact zoom, shown scaled until sharper ones come.
    QHash<int, Picture> bases_;
    QList<std::pair<int, Picture>> tiles_;
    QRegion sharp_region_;
    bool sharp_ = false;
    bool complete_told_ = false;

    int wheel_remainder_ = 0; // wheel angle not yet turned into zoom steps
    bool panning_ = false;
    QPoint last_pan_position_;
};

} // namespace tolvane
