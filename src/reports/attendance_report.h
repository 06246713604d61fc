#pragma once

#include "docx/template_value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

class Connection;
struct ProjectInfo;
struct Session;

enum class AttendanceKind { Form, List };

// "{review_type} Review for {project_name}", unset values as empty text.
QString meeting_description(const ProjectInfo& info);
// One session's context: date, meeting description, venue, times, one person per participant of
// the project (the list adds status, mode and participation, defaulting to "Absent", "In Person",
// "Full time") and the logo 2.5 cm wide (null without one).
TemplateValue::Map attendance_context(const Connection& project, const ProjectInfo& info, const Session& session,
                                      AttendanceKind kind, const TemplateValue& logo);
TemplateValue::Map attendance_context_shape(AttendanceKind kind);
// "Attendance_Form_{date}" or "Attendance_List_{date}" (every "-" and "/" of the date as "_"),
// sanitised, without extension.
QString attendance_base_name(AttendanceKind kind, const QString& date);

struct AttendanceResult
{
    QStringList files;         // written, in session order
    QStringList skipped;       // sessions left out, and why
};

// One document per session in the given order, into `folder`, replacing files of the same name from
// earlier runs; two sessions of one run on the same date get "_1", "_2" names instead of
// overwriting each other. Sessions that no longer exist, and every session of a project without
// participants, are skipped. The template is parsed once. Raises TemplateError or
// std::runtime_error on any failure (documents already written stay).
AttendanceResult generate_attendance_reports(const Connection& project, const Connection& main,
                                             const QString& folder, const QByteArray& template_bytes,
                                             AttendanceKind kind, const QList<qint64>& session_ids);

} // namespace tolvane
