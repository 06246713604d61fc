/*
 * Edits the library's deviation lists in the left table and the deviations of the selected list in
 * the right one, writing each change to the main database at once. Lists are read into lists_,
 * narrowed by the review type filter and shown; selecting one fills the right table and sets
 * current_list_ and deviations_ together. Cell edits arrive as itemChanged, and a refused one is
 * put back from those cached copies. After a change to a list everything is reread, while adding,
 * editing or deleting a deviation only patches the cache and the table. Programmatic changes to
 * cells are made with signals blocked, or they would be taken for user edits.
 */
#include "dialogs/deviation_manager_window.h"

#include "core/db_guard.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "dialogs/setup_window_support.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("deviation_manager");

// The default name prompt. Cancel gives null, while OK on an empty field gives an empty string, so
// the caller can tell the two apart.
std::optional<QString> ask_list_name(QWidget* parent, const QString& proposal)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, QStringLiteral("Copy Deviation List"),
                                               QStringLiteral("New List Name:"), QLineEdit::Normal, proposal, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// The default review type prompt. A `current` of -1 starts with no entry chosen, and OK in that
// state counts as a cancel, so the returned text is always one of the options.
std::optional<QString> ask_review_type(QWidget* parent, const QStringList& options, int current)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("change_review_type_dialog"));
    dialog.setWindowTitle(QStringLiteral("Change Review Type"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Select new review type:"), &dialog));
    auto* combo = new QComboBox(&dialog);
    combo->addItems(options);
    combo->setCurrentIndex(current);
    layout->addWidget(combo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || combo->currentIndex() < 0)
        return std::nullopt;
    return combo->currentText();
}

} // namespace

