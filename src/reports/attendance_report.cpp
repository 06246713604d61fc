/*
 * Writes attendance documents for chosen sessions, either as a form or as a list. The generator
 * checks the folder and the project, parses the template and fetches the logo once, then goes
 * through the session ids, building a context and rendering a file for those it can use. Sessions
 * it cannot use are noted in the result and do not stop the run. The form and the list share their
 * session fields and differ only in the person fields and the file name.
 */
#include "reports/attendance_report.h"

#include "core/connection.h"
#include "core/db_operations/project.h"
#include "core/db_operations/sessions.h"
#include "docx/docx_template.h"
#include "reports/report_common.h"
#include "reports/report_files.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace tolvane {

QString meeting_description(const ProjectInfo& info)
{
    return report_text(info.review_type) + QStringLiteral(" Review for ") + report_text(info.project_name);
}

TemplateValue::Map attendance_context(const Connection& project, const ProjectInfo& info, const Session& session,
                                      AttendanceKind kind, const TemplateValue& logo)
{
    // The records are those of the session, but a participant may have no attendance stored for
    // it; the unset fields are filled in below.
    TemplateValue::List people;
    for (const FullAttendanceRecord& a : get_full_attendance_for_session(project, session.id)) {
        TemplateValue::Map person{
            {QStringLiteral("name"), report_text(a.name)},
            {QStringLiteral("designation"), report_text(a.designation)},
            {QStringLiteral("company"), report_text(a.company)},
        };
        // The form carries an e-mail address and the list carries the attendance itself, so a
        // template made for one kind does not find the person fields of the other.
        if (kind == AttendanceKind::Form) {
            person.insert(QStringLiteral("email"), report_text(a.email));
        } else {
            // The defaults replace only unset values: a stored empty text stays empty, because
            // value_or looks at whether there is a value and not at what it holds.
            person.insert(QStringLiteral("status"), a.status.value_or(QString::fromLatin1(ATTENDANCE_ABSENT)));
            person.insert(QStringLiteral("mode"), a.mode.value_or(QString::fromLatin1(ATTENDANCE_IN_PERSON)));
            person.insert(QStringLiteral("part"), a.participation.value_or(QString::fromLatin1(ATTENDANCE_FULL_TIME)));
        }
        people.append(person);
    }
    return TemplateValue::Map{
        {QStringLiteral("session_date"), report_text(session.date)},
        {QStringLiteral("meeting_description"), meeting_description(info)},
        {QStringLiteral("session_venue"), report_text(session.venue)},
        {QStringLiteral("session_from"), report_text(session.start_time)},
        {QStringLiteral("session_to"), report_text(session.end_time)},
        {QStringLiteral("people"), people},
        {QStringLiteral("right_logo"), logo},
    };
}

TemplateValue::Map attendance_context_shape(AttendanceKind kind)
{
    // These names are written out by hand, so a key added to or renamed in attendance_context must
    // be changed here too.
    TemplateValue::Map shape;
    for (const char* key :
         {"session_date", "meeting_description", "session_venue", "session_from", "session_to", "right_logo"})
        shape.insert(QString::fromLatin1(key), QString());
    TemplateValue::Map person;
    for (const char* key : {"name", "designation", "company"})
        person.insert(QString::fromLatin1(key), QString());
    const QStringList extra = kind == AttendanceKind::Form
        ? QStringList{QStringLiteral("email")}
        : QStringList{QStringLiteral("status"), QStringLiteral("mode"), QStringLiteral("part")};
    for (const QString& key : extra)
        person.insert(key, QString());
    // The list holds one blank person so that the names inside "people" can be seen.
    shape.insert(QStringLiteral("people"), TemplateValue::List{person});
    return shape;
}

QString attendance_base_name(AttendanceKind kind, const QString& date)
{
    // A copy, because replace changes the string in place. The date 2024-03-05 becomes 2024_03_05,
    // and the list is then named Attendance_List_2024_03_05.
    QString d = date;
    d.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString name = (kind == AttendanceKind::Form ? QStringLiteral("Attendance_Form_") : QStringLiteral("Attendance_List_")) + d;
    return sanitize_file_name(name, QStringLiteral("Attendance"));
}

AttendanceResult generate_attendance_reports(const Connection& project, const Connection& main,
                                             const QString& folder, const QByteArray& template_bytes,
                                             AttendanceKind kind, const QList<qint64>& session_ids)
{
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("The output folder %1 does not exist.").arg(folder).toStdString());
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info)
        throw std::runtime_error("Unable to retrieve project information.");
    const DocxTemplate report = DocxTemplate::parse(template_bytes);
    const QString function = kind == AttendanceKind::Form ? QStringLiteral("generate_attendance_form")
                                                          : QStringLiteral("generate_attendance_list");
    const ReportClient client = report_client(main, *info, LogoSide::Width, main, function);
    const TemplateValue logo = client.logo ? TemplateValue(*client.logo) : TemplateValue();
    // Participants belong to the project and not to a session, so one check before the loop serves
    // the whole run.
    const bool has_people = !get_participant_ids(project).isEmpty();
    AttendanceResult result;
    // Names given out so far in this run. It starts empty on each call, so files from earlier runs
    // do not lead to a suffix.
    QSet<QString> batch;
    for (qint64 id : session_ids) {
        // Looked up before the participants check, so that a deleted session is reported as
        // deleted even in a project without participants. Its date is gone with it, which is why
        // the message uses the id.
        const std::optional<Session> session = get_session(project, id);
        if (!session) {
            result.skipped << QStringLiteral("session %1: it no longer exists").arg(id);
            continue;
        }
        if (!has_people) {
            result.skipped << QStringLiteral("%1: the project has no participants").arg(report_text(session->date));
            continue;
        }
        const QString name =
            unique_name_in_batch(attendance_base_name(kind, report_text(session->date)), QStringLiteral(".docx"), batch);
        const QString path = QDir(folder).filePath(name);
        // An exception here leaves the function, so the caller gets no result listing the files
        // already written.
        report.render_to_file(attendance_context(project, *info, *session, kind, logo), path);
        result.files << path;
    }
    return result;
}

} // namespace tolvane
