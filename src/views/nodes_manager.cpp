/*
 * Builds and runs the page that edits one node at a time: its name and description, its deviations
 * and notes, and the drawings it is linked to. The selector holds each node's id as item data, and
 * loaders and change handlers ask it through current_node_id(), so the selector must stand on a
 * node before that node's data is loaded or saved. Database work mostly runs inside _run(), which
 * turns an exception into a log entry and, if wanted, a message. Table edits are stored as they
 * are made; when a write fails, the table is reloaded so that it shows what is stored.
 */
#include "views/nodes_manager.h"

#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations/nodes.h"
#include "core/db_operations/project.h"
#include "core/error_log.h"
#include "spellcheck/widgets/spell_check_line_edit.h"
#include "spellcheck/widgets/spell_check_text_edit.h"
#include "views/nodes_deviation_list_dialog.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"
#include "widgets/scroll_safe_combo_box.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Names this page in the log entries that _run() writes.
const QString UNIT = QStringLiteral("nodes_view");
// Holds for both the notes and the deviations table: column 0 is the ID, and only changes in
// column 1 are stored.
constexpr int TEXT_COLUMN = 1;
constexpr int DRAWING_CHECK_COLUMN = 0;
constexpr int DRAWING_TEXT_COLUMN = 1;
// Hidden column with the drawing id as text. The checkboxes do not read it; each carries its own
// copy of the id.
constexpr int DRAWING_ID_COLUMN = 2;
constexpr int STATUS_TIMEOUT_MS = 2000;

// Built in pieces because the path of the tick image has to stand between "url(" and ")".
QString drawing_check_style()
{
    return QStringLiteral(
               "QCheckBox { spacing: 5px; } "
               "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid #333333; border-radius: 3px; "
               "background-color: white; } "
               "QCheckBox::indicator:checked { background-color: #4a90e2; border: 2px solid #2e5c8a; image: url(")
        + CHECKBOX_TICK_RESOURCE
        + QStringLiteral("); } "
                         "QCheckBox::indicator:unchecked { background-color: white; border: 2px solid #666666; } "
                         "QCheckBox::indicator:hover { border: 2px solid #4a90e2; }");
}

// The title comes first when there is one: title "Feed line" with number "D-101" gives "Feed line
// - D-101". A missing and an empty title both give just "D-101".
QString drawing_text(const DrawingSummary& drawing)
{
    const QString title = drawing.title.value_or(QString());
    return title.isEmpty() ? drawing.drawing_number : title + QStringLiteral(" - ") + drawing.drawing_number;
}

// Starts from the label's own font, so only the weight changes and the family and size stay those
// of the page.
QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

NodesManager::NodesManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("nodes_page"))
{
    _build_page();
}