// The two prompts are kept as callable members, so clone_list and change_review_type do not depend
// on a particular dialog. The filter must be filled before load_lists, which reads it to decide
// what to show.
DeviationManagerWindow::DeviationManagerWindow(const Connection& main_connection, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , connection_(main_connection)
    , name_prompt_(ask_list_name)
    , review_type_prompt_(ask_review_type)
{
    setObjectName(QStringLiteral("deviation_manager_window"));
    setWindowTitle(QStringLiteral("Deviation Management"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/Tolvane_logo.jpg"))));
    resize(800, 500);

    auto* layout = new QVBoxLayout(this);
    auto* filter_row = new QHBoxLayout;
    filter_ = new QComboBox(this);
    filter_->setObjectName(QStringLiteral("deviation_review_type_filter"));
    filter_row->addWidget(filter_, 1);
    filter_row->addStretch(1);
    layout->addLayout(filter_row);

    auto* tables = new QHBoxLayout;
    lists_table_ = new QTableWidget(this);
    lists_table_->setObjectName(QStringLiteral("deviation_list_table"));
    list_rows_ = new BlankRowTable(lists_table_, {QStringLiteral("ID"), QStringLiteral("Name")});
    lists_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lists_table_->setItemDelegateForColumn(NAME_COLUMN, new EnterDelegate(lists_table_));
    lists_table_->setContextMenuPolicy(Qt::CustomContextMenu);
    tables->addWidget(lists_table_);

    deviations_table_ = new QTableWidget(this);
    deviations_table_->setObjectName(QStringLiteral("deviation_table"));
    deviation_rows_ = new BlankRowTable(deviations_table_,
                                        {QStringLiteral("ID"), QStringLiteral("List ID"), QStringLiteral("Deviation")});
    // The list id column is filled for each stored row but hidden, as it has no use for the user.
    deviations_table_->setColumnHidden(LIST_ID_COLUMN, true);
    deviations_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviations_table_->setSelectionMode(QAbstractItemView::SingleSelection);
    deviations_table_->setItemDelegateForColumn(DEVIATION_COLUMN, new EnterDelegate(deviations_table_));
    tables->addWidget(deviations_table_);
    layout->addLayout(tables);

    BlankRowTable::DeleteRule list_rule;
    list_rule.question = [this](int row) {
        // A row without an id is looked up as 0; if no list is found the question is still asked,
        // with an empty name.
        const LibraryDeviationList* list = _list(list_rows_->row_id(row).value_or(0));
        return QStringLiteral("Are you sure you want to delete list '%1'?").arg(list ? list->name : QString());
    };
    list_rule.remove = [this](int row, qint64 id) { _delete_list(row, id); };
    list_rows_->set_delete_rule(std::move(list_rule));

    BlankRowTable::DeleteRule deviation_rule;
    // Deviations can be long, so the question names the position instead of the text, counted from
    // one: row index 2 is "deviation 3".
    deviation_rule.question
        = [](int row) { return QStringLiteral("Are you sure you want to delete deviation %1?").arg(row + 1); };
    deviation_rule.remove = [this](int row, qint64 id) { _delete_deviation(row, id); };
    deviation_rows_->set_delete_rule(std::move(deviation_rule));
    deviation_rows_->set_swap_handler(
        [this](qint64 moved, qint64 neighbour) { return _swap_deviations(moved, neighbour); });

    // The lambda drops the new combo index. Passed on, it would convert to select_id and be taken
    // for the database id of a list.
    connect(filter_, &QComboBox::currentIndexChanged, this, [this] { apply_filter(); });
    connect(lists_table_, &QTableWidget::itemChanged, this, &DeviationManagerWindow::_on_list_changed);
    // This connection drives the right table: selecting a list, by hand or from apply_filter, is
    // what loads its deviations.
    connect(lists_table_, &QTableWidget::itemSelectionChanged, this, &DeviationManagerWindow::_show_deviations);
    connect(lists_table_, &QWidget::customContextMenuRequested, this, &DeviationManagerWindow::_show_context_menu);
    connect(deviations_table_, &QTableWidget::itemChanged, this, &DeviationManagerWindow::_on_deviation_changed);

    // Review types are read before the lists because apply_filter asks the filter for its current
    // entry.
    _load_review_types();
    load_lists();
    centre_window_over(this, parent);
}

DeviationManagerWindow::~DeviationManagerWindow()
{
    // Dropped while the window is whole: committing from the base destructor would reach our slots.
    discard_open_editors(this);
    // Both tables outlive this destructor's body, since QWidget deletes its children later;
    // blocked signals keep them from calling slots of a half-destroyed window.
    lists_table_->blockSignals(true);
    deviations_table_->blockSignals(true);
}

// The commit comes first, while the window can still store the text and show a warning about it.
void DeviationManagerWindow::closeEvent(QCloseEvent* event)
{
    commit_open_editors(this);
    QWidget::closeEvent(event);
}

// For failed database work; _warn below is for input the user can correct. Both log the same
// message they show, under the name of the operation.
void DeviationManagerWindow::_critical(const char* function, const QString& title, const QString& message)
{
    log_error(connection_, UNIT, QString::fromLatin1(function), message);
    message_box::critical(this, title, message);
}

void DeviationManagerWindow::_warn(const char* function, const QString& message)
{
    log_error(connection_, UNIT, QString::fromLatin1(function), message);
    message_box::warning(this, QStringLiteral("Error"), message);
}

// If the read fails the filter holds just "All", so existing lists can still be seen but none can
// be added, because adding needs a specific type.
void DeviationManagerWindow::_load_review_types()
{
    const std::optional<QList<LibraryReviewType>> types = list_review_types(connection_);
    if (!types) {
        _critical("load_review_types", QStringLiteral("Database Error"),
                  QStringLiteral("Error loading review types: %1").arg(last_db_error()));
    } else {
        for (const LibraryReviewType& type : *types)
            review_types_ << type.review_type;
        std::sort(review_types_.begin(), review_types_.end());
    }
    // Adding the first entry to an empty combo box makes it current and would emit
    // currentIndexChanged, running apply_filter before any list has been loaded.
    const QSignalBlocker blocker(filter_);
    // The "All" entry carries no data, so a review type that happens to be called "All" is a filter of its
    // own.
    filter_->addItem(QStringLiteral("All"));
    for (const QString& type : review_types_)
        filter_->addItem(type, type);
}

// Null means "All". The test is on the entry's data, not its text, so it does not depend on the
// label.
std::optional<QString> DeviationManagerWindow::filter_review_type() const
{
    const QVariant data = filter_->currentData();
    if (!data.isValid())
        return std::nullopt;
    return data.toString();
}

// Returns a pointer into lists_, which is good only until load_lists replaces that list. Callers
// copy what they need before anything that may reload.
const LibraryDeviationList* DeviationManagerWindow::_list(qint64 id) const
{
    for (const LibraryDeviationList& list : lists_)
        if (list.id == id)
            return &list;
    return nullptr;
}

void DeviationManagerWindow::load_lists(std::optional<qint64> select_id)
{
    const std::optional<QList<LibraryDeviationList>> lists = list_deviation_lists(connection_);
    if (!lists) {
        _critical("load_deviation_lists", QStringLiteral("Database Error"),
                  QStringLiteral("Error loading deviation lists: %1").arg(last_db_error()));
        // After a failed read the cache is emptied, so the window shows no lists rather than old
        // ones that may no longer match the database.
        lists_.clear();
    } else {
        lists_ = *lists;
    }
    apply_filter(select_id);
}

// Rebuilds the left table from lists_ without touching the database, then selects `select_id`, or
// the first list when none is given. A list with no review type appears under "All" only, because
// null never equals a chosen type.
void DeviationManagerWindow::apply_filter(std::optional<qint64> select_id)
{
    const std::optional<QString> type = filter_review_type();
    QList<BlankRowTable::Row> rows;
    for (const LibraryDeviationList& list : lists_)
        if (!type || list.review_type == type)
            rows.append({list.id, {list.name}});
    {
        // While the rows are replaced, neither half-filled cells nor passing selections may reach
        // the handlers. The selection is cleared inside the block so that selecting a row
        // afterwards counts as a change and reloads its deviations, even if the same row was
        // selected before.
        const QSignalBlocker blocker(lists_table_);
        list_rows_->fill(rows);
        // A new list needs a review type: no blank row under "All".
        if (!type)
            lists_table_->removeRow(lists_table_->rowCount() - 1);
        lists_table_->clearSelection();
    }
    if (rows.isEmpty()) {
        // No row will be selected, so no signal will empty the right table; it has to be done
        // here, together with current_list_, or new deviations would still go to the former list.
        current_list_.reset();
        deviation_rows_->clear_rows();
        return;
    }
    const int row = select_id ? list_rows_->row_of_id(*select_id) : 0;
    if (row < 0) {
        // The list left the view (its type is not the filter's): nothing stays selected.
        current_list_.reset();
        deviation_rows_->clear_rows();
        return;
    }
    // Signals are on again here, so this selection runs _show_deviations, which loads the right
    // table.
    lists_table_->selectRow(row);
    lists_table_->setCurrentCell(row, NAME_COLUMN);
}

// Used after a list was added, renamed, copied or given another type: rereads everything, so
// lists_ holds the stored values, and returns to that list if the filter still shows it.
void DeviationManagerWindow::_select_list(qint64 id)
{
    load_lists(id);
}

// The blank row has no id and is treated like no selection: the right table is emptied and
// current_list_ reset, so deviations cannot be added to a list that does not exist yet.
void DeviationManagerWindow::_show_deviations()
{
    const std::optional<int> row = list_rows_->selected_row();
    const std::optional<qint64> id = row ? list_rows_->row_id(*row) : std::nullopt;
    if (!id) {
        current_list_.reset();
        deviation_rows_->clear_rows();
        return;
    }
    _fill_deviations(*id);
}

void DeviationManagerWindow::_fill_deviations(qint64 list_id, std::optional<qint64> select_id)
{
    const std::optional<QList<LibraryDeviation>> deviations = list_library_deviations(connection_, list_id);
    if (!deviations) {
        _critical("update_deviations_table", QStringLiteral("Database Error"),
                  QStringLiteral("Error updating deviations table: %1").arg(last_db_error()));
        return;
    }
    // The id and the cached deviations are replaced together, after the read has succeeded, so
    // they describe the same list.
    current_list_ = list_id;
    deviations_ = *deviations;
    QList<BlankRowTable::Row> rows;
    for (const LibraryDeviation& d : deviations_)
        rows.append({d.id, {QString::number(d.list_id), d.deviation_text}});
    deviation_rows_->fill(rows);
    if (select_id) {
        // An id that is not among the rows gives a negative row, and the selection is then left
        // alone.
        const int row = deviation_rows_->row_of_id(*select_id);
        if (row >= 0)
            deviation_rows_->select_cell(row, DEVIATION_COLUMN);
    }
}

// The text to put back when an edit is refused; empty if the id is not cached.
QString DeviationManagerWindow::_stored_deviation(qint64 id) const
{
    for (const LibraryDeviation& d : deviations_)
        if (d.id == id)
            return d.deviation_text;
    return QString();
}

// Writes a cell without raising itemChanged. Otherwise, restoring a refused text would enter the
// change handler again and be saved as if the user had typed it. The view still repaints, because
// only the table's own signals are blocked, not those of its model.
void DeviationManagerWindow::_set_silently(QTableWidget* table, int row, int column, const QString& text)
{
    const QSignalBlocker blocker(table);
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
}

// A row without an id is a new list, one with an id is a rename. Every refusal resets the cell, to
// empty for a new list and to the cached name for a rename, so the table does not go on showing a
// name that was not stored.
void DeviationManagerWindow::_on_list_changed(QTableWidgetItem* item)
{
    if (!item || item->column() != NAME_COLUMN)
        return;
    const int row = item->row();
    const QString text = item->text();
    const std::optional<qint64> id = list_rows_->row_id(row);
    if (!id) {
        if (text.trimmed().isEmpty())
            return;
        const std::optional<QString> type = filter_review_type();
        if (!type) {
            message_box::warning(this, QStringLiteral("Error"),
                                 QStringLiteral("Please select a specific review type to add a new list."));
            _set_silently(lists_table_, row, NAME_COLUMN, QString());
            return;
        }
        const LibraryInsert insert = insert_deviation_list(connection_, text, *type);
        // Tested before the missing id so that a name clash gets its own wording; a missing id for
        // another reason is reported as a database failure.
        if (insert.result == LibrarySaveResult::Duplicate) {
            _set_silently(lists_table_, row, NAME_COLUMN, QString());
            _warn("add_list", QStringLiteral("List Name must be unique."));
            return;
        }
        if (!insert.id) {
            _set_silently(lists_table_, row, NAME_COLUMN, QString());
            _critical("add_list", QStringLiteral("Error"),
                      QStringLiteral("Failed to add list: %1").arg(last_db_error()));
            return;
        }
        list_rows_->set_row_id(row, *insert.id);
        list_rows_->append_blank_row();
        // The reload brings the new list into lists_, where later renames, copies and the delete
        // question look it up, and selects it so that deviations can be added at once.
        _select_list(*insert.id);
        return;
    }
    // The old name is copied out here because each refusal below needs it; if the list is not
    // cached, the cell falls back to empty.
    const LibraryDeviationList* list = _list(*id);
    const QString stored = list ? list->name : QString();
    if (text.size() > MAX_LIST_NAME_LENGTH) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("List Name must be ≤100 characters."));
        _set_silently(lists_table_, row, NAME_COLUMN, stored);
        return;
    }
    const LibrarySaveResult result = rename_deviation_list(connection_, *id, text);
    if (result == LibrarySaveResult::Duplicate) {
        _set_silently(lists_table_, row, NAME_COLUMN, stored);
        _warn("update_list", QStringLiteral("List Name must be unique."));
        return;
    }
    if (result == LibrarySaveResult::Failed) {
        _set_silently(lists_table_, row, NAME_COLUMN, stored);
        _critical("update_list", QStringLiteral("Error"),
                  QStringLiteral("Failed to update list: %1").arg(last_db_error()));
        return;
    }
    // Reloading refreshes the cached name; without it, a later refused rename would put back the
    // name from before this one.
    _select_list(*id);
}

// Works like _on_list_changed, but patches the cache instead of reloading. With no current list
// there is nothing to attach a deviation to, so the edit is ignored.
void DeviationManagerWindow::_on_deviation_changed(QTableWidgetItem* item)
{
    if (!item || item->column() != DEVIATION_COLUMN || !current_list_)
        return;
    const int row = item->row();
    const QString text = item->text();
    const std::optional<qint64> id = deviation_rows_->row_id(row);
    if (!id) {
        if (text.trimmed().isEmpty())
            return;
        const std::optional<qint64> new_id = insert_library_deviation(connection_, *current_list_, text);
        if (!new_id) {
            _set_silently(deviations_table_, row, DEVIATION_COLUMN, QString());
            _critical("add_deviation", QStringLiteral("Error"),
                      QStringLiteral("Failed to add deviation: %1").arg(last_db_error()));
            return;
        }
        // Giving the row its id turns the next edit of it into an update instead of a second
        // insert. For list 4 and new id 17, the hidden column becomes "4", deviations_ gains {17,
        // 4, text}, and a fresh blank row follows.
        deviation_rows_->set_row_id(row, *new_id);
        _set_silently(deviations_table_, row, LIST_ID_COLUMN, QString::number(*current_list_));
        deviations_.append({*new_id, *current_list_, text});
        deviation_rows_->append_blank_row();
        return;
    }
    const QString stored = _stored_deviation(*id);
    if (text.size() > MAX_DEVIATION_LENGTH) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Deviation must be ≤200 characters."));
        _set_silently(deviations_table_, row, DEVIATION_COLUMN, stored);
        return;
    }
    if (!update_library_deviation(connection_, *id, text)) {
        _set_silently(deviations_table_, row, DEVIATION_COLUMN, stored);
        _critical("update_deviation", QStringLiteral("Error"),
                  QStringLiteral("Failed to update deviation: %1").arg(last_db_error()));
        return;
    }
    // Keeps the cache in step with the database: after "A" is changed to "B", a later edit that is
    // too long goes back to "B", not "A".
    for (LibraryDeviation& d : deviations_)
        if (d.id == *id)
            d.deviation_text = text;
}

