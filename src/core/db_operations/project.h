#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct ProjectInfo
{
    std::optional<qint64> client_id;
    std::optional<QString> project_number;
    std::optional<QString> project_name;
    std::optional<QString> description;
    std::optional<QString> location;
    std::optional<QString> facility;
    std::optional<QString> review_type;
    std::optional<QString> minutes_doc_number;

    bool operator==(const ProjectInfo&) const = default;
};

struct ReportTemplate
{
    QString filename;
    QByteArray data;
};

// Row 1 of project_info, or nullopt when there is none or the read fails.
std::optional<ProjectInfo> get_project_info(const Connection& project);

// The embedded Word template of a report, or nullopt when absent or empty.
std::optional<ReportTemplate> get_report_template(const Connection& project, const QString& report_key);
bool set_report_template(const Connection& project, const QString& report_key, const QString& filename,
                         const QByteArray& data);

} // namespace tolvane