// Creates the widgets column by column and connects their signals only near the end, once they all
// exist. It loads no data; load_nodes() does that later.
void NodesManager::_build_page()
{
    QWidget* root = page();
    auto* columns = new QHBoxLayout(root);

    // Left column: the node itself and its notes.
    auto* left = new QVBoxLayout;
    left->addWidget(heading(QStringLiteral("Nodes"), root));
    node_selector_ = new ScrollSafeComboBox(root);
    node_selector_->setObjectName(QStringLiteral("node_selector"));
    left->addWidget(node_selector_);

    auto* form = new QFormLayout;
    name_edit_ = new SpellCheckLineEdit(root);
    name_edit_->setObjectName(QStringLiteral("node_name_edit"));
    description_edit_ = new SpellCheckTextEdit(root);
    description_edit_->setObjectName(QStringLiteral("node_description_edit"));
    // Saving takes toPlainText(), so formatting pasted into the field would be lost anyway; this
    // way it never appears.
    description_edit_->setAcceptRichText(false);
    // Tab leaves the field, so the page can be worked from the keyboard alone.
    description_edit_->setTabChangesFocus(true);
    // Saved whenever it loses focus, so leaving the field or switching nodes never loses the text.
    description_edit_->installEventFilter(this);
    form->addRow(QStringLiteral("Name:"), name_edit_);
    form->addRow(QStringLiteral("Description:"), description_edit_);
    left->addLayout(form);

    auto* buttons = new QHBoxLayout;
    add_button_ = new QPushButton(QStringLiteral("Add Node"), root);
    add_button_->setObjectName(QStringLiteral("add_node_button"));
    delete_button_ = new QPushButton(QStringLiteral("Delete Node"), root);
    delete_button_->setObjectName(QStringLiteral("delete_node_button"));
    buttons->addWidget(add_button_);
    buttons->addWidget(delete_button_);
    left->addLayout(buttons);

    left->addWidget(heading(QStringLiteral("Node Notes"), root));
    notes_table_ = new QTableWidget(root);
    notes_table_->setObjectName(QStringLiteral("node_notes_table"));
    notes_ = new BlankRowTable(notes_table_, {QStringLiteral("ID"), QStringLiteral("Notes")});
    notes_->set_empty_hint(QStringLiteral("Select or add a node first"));
    left->addWidget(notes_table_);
    left->addStretch(1);
    columns->addLayout(left, 1);

    // Middle column: the deviations.
    auto* middle = new QVBoxLayout;
    middle->addWidget(heading(QStringLiteral("Deviations"), root));
    deviations_table_ = new QTableWidget(root);
    deviations_table_->setObjectName(QStringLiteral("deviations_table"));
    deviations_ = new BlankRowTable(deviations_table_, {QStringLiteral("ID"), QStringLiteral("Deviation")});
    deviations_->set_empty_hint(QStringLiteral("Select or add a node first"));
    // Moving a deviation up or down swaps it with its neighbour, which makes sense only while rows
    // stand in the order they were filled in. A sort by header would break that.
    deviations_table_->setSortingEnabled(false);
    // Without this policy a right-click does not emit customContextMenuRequested, and the menu
    // connected further down would not open.
    deviations_table_->setContextMenuPolicy(Qt::CustomContextMenu);
    middle->addWidget(deviations_table_);
    // The deviation list is the usual start of a new node: offered in sight, not only on a right-click.
    add_default_deviations_button_ = new QPushButton(QStringLiteral("Add from Default Deviations"), root);
    add_default_deviations_button_->setObjectName(QStringLiteral("add_default_deviations_button"));
    connect(add_default_deviations_button_, &QPushButton::clicked, this, &NodesManager::add_from_default_deviations);
    middle->addWidget(add_default_deviations_button_, 0, Qt::AlignLeft);
    columns->addLayout(middle, 1);

    for (QTableWidget* table : {notes_table_, deviations_table_}) {
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        // Each table gets a delegate of its own, because Qt views must not share one: both would
        // react when either closes an editor.
        table->setItemDelegateForColumn(TEXT_COLUMN, new EnterDelegate(table));
        // One text column: Tab leaves the table instead of stepping through its cells.
        table->setTabKeyNavigation(false);
    }

    // Right column: the drawings that show the node.
    auto* right = new QVBoxLayout;
    right->addWidget(heading(QStringLiteral("Applicable Drawings"), root));
    drawings_table_ = new QTableWidget(0, 3, root);
    drawings_table_->setObjectName(QStringLiteral("drawings_table"));
    drawings_table_->setHorizontalHeaderLabels({QString(), QStringLiteral("Drawing"), QStringLiteral("ID")});
    drawings_table_->setColumnHidden(DRAWING_ID_COLUMN, true);
    drawings_table_->horizontalHeader()->setSectionResizeMode(DRAWING_CHECK_COLUMN, QHeaderView::ResizeToContents);
    drawings_table_->horizontalHeader()->setSectionResizeMode(DRAWING_TEXT_COLUMN, QHeaderView::Stretch);
    // With editing and selection both off, the checkbox is the one thing to operate in a row.
    drawings_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    drawings_table_->setSelectionMode(QAbstractItemView::NoSelection);
    drawings_table_->setTabKeyNavigation(false);
    drawings_table_->setShowGrid(true);
    // The same grid and borders as the editable tables.
    drawings_table_->setStyleSheet(TABLE_STYLE);
    right->addWidget(drawings_table_);
    columns->addLayout(right, 1);

    // This signal also fires when code changes the index, not just the user. Code that refills the
    // selector therefore blocks its signals and calls load_node_details() itself, once.
    connect(node_selector_, &QComboBox::currentIndexChanged, this, &NodesManager::load_node_details);
    // Sent on Return and when the field loses focus, but not by setText(), so loading a node does
    // not save it again.
    connect(name_edit_, &QLineEdit::editingFinished, this, &NodesManager::save_node_details);
    connect(add_button_, &QPushButton::clicked, this, &NodesManager::add_node);
    connect(delete_button_, &QPushButton::clicked, this, &NodesManager::delete_node);
    connect(deviations_table_, &QTableWidget::itemChanged, this, &NodesManager::_handle_deviation_changed);
    connect(notes_table_, &QTableWidget::itemChanged, this, &NodesManager::_handle_note_changed);
    connect(deviations_table_, &QWidget::customContextMenuRequested, this,
            &NodesManager::_show_deviation_context_menu);

    BlankRowTable::DeleteRule deviation_rule;
    // Rows count from 0 but are shown from 1: row 2 asks about deviation 3.
    deviation_rule.question = [](int row) {
        return QStringLiteral("Are you sure you want to delete deviation %1?").arg(row + 1);
    };
    deviation_rule.remove = [this](int, qint64 id) {
        _run("delete_deviation", QStringLiteral("Failed to delete deviation"), [&] {
            const Connection project = _project();
            if (project.is_null())
                return;
            // The reload comes after the delete is known to be stored. It has its own _run(), so a
            // failed reload is reported as a load failure and not as a failed delete.
            require_stored(tolvane::delete_node_deviation(project, id));
            _load_deviations();
        });
    };
    deviations_->set_delete_rule(std::move(deviation_rule));
    // Deviations can be reordered, so they get a swap handler; the notes table is given none.
    deviations_->set_swap_handler(
        [this](qint64 moved_id, qint64 neighbour_id) { return _swap_deviations(moved_id, neighbour_id); });

    BlankRowTable::DeleteRule note_rule;
    note_rule.question = [](int row) { return QStringLiteral("Are you sure you want to delete the note %1?").arg(row + 1); };
    note_rule.remove = [this](int, qint64 id) {
        // A failed note delete is only logged.
        _run("delete_node_note_at_row", QString(), [&] {
            const Connection project = _project();
            if (project.is_null())
                return;
            require_stored(tolvane::delete_node_note(project, id));
            _load_notes();
        });
    };
    notes_->set_delete_rule(std::move(note_rule));

    // The selector is still empty here, so the fields, the delete button and the default
    // deviations button start disabled.
    _update_enabled_state();
}

