/*
 * Assembles the two-sided PDF page from Qt widgets and runs the popup menu of the viewer. Building
 * only creates and arranges: no signals are connected and no rows loaded, so the caller wires the
 * buttons, table and viewer through the pointers it gets back. The menu keeps no state and passes
 * the choice on through two callbacks.
 */
#include "views/pdf_list_page.h"

#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/pdf/import_progress_row.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

constexpr int LIST_SIDE_MIN_WIDTH = 600;
constexpr int MAX_COLUMN_WIDTH = 300;

} // namespace

// The widgets belong to `page` through their Qt parents, so the returned pointers go stale once
// the page is destroyed. `page` must not have a layout yet, and `headers` needs at least four
// entries because columns 1 to 3 are set up by index.
PdfListPage build_pdf_list_page(QWidget* page, const QString& heading, const QStringList& headers,
                                const QString& placeholder)
{
    PdfListPage parts;
    auto* page_layout = new QHBoxLayout(page);
    page_layout->setContentsMargins(4, 4, 4, 4);
    auto* splitter = new QSplitter(Qt::Horizontal, page);
    splitter->setObjectName(QStringLiteral("pdf_page_splitter"));
    page_layout->addWidget(splitter);

    auto* list_side = new QWidget(splitter);
    list_side->setMinimumWidth(LIST_SIDE_MIN_WIDTH);
    auto* list_layout = new QVBoxLayout(list_side);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->addWidget(new QLabel(heading, list_side));

    parts.table = new QTableWidget(list_side);
    parts.table->setObjectName(QStringLiteral("pdf_list_table"));
    parts.rows = new BlankRowTable(parts.table, headers);
    parts.table->setSortingEnabled(false);
    QHeaderView* header = parts.table->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    // Caps the fit-to-contents columns: text that needs 450 pixels gets a 300 pixel column.
    header->setMaximumSectionSize(MAX_COLUMN_WIDTH);
    // The table does not take ownership of a delegate; the parent given here is what frees it.
    auto* delegate = new EnterDelegate(parts.table);
    for (int column = 1; column <= 3; ++column)
        parts.table->setItemDelegateForColumn(column, delegate);
    parts.table->setContextMenuPolicy(Qt::CustomContextMenu);
    list_layout->addWidget(parts.table, 1);

    auto* buttons = new QHBoxLayout;
    parts.import_button = new QPushButton(QStringLiteral("Import"), list_side);
    parts.import_button->setObjectName(QStringLiteral("import_button"));
    parts.export_button = new QPushButton(QStringLiteral("Export"), list_side);
    parts.export_button->setObjectName(QStringLiteral("export_button"));
    parts.progress_row = new ImportProgressRow(list_side);
    parts.progress_row->setObjectName(QStringLiteral("import_progress_row"));
    buttons->addWidget(parts.import_button);
    buttons->addWidget(parts.export_button);
    buttons->addWidget(parts.progress_row);
    buttons->addStretch(1);
    list_layout->addLayout(buttons);

    parts.viewer_stack = new QStackedWidget(splitter);
    parts.viewer_stack->setObjectName(QStringLiteral("viewer_stack"));
    parts.placeholder = new QLabel(placeholder, parts.viewer_stack);
    parts.placeholder->setObjectName(QStringLiteral("viewer_placeholder"));
    parts.placeholder->setTextFormat(Qt::RichText);
    parts.placeholder->setAlignment(Qt::AlignCenter);
    // The first widget added to an empty stack becomes current, so the placeholder shows at once.
    parts.viewer_stack->addWidget(parts.placeholder);

    // This order makes the list index 0 and the viewer index 1, which the stretch factors rely on.
    splitter->addWidget(list_side);
    splitter->addWidget(parts.viewer_stack);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    return parts;
}

void exec_pdf_viewer_menu(QWidget* parent, const QPoint& global_position, const std::function<void()>& fit,
                          const std::function<void(int)>& rotate)
{
    QMenu menu(parent);
    const QAction* fit_action = menu.addAction(QStringLiteral("Fit to View"));
    const QAction* clockwise = menu.addAction(QStringLiteral("Rotate 90° Clockwise"));
    const QAction* anti = menu.addAction(QStringLiteral("Rotate 90° Anti-Clockwise"));
    // Blocks until the menu closes. Dismissing it yields null, which matches no action, so neither
    // callback runs.
    const QAction* chosen = menu.exec(global_position);
    if (chosen == fit_action)
        fit();
    else if (chosen == clockwise)
        rotate(90);
    else if (chosen == anti)
        rotate(-90);
}

} // namespace tolvane
