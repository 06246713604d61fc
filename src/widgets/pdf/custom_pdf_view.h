#pragma once

#include <QByteArray>
#include <QList>
#include <QPdfView>
#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>

class QBuffer;
class QPdfDocument;

namespace tolvane {

// The application's PDF view: Ctrl + wheel zooms at the cursor, a left drag pans while the zoom is
// custom. It owns the document it shows, so that the bytes and their buffer outlive the document
// (the view renders on its own thread) and page sizes are read once per load.
class CustomPdfView : public QPdfView
{
    Q_OBJECT

public:
    static constexpr double MIN_ZOOM = 0.05;
    static constexpr double ZOOM_IN_STEP = 1.25;
    static constexpr double ZOOM_OUT_STEP = 0.8;
    // The largest page image the view may be asked to render, in device pixels.
    static constexpr int MAX_RENDER_SIDE = 16384;
    static constexpr double MAX_RENDER_PIXELS = 64.0 * 1024 * 1024;

    explicit CustomPdfView(QWidget* parent = nullptr);
    ~CustomPdfView() override;
    Q_DISABLE_COPY_MOVE(CustomPdfView)

    // Shows the PDF in a new document; false (and the placeholder text) when it cannot be opened.
    bool load_pdf(const QByteArray& bytes);
    // Shows nothing.
    void clear_pdf();
    const QByteArray& pdf_bytes() const { return bytes_; }
    bool has_pdf() const { return document() != nullptr; }
    // Displayed page sizes in points (rotation included), read when the PDF was loaded.
    const QList<QSizeF>& page_sizes() const { return page_sizes_; }
    // The dots per inch a custom zoom factor of 1 renders at.
    double render_dpi() const;

    // Shown in place of a PDF that could not be opened.
    void set_placeholder_text(const QString& text);
    QString placeholder_text() const { return placeholder_; }

    // The largest zoom factor that keeps every page's image within the render limits.
    double max_zoom_factor() const;
    // Switches to a custom zoom at `factor`, held within MIN_ZOOM and max_zoom_factor().
    void zoom_to(double factor);
    // Zooms by `step` keeping the page point under `anchor` (viewport pixels) where it is.
    void zoom_at(QPointF anchor, double step);

    bool is_panning() const { return panning_; }

signals:
    // A PDF was loaded (or cleared) and its layout is set.
    void pdf_loaded();
    // The view is being destroyed: the base classes' destructors still send events (focus, child
    // removal), which filters must no longer take for a live view.
    void tearing_down();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _release_document();
    void _restore_anchor(int page_index, double x, double y, QPointF anchor);

    // Declared in the order they must be destroyed in reverse: bytes, buffer, then the document.
    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfDocument> document_;
    QList<QSizeF> page_sizes_;
    QString placeholder_;
    bool failed_ = false;

    int wheel_remainder_ = 0; // wheel angle not yet turned into zoom steps
    bool panning_ = false;
    QPoint last_pan_position_;
};

} // namespace tolvane