// The row index is ignored and the row is found by its id once the database has agreed, so a
// failed deletion leaves table and cache as they were.
void DeviationManagerWindow::_delete_deviation(int, qint64 id)
{
    if (!delete_library_deviation(connection_, id)) {
        _critical("delete_deviation", QStringLiteral("Error"),
                  QStringLiteral("Failed to delete deviation: %1").arg(last_db_error()));
        return;
    }
    deviation_rows_->remove_row_of_id(id);
    deviations_.removeIf([id](const LibraryDeviation& d) { return d.id == id; });
}

// The direction is taken before the refill, which changes the row positions; it is used only in
// the error report. Refilling shows the stored order and keeps the moved deviation selected for a
// further move.
bool DeviationManagerWindow::_swap_deviations(qint64 moved, qint64 neighbour)
{
    const bool up = deviation_rows_->row_of_id(neighbour) < deviation_rows_->row_of_id(moved);
    if (!swap_library_deviations(connection_, moved, neighbour)) {
        _critical(up ? "move_deviation_up" : "move_deviation_down", QStringLiteral("Error"),
                  QStringLiteral("Failed to move deviation %1: %2")
                      .arg(up ? QStringLiteral("up") : QStringLiteral("down"), last_db_error()));
        return false;
    }
    if (current_list_)
        _fill_deviations(*current_list_, moved);
    return true;
}

