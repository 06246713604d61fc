#pragma once

#include "connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tolvane {

// What the opener asks the user before upgrading an older project file.
struct UpgradePrompt
{
    QString path;
    QString recorded_version; // "unknown" when none is recorded
    QString target_version;
};

struct UpgradeDecision
{
    bool accepted = false;
    bool make_backup = true;
};

struct OpenCallbacks
{
    // Asked only for files that need an upgrade; declining opens nothing.
    std::function<UpgradeDecision(const UpgradePrompt&)> confirm_upgrade;
    // Transient messages for the status bar, with their duration in milliseconds.
    std::function<void(const QString& message, int timeout_ms)> status;
    // The labels of the upgrade steps applied, when any were.
    std::function<void(const QStringList& labels)> upgraded;
};

// The backup before an upgrade could not be made; nothing was opened.
class BackupError : public std::runtime_error
{
public:
    explicit BackupError(const QString& message);
};

// The shared open sequence for New, Open, Recent and the example project: connects, offers the
// upgrade (with a timestamped backup), upgrades, sets up and adds the indexes. Gives the prepared
// connection, or a null connection when the user declined the upgrade. Raises on failure, with the
// connection closed; raises BackupError when the backup failed.
Connection open_project_file(const QString& path, const OpenCallbacks& callbacks);

// "<path without extension>_bk_<YYYYMMDD_HHMMSS><extension>".
QString timestamped_backup_path(const QString& path, const QDateTime& when = QDateTime::currentDateTime());
// "<path without extension>_bk_<version><extension>", the version made safe for a file name (anything
// but letters, digits, ".", "_" and "-" becomes "_"), or "unknown" when none is recorded.
QString versioned_backup_path(const QString& path, const std::optional<QString>& version);
// Copies a file, replacing an existing target; raises std::runtime_error with the reason.
void copy_file_replacing(const QString& source, const QString& target);

// True when the path, made absolute, is the main database.
bool is_main_database_path(const QString& path);

// The report output folder settings, template keys and file names a new project receives.
struct ReportDefault
{
    const char* output_key;
    const char* report_key;
    const char* template_file;
};
extern const std::array<ReportDefault, 6> REPORT_DEFAULTS;

// A new project's defaults: the six report output folders, the report templates that exist under
// reports/templates, and the "NimboE" client when the main database has it. Raises on failure.
void apply_new_project_defaults(const Connection& main, Connection& project);

// "base - file.db - client - number - name", empty values skipped.
QString compose_project_title(const QString& base_title, const QString& project_path, const Connection& project);

} // namespace tolvane