// Read from the window at each call and not kept, so the page follows the window when its project
// changes. Callers test is_null() before they use the result.
Connection NodesManager::_project() const
{
    return window()->project_db;
}

// Runs the body at once, so lambdas may capture locals by reference. True means that no exception
// reached this level: a body that returns early, as after a cancelled question, also counts as
// true, and so does one whose nested _run() dealt with a failure of its own. An empty failure text
// means log only. Exceptions not derived from std::exception pass through.
bool NodesManager::_run(const char* function, const QString& failure, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        const QString text = error_text(e);
        // Logged before the message box opens, so the entry does not wait for the user. It goes to
        // the window's db_connection, not to the project the body works on.
        log_error(window()->db_connection, UNIT, QString::fromLatin1(function), text);
        if (!failure.isEmpty())
            message_box::critical(page(), QStringLiteral("Error"), failure + QStringLiteral(": ") + text);
        return false;
    }
}

void NodesManager::_show_status(const QString& text)
{
    window()->statusBar()->showMessage(text, STATUS_TIMEOUT_MS);
}

// Empty when the selector has no current entry, since currentData() is then an invalid QVariant.
// This is how callers detect that there is no node to work on.
std::optional<qint64> NodesManager::current_node_id() const
{
    const QVariant data = node_selector_->currentData();
    if (!data.isValid())
        return std::nullopt;
    return data.toLongLong();
}

