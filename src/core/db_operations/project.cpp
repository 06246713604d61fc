/*
 * Reads the project's own record and keeps report templates by key. The record is the row with id
 * 1 of project_info; a template is a file name with its bytes, stored by set_report_template and
 * read back under the same key by get_report_template.
 */
#include "project.h"

#include "core/db_guard.h"

namespace tolvane {

std::optional<ProjectInfo> get_project_info(const Connection& project)
{
    return guarded(project, "get_project_info", [&]() -> std::optional<ProjectInfo> {
        Query q(project, QStringLiteral("SELECT client_id, project_number, project_name, description, location, "
                                        "facility, review_type, minutes_doc_number FROM project_info WHERE id = 1"));
        if (!q.next())
            return std::nullopt;
        // Values are taken by position, so the SELECT list must keep the field order of
        // ProjectInfo.
        return ProjectInfo{q.opt_int64(0), q.opt_text(1), q.opt_text(2), q.opt_text(3),
                           q.opt_text(4),  q.opt_text(5), q.opt_text(6), q.opt_text(7)};
    });
}

std::optional<ReportTemplate> get_report_template(const Connection& project, const QString& report_key)
{
    return guarded(project, "get_report_template", [&]() -> std::optional<ReportTemplate> {
        Query q(project, QStringLiteral("SELECT filename, template_data FROM report_templates WHERE report_key = ?"));
        q.bind_all(report_key);
        // A row whose template_data is NULL counts as no template, the same as a missing row.
        if (!q.next() || q.is_null(1))
            return std::nullopt;
        return ReportTemplate{q.text(0), q.blob(1)};
    });
}

bool set_report_template(const Connection& project, const QString& report_key, const QString& filename,
                         const QByteArray& data)
{
    return guarded_write(project, "set_report_template", [&] {
        // OR REPLACE deletes a row that clashes on a unique key before inserting, so a column not
        // named here falls back to its default.
        exec(project,
             QStringLiteral("INSERT OR REPLACE INTO report_templates (report_key, filename, template_data, updated_at) "
                            "VALUES (?, ?, ?, CURRENT_TIMESTAMP)"),
             report_key, filename, data);
    });
}

} // namespace tolvane
