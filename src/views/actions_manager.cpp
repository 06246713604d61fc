/*
 * Shows the project's actions as an editable table and writes each edit back to the project file
 * as it is made. load_actions is the hub: it reads actions, references, participants and statuses,
 * rebuilds the rows with their combos, then refreshes the Management tab. Text and due date edits
 * come back through itemChanged, responsible person and status through handlers wired to each
 * combo. When a store is refused, these handlers reload first, so that the screen shows what the
 * file holds, and then report the failure. Table signals are blocked while load_actions fills the
 * rows, otherwise the fill would look like user edits.
 */
#include "views/actions_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "core/error_log.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"
#include "widgets/register_table.h"
#include "widgets/multi_line_delegate.h"
#include "widgets/scroll_safe_combo_box.h"

#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("actions_view");

// The order must match the headings and column weights set in the constructor. The five strings
// load_actions passes for a row start at TEXT, because the id is passed separately.
enum Column { NUMBER = 0, TEXT = 1, REFERENCES = 2, RESPONSIBLE = 3, DUE_DATE = 4, STATUS = 5 };

// The entry carrying `id`, or -1.
int index_of_id(const QList<ActionsManager::Option>& options, std::optional<qint64> id)
{
    // Optionals are compared, so a null id matches an entry without an id: among the participants
    // that is entry 0, the empty one. Status entries all carry an id, so a null status gives -1
    // there.
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options.at(i).second == id)
            return static_cast<int>(i);
    return -1;
}

std::optional<qint64> chosen_id(const QComboBox* combo)
{
    const QVariant data = combo->currentData();
    // A combo with no current entry and the empty entry both give an invalid variant. Without this
    // test toLongLong would turn either into id 0.
    if (!data.isValid() || data.isNull())
        return std::nullopt;
    return data.toLongLong();
}

// A null id is stored as an invalid variant, which chosen_id reads back as null.
void fill_combo(QComboBox* combo, const QList<ActionsManager::Option>& options)
{
    for (const ActionsManager::Option& option : options)
        combo->addItem(option.first, option.second ? QVariant(*option.second) : QVariant());
}

} // namespace

ActionsManager::ActionsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("actions_page"))
{
    auto* layout = new QVBoxLayout(page());
    tabs_ = new QTabWidget(page());
    tabs_->setObjectName(QStringLiteral("actions_tabs"));
    layout->addWidget(tabs_);

    auto* register_tab = new QWidget(tabs_);
    auto* register_layout = new QVBoxLayout(register_tab);
    auto* table = new RegisterTable(register_tab);
    table_ = table;
    table_->setObjectName(QStringLiteral("actions_table"));
    // The id column is the shared table's hidden column 0; the number is shown in the row header.
    rows_ = new BlankRowTable(table_,
                              {QStringLiteral("No"), QStringLiteral("Action Text"), QStringLiteral("References"),
                               QStringLiteral("Responsible Person"), QStringLiteral("Due Date"),
                               QStringLiteral("Status")});
    rows_->set_enter_advances(false);
    auto* text_delegate = new MultiLineDelegate(table_);
    connect(text_delegate, &MultiLineDelegate::rowSizeHintChanged, table_, &QTableWidget::resizeRowToContents);
    table_->setItemDelegateForColumn(TEXT, text_delegate);
    table_->setItemDelegateForColumn(DUE_DATE, new EnterDelegate(table_));
    table_->verticalHeader()->setVisible(true);
    table_->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The texts get the larger shares of the width; the combos and the date keep what they need.
    table->set_column_weights({0, 4, 3, 2, 1, 1});
    register_layout->addWidget(table_);
    tabs_->addTab(register_tab, QStringLiteral("Actions"));

    // Both delete_action and the context menu go through rows_->delete_row, so the question and
    // the removal are defined once here.
    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        return QStringLiteral("Are you sure you want to delete '%1'?")
            .arg(rows_->text_or_position(row, TEXT, QStringLiteral("Action")));
    };
    rule.remove = [this](int, qint64 id) {
        try {
            if (!this->window()->has_project())
                return;
            // Deleting renumbers the remaining actions, so the whole register is reloaded rather
            // than one row removed.
            require_stored(delete_action_and_renumber(this->window()->project_db, id));
            load_actions();
        } catch (const std::exception& e) {
            _report("delete_action", QStringLiteral("Failed to delete action"), e);
        }
    };
    rows_->set_delete_rule(std::move(rule));

    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &ActionsManager::show_action_context_menu);
    connect(table_, &QTableWidget::itemChanged, this, &ActionsManager::handle_action_change);
    tabs_->addTab(_build_management_tab(), QStringLiteral("Management"));
    // Connected only after both tabs exist: adding the first tab to a QTabWidget already emits
    // currentChanged, and load_actions needs the Management tab's widgets. The register must stay
    // at index 0, which handle_tab_changed tests for.
    connect(tabs_, &QTabWidget::currentChanged, this, &ActionsManager::handle_tab_changed);
    rows_->fill({});
}