// Depends only on the number of entries, so it has to be called after nodes are loaded, added or
// deleted. The add button is left alone, because the first node must be addable on an empty page.
void NodesManager::_update_enabled_state()
{
    const bool has_nodes = node_selector_->count() > 0;
    name_edit_->setEnabled(has_nodes);
    description_edit_->setEnabled(has_nodes);
    delete_button_->setEnabled(has_nodes);
    add_default_deviations_button_->setEnabled(has_nodes);
}

// Empties the fields and the three tables but leaves the selector and the enabled state to the
// caller.
void NodesManager::_clear_node_view()
{
    name_edit_->clear();
    description_edit_->clear();
    deviations_->clear_rows();
    notes_->clear_rows();
    drawings_table_->setRowCount(0);
}

// Refills the selector from the project and shows the first node, whichever was current before.
// Without a project the page is left as it is.
void NodesManager::load_nodes()
{
    const Connection project = _project();
    if (project.is_null())
        return;
    _run("load_nodes", QStringLiteral("Failed to load nodes"), [&] {
        const QList<NodeSummary> nodes = get_nodes(project);
        {
            // Both clear() and the first addItem() change the current index, and each change would
            // load details from a half-filled selector. The block ends before the single load
            // below.
            const QSignalBlocker blocker(node_selector_);
            node_selector_->clear();
            for (const NodeSummary& node : nodes)
                node_selector_->addItem(node.name, node.id);
            node_selector_->setCurrentIndex(nodes.isEmpty() ? -1 : 0);
        }
        if (nodes.isEmpty())
            _clear_node_view();
        else
            load_node_details(0);
    });
    // Outside _run(), so the fields match the selector even when loading failed.
    _update_enabled_state();
}

// The index must be the selector's current one: name and description are read for the node at
// index, but the three tables load for current_node_id(). A different index would mix two nodes on
// the page.
void NodesManager::load_node_details(int index)
{
    const Connection project = _project();
    if (project.is_null())
        return;
    const QVariant data = node_selector_->itemData(index);
    // An emptied selector reports index -1, which has no node behind it.
    if (index < 0 || !data.isValid()) {
        _clear_node_view();
        return;
    }
    const qint64 node_id = data.toLongLong();
    const bool shown = _run("load_node_details", QStringLiteral("Failed to load node details"), [&] {
        // A node that is not found is no error here; it just gives empty fields.
        const std::optional<NodeDetails> details = get_node_details(project, node_id);
        name_edit_->setText(details ? details->name : QString());
        description_edit_->setPlainText(details ? details->description.value_or(QString()) : QString());
        // Makes the loaded text the saved state, so that has_unsaved_edits() reports only later
        // typing. For the name, setText() resets the flag itself.
        description_edit_->document()->setModified(false);
    });
    // The tables are not tried after a failure, so one broken read does not bring up to four
    // messages in a row.
    if (!shown)
        return;
    _load_deviations();
    _load_drawings();
    _load_notes();
}

// Collects the rows before touching the table, so a failed read leaves the shown rows in place.
void NodesManager::_load_deviations()
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (project.is_null() || !node_id)
        return;
    _run("load_deviations", QStringLiteral("Failed to load deviations"), [&] {
        QList<BlankRowTable::Row> rows;
        for (const NodeDeviation& deviation : get_node_deviations(project, *node_id))
            rows.append({deviation.id, {deviation.deviation_text}});
        deviations_->fill(rows);
    });
}

