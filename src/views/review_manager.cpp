/*
 * Runs a page of linked worksheet tables: choosing a node fills the deviations, choosing a
 * deviation fills its causes, and choosing a cause fills the consequences, safeguards, actions,
 * notes and ratings. The current ids are the shared state: loaders read their parent's id, and
 * leaving a parent clears what hangs below it. The pick lists under four of the tables are merely
 * marked while a ListBatch is open and are reloaded when the outermost batch ends. Database reads
 * for the tables run inside _guard, which logs a failure instead of letting it escape into Qt's
 * event loop.
 */
#include "views/review_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "views/project_manager.h"
#include "views/review_pick_list.h"
#include "views/review_risk_panel.h"
#include "views/review_text_size_bar.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"
#include "widgets/multi_line_delegate.h"
#include "widgets/pdf/drawing_edit_pane.h"
#include "widgets/scroll_safe_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Room for the scroll bar and the frame of the node list beside the longest name.
constexpr int NODE_LIST_MARGIN = 40;

const QString UNIT = QStringLiteral("review_view");

// The enum value is the slot number in lists_pending_ and in the handler table of _build_sheet, so
// the order of the enumerators matters.
constexpr std::size_t index_of(ReviewManager::Sheet sheet)
{
    return static_cast<std::size_t>(sheet);
}

} // namespace

// Batches nest by counting: load_review opens one at depth 1, load_deviations inside it makes 2,
// and the lists are read when the count is back at 0.
ReviewManager::ListBatch::ListBatch(ReviewManager* manager)
    : manager_(manager)
{
    ++manager_->list_batch_depth_;
}

// Runs during stack unwinding too, so a load that throws halfway still lowers the depth and still
// reloads the lists it had marked.
ReviewManager::ListBatch::~ListBatch()
{
    if (--manager_->list_batch_depth_ == 0)
        manager_->_flush_lists();
}

ReviewManager::ReviewManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("review_page"))
{
    _build_page();
    // Save As gives the page a new connection while its drawing tabs stay on screen.
    connect(window, &ReviewApp::project_connection_changed, this, [this] {
        // A tab not opened yet holds a null pane and needs nothing here, since
        // _ensure_drawing_pane takes the connection current at that time.
        if (this->window()->has_project())
            for (DrawingEditPane* pane : drawing_viewers())
                if (pane)
                    pane->set_project_db(this->window()->project_db);
    });
}

// Asked afresh for every read and write instead of being kept in a member, so the page follows the
// window when its connection is replaced.
Connection ReviewManager::_project() const
{
    return window()->project_db;
}

// Runs the body at once, so lambdas may capture locals by reference. The first exception skips the
// rest of the body, and state changed before it stays changed. NotStoredError has to be caught
// ahead of the general handler, which logs without telling the user.
void ReviewManager::_guard(const char* function, const std::function<void()>& body)
{
    try {
        body();
    } catch (const NotStoredError& e) {
        // The file refused a write: the user must know the entry is not in the study.
        log_error(_project(), UNIT, QString::fromLatin1(function), error_text(e));
        message_box::not_saved(page(), error_text(e));
    } catch (const std::exception& e) {
        log_error(_project(), UNIT, QString::fromLatin1(function), error_text(e));
    }
}

QTableWidget* ReviewManager::table(Sheet sheet) const
{
    return _sheet(sheet).table;
}

// _build_page makes lists for Causes, Consequences, Safeguards and Actions, so there is none to
// expect for Deviations and Notes.
ReviewPickList* ReviewManager::pick_list(Sheet sheet) const
{
    return _sheet(sheet).list;
}

