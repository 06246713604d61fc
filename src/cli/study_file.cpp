/*
 * Decides whether a command may use a study file. open_study turns a path into a connection, and
 * vet_study then examines that connection for damage and a newer version. Both report on `err` and
 * turn a std::exception into a refusal, so callers only test the result.
 */
#include "study_file.h"

#include "core/db_operations/settings.h"
#include "core/project_files.h"
#include "core/version.h"

#include <QFileInfo>

namespace tolvane::cli {

std::optional<Connection> open_study(const QString& file, StudyAccess access, const QString& lead, QTextStream& err)
{
    if (is_main_database_path(file)) {
        err << "Cannot use tolvane.db as a project file.\n";
        return std::nullopt;
    }
    if (!QFileInfo(file).isFile()) {
        err << "File not found: " << file << "\n";
        return std::nullopt;
    }
    try {
        // Runs before the file is opened; its refusal arrives as an exception and is worded by the
        // handlers below.
        if (access == StudyAccess::Write)
            refuse_read_only_file(file);
        // Neither mode creates files, so a file that vanishes after the test above gives an error,
        // not a new empty database.
        Connection study = Connection::open(
            file, access == StudyAccess::Write ? Connection::OpenMode::ReadWrite : Connection::OpenMode::ReadOnly);
        // The version is asked for only once the file is known to be a project.
        const ProjectFileContent content = inspect_project_file(study);
        if (content != ProjectFileContent::Project) {
            err << not_project_file_message(file, content) << "\n";
            return std::nullopt;
        }
        if (needs_upgrade(get_version(study), QString::fromLatin1(VERSION))) {
            err << lead << " " << file << ": the file needs an upgrade first (tolvane-cli upgrade)\n";
            return std::nullopt;
        }
        return study;
    } catch (const DbError& e) {
        // DbError derives from std::exception, so its handler must come first. The general wording
        // is used only when plain_file_error has none.
        err << plain_file_error(e, file).value_or(QStringLiteral("%1 %2: %3").arg(lead, file, error_text(e))) << "\n";
    } catch (const std::exception& e) {
        err << lead << " " << file << ": " << error_text(e) << "\n";
    }
    return std::nullopt;
}

bool vet_study(const Connection& study, const QString& file, StudyAccess access, const QString& lead,
               QTextStream& err)
{
    try {
        if (const std::optional<QString> damage = find_file_damage(study)) {
            if (access == StudyAccess::Write) {
                err << lead << " " << file << ": " << damaged_file_message(file, *damage)
                    << " Nothing was written; tolvane-cli check tells more.\n";
                return false;
            }
            err << "Warning: " << damaged_file_message(file, *damage)
                << " What is read from it may be incomplete; tolvane-cli check tells more.\n";
        }
        // This only warns and leaves the result true; a reading command is told nothing about the
        // version.
        if (access == StudyAccess::Write)
            if (const std::optional<QString> newer = newer_version_message(file, get_version(study)))
                err << *newer << "\n";
        return true;
    } catch (const std::exception& e) {
        err << lead << " " << file << ": " << error_text(e) << "\n";
        return false;
    }
}

} // namespace tolvane::cli