// Works in two steps because they fail differently: a failed read is shown to the user, a failed
// fill is not. The notes are declared outside both bodies so that the second can use what the
// first read.
void NodesManager::_load_notes()
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (project.is_null() || !node_id)
        return;
    QList<NodeNote> notes;
    if (!_run("load_node_notes", QStringLiteral("Failed to load node notes"),
              [&] { notes = get_node_notes(project, *node_id); }))
        return;
    // A failed fill of the table is only logged.
    _run("load_node_notes", QString(), [&] {
        QList<BlankRowTable::Row> rows;
        for (const NodeNote& note : notes)
            rows.append({note.id, {note.note_text.value_or(QString())}});
        notes_->fill(rows);
    });
}

// Lists the project's drawings, not just the linked ones, and ticks those linked to the current
// node.
void NodesManager::_load_drawings()
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (project.is_null() || !node_id)
        return;
    _run("load_node_drawings", QStringLiteral("Failed to load node drawings"), [&] {
        // Both reads come before the old rows are removed, so if either throws, the table stays as
        // it was.
        const QList<DrawingSummary> drawings = get_drawings_for_nodes(project);
        const QList<qint64> linked = get_selected_node_drawings(project, *node_id);
        // Dropping to zero rows first removes the old items and checkboxes, so no box from the
        // previous node remains.
        drawings_table_->setRowCount(0);
        drawings_table_->setRowCount(static_cast<int>(drawings.size()));
        const QString check_style = drawing_check_style();
        for (int row = 0; row < drawings.size(); ++row) {
            const DrawingSummary& drawing = drawings.at(row);
            auto* check = new QCheckBox(drawings_table_);
            check->setObjectName(QStringLiteral("drawing_check_%1").arg(drawing.id));
            check->setProperty("drawing_id", drawing.id);
            check->setStyleSheet(check_style);
            // Set before the signal is connected. The other way round, each linked drawing would
            // call handle_checkbox_change() while loading and try to store its link again.
            check->setChecked(linked.contains(drawing.id));
            // Captures the drawing id and not the row, so the box stays tied to its drawing
            // wherever it stands.
            connect(check, &QCheckBox::toggled, this,
                    [this, id = drawing.id](bool checked) { handle_checkbox_change(id, checked); });
            drawings_table_->setCellWidget(row, DRAWING_CHECK_COLUMN, check);

            auto* text = new QTableWidgetItem(drawing_text(drawing));
            text->setFlags(Qt::ItemIsEnabled);
            drawings_table_->setItem(row, DRAWING_TEXT_COLUMN, text);
            auto* id = new QTableWidgetItem(QString::number(drawing.id));
            id->setFlags(Qt::ItemIsEnabled);
            drawings_table_->setItem(row, DRAWING_ID_COLUMN, id);
        }
        drawings_table_->resizeRowsToContents();
    });
}

// Called when the name or the description is left, and stores both together. It writes to the node
// that is current at that moment, so it must run before the selector moves to another node.
void NodesManager::save_node_details()
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    // A failure message takes the focus, which would save (and fail) again.
    if (project.is_null() || !node_id || saving_)
        return;
    // Put back to its old value on every way out, including the early return for a blank name.
    const QScopedValueRollback<bool> saving(saving_, true);
    _run("save_node_details", QStringLiteral("Failed to save node details"), [&] {
        // Spaces around the name are dropped: "  Pump A " is stored and listed as "Pump A".
        const QString name = name_edit_->text().trimmed();
        // A node must keep a name: with a blank one neither field is stored.
        if (name.isEmpty())
            return;
        require_stored(update_node(project, *node_id, name, description_edit_->toPlainText()));
        // Reached only after the write succeeded, so a failed save, like a blank name, leaves the
        // edits marked as unsaved.
        name_edit_->setModified(false);
        description_edit_->document()->setModified(false);
        // Changes the label without moving the current index, so the node is not loaded again. The
        // entry keeps its place even if the new name would sort elsewhere.
        node_selector_->setItemText(node_selector_->currentIndex(), name);
        _show_status(QStringLiteral("Node details saved"));
    });
}

