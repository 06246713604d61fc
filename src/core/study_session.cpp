/*
 * Groups the writes made to a project into undo steps and decides when each one closes. A row
 * added to the journal's log fires SQLite's update hook, which posts a zero timer; when the event
 * loop turns, the timer closes everything logged so far as one step. begin_step and end_step hold
 * that back for work that needs its own boundaries, and joined steps merge the consecutive ones of
 * a background job. journal_ is null while nothing is recorded. Journal errors met while closing
 * or replaying a step are caught here and logged or returned in the outcome.
 */
#include "study_session.h"

#include "error_log.h"

#include <QTimer>

#include <sqlite3.h>

namespace tolvane {

// SQLite tells of every row written; a row added to the undo log means a journaled change.
struct StudySessionHook
{
    // Runs inside SQLite while the writing statement is still under way, when the connection must
    // not be used for further SQL, so it does no more than ask for a later close.
    static void row_changed(void* data, int op, const char* database, const char* table, sqlite3_int64)
    {
        auto* session = static_cast<StudySession*>(data);
        if (op == SQLITE_INSERT && qstrcmp(database, "temp") == 0 && qstrcmp(table, "tolvane_undo_log") == 0)
            session->schedule_close();
    }
};

StudySession::StudySession(const Connection& project, QObject* parent)
    : QObject(parent)
    , connection_(project)
{
    start(UndoJournal::Limits{});
}

StudySession::StudySession(const Connection& project, const UndoJournal::Limits& limits, QObject* parent)
    : QObject(parent)
    , connection_(project)
{
    start(limits);
}

void StudySession::start(const UndoJournal::Limits& limits)
{
    limits_ = limits;
    try {
        journal_ = std::make_unique<UndoJournal>(connection_, limits);
        // The hook holds a bare pointer to this session, so it has to come off before the session
        // or its journal goes; the destructor and set_recording do that first.
        sqlite3_update_hook(connection_.handle(), &StudySessionHook::row_changed, this);
    } catch (const std::exception& e) {
        journal_.reset();
        log_error(connection_, QStringLiteral("StudySession"), QStringLiteral("start"),
                  QStringLiteral("Undo history unavailable: %1").arg(error_text(e)));
    }
}

StudySession::~StudySession()
{
    if (connection_.is_open() && journal_)
        sqlite3_update_hook(connection_.handle(), nullptr, nullptr);
}

void StudySession::set_recording(bool on)
{
    if (on == (journal_ != nullptr) || !connection_.is_open())
        return;
    if (on) {
        start(limits_);
    } else {
        sqlite3_update_hook(connection_.handle(), nullptr, nullptr);
        journal_.reset();
        explicit_depth_ = 0;
        step_name_.clear();
    }
    emit history_changed();
}

void StudySession::schedule_close()
{
    // Rows logged by a replay become the opposite step inside the journal, and rows of an explicit
    // step wait for end_step. One timer serves the whole turn: 200 rows logged by one click post a
    // single close.
    if (!journal_ || journal_->replaying() || explicit_depth_ > 0 || close_scheduled_)
        return;
    close_scheduled_ = true;
    // Runs once control is back in the event loop, when the user event that wrote is handled.
    QTimer::singleShot(0, this, &StudySession::close_scheduled_step);
}

void StudySession::close_scheduled_step()
{
    close_scheduled_ = false;
    if (!journal_ || explicit_depth_ > 0 || !connection_.is_open())
        return;
    if (connection_.in_transaction()) {
        // A job that lets the event loop run inside its transaction is still one step.
        close_scheduled_ = true;
        QTimer::singleShot(0, this, &StudySession::close_scheduled_step);
        return;
    }
    // The name is used up here, so a later step without a name doesn't inherit it.
    const QString name = std::exchange(step_name_, QString());
    try {
        const bool job_step = std::exchange(job_step_pending_, false);
        if (journal_->close_step(name)) {
            stepped(job_step);
            emit history_changed();
        }
    } catch (const std::exception& e) {
        log_error(connection_, QStringLiteral("StudySession"), QStringLiteral("close_step"), error_text(e));
    }
}

void StudySession::close_pending_step()
{
    if (!journal_ || explicit_depth_ > 0 || connection_.in_transaction())
        return;
    close_scheduled_step();
}

void StudySession::begin_joined_steps(const QString& name)
{
    if (joining_depth_++ > 0)
        return;
    close_pending_step();
    joined_name_ = name;
    joined_serial_.reset();
}

void StudySession::end_joined_steps()
{
    if (joining_depth_ == 0)
        return;
    if (--joining_depth_ == 0)
        joined_serial_.reset();
}

void StudySession::stepped(bool job_step)
{
    if (joining_depth_ == 0 || !journal_)
        return;
    if (!job_step) {
        joined_serial_.reset(); // the user's own change: the job's next step starts anew
        return;
    }
    // Joining keeps the earlier step's serial. When job step 5 is followed directly by job step 6,
    // the second newest is 5, so the two merge and 5 is remembered for the next one. If step 6 is
    // the user's, the memory is cleared and job step 7 stays separate.
    if (joined_serial_ && journal_->second_newest_serial() == joined_serial_)
        journal_->join_newest(joined_name_);
    joined_serial_ = journal_->newest_serial();
}

void StudySession::discard_pending_changes()
{
    if (!journal_ || explicit_depth_ > 0 || connection_.in_transaction())
        return;
    step_name_.clear();
    try {
        journal_->discard_open_changes();
    } catch (const std::exception& e) {
        log_error(connection_, QStringLiteral("StudySession"), QStringLiteral("discard_pending_changes"),
                  error_text(e));
    }
}

void StudySession::begin_step(const QString& name)
{
    // Only the outermost begin closes earlier writes and sets the name; nested ones just count.
    if (explicit_depth_++ > 0 || !journal_)
        return;
    // What was written before belongs to the action that wrote it.
    const QString earlier = std::exchange(step_name_, name);
    try {
        if (!connection_.in_transaction() && journal_->close_step(earlier)) {
            stepped(false);
            emit history_changed();
        }
    } catch (const std::exception& e) {
        log_error(connection_, QStringLiteral("StudySession"), QStringLiteral("begin_step"), error_text(e));
    }
}

void StudySession::end_step()
{
    // set_recording(false) zeroes the depth, so an end whose begin came before that is ignored.
    if (explicit_depth_ == 0 || --explicit_depth_ > 0 || !journal_)
        return;
    job_step_pending_ = joining_depth_ > 0;
    // When a scope ends before its transaction commits, the logged rows could still be rolled
    // back, so closing waits for a later turn.
    if (connection_.in_transaction()) {
        close_scheduled_ = true;
        QTimer::singleShot(0, this, &StudySession::close_scheduled_step);
        return;
    }
    close_scheduled_step();
}

StudySession::StepScope::StepScope(StudySession* session, const QString& name)
    : session_(session)
{
    if (session_)
        session_->begin_step(name);
}

StudySession::StepScope::~StepScope()
{
    if (session_)
        session_->end_step();
}

bool StudySession::can_undo() const
{
    return journal_ && (journal_->can_undo() || (explicit_depth_ == 0 && journal_->has_open_changes()));
}

bool StudySession::can_redo() const
{
    return journal_ && journal_->can_redo();
}

QString StudySession::undo_name() const
{
    return journal_ ? journal_->undo_name() : QString();
}

QString StudySession::redo_name() const
{
    return journal_ ? journal_->redo_name() : QString();
}

UndoOutcome StudySession::undo()
{
    return _take_back(&UndoJournal::undo);
}

UndoOutcome StudySession::redo()
{
    return _take_back(&UndoJournal::redo);
}

UndoOutcome StudySession::_take_back(UndoOutcome (UndoJournal::*replay)())
{
    UndoOutcome outcome;
    if (!journal_) {
        outcome.error = QStringLiteral("there is no undo history");
        return outcome;
    }
    if (explicit_depth_ > 0) {
        outcome.error = QStringLiteral("a change is still being made");
        return outcome;
    }
    try {
        // Closing first makes writes that are still open the newest step, so undo takes them back.
        // Before a redo the same close empties the redo list, and the redo then reports that there
        // is nothing to take back.
        journal_->close_step(std::exchange(step_name_, QString()));
        outcome = (journal_.get()->*replay)();
    } catch (const std::exception& e) {
        outcome.error = error_text(e);
    }
    emit history_changed();
    return outcome;
}

void StudySession::clear_history()
{
    if (!journal_)
        return;
    step_name_.clear();
    try {
        journal_->clear();
    } catch (const std::exception& e) {
        log_error(connection_, QStringLiteral("StudySession"), QStringLiteral("clear_history"), error_text(e));
    }
    emit history_changed();
}

} // namespace tolvane
