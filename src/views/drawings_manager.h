#pragma once

#include "views/page_manager.h"
#include "views/pdf_list_page.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QPoint;
class QTableWidgetItem;
class QTimer;

namespace tolvane {

class Connection;
class DrawingEditPane;
class PdfImportController;

// The Drawings page: one row per drawing (number, revision, title) and, beside the list, the
// selected drawing's sheet in an edit pane for mark-up and turning. Imports split PDFs into one
// drawing per page on a background thread.
class DrawingsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DrawingsManager)

public:
    explicit DrawingsManager(ReviewApp* window);

    QWidget* drawings_page() const { return page(); }
    PdfImportController* import_controller() const { return import_controller_; }
    QTableWidget* table() const { return parts_.table; }
    QPushButton* import_button() const { return parts_.import_button; }
    QPushButton* export_button() const { return parts_.export_button; }
    QStackedWidget* viewer_stack() const { return parts_.viewer_stack; }
    QLabel* placeholder() const { return parts_.placeholder; }
    // Created with the first drawing shown, then reused; null before.
    DrawingEditPane* pane() const { return pane_; }
    bool showing_pane() const;

    // Reloads the list; the drawing at `select_row` (the last for a negative value) becomes current.
    void load_drawings(int select_row = 0);
    // Shows the drawing of the table row, or the placeholder.
    void load_drawing_pdf(int row);

    void import_pdfs();
    void replace_drawing();
    void clear_all();
    // The viewer menu's turns: 90 clockwise, -90 anti-clockwise.
    void rotate_drawing(int degrees);
    void fit_to_view();
    void export_drawings();
    void move_drawing_up();
    void move_drawing_down();

    // The store steps of an import and a replacement, as the import controller calls them.
    bool store_imported_file(const QString& path, const QByteArray& bytes, const QString& error);
    bool store_replacement(qint64 drawing_id, int row, const QString& path, const QByteArray& bytes,
                           const QString& error);

private:
    void _show_placeholder();
    void _handle_item_changed(QTableWidgetItem* item);
    void _delete_drawing(int row, qint64 id);
    bool _swap(qint64 moved_id, qint64 neighbour_id);
    void _show_table_menu(const QPoint& position);
    void _show_viewer_menu(const QPoint& position);
    void _prefetch_next();
    void _set_buttons_enabled(bool enabled);
    void _status(const QString& text);
    void _log(const char* function, const QString& text) const;
    Connection _project() const;

    static constexpr int PREFETCH_DELAY_MS = 400;

    PdfListPage parts_;
    QTimer* prefetch_timer_ = nullptr;
    PdfImportController* import_controller_ = nullptr;
    DrawingEditPane* pane_ = nullptr;
    // The drawing the pane shows, and its table row, while the pane is shown.
    std::optional<qint64> shown_id_;
};

} // namespace tolvane