// Drops the right table's contents before reloading, as they belong to the deleted list.
// load_lists is called without an id, so the first list left under the filter becomes the selected
// one.
void DeviationManagerWindow::_delete_list(int, qint64 id)
{
    if (!delete_deviation_list(connection_, id)) {
        _critical("delete_list", QStringLiteral("Error"),
                  QStringLiteral("Failed to delete deviation list: %1").arg(last_db_error()));
        return;
    }
    list_rows_->remove_row_of_id(id);
    current_list_.reset();
    deviation_rows_->clear_rows();
    load_lists();
}

// Copies a list under a name the user confirms, "Roads" being proposed as "Copy of Roads". A
// negative row means that nothing is selected, which gets another message than the blank row,
// where there is no id to copy from.
void DeviationManagerWindow::clone_list(int row)
{
    if (row < 0) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Please select a deviation list to copy."));
        return;
    }
    const std::optional<qint64> id = list_rows_->row_id(row);
    if (!id) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Cannot copy an empty row."));
        return;
    }
    const LibraryDeviationList* list = _list(*id);
    if (!list) {
        _critical("clone_list", QStringLiteral("Database Error"),
                  QStringLiteral("Error retrieving deviation list details: the "
                                 "list no longer exists."));
        return;
    }
    // The cached list is read only to build the proposal. The prompt may process events while it
    // is open, so what follows uses the id and not the pointer.
    const std::optional<QString> name = name_prompt_(this, QStringLiteral("Copy of %1").arg(list->name));
    // Cancelling and confirming an empty name both end quietly, without a message.
    if (!name || name->isEmpty())
        return;
    if (name->size() > MAX_LIST_NAME_LENGTH) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("List Name must be ≤100 characters."));
        return;
    }
    const LibraryInsert insert = clone_deviation_list(connection_, *id, *name);
    if (insert.result == LibrarySaveResult::Duplicate) {
        _warn("clone_list", QStringLiteral("List Name must be unique."));
        return;
    }
    if (!insert.id) {
        _critical("clone_list", QStringLiteral("Error"),
                  QStringLiteral("Failed to copy deviation list: %1").arg(last_db_error()));
        return;
    }
    _select_list(*insert.id);
}

