#pragma once

#include "views/page_manager.h"
#include "views/pdf_list_page.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QPoint;
class QTableWidgetItem;

namespace tolvane {

class Connection;
class DrawingEditPane;
class PdfImportController;

// The Documents page: one row per reference document (number, revision, description) holding the
// whole PDF, shown beside the list with all its pages in an edit pane for mark-up and turning.
// The list is in creation order.
class DocumentsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentsManager)

public:
    explicit DocumentsManager(ReviewApp* window);

    QWidget* documents_page() const { return page(); }
    PdfImportController* import_controller() const { return import_controller_; }
    QTableWidget* table() const { return parts_.table; }
    QPushButton* import_button() const { return parts_.import_button; }
    QPushButton* export_button() const { return parts_.export_button; }
    QStackedWidget* viewer_stack() const { return parts_.viewer_stack; }
    QLabel* placeholder() const { return parts_.placeholder; }
    DrawingEditPane* pane() const { return pane_; }
    bool showing_pane() const;
    std::optional<qint64> shown_document() const { return shown_id_; }

    // Reloads the list. With a row, that document (the last for a negative value) becomes current;
    // without, the current row stays, or the first document becomes current when none is.
    void load_documents(std::optional<int> select_row = std::nullopt);
    void load_document_pdf(int row);

    void import_pdfs();
    void replace_document();
    void clear_all();
    void rotate_document(int degrees);
    void fit_to_view();
    void export_documents();

    bool store_imported_file(const QString& path, const QByteArray& bytes, const QString& error);
    bool store_replacement(qint64 document_id, const QString& path, const QByteArray& bytes, const QString& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _show_placeholder();
    void _select(int row);
    void _handle_item_changed(QTableWidgetItem* item);
    void _delete_document(qint64 id);
    void _show_table_menu(const QPoint& position);
    void _show_viewer_menu(const QPoint& position);
    void _set_buttons_enabled(bool enabled);
    void _status(const QString& text);
    // The page's own failures go to the main database's error log, and to a warning when `title` is set.
    void _fail(const char* function, const QString& title, const QString& text, const QString& error);
    Connection _project() const;

    PdfListPage parts_;
    PdfImportController* import_controller_ = nullptr;
    DrawingEditPane* pane_ = nullptr;
    std::optional<qint64> shown_id_;
};

} // namespace tolvane
