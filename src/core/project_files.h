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
    // A file that needs no upgrade but is damaged (what PRAGMA quick_check finds) is opened, and
    // this is told first. (A damaged file that needs an upgrade is refused.)
    std::function<void(const QString& damage)> damaged;
};

// The backup before an upgrade could not be made; nothing was opened.
class BackupError : public std::runtime_error
{
public:
    explicit BackupError(const QString& message);
};

// The file is an SQLite database, but one of another program.
class NotProjectFileError : public DbError
{
public:
    explicit NotProjectFileError(const QString& message);
};

// The shared open sequence for New, Open, Recent and the example project: connects, offers the
// upgrade (with a timestamped backup), upgrades, sets up and adds the indexes. Gives the prepared
// connection, or a null connection when the user declined the upgrade. Raises on failure, with the
// connection closed; raises BackupError when the backup failed. A file that is read-only, locked,
// not an SQLite database or a database of another program is refused, in plain words, before
// anything is written to it; only an empty file becomes a new project.
Connection open_project_file(const QString& path, const OpenCallbacks& callbacks);

// What a file holds before it is opened as a project.
enum class ProjectFileContent {
    Empty,   // no schema at all (also a file of zero bytes): becomes a new project
    Project, // ours: a settings table of keys and values and the project information
    Foreign, // a database of another program
};

// Reads the file's catalogue. On a connection that may write, SQLite first rolls back a write left
// unfinished by a crash. Raises DbError in plain words (see plain_file_error).
ProjectFileContent inspect_project_file(Connection& connection);

// "<file> is not a Tolvane project file (...)." for a foreign or an empty file.
QString not_project_file_message(const QString& path, ProjectFileContent content);

// The plain-words reason for a failure to use a project file, when SQLite's own text would not
// tell a user what to do: locked by another program, read-only, not a database, or holding an
// unfinished write from a crash (seen only by a connection that may not write).
std::optional<QString> plain_file_error(const DbError& error, const QString& path);

// Refuses, with a DbError in plain words, a file that may not be written: one the system denies us,
// or one marked read-only (no write permission for anyone), which we respect even when running
// with rights that could override the mark.
void refuse_read_only_file(const QString& path);

// What PRAGMA quick_check finds wrong with the file (its first findings, joined with "; "), or
// nullopt for a sound file. Reads every page of the file once.
std::optional<QString> find_file_damage(const Connection& connection);
// "The file <name> is damaged (<damage>)."
QString damaged_file_message(const QString& path, const QString& damage);

// "The file <name> is from a newer version (<recorded>) than this program (<VERSION>).", for a file
// recorded with a version above the program's; nullopt otherwise. Such a file is opened as it is.
std::optional<QString> newer_version_message(const QString& path, const std::optional<QString>& recorded);

// "<path without extension>_bk_<YYYYMMDD_HHMMSS><extension>".
QString timestamped_backup_path(const QString& path, const QDateTime& when = QDateTime::currentDateTime());
// "<path without extension>_bk_<version><extension>", the version made safe for a file name (anything
// but letters, digits, ".", "_" and "-" becomes "_"), or "unknown" when none is recorded.
QString versioned_backup_path(const QString& path, const std::optional<QString>& version);
// Copies a file, replacing an existing target (see replace_file); raises std::runtime_error with the
// reason, leaving the target as it was.
void copy_file_replacing(const QString& source, const QString& target);

// The files SQLite keeps beside a database: its rollback journal, write-ahead log and shared memory.
extern const std::array<const char*, 3> SQLITE_SIDE_FILES;
// Moves a file onto another in one step where the platform allows it. The side files of the replaced
// file go with it: left beside the new file they would be taken for its own, and a journal left by a
// crash would be rolled back into it. Raises std::runtime_error; the target is then as it was.
void replace_file(const QString& source, const QString& target);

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

// The six report output folders and the report templates that exist under reports/templates, as a new
// project gets them. Raises on failure; does not commit.
void apply_report_defaults(Connection& project);
// A new project's defaults: the six report output folders, the report templates that exist under
// reports/templates, and the "NimboE" client when the main database has it. Raises on failure.
void apply_new_project_defaults(const Connection& main, Connection& project);

// "base - file.db - client - number - name", empty values skipped.
QString compose_project_title(const QString& base_title, const QString& project_path, const Connection& project);

} // namespace tolvane