// Covers the two text fields only, since table changes are stored as soon as a cell is committed.
// With no current node there is nothing to save to, so the flags are ignored.
bool NodesManager::has_unsaved_edits() const
{
    return current_node_id() && (name_edit_->isModified() || description_edit_->document()->isModified());
}

void NodesManager::add_node()
{
    const Connection project = _project();
    if (project.is_null())
        return;
    _run("add_node", QStringLiteral("Failed to add node"), [&] {
        bool ok = false;
        const QString name = QInputDialog::getText(page(), QStringLiteral("Add Node"), QStringLiteral("Enter node name:"),
                                                   QLineEdit::Normal, QString(), &ok);
        // Cancel and a blank name both end quietly, with nothing stored and no message.
        if (!ok || name.trimmed().isEmpty())
            return;
        const qint64 id = require_stored(insert_node(project, name, QString()));
        // Appended as it is; it takes its sorted place the next time the page is entered.
        {
            // Adding to an empty selector and setting the index would each trigger a load;
            // blocked, the new node is loaded just once below.
            const QSignalBlocker blocker(node_selector_);
            node_selector_->addItem(name, id);
            node_selector_->setCurrentIndex(node_selector_->count() - 1);
        }
        load_node_details(node_selector_->currentIndex());
        // Needed for the first node, which turns the fields from disabled to enabled.
        _update_enabled_state();
        _show_status(QStringLiteral("Node added"));
    });
}

// Deletes from the project first and from the selector second, so a failed delete leaves the node
// listed and shown.
void NodesManager::delete_node()
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (project.is_null() || !node_id)
        return;
    _run("delete_node", QStringLiteral("Failed to delete node"), [&] {
        const QString name = node_selector_->currentText();
        if (!message_box::question(page(), QStringLiteral("Confirm Delete"),
                                   QStringLiteral("Are you sure you want to delete node '%1'?").arg(name)))
            return;
        // Qualified because the member delete_node() hides the free function of the same name
        // inside the class.
        require_stored(tolvane::delete_node(project, *node_id));
        {
            const QSignalBlocker blocker(node_selector_);
            node_selector_->removeItem(node_selector_->currentIndex());
            // The first node becomes current, not a neighbour: after deleting the third of five,
            // the page shows the first. With none left the index is -1.
            node_selector_->setCurrentIndex(node_selector_->count() > 0 ? 0 : -1);
        }
        if (node_selector_->count() > 0)
            load_node_details(0);
        else
            _clear_node_view();
        _update_enabled_state();
        _show_status(QStringLiteral("Node deleted"));
    });
}

// A row with an id is an existing deviation and is updated; a row without one is the blank row and
// is inserted. With stored rows 0 to 2, text typed in row 3 becomes a new deviation, row 3 gets
// its id and a fresh blank row follows.
void NodesManager::_handle_deviation_changed(QTableWidgetItem* item)
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (!item || item->column() != TEXT_COLUMN || project.is_null() || !node_id)
        return;
    _run("handle_deviation_change", QStringLiteral("Failed to update deviation"), [&] {
        const int row = item->row();
        const QString text = item->text();
        if (const std::optional<qint64> id = deviations_->row_id(row)) {
            // Stored as typed: on this page an emptied deviation keeps an empty text.
            if (!update_node_deviation(project, *id, text)) {
                _load_deviations(); // the file keeps the old text; so does the screen
                require_stored(false);
            }
            return;
        }
        // Nothing is inserted for spaces alone, so the blank row stays blank in the project.
        if (text.trimmed().isEmpty())
            return;
        const std::optional<qint64> id = insert_node_deviation(project, *node_id, text);
        // The reload takes the unsaved text off the screen before the failure is raised.
        // require_stored(false) must leave the body here, as the id is read next.
        if (!id) {
            _load_deviations();
            require_stored(false);
        }
        // From here on the row counts as stored. Without the id, the next edit of this row would
        // insert a second deviation instead of updating this one.
        deviations_->set_row_id(row, *id);
        deviations_->ensure_blank_row();
        deviations_table_->resizeRowsToContents();
    });
}

