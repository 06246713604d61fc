// Edit > Undo and Redo of the main window, on the open project's session.
#include "app/review_app.h"

#include "core/error_log.h"
#include "core/record_place.h"
#include "core/study_session.h"
#include "views/record_navigator.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QStackedWidget>
#include <QStatusBar>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("ReviewApp");

std::optional<RecordPlace> place_at(const Connection& project, const QString& table, qint64 id)
{
    try {
        return place_of_row(project, table, id);
    } catch (const std::exception&) {
        return std::nullopt; // nothing to select; the page is still shown
    }
}

std::optional<RecordPlace> place_of(const Connection& project, const std::optional<UndoStepInfo>& step)
{
    if (!step || !step->row_id)
        return std::nullopt;
    return place_at(project, step->table, *step->row_id);
}

RecordLocation location_of(const RecordPlace& place)
{
    return RecordLocation{place.table, place.id, place.node_id, place.deviation_id, place.cause_id, place.action_id};
}

} // namespace

void ReviewApp::_end_session()
{
    delete session_;
    session_ = nullptr;
    _update_undo_actions();
}

void ReviewApp::_sync_session()
{
    if (session_ && (!has_project() || !session_->connection().same_database(project_db)))
        _end_session();
    if (!session_ && has_project()) {
        session_ = new StudySession(project_db, this);
        connect(session_, &StudySession::history_changed, this, &ReviewApp::_update_undo_actions);
    }
    _update_undo_actions();
}

void ReviewApp::_update_undo_actions()
{
    if (!action_undo_ || !action_redo_)
        return;
    const QString undo = session_ ? session_->undo_name() : QString();
    const QString redo = session_ ? session_->redo_name() : QString();
    action_undo_->setText(undo.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + undo);
    action_redo_->setText(redo.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + redo);
    action_undo_->setEnabled(session_ && session_->can_undo());
    action_redo_->setEnabled(session_ && session_->can_redo());
}

void ReviewApp::undo_last_change()
{
    _take_step(true);
}

void ReviewApp::redo_last_change()
{
    _take_step(false);
}

void ReviewApp::_take_step(bool undo)
{
    if (!session_ || !has_project())
        return;
    // What is typed is stored first; it is then the newest change, the one an undo takes back.
    finish_editing();
    session_->close_pending_step();
    const UndoJournal* journal = session_->journal();
    const std::optional<UndoStepInfo> next = !journal ? std::nullopt
        : undo                                        ? journal->next_undo()
                                                      : journal->next_redo();
    if (!next) {
        _update_undo_actions();
        return;
    }
    // Where the row is before the step runs, for when the step removes it.
    const std::optional<RecordPlace> before = place_of(project_db, next);
    const UndoOutcome outcome = undo ? session_->undo() : session_->redo();
    if (!outcome.done) {
        const QString message =
            QStringLiteral("Could not %1 %2: %3")
                .arg(undo ? QStringLiteral("undo") : QStringLiteral("redo"), next->name, outcome.error);
        log_error(project_db, UNIT, undo ? QStringLiteral("undo_last_change") : QStringLiteral("redo_last_change"),
                  message);
        // The step ran in one transaction that rolled back: the file, and so the screen, are as they were.
        message_box::critical(this, undo ? QStringLiteral("Undo Failed") : QStringLiteral("Redo Failed"), message);
        _update_undo_actions();
        return;
    }

    // The owning page, with the changed row selected where it still exists, else the row it sat under.
    bool shown = false;
    if (const std::optional<RecordPlace> after = place_of(project_db, outcome.step))
        shown = open_record(this, location_of(*after));
    for (std::optional<RecordPlace> up = before && !shown ? enclosing_place(*before) : std::nullopt; up && !shown;
         up = enclosing_place(*up)) {
        if (place_at(project_db, up->table, up->id))
            shown = open_record(this, location_of(*up));
    }
    if (!shown)
        show_view(page_of_table(outcome.step.table).value_or(stacked_widget->currentIndex()));
    statusBar()->showMessage((undo ? QStringLiteral("Undone: ") : QStringLiteral("Redone: ")) + outcome.step.name,
                             2000);
}

} // namespace tolvane
