/*
 * Builds the action list as a Word document from a study's actions, sessions and project details.
 * The rows are passed in to the generator, which prints them as given, while it reads the project
 * details and the sessions itself. The context function turns these into named template values
 * without any reading of its own, which lets the shape function run it on blank input.
 */
#include "reports/action_list_report.h"

#include "core/connection.h"
#include "core/db_operations/actions.h"
#include "core/db_operations/project.h"
#include "core/db_operations/sessions.h"
#include "docx/docx_template.h"
#include "reports/report_common.h"
#include "reports/report_files.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace tolvane {

QList<ActionListRow> action_list_rows(const Connection& project)
{
    // The references come as one map keyed by action id, so the loop needs no further read per
    // action; an id without an entry gives empty text.
    const QHash<qint64, QString> references = get_all_action_references(project);
    QList<ActionListRow> rows;
    for (const RegisterAction& a : get_all_actions(project)) {
        // Text made only of spaces counts as blank, but the text of a row that is kept goes in
        // untrimmed.
        if (a.action_text.trimmed().isEmpty())
            continue;
        rows.append({a.id, a.action_num, a.action_text, references.value(a.id), report_text(a.responsible_name),
                     report_text(a.due_date), report_text(a.status_text)});
    }
    return rows;
}

QString action_list_session_dates(const QList<Session>& sessions)
{
    QStringList dates;
    for (const Session& s : sessions)
        if (s.date && !s.date->isEmpty())
            dates << *s.date;
    if (dates.isEmpty())
        return QString();
    // A single date also ends here, because first and last are then the same entry.
    if (dates.first() == dates.last())
        return dates.first();
    return dates.first() + QStringLiteral(" to ") + dates.last();
}

TemplateValue::Map action_list_context(const ProjectInfo& info, const QList<Session>& sessions,
                                       const QList<ActionListRow>& actions, const TemplateValue& logo)
{
    TemplateValue::List list;
    list.reserve(actions.size());
    for (const ActionListRow& a : actions)
        list.append(TemplateValue::Map{
            {QStringLiteral("num"), a.number ? QString::number(*a.number) : QString()},
            {QStringLiteral("action"), a.action},
            {QStringLiteral("references"), a.references},
            {QStringLiteral("resp"), a.responsible},
            {QStringLiteral("date"), a.due_date},
            {QStringLiteral("status"), a.status},
        });
    // Used twice below: as stored, and in capitals under REVIEW_TYPE.
    const QString review_type = report_text(info.review_type);
    return TemplateValue::Map{
        {QStringLiteral("right_logo"), logo},
        {QStringLiteral("REVIEW_TYPE"), review_type.toUpper()},
        {QStringLiteral("session_date"), action_list_session_dates(sessions)},
        {QStringLiteral("project_name"), report_text(info.project_name)},
        {QStringLiteral("review_type"), review_type},
        {QStringLiteral("actions"), list},
    };
}

TemplateValue::Map action_list_context_shape()
{
    // The one default row matters: with an empty list the names inside "actions" would not show
    // up. Calling the real context function keeps both sets of names the same.
    return action_list_context(ProjectInfo{}, {}, {ActionListRow{}}, QString());
}

QString action_list_file_name(const ProjectInfo& info)
{
    // The extension is added after sanitising, so it is not part of the text being cleaned.
    return sanitize_file_name(QStringLiteral("Action_List_") + report_text(info.project_number).trimmed(),
                              QStringLiteral("Action_List")) +
        QStringLiteral(".docx");
}

QString generate_action_list_report(const Connection& project, const Connection& main, const QString& folder,
                                    const QByteArray& template_bytes, const QList<ActionListRow>& actions)
{
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("The output folder %1 does not exist.").arg(folder).toStdString());
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info)
        throw std::runtime_error("No project information available.");
    const DocxTemplate report = DocxTemplate::parse(template_bytes);
    const ReportClient client =
        report_client(main, *info, LogoSide::Width, main, QStringLiteral("generate_action_list"));
    // Without a client logo the template gets a null value, and the key is still present.
    const TemplateValue logo = client.logo ? TemplateValue(*client.logo) : TemplateValue();
    const QString path = QDir(folder).filePath(action_list_file_name(*info));
    report.render_to_file(action_list_context(*info, get_sessions(project), actions, logo), path);
    return path;
}

} // namespace tolvane
