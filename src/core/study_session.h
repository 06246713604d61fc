#pragma once

#include "connection.h"
#include "undo_journal.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

// One open project: its connection and the history of the changes made to it. Every write made
// while one user event is handled (one turn of the event loop) becomes one undo step by itself;
// jobs that span several turns or want a name of their own mark their step with begin_step and
// end_step (or a StepScope). No widgets here, so pages and jobs can be run with a session alone.
class StudySession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StudySession)

public:
    // Starts recording on the open connection. When the history cannot be set up the session
    // works without it; the reason is logged into the file's error log.
    explicit StudySession(const Connection& project, QObject* parent = nullptr);
    StudySession(const Connection& project, const UndoJournal::Limits& limits, QObject* parent = nullptr);
    ~StudySession() override;

    const Connection& connection() const { return connection_; }
    bool has_history() const { return journal_ != nullptr; }
    // Stops recording (the history is dropped and the connection carries no journal) or starts
    // again with an empty history. Benchmarks compare the two.
    void set_recording(bool on);
    UndoJournal* journal() const { return journal_.get(); }

    // Everything written between the outermost begin and its end is one step, named `name` when
    // one is given. Writes made before the begin stay a step of their own.
    void begin_step(const QString& name = QString());
    void end_step();

    // For jobs that write over many turns of the event loop while the user may go on working (a
    // background PDF import): the job marks each of its writes as an explicit step, and while the
    // job runs such a step that follows straight on the job's previous one joins it, as one step
    // named `name`. A change of the user's in between keeps its own step (the job then has two).
    void begin_joined_steps(const QString& name);
    void end_joined_steps();

    class StepScope
    {
    public:
        explicit StepScope(StudySession* session, const QString& name = QString());
        ~StepScope();
        Q_DISABLE_COPY_MOVE(StepScope)

    private:
        StudySession* session_;
    };

    bool can_undo() const;
    bool can_redo() const;
    QString undo_name() const;
    QString redo_name() const;
    // Closes the step being written, then takes back the newest step (or makes the next one again).
    UndoOutcome undo();
    UndoOutcome redo();
    // Forgets every step; what is being written now is dropped from the history too.
    void clear_history();
    // Makes what was written since the last step a step now, rather than when the event loop turns.
    void close_pending_step();
    // Leaves what was written since the last step out of the history (writes the program makes on
    // its own, not the user). Nothing happens inside an explicit step or an open transaction.
    void discard_pending_changes();

signals:
    // The steps to undo or redo, or their names, changed.
    void history_changed();

private:
    void start(const UndoJournal::Limits& limits);
    // Undo or redo (`replay`) once no step is being made, the open step closed first.
    UndoOutcome _take_back(UndoOutcome (UndoJournal::*replay)());
    friend struct StudySessionHook;
    void schedule_close();
    void close_scheduled_step();

    Connection connection_;
    UndoJournal::Limits limits_;
    std::unique_ptr<UndoJournal> journal_;
    int explicit_depth_ = 0;
    QString step_name_;
    bool close_scheduled_ = false;
    int joining_depth_ = 0;
    QString joined_name_;
    std::optional<qint64> joined_serial_;
    bool job_step_pending_ = false;
    // Joins a step of the running job to the job's previous step where that applies.
    void stepped(bool job_step);
};

} // namespace tolvane
