#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct Session
{
    qint64 id = 0;
    std::optional<QString> date;
    std::optional<QString> start_time;
    std::optional<QString> end_time;
    std::optional<QString> venue;
};

// One participant's attendance at one session; status, mode and participation are null when the
// participant has no row for the session.
struct AttendanceRecord
{
    qint64 participant_id = 0;
    std::optional<QString> name;
    std::optional<QString> status;
    std::optional<QString> mode;
    std::optional<QString> participation;
};

// The same with the participant's contact details, for the reports and the Excel export.
struct FullAttendanceRecord
{
    qint64 participant_id = 0;
    std::optional<QString> name;
    std::optional<QString> status;
    std::optional<QString> mode;
    std::optional<QString> participation;
    std::optional<QString> designation;
    std::optional<QString> company;
    std::optional<QString> email;
    std::optional<QString> phone_number;
};

inline constexpr const char* ATTENDANCE_PRESENT = "Present";
inline constexpr const char* ATTENDANCE_ABSENT = "Absent";
inline constexpr const char* ATTENDANCE_IN_PERSON = "In Person";
inline constexpr const char* ATTENDANCE_FULL_TIME = "Full time";

QList<Session> get_sessions(const Connection& project);
// The session's four values (its id is set too), or null.
std::optional<Session> get_session(const Connection& project, qint64 session_id);
std::optional<qint64> insert_session(const Connection& project, const QString& date, const QString& start_time,
                                     const QString& end_time, const QString& venue);
// `field` must be one of ALLOWED_SESSION_FIELDS; any other name raises before the store is touched.
bool update_session_field(const Connection& project, qint64 session_id, const QString& field, const QString& value);
// The session's attendance rows go with it.
bool delete_session(const Connection& project, qint64 session_id);

QList<qint64> get_participant_ids(const Connection& project);

// One record per participant in participant id order. Raises on failure (the page reports it).
QList<AttendanceRecord> get_attendance_for_session(const Connection& project, qint64 session_id);
QList<FullAttendanceRecord> get_full_attendance_for_session(const Connection& project, qint64 session_id);

// A second row for the same (session, participant) is refused by the store (null).
std::optional<qint64> insert_attendance(const Connection& project, qint64 session_id, qint64 participant_id,
                                        const QString& status = QString::fromLatin1(ATTENDANCE_PRESENT),
                                        const QString& mode = QString::fromLatin1(ATTENDANCE_IN_PERSON),
                                        const QString& participation = QString::fromLatin1(ATTENDANCE_FULL_TIME));
// Gives every participant without a row for a session one with `status`, "In Person" and
// "Full time": for one session, or for every session when none is named. Gives the rows added.
int insert_missing_attendance(const Connection& project, const QString& status,
                              std::optional<qint64> session_id = std::nullopt);
// `field` must be one of ALLOWED_ATTENDANCE_FIELDS. Without a row for the pair nothing changes.
bool update_attendance_field(const Connection& project, qint64 session_id, qint64 participant_id,
                             const QString& field, const QString& value);

} // namespace tolvane
