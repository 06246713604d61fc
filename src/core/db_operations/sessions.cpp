/*
 * Reads and writes a project's sessions and the attendance records that tie them to participants.
 * Attendance is read starting from the participants, so people with no stored row for a session
 * are still listed, while the attendance update changes existing rows only. Rows therefore have to
 * be created, singly or in bulk, before their fields can be edited. The single-field updates check
 * the column name against an allowed list before it becomes part of the SQL.
 */
#include "sessions.h"

#include "core/db_guard.h"
#include "core/db_operations/allowed_fields.h"

namespace tolvane {

QList<Session> get_sessions(const Connection& project)
{
    return guarded(project, "get_sessions", [&] {
        QList<Session> sessions;
        // Sorted by id, not by date or start time. Columns are read by position, so the select
        // list and the indexes below must change together.
        Query q(project, QStringLiteral("SELECT id, date, start_time, end_time, venue FROM sessions ORDER BY id"));
        while (q.next())
            sessions.append({q.int64(0), q.opt_text(1), q.opt_text(2), q.opt_text(3), q.opt_text(4)});
        return sessions;
    });
}

std::optional<Session> get_session(const Connection& project, qint64 session_id)
{
    return guarded(project, "get_session", [&]() -> std::optional<Session> {
        Query q(project, QStringLiteral("SELECT id, date, start_time, end_time, venue FROM sessions WHERE id = ?"));
        q.bind_all(session_id);
        // An id with no row gives an empty optional.
        if (!q.next())
            return std::nullopt;
        return Session{q.int64(0), q.opt_text(1), q.opt_text(2), q.opt_text(3), q.opt_text(4)};
    });
}

std::optional<qint64> insert_session(const Connection& project, const QString& date, const QString& start_time,
                                     const QString& end_time, const QString& venue)
{
    return guarded(project, "insert_session", [&]() -> std::optional<qint64> {
        exec(project, QStringLiteral("INSERT INTO sessions (date, start_time, end_time, venue) VALUES (?, ?, ?, ?)"),
             date, start_time, end_time, venue);
        // Must follow the insert directly on the same connection, since another successful insert
        // there would replace the value.
        return project.last_insert_rowid();
    });
}

bool update_session_field(const Connection& project, qint64 session_id, const QString& field, const QString& value)
{
    // Has to run before the statement is built, because the name goes into the SQL text. It sits
    // outside guarded_write, so an exception from it is not handled by that wrapper.
    require_allowed_field(ALLOWED_SESSION_FIELDS, field);
    return guarded_write(project, "update_session_field", [&] {
        // A placeholder can stand for a value but not for a column name, so only the field is
        // inserted with arg(); the value and id stay bound.
        exec(project, QStringLiteral("UPDATE sessions SET %1 = ? WHERE id = ?").arg(field), value, session_id);
    });
}

bool delete_session(const Connection& project, qint64 session_id)
{
    return guarded_write(project, "delete_session", [&] {
        // The statement names only sessions; what happens to dependent attendance rows is up to
        // the schema.
        exec(project, QStringLiteral("DELETE FROM sessions WHERE id = ?"), session_id);
    });
}

QList<qint64> get_participant_ids(const Connection& project)
{
    return guarded(project, "get_participant_ids", [&] {
        QList<qint64> ids;
        Query q(project, QStringLiteral("SELECT id FROM participants ORDER BY id"));
        while (q.next())
            ids.append(q.int64(0));
        return ids;
    });
}

QList<AttendanceRecord> get_attendance_for_session(const Connection& project, qint64 session_id)
{
    QList<AttendanceRecord> records;
    // The session test belongs in the ON clause: in WHERE it would drop participants without a
    // row. If participants 1 and 2 exist and only 1 has attendance for the session, both are
    // returned, with SQL NULL in the attendance columns for 2.
    Query q(project, QStringLiteral("SELECT p.id, p.name, a.status, a.mode, a.participation FROM participants p "
                                    "LEFT JOIN session_attendance a ON a.participant_id = p.id AND a.session_id = ? "
                                    "ORDER BY p.id"));
    q.bind_all(session_id);
    while (q.next())
        records.append({q.int64(0), q.opt_text(1), q.opt_text(2), q.opt_text(3), q.opt_text(4)});
    return records;
}

QList<FullAttendanceRecord> get_full_attendance_for_session(const Connection& project, qint64 session_id)
{
    return guarded(project, "get_full_attendance_for_session", [&] {
        QList<FullAttendanceRecord> records;
        Query q(project, QStringLiteral("SELECT p.id, p.name, a.status, a.mode, a.participation, p.designation, "
                                        "p.company, p.email, p.phone_number FROM participants p "
                                        "LEFT JOIN session_attendance a ON a.participant_id = p.id AND a.session_id = ? "
                                        "ORDER BY p.id"));
        q.bind_all(session_id);
        while (q.next())
            records.append({q.int64(0), q.opt_text(1), q.opt_text(2), q.opt_text(3), q.opt_text(4), q.opt_text(5),
                            q.opt_text(6), q.opt_text(7), q.opt_text(8)});
        return records;
    });
}

std::optional<qint64> insert_attendance(const Connection& project, qint64 session_id, qint64 participant_id,
                                        const QString& status, const QString& mode, const QString& participation)
{
    return guarded(project, "insert_attendance", [&]() -> std::optional<qint64> {
        // Unlike insert_missing_attendance, this does not look for an existing row for the pair.
        exec(project,
             QStringLiteral("INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) "
                            "VALUES (?, ?, ?, ?, ?)"),
             session_id, participant_id, status, mode, participation);
        return project.last_insert_rowid();
    });
}

int insert_missing_attendance(const Connection& project, const QString& status, std::optional<qint64> session_id)
{
    // One statement for all pairs, so entering the page stays a handful of queries however large
    // the team.
    return guarded(project, "insert_missing_attendance", [&] {
        // Pairs that already have a row are skipped, so a repeated call adds nothing new. With 2
        // sessions, 3 participants and 4 stored pairs, a null session_id adds the other 2. The id
        // is bound twice: once for the null test that selects all sessions, once for the
        // comparison.
        return exec(project,
                    QStringLiteral("INSERT INTO session_attendance (session_id, participant_id, status, mode, participation) "
                                   "SELECT s.id, p.id, ?, ?, ? FROM sessions s CROSS JOIN participants p "
                                   "WHERE (? IS NULL OR s.id = ?) AND NOT EXISTS (SELECT 1 FROM session_attendance a "
                                   "WHERE a.session_id = s.id AND a.participant_id = p.id) "
                                   "ORDER BY s.id, p.id"),
                    status, QString::fromLatin1(ATTENDANCE_IN_PERSON), QString::fromLatin1(ATTENDANCE_FULL_TIME),
                    session_id, session_id);
    });
}

bool update_attendance_field(const Connection& project, qint64 session_id, qint64 participant_id,
                             const QString& field, const QString& value)
{
    require_allowed_field(ALLOWED_ATTENDANCE_FIELDS, field);
    return guarded_write(project, "update_attendance_field", [&] {
        // Matches nothing when the pair has no row yet, and does not create one.
        exec(project,
             QStringLiteral("UPDATE session_attendance SET %1 = ? WHERE session_id = ? AND participant_id = ?").arg(field),
             value, session_id, participant_id);
    });
}

} // namespace tolvane
