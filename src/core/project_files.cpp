/*
 * Opens, checks, upgrades and copies project files, which are SQLite databases, and fills new ones
 * with defaults. open_project_file ties most of it together: it refuses unsuitable files first,
 * then asks about an upgrade, makes the backup, runs the upgrade steps and finally the set-up.
 * Callers take part through optional callbacks, and SQLite error codes are turned into plain
 * messages on the way out. Copies and new files reach their place by a rename in replace_file,
 * which also clears away the side files of the database being replaced.
 */
#include "project_files.h"

#include "db_operations/clients.h"
#include "db_operations/project.h"
#include "db_operations/settings.h"
#include "db_setup.h"
#include "db_upgrade.h"
#include "paths.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace tolvane {

// SQLite finds its rollback journal, write-ahead log and shared-memory file by adding these
// endings to the database name. They belong to one database's content, so they must not stay
// beside a different file put under that name.
const std::array<const char*, 3> SQLITE_SIDE_FILES{"-journal", "-wal", "-shm"};

// Each entry ties the settings key of an output folder to a report key and to the template file
// stored under that key. apply_report_defaults turns it into a settings row and, if the file
// exists, a report_templates row.
const std::array<ReportDefault, 6> REPORT_DEFAULTS{{
    {"att_form_output", "att_form", "attendanceform.docx"},
    {"att_list_output", "att_list", "attendancelist.docx"},
    {"minutes_output", "minutes", "minutes.docx"},
    {"act_list_output", "act_list", "actionlist.docx"},
    {"clo_list_output", "clo_list", "closeoutsheet.docx"},
    {"risk_rank_output", "risk_rank", "riskranking.docx"},
}};

BackupError::BackupError(const QString& message) : std::runtime_error(message.toStdString()) {}

// Carries SQLITE_NOTADB even for a valid database with foreign tables. open_project_file catches
// this type ahead of DbError, otherwise plain_file_error would replace the message with the one
// for a file that is not SQLite at all.
NotProjectFileError::NotProjectFileError(const QString& message) : DbError(message, SQLITE_NOTADB, SQLITE_NOTADB) {}

