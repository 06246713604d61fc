/*
 * Reads a project's participants, adds and deletes rows, and changes a row one field at a time.
 * The id from get_participants or insert_participant is what the update and the delete take to
 * find their row. The SQL runs inside guarded or guarded_write, labelled with the function's own
 * name.
 */
#include "participants.h"

#include "core/db_guard.h"
#include "core/db_operations/allowed_fields.h"

namespace tolvane {

QList<Participant> get_participants(const Connection& project)
{
    return guarded(project, "get_participants", [&] {
        QList<Participant> participants;
        Query q(project, QStringLiteral("SELECT id, name, designation, company, email, phone_number FROM participants "
                                        "ORDER BY id"));
        while (q.next())
            participants.append({q.int64(0), q.opt_text(1), q.opt_text(2), q.opt_text(3), q.opt_text(4), q.opt_text(5)});
        return participants;
    });
}

std::optional<qint64> insert_participant(const Connection& project, const QString& name, const QString& designation,
                                         const QString& company, const QString& email, const QString& phone_number)
{
    return guarded(project, "insert_participant", [&]() -> std::optional<qint64> {
        exec(project,
             QStringLiteral("INSERT INTO participants (name, designation, company, email, phone_number) "
                            "VALUES (?, ?, ?, ?, ?)"),
             name, designation, company, email, phone_number);
        // The rowid is that of the latest insert on this connection, so no other insert may come
        // in between.
        return project.last_insert_rowid();
    });
}

bool update_participant_field(const Connection& project, qint64 participant_id, const QString& field,
                              const QString& value)
{
    // The column name is pasted into the SQL below, since a placeholder can stand for values only,
    // so this check has to come first. Outside guarded_write, its exception reaches the caller.
    require_allowed_field(ALLOWED_PARTICIPANT_FIELDS, field);
    return guarded_write(project, "update_participant_field", [&] {
        exec(project, QStringLiteral("UPDATE participants SET %1 = ? WHERE id = ?").arg(field), value, participant_id);
    });
}

bool delete_participant(const Connection& project, qint64 participant_id)
{
    return guarded_write(project, "delete_participant", [&] {
        exec(project, QStringLiteral("DELETE FROM participants WHERE id = ?"), participant_id);
    });
}

} // namespace tolvane