void ActionsManager::_report(const char* function, const QString& what, const std::exception& e)
{
    const QString message = QStringLiteral("%1: %2").arg(what, error_text(e));
    // The log goes to the project's connection while a project is open, otherwise to the
    // application's own.
    log_error(window()->has_project() ? window()->project_db : window()->db_connection, UNIT,
              QString::fromLatin1(function), message);
    message_box::warning(window(), QStringLiteral("Error"), message);
}

QList<ActionsManager::Option> ActionsManager::get_participant_options()
{
    // The empty entry is added before the read, so even a failed read returns a list of one.
    // _responsible_combo relies on this, as it falls back to entry 0.
    QList<Option> options{{QString(), std::nullopt}};
    try {
        for (const Participant& p : get_participants(window()->project_db))
            options.append({p.name.value_or(QString()), p.id});
    } catch (const std::exception& e) {
        _report("get_participant_options", QStringLiteral("Failed to get participant options"), e);
    }
    return options;
}

QList<ActionsManager::Option> ActionsManager::get_status_options()
{
    // There is no empty entry here, so a failed read gives an empty list, which _status_combo
    // handles by selecting nothing.
    QList<Option> options;
    try {
        for (const ActionStatus& s : get_action_statuses(window()->project_db))
            options.append({s.status_text, s.id});
    } catch (const std::exception& e) {
        _report("get_status_options", QStringLiteral("Failed to get status options"), e);
    }
    return options;
}

void ActionsManager::handle_tab_changed(int index)
{
    if (index == 0)
        load_actions();
    else
        _show_management_status(); // a status chosen in the register since the last load
}

void ActionsManager::load_actions()
{
    if (!window()->has_project())
        return;
    // What was typed on the Management tab belongs to the action it shows, which a reload may change.
    commit_open_editors(notes_table_);
    commit_open_editors(attachments_table_);
    save_closeout();
    try {
        const Connection& project = window()->project_db;
        // These two reads come before any member or row is changed, so if one throws, the register
        // stays as it was. The two option getters below catch their own errors and return what
        // they have.
        const QList<RegisterAction> actions = get_all_actions(project);
        const QHash<qint64, QString> references = get_all_action_references(project);
        participant_options_ = get_participant_options();
        status_options_ = get_status_options();
        action_status_map_.clear();

        QList<BlankRowTable::Row> rows;
        rows.reserve(actions.size());
        for (const RegisterAction& a : actions) {
            // Actions without a status get no entry in the map, so a missing key means that no
            // status is stored.
            if (a.status_id)
                action_status_map_.insert(a.id, *a.status_id);
            // The strings for the responsible person and the status stay empty because
            // _set_row_combos puts combos in those cells.
            rows.append({a.id,
                         {a.action_text, references_as_lines(references.value(a.id)), QString(),
                          a.due_date.value_or(QString()), QString()}});
        }
        // Without this, handle_action_change would take the filled cells for edits and write them
        // back. The block lasts to the end of the try block.
        const QSignalBlocker blocker(table_);
        rows_->fill(rows);
        for (int row = 0; row < table_->rowCount(); ++row) {
            // Rows past the stored actions are blank: with three actions, rows 0 to 2 are stored
            // and row 3 takes a new one.
            const bool stored = row < actions.size();
            const QString number
                = stored && actions.at(row).action_num ? QString::number(*actions.at(row).action_num) : QString();
            // The header item is set even when the number is empty, because QTableWidget otherwise
            // shows the row's position: a blank fourth row would read 4.
            auto* header = new QTableWidgetItem(number);
            header->setTextAlignment(Qt::AlignCenter);
            table_->setVerticalHeaderItem(row, header);
            if (QTableWidgetItem* references_cell = table_->item(row, REFERENCES))
                references_cell->setFlags(references_cell->flags() & ~Qt::ItemIsEditable);
            else {
                // A cell without an item is editable by default, so one is created just to carry
                // the read-only flag.
                auto* cell = new QTableWidgetItem();
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
                table_->setItem(row, REFERENCES, cell);
            }
            if (stored)
                _set_row_combos(row, actions.at(row).id, actions.at(row).responsible_id, actions.at(row).status_id);
            else
                _set_row_combos(row, std::nullopt, std::nullopt, std::nullopt);
        }
        table_->resizeRowsToContents();
        // The combos must list the current actions before load_closeout shows the selected one.
        _fill_management_combos(actions);
        load_closeout();
    } catch (const std::exception& e) {
        _report("load_actions", QStringLiteral("Failed to load actions"), e);
    }
}

void ActionsManager::_set_row_combos(int row, const std::optional<qint64>& action_id, std::optional<qint64> responsible,
                                     std::optional<qint64> status)
{
    // The combos are created without a parent; setCellWidget gives them to the table, which also
    // disposes of the ones they replace.
    table_->setCellWidget(row, RESPONSIBLE, _responsible_combo(participant_options_, responsible, action_id));
    table_->setCellWidget(row, STATUS, _status_combo(status_options_, status, action_id));
}

