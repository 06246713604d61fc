#pragma once

#include "connection.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// What one undo step changed, enough to name it and to show where it happened.
struct UndoStepInfo
{
    QString name; // "Delete Cause", "Move Label", ...
    QString table; // the table of the row the step is about
    std::optional<qint64> row_id; // that row's rowid, when the table has one
};

// The outcome of an undo or redo: the step it concerned, and the reason when the file refused it.
struct UndoOutcome
{
    bool done = false;
    UndoStepInfo step;
    QString error;
};

// Records the inverse of every change made through one project connection, so that changes can be
// taken back and made again. TEMP triggers on each journaled table append the statement that
// reverses each inserted, updated or deleted row (rows deleted by a cascade included, original ids
// kept) to a TEMP log table; a step is a range of that log. TEMP objects live on the connection
// only and never reach the file. Large BLOB values are held once in memory, however many steps
// refer to them. errorlogs and settings are not journaled.
class UndoJournal
{
public:
    struct Limits
    {
        int max_steps = 1000;
        qint64 max_bytes = qint64(256) * 1024 * 1024;
        // BLOB values of at least this size are kept once, by content, instead of inside statements.
        int shared_blob_bytes = 4096;
    };

    // Installs the log and the triggers for every table of the file's main schema as it is now.
    // Raises DbError when they cannot be made.
    explicit UndoJournal(const Connection& connection);
    UndoJournal(const Connection& connection, const Limits& limits);
    ~UndoJournal();
    Q_DISABLE_COPY_MOVE(UndoJournal)

    // Tables whose changes are never recorded.
    static bool is_journaled_table(const QString& table);

    // Turns the changes logged since the last step into one step, named `name` or after what it did.
    // Nothing happens inside an open transaction (its rows may still roll back) or when nothing was
    // logged. True when a step was recorded.
    bool close_step(const QString& name = QString());
    // Joins the newest step to the one before it, as one step named `name`; false when there are not
    // two steps to join or something can be redone. Each step has a serial number for telling which
    // steps a job made.
    bool join_newest(const QString& name);
    std::optional<qint64> newest_serial() const;
    std::optional<qint64> second_newest_serial() const;
    // Drops what was logged since the last step without making it a step.
    void discard_open_changes();
    // True while rows were logged that do not yet belong to a step.
    bool has_open_changes() const;

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    QString undo_name() const;
    QString redo_name() const;
    // The step the next undo or redo takes, if any.
    std::optional<UndoStepInfo> next_undo() const;
    std::optional<UndoStepInfo> next_redo() const;
    int undo_count() const { return int(undo_.size()); }
    int redo_count() const { return int(redo_.size()); }

    // Runs the newest step's inverse in one transaction. On failure (the file refused a write) the
    // history and the file stay as they were and the outcome carries the reason.
    UndoOutcome undo();
    UndoOutcome redo();
    // True while undo or redo runs its statements.
    bool replaying() const { return replaying_; }

    void clear();

    // Memory held: the statements of all steps plus each shared BLOB once.
    qint64 bytes() const { return statement_bytes_ + blob_bytes_; }
    qint64 shared_blob_bytes() const { return blob_bytes_; }
    int shared_blob_count() const { return int(blobs_.size()); }
    const Limits& limits() const { return limits_; }

    // For the SQL functions the triggers call.
    QByteArray share_blob(const void* data, int size);
    const QByteArray* shared_blob(qint64 id) const;

private:
    struct Step
    {
        qint64 first = 0;
        qint64 last = 0;
        qint64 bytes = 0;
        qint64 serial = 0;
        UndoStepInfo info;
        std::vector<qint64> blobs;
    };
    struct SharedBlob
    {
        QByteArray data;
        QByteArray key;
        int steps = 0;
    };
    struct TableShape;

    void install();
    void uninstall() noexcept;
    void create_triggers(const TableShape& shape);
    qint64 max_seq() const;
    std::optional<Step> make_step(qint64 first, qint64 last, const QString& name);
    UndoStepInfo describe(qint64 first, qint64 last) const;
    QString noun(const QString& table, const QString& kind) const;
    bool is_ancestor(const QString& ancestor, const QString& table) const;
    UndoOutcome replay(std::deque<Step>& from, std::deque<Step>& to);
    void hold_blobs(Step& step);
    void release_pending_blobs();
    void drop(Step& step);
    void drop_all(std::deque<Step>& steps);
    void enforce_limits();

    Connection connection_;
    Limits limits_;
    qint64 captured_seq_ = 0;
    bool replaying_ = false;
    std::deque<Step> undo_; // oldest first
    std::deque<Step> redo_; // the next to redo last
    qint64 statement_bytes_ = 0;
    qint64 blob_bytes_ = 0;
    qint64 next_blob_id_ = 1;
    qint64 next_serial_ = 1;
    std::map<qint64, SharedBlob> blobs_;
    QHash<QByteArray, qint64> blob_ids_;
    QSet<qint64> pending_blobs_;
    QHash<QString, QStringList> parents_; // each journaled table's parent tables by foreign key
};

} // namespace tolvane