namespace {

std::filesystem::path native_path(const QString& path)
{
#ifdef Q_OS_WIN
    // A narrow string would be read in the system code page here, and names outside it would be
    // lost.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString read_only_message(const QString& path)
{
    return QStringLiteral("The file %1 is read-only. Tolvane writes every edit straight into the project file, so it "
                          "can only open a file it may change.")
        .arg(QFileInfo(path).fileName());
}

QString backup_path_with_tag(const QString& path, const QString& tag)
{
    const QFileInfo info(path);
    // Only the part after the last dot counts as the suffix, so the copy keeps its file type:
    // plant.v2.db with the tag 1.0 becomes plant.v2_bk_1.0.db. Without a suffix the tag simply
    // ends the name.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = suffix.isEmpty() ? info.filePath() : info.filePath().chopped(suffix.size());
    return stem + QStringLiteral("_bk_") + tag + suffix;
}

} // namespace

std::optional<QString> find_file_damage(const Connection& connection)
{
    QStringList rows;
    // The argument makes SQLite stop after three findings. A sound file gives the single row "ok",
    // hence the comparison with the whole list below.
    Query q(connection, QStringLiteral("PRAGMA quick_check(3)"));
    while (q.next())
        rows << q.text(0);
    if (rows == QStringList{QStringLiteral("ok")})
        return std::nullopt;
    // One line: a row may hold several findings under a heading of its own.
    QStringList findings;
    // Heading lines are dropped and at most three findings kept: a row "*** in database main ***",
    // line break, "Page 5: never used" adds just the second line. If nothing but headings came
    // back, the result is still a damage text, not nullopt.
    for (const QString& row : rows)
        for (const QString& line : row.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.trimmed().startsWith(QStringLiteral("***")) && findings.size() < 3)
                findings << line.trimmed();
    return findings.isEmpty() ? QStringLiteral("unknown damage") : findings.join(QStringLiteral("; "));
}

QString damaged_file_message(const QString& path, const QString& damage)
{
    return QStringLiteral("The file %1 is damaged (%2).").arg(QFileInfo(path).fileName(), damage);
}

std::optional<QString> newer_version_message(const QString& path, const std::optional<QString>& recorded)
{
    const QString program = QString::fromLatin1(VERSION);
    // A version that is absent or cannot be parsed yields no message, the same as one that is
    // equal or older.
    if (!recorded || !parse_version(*recorded) || compare_versions(*recorded, program) <= 0)
        return std::nullopt;
    return QStringLiteral("The file %1 is from a newer version (%2) than this program (%3).")
        .arg(QFileInfo(path).fileName(), *recorded, program);
}

QString timestamped_backup_path(const QString& path, const QDateTime& when)
{
    return backup_path_with_tag(path, when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString versioned_backup_path(const QString& path, const std::optional<QString>& version)
{
    if (!version)
        return backup_path_with_tag(path, QStringLiteral("unknown"));
    // The version is text from the file and goes into a file name, where a slash would change the
    // folder. Characters outside the ASCII set below become underscores: "2.1/beta" turns into
    // "2.1_beta".
    QString safe = *version;
    for (QChar& ch : safe) {
        const bool allowed = (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.') || ch == QLatin1Char('_')
            || ch == QLatin1Char('-');
        if (!allowed)
            ch = QLatin1Char('_');
    }
    return backup_path_with_tag(path, safe);
}

void copy_file_replacing(const QString& source, const QString& target)
{
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        throw std::runtime_error(QStringLiteral("Source and target are the same file: %1").arg(target).toStdString());
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()).toStdString());
    // Write beside the target first, so a failed copy never leaves a half-written file in its place.
    const QString temp = target + QStringLiteral(".part");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()).toStdString());
    // The reason arrives as finished text, read from the device before close() can change its
    // error state. The file is closed before removal because Windows does not delete an open one.
    const auto give_up = [&](const QString& file, const QString& reason) {
        out.close();
        QFile::remove(temp);
        throw std::runtime_error(QStringLiteral("Cannot %1: %2").arg(file, reason).toStdString());
    };
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk with an error would otherwise repeat forever, as the end is not reached.
        // The check after the loop reports it.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size())
            give_up(QStringLiteral("write ") + target, out.errorString());
    }
    if (in.error() != QFileDevice::NoError)
        give_up(QStringLiteral("read ") + source, in.errorString());
    // The last buffered bytes go out here: on a full disk this is where the copy fails.
    if (!out.flush())
        give_up(QStringLiteral("write ") + target, out.errorString());
    out.close();
    // Closing can still report a write failure, so the error is looked at once more before the
    // copy may replace the target.
    if (out.error() != QFileDevice::NoError)
        give_up(QStringLiteral("write ") + target, out.errorString());
    try {
        replace_file(temp, target);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

// Both paths must lie on one file system, because a rename does not copy data. On failure the
// source keeps its name and is left for the caller to remove, as copy_file_replacing and
// NewProjectFileBuilder do. The target must not be open.
void replace_file(const QString& source, const QString& target)
{
    // The side files of the replaced file are moved aside first and put back if the move fails.
    const QString aside = source + QStringLiteral(".old");
    QStringList moved;
    const auto put_back = [&] {
        for (const QString& side : moved)
            QFile::rename(aside + side, target + side);
    };
    for (const char* side : SQLITE_SIDE_FILES) {
        const QString from = target + QLatin1String(side);
        if (!QFileInfo::exists(from))
            continue;
        // QFile::rename does not overwrite, so a leftover from an interrupted run would block the
        // move.
        QFile::remove(aside + QLatin1String(side));
        if (!QFile::rename(from, aside + QLatin1String(side))) {
            // Side files moved in earlier rounds go back, so the target is again a complete
            // database.
            put_back();
            throw std::runtime_error(QStringLiteral("Cannot replace %1: its file %2 cannot be moved")
                                         .arg(QDir::toNativeSeparators(target), QFileInfo(from).fileName())
                                         .toStdString());
        }
        moved << QLatin1String(side);
    }
    // The overload with an error code reports failure as a value, which lets put_back run before
    // the exception is thrown.
    std::error_code error;
    // One step where the platform allows it: the target is never missing.
    std::filesystem::rename(native_path(source), native_path(target), error);
    if (error) {
        put_back();
        throw std::runtime_error(QStringLiteral("Cannot replace %1: %2")
                                     .arg(QDir::toNativeSeparators(target), QString::fromStdString(error.message()))
                                     .toStdString());
    }
    // Deleted only now that the new file is in place; until then they might hold data the old
    // target needs.
    for (const QString& side : moved)
        QFile::remove(aside + side);
}

bool is_main_database_path(const QString& path)
{
    // Both sides are made absolute and cleaned, so "data/../data/tolvane.db" matches too. The
    // comparison is by text and respects letter case.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == QDir::cleanPath(QFileInfo(main_db_path()).absoluteFilePath());
}

ProjectFileContent inspect_project_file(Connection& connection)
{
    try {
        // SQLite reads the file header at the first query rather than at opening, so a file that
        // is not a database shows itself here. A new or zero-byte file has no schema rows and
        // counts as Empty.
        if (scalar_int(connection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master")).value_or(0) == 0)
            return ProjectFileContent::Empty;
        // Every project file, the oldest included, has both; a settings table alone is common elsewhere.
        const bool ours = connection.has_column(QStringLiteral("settings"), QStringLiteral("key"))
            && connection.has_column(QStringLiteral("settings"), QStringLiteral("value"))
            && connection.has_table(QStringLiteral("project_info"));
        return ours ? ProjectFileContent::Project : ProjectFileContent::Foreign;
    } catch (const DbError& e) {
        // Only the wording changes; the codes are passed on, so callers can still tell the cases
        // apart.
        if (const auto plain = plain_file_error(e, connection.path()))
            throw DbError(*plain, e.code(), e.extended_code());
        throw;
    }
}

QString not_project_file_message(const QString& path, ProjectFileContent content)
{
    const QString name = QFileInfo(path).fileName();
    if (content == ProjectFileContent::Empty)
        return QStringLiteral("%1 is not a Tolvane project file (it is empty).").arg(name);
    return QStringLiteral("%1 is not a Tolvane project file (it holds the tables of another program).").arg(name);
}

std::optional<QString> plain_file_error(const DbError& error, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Has to come before the switch: its primary code is SQLITE_READONLY, which would give the
    // advice for a write-protected file instead.
    if (error.extended_code() == SQLITE_READONLY_ROLLBACK)
        return QStringLiteral("%1 holds an unfinished write from a crash; the next open for writing (the program "
                              "or tolvane-cli upgrade) rolls it back.")
            .arg(name);
    switch (error.code()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The file %1 is locked by another program. Close it there and try again.").arg(name);
    case SQLITE_READONLY:
        return read_only_message(path);
    case SQLITE_NOTADB:
        return QStringLiteral("%1 is not a Tolvane project file (it is not an SQLite database).").arg(name);
    default:
        return std::nullopt;
    }
}

void refuse_read_only_file(const QString& path)
{
    const QFileInfo info(path);
    // A missing file passes, since open_project_file also creates new projects.
    if (!info.exists())
        return;
    constexpr QFile::Permissions anyone_writes = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // The permission bits are tested as well because isWritable() is true for an account such as
    // root even when the file has no write bit.
    if (!info.isWritable() || !(info.permissions() & anyone_writes))
        throw DbError(read_only_message(path), SQLITE_READONLY, SQLITE_READONLY);
}

// Returns an open connection, or a null one when the upgrade is declined, so callers must test for
// that. Failures are raised after the connection is closed. Any callback may be empty; without
// confirm_upgrade the values of a default-built UpgradeDecision apply.
Connection open_project_file(const QString& path, const OpenCallbacks& callbacks)
{
    refuse_read_only_file(path);
    Connection connection = connect_project_database(path);
    try {
        const ProjectFileContent content = inspect_project_file(connection);
        // Empty is let through because that is how a new project starts: NewProjectFileBuilder
        // passes a path that does not exist yet.
        if (content == ProjectFileContent::Foreign)
            throw NotProjectFileError(not_project_file_message(path, content));
        // Taking the write lock and letting it go at once refuses a file that another program
        // holds, before the upgrade prompt or a backup.
        connection.execute_script(QStringLiteral("BEGIN IMMEDIATE"));
        connection.execute_script(QStringLiteral("ROLLBACK"));
        if (content == ProjectFileContent::Project) {
            const auto recorded = get_version(connection);
            const QString target = QString::fromLatin1(VERSION);
            // Checked ahead of the version branch because both sides need it: damage stops an
            // upgrade, but is merely reported when the file is current.
            const std::optional<QString> damage = find_file_damage(connection);
            if (needs_upgrade(recorded, target)) {
                // A damaged file is refused before anything is written to it.
                if (damage)
                    throw DbError(QStringLiteral("The file is damaged: %1").arg(*damage), SQLITE_CORRUPT,
                                  SQLITE_CORRUPT);
                UpgradeDecision decision;
                if (callbacks.confirm_upgrade)
                    decision = callbacks.confirm_upgrade({path, recorded.value_or(QStringLiteral("unknown")), target});
                if (!decision.accepted) {
                    connection.close();
                    return Connection();
                }
                if (decision.make_backup) {
                    const QString backup = timestamped_backup_path(path);
                    try {
                        // The copy takes the main file alone. When the last connection closes,
                        // SQLite moves the contents of a write-ahead log into that file, so the
                        // connection is closed first and opened again afterwards.
                        connection.close();
                        copy_file_replacing(path, backup);
                        connection = connect_project_database(path);
                    } catch (const std::exception& e) {
                        connection.close();
                        // A BackupError is not a DbError, so it passes the handler that rewrites
                        // messages and reaches the caller as it is. No upgrade step has run by
                        // then.
                        throw BackupError(error_text(e));
                    }
                    if (callbacks.status)
                        callbacks.status(QStringLiteral("Backup created: %1").arg(QFileInfo(backup).fileName()), 4000);
                }
                const QStringList steps = upgrade_project_database(connection, target);
                if (!steps.isEmpty() && callbacks.status)
                    callbacks.status(QStringLiteral("Project upgraded: %1").arg(steps.join(QStringLiteral(", "))), 5000);
                // Called even when the list of steps is empty, unlike the status message above.
                if (callbacks.upgraded)
                    callbacks.upgraded(steps);
            } else if (damage && callbacks.damaged) {
                // Opened all the same, never silently: what it holds may still be saved from it.
                callbacks.damaged(*damage);
            }
        }
        // Reached by empty and existing files alike. It follows the upgrade, so the steps meet the
        // tables as the older version left them.
        setup_project_database(connection, QString::fromLatin1(VERSION));
        migrate_add_indexes(connection);
        return connection;
    } catch (const NotProjectFileError&) {
        connection.close();
        throw;
    } catch (const DbError& e) {
        connection.close();
        // SQLite's own words for a locked or read-only file tell a user nothing they can act on.
        if (const auto plain = plain_file_error(e, path))
            throw DbError(*plain, e.code(), e.extended_code());
        throw;
    } catch (...) {
        connection.close();
        throw;
    }
}

void apply_report_defaults(Connection& project)
{
    // Made absolute because the path is stored in the project file, where a relative one would
    // depend on the working directory of whoever reads it.
    const QString reports = QDir::cleanPath(QFileInfo(data_path(QStringLiteral("reports"))).absoluteFilePath());
    const QString templates = QDir::cleanPath(data_path(QStringLiteral("reports/templates")));
    // The output keys all start with the same folder. INSERT OR REPLACE overwrites a value already
    // stored under a key, so running this on a project in use resets its folders.
    for (const ReportDefault& d : REPORT_DEFAULTS)
        exec(project, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"),
             QString::fromLatin1(d.output_key), reports);
    for (const ReportDefault& d : REPORT_DEFAULTS) {
        QFile file(QDir(templates).filePath(QString::fromLatin1(d.template_file)));
        // A template that is absent is skipped and its report gets no row here, whereas one that
        // exists but cannot be read raises.
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()).toStdString());
        exec(project,
             QStringLiteral("INSERT OR REPLACE INTO report_templates (report_key, filename, template_data, updated_at) "
                            "VALUES (?, ?, ?, CURRENT_TIMESTAMP)"),
             QString::fromLatin1(d.report_key), QString::fromLatin1(d.template_file), file.readAll());
    }
}

void apply_new_project_defaults(const Connection& main, Connection& project)
{
    apply_report_defaults(project);
    // If several clients share the short name, the lowest id wins, which keeps the choice stable.
    // Without a match the project simply starts with no client.
    const auto client_id =
        scalar_int(main, QStringLiteral("SELECT id FROM clients WHERE short_name = 'NimboE' ORDER BY id LIMIT 1"));
    if (client_id) {
        copy_client_to_project(*client_id, main, project);
        // The project is linked only if the client can be read back from it under the same id, so
        // client_id does not point at a missing row.
        if (get_client_details(project, *client_id))
            exec(project, QStringLiteral("UPDATE project_info SET client_id = ? WHERE id = 1"), *client_id);
    }
    // Neither this function nor apply_report_defaults commits earlier, so callers of the latter
    // alone must see to the commit themselves.
    project.commit();
}

// Joins the title from general to specific, leaving out whatever is empty so that no separator
// stands alone. Base title "App", file plant.db, client ABC, no number and the name Boiler give
// "App - plant.db - ABC - Boiler".
QString compose_project_title(const QString& base_title, const QString& project_path, const Connection& project)
{
    QStringList parts{base_title};
    const QString file_name = QFileInfo(project_path).fileName();
    if (!file_name.isEmpty())
        parts << file_name;
    if (const auto info = get_project_info(project)) {
        if (info->client_id) {
            // A client_id whose client cannot be found is passed over; the number and name still
            // follow.
            if (const auto client = get_client_details(project, *info->client_id); client && !client->short_name.isEmpty())
                parts << client->short_name;
        }
        if (info->project_number && !info->project_number->isEmpty())
            parts << *info->project_number;
        if (info->project_name && !info->project_name->isEmpty())
            parts << *info->project_name;
    }
    return parts.join(QStringLiteral(" - "));
}

} // namespace tolvane
