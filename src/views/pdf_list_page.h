#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPoint;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QWidget;

namespace tolvane {

class BlankRowTable;
class ImportProgressRow;

// The layout the Drawings and Documents pages share: the list of PDFs with Import and Export on the
// left, the viewer (a placeholder until a PDF is shown) on the right.
struct PdfListPage
{
    QTableWidget* table = nullptr;
    BlankRowTable* rows = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* export_button = nullptr;
    ImportProgressRow* progress_row = nullptr;
    QStackedWidget* viewer_stack = nullptr;
    QLabel* placeholder = nullptr;
};

// Builds the page into `page`: `heading` over the table with `headers` (the hidden id column first,
// then three editable text columns), and `placeholder` (rich text) on the viewer side.
PdfListPage build_pdf_list_page(QWidget* page, const QString& heading, const QStringList& headers,
                                const QString& placeholder);

// The viewer's context menu ("Fit to View", "Rotate 90° Clockwise", "Rotate 90° Anti-Clockwise") at
// `global_position`; carries out the choice: `fit()`, or `rotate(90)` / `rotate(-90)`.
void exec_pdf_viewer_menu(QWidget* parent, const QPoint& global_position, const std::function<void()>& fit,
                          const std::function<void(int)>& rotate);

} // namespace tolvane
