/*
 * Builds the Risk Ranking Word report from a project database and a template. Generating starts
 * with the output folder and the project record, then parses the template, gathers the context,
 * picks the output path and renders last. The context maps template keys to project values, client
 * details and one record per risk register entry. The context shape lists the same keys with empty
 * values and has to be kept in step with the context by hand, except for the register record,
 * which both build through one function.
 */
#include "reports/risk_ranking_report.h"

#include "core/connection.h"
#include "core/db_operations/project.h"
#include "core/db_operations/sessions.h"
#include "core/risk_register.h"
#include "docx/docx_template.h"
#include "docx/template_error.h"
#include "reports/report_common.h"
#include "reports/report_files.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace tolvane {

namespace {

// An unset project field becomes empty text, so its key is still present in the context.
QString text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

} // namespace

// The real register rows and the sample row of the context shape both come from here, so a field
// added here reaches both at once.
TemplateValue summary_entry_value(const RiskSummaryEntry& entry)
{
    return TemplateValue::Map{
        {QStringLiteral("node"), entry.node},
        {QStringLiteral("deviation"), entry.deviation},
        {QStringLiteral("cause"), entry.cause},
        {QStringLiteral("consequence"), entry.consequence},
        {QStringLiteral("severity"), entry.severity},
        {QStringLiteral("severity_rt"), entry.severity_rt},
        {QStringLiteral("severity_color"), entry.severity_color},
    };
}

// Throws when the project record is missing. The date is a parameter, so the result does not
// depend on the clock.
TemplateValue::Map risk_ranking_context(const Connection& project, const Connection& main, const QDate& today)
{
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info)
        throw std::runtime_error("Project information could not be loaded.");
    // The client name is only a placeholder at this point; it is replaced once the client has been
    // looked up below.
    TemplateValue::Map context{
        {QStringLiteral("client_name"), QString()},
        {QStringLiteral("project_name"), text(info->project_name)},
        {QStringLiteral("project_no"), text(info->project_number)},
        {QStringLiteral("facility"), text(info->facility)},
        {QStringLiteral("location"), text(info->location)},
        {QStringLiteral("review_type"), text(info->review_type)},
        {QStringLiteral("doc_number"), text(info->minutes_doc_number)},
        {QStringLiteral("session_date"), session_date_range(get_sessions(project))},
        {QStringLiteral("today_date"), report_date_text(today)},
    };
    const ReportClient client = report_client(main, *info, LogoSide::Height, main, QStringLiteral("generate_risk_ranking"));
    context.insert(QStringLiteral("client_name"), client.name);
    // Without a logo the key is left out rather than set to an empty value, although the context
    // shape does list it.
    if (client.logo)
        context.insert(QStringLiteral("right_logo"), *client.logo);
    TemplateValue::List register_rows;
    const QList<RiskSummaryEntry> entries = full_risk_register(build_risk_register(project));
    register_rows.reserve(entries.size());
    for (const RiskSummaryEntry& entry : entries)
        register_rows.append(summary_entry_value(entry));
    context.insert(QStringLiteral("risk_register"), register_rows);
    return context;
}

// A scalar key added to the context must be added to this list too. The values are empty because
// only the names and the nesting matter here.
TemplateValue::Map risk_ranking_context_shape()
{
    TemplateValue::Map shape;
    for (const char* key : {"client_name", "project_name", "project_no", "facility", "location", "review_type",
                            "doc_number", "session_date", "today_date", "right_logo"})
        shape.insert(QString::fromLatin1(key), QString());
    shape.insert(QStringLiteral("risk_register"), TemplateValue::List{summary_entry_value(RiskSummaryEntry{})});
    return shape;
}

// The fallback passed to the sanitiser is empty, so a number with nothing usable left counts as no
// number. A number HZ-07 that passes unchanged gives "HZ-07-Risk Ranking.docx".
QString risk_ranking_file_name(const ProjectInfo& info)
{
    const QString number = sanitize_file_name(text(info.minutes_doc_number).trimmed(), QString());
    return (number.isEmpty() ? QStringLiteral("Risk Ranking") : number + QStringLiteral("-Risk Ranking")) +
        QStringLiteral(".docx");
}

QString generate_risk_ranking_report(const Connection& project, const Connection& main, const QString& folder,
                                     const QByteArray& template_bytes)
{
    // A path that exists but is a plain file is refused here as well.
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("The output folder %1 does not exist.").arg(folder).toStdString());
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info)
        throw std::runtime_error("Project information could not be loaded.");
    // A template that cannot be parsed throws here, before the context is gathered and before an
    // output path is chosen.
    const DocxTemplate report = DocxTemplate::parse(template_bytes);
    const TemplateValue::Map context = risk_ranking_context(project, main, QDate::currentDate());
    const QString path = output_path_beside_locked(folder, risk_ranking_file_name(*info));
    report.render_to_file(context, path);
    return path;
}

} // namespace tolvane