// Finds the sheet by comparing table pointers; an object that is not one of the worksheet tables
// gives nullopt, which callers must handle.
std::optional<ReviewManager::Sheet> ReviewManager::_sheet_of(const QObject* object) const
{
    for (int i = 0; i < SHEET_COUNT; ++i)
        if (sheets_[static_cast<std::size_t>(i)].table == object)
            return static_cast<Sheet>(i);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Building the page

QWidget* ReviewManager::_build_sheet(Sheet sheet, const QString& name, const QStringList& headers)
{
    WorksheetTable& s = _sheet(sheet);
    s.table = new QTableWidget();
    s.table->setObjectName(name + QStringLiteral("_table"));
    s.rows = new BlankRowTable(s.table, headers);
    s.rows->set_enter_advances(false); // Enter moves down a row here, handled by the page
    // A table without rows has no parent to write under: say what to choose first.
    switch (sheet) {
    case Sheet::Deviations:
        s.rows->set_empty_hint(QStringLiteral("No nodes yet: add nodes on the Nodes page, then type deviations here "
                                              "or add them from a deviation list"));
        break;
    case Sheet::Causes: s.rows->set_empty_hint(QStringLiteral("Select or add a deviation first")); break;
    default: s.rows->set_empty_hint(QStringLiteral("Select or add a cause first")); break;
    }
    // The text column comes after the ID, but Actions has its number column in between: ID, #,
    // text gives 2, while ID, text gives 1.
    s.editable_column = sheet == Sheet::Actions ? 2 : 1;
    s.table->setWordWrap(true);
    s.table->verticalHeader()->setVisible(false);
    s.table->setSortingEnabled(false);

    // The delegates pass Tab on to the page, because moving on may mean leaving the table that the
    // delegate edits.
    const TabHandler on_tab = [this](QTableWidget* table, bool forward) { return _advance_table(table, forward); };
    if (sheet == Sheet::Deviations) {
        s.table->setItemDelegateForColumn(s.editable_column, new EnterDelegate(s.table, on_tab));
    } else {
        auto* delegate = new MultiLineDelegate(s.table, on_tab);
        s.table->setItemDelegateForColumn(s.editable_column, delegate);
        QTableWidget* table = s.table;
        // A multi-line entry can change height while it is being typed, so its row is resized to
        // follow the editor.
        connect(delegate, &MultiLineDelegate::rowSizeHintChanged, table, &QTableWidget::resizeRowToContents);
    }
    if (sheet == Sheet::Actions)
        s.table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Wrapped rows follow the column width.
    QTableWidget* table = s.table;
    // Resizing column 0, the ID, leaves the wrapped text as it is, so it triggers no new row
    // heights. The table is the connection's context object, which ends the connection along with
    // it.
    connect(s.table->horizontalHeader(), &QHeaderView::sectionResized, table,
            [table](int column) {
                if (column > 0)
                    table->resizeRowsToContents();
            });
    s.table->installEventFilter(this);

    struct Handlers
    {
        void (ReviewManager::*changed)(QTableWidgetItem*);
        void (ReviewManager::*selected)();
    };
    // The entries must stand in the order of the Sheet enumerators. A sheet added without an entry
    // would get null member pointers, because the array fills up its missing elements with them.
    static constexpr std::array<Handlers, SHEET_COUNT> handlers{{
        {&ReviewManager::handle_deviation_change, &ReviewManager::load_selected_deviation},
        {&ReviewManager::handle_cause_change, &ReviewManager::load_selected_cause},
        {&ReviewManager::handle_consequence_change, &ReviewManager::load_selected_consequence},
        {&ReviewManager::handle_safeguard_change, &ReviewManager::load_selected_safeguard},
        {&ReviewManager::handle_action_change, &ReviewManager::load_selected_action},
        {&ReviewManager::handle_note_change, &ReviewManager::load_selected_note},
    }};
    const Handlers& h = handlers[index_of(sheet)];
    // itemChanged also fires for changes made by code, so code that touches cells without meaning
    // an edit has to block the table's signals, as _lock_number_cells does.
    connect(s.table, &QTableWidget::itemChanged, this, h.changed);
    connect(s.table->selectionModel(), &QItemSelectionModel::selectionChanged, this, h.selected);
    return s.table;
}

void ReviewManager::_build_page()
{
    auto* page_layout = new QVBoxLayout(page());
    page_layout->setContentsMargins(4, 4, 4, 4);
    tabs_ = new QTabWidget(page());
    tabs_->setObjectName(QStringLiteral("review_tabs"));
    page_layout->addWidget(tabs_);
    review_tab_ = new QWidget();
    review_tab_->setObjectName(QStringLiteral("review_tab"));
    // Has to stay the first tab: the drawing tab code takes index 0 for the worksheet and counts
    // the drawings from 1.
    tabs_->addTab(review_tab_, QStringLiteral("Review"));
    connect(tabs_, &QTabWidget::currentChanged, this, &ReviewManager::_ensure_drawing_pane);

    auto* tab_layout = new QVBoxLayout(review_tab_);
    auto* grid = new QGridLayout();
    // The tables get five parts of the spare height and the row below them four: of 900 spare
    // pixels, 500 and 400.
    grid->setRowStretch(0, 5);
    grid->setRowStretch(1, 4);
    for (int column = 0; column < 6; ++column)
        grid->setColumnStretch(column, 1);
    tab_layout->addLayout(grid, 1);

    // Column 1: node selector and deviations; the node's description below.
    node_selector_ = new ScrollSafeComboBox();
    node_selector_->setObjectName(QStringLiteral("node_selector"));
    connect(node_selector_, &QComboBox::currentIndexChanged, this, &ReviewManager::load_deviations);
    connect(node_selector_, &QComboBox::currentTextChanged, node_selector_, &QWidget::setToolTip);
    auto* first_top = new QVBoxLayout();
    first_top->addWidget(node_selector_);
    first_top->addWidget(_build_sheet(Sheet::Deviations, QStringLiteral("deviations"),
                                      {QStringLiteral("ID"), QStringLiteral("Deviations")}));
    grid->addLayout(first_top, 0, 0);
    auto* first_bottom = new QVBoxLayout();
    first_bottom->addWidget(new QLabel(QStringLiteral("Node Description")));
    description_box_ = new QTextEdit();
    description_box_->setObjectName(QStringLiteral("node_description"));
    description_box_->setReadOnly(true);
    first_bottom->addWidget(description_box_);
    grid->addLayout(first_bottom, 1, 0);

    // Columns 2 to 5: a table with its search box, its pick list below.
    struct Listed
    {
        Sheet sheet;
        const char* name;
        const char* header;
        const char* placeholder;
        ReviewPickList::Kind kind;
    };
    // The order here is the order on screen: the loop starts at grid column 1, so Causes lands in
    // 1 and Actions in 4, leaving 0 for the deviations and 5 for the notes.
    const Listed listed[] = {
        {Sheet::Causes, "causes", "Causes", "Search Causes", ReviewPickList::Kind::Causes},
        {Sheet::Consequences, "consequences", "Consequences", "Search Consequences", ReviewPickList::Kind::Consequences},
        {Sheet::Safeguards, "safeguards", "Safeguards", "Search Safeguards", ReviewPickList::Kind::Safeguards},
        {Sheet::Actions, "actions", "Action", "Search Actions", ReviewPickList::Kind::Actions},
    };
    int column = 1;
    for (const Listed& l : listed) {
        QStringList headers{QStringLiteral("ID")};
        // This extra header is what moves the action text to column 2, in step with
        // editable_column in _build_sheet.
        if (l.sheet == Sheet::Actions)
            headers << QStringLiteral("#");
        headers << QString::fromLatin1(l.header);
        QWidget* table = _build_sheet(l.sheet, QString::fromLatin1(l.name), headers);
        auto* list = new ReviewPickList(l.kind, QString::fromLatin1(l.name), QString::fromLatin1(l.placeholder), this);
        _sheet(l.sheet).list = list;
        auto* top = new QVBoxLayout();
        top->addWidget(table);
        top->addWidget(list->search_box());
        grid->addLayout(top, 0, column);
        grid->addWidget(list->list(), 1, column);
        QWidget::setTabOrder(list->search_box(), list->list());
        ++column;
    }
    connect(_sheet(Sheet::Causes).list, &ReviewPickList::entry_toggled, this, &ReviewManager::handle_cause_selection);
    connect(_sheet(Sheet::Consequences).list, &ReviewPickList::entry_toggled, this,
            &ReviewManager::handle_consequence_selection);
    connect(_sheet(Sheet::Safeguards).list, &ReviewPickList::entry_toggled, this,
            &ReviewManager::handle_safeguard_selection);
    connect(_sheet(Sheet::Actions).list, &ReviewPickList::entry_toggled, this, &ReviewManager::handle_action_selection);

    // Column 6: notes; the risk panel below.
    grid->addWidget(_build_sheet(Sheet::Notes, QStringLiteral("notes"), {QStringLiteral("ID"), QStringLiteral("Notes")}),
                    0, 5);
    // The panel gets callbacks instead of values, so it sees the connection and the current ids as
    // they are at the moment it asks, not as they were when the page was built.
    ReviewRiskPanel::Context context;
    context.project = [this] { return _project(); };
    context.current_cause = [this] { return current_cause_id_; };
    context.current_consequence = [this] { return current_consequence_id_; };
    // Ratings never change what the pick lists hold.
    context.stored_rating = [this](const std::optional<ChangeStamp>& before) { _carry_over(before, {}); };
    context.open_risk_ranking = [this] {
        window()->show_view(ReviewApp::PROJECT_PAGE);
        window()->project_manager->show_risk_ranking_tab();
    };
    risk_panel_ = new ReviewRiskPanel(std::move(context));
    grid->addWidget(risk_panel_, 1, 5);

    _configure_deletes();
    _sheet(Sheet::Deviations).rows->set_swap_handler(
        [this](qint64 moved, qint64 neighbour) { return _swap_deviations(moved, neighbour); });

    // Text size: the base is the description box's default font.
    text_size_bar_ = new ReviewTextSizeBar(ReviewTextSizeBar::base_size(description_box_->font()));
    tab_layout->addWidget(text_size_bar_);
    connect(text_size_bar_, &ReviewTextSizeBar::size_changed, this, &ReviewManager::apply_text_size);
    // On many keyboards the plus sign shares a key with the equals sign and needs Shift, so Ctrl
    // with the unshifted key zooms in as well. The shortcut context limits the keys to focus
    // inside the Review tab.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}) {
        auto* shortcut = new QShortcut(keys, review_tab_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ReviewManager::zoom_in);
    }
    auto* smaller = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), review_tab_);
    smaller->setContext(Qt::WidgetWithChildrenShortcut);
    connect(smaller, &QShortcut::activated, this, &ReviewManager::zoom_out);
    text_size_bar_->restore_stored_size();
    // Applied outright, so the tables get the stored size whether or not restoring it emitted
    // size_changed.
    apply_text_size(text_size_bar_->value());

    // Ctrl+wheel over any child of the Review tab.
    qApp->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Loading and the selection cascade

