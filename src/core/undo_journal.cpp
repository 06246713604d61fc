/*
 * Records, for each change to a journaled table, the SQL statement that reverses it, and runs
 * those statements backwards to undo. TEMP triggers write the statements to a TEMP log table; a
 * step is a range of log rows, and rows above captured_seq_ are changes not yet closed into a
 * step. A replay fires the same triggers, so undoing logs its own reverse, which becomes the redo
 * step, and the other way round. Large blobs stay in memory once per content, counted by the steps
 * that use them, while the log holds only a call that fetches them by id.
 */
#include "undo_journal.h"

#include <QCryptographicHash>

#include <sqlite3.h>

#include <algorithm>

namespace tolvane {

namespace {

// StudySessionHook compares against this same table name as plain text, so the two have to change
// together.
const QString LOG = QStringLiteral("tolvane_undo_log");

// Doubles quotes inside the name, so a"b becomes "a""b" and stays one identifier.
QString ident(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A piece of SQL text as a string literal inside the trigger's own SQL.
QString literal(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// SQLite calls this from C code, which an exception must not cross, so a failure becomes an SQL
// error and the statement that fired the trigger fails. SQLITE_TRANSIENT makes SQLite copy the
// text, because the local byte array is gone on return.
void share_function(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* journal = static_cast<UndoJournal*>(sqlite3_user_data(context));
    try {
        const QByteArray call = journal->share_blob(sqlite3_value_blob(argv[0]), sqlite3_value_bytes(argv[0]));
        sqlite3_result_text(context, call.constData(), int(call.size()), SQLITE_TRANSIENT);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

// Called by replayed statements to get a large value back. An unknown id raises an SQL error,
// which stops the replay, rather than writing NULL in place of the lost data.
void blob_function(sqlite3_context* context, int, sqlite3_value** argv)
{
    const auto* journal = static_cast<const UndoJournal*>(sqlite3_user_data(context));
    const QByteArray* data = journal->shared_blob(sqlite3_value_int64(argv[0]));
    if (!data) {
        sqlite3_result_error(context, "the undo history no longer holds this value", -1);
        return;
    }
    sqlite3_result_blob64(context, data->constData(), sqlite3_uint64(data->size()), SQLITE_TRANSIENT);
}

} // namespace

// What create_triggers needs to know about a table: its writable columns, how to find one of its
// rows again, and whether the rowid is already covered by a column.
struct UndoJournal::TableShape
{
    struct Column
    {
        QString name;
        bool may_hold_blob = false;
    };
    QString name;
    QList<Column> columns;
    QStringList key; // primary key columns of a table without rowid
    bool rowid_alias = false;
    bool without_rowid = false;
    bool has_kind = false;
};

// Tables left out here get no triggers, so writes to them neither form a step nor end the redo
// list. Names starting with sqlite_ belong to SQLite itself, which allows no triggers on them.
bool UndoJournal::is_journaled_table(const QString& table)
{
    return table != QLatin1String("errorlogs") && table != QLatin1String("settings") &&
        !table.startsWith(QLatin1String("sqlite_"));
}

UndoJournal::UndoJournal(const Connection& connection)
    : UndoJournal(connection, Limits{})
{ }

UndoJournal::UndoJournal(const Connection& connection, const Limits& limits)
    : connection_(connection)
    , limits_(limits)
{
    // The destructor doesn't run for an object whose constructor throws, so whatever install
    // managed to set up is removed here.
    try {
        install();
    } catch (...) {
        uninstall();
        throw;
    }
}

UndoJournal::~UndoJournal()
{
    uninstall();
}

// Registers the two SQL functions, creates the log, then reads the layout of each journaled table
// and gives it three triggers. The functions carry a pointer to this journal, which is why
// uninstall has to unregister them before the object goes.
void UndoJournal::install()
{
    sqlite3* db = connection_.handle();
    if (sqlite3_create_function_v2(db, "tolvane_undo_share", 1, SQLITE_UTF8, this, share_function, nullptr, nullptr,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db, "tolvane_undo_blob", 1, SQLITE_UTF8, this, blob_function, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_errcode(db), sqlite3_extended_errcode(db));

    // A REPLACE that removes a row fires the delete trigger only with recursive triggers on.
    connection_.execute_script(
        QStringLiteral("PRAGMA recursive_triggers = ON; "
                       "CREATE TEMP TABLE IF NOT EXISTS %1 (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "tbl TEXT NOT NULL, op TEXT NOT NULL, rid INTEGER, cols TEXT, kind TEXT, "
                       "sql TEXT NOT NULL)")
            .arg(LOG));

    QList<TableShape> shapes;
    {
        Query tables(connection_,
                     QStringLiteral("SELECT name, wr FROM pragma_table_list WHERE schema = 'main' "
                                    "AND type = 'table' ORDER BY name"));
        while (tables.next()) {
            TableShape shape;
            shape.name = tables.text(0);
            shape.without_rowid = tables.int64(1) != 0;
            if (is_journaled_table(shape.name))
                shapes.append(shape);
        }
    }
    for (TableShape& shape : shapes) {
        Query columns(connection_,
                      QStringLiteral("SELECT name, upper(type), pk, hidden FROM pragma_table_xinfo(?) "
                                     "ORDER BY cid"));
        columns.bind_all(shape.name);
        int key_columns = 0;
        QString key_type;
        while (columns.next()) {
            if (columns.int64(3) != 0)
                continue; // generated or hidden columns are computed, never written
            const QString type = columns.text(1);
            // A column without a declared type can hold anything, so it is treated like a BLOB
            // column. A blob stored in a column of another type is still logged, but written out
            // in full by quote().
            shape.columns.append({columns.text(0), type.isEmpty() || type.contains(QLatin1String("BLOB"))});
            if (columns.int64(2) > 0) {
                ++key_columns;
                key_type = type;
                shape.key.append(columns.text(0));
            }
            if (columns.text(0) == QLatin1String("kind"))
                shape.has_kind = true;
        }
        // SQLite makes a column another name for the rowid when it is the only key column and its
        // type is exactly INTEGER; INT doesn't count, and neither does a key of two columns.
        shape.rowid_alias = !shape.without_rowid && key_columns == 1 && key_type == QLatin1String("INTEGER");
        if (shape.columns.isEmpty())
            continue;
        // These links serve only to name steps, through is_ancestor. A table's reference to itself
        // is left out, as it says nothing about which table is the parent.
        Query parents(connection_, QStringLiteral("SELECT DISTINCT \"table\" FROM pragma_foreign_key_list(?)"));
        parents.bind_all(shape.name);
        while (parents.next())
            if (parents.text(0) != shape.name)
                parents_[shape.name].append(parents.text(0));
        create_triggers(shape);
    }
    // Rows already in the log when recording starts count as captured, so they don't turn up as
    // open changes.
    captured_seq_ = max_seq();
}

// Works on two levels: the SQL built here is the trigger, and the trigger in turn builds the
// reversing statement as text when a row changes. The lambdas therefore return SQL expressions,
// not values. Changing the title of row 7 in a table items from A to B logs UPDATE main."items"
// SET "title"='A' WHERE rowid = 7.
void UndoJournal::create_triggers(const TableShape& shape)
{
    const QString table = QStringLiteral("main.") + ident(shape.name);
    // Gives the expression that writes a column's value as SQL text. A blob of at least
    // shared_blob_bytes becomes a call such as tolvane_undo_blob(3), so the log row stays short;
    // anything else becomes a literal through quote().
    auto value = [&](const TableShape::Column& column, const QString& row) {
        const QString ref = row + QLatin1Char('.') + ident(column.name);
        if (!column.may_hold_blob)
            return QStringLiteral("quote(%1)").arg(ref);
        return QStringLiteral("CASE WHEN typeof(%1) = 'blob' AND length(%1) >= %2 THEN tolvane_undo_share(%1) "
                              "ELSE quote(%1) END")
            .arg(ref)
            .arg(limits_.shared_blob_bytes);
    };
    // Gives the expression for the condition that finds the row again. A table without rowid uses
    // its whole key, giving for instance "a_id" = 3 AND "b_id" = 9. Plain = is enough there,
    // because key columns of such tables can't be NULL.
    auto where = [&](const QString& row) {
        if (!shape.without_rowid)
            return QStringLiteral("'rowid = ' || %1.rowid").arg(row);
        QStringList parts;
        for (const QString& key : shape.key)
            parts << QStringLiteral("%1 || quote(%2.%3)")
                         .arg(literal(ident(key) + QStringLiteral(" = ")), row, ident(key));
        return parts.join(QStringLiteral(" || ' AND ' || "));
    };
    auto rid = [&](const QString& row) {
        return shape.without_rowid ? QStringLiteral("NULL") : row + QStringLiteral(".rowid");
    };
    auto kind = [&](const QString& row) {
        return shape.has_kind ? row + QStringLiteral(".kind") : QStringLiteral("NULL");
    };
    const QString name = literal(shape.name);
    // The shared prefix matters: uninstall finds the triggers to drop by it.
    auto trigger_name = [&](const char* op) {
        return ident(QStringLiteral("tolvane_undo_%1_").arg(QLatin1String(op)) + shape.name);
    };

    // An inserted row is taken back by deleting it.
    const QString insert_trigger =
        QStringLiteral("CREATE TEMP TRIGGER %1 AFTER INSERT ON %2 BEGIN INSERT INTO %3 (tbl, op, rid, cols, kind, sql) "
                       "VALUES (%4, 'I', %5, NULL, %6, %7 || %8); END")
            .arg(trigger_name("i"), table, LOG, name, rid(QStringLiteral("new")), kind(QStringLiteral("new")),
                 literal(QStringLiteral("DELETE FROM %1 WHERE ").arg(table)), where(QStringLiteral("new")));

    // A deleted row comes back whole, with its own rowid.
    QStringList names;
    QStringList values;
    // Without a key column that stands for the rowid, the rowid has to be listed by name, or the
    // restored row would get a new one and older log rows that say rowid = 7 would miss it.
    if (!shape.without_rowid && !shape.rowid_alias) {
        names << QStringLiteral("rowid");
        values << QStringLiteral("old.rowid");
    }
    for (const auto& column : shape.columns) {
        names << ident(column.name);
        values << value(column, QStringLiteral("old"));
    }
    // The logged text reads, for example, INSERT INTO main."items" ("id","title") VALUES (7,'A').
    const QString delete_trigger =
        QStringLiteral("CREATE TEMP TRIGGER %1 AFTER DELETE ON %2 BEGIN INSERT INTO %3 (tbl, op, rid, cols, kind, sql) "
                       "VALUES (%4, 'D', %5, NULL, %6, %7 || %8 || ')'); END")
            .arg(trigger_name("d"), table, LOG, name, rid(QStringLiteral("old")), kind(QStringLiteral("old")),
                 literal(QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(table, names.join(QLatin1Char(',')))),
                 values.join(QStringLiteral(" || ',' || ")));

    // An updated row gets back the old values of the columns that changed, and only those.
    QStringList changed;
    QStringList changed_names;
    QStringList assignments;
    for (const auto& column : shape.columns) {
        // IS NOT also compares NULLs: NULL to 'x' counts as a change and NULL to NULL doesn't,
        // while <> would yield NULL for both.
        const QString test = QStringLiteral("old.%1 IS NOT new.%1").arg(ident(column.name));
        changed << test;
        // Each changed column adds a piece that starts with a comma and an unchanged one adds
        // nothing. When title and note change, the pieces give ",title,note", and substr from
        // position 2 leaves "title,note". The assignments are joined the same way.
        changed_names
            << QStringLiteral("CASE WHEN %1 THEN %2 ELSE '' END").arg(test, literal(QLatin1Char(',') + column.name));
        assignments << QStringLiteral("CASE WHEN %1 THEN %2 || %3 ELSE '' END")
                           .arg(test, literal(QLatin1Char(',') + ident(column.name) + QLatin1Char('=')),
                                value(column, QStringLiteral("old")));
    }
    // The WHEN clause keeps an update that changes no value out of the log, where it would give an
    // UPDATE with an empty SET. The condition uses the new row, since after the change that is the
    // rowid or key under which the row is found, even if the key itself was changed.
    const QString update_trigger =
        QStringLiteral(
            "CREATE TEMP TRIGGER %1 AFTER UPDATE ON %2 WHEN %3 BEGIN INSERT INTO %4 (tbl, op, rid, cols, kind, "
            "sql) VALUES (%5, 'U', %6, substr(%7, 2), %8, %9 || substr(%10, 2) || ' WHERE ' || %11); END")
            .arg(trigger_name("u"), table, changed.join(QStringLiteral(" OR ")), LOG, name, rid(QStringLiteral("new")),
                 changed_names.join(QStringLiteral(" || ")), kind(QStringLiteral("new")),
                 literal(QStringLiteral("UPDATE %1 SET ").arg(table)))
            .arg(assignments.join(QStringLiteral(" || ")), where(QStringLiteral("new")));

    connection_.execute_script(insert_trigger);
    connection_.execute_script(delete_trigger);
    connection_.execute_script(update_trigger);
}

// Also runs after an install that stopped halfway, so each part copes with objects that don't
// exist.
void UndoJournal::uninstall() noexcept
{
    if (!connection_.is_open())
        return;
    try {
        QStringList triggers;
        {
            Query q(connection_,
                    QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'trigger' "
                                   "AND name LIKE 'tolvane_undo_%'"));
            while (q.next())
                triggers << q.text(0);
        }
        // The triggers go before the table they write to. Were the log dropped first, a write to a
        // journaled table would fail in its trigger.
        for (const QString& trigger : triggers)
            connection_.execute_script(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(ident(trigger)));
        connection_.execute_script(
            QStringLiteral("DROP TABLE IF EXISTS temp.%1; PRAGMA recursive_triggers = OFF").arg(LOG));
    } catch (...) {
        // the connection is going away with its TEMP objects
    }
    // Kept apart from the block above, so that an error there doesn't leave functions registered
    // that point to this journal. Registering a null implementation removes a function.
    try {
        sqlite3* db = connection_.handle();
        sqlite3_create_function_v2(db, "tolvane_undo_share", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
        sqlite3_create_function_v2(db, "tolvane_undo_blob", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    } catch (...) {
    }
}

// The result can be lower than captured_seq_ once the newest rows have been deleted, so callers
// that move captured_seq_ take the larger of the two. AUTOINCREMENT gives new rows a seq above the
// deleted ones, so they still count as open.
qint64 UndoJournal::max_seq() const
{
    return scalar_int(connection_, QStringLiteral("SELECT max(seq) FROM temp.%1").arg(LOG)).value_or(0);
}

bool UndoJournal::has_open_changes() const
{
    return connection_.is_open() && max_seq() > captured_seq_;
}

// Stores a blob under its hash and size and returns the SQL call that fetches it. Deleting two
// rows with the same 2,000,000-byte blob keeps one copy and adds 2,000,000 to blob_bytes_ once.
// The id is pending even if the blob was known, because the step now being written needs a hold of
// its own.
QByteArray UndoJournal::share_blob(const void* data, int size)
{
    const QByteArrayView bytes(static_cast<const char*>(data), size);
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) + QByteArray::number(size);
    qint64 id = blob_ids_.value(key, 0);
    if (id == 0) {
        id = next_blob_id_++;
        blobs_[id] = SharedBlob{bytes.toByteArray(), key, 0};
        blob_ids_.insert(key, id);
        blob_bytes_ += size;
    }
    pending_blobs_.insert(id);
    return QByteArrayLiteral("tolvane_undo_blob(") + QByteArray::number(id) + ')';
}

const QByteArray* UndoJournal::shared_blob(qint64 id) const
{
    const auto it = blobs_.find(id);
    return it == blobs_.end() ? nullptr : &it->second.data;
}

// Turns the pending ids into holds of this step, one per id however many of its rows use the blob.
// drop gives the holds back.
void UndoJournal::hold_blobs(Step& step)
{
    for (qint64 id : std::as_const(pending_blobs_)) {
        const auto it = blobs_.find(id);
        if (it == blobs_.end())
            continue;
        ++it->second.steps;
        step.blobs.push_back(id);
    }
    pending_blobs_.clear();
}

// Used when pending changes come to no step. Blobs that an existing step still holds stay; only
// those with a count of zero are freed.
void UndoJournal::release_pending_blobs()
{
    for (qint64 id : std::as_const(pending_blobs_)) {
        const auto it = blobs_.find(id);
        if (it != blobs_.end() && it->second.steps == 0) {
            blob_bytes_ -= it->second.data.size();
            blob_ids_.remove(it->second.key);
            blobs_.erase(it);
        }
    }
    pending_blobs_.clear();
}

// Gives back the step's memory and nothing else; its log rows are the caller's to delete. Emptying
// the list and zeroing the bytes makes a second call harmless to the totals.
void UndoJournal::drop(Step& step)
{
    for (qint64 id : step.blobs) {
        const auto it = blobs_.find(id);
        if (it != blobs_.end() && --it->second.steps <= 0) {
            blob_bytes_ -= it->second.data.size();
            blob_ids_.remove(it->second.key);
            blobs_.erase(it);
        }
    }
    step.blobs.clear();
    statement_bytes_ -= step.bytes;
    step.bytes = 0;
}

void UndoJournal::drop_all(std::deque<Step>& steps)
{
    if (steps.empty())
        return;
    for (Step& step : steps) {
        exec(connection_, QStringLiteral("DELETE FROM temp.%1 WHERE seq BETWEEN ? AND ?").arg(LOG), step.first,
             step.last);
        drop(step);
    }
    steps.clear();
}

// Describes a range of log rows as a step, or returns nothing if the range holds no rows. The cast
// to BLOB makes length count bytes, not characters: two statements of 100 and 50 bytes cost 150 +
// 2 * 64 = 278.
std::optional<UndoJournal::Step> UndoJournal::make_step(qint64 first, qint64 last, const QString& name)
{
    Query size(connection_,
               QStringLiteral("SELECT count(*), total(length(CAST(sql AS BLOB))) FROM temp.%1 "
                              "WHERE seq BETWEEN ? AND ?")
                   .arg(LOG));
    size.bind_all(first, last);
    if (!size.next() || size.int64(0) == 0)
        return std::nullopt;
    Step step;
    step.first = first;
    step.last = last;
    // A serial identifies a step even when its range grows by joining. The reverse step made by a
    // replay gets a new one.
    step.serial = next_serial_++;
    // Each log row costs its statement plus the row's own bookkeeping.
    step.bytes = qint64(size.real(1)) + size.int64(0) * 64;
    step.info = describe(first, last);
    if (!name.isEmpty())
        step.info.name = name;
    return step;
}

bool UndoJournal::close_step(const QString& name)
{
    // Inside a transaction the rows could still be rolled back, and during a replay they belong to
    // the reverse step.
    if (!connection_.is_open() || connection_.in_transaction() || replaying_)
        return false;
    const qint64 last = max_seq();
    // Blobs can be pending with no row to show for them, for instance after a rollback took the
    // log rows away.
    if (last <= captured_seq_) {
        release_pending_blobs();
        return false;
    }
    // With captured_seq_ at 40 and 43 as the highest row, the step covers 41 to 43 and the next
    // one starts at 44.
    const qint64 first = captured_seq_ + 1;
    captured_seq_ = last;
    std::optional<Step> step = make_step(first, last, name);
    if (!step) {
        release_pending_blobs();
        return false;
    }
    // The new step takes its holds before the redo steps are dropped. In the other order, a blob
    // used by both would reach zero and be freed while the new step's log rows still name it.
    hold_blobs(*step);
    drop_all(redo_); // a new change ends what could be redone
    statement_bytes_ += step->bytes;
    undo_.push_back(std::move(*step));
    enforce_limits();
    return true;
}

bool UndoJournal::join_newest(const QString& name)
{
    // A redo step's rows may lie between the two newest undo steps. Take steps 1-3, 4-6 and 7-9:
    // undoing two logs 10-12 and 13-15, and one redo logs 16-18. Joining 1-3 with 16-18 would then
    // swallow rows 10-12, which still belong to the redo list.
    if (undo_.size() < 2 || !redo_.empty())
        return false;
    Step newest = std::move(undo_.back());
    undo_.pop_back();
    // The earlier step keeps its serial, by which StudySession recognises the job's step when the
    // next one follows.
    Step& earlier = undo_.back();
    // Rows between the two ranges belong to no step (changes dropped or undone), so the joined
    // range replays exactly the two steps.
    earlier.last = newest.last;
    earlier.bytes += newest.bytes;
    // A blob used by both steps is now listed twice, which matches its count of two, so drop
    // releases it exactly as often as it was held.
    earlier.blobs.insert(earlier.blobs.end(), newest.blobs.begin(), newest.blobs.end());
    if (!name.isEmpty())
        earlier.info.name = name;
    return true;
}

std::optional<qint64> UndoJournal::newest_serial() const
{
    return undo_.empty() ? std::nullopt : std::optional(undo_.back().serial);
}

std::optional<qint64> UndoJournal::second_newest_serial() const
{
    return undo_.size() < 2 ? std::nullopt : std::optional(undo_[undo_.size() - 2].serial);
}

// Deletes only the log rows; the changes themselves stay in the project tables, and the steps
// already closed stay as they are.
void UndoJournal::discard_open_changes()
{
    if (!connection_.is_open() || replaying_)
        return;
    const qint64 last = max_seq();
    if (last > captured_seq_)
        exec(connection_, QStringLiteral("DELETE FROM temp.%1 WHERE seq > ?").arg(LOG), captured_seq_);
    captured_seq_ = std::max(captured_seq_, last);
    release_pending_blobs();
}

// Drops the steps farthest from the present: the oldest undo step first, and once there is none,
// the redo step that would be redone last. A single step larger than max_bytes is dropped too,
// even if it was only just closed.
void UndoJournal::enforce_limits()
{
    auto over = [&] { return int(undo_.size() + redo_.size()) > limits_.max_steps || bytes() > limits_.max_bytes; };
    while (over() && !(undo_.empty() && redo_.empty())) {
        std::deque<Step>& from = undo_.empty() ? redo_ : undo_;
        Step& oldest = from.front();
        exec(connection_, QStringLiteral("DELETE FROM temp.%1 WHERE seq BETWEEN ? AND ?").arg(LOG), oldest.first,
             oldest.last);
        drop(oldest);
        from.pop_front();
    }
}

// Every step goes at once, so the blobs and totals are reset whole instead of being released step
// by step.
void UndoJournal::clear()
{
    pending_blobs_.clear();
    undo_.clear();
    redo_.clear();
    blobs_.clear();
    blob_ids_.clear();
    blob_bytes_ = 0;
    statement_bytes_ = 0;
    if (connection_.is_open()) {
        exec(connection_, QStringLiteral("DELETE FROM temp.%1").arg(LOG));
        captured_seq_ = std::max(captured_seq_, max_seq());
    }
}

QString UndoJournal::undo_name() const
{
    return undo_.empty() ? QString() : undo_.back().info.name;
}

QString UndoJournal::redo_name() const
{
    return redo_.empty() ? QString() : redo_.back().info.name;
}

std::optional<UndoStepInfo> UndoJournal::next_undo() const
{
    return undo_.empty() ? std::nullopt : std::optional(undo_.back().info);
}

std::optional<UndoStepInfo> UndoJournal::next_redo() const
{
    return redo_.empty() ? std::nullopt : std::optional(redo_.back().info);
}

UndoOutcome UndoJournal::undo()
{
    close_step();
    return replay(undo_, redo_);
}

UndoOutcome UndoJournal::redo()
{
    // Open changes make the redo steps out of date, so they are refused here, whereas undo closes
    // them and takes them back.
    if (has_open_changes())
        return {false, {}, QStringLiteral("changes are still being written")};
    return replay(redo_, undo_);
}

// Runs the last step of one list and puts its reverse on the other. Undoing rows 41 to 43 with 43
// as the highest runs 43, 42, 41; the triggers log 44 to 46, rows 41 to 43 are deleted, and 44 to
// 46 become the redo step. If something throws in the try block, the step stays on its list.
UndoOutcome UndoJournal::replay(std::deque<Step>& from, std::deque<Step>& to)
{
    UndoOutcome outcome;
    if (from.empty()) {
        outcome.error = QStringLiteral("there is nothing to take back");
        return outcome;
    }
    Step& step = from.back();
    outcome.step = step.info;
    if (!connection_.is_open() || connection_.in_transaction()) {
        outcome.error = QStringLiteral("the project file is busy with another change");
        return outcome;
    }
    // Leftover pending blobs go first, so that what is pending after the replay belongs to the
    // reverse step alone. The step's own blobs are held and stay.
    release_pending_blobs();
    replaying_ = true;
    qint64 before = 0;
    qint64 after = 0;
    try {
        // The statements are read in full before the first one runs, because running them adds
        // rows to the same log.
        QStringList statements;
        {
            Query q(connection_,
                    QStringLiteral("SELECT sql FROM temp.%1 WHERE seq BETWEEN ? AND ? ORDER BY seq DESC").arg(LOG));
            q.bind_all(step.first, step.last);
            while (q.next())
                statements << q.text(0);
        }
        Transaction transaction(connection_);
        // Rows come back in the reverse order of their changes; a cascade's children may be logged
        // before their parent, so references are checked when the whole step is back.
        connection_.execute_script(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
        before = max_seq();
        for (const QString& statement : std::as_const(statements))
            connection_.execute_script(statement);
        after = max_seq();
        // The used rows are deleted in the same transaction as the replayed statements, so one
        // commit settles both.
        exec(connection_, QStringLiteral("DELETE FROM temp.%1 WHERE seq BETWEEN ? AND ?").arg(LOG), step.first,
             step.last);
        transaction.commit();
    } catch (const std::exception& e) {
        replaying_ = false;
        release_pending_blobs();
        outcome.error = error_text(e);
        return outcome;
    }
    replaying_ = false;
    // Moves past the reverse rows, which would otherwise be taken for open changes and closed as a
    // new step.
    captured_seq_ = std::max(captured_seq_, after);
    std::optional<Step> inverse = after > before ? make_step(before + 1, after, QString()) : std::nullopt;
    if (inverse) {
        // The reverse keeps the original name. Undoing "Add Node" logs a deletion, which describe
        // would call "Delete Node", but the redo should still offer "Add Node".
        inverse->info = step.info;
        hold_blobs(*inverse);
        statement_bytes_ += inverse->bytes;
    } else {
        release_pending_blobs();
    }
    // The reverse already has its holds, so blobs shared by the two survive this drop. step refers
    // to the last element of from and must not be used after pop_back.
    drop(step);
    from.pop_back();
    if (inverse)
        to.push_back(std::move(*inverse));
    enforce_limits();
    outcome.done = true;
    return outcome;
}

// Walks the foreign keys upwards, nearest parents first. The seen set ends the walk when tables
// refer to each other in a circle.
bool UndoJournal::is_ancestor(const QString& ancestor, const QString& table) const
{
    QStringList queue = parents_.value(table);
    QSet<QString> seen;
    while (!queue.isEmpty()) {
        const QString next = queue.takeFirst();
        if (next == ancestor)
            return true;
        if (seen.contains(next))
            continue;
        seen.insert(next);
        queue << parents_.value(next);
    }
    return false;
}

// Picks the word shown to the user, trying name patterns first, then the fixed list, then the
// table name itself. kind matters only for annotation tables.
QString UndoJournal::noun(const QString& table, const QString& kind) const
{
    if (table.endsWith(QLatin1String("annotations"))) {
        if (kind == QLatin1String("text"))
            return QStringLiteral("Label");
        if (kind == QLatin1String("line"))
            return QStringLiteral("Line");
        return QStringLiteral("Mark-up");
    }
    if (table.startsWith(QLatin1String("risk_")))
        return QStringLiteral("Risk Ranking");
    static const QHash<QString, QString> nouns = {
        {QStringLiteral("node_deviations"), QStringLiteral("Deviation")},
        {QStringLiteral("cause_actions"), QStringLiteral("Action")},
        {QStringLiteral("node_drawings"), QStringLiteral("Drawing")},
        {QStringLiteral("review_notes"), QStringLiteral("Note")},
        {QStringLiteral("general_notes"), QStringLiteral("Note")},
        {QStringLiteral("session_attendance"), QStringLiteral("Attendance")},
        {QStringLiteral("project_info"), QStringLiteral("Project Details")},
        {QStringLiteral("action_closeouts"), QStringLiteral("Closeout")},
        {QStringLiteral("action_closeout_notes"), QStringLiteral("Closeout Note")},
        {QStringLiteral("action_closeout_attachments"), QStringLiteral("Attachment")},
        {QStringLiteral("minutes_revs"), QStringLiteral("Revision")},
        {QStringLiteral("report_templates"), QStringLiteral("Template")},
        {QStringLiteral("action_statuses"), QStringLiteral("Status")},
        {QStringLiteral("consequence_category_ratings"), QStringLiteral("Rating")},
    };
    if (const auto it = nouns.constFind(table); it != nouns.constEnd())
        return *it;
    // Any other table: its name in words, singular ("safety_layers" gives "Safety Layer").
    QStringList words = table.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString& word : words)
        word[0] = word[0].toUpper();
    // Only the last word is made singular: "study_categories" gives "Study Category", and a word
    // ending in "ss" keeps its ending.
    QString last = words.isEmpty() ? table : words.takeLast();
    if (last.endsWith(QLatin1String("ies")))
        last = last.chopped(3) + QLatin1Char('y');
    else if (last.endsWith(QLatin1Char('s')) && !last.endsWith(QLatin1String("ss")))
        last.chop(1);
    words << last;
    return words.join(QLatin1Char(' '));
}

// Names a step from its log rows: they are grouped by table and operation, one group is chosen as
// the user's action, and its first row decides noun and verb. If a deleted node takes its
// deviations along and other nodes are renumbered, the updates are set aside, the deviations yield
// to their parent, and the name is "Delete Node".
UndoStepInfo UndoJournal::describe(qint64 first, qint64 last) const
{
    struct Group
    {
        QString table;
        QString op;
        qint64 first_seq = 0;
    };
    QList<Group> groups;
    {
        Query q(connection_,
                QStringLiteral("SELECT tbl, op, min(seq) FROM temp.%1 WHERE seq BETWEEN ? AND ? "
                               "GROUP BY tbl, op ORDER BY min(seq)")
                    .arg(LOG));
        q.bind_all(first, last);
        while (q.next())
            groups.append({q.text(0), q.text(1), q.int64(2)});
    }
    if (groups.isEmpty())
        return {};
    // The row the user acted on: rows added or removed outrank the updates they cause (renumbering),
    // and a parent outranks the children its cascade took with it.
    const bool has_row_change =
        std::any_of(groups.cbegin(), groups.cend(), [](const Group& g) { return g.op != QLatin1String("U"); });
    QList<Group> candidates;
    for (const Group& g : groups) {
        if (has_row_change && g.op == QLatin1String("U"))
            continue;
        const bool has_ancestor = std::any_of(groups.cbegin(), groups.cend(), [&](const Group& other) {
            return other.op == g.op && other.table != g.table && is_ancestor(other.table, g.table);
        });
        if (!has_ancestor)
            candidates.append(g);
    }
    // When the tables refer to each other in a circle, each group has an ancestor and no candidate
    // is left; the earliest change then gives the name.
    const Group chosen = candidates.isEmpty() ? groups.first() : candidates.first();
    // Rows of the same table both added and removed (a replace): an edit of that thing.
    const bool mixed = std::count_if(groups.cbegin(), groups.cend(), [&](const Group& g) {
                           return g.table == chosen.table && g.op != QLatin1String("U");
                       }) > 1;

    UndoStepInfo info;
    info.table = chosen.table;
    QString cols;
    QString kind;
    {
        // The group's first row stands for all of it, so with several updated rows only that row's
        // changed columns decide the verb. Tables without rowid log NULL as rid.
        Query q(connection_, QStringLiteral("SELECT rid, cols, kind FROM temp.%1 WHERE seq = ?").arg(LOG));
        q.bind_all(chosen.first_seq);
        if (q.next()) {
            info.row_id = q.opt_int64(0);
            cols = q.text(1);
            kind = q.text(2);
        }
    }
    const QString thing = noun(chosen.table, kind);
    const QSet<QString> changed = [&] {
        const QStringList list = cols.split(QLatin1Char(','), Qt::SkipEmptyParts);
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    auto only = [&](std::initializer_list<const char*> allowed) {
        // Without this test an empty set would pass, as no column in it breaks the rule, and the
        // step would be called a move.
        if (changed.isEmpty())
            return false;
        for (const QString& c : changed)
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return c == QLatin1String(a); }))
                return false;
        return true;
    };
    const bool is_link =
        chosen.table == QLatin1String("cause_actions") || chosen.table == QLatin1String("node_drawings");
    const bool is_markup = chosen.table.endsWith(QLatin1String("annotations"));
    QString verb;
    // The order of these tests matters. Ratings and risk tables read as a change whatever the
    // operation, and templates come before the mixed case, since an import over a stored one both
    // removes and adds rows.
    if (chosen.table == QLatin1String("consequence_category_ratings") || thing == QLatin1String("Risk Ranking")) {
        verb = QStringLiteral("Change");
    } else if (chosen.table == QLatin1String("report_templates") && chosen.op != QLatin1String("U")) {
        verb = QStringLiteral("Import"); // a template imported, or imported over the one stored
    } else if (mixed) {
        verb = QStringLiteral("Edit");
    } else if (chosen.op == QLatin1String("I")) {
        verb = is_link                                          ? QStringLiteral("Link")
            : is_markup                                         ? QStringLiteral("Place")
            : chosen.table == QLatin1String("report_templates") ? QStringLiteral("Import")
                                                                : QStringLiteral("Add");
    } else if (chosen.op == QLatin1String("D")) {
        verb = is_link ? QStringLiteral("Unlink") : QStringLiteral("Delete");
    } else if (changed.contains(QStringLiteral("pdf_data"))) {
        verb = QStringLiteral("Turn");
    } else if (is_markup) {
        // A move requires that nothing but position columns changed: x and y give "Move", x and
        // text give "Edit", and a change outside both groups gives "Restyle".
        verb = only({"page_index", "x", "y", "x2", "y2"}) ? QStringLiteral("Move")
            : changed.contains(QStringLiteral("text"))    ? QStringLiteral("Edit")
                                                          : QStringLiteral("Restyle");
    } else if (only({"display_order", "rev_order"})) {
        verb = QStringLiteral("Move");
    } else if (only({"likelihood_level_id", "likelihood_after_level_id"})) {
        return {QStringLiteral("Change Likelihood"), info.table, info.row_id};
    } else {
        verb = QStringLiteral("Edit");
    }
    info.name = verb + QLatin1Char(' ') + thing;
    return info;
}

} // namespace tolvane
