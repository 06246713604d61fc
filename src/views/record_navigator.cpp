/*
 * Turns a record's table name and ids into a visible, selected row in the main window. open_record
 * picks the page by table name, asks the main window to show it, then works down through combos
 * and tables, matching ids and stopping with false at the first step that finds nothing. On the
 * Review page the order is node, deviation, cause, row, because selecting at one level runs the
 * signals the next level depends on. page_of_table is a separate lookup that answers only which
 * page a table belongs to. Nothing is stored here; the state lives in the ReviewApp and its pages.
 */
#include "record_navigator.h"

#include "app/review_app.h"
#include "views/nodes_manager.h"
#include "views/review_manager.h"
#include "widgets/blank_row_table.h"
#include "widgets/scroll_safe_combo_box.h"

#include <QComboBox>
#include <QHash>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

namespace tolvane {

namespace {

// These are positions in app->stacked_widget, so they must follow the order in which the main
// window adds its pages. They start at 1; position 0 is not used here.
enum PageIndex {
    Project = 1,
    Participants = 2,
    Sessions = 3,
    Drawings = 4,
    Documents = 5,
    Nodes = 6,
    Review = 7,
    Actions = 8,
    Reports = 9
};

// Selects the row whose hidden id cell holds `id`, the way a click would (selection signals run).
bool select_row(QTableWidget* table, qint64 id)
{
    if (!table)
        return false;
    // Ids are compared as text because that is how the id cell holds them. A row without an id
    // item, or with an empty one, does not match.
    const QString text = QString::number(id);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, BlankRowTable::ID_COLUMN);
        if (item && item->text() == text) {
            // The current cell should be one the user can see, so the search starts at column 1
            // and skips hidden columns. With column 1 hidden in a four-column table it settles on
            // column 2; it stops at the last column even if that is hidden too.
            int column = 1;
            while (column < table->columnCount() - 1 && table->isColumnHidden(column))
                ++column;
            table->setCurrentCell(row, std::min(column, table->columnCount() - 1));
            table->selectRow(row);
            table->scrollToItem(table->item(row, column), QAbstractItemView::PositionAtCenter);
            table->setFocus();
            return true;
        }
    }
    return false;
}

// Selects the entry whose item data is the id. An unknown id returns false and leaves the current
// choice alone. Choosing the entry that is already current emits no change signal.
bool select_combo_data(QComboBox* combo, qint64 id)
{
    if (!combo)
        return false;
    const int index = combo->findData(QVariant::fromValue(id));
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

// May return null, either for a missing page or for an object name the page does not have;
// select_row treats null as "not found", so callers pass the result straight on.
QTableWidget* page_table(ReviewApp* app, int page, const QString& name)
{
    QWidget* widget = app->stacked_widget->widget(page);
    return widget ? widget->findChild<QTableWidget*>(name) : nullptr;
}

// Any table of the page that lists the record (pages whose tables are not named for this).
bool select_in_any_table(ReviewApp* app, int page, qint64 id)
{
    QWidget* widget = app->stacked_widget->widget(page);
    if (!widget)
        return false;
    // One-column tables are passed over because select_row looks for its visible cell from column
    // 1. The first table that has the id wins.
    for (QTableWidget* table : widget->findChildren<QTableWidget*>())
        if (table->columnCount() > 1 && select_row(table, id))
            return true;
    return false;
}

// No value means the table is not a worksheet table, and open_record goes on to its other cases.
// The name "actions" counts as a worksheet here; open_record has already dealt with actions that
// have no cause.
std::optional<ReviewManager::Sheet> review_sheet(const QString& table)
{
    using Sheet = ReviewManager::Sheet;
    if (table == QStringLiteral("node_deviations"))
        return Sheet::Deviations;
    if (table == QStringLiteral("causes"))
        return Sheet::Causes;
    if (table == QStringLiteral("consequences"))
        return Sheet::Consequences;
    if (table == QStringLiteral("safeguards"))
        return Sheet::Safeguards;
    if (table == QStringLiteral("actions"))
        return Sheet::Actions;
    if (table == QStringLiteral("review_notes"))
        return Sheet::Notes;
    return std::nullopt;
}

// The closeout of an action on the Actions page's Management tab.
bool open_closeout(ReviewApp* app, qint64 action_id)
{
    // The page is requested before the lookup, so the user is taken to Actions even if the action
    // turns out not to be listed.
    app->show_view(Actions);
    QWidget* page = app->stacked_widget->widget(Actions);
    auto* tabs = page ? page->findChild<QTabWidget*>(QStringLiteral("actions_tabs")) : nullptr;
    QWidget* management = page ? page->findChild<QWidget*>(QStringLiteral("management_tab")) : nullptr;
    if (!tabs || !management)
        return false;
    tabs->setCurrentWidget(management);
    return select_combo_data(page->findChild<QComboBox*>(QStringLiteral("closeout_action_combo")), action_id);
}

// Walks the worksheet from the top. For safeguard 40 under cause 15, deviation 7 and node 2, it
// selects node 2 in the combo, then row 7, row 15 and finally row 40 in the Safeguards table. The
// node id is mandatory.
bool open_on_review(ReviewApp* app, const RecordLocation& where, ReviewManager::Sheet sheet)
{
    using Sheet = ReviewManager::Sheet;
    ReviewManager* review = app->review_manager;
    if (!review || !where.node_id)
        return false;
    app->show_view(Review);
    if (!select_combo_data(review->node_selector(), *where.node_id))
        return false;
    // The id to look for at this level is the record's own if it is a deviation, otherwise its
    // parent's. A missing parent id becomes 0, so the walk ends here unless a row carries that id.
    const qint64 deviation = sheet == Sheet::Deviations ? where.id : where.deviation_id.value_or(0);
    if (!select_row(review->table(Sheet::Deviations), deviation))
        return false;
    if (sheet == Sheet::Deviations)
        return true;
    const qint64 cause = sheet == Sheet::Causes ? where.id : where.cause_id.value_or(0);
    if (!select_row(review->table(Sheet::Causes), cause))
        return false;
    if (sheet == Sheet::Causes)
        return true;
    // Everything below the causes arrives here, review notes included, so those records need a
    // matching cause_id as well.
    return select_row(review->table(sheet), where.id);
}

} // namespace