void ReviewManager::load_review()
{
    if (!window()->has_project())
        return;
    _guard("load_review", [&] {
        // The loads below ask for the pick lists several times over; this batch turns that into
        // one reload per list at the end.
        const ListBatch batch(this);
        risk_panel_->load_likelihood_options();
        risk_panel_->load_likelihood_after_options();
        risk_panel_->load_category_rows();
        // Tab from the panel's last combo returns to the consequence being rated.
        QWidget::setTabOrder(risk_panel_->likelihood_after_combo(), _sheet(Sheet::Consequences).table);
        {
            // Clearing the selector, adding its first item and setting the index would each start
            // load_deviations on a half-filled selector. The one load that is wanted is called
            // after this block.
            const QSignalBlocker blocker(node_selector_);
            node_selector_->clear();
            for (const NodeSummary& node : get_nodes(_project()))
                node_selector_->addItem(node.name, QVariant::fromValue(node.id));
            // A project without nodes gives -1, which makes load_deviations clear the page.
            node_selector_->setCurrentIndex(node_selector_->count() > 0 ? 0 : -1);
            // The selector sits in the narrow deviations column: its list opens as wide as the
            // longest name, and the whole name of the chosen node is its tooltip.
            int widest = 0;
            for (int i = 0; i < node_selector_->count(); ++i)
                widest = qMax(widest, node_selector_->fontMetrics().horizontalAdvance(node_selector_->itemText(i)));
            // A longest name of 210 pixels gives a list at least 250 wide.
            node_selector_->view()->setMinimumWidth(widest + NODE_LIST_MARGIN);
            // Set by hand because the blocker also silences the connection that normally keeps the
            // tooltip up to date.
            node_selector_->setToolTip(node_selector_->currentText());
        }
        load_deviations(node_selector_->currentIndex());
        load_all_lists();
    });
}

