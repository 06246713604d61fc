/*
 * Gathers helpers for building reports: client name and logo, output names that do not clash
 * within a batch, guarded folder deletion, and the sample context a template is checked against.
 * They keep no state of their own between calls, so the set of names already used belongs to the
 * caller. Expected problems come back as a partial result, a text or nullopt.
 */
#include "reports/report_common.h"

#include "core/connection.h"
#include "core/db_operations/clients.h"
#include "core/db_operations/project.h"
#include "core/error_log.h"
#include "core/logo_image.h"
#include "reports/action_list_report.h"
#include "reports/attendance_report.h"
#include "reports/closeout_report.h"
#include "reports/minutes_report.h"
#include "reports/report_files.h"
#include "reports/risk_ranking_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

constexpr double LOGO_SIZE_CM = 2.5;

} // namespace

// The result is filled step by step, so a return after the name is set still gives the report its
// client name without a logo.
ReportClient report_client(const Connection& main, const ProjectInfo& info, LogoSide side, const Connection& log_to,
                           const QString& function)
{
    ReportClient client;
    if (!info.client_id || main.is_null())
        return client;
    const std::optional<ClientDetails> details = get_client_details(main, *info.client_id);
    if (!details)
        return client;
    client.name = report_text(details->full_name);
    const std::optional<QByteArray> logo = get_client_logo(main, *info.client_id);
    if (!logo || logo->isEmpty())
        return client;
    // The decoded 64 x 64 picture is only a test and is thrown away; the image handed on holds the
    // original bytes.
    if (decode_logo_image(*logo, QSize(64, 64)).isNull()) {
        log_error(log_to, QStringLiteral("reports_view"), function,
                  QStringLiteral("The client logo cannot be read as an image; the report is made without it."));
        return client;
    }
    // Only the side asked for gets a size; the other stays nullopt.
    InlineImage image{*logo, std::nullopt, std::nullopt};
    (side == LogoSide::Width ? image.width_cm : image.height_cm) = LOGO_SIZE_CM;
    client.logo = image;
    return client;
}

QString unique_name_in_batch(const QString& base, const QString& extension, QSet<QString>& batch)
{
    // The set holds lower-case keys while the returned name keeps its case: with "plan.pdf" in the
    // batch, "Plan" gives "Plan_1.pdf". Files already on disk are not looked at.
    QString candidate = base + extension;
    for (int counter = 1; batch.contains(candidate.toLower()); ++counter)
        candidate = base + QLatin1Char('_') + QString::number(counter) + extension;
    batch.insert(candidate.toLower());
    return candidate;
}

QString remove_child_folder(const QString& parent, const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || sanitize_file_name(name, QString()) != name)
        return QStringLiteral("'%1' is not a plain folder name").arg(name);
    const QString path = QDir(parent).filePath(name);
    const QFileInfo info(path);
    // This comes before the existence test because exists() follows links: a link whose target is
    // gone would otherwise count as nothing to delete and stay behind.
    if (info.isSymLink())
        return QFile::remove(path) ? QString() : QStringLiteral("cannot remove the link %1").arg(path);
    if (!info.exists())
        return QString();
    if (!info.isDir())
        return QStringLiteral("%1 is not a folder").arg(path);
    // Both sides are resolved first, so a parent reached through a link still matches, while a
    // folder that really lies elsewhere is refused before the recursive delete.
    if (QFileInfo(info.canonicalFilePath()).path() != QFileInfo(parent).canonicalFilePath())
        return QStringLiteral("%1 is not inside %2").arg(path, parent);
    if (!QDir(path).removeRecursively())
        return QStringLiteral("cannot delete %1 (a file in it may be open in another program)").arg(path);
    return QString();
}

} // namespace tolvane

namespace tolvane {

// Matches the keys of report_kinds(), not the command-line names: "risk-ranking" gives nullopt. A
// new kind needs its own branch here.
std::optional<TemplateValue::Map> report_context_shape(const QString& key)
{
    if (key == QStringLiteral("risk_rank"))
        return risk_ranking_context_shape();
    if (key == QStringLiteral("minutes"))
        return minutes_context_shape();
    if (key == QStringLiteral("att_form"))
        return attendance_context_shape(AttendanceKind::Form);
    if (key == QStringLiteral("att_list"))
        return attendance_context_shape(AttendanceKind::List);
    if (key == QStringLiteral("act_list"))
        return action_list_context_shape();
    if (key == QStringLiteral("clo_list"))
        return closeout_sheet_context_shape();
    return std::nullopt;
}

} // namespace tolvane