// Offers the known review types with the list's own one selected, and stores the choice. With a
// specific filter active, a list that gets another type leaves the view, and the right table is
// emptied with it.
void DeviationManagerWindow::change_review_type(int row)
{
    const std::optional<qint64> id = list_rows_->row_id(row);
    const LibraryDeviationList* list = id ? _list(*id) : nullptr;
    if (!list)
        return;
    // A type the library no longer lists is still offered, selected, so OK changes nothing by surprise.
    QStringList options = review_types_;
    const QString current = list->review_type.value_or(QString());
    // With known types A and B and a stored type C, the options become C, A, B and index 0 is
    // selected. A list without a type adds nothing and starts at -1, so the user has to pick one.
    if (!current.isEmpty() && !options.contains(current))
        options.prepend(current);
    const std::optional<QString> chosen
        = review_type_prompt_(this, options, current.isEmpty() ? -1 : static_cast<int>(options.indexOf(current)));
    if (!chosen)
        return;
    if (!set_deviation_list_review_type(connection_, *id, *chosen)) {
        _critical("change_review_type", QStringLiteral("Database Error"),
                  QStringLiteral("Error changing review type: %1").arg(last_db_error()));
        return;
    }
    _select_list(*id);
}

void DeviationManagerWindow::_show_context_menu(const QPoint& position)
{
    // The entries apply to the selected list wherever the click landed; with no selection, or on
    // the blank row, no menu opens.
    const std::optional<int> row = list_rows_->selected_row();
    if (!row || !list_rows_->row_id(*row))
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("deviation_list_context_menu"));
    QAction* clone = menu.addAction(QStringLiteral("Clone List"));
    QAction* change = menu.addAction(QStringLiteral("Change Review Type"));
    QAction* chosen = menu.exec(lists_table_->viewport()->mapToGlobal(position));
    if (chosen == clone)
        clone_list(*row);
    else if (chosen == change)
        change_review_type(*row);
}

} // namespace tolvane
