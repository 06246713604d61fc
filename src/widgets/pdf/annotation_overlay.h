#pragma once

#include "core/db_operations/annotations.h"
#include "widgets/finish_editing.h"
#include "widgets/pdf/pdf_page_layout.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace tolvane {

class CustomPdfView;

// What the overlay hands on; it stores nothing itself. The first five are required.
struct AnnotationOverlayCallbacks
{
    std::function<std::optional<AnnotationRecord>(int page_index, double x, double y, const QString& text)>
        on_commit_text;
    std::function<void(qint64 id, const QString& text)> on_update_text;
    std::function<void(qint64 id, double x, double y)> on_move_annotation;
    std::function<void(qint64 id)> on_delete_annotation;
    std::function<void()> on_exit_text_mode;
    std::function<void(const std::optional<AnnotationRecord>& record)> on_selection_changed;
    std::function<void(qint64 id, const std::optional<QString>& colour, std::optional<double> size,
                       const std::optional<QString>& arrow)>
        on_restyle_annotation;
    std::function<std::optional<AnnotationRecord>(int page_index, double x1, double y1, double x2, double y2,
                                                  const QString& arrow)>
        on_commit_line;
    std::function<void(qint64 id, double x, double y, double x2, double y2)> on_update_line_geometry;
};

// A transparent layer over a PDF view's viewport that paints one owner's mark-up and carries all
// mouse and keyboard work on it: selecting, moving, dragging line ends, placing and editing labels,
// drawing lines and deleting. Positions stay in page points and are converted at each use, so the
// mark-up follows zoom, scrolling, resizing and page changes.
class AnnotationOverlay final : public QWidget, public InlineEditorHost
{
    Q_OBJECT

public:
    static constexpr int DRAG_THRESHOLD = 5;
    static constexpr int SELECTION_PADDING = 3;
    static constexpr double LINE_HIT_TOLERANCE = 6;
    static constexpr double HANDLE_HALF_SIZE = 4;
    static constexpr double HANDLE_HIT_DISTANCE = 8;
    static constexpr double ARROW_SPREAD_DEGREES = 26;
    static inline const QColor SELECTION_COLOUR{0x00, 0x78, 0xD4};
    static constexpr double DEFAULT_TEXT_SIZE = 12;
    static constexpr double DEFAULT_LINE_WIDTH = 2;

    AnnotationOverlay(CustomPdfView* view, AnnotationOverlayCallbacks callbacks);
    ~AnnotationOverlay() override;
    Q_DISABLE_COPY_MOVE(AnnotationOverlay)

    // Replaces the records; a selection whose record is gone is dropped.
    void set_annotations(const QList<AnnotationRecord>& records);
    void add_annotation(const AnnotationRecord& record);
    const QList<AnnotationRecord>& annotations() const { return records_; }

    void set_text_mode(bool on);
    // A style ("none", "end" or "both") turns line mode on with it; none turns it off.
    void set_line_mode(const std::optional<QString>& style);
    bool text_mode() const { return text_mode_; }
    bool line_mode() const { return line_mode_; }
    QString line_style() const { return line_style_; }

    std::optional<AnnotationRecord> selected_annotation() const;
    // Writes the given values into the selected record and hands them on.
    void restyle_selected(const std::optional<QString>& colour, std::optional<double> size,
                          const std::optional<QString>& arrow);

    // The open inline label editor, if any.
    QLineEdit* inline_editor() const;
    // Stores what the label editor holds, as Return would; nothing when no editor is open.
    void commit_inline_editor() override;

    // The length of an arrow head on a segment of `segment` pixels drawn `width` pixels wide on a page
    // shown at `scale` pixels per point: 12 points, or five line widths when more, and never more
    // than half the segment.
    static double arrow_head_length(double segment, double width, double scale);

    // The viewport rectangle of a label's text (before its rotation), for tests and tools.
    std::optional<QRectF> label_box(qint64 id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class End { Start, End };
    struct Press
    {
        qint64 id = 0;
        QPointF position;
        QPointF current;
        bool moved = false;
        std::optional<PagePosition> page_point; // a line's press point
        double x = 0, y = 0, x2 = 0, y2 = 0;    // a line's ends at the press
        QPointF offset;                         // a label's press point less its anchor
    };
    struct EndDrag
    {
        qint64 id = 0;
        End end = End::Start;
        QPointF current;
    };
    struct LineDraw
    {
        PagePosition start;
        QPointF current;
    };
    struct Label
    {
        QTransform frame; // label space (baseline-left origin) to viewport
        QRectF box;       // the text's box in label space
        QFont font;
    };
    struct TextBox
    {
        QString text;
        double pixels = 0;
        QRectF box;
    };

    bool _mouse_press(QMouseEvent* event);
    bool _mouse_double_click(QMouseEvent* event);
    bool _mouse_move(QMouseEvent* event);
    bool _mouse_release(QMouseEvent* event);
    bool _key_press(QKeyEvent* event);
    bool _wants_key(QKeyEvent* event) const;

    int _index_of(qint64 id) const;
    AnnotationRecord* _record(qint64 id);
    void _set_selection(std::optional<qint64> id);
    void _drop_vanished_state();

    std::optional<qint64> _hit(const PageLayouts& layouts, QPointF point) const;
    std::optional<End> _handle_at(const PageLayouts& layouts, QPointF point) const;
    QFont _label_font(double pixels) const;
    QRectF _text_box(const AnnotationRecord& record, double pixels) const;
    std::optional<Label> _label(const AnnotationRecord& record, const PageLayouts& layouts, bool with_font) const;
    std::optional<QPointF> _label_anchor(const AnnotationRecord& record, const PageLayouts& layouts) const;
    std::optional<QLineF> _line_ends(const AnnotationRecord& record, const PageLayouts& layouts) const;
    QRect _bounds(const AnnotationRecord& record, const PageLayouts& layouts) const;
    QRect _moving_bounds(const PageLayouts& layouts) const;
    void _update_moving();

    void _open_editor(QPointF at, const PagePosition& page_point, std::optional<qint64> record_id,
                      const QString& text);
    void _commit_editor(QLineEdit* editor);
    void _close_editor();

    CustomPdfView* view_;
    QWidget* viewport_; // compared with, never called through, in the event filter
    AnnotationOverlayCallbacks callbacks_;
    QList<AnnotationRecord> records_;
    std::optional<qint64> selected_;
    bool text_mode_ = false;
    bool line_mode_ = false;
    QString line_style_ = QStringLiteral("none");

    std::optional<Press> press_;
    std::optional<EndDrag> end_drag_;
    std::optional<LineDraw> line_draw_;
    QRect moving_bounds_; // where the record in motion was last painted

    QPointer<QLineEdit> editor_;
    std::optional<PagePosition> editor_point_;
    std::optional<qint64> editor_record_;

    mutable QHash<qint64, TextBox> text_boxes_;
};

} // namespace tolvane