// Works like _handle_deviation_changed(): update for a row with an id, insert for the blank row. A
// stored note that is emptied stays as a note with empty text.
void NodesManager::_handle_note_changed(QTableWidgetItem* item)
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (!item || item->column() != TEXT_COLUMN || project.is_null() || !node_id)
        return;
    _run("handle_note_change", QStringLiteral("Failed to update node note"), [&] {
        const int row = item->row();
        const QString text = item->text();
        if (const std::optional<qint64> id = notes_->row_id(row)) {
            // On failure the old notes are loaded back before the message appears, so the screen
            // does not show text that was not stored.
            if (!update_node_note(project, *id, text)) {
                _load_notes();
                require_stored(false);
            }
            return;
        }
        if (text.trimmed().isEmpty())
            return;
        const std::optional<qint64> id = insert_node_note(project, *node_id, text);
        if (!id) {
            _load_notes();
            require_stored(false);
        }
        // The id comes before the new blank row, so that this row is already a stored one when the
        // table is extended.
        notes_->set_row_id(row, *id);
        notes_->ensure_blank_row();
        notes_table_->resizeRowsToContents();
    });
}

void NodesManager::_show_deviation_context_menu(const QPoint& position)
{
    if (_project().is_null())
        return;
    const int row = deviations_table_->rowAt(position.y());
    // The blank row has no id, so a right-click there offers no Delete entry.
    const std::optional<qint64> clicked_id = deviations_->row_id(row);

    QMenu menu(deviations_table_);
    menu.setObjectName(QStringLiteral("deviation_context_menu"));
    menu.addAction(QStringLiteral("Add from Default Deviations"), this, &NodesManager::add_from_default_deviations);
    menu.addAction(QStringLiteral("Clear All Deviations"), this, &NodesManager::clear_all_deviations);
    if (clicked_id) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Delete Deviation"), this, [this, row] { delete_deviation(row); });
    }
    // The position is relative to the viewport, which starts below the header; mapping it from the
    // table itself would open the menu too high.
    menu.exec(deviations_table_->viewport()->mapToGlobal(position));
}

// Copies a chosen list from the window's db_connection into the current node of the project. Lists
// are filtered by the project's review type, the user picks one, and its texts are appended to the
// deviations already there.
void NodesManager::add_from_default_deviations()
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (project.is_null() || !node_id)
        return;
    _run("add_from_default_deviations", QStringLiteral("Failed to add deviations from default list"), [&] {
        const std::optional<ProjectInfo> info = get_project_info(project);
        // Missing project info and an unset review type both become an empty string, which lets
        // the filter below pass all lists.
        const QString review_type = info ? info->review_type.value_or(QString()) : QString();

        QList<DeviationListWithDeviations> lists;
        for (const DeviationListWithDeviations& list : get_deviation_lists_with_deviations(window()->db_connection)) {
            // Review types are matched exactly: a "hazop" list is not offered to a HAZOP project.
            if (review_type.isEmpty() || list.review_type == review_type)
                lists.append(list);
        }
        if (lists.isEmpty()) {
            message_box::information(page(), QStringLiteral("No Deviation Lists"),
                                     QStringLiteral("No default deviation lists available for the selected review type."));
            return;
        }

        // Names are added in the order of the filtered lists, because the dialog returns a
        // position and that position is used to index lists.
        QStringList names;
        for (const DeviationListWithDeviations& list : lists)
            names << list.name;
        NodesDeviationListDialog dialog(names, page());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const int chosen = dialog.chosen_index();
        // A combo box without a current entry returns -1, which at() must not be given.
        if (chosen < 0 || chosen >= lists.size())
            return;

        QStringList texts;
        for (const ListDeviation& deviation : lists.at(chosen).deviations)
            texts << deviation.deviation_text;
        // A failed copy is rolled back whole and reported, not counted as zero added.
        const int added = require_stored(append_node_deviations(project, *node_id, texts));
        _load_deviations();
        _show_status(QStringLiteral("Added %1 deviation(s) from list").arg(added));
    });
}

