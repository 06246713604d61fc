// The Review page's drawing tabs: the current node's drawings beside the worksheet.
#include "views/review_manager.h"

#include "app/review_app.h"
#include "core/db_operations/drawings.h"
#include "core/db_operations/nodes.h"
#include "core/error_log.h"
#include "views/pdf_list_page.h"
#include "widgets/message_box.h"
#include "widgets/pdf/custom_pdf_view.h"
#include "widgets/pdf/drawing_edit_pane.h"

#include <QHash>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("review_view");
constexpr int STATUS_TIMEOUT_MS = 2000;

// Only the sign counts: 90 gives the clockwise text, -90 the anti-clockwise one, and 0 would also
// read as anti-clockwise.
QString rotated_message(int degrees)
{
    return degrees > 0 ? QStringLiteral("Drawing rotated clockwise successfully")
                       : QStringLiteral("Drawing rotated anti-clockwise successfully");
}

} // namespace

// Leaves just the worksheet at tab 0 and an empty drawing_tabs_, ready for load_drawing_tabs to
// fill again.
void ReviewManager::_remove_drawing_tabs()
{
    // The tab bar must not make a pane for a tab that is about to go.
    const QSignalBlocker blocker(tabs_);
    if (tabs_->currentIndex() > 0)
        tabs_->setCurrentIndex(0);
    // Counting down keeps the indices still to visit valid: with three tabs, 2 goes and then 1.
    // removeTab does not delete the page widget, so the hosts are deleted separately below.
    for (int index = tabs_->count() - 1; index > 0; --index)
        tabs_->removeTab(index);
    // Each pane's view lets go of its document (and its render thread) before the document and
    // its bytes are destroyed; deleting the host deletes the pane with it.
    for (const DrawingTab& tab : std::as_const(drawing_tabs_))
        delete tab.host;
    drawing_tabs_.clear();
}

// Rebuilds the tabs as empty hosts; the PDF bytes are read by _ensure_drawing_pane when a tab is
// first shown. A failure partway is logged and the tabs added so far stay.
void ReviewManager::load_drawing_tabs()
{
    _remove_drawing_tabs();
    if (!current_node_id_ || !window()->has_project())
        return;
    const Connection project = _project();
    try {
        const QList<qint64> linked = get_selected_node_drawings(project, *current_node_id_);
        if (linked.isEmpty())
            return;
        const QSet<qint64> with_pdf = get_drawing_ids_with_pdf(project);
        QHash<qint64, DrawingSummary> drawings;
        for (const DrawingSummary& d : get_drawings(project))
            drawings.insert(d.id, d);
        // Ascending ids fix the tab order whatever order the links come in: 7, 3 gives a tab for 3
        // and then one for 7.
        QList<qint64> ids = linked;
        std::sort(ids.begin(), ids.end());
        for (qint64 id : std::as_const(ids)) {
            if (!with_pdf.contains(id) || !drawings.contains(id))
                continue;
            const DrawingSummary& d = drawings[id];
            QString title = d.title.value_or(QString());
            if (title.isEmpty())
                title = d.drawing_number;
            if (title.isEmpty())
                title = QStringLiteral("Drawing %1").arg(id);
            auto* host = new QWidget;
            host->setObjectName(QStringLiteral("drawing_tab_%1").arg(id));
            auto* layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
            // Appended together with the tab and in the same order, since _ensure_drawing_pane
            // finds entry n behind tab n + 1. A skipped drawing gets neither.
            drawing_tabs_.append({id, host, nullptr});
            const QSignalBlocker blocker(tabs_);
            tabs_->addTab(host, title);
        }
    } catch (const std::exception& e) {
        log_error(project, UNIT, QStringLiteral("load_drawing_tabs"), error_text(e));
    }
}

// Slot of the tab widget's currentChanged. Tab 0, the worksheet, becomes position -1 and is
// ignored, as is a tab whose pane already exists.
void ReviewManager::_ensure_drawing_pane(int tab_index)
{
    const int position = tab_index - 1;
    if (position < 0 || position >= drawing_tabs_.size() || drawing_tabs_.at(position).pane)
        return;
    DrawingTab& tab = drawing_tabs_[position];
    const Connection project = _project();
    try {
        const std::optional<QByteArray> pdf = get_drawing_pdf(project, tab.drawing_id);
        // The pane stays null here, so the next visit to the tab asks the database again.
        if (!pdf || pdf->isEmpty())
            return;
        auto* pane = new DrawingEditPane(project, tab.drawing_id, *pdf, QStringLiteral("drawing"), false, tab.host);
        tab.host->layout()->addWidget(pane);
        tab.pane = pane;
        // Copied because the connections below outlive this call, while the reference tab points
        // into a list that _remove_drawing_tabs clears.
        const qint64 drawing_id = tab.drawing_id;
        connect(pane->viewer(), &QWidget::customContextMenuRequested, this,
                [this, drawing_id, pane](const QPoint& position) {
                    show_viewer_context_menu(position, drawing_id, pane);
                });
        connect(pane, &DrawingEditPane::rotate_requested, this,
                [this, drawing_id, pane](int degrees) { rotate_drawing(drawing_id, pane, degrees); });
    } catch (const std::exception& e) {
        log_error(project, UNIT, QStringLiteral("load_drawing_tabs"), error_text(e));
    }
}

// One entry per tab in tab order, with null for a tab not opened yet, so callers must test each
// pointer.
QList<DrawingEditPane*> ReviewManager::drawing_viewers() const
{
    QList<DrawingEditPane*> panes;
    for (const DrawingTab& tab : drawing_tabs_)
        panes << tab.pane;
    return panes;
}

QList<qint64> ReviewManager::drawing_tab_ids() const
{
    QList<qint64> ids;
    for (const DrawingTab& tab : drawing_tabs_)
        ids << tab.drawing_id;
    return ids;
}

void ReviewManager::show_viewer_context_menu(const QPoint& position, qint64 drawing_id, DrawingEditPane* pane)
{
    if (!pane)
        return;
    exec_pdf_viewer_menu(
        pane, pane->viewer()->mapToGlobal(position),
        [pane] { pane->viewer()->setZoomMode(QPdfView::ZoomMode::FitInView); },
        [&](int degrees) { rotate_drawing(drawing_id, pane, degrees); });
}

// Reached from the context menu and from the pane's rotate_requested. A pane whose owner is
// another drawing is refused, so a rotation cannot land on the wrong one.
void ReviewManager::rotate_drawing(qint64 drawing_id, DrawingEditPane* pane, int degrees)
{
    if (!pane || pane->owner_id() != drawing_id)
        return;
    try {
        // The pane may have been made under an earlier connection, so it is given the current one
        // before it rotates.
        pane->set_project_db(_project());
        if (pane->rotate(degrees))
            window()->statusBar()->showMessage(rotated_message(degrees), STATUS_TIMEOUT_MS);
    } catch (const std::exception& e) {
        log_error(_project(), UNIT, QStringLiteral("rotate_drawing"), error_text(e));
        message_box::warning(page(), QStringLiteral("Rotation Error"),
                             QStringLiteral("Failed to rotate drawing: %1").arg(error_text(e)));
    }
}

} // namespace tolvane
