// The Review page's writes: typing into the tables, Delete, moving deviations, and ticking or
// unticking pick-list entries.
#include "views/review_manager.h"

#include "app/review_app.h"
#include "core/db_guard.h"
#include "core/db_operations.h"
#include "views/review_pick_list.h"
#include "views/review_risk_panel.h"
#include "widgets/blank_row_table.h"
#include "widgets/message_box.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

namespace tolvane {

namespace {

// Gives _guard the name under which a failed edit is logged. The handlers share one body, so the
// name has to be derived from the sheet.
const char* change_handler_name(ReviewManager::Sheet sheet)
{
    switch (sheet) {
    case ReviewManager::Sheet::Deviations: return "handle_deviation_change";
    case ReviewManager::Sheet::Causes: return "handle_cause_change";
    case ReviewManager::Sheet::Consequences: return "handle_consequence_change";
    case ReviewManager::Sheet::Safeguards: return "handle_safeguard_change";
    case ReviewManager::Sheet::Actions: return "handle_action_change";
    case ReviewManager::Sheet::Notes: return "handle_note_change";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new sheet is missing here.
    return "handle_change";
}

} // namespace

// The six change handlers differ only in the sheet they pass; the rules for what is stored are in
// _handle_text_change.
void ReviewManager::handle_deviation_change(QTableWidgetItem* item)
{
    _handle_text_change(Sheet::Deviations, item);
}

void ReviewManager::handle_cause_change(QTableWidgetItem* item)
{
    _handle_text_change(Sheet::Causes, item);
}

void ReviewManager::handle_consequence_change(QTableWidgetItem* item)
{
    _handle_text_change(Sheet::Consequences, item);
}

void ReviewManager::handle_safeguard_change(QTableWidgetItem* item)
{
    _handle_text_change(Sheet::Safeguards, item);
}

void ReviewManager::handle_action_change(QTableWidgetItem* item)
{
    _handle_text_change(Sheet::Actions, item);
}

void ReviewManager::handle_note_change(QTableWidgetItem* item)
{
    _handle_text_change(Sheet::Notes, item);
}

// A row without an id is the blank row and its text is inserted; a row with an id is updated. The
// file is written first, and the screen then follows what was stored: id, trimmed text, new blank
// row, current parent, pick lists.
void ReviewManager::_handle_text_change(Sheet sheet, QTableWidgetItem* item)
{
    _guard(change_handler_name(sheet), [&] {
        const WorksheetTable& s = _sheet(sheet);
        // Changes in other columns, such as the action number in column 1, are not typed entries
        // and are ignored.
        if (!item || item->column() != s.editable_column || !window()->has_project())
            return;
        // A blank entry stores nothing; a stored row keeps its old text in the file.
        const QString text = item->text().trimmed();
        if (text.isEmpty())
            return;
        // The user clicked into the pick list while the cell was being edited: the typed text is
        // not meant as an entry.
        if (s.list && _focus_in_list(sheet))
            return;

        // The steps below may ask for list reloads several times. While this object lives they are
        // only noted; its destructor makes them once, also when the body is left early by a
        // failure.
        const ListBatch batch(this);
        const int row = item->row();
        const std::optional<qint64> id = s.rows->row_id(row);
        std::optional<qint64> stored_id;
        // From here on an empty id means "this row was just inserted". It is not filled in after
        // the insert, because the later steps test it again.
        if (!id) {
            const std::optional<qint64> new_id = _insert_entry(sheet, text, row);
            if (!new_id) {
                // Nothing was stored: the blank row is blank again.
                {
                    // setText makes the table emit itemChanged, which would bring this handler up
                    // again for its own correction. Blocking the table stops that signal, while
                    // the model still updates the cell.
                    const QSignalBlocker blocker(s.table);
                    item->setText(QString());
                }
                // The dereference of new_id below relies on this call not returning.
                require_stored(false);
            }
            // The id has to be on the row before the next steps: ensure_blank_row needs to see it
            // as used, and _adopt_stored_row finds the row by its id.
            s.rows->set_row_id(row, *new_id);
            stored_id = new_id;
        } else if (!_update_entry(sheet, *id, text)) {
            // The file keeps the old text; so does the screen.
            _reload_sheet(sheet);
            require_stored(false);
        }
        // The file holds the trimmed text, so typing "  Pump stops " leaves "Pump stops" in the
        // cell as well.
        if (item->text() != text) {
            const QSignalBlocker blocker(s.table);
            item->setText(text);
        }
        if (!id) {
            // Only an insert uses up the blank row. For actions, the new row brings another number
            // cell, which must not be typed into.
            s.rows->ensure_blank_row();
            if (sheet == Sheet::Actions)
                _lock_number_cells();
        }
        // Set only after an insert: editing an existing row does not change which row is the
        // parent.
        if (stored_id)
            _adopt_stored_row(sheet, *stored_id);
        _reload_after_edit(sheet, !id);
        s.table->resizeRowsToContents();
    });
}

// Makes a row just inserted the one whose details the page shows, so that the user can go on to
// its child tables without choosing it again. Safeguards, actions and notes have no child tables
// and return without being remembered.
void ReviewManager::_adopt_stored_row(Sheet sheet, qint64 id)
{
    switch (sheet) {
    case Sheet::Deviations: _activate_deviation(id); break;
    case Sheet::Causes: _activate_cause(id); break;
    case Sheet::Consequences:
        // The id is set before the risk panel loads, so the ratings are loaded with the new
        // consequence already current.
        current_consequence_id_ = id;
        risk_panel_->load_consequence_category_ratings();
        clear_other_table_selections(_sheet(Sheet::Consequences).table);
        break;
    default: return;
    }
    // Remembered for _keep_stored_parent, which uses it up when the next blank row is selected. If
    // that does not happen, the timer below drops it once control is back in the event loop.
    stored_from_blank_ = StoredFromBlank{sheet, id};
    _highlight_row(sheet, id);
    // Only the step to the next blank row that this same key press makes keeps the stored row; a
    // blank row chosen later by the user is a blank row like any other.
    QTimer::singleShot(0, this, [this] { stored_from_blank_.reset(); });
}

// Example: cause 12 was just stored in row 3 and the editor moves on to blank row 4. The call for
// Causes highlights row 3 again and returns true, so cause 12 stays the parent. A call for another
// sheet returns false and leaves the memory untouched.
bool ReviewManager::_keep_stored_parent(Sheet sheet)
{
    if (!stored_from_blank_ || stored_from_blank_->sheet != sheet)
        return false;
    const qint64 id = stored_from_blank_->id;
    // Cleared before use, so it answers for one step only; the next selection of a blank row gets
    // false.
    stored_from_blank_.reset();
    // The stored row may have left the table in the meantime; then there is no parent to keep.
    if (_sheet(sheet).rows->row_of_id(id) < 0)
        return false;
    _highlight_row(sheet, id);
    return true;
}

// Does nothing when the id is not in the table.
void ReviewManager::_highlight_row(Sheet sheet, qint64 id)
{
    const WorksheetTable& s = _sheet(sheet);
    const int row = s.rows->row_of_id(id);
    if (row < 0)
        return;
    const QModelIndex index = s.table->model()->index(row, s.editable_column);
    QItemSelectionModel* selection = s.table->selectionModel();
    // An existing selection is left alone, so no selection signals are sent for it.
    if (selection->isSelected(index))
        return;
    // The selection signals are sent inside select(), while the flag is up. The rollback restores
    // the earlier value on every way out, so nested calls and exceptions do not leave it set.
    const QScopedValueRollback<bool> guard(highlighting_, true);
    selection->select(index, QItemSelectionModel::ClearAndSelect);
}

// Stores the text under the current parent of its sheet: the node for deviations, the deviation
// for causes, the cause for the rest. The result is empty both when no parent is chosen and when
// the insert fails, and the caller treats the two alike. The row is needed only for actions, to
// place their number.
std::optional<qint64> ReviewManager::_insert_entry(Sheet sheet, const QString& text, int row)
{
    const Connection project = _project();
    // Must be read before the write. _carry_over compares from this point, so that a write by the
    // page itself does not invalidate pick lists it cannot have changed.
    const std::optional<ChangeStamp> before = get_change_stamp(project);
    std::optional<qint64> id;
    switch (sheet) {
    case Sheet::Deviations:
        if (current_node_id_)
            id = insert_node_deviation(project, *current_node_id_, text);
        // Deviations have no pick list, so this write leaves all lists valid; the same holds for
        // notes below.
        _carry_over(before, {});
        break;
    case Sheet::Causes:
        if (current_deviation_id_)
            id = insert_cause(project, *current_deviation_id_, text);
        _carry_over(before, {Sheet::Causes});
        break;
    case Sheet::Consequences:
        if (current_cause_id_)
            id = insert_consequence(project, *current_cause_id_, text);
        _carry_over(before, {Sheet::Consequences});
        break;
    case Sheet::Safeguards:
        if (current_cause_id_)
            id = insert_safeguard(project, *current_cause_id_, text);
        _carry_over(before, {Sheet::Safeguards});
        break;
    case Sheet::Actions:
        if (current_cause_id_) {
            id = insert_action_for_cause(project, *current_cause_id_, text);
            if (id) {
                // The number is given in the file, not on the page, so it is read back after the
                // insert. Without one the cell stays empty.
                const std::optional<qint64> number = get_action_num(project, *id);
                QTableWidget* actions = _sheet(Sheet::Actions).table;
                // Placing the number also emits itemChanged and must not pass for typing.
                const QSignalBlocker blocker(actions);
                auto* cell = new QTableWidgetItem(number ? QString::number(*number) : QString());
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
                // The table takes ownership of the cell and deletes the one it replaces.
                actions->setItem(row, 1, cell);
            }
        }
        _carry_over(before, {Sheet::Actions});
        break;
    case Sheet::Notes:
        if (current_cause_id_)
            id = insert_note_for_cause(project, *current_cause_id_, text);
        _carry_over(before, {});
        break;
    }
    return id;
}

// Needs no parent, because the id alone names the entry. On false the caller refills the table
// from the file.
bool ReviewManager::_update_entry(Sheet sheet, qint64 id, const QString& text)
{
    const Connection project = _project();
    const std::optional<ChangeStamp> before = get_change_stamp(project);
    bool stored = false;
    switch (sheet) {
    case Sheet::Deviations: stored = update_node_deviation(project, id, text); break;
    case Sheet::Causes: stored = update_cause(project, id, text); break;
    case Sheet::Consequences: stored = update_consequence(project, id, text); break;
    case Sheet::Safeguards: stored = update_safeguard(project, id, text); break;
    case Sheet::Actions: stored = update_action(project, id, text); break;
    case Sheet::Notes: stored = update_note(project, id, text); break;
    }
    // These two sheets have no pick list; a change to any other sheet touches the list of its own
    // kind.
    if (sheet == Sheet::Deviations || sheet == Sheet::Notes)
        _carry_over(before, {});
    else
        _carry_over(before, {sheet});
    return stored;
}

// Replaces the table's items, so a caller must not use an item pointer it held before this call.
void ReviewManager::_reload_sheet(Sheet sheet)
{
    switch (sheet) {
    case Sheet::Deviations: {
        if (!current_node_id_)
            return;
        QList<WorksheetEntry> deviations;
        for (const NodeDeviation& deviation : get_node_deviations(_project(), *current_node_id_))
            deviations.append({deviation.id, deviation.deviation_text});
        _fill_sheet(Sheet::Deviations, deviations);
        // The refill loses the selected deviation, so the tables that depend on it are emptied
        // too.
        _clear_deviation_side();
        break;
    }
    case Sheet::Causes: load_causes(); break;
    case Sheet::Consequences: load_consequences(); break;
    case Sheet::Safeguards: load_safeguards(); break;
    case Sheet::Actions: load_actions(); break;
    case Sheet::Notes: load_notes(); break;
    }
}

// Deviations and notes feed no pick list. An insert refreshes all lists, while an edit skips the
// list of its own kind: after editing a cause the call is load_all_lists(true, false, false,
// false).
void ReviewManager::_reload_after_edit(Sheet sheet, bool inserted)
{
    if (sheet == Sheet::Deviations || sheet == Sheet::Notes)
        return;
    if (inserted) {
        load_all_lists();
        return;
    }
    // The edited kind's own list is left as it is until its next reload.
    load_all_lists(sheet == Sheet::Causes, sheet == Sheet::Consequences, sheet == Sheet::Safeguards,
                   sheet == Sheet::Actions);
}

// ---------------------------------------------------------------------------------------------
// Delete

void ReviewManager::_configure_deletes()
{
    struct Question
    {
        Sheet sheet;
        const char* title;
        const char* text;
    };
    // The action entry speaks of unlinking because an action can belong to several causes; Delete
    // takes it off the current one only.
    const Question questions[] = {
        {Sheet::Deviations, "Confirm Delete", "Are you sure you want to delete this deviation?"},
        {Sheet::Causes, "Confirm Delete", "Are you sure you want to delete this cause?"},
        {Sheet::Consequences, "Confirm Delete", "Are you sure you want to delete this consequence?"},
        {Sheet::Safeguards, "Confirm Delete", "Are you sure you want to delete this safeguard?"},
        {Sheet::Actions, "Unlink Action", "Unlink this action from the current cause?"},
        {Sheet::Notes, "Confirm Delete", "Are you sure you want to delete this note?"},
    };
    for (const Question& q : questions) {
        BlankRowTable::DeleteRule rule;
        rule.title = QString::fromLatin1(q.title);
        const QString text = QString::fromLatin1(q.text);
        // The callbacks outlive this loop and its local array, so they hold copies of the text and
        // the sheet instead of references to q.
        rule.question = [text](int) { return text; };
        // The question comes even with nothing to delete; Yes then changes nothing.
        rule.ask_without_target = true;
        const Sheet sheet = q.sheet;
        // Goes through the delete_* handlers instead of _delete_entry_row, so that each failure is
        // logged under its own handler's name and actions take their unlinking path.
        rule.remove = [this, sheet](int row, qint64 id) {
            switch (sheet) {
            case Sheet::Deviations: delete_deviation(row, id); break;
            case Sheet::Causes: delete_cause(row, id); break;
            case Sheet::Consequences: delete_consequence(row, id); break;
            case Sheet::Safeguards: delete_safeguard(row, id); break;
            case Sheet::Actions: delete_action(row, id); break;
            case Sheet::Notes: delete_note(row, id); break;
            }
        };
        _sheet(q.sheet).rows->set_delete_rule(std::move(rule));
    }
}

// The row number is not needed: the table row is found again by id once the file has accepted the
// delete.
void ReviewManager::delete_deviation(int, qint64 id)
{
    _guard("delete_deviation", [&] { _delete_entry_row(Sheet::Deviations, id); });
}

void ReviewManager::delete_cause(int, qint64 id)
{
    _guard("delete_cause", [&] { _delete_entry_row(Sheet::Causes, id); });
}

void ReviewManager::delete_consequence(int, qint64 id)
{
    _guard("delete_consequence", [&] { _delete_entry_row(Sheet::Consequences, id); });
}

void ReviewManager::delete_safeguard(int, qint64 id)
{
    _guard("delete_safeguard", [&] { _delete_entry_row(Sheet::Safeguards, id); });
}

void ReviewManager::delete_note(int, qint64 id)
{
    _guard("delete_note", [&] { _delete_entry_row(Sheet::Notes, id); });
}

void ReviewManager::delete_action(int, qint64 id)
{
    // True asks for all lists to be reloaded, as after the other deletes; unticking an action in
    // the list passes false.
    _guard("delete_action", [&] { _unlink_action(id, true); });
}

// Deletes in the file first and changes the table only after that succeeded. The dependent tables
// are emptied only when the deleted row was the current parent, so deleting cause 7 while cause 9
// is shown leaves the tables of cause 9 alone.
void ReviewManager::_delete_entry_row(Sheet sheet, qint64 id)
{
    const Connection project = _project();
    const ListBatch batch(this);
    const std::optional<ChangeStamp> before = get_change_stamp(project);
    bool deleted = false;
    switch (sheet) {
    case Sheet::Deviations:
        deleted = delete_node_deviation(project, id);
        // The worksheet below it goes too.
        _carry_over(before, {Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions});
        break;
    case Sheet::Causes:
        // The qualifier is required: the member delete_cause(int, qint64) hides the namespace
        // function of the same name. The other qualified deletes need it for the same reason.
        deleted = tolvane::delete_cause(project, id);
        // Consequences, safeguards and action links hang on the cause, so deleting it can change
        // all four lists.
        _carry_over(before, {Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions});
        break;
    case Sheet::Consequences:
        deleted = tolvane::delete_consequence(project, id);
        _carry_over(before, {Sheet::Consequences});
        break;
    case Sheet::Safeguards:
        deleted = tolvane::delete_safeguard(project, id);
        _carry_over(before, {Sheet::Safeguards});
        break;
    case Sheet::Notes:
        deleted = tolvane::delete_note(project, id);
        _carry_over(before, {});
        break;
    // Actions are removed through _unlink_action, never here.
    case Sheet::Actions:
        return;
    }
    // A refused delete leaves the row where the file keeps it.
    require_stored(deleted);
    // Qt would select the neighbour of a removed selected row; the page shows nothing chosen instead.
    QTableWidget* table = _sheet(sheet).table;
    const std::optional<int> selected = _sheet(sheet).rows->selected_row();
    // Only a selection on the deleted row is dropped; one on another row stays. The current index
    // is cleared as well, because Qt would otherwise move it to a neighbouring row. This must come
    // before the row is removed.
    if (selected && _sheet(sheet).rows->row_id(*selected) == id) {
        table->clearSelection();
        table->selectionModel()->clearCurrentIndex();
    }
    _sheet(sheet).rows->remove_row_of_id(id);
    if (sheet == Sheet::Deviations && current_deviation_id_ == id)
        _clear_deviation_side();
    else if (sheet == Sheet::Causes && current_cause_id_ == id)
        _clear_cause_side();
    else if (sheet == Sheet::Consequences && current_consequence_id_ == id)
        _clear_consequence();
    if (sheet != Sheet::Notes)
        load_all_lists();
}

// Takes the action off the current cause and, if that was its last link, asks whether to delete
// it. Shared by the Delete key, which reloads all lists, and by unticking, which reloads only the
// action list.
void ReviewManager::_unlink_action(qint64 action_id, bool reload_all_lists)
{
    if (!current_cause_id_)
        return;
    const Connection project = _project();
    const ListBatch batch(this);
    const std::optional<ChangeStamp> before = get_change_stamp(project);
    if (!unlink_action_from_cause(project, *current_cause_id_, action_id)) {
        // The link stays in the file, so the tick and the row stay too.
        load_actions();
        load_actions_list();
        require_stored(false);
    }
    // Stays true when the action still has causes or the user keeps it. It turns false when the
    // delete or the renumbering after it fails; renumbering is tried only after a successful
    // delete.
    bool deleted = true;
    // An action linked to two causes still counts 1 after unlinking, so no question is asked; with
    // one cause the count is 0 and the question appears.
    if (count_causes_for_action(project, action_id) == 0 &&
        message_box::question(page(), QStringLiteral("Delete Action?"),
                              QStringLiteral("This action is no longer linked to any cause. Delete the action "
                                             "entirely?")))
        deleted = tolvane::delete_action(project, action_id) && renumber_actions(project);
    // One call covers the unlink, the delete and the renumbering, measured from the stamp taken
    // before the first of them.
    _carry_over(before, {Sheet::Actions});
    // Refreshed before the result is checked, because the unlink is already stored even if the
    // delete then fails.
    load_actions();
    if (reload_all_lists)
        load_all_lists();
    else
        load_actions_list();
    require_stored(deleted);
}

// ---------------------------------------------------------------------------------------------
// Moving deviations

void ReviewManager::move_deviation_up()
{
    // The argument is an offset in rows: -1 moves towards the top, 1 towards the bottom.
    _guard("move_deviation_up", [&] { _sheet(Sheet::Deviations).rows->move_selected(-1); });
}

void ReviewManager::move_deviation_down()
{
    _guard("move_deviation_down", [&] { _sheet(Sheet::Deviations).rows->move_selected(1); });
}

// Returns true only when the swap was stored and the table refilled. Without a node, or after a
// failure that _guard logs, the result stays false.
bool ReviewManager::_swap_deviations(qint64 moved_id, qint64 neighbour_id)
{
    bool swapped = false;
    _guard("_swap_deviations", [&] {
        if (!current_node_id_)
            return;
        const Connection project = _project();
        const std::optional<ChangeStamp> before = get_change_stamp(project);
        const bool stored = swap_node_deviation_order(project, moved_id, neighbour_id);
        _carry_over(before, {});
        // Checked before the refill, so a refused swap leaves the table and its selection as they
        // were.
        require_stored(stored);
        QList<WorksheetEntry> deviations;
        for (const NodeDeviation& deviation : get_node_deviations(project, *current_node_id_))
            deviations.append({deviation.id, deviation.deviation_text});
        // The refill drops the selection; selecting the moved deviation afterwards makes it current.
        _fill_sheet(Sheet::Deviations, deviations);
        _clear_deviation_side();
        swapped = true;
    });
    return swapped;
}

// ---------------------------------------------------------------------------------------------
// Pick lists: ticking and unticking

void ReviewManager::handle_cause_selection(QListWidgetItem* item, bool checked)
{
    _guard("handle_cause_selection", [&] { _tick_text(Sheet::Causes, item, checked); });
}

void ReviewManager::handle_consequence_selection(QListWidgetItem* item, bool checked)
{
    _guard("handle_consequence_selection", [&] { _tick_text(Sheet::Consequences, item, checked); });
}

void ReviewManager::handle_safeguard_selection(QListWidgetItem* item, bool checked)
{
    _guard("handle_safeguard_selection", [&] { _tick_text(Sheet::Safeguards, item, checked); });
}

// Ticking inserts the entry's text under the current parent; unticking deletes a table row with
// that text. The table is then reloaded from the file. Actions do not come here, since they are
// linked by id and not by text.
void ReviewManager::_tick_text(Sheet sheet, QListWidgetItem* item, bool checked)
{
    ReviewPickList* list = _sheet(sheet).list;
    // Causes belong to the deviation, consequences and safeguards to the cause.
    const std::optional<qint64> parent = sheet == Sheet::Causes ? current_deviation_id_ : current_cause_id_;
    if (!parent || !window()->has_project()) {
        // Nothing to add to: the tick does not stay.
        if (checked)
            list->set_entry_checked(item, false);
        return;
    }
    const QString text = ReviewPickList::entry_text(item); // items may be rebuilt below
    const Connection project = _project();
    const ListBatch batch(this);
    const std::optional<ChangeStamp> before = get_change_stamp(project);

    bool stored = false;
    if (checked) {
        switch (sheet) {
        case Sheet::Causes: stored = insert_cause(project, *parent, text).has_value(); break;
        case Sheet::Consequences: stored = insert_consequence(project, *parent, text).has_value(); break;
        case Sheet::Safeguards: stored = insert_safeguard(project, *parent, text).has_value(); break;
        default: return;
        }
        _carry_over(before, {sheet});
    } else {
        const WorksheetTable& s = _sheet(sheet);
        const QString wanted = text.trimmed();
        std::optional<qint64> match;
        // The first stored row whose trimmed text matches is taken. With the same text in rows 0
        // and 2, only the entry of row 0 is deleted. The blank row has no id and never matches,
        // even with text in it.
        for (int row = 0; row < s.table->rowCount() && !match; ++row) {
            const QTableWidgetItem* cell = s.table->item(row, s.editable_column);
            if (s.rows->row_id(row) && cell && cell->text().trimmed() == wanted)
                match = s.rows->row_id(row);
        }
        // Nothing in the table carries this text, so nothing is written.
        if (!match)
            return;
        switch (sheet) {
        case Sheet::Causes:
            stored = tolvane::delete_cause(project, *match);
            _carry_over(before, {Sheet::Causes, Sheet::Consequences, Sheet::Safeguards, Sheet::Actions});
            break;
        case Sheet::Consequences:
            stored = tolvane::delete_consequence(project, *match);
            _carry_over(before, {Sheet::Consequences});
            break;
        case Sheet::Safeguards:
            stored = tolvane::delete_safeguard(project, *match);
            _carry_over(before, {Sheet::Safeguards});
            break;
        default: return;
        }
    }

    switch (sheet) {
    case Sheet::Causes: load_causes(); break;
    case Sheet::Consequences: load_consequences(); break;
    case Sheet::Safeguards: load_safeguards(); break;
    default: break;
    }
    if (!stored) {
        // The tick shows what the file holds.
        list->set_entry_checked(item, !checked);
        require_stored(false);
    }
    // This list keeps its entry as the user left it; the other three follow the change.
    load_all_lists(sheet == Sheet::Causes, sheet == Sheet::Consequences, sheet == Sheet::Safeguards, false);
    // After adding an entry the user is expected to go on typing, so the search is emptied and the
    // focus goes to the table.
    if (checked) {
        list->clear_search();
        // Delayed until the click on the list has been handled, which could otherwise take the
        // focus back. By then this handler has also returned and its list batch has ended.
        QTimer::singleShot(0, this, [this, sheet] { _focus_blank_row(sheet); });
    }
}

// Works by action id, so two actions with the same text stay distinct. Ticking links an existing
// action to the current cause and creates none.
void ReviewManager::handle_action_selection(QListWidgetItem* item, bool checked)
{
    _guard("handle_action_selection", [&] {
        ReviewPickList* list = _sheet(Sheet::Actions).list;
        const std::optional<qint64> action = ReviewPickList::entry_action_id(item);
        if (!current_cause_id_ || !action || !window()->has_project()) {
            if (checked)
                list->set_entry_checked(item, false);
            return;
        }
        if (!checked) {
            _unlink_action(*action, false);
            return;
        }
        const Connection project = _project();
        const std::optional<ChangeStamp> before = get_change_stamp(project);
        const bool linked = link_action_to_cause(project, *current_cause_id_, *action);
        _carry_over(before, {Sheet::Actions});
        if (!linked) {
            // The link was not stored, so the tick is taken back before the failure is reported.
            list->set_entry_checked(item, false);
            require_stored(false);
        }
        load_actions();
        list->clear_search();
        QTimer::singleShot(0, this, [this] { _focus_blank_row(Sheet::Actions); });
    });
}

// Relies on the blank row being the last one. It runs from a timer, after the handler that asked
// for it has ended, and so needs a guard of its own.
void ReviewManager::_focus_blank_row(Sheet sheet)
{
    _guard("_focus_blank_row", [&] {
        const WorksheetTable& s = _sheet(sheet);
        const int last = s.table->rowCount() - 1;
        // A table without rows has no cell to go to.
        if (last < 0)
            return;
        // The cell is made current before the table gets the focus, so the keyboard starts on the
        // blank row and not on the cell used before.
        s.table->setCurrentCell(last, s.editable_column);
        s.table->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace tolvane