// Slot of the node selector, also called directly by load_review. An index of -1 or an item
// without data means no node, and then every table and drawing tab is emptied.
void ReviewManager::load_deviations(int index)
{
    _guard("load_deviations", [&] {
        const ListBatch batch(this);
        const QVariant id = index >= 0 ? node_selector_->itemData(index) : QVariant();
        current_node_id_ = id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
        if (!current_node_id_) {
            clear_all_tables();
            return;
        }
        load_drawing_tabs();
        const std::optional<NodeDetails> details = get_node_details(_project(), *current_node_id_);
        // A node without details or with a null description empties the box, so the previous
        // node's text cannot linger.
        description_box_->setPlainText(details ? details->description.value_or(QString()) : QString());
        QList<WorksheetEntry> deviations;
        for (const NodeDeviation& deviation : get_node_deviations(_project(), *current_node_id_))
            deviations.append({deviation.id, deviation.deviation_text});
        _fill_sheet(Sheet::Deviations, deviations);
        // The refill dropped any deviation selection, and with it everything below.
        _clear_deviation_side();
    });
}

// Passes each entry on as its id plus the single text that follows the ID column. Actions have two
// columns after the id and go through _fill_actions.
void ReviewManager::_fill_sheet(Sheet sheet, const QList<WorksheetEntry>& entries)
{
    QList<BlankRowTable::Row> rows;
    rows.reserve(entries.size());
    for (const WorksheetEntry& entry : entries)
        rows.append({entry.id, {entry.text}});
    _sheet(sheet).rows->fill(rows);
}

