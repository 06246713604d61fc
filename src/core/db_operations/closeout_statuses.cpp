/*
 * Maintains the ordered list of statuses that actions refer to, stored in action_statuses. Adding
 * and renaming go through save_status, because their callers need to tell a rejected duplicate
 * from other failures. Deleting, counting and reordering use the ordinary guards.
 */
#include "closeout_statuses.h"

#include "core/db_guard.h"
#include "core/db_operations/ordering.h"

namespace tolvane {

namespace {

// Runs `body` and turns its outcome into a StatusSaveResult. An exception is recorded as the last
// database error and logged under `function`, and does not travel further.
template <class F>
StatusSaveResult save_status(const Connection& project, const char* function, F&& body)
{
    try {
        body();
        return StatusSaveResult::Stored;
    } catch (const DbError& e) {
        set_last_db_error(error_text(e));
        log_error(project, QStringLiteral("db_operations"), QString::fromLatin1(function), error_text(e));
        // A constraint violation is reported as Duplicate, so this mapping relies on the table's
        // constraints to reject a repeated text.
        return e.is_constraint() ? StatusSaveResult::Duplicate : StatusSaveResult::Failed;
    } catch (const std::exception& e) {
        set_last_db_error(error_text(e));
        log_error(project, QStringLiteral("db_operations"), QString::fromLatin1(function), error_text(e));
        return StatusSaveResult::Failed;
    }
}

} // namespace

StatusSaveResult insert_closeout_status(const Connection& project, const QString& text)
{
    return save_status(project, "insert_closeout_status", [&] {
        // MAX over an empty table is NULL, which COALESCE turns into 0, so the first status gets
        // 1. Gaps are not filled: orders 1, 2 and 5 lead to 6.
        exec(project,
             QStringLiteral("INSERT INTO action_statuses (status_text, display_order) "
                            "VALUES (?, (SELECT COALESCE(MAX(display_order), 0) + 1 FROM "
                            "action_statuses))"),
             text);
    });
}

StatusSaveResult update_closeout_status(const Connection& project, qint64 status_id, const QString& text)
{
    return save_status(project, "update_closeout_status", [&] {
        // Stored means that the statement ran without error; the number of rows changed is not
        // examined.
        exec(project, QStringLiteral("UPDATE action_statuses SET status_text = ? WHERE id = ?"), text, status_id);
    });
}

bool delete_closeout_status(const Connection& project, qint64 status_id)
{
    return guarded_write(project, "delete_closeout_status",
                         [&] { exec(project, QStringLiteral("DELETE FROM action_statuses WHERE id = ?"), status_id); });
}

std::optional<qint64> count_closeout_statuses(const Connection& project)
{
    return guarded(project, "count_closeout_statuses",
                   [&] { return scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM action_statuses")); });
}

std::optional<qint64> count_actions_with_status(const Connection& project, qint64 status_id)
{
    return guarded(project, "count_actions_with_status", [&] {
        // An unused status gives 0, which stays distinct from the null of a failed read.
        return scalar_int(project, QStringLiteral("SELECT COUNT(*) FROM actions WHERE status_id = ?"), status_id);
    });
}

bool swap_closeout_status_order(const Connection& project, qint64 a, qint64 b)
{
    return guarded_write(project, "swap_closeout_status_order",
                         [&] { swap_display_order(project, QStringLiteral("action_statuses"), a, b); });
}

} // namespace tolvane
