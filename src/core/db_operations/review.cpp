/*
 * Reads and writes the worksheet of a project: causes under a deviation, consequences, safeguards
 * and notes under a cause, and actions that are linked to causes through cause_actions. The four
 * text tables share a few helpers that take a TextTable constant, and the public functions wrap
 * these in a guard under their own name. The helpers raise on failure and open no transaction, so
 * the functions that combine several action writes open one themselves. read_pick_list_texts uses
 * the same helpers without a guard, and its errors therefore reach the caller. A ChangeStamp tells
 * whether lists read earlier still match the file.
 */
#include "review.h"

#include "core/db_guard.h"

#include <QHash>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>

namespace tolvane {

namespace {

// The worksheet's four text tables share one shape: id, parent id, text.
struct TextTable
{
    const char* table;
    const char* parent_column;
    const char* text_column;
};

// Causes hang from a deviation, the other three tables from a cause. These names are pasted into
// the SQL as they stand, so they must stay plain identifiers written here.
constexpr TextTable CAUSES{"causes", "deviation_id", "cause_text"};
constexpr TextTable CONSEQUENCES{"consequences", "cause_id", "consequence_text"};
constexpr TextTable SAFEGUARDS{"safeguards", "cause_id", "safeguard_text"};
constexpr TextTable REVIEW_NOTES{"review_notes", "cause_id", "note_text"};

// Fills in the table and column names, which SQLite does not accept as bound parameters; values
// stay as question marks for the caller to bind. With CAUSES, "UPDATE {table} SET {text} = ? WHERE
// id = ?" becomes "UPDATE causes SET cause_text = ? WHERE id = ?". A placeholder may occur more
// than once, as {text} does in frequencies_of.
QString sql(const char* pattern, const TextTable& t)
{
    return QString::fromLatin1(pattern)
        .replace(QStringLiteral("{table}"), QLatin1String(t.table))
        .replace(QStringLiteral("{parent}"), QLatin1String(t.parent_column))
        .replace(QStringLiteral("{text}"), QLatin1String(t.text_column));
}

QList<WorksheetEntry> entries_of(const Connection& project, const TextTable& t, qint64 parent_id)
{
    QList<WorksheetEntry> entries;
    Query q(project, sql("SELECT id, {text} FROM {table} WHERE {parent} = ? ORDER BY id", t));
    q.bind_all(parent_id);
    while (q.next())
        entries.append({q.int64(0), q.text(1)});
    return entries;
}

std::optional<qint64> insert_entry(const Connection& project, const TextTable& t, qint64 parent_id,
                                   const QString& text)
{
    // The parent is bound first and the text second, in the order of the column list.
    exec(project, sql("INSERT INTO {table} ({parent}, {text}) VALUES (?, ?)", t), parent_id, text);
    // Must directly follow the insert: another insert on this connection would replace the value.
    return project.last_insert_rowid();
}

// Takes the id before the text but binds the text first, because SET comes before WHERE in the
// statement. An id without a row changes nothing and is no error to SQLite.
void update_entry(const Connection& project, const TextTable& t, qint64 id, const QString& text)
{
    exec(project, sql("UPDATE {table} SET {text} = ? WHERE id = ?", t), text, id);
}

void delete_entry(const Connection& project, const TextTable& t, qint64 id)
{
    exec(project, sql("DELETE FROM {table} WHERE id = ?", t), id);
}

// Counts each distinct text. Rows 1 "Leak", 2 "Fire", 3 "Fire" and 4 "leak" give Fire 2, Leak 1,
// leak 1: the tie between the last two is settled by MIN(id), 1 before 4. Without that second sort
// key the order of ties could change from one read to the next.
QList<TextFrequency> frequencies_of(const Connection& project, const TextTable& t)
{
    QList<TextFrequency> uses;
    // Grouping compares the stored texts exactly (binary), so case and spaces make entries distinct.
    Query q(project, sql("SELECT {text}, COUNT(*) AS uses FROM {table} GROUP BY {text} "
                         "ORDER BY uses DESC, MIN(id)",
                         t));
    while (q.next())
        uses.append({q.text(0), q.int64(1)});
    return uses;
}

} // namespace

// Needs the same live connection state and both counters equal. A default-constructed stamp holds
// no state, so it does not even equal itself and can stand for "nothing read yet".
bool ChangeStamp::same_as(const ChangeStamp& other) const
{
    // An expired handle may share its address with a later connection: never equal.
    const auto mine = database.lock();
    // Holding the locked pointer in `mine` keeps the state alive while it is compared.
    return mine && mine == other.database.lock() && total_changes == other.total_changes &&
           data_version == other.data_version;
}

std::optional<ChangeStamp> get_change_stamp(const Connection& project)
{
    if (!project.is_open())
        return std::nullopt;
    return guarded(project, "get_change_stamp", [&]() -> std::optional<ChangeStamp> {
        const qint64 changes = sqlite3_total_changes64(project.handle());
        const std::optional<qint64> version = scalar_int(project, QStringLiteral("PRAGMA data_version"));
        if (!version)
            return std::nullopt;
        // The stamp keeps a weak reference to the state, so a stored stamp does not hold the
        // database open.
        return ChangeStamp{project.state(), changes, *version};
    });
}

QList<WorksheetEntry> get_causes_for_deviation(const Connection& project, qint64 deviation_id)
{
    return guarded(project, "get_causes_for_deviation", [&] { return entries_of(project, CAUSES, deviation_id); });
}

std::optional<qint64> insert_cause(const Connection& project, qint64 deviation_id, const QString& text)
{
    return guarded(project, "insert_cause", [&] { return insert_entry(project, CAUSES, deviation_id, text); });
}

bool update_cause(const Connection& project, qint64 cause_id, const QString& text)
{
    return guarded_write(project, "update_cause", [&] { update_entry(project, CAUSES, cause_id, text); });
}

// The statement names the causes table alone; no rows of the tables below it are deleted
// explicitly here.
bool delete_cause(const Connection& project, qint64 cause_id)
{
    return guarded_write(project, "delete_cause", [&] { delete_entry(project, CAUSES, cause_id); });
}

std::optional<qint64> get_cause_likelihood(const Connection& project, qint64 cause_id)
{
    return guarded(project, "get_cause_likelihood", [&] {
        return scalar_int(project, QStringLiteral("SELECT likelihood_level_id FROM causes WHERE id = ?"), cause_id);
    });
}

// Passing no level clears the rating, after which get_cause_likelihood gives null again.
bool update_cause_likelihood(const Connection& project, qint64 cause_id, std::optional<qint64> level_id)
{
    return guarded_write(project, "update_cause_likelihood", [&] {
        exec(project, QStringLiteral("UPDATE causes SET likelihood_level_id = ? WHERE id = ?"), level_id, cause_id);
    });
}

// Consequences, safeguards and notes are sibling lists under the same cause. Their ids come from
// separate tables, so an id of one kind must not be passed to the functions of another.
QList<WorksheetEntry> get_consequences_for_cause(const Connection& project, qint64 cause_id)
{
    return guarded(project, "get_consequences_for_cause",
                   [&] { return entries_of(project, CONSEQUENCES, cause_id); });
}

std::optional<qint64> insert_consequence(const Connection& project, qint64 cause_id, const QString& text)
{
    return guarded(project, "insert_consequence",
                   [&] { return insert_entry(project, CONSEQUENCES, cause_id, text); });
}

bool update_consequence(const Connection& project, qint64 consequence_id, const QString& text)
{
    return guarded_write(project, "update_consequence", [&] { update_entry(project, CONSEQUENCES, consequence_id, text); });
}

bool delete_consequence(const Connection& project, qint64 consequence_id)
{
    return guarded_write(project, "delete_consequence", [&] { delete_entry(project, CONSEQUENCES, consequence_id); });
}

QList<WorksheetEntry> get_safeguards_for_cause(const Connection& project, qint64 cause_id)
{
    return guarded(project, "get_safeguards_for_cause", [&] { return entries_of(project, SAFEGUARDS, cause_id); });
}

std::optional<qint64> insert_safeguard(const Connection& project, qint64 cause_id, const QString& text)
{
    return guarded(project, "insert_safeguard", [&] { return insert_entry(project, SAFEGUARDS, cause_id, text); });
}

bool update_safeguard(const Connection& project, qint64 safeguard_id, const QString& text)
{
    return guarded_write(project, "update_safeguard", [&] { update_entry(project, SAFEGUARDS, safeguard_id, text); });
}

bool delete_safeguard(const Connection& project, qint64 safeguard_id)
{
    return guarded_write(project, "delete_safeguard", [&] { delete_entry(project, SAFEGUARDS, safeguard_id); });
}

// Notes of a single cause, kept in review_notes with the same shape as the other texts, so they
// share the helpers. They have no frequency function, unlike the other three.
QList<WorksheetEntry> get_notes_for_cause(const Connection& project, qint64 cause_id)
{
    return guarded(project, "get_notes_for_cause", [&] { return entries_of(project, REVIEW_NOTES, cause_id); });
}

std::optional<qint64> insert_note_for_cause(const Connection& project, qint64 cause_id, const QString& text)
{
    return guarded(project, "insert_note_for_cause",
                   [&] { return insert_entry(project, REVIEW_NOTES, cause_id, text); });
}

bool update_note(const Connection& project, qint64 note_id, const QString& text)
{
    return guarded_write(project, "update_note", [&] { update_entry(project, REVIEW_NOTES, note_id, text); });
}

bool delete_note(const Connection& project, qint64 note_id)
{
    return guarded_write(project, "delete_note", [&] { delete_entry(project, REVIEW_NOTES, note_id); });
}

// Follows the links of the cause to the actions themselves. The order is by action id, so
// renumbering the register does not move the actions shown under a cause.
QList<CauseAction> get_actions_for_cause(const Connection& project, qint64 cause_id)
{
    return guarded(project, "get_actions_for_cause", [&] {
        QList<CauseAction> actions;
        Query q(project, QStringLiteral("SELECT a.id, a.action_text, a.action_num FROM cause_actions ca "
                                        "JOIN actions a ON a.id = ca.action_id WHERE ca.cause_id = ? ORDER BY a.id"));
        q.bind_all(cause_id);
        while (q.next()) {
            // The trimmed copy serves the test alone: the text is returned with the spaces it was
            // stored with. A linked action with a null or blank text is skipped here, but its link
            // stays and still counts in count_causes_for_action.
            const std::optional<QString> text = q.opt_text(1);
            // Whitespace of any kind counts as blank, which SQL's TRIM would not see.
            if (text && !text->trimmed().isEmpty())
                actions.append({q.int64(0), *text, q.opt_int64(2)});
        }
        return actions;
    });
}

namespace {

// A new action with the default status, numbered after the highest number; raises on failure.
qint64 insert_action_row(const Connection& project, const QString& text)
{
    // Gives no value when action_statuses is empty, and the action is then inserted with a null
    // status. get_default_action_status_id runs the same query, so a change to one belongs in the
    // other too.
    const std::optional<qint64> status =
        scalar_int(project, QStringLiteral("SELECT id FROM action_statuses ORDER BY display_order, id LIMIT 1"));
    // The number is taken in the same statement, so it cannot fall between a read and the write.
    exec(project,
         QStringLiteral("INSERT INTO actions (action_text, status_id, action_num) "
                        "VALUES (?, ?, (SELECT COALESCE(MAX(action_num), 0) + 1 FROM actions))"),
         text, status);
    return project.last_insert_rowid();
}

} // namespace

std::optional<qint64> get_default_action_status_id(const Connection& project)
{
    return guarded(project, "get_default_action_status_id", [&] {
        return scalar_int(project, QStringLiteral("SELECT id FROM action_statuses ORDER BY display_order, id LIMIT 1"));
    });
}

// The number follows the highest one and fills no gaps: with 1, 2 and 5 in the file the new action
// gets 6. In a file without numbered actions MAX is null, COALESCE turns it into 0 and the action
// gets 1. The action is linked to no cause yet; link_action_to_cause does that.
std::optional<qint64> insert_action(const Connection& project, const QString& text)
{
    return guarded(project, "insert_action", [&]() -> std::optional<qint64> { return insert_action_row(project, text); });
}

std::optional<qint64> insert_action_for_cause(const Connection& project, qint64 cause_id, const QString& text)
{
    return guarded(project, "insert_action_for_cause", [&]() -> std::optional<qint64> {
        // An action without its link would sit in the register answering nothing.
        Transaction transaction(project);
        // Kept in a variable because the link insert below can move the last inserted row id away
        // from the action.
        const qint64 id = insert_action_row(project, text);
        exec(project, QStringLiteral("INSERT INTO cause_actions (cause_id, action_id) VALUES (?, ?)"), cause_id, id);
        // If either insert raises, this line is not reached and the transaction undoes both.
        transaction.commit();
        return id;
    });
}

// Null means either that the action does not exist or that it has no number; the result does not
// tell the two apart.
std::optional<qint64> get_action_num(const Connection& project, qint64 action_id)
{
    return guarded(project, "get_action_num", [&] {
        return scalar_int(project, QStringLiteral("SELECT action_num FROM actions WHERE id = ?"), action_id);
    });
}

bool update_action(const Connection& project, qint64 action_id, const QString& text)
{
    return guarded_write(project, "update_action", [&] {
        exec(project, QStringLiteral("UPDATE actions SET action_text = ? WHERE id = ?"), text, action_id);
    });
}

// Leaves the other actions' numbers alone, so deleting number 2 of 1, 2, 3 leaves 1 and 3.
// delete_action_and_renumber closes that gap.
bool delete_action(const Connection& project, qint64 action_id)
{
    return guarded_write(project, "delete_action",
                 [&] { exec(project, QStringLiteral("DELETE FROM actions WHERE id = ?"), action_id); });
}

namespace {

// Numbers every action 1, 2, 3 ... in its current number order; raises on failure.
void renumber_action_rows(const Connection& project)
{
    // The ids are read to the end first, because the updates change action_num, the very column
    // the query sorts by. Its block ends the read before the first write. SQLite sorts nulls
    // first, so actions with id 7 (no number), 3 (number 2) and 1 (number 5) become 1, 2 and 3 in
    // that order; equal numbers are settled by id.
    QList<qint64> ids;
    {
        Query q(project, QStringLiteral("SELECT id FROM actions ORDER BY action_num, id"));
        while (q.next())
            ids << q.int64(0);
    }
    // One prepared statement serves all the rows. SQLite refuses new values on a statement that
    // has run and was not reset, hence the reset before each bind.
    Query update(project, QStringLiteral("UPDATE actions SET action_num = ? WHERE id = ?"));
    qint64 number = 0;
    for (const qint64 id : ids) {
        update.reset();
        // Counts up before binding, so the first action gets 1. Rows whose number is already right
        // are written as well, which means that a ChangeStamp taken earlier no longer matches.
        update.bind_all(++number, id);
        update.run();
    }
}

} // namespace

// renumber_action_rows opens no transaction of its own. Without one here, a failure halfway could
// leave two actions with the same number: with null, 1 and 2, the first update alone gives 1, 1,
// 2.
bool renumber_actions(const Connection& project)
{
    return guarded_write(project, "renumber_actions", [&] {
        Transaction transaction(project);
        renumber_action_rows(project);
        transaction.commit();
    });
}

// Deleting number 2 of 1, 2, 3 turns 3 into 2. An id that matches no action deletes nothing, but
// the renumbering still runs.
bool delete_action_and_renumber(const Connection& project, qint64 action_id)
{
    return guarded_write(project, "delete_action_and_renumber", [&] {
        // A delete without its renumbering would leave a gap the register never shows.
        Transaction transaction(project);
        exec(project, QStringLiteral("DELETE FROM actions WHERE id = ?"), action_id);
        renumber_action_rows(project);
        transaction.commit();
    });
}

// Linking a pair that is already linked does nothing: IGNORE skips the duplicate key. It does not
// skip foreign key errors, which still raise where those keys are enforced.
bool link_action_to_cause(const Connection& project, qint64 cause_id, qint64 action_id)
{
    return guarded_write(project, "link_action_to_cause", [&] {
        exec(project, QStringLiteral("INSERT OR IGNORE INTO cause_actions (cause_id, action_id) VALUES (?, ?)"),
             cause_id, action_id);
    });
}

// Removes the link alone; the action stays in the register even when this was its last cause.
bool unlink_action_from_cause(const Connection& project, qint64 cause_id, qint64 action_id)
{
    return guarded_write(project, "unlink_action_from_cause", [&] {
        exec(project, QStringLiteral("DELETE FROM cause_actions WHERE cause_id = ? AND action_id = ?"), cause_id,
             action_id);
    });
}

// An action without links and an id that does not exist both give 0.
qint64 count_causes_for_action(const Connection& project, qint64 action_id)
{
    return guarded(project, "count_causes_for_action", [&] {
        return scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM cause_actions WHERE action_id = ?"), action_id)
            .value_or(0);
    }, qint64{0});
}

QList<TextFrequency> get_all_causes_by_frequency(const Connection& project)
{
    return guarded(project, "get_all_causes_by_frequency", [&] { return frequencies_of(project, CAUSES); });
}

QList<TextFrequency> get_all_consequences_by_frequency(const Connection& project)
{
    return guarded(project, "get_all_consequences_by_frequency", [&] { return frequencies_of(project, CONSEQUENCES); });
}

QList<TextFrequency> get_all_safeguards_by_frequency(const Connection& project)
{
    return guarded(project, "get_all_safeguards_by_frequency", [&] { return frequencies_of(project, SAFEGUARDS); });
}

namespace {

// Lists actions by how many causes they answer, those with none included. With 0, 2 and 2 links
// for ids 1, 2 and 3 the order is 2, 3, 1.
QList<ActionFrequency> actions_by_frequency(const Connection& project)
{
    // Two plain reads joined here: neither needs a sort of the action texts.
    QHash<qint64, qint64> links;
    {
        // Actions without links have no group in this result. The lookup below finds no entry for
        // them and falls back to the default value 0.
        Query q(project, QStringLiteral("SELECT action_id, COUNT(*) FROM cause_actions GROUP BY action_id"));
        while (q.next())
            links.insert(q.int64(0), q.int64(1));
    }
    QList<ActionFrequency> actions;
    Query q(project, QStringLiteral("SELECT id, action_text FROM actions ORDER BY id"));
    while (q.next())
        actions.append({q.int64(0), q.opt_text(1), links.value(q.int64(0))});
    // The rows arrive in id order and a stable sort keeps that order among equal counts; std::sort
    // would not promise it.
    std::stable_sort(actions.begin(), actions.end(), [](const ActionFrequency& a, const ActionFrequency& b) {
        return a.cause_count > b.cause_count;
    });
    return actions;
}

} // namespace

QList<ActionFrequency> get_all_actions_by_frequency(const Connection& project)
{
    return guarded(project, "get_all_actions_by_frequency", [&] { return actions_by_frequency(project); });
}

// Must not be called while this connection has a transaction open, as SQLite refuses a BEGIN
// inside another one.
PickListTexts read_pick_list_texts(const Connection& project)
{
    PickListTexts texts;
    // One read transaction: the four lists show the file at one moment.
    Connection reader = project;
    // A plain BEGIN takes no lock yet: the first SELECT below fixes the moment that the remaining
    // reads then share. The statement goes through a copy because `project` is const, and the
    // reads through `project` fall inside the same transaction.
    reader.execute_script(QStringLiteral("BEGIN"));
    // Created after BEGIN has succeeded, so a refused BEGIN does not roll back somebody else's
    // transaction. Nothing is written here, so the rollback merely ends the read, also when one of
    // the lists raises.
    const auto end = qScopeGuard([&reader] { reader.rollback(); });
    texts.causes = frequencies_of(project, CAUSES);
    texts.consequences = frequencies_of(project, CONSEQUENCES);
    texts.safeguards = frequencies_of(project, SAFEGUARDS);
    texts.actions = actions_by_frequency(project);
    return texts;
}

} // namespace tolvane
