#pragma once

#include "core/connection.h"
#include "core/db_operations/annotations.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QMenu;
class QToolBar;
class QToolButton;

namespace tolvane {

class AnnotationOverlay;
class CustomPdfView;

// Shows one owner's stored PDF ("drawing", "document" or "attachment") with its mark-up and lets the
// user add, move, restyle, edit and delete labels and lines; every change is written to the project
// file at once. Drawings show one page at a time, documents and attachments all pages stacked.
class DrawingEditPane final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString DEFAULT_COLOUR = QStringLiteral("#FF0000");
    static constexpr int DEFAULT_TEXT_SIZE = 12;
    static constexpr int DEFAULT_LINE_WIDTH = 2;
    static inline const QStringList BASIC_COLOURS{
        QStringLiteral("#000000"), QStringLiteral("#808080"), QStringLiteral("#800000"), QStringLiteral("#FF0000"),
        QStringLiteral("#808000"), QStringLiteral("#FFFF00"), QStringLiteral("#008000"), QStringLiteral("#00FF00"),
        QStringLiteral("#008080"), QStringLiteral("#00FFFF"), QStringLiteral("#000080"), QStringLiteral("#0000FF"),
        QStringLiteral("#800080"), QStringLiteral("#FF00FF"), QStringLiteral("#C0C0C0"), QStringLiteral("#FFFFFF")};
    static inline const QStringList SIZE_PRESETS{
        QStringLiteral("1"),  QStringLiteral("2"),  QStringLiteral("4"),  QStringLiteral("6"),
        QStringLiteral("8"),  QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14"),
        QStringLiteral("18"), QStringLiteral("24"), QStringLiteral("36")};
    // Shown instead of a PDF that cannot be opened.
    static inline const QString UNREADABLE_PDF_TEXT = QStringLiteral("This PDF could not be opened.");

    DrawingEditPane(const Connection& project_db, qint64 owner_id, const QByteArray& pdf,
                    const QString& owner_kind = QStringLiteral("drawing"), bool multi_page = false,
                    QWidget* parent = nullptr);
    ~DrawingEditPane() override;
    Q_DISABLE_COPY_MOVE(DrawingEditPane)

    CustomPdfView* viewer() const { return viewer_; }
    QWidget* viewport() const;
    AnnotationOverlay* overlay() const { return overlay_; }
    const Connection& project_db() const { return project_db_; }
    void set_project_db(const Connection& project_db) { project_db_ = project_db; }
    QString owner_kind() const { return owner_kind_; }
    qint64 owner_id() const { return owner_id_; }
    bool multi_page() const { return multi_page_; }

    // Switches to another owner of the same kind: tools off, its PDF fitted, its mark-up shown.
    void load_owner(qint64 owner_id, const QByteArray& pdf);
    void load_drawing(qint64 drawing_id, const QByteArray& pdf) { load_owner(drawing_id, pdf); }
    // Shows new bytes for the same owner, keeping zoom mode and mark-up.
    void reload_pdf(const QByteArray& pdf);
    // Turns the owner's stored PDF and its mark-up by `degrees` (a signed multiple of 90) in one
    // transaction and shows the result. Gives the new bytes, or nothing when the owner has no PDF.
    // Raises PdfError when the PDF cannot be turned and DbError when it cannot be stored; then
    // nothing has changed.
    std::optional<QByteArray> rotate(int degrees);
    void zoom_in();
    void zoom_out();
    void fit_to_view();

    QString current_colour() const { return colour_; }
    int current_size() const { return size_; }
    QString current_line_style() const { return line_style_; }

signals:
    // The tool bar's turn buttons ask the page that shows the pane to turn it, so that the turn is
    // confirmed, reported and logged as that page's own. A pane nobody listens to turns itself.
    void rotate_requested(int degrees);

private:
    void _build_tool_bar();
    QWidget* _build_colour_grid(QMenu* menu);
    void _load_annotations(const char* function);
    void _store_failed();
    void _apply_fit();

    void _on_text_tool(bool on);
    void _on_line_tool(bool on);
    void _on_line_style_picked(const QString& style);
    void _activate_line_tool(const QString& style);
    void _show_line_style(const QString& style);
    void _on_exit_text_mode();
    void _on_colour_picked(const QString& colour);
    void _on_size_text(const QString& text);
    void _show_size(int size);
    void _on_selection_changed(const std::optional<AnnotationRecord>& record);
    void _rotate_from_tool_bar(int degrees);

    std::optional<AnnotationRecord> _insert(AnnotationRecord record);
    std::optional<AnnotationRecord> _commit_text(int page, double x, double y, const QString& text);
    std::optional<AnnotationRecord> _commit_line(int page, double x1, double y1, double x2, double y2,
                                                 const QString& arrow);
    void _update(qint64 id, const AnnotationChanges& changes);

    Connection project_db_;
    qint64 owner_id_;
    QString owner_kind_;
    bool multi_page_;
    QString colour_ = DEFAULT_COLOUR;
    int size_ = DEFAULT_TEXT_SIZE;
    QString line_style_ = QStringLiteral("none");

    QToolBar* tool_bar_ = nullptr;
    QAction* text_action_ = nullptr;
    QToolButton* line_button_ = nullptr;
    QActionGroup* line_styles_ = nullptr;
    QToolButton* colour_button_ = nullptr;
    QComboBox* size_box_ = nullptr;
    CustomPdfView* viewer_ = nullptr;
    AnnotationOverlay* overlay_ = nullptr;
};

} // namespace tolvane