void NodesManager::clear_all_deviations()
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (project.is_null() || !node_id)
        return;
    _run("clear_all_deviations", QStringLiteral("Failed to clear all deviations"), [&] {
        // Asked inside the body, so answering no just ends it: nothing is deleted and no status is
        // shown.
        if (!message_box::question(page(), QStringLiteral("Confirm Clear All"),
                                   QStringLiteral("Are you sure you want to delete all deviations for this node?")))
            return;
        require_stored(clear_node_deviations(project, *node_id));
        _load_deviations();
        _show_status(QStringLiteral("All deviations cleared"));
    });
}

// Only checks that there is a project and a node. The question and the removal come from the
// delete rule set in _build_page().
void NodesManager::delete_deviation(int row)
{
    if (_project().is_null() || !current_node_id())
        return;
    deviations_->delete_row(row);
}

void NodesManager::delete_selected_deviation()
{
    if (const std::optional<int> row = deviations_->selected_row())
        delete_deviation(*row);
}

// The step is in rows, -1 being the row above. The change itself is stored by _swap_deviations(),
// the handler given to the table helper.
void NodesManager::move_deviation_up()
{
    deviations_->move_selected(-1);
}

void NodesManager::move_deviation_down()
{
    deviations_->move_selected(1);
}

// Returns true once the new order is stored, even if the reload after it fails, because
// _load_deviations() handles its own errors.
bool NodesManager::_swap_deviations(qint64 moved_id, qint64 neighbour_id)
{
    const Connection project = _project();
    if (project.is_null() || !current_node_id())
        return false;
    // Used only to choose the log name and message: a deviation in row 3 swapped with one in row 2
    // moves up. Read before the swap, as the reload changes the rows.
    const bool up = deviations_->row_of_id(moved_id) > deviations_->row_of_id(neighbour_id);
    return _run(up ? "move_deviation_up" : "move_deviation_down",
                up ? QStringLiteral("Failed to move deviation up") : QStringLiteral("Failed to move deviation down"),
                [&] {
                    require_stored(swap_node_deviation_order(project, moved_id, neighbour_id));
                    _load_deviations();
                });
}

// Goes through the note rule from _build_page(), where a failed delete is logged without a
// message.
void NodesManager::delete_node_note_at_row(int row)
{
    if (_project().is_null() || !current_node_id())
        return;
    notes_->delete_row(row);
}

void NodesManager::delete_selected_note()
{
    if (const std::optional<int> row = notes_->selected_row())
        delete_node_note_at_row(*row);
}

// Ticking stores a link between the drawing and the current node, unticking removes it.
void NodesManager::handle_checkbox_change(qint64 drawing_id, bool checked)
{
    const Connection project = _project();
    const std::optional<qint64> node_id = current_node_id();
    if (project.is_null() || !node_id)
        return;
    _run("handle_checkbox_change", QStringLiteral("Failed to update node drawing"), [&] {
        const bool stored = checked ? insert_node_drawing(project, *node_id, drawing_id)
                                    : delete_node_drawing(project, *node_id, drawing_id);
        if (!stored) {
            // Rebuilds the boxes with their ticks set before they are connected, so putting a box
            // back does not call this method again.
            _load_drawings(); // the box shows the link the file holds
            require_stored(false);
        }
    });
}

// The text edit has no editingFinished signal like the name field's, so its loss of focus is
// caught here. That includes the window becoming inactive. The event is passed on, not consumed,
// so that the field still handles it.
bool NodesManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == description_edit_ && event->type() == QEvent::FocusOut)
        save_node_details();
    return PageManager::eventFilter(watched, event);
}

} // namespace tolvane