QComboBox* ActionsManager::_responsible_combo(const QList<Option>& options, std::optional<qint64> selected,
                                              std::optional<qint64> action_id)
{
    auto* combo = new ScrollSafeComboBox();
    combo->setObjectName(QStringLiteral("responsible_combo"));
    fill_combo(combo, options);
    // By id, not by name: of two namesakes only one is the stored person.
    combo->setCurrentIndex(std::max(0, index_of_id(options, selected)));
    // Connected after the initial selection, so building the combo stores nothing. The handler
    // keeps the action's id rather than its row, and the blank row, having no id, gets no handler.
    if (action_id)
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo, id = *action_id] { handle_responsible_change(id, combo); });
    return combo;
}

QComboBox* ActionsManager::_status_combo(const QList<Option>& options, std::optional<qint64> selected,
                                         std::optional<qint64> action_id)
{
    auto* combo = new ScrollSafeComboBox();
    combo->setObjectName(QStringLiteral("status_combo"));
    fill_combo(combo, options);
    // A null or unknown status displays the first entry, but nothing is stored by that. With no
    // statuses at all the index must be -1.
    combo->setCurrentIndex(options.isEmpty() ? -1 : std::max(0, index_of_id(options, selected)));
    if (action_id)
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo, id = *action_id] { handle_status_change(id, combo); });
    return combo;
}

void ActionsManager::handle_action_change(QTableWidgetItem* item)
{
    ReviewApp* app = window();
    // References are read-only and the combos have their own handlers, so only these two columns
    // are stored from here.
    if (!item || !app->has_project() || (item->column() != TEXT && item->column() != DUE_DATE))
        return;
    const int row = item->row();
    const std::optional<qint64> id = rows_->row_id(row);
    if (!id) {
        // Only a text creates an action; a due date typed on the blank row is not kept.
        if (item->column() != TEXT || item->text().trimmed().isEmpty())
            return;
        try {
            // Trimming only decides whether there is a text; it is stored as typed. The result is
            // kept until after the reload, so the table is refreshed whether or not the insert
            // succeeded.
            const bool stored = insert_action(app->project_db, item->text()).has_value();
            // The new row, its number and fresh combos come from the file.
            load_actions();
            require_stored(stored);
        } catch (const std::exception& e) {
            _report("handle_action_change", QStringLiteral("Failed to finish adding action"), e);
        }
        return;
    }
    try {
        // The check at the top leaves only two columns, so anything that is not TEXT is the due
        // date. Unlike on the blank row, an emptied text is passed on to the update.
        const bool stored = item->column() == TEXT ? update_action(app->project_db, *id, item->text())
                                                   : update_action_due_date(app->project_db, *id, item->text());
        if (!stored) {
            load_actions(); // the file keeps the old text; so does the screen
            require_stored(false);
        }
        if (item->column() == TEXT)
            table_->resizeRowToContents(row);
    } catch (const std::exception& e) {
        _report("handle_action_change", QStringLiteral("Failed to handle action change"), e);
    }
}

void ActionsManager::handle_responsible_change(qint64 action_id, QComboBox* combo)
{
    if (!window()->has_project())
        return;
    try {
        // Choosing the empty entry passes null, which clears the responsible person.
        if (!update_action_responsible(window()->project_db, action_id, chosen_id(combo))) {
            load_actions();
            require_stored(false);
        }
    } catch (const std::exception& e) {
        _report("handle_responsible_change", QStringLiteral("Failed to handle responsible change"), e);
    }
}

void ActionsManager::handle_status_change(qint64 action_id, QComboBox* combo)
{
    if (!window()->has_project())
        return;
    try {
        const std::optional<qint64> status = chosen_id(combo);
        if (!status)
            return;
        if (!update_action_status(window()->project_db, action_id, *status)) {
            load_actions();
            require_stored(false);
        }
        // Reached only after a successful store, since require_stored(false) raises into the catch
        // below; the map therefore follows the file.
        action_status_map_.insert(action_id, *status);
    } catch (const std::exception& e) {
        _report("handle_status_change", QStringLiteral("Failed to handle status change"), e);
    }
}

void ActionsManager::delete_action()
{
    if (!window()->has_project())
        return;
    const std::optional<int> row = rows_->selected_row();
    if (row && !rows_->is_blank_row(*row))
        rows_->delete_row(*row);
}

void ActionsManager::show_action_context_menu(const QPoint& position)
{
    if (!window()->has_project())
        return;
    try {
        const QModelIndex index = table_->indexAt(position);
        // A click below the last row gives an invalid index, and the blank row has no action to
        // delete.
        if (!index.isValid() || rows_->is_blank_row(index.row()))
            return;
        rows_->select_cell(index.row(), index.column());
        QMenu menu(table_);
        menu.setObjectName(QStringLiteral("actions_context_menu"));
        QAction* remove = menu.addAction(QStringLiteral("Delete Action"));
        // The position is in viewport coordinates, as indexAt also expects. A dismissed menu
        // returns null, so nothing is deleted.
        if (menu.exec(table_->viewport()->mapToGlobal(position)) == remove)
            rows_->delete_row(index.row());
    } catch (const std::exception& e) {
        _report("show_action_context_menu", QStringLiteral("Failed to show action context menu"), e);
    }
}

} // namespace tolvane