bool open_record(ReviewApp* app, const RecordLocation& where)
{
    if (!app || !app->has_project())
        return false;
    const QString& t = where.table;
    // This test must come before review_sheet, which would send any action to the worksheet. An
    // action without a cause has no row path there and is selected on the Actions page instead.
    if (t == QStringLiteral("actions") && !where.cause_id) {
        app->show_view(Actions);
        return select_row(page_table(app, Actions, QStringLiteral("actions_table")), where.id);
    }
    if (const auto sheet = review_sheet(t))
        return open_on_review(app, where, *sheet);
    if (t == QStringLiteral("nodes") || t == QStringLiteral("node_notes")) {
        app->show_view(Nodes);
        // A node note is reached through its node: the selector gets node_id first, then the
        // note's row is looked up. For a node, the selector is the whole job.
        const qint64 node = t == QStringLiteral("nodes") ? where.id : where.node_id.value_or(0);
        if (!app->nodes_manager ||
            !select_combo_data(app->nodes_manager->page()->findChild<QComboBox*>(QStringLiteral("node_selector")),
                               node))
            return false;
        return t == QStringLiteral("nodes") ||
            select_row(page_table(app, Nodes, QStringLiteral("node_notes_table")), where.id);
    }
    if (t == QStringLiteral("participants")) {
        app->show_view(Participants);
        return select_row(page_table(app, Participants, QStringLiteral("participants_table")), where.id);
    }
    if (t == QStringLiteral("sessions")) {
        app->show_view(Sessions);
        return select_row(page_table(app, Sessions, QStringLiteral("sessions_table")), where.id);
    }
    if (t == QStringLiteral("drawings")) {
        app->show_view(Drawings);
        return select_in_any_table(app, Drawings, where.id);
    }
    if (t == QStringLiteral("documents")) {
        app->show_view(Documents);
        return select_row(page_table(app, Documents, QStringLiteral("documents_table")), where.id);
    }
    if (t == QStringLiteral("action_closeouts") || t == QStringLiteral("action_closeout_attachments")) {
        // The closeout is found through its action, so action_id is required and a closeout's own
        // id is not used. An attachment needs one more step, its row in the attachments table.
        if (!where.action_id || !open_closeout(app, *where.action_id))
            return false;
        return t == QStringLiteral("action_closeouts") ||
            select_row(page_table(app, Actions, QStringLiteral("closeout_attachments_table")), where.id);
    }
    if (t == QStringLiteral("project_info")) {
        app->show_view(Project);
        QWidget* page = app->stacked_widget->widget(Project);
        auto* tabs = page ? page->findChild<QTabWidget*>(QStringLiteral("project_tabs")) : nullptr;
        QWidget* info = page ? page->findChild<QWidget*>(QStringLiteral("project_info_tab")) : nullptr;
        if (!tabs || !info)
            return false;
        // The project details are fields, not rows, so bringing their tab forward is enough and
        // where.id is ignored.
        tabs->setCurrentWidget(info);
        return true;
    }
    if (t == QStringLiteral("general_notes")) {
        app->show_view(Project);
        return select_row(page_table(app, Project, QStringLiteral("general_notes_table")), where.id);
    }
    return false;
}

// Covers more tables than open_record can open: "session_attendance" gives the Sessions page here,
// while open_record returns false for it. The map is built once, on the first call.
std::optional<int> page_of_table(const QString& table)
{
    static const QHash<QString, int> pages = {
        {QStringLiteral("project_info"), Project},
        {QStringLiteral("general_notes"), Project},
        {QStringLiteral("clients"), Project},
        {QStringLiteral("participants"), Participants},
        {QStringLiteral("sessions"), Sessions},
        {QStringLiteral("session_attendance"), Sessions},
        {QStringLiteral("drawings"), Drawings},
        {QStringLiteral("drawing_annotations"), Drawings},
        {QStringLiteral("documents"), Documents},
        {QStringLiteral("document_annotations"), Documents},
        {QStringLiteral("nodes"), Nodes},
        {QStringLiteral("node_notes"), Nodes},
        {QStringLiteral("node_drawings"), Nodes},
        {QStringLiteral("node_deviations"), Review},
        {QStringLiteral("causes"), Review},
        {QStringLiteral("consequences"), Review},
        {QStringLiteral("consequence_category_ratings"), Review},
        {QStringLiteral("safeguards"), Review},
        {QStringLiteral("cause_actions"), Review},
        {QStringLiteral("review_notes"), Review},
        {QStringLiteral("actions"), Actions},
        {QStringLiteral("action_statuses"), Actions},
        {QStringLiteral("action_closeouts"), Actions},
        {QStringLiteral("action_closeout_notes"), Actions},
        {QStringLiteral("action_closeout_attachments"), Actions},
        {QStringLiteral("action_closeout_attachment_annotations"), Actions},
        {QStringLiteral("minutes_revs"), Reports},
        {QStringLiteral("report_templates"), Reports},
    };
    if (const auto it = pages.constFind(table); it != pages.constEnd())
        return *it;
    // The project's risk ranking is edited on the Project page.
    if (table.startsWith(QLatin1String("risk_")))
        return Project;
    return std::nullopt;
}

} // namespace tolvane