// An action without a number shows an empty number cell. The number cells are locked again after
// each fill, because the fill brings in new rows.
void ReviewManager::_fill_actions(const QList<CauseAction>& actions)
{
    QList<BlankRowTable::Row> rows;
    rows.reserve(actions.size());
    for (const CauseAction& action : actions)
        rows.append({action.id,
                     {action.action_num ? QString::number(*action.action_num) : QString(), action.action_text}});
    _sheet(Sheet::Actions).rows->fill(rows);
    _lock_number_cells();
}

void ReviewManager::_lock_number_cells()
{
    QTableWidget* actions = _sheet(Sheet::Actions).table;
    // Both setItem and setFlags make the table emit itemChanged, which would reach
    // handle_action_change as if the user had typed.
    const QSignalBlocker blocker(actions);
    for (int row = 0; row < actions->rowCount(); ++row) {
        QTableWidgetItem* item = actions->item(row, 1);
        // A cell without an item is editable by default in a QTableWidget, so the item has to be
        // created before it can be locked.
        if (!item) {
            item = new QTableWidgetItem();
            actions->setItem(row, 1, item);
        }
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
}

// Empties all six tables and the description. When load_deviations calls this no node is current,
// so the load_drawing_tabs at the end just removes the old tabs.
void ReviewManager::clear_all_tables()
{
    const ListBatch batch(this);
    for (WorksheetTable& s : sheets_)
        s.rows->clear_rows();
    description_box_->clear();
    current_deviation_id_.reset();
    _clear_deviation_side();
    load_drawing_tabs();
}

// Forgets the current deviation and everything below it, while the deviations table keeps its
// rows.
void ReviewManager::_clear_deviation_side()
{
    const ListBatch batch(this);
    current_deviation_id_.reset();
    _sheet(Sheet::Causes).rows->clear_rows();
    _clear_cause_side();
    risk_panel_->clear_likelihood();
    // With no deviation chosen no cause entry is ticked.
    load_all_lists(false, true, true, true);
}

void ReviewManager::_clear_cause_side()
{
    const ListBatch batch(this);
    // Remembered before the reset: ticks in the lists of consequences, safeguards and actions
    // depend on the current cause, so those lists need a reload only if there was one. The causes
    // list is left out because its ticks follow the deviation.
    const bool had_cause = current_cause_id_.has_value();
    current_cause_id_.reset();
    current_consequence_id_.reset();
    for (Sheet sheet : {Sheet::Consequences, Sheet::Safeguards, Sheet::Actions, Sheet::Notes})
        _sheet(sheet).rows->clear_rows();
    risk_panel_->clear_likelihood();
    risk_panel_->clear_category_ratings();
    if (had_cause)
        load_all_lists(true);
}

// Drops the consequence and its ratings alone; the cause, its tables and its likelihood stay.
void ReviewManager::_clear_consequence()
{
    current_consequence_id_.reset();
    risk_panel_->clear_category_ratings();
}

// Selection slot with three outcomes: a stored row becomes the current deviation, a row without an
// id may leave the current one standing if _keep_stored_parent says so, and anything else clears
// the deviation side. Nothing happens while highlighting_ is set.
void ReviewManager::load_selected_deviation()
{
    _guard("load_selected_deviation", [&] {
        if (highlighting_)
            return;
        const BlankRowTable* rows = _sheet(Sheet::Deviations).rows;
        const std::optional<int> row = rows->selected_row();
        if (row) {
            if (const std::optional<qint64> id = rows->row_id(*row)) {
                stored_from_blank_.reset();
                _activate_deviation(*id);
                return;
            }
            if (_keep_stored_parent(Sheet::Deviations))
                return;
        }
        // Nothing or the blank row chosen: no deviation is current, so no cause can be typed under
        // one the user does not see highlighted.
        if (current_deviation_id_)
            _clear_deviation_side();
    });
}

// The id has to be set first, since load_causes reads it. The list request is just marked here;
// its ticks are taken when the batch ends, from the causes table as refilled by then.
void ReviewManager::_activate_deviation(qint64 deviation_id)
{
    const ListBatch batch(this);
    current_deviation_id_ = deviation_id;
    // If a cause row was selected, this fires load_selected_cause, which finds no row and drops
    // the old cause before the new causes are read.
    clear_other_table_selections(_sheet(Sheet::Deviations).table);
    load_causes();
    load_causes_list();
}

// Without a current deviation the table is emptied instead of filled, so the method can be called
// in either state.
void ReviewManager::load_causes()
{
    _guard("load_causes", [&] {
        const ListBatch batch(this);
        if (!current_deviation_id_) {
            _sheet(Sheet::Causes).rows->clear_rows();
        } else {
            _fill_sheet(Sheet::Causes, get_causes_for_deviation(_project(), *current_deviation_id_));
        }
        // After a refill no cause is current until one is selected again.
        _clear_cause_side();
    });
}

// Works as load_selected_deviation does, one level down: a stored row is activated, a row without
// an id may keep the current cause, and otherwise the cause side is cleared.
void ReviewManager::load_selected_cause()
{
    _guard("load_selected_cause", [&] {
        if (highlighting_)
            return;
        const BlankRowTable* rows = _sheet(Sheet::Causes).rows;
        const std::optional<int> row = rows->selected_row();
        if (row) {
            if (const std::optional<qint64> id = rows->row_id(*row)) {
                stored_from_blank_.reset();
                _activate_cause(*id);
                return;
            }
            if (_keep_stored_parent(Sheet::Causes))
                return;
        }
        if (current_cause_id_)
            _clear_cause_side();
    });
}

// The id is set before the loaders because they take the cause from it. The final request leaves
// out the causes list, whose ticks do not depend on which cause is chosen.
void ReviewManager::_activate_cause(qint64 cause_id)
{
    const ListBatch batch(this);
    current_cause_id_ = cause_id;
    current_consequence_id_.reset();
    clear_other_table_selections(_sheet(Sheet::Causes).table);
    // The four table loaders guard themselves, so a failed read of one is logged and the others
    // still run.
    load_consequences();
    load_safeguards();
    load_actions();
    load_notes();
    risk_panel_->load_cause_likelihood();
    risk_panel_->clear_category_ratings();
    load_all_lists(true);
}

void ReviewManager::load_consequences()
{
    _guard("load_consequences", [&] {
        if (!current_cause_id_)
            _sheet(Sheet::Consequences).rows->clear_rows();
        else
            _fill_sheet(Sheet::Consequences, get_consequences_for_cause(_project(), *current_cause_id_));
        // The refill loses the selected row, so the consequence and the ratings shown for it must
        // go as well.
        if (current_consequence_id_)
            _clear_consequence();
    });
}

void ReviewManager::load_selected_consequence()
{
    _guard("load_selected_consequence", [&] {
        if (highlighting_)
            return;
        const BlankRowTable* rows = _sheet(Sheet::Consequences).rows;
        const std::optional<int> row = rows->selected_row();
        // Selecting a safeguard clears this table's selection and so leads here with no row. Going
        // on would clear the safeguard selection in turn, undoing the user's click.
        if (!row) {
            if (current_consequence_id_)
                _clear_consequence();
            return;
        }
        const ListBatch batch(this);
        if (const std::optional<qint64> id = rows->row_id(*row)) {
            stored_from_blank_.reset();
            // Set before the ratings are loaded, because the panel learns the consequence through
            // its current_consequence callback.
            current_consequence_id_ = *id;
            risk_panel_->load_consequence_category_ratings();
        } else if (_keep_stored_parent(Sheet::Consequences)) {
            return;
        } else {
            // The blank row is chosen and nothing is to be kept, so ratings no longer refer to any
            // consequence; the cause stays current.
            _clear_consequence();
        }
        load_all_lists();
        clear_other_table_selections(_sheet(Sheet::Consequences).table);
    });
}

void ReviewManager::load_safeguards()
{
    _guard("load_safeguards", [&] {
        if (!current_cause_id_)
            _sheet(Sheet::Safeguards).rows->clear_rows();
        else
            _fill_sheet(Sheet::Safeguards, get_safeguards_for_cause(_project(), *current_cause_id_));
    });
}

void ReviewManager::load_selected_safeguard()
{
    _guard("load_selected_safeguard", [&] {
        // Also reached when another table clears this selection; stopping here keeps the tables
        // from clearing each other in turn.
        if (!_sheet(Sheet::Safeguards).rows->selected_row())
            return;
        const ListBatch batch(this);
        load_all_lists();
        clear_other_table_selections(_sheet(Sheet::Safeguards).table);
    });
}

// Uses _fill_actions instead of _fill_sheet because of the number column, which must also be
// locked after the fill.
void ReviewManager::load_actions()
{
    _guard("load_actions", [&] {
        if (!current_cause_id_)
            _sheet(Sheet::Actions).rows->clear_rows();
        else
            _fill_actions(get_actions_for_cause(_project(), *current_cause_id_));
    });
}

void ReviewManager::load_selected_action()
{
    _guard("load_selected_action", [&] {
        if (!_sheet(Sheet::Actions).rows->selected_row())
            return;
        const ListBatch batch(this);
        load_all_lists();
        clear_other_table_selections(_sheet(Sheet::Actions).table);
    });
}

void ReviewManager::load_notes()
{
    _guard("load_notes", [&] {
        if (!current_cause_id_)
            _sheet(Sheet::Notes).rows->clear_rows();
        else
            _fill_sheet(Sheet::Notes, get_notes_for_cause(_project(), *current_cause_id_));
    });
}

// Notes have no pick list, so unlike the other cause-level tables this asks for no list reload.
void ReviewManager::load_selected_note()
{
    _guard("load_selected_note", [&] {
        if (_sheet(Sheet::Notes).rows->selected_row())
            clear_other_table_selections(_sheet(Sheet::Notes).table);
    });
}

// Clears the tables below the given one, or its siblings at cause level: Causes clears four
// tables, while Safeguards clears Consequences, Actions and Notes. A table that is not a worksheet
// is ignored.
void ReviewManager::clear_other_table_selections(QTableWidget* table)
{
    const std::optional<Sheet> sheet = _sheet_of(table);
    if (!sheet)
        return;
    QList<Sheet> cleared;
    switch (*sheet) {
    case Sheet::Deviations:
        cleared = {Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions, Sheet::Notes};
        break;
    case Sheet::Causes:
        cleared = {Sheet::Consequences, Sheet::Safeguards, Sheet::Actions, Sheet::Notes};
        break;
    default:
        // The cause-level tables clear each other, never the deviation and cause shown above them.
        for (Sheet other : {Sheet::Consequences, Sheet::Safeguards, Sheet::Actions, Sheet::Notes})
            if (other != *sheet)
                cleared << other;
        break;
    }
    // Each cleared selection may fire a handler that asks for the lists, so the requests are
    // gathered until the loop is done.
    const ListBatch batch(this);
    for (Sheet other : cleared)
        _sheet(other).table->clearSelection();
}

// ---------------------------------------------------------------------------------------------
// Pick lists

void ReviewManager::load_all_lists(bool skip_causes_list, bool skip_consequences_list, bool skip_safeguards_list,
                                   bool skip_actions_list)
{
    // Requests add up, and a skip never cancels an earlier one: asking for consequences and then
    // for causes within one batch leaves both marked. Outside a batch the reload follows at once.
    lists_pending_[index_of(Sheet::Causes)] |= !skip_causes_list;
    lists_pending_[index_of(Sheet::Consequences)] |= !skip_consequences_list;
    lists_pending_[index_of(Sheet::Safeguards)] |= !skip_safeguards_list;
    lists_pending_[index_of(Sheet::Actions)] |= !skip_actions_list;
    if (list_batch_depth_ == 0)
        _flush_lists();
}

// The prefetched texts are taken once and shared by all lists reloaded in this pass. Without them
// a null pointer is passed on.
void ReviewManager::_flush_lists()
{
    const std::optional<PickListTexts> read = _take_prefetched_lists();
    for (Sheet sheet : {Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions}) {
        if (!lists_pending_[index_of(sheet)])
            continue;
        // Cleared before the reload, so a request raised while the list reloads is not wiped out
        // afterwards.
        lists_pending_[index_of(sheet)] = false;
        _reload_list(sheet, read ? &*read : nullptr);
    }
}

// Reads the pick list texts on a worker thread ahead of need; _flush_lists collects them later.
// Any earlier read is waited for and thrown away first, so one worker runs at a time.
void ReviewManager::prefetch_lists()
{
    if (prefetch_.valid())
        prefetch_.wait();
    prefetch_ = {};
    prefetch_stamp_.reset();
    const Connection project = _project();
    // Only committed rows are seen by another connection.
    if (!window()->has_project() || !window()->project_db_file || project.in_transaction())
        return;
    // Taken before the worker starts: a write that slips in afterwards changes the stamp, and
    // _take_prefetched_lists then rejects the result. Without a stamp freshness could not be
    // judged, so nothing is read.
    prefetch_stamp_ = get_change_stamp(project);
    if (!prefetch_stamp_)
        return;
    // Its own read-only connection: the worker never writes, not even an error log line.
    prefetch_ = std::async(std::launch::async, [path = *window()->project_db_file] {
        return read_pick_list_texts(Connection::open(path, Connection::OpenMode::ReadOnly));
    });
}

// Keeps a prefetch usable across a write that leaves the pick list texts alone. For a write that
// moves the stamp from A to B, a prefetch stamped A is restamped B; one with another stamp stays
// as it is. Callers must not use this for writes that change those texts.
void ReviewManager::carry_over_prefetch(const std::optional<ChangeStamp>& before,
                                        const std::optional<ChangeStamp>& after)
{
    if (prefetch_stamp_ && before && after && prefetch_stamp_->same_as(*before))
        prefetch_stamp_ = after;
}

std::optional<PickListTexts> ReviewManager::_take_prefetched_lists()
{
    if (!prefetch_.valid())
        return std::nullopt;
    try {
        // Blocks until the worker is done and rethrows its exception here. It also empties the
        // future, so a result is used at most once, even when it turns out to be stale.
        PickListTexts read = prefetch_.get();
        const std::optional<ChangeStamp> now = get_change_stamp(_project());
        if (now && prefetch_stamp_ && prefetch_stamp_->same_as(*now))
            return read;
    } catch (const std::exception&) {
        // Read again on the page's own connection, which reports a failure as every read does.
    }
    return std::nullopt;
}

// The four arguments are skip flags in the order causes, consequences, safeguards, actions; the
// single false names the list to reload. The three methods below follow the same pattern.
void ReviewManager::load_causes_list()
{
    load_all_lists(false, true, true, true);
}

void ReviewManager::load_consequences_list()
{
    load_all_lists(true, false, true, true);
}

void ReviewManager::load_safeguards_list()
{
    load_all_lists(true, true, false, true);
}

void ReviewManager::load_actions_list()
{
    load_all_lists(true, true, true, false);
}

// Collects what the list needs to tick entries by text. Rows without an id are not stored yet and
// do not count, and " Pump trip " is entered as "Pump trip".
QSet<QString> ReviewManager::_trimmed_texts(Sheet sheet) const
{
    QSet<QString> texts;
    const WorksheetTable& s = _sheet(sheet);
    for (int row = 0; row < s.table->rowCount(); ++row) {
        if (!s.rows->row_id(row))
            continue;
        if (const QTableWidgetItem* item = s.table->item(row, s.editable_column))
            texts.insert(item->text().trimmed());
    }
    return texts;
}

QSet<qint64> ReviewManager::_stored_ids(Sheet sheet) const
{
    QSet<qint64> ids;
    const WorksheetTable& s = _sheet(sheet);
    for (int row = 0; row < s.table->rowCount(); ++row)
        if (const std::optional<qint64> id = s.rows->row_id(row))
            ids.insert(*id);
    return ids;
}

// The chosen name exists for the error log, so a failure is reported under the list it concerns.
void ReviewManager::_reload_list(Sheet sheet, const PickListTexts* read)
{
    const char* function = sheet == Sheet::Causes         ? "load_causes_list"
                           : sheet == Sheet::Consequences ? "load_consequences_list"
                           : sheet == Sheet::Safeguards   ? "load_safeguards_list"
                                                          : "load_actions_list";
    _guard(function, [&] {
        ReviewPickList* list = _sheet(sheet).list;
        if (!window()->has_project()) {
            list->clear();
            return;
        }
        ReviewPickList::CheckContext context;
        // Causes hang on the deviation, the other three on the cause. Without that parent the sets
        // stay empty, even if table rows are still there.
        context.has_parent = sheet == Sheet::Causes ? current_deviation_id_.has_value() : current_cause_id_.has_value();
        if (context.has_parent) {
            // Actions are matched by id, the other lists by trimmed text.
            if (sheet == Sheet::Actions)
                context.action_ids = _stored_ids(sheet);
            else
                context.trimmed_texts = _trimmed_texts(sheet);
        }
        list->reload(_project(), context, read);
    });
}

// Tells the lists not named in changed that the write between before and after did not concern
// them: with Causes named, the other three are carried over, and with an empty set all four are.
void ReviewManager::_carry_over(const std::optional<ChangeStamp>& before, std::initializer_list<Sheet> changed)
{
    const std::optional<ChangeStamp> after = get_change_stamp(_project());
    for (Sheet sheet : {Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions})
        if (std::find(changed.begin(), changed.end(), sheet) == changed.end())
            _sheet(sheet).list->carry_over(before, after);
}

void ReviewManager::filter_causes_list(const QString& text)
{
    _sheet(Sheet::Causes).list->filter(text);
}

void ReviewManager::filter_consequences_list(const QString& text)
{
    _sheet(Sheet::Consequences).list->filter(text);
}

void ReviewManager::filter_safeguards_list(const QString& text)
{
    _sheet(Sheet::Safeguards).list->filter(text);
}

void ReviewManager::filter_actions_list(const QString& text)
{
    _sheet(Sheet::Actions).list->filter(text);
}

// True for the list itself or a widget inside it, but not for its search box, which sits outside
// the list. A sheet without a list, or an application without a focus widget, gives false.
bool ReviewManager::_focus_in_list(Sheet sheet) const
{
    const ReviewPickList* list = _sheet(sheet).list;
    const QWidget* focus = QApplication::focusWidget();
    return list && focus && (focus == list->list() || list->list()->isAncestorOf(focus));
}

} // namespace tolvane
