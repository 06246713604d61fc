#include "cli_commands.h"

#include "pdf_commands.h"

#include "core/connection.h"
#include "core/db_operations/settings.h"
#include "core/db_setup.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"

#include <QFileInfo>

namespace tolvane::cli {

namespace {

const char* const USAGE =
    "Usage: tolvane-cli <command> FILE\n"
    "\n"
    "Commands:\n"
    "  new FILE                   create a project file with the defaults of File > New\n"
    "  check FILE                 report the version, integrity, foreign keys and row counts\n"
    "  upgrade FILE [--no-backup] bring an older project file to this version (backup first)\n"
    "  pdf flatten IN.pdf --out OUT.pdf             draw a PDF's annotations into its pages\n"
    "  pdf rotate IN.pdf --degrees N --out OUT.pdf  turn every page by N degrees (a multiple of 90)\n"
    "  pdf split IN.pdf --out DIR                   one PDF per page\n"
    "  export-annotated STUDY.db --out DIR [--drawings] [--documents] [--attachments] [--merged] [--json]\n"
    "                             the study's PDFs with their mark-up baked in\n";

// Refusals shared by the commands; gives an exit code, or 0 when the path may be used.
int refuse_path(const QString& file, bool must_exist, QTextStream& err)
{
    if (is_main_database_path(file)) {
        err << "Cannot use tolvane.db as a project file.\n";
        return 2;
    }
    const QFileInfo info(file);
    if (must_exist && !info.exists()) {
        err << "File not found: " << file << "\n";
        return 2;
    }
    if (must_exist && !info.isFile()) {
        err << "Not a file: " << file << "\n";
        return 2;
    }
    return 0;
}

} // namespace

int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments.isEmpty() || arguments.first() == QStringLiteral("--help") || arguments.first() == QStringLiteral("-h")) {
        (arguments.isEmpty() ? err : out) << USAGE;
        return arguments.isEmpty() ? 2 : 0;
    }
    const QString command = arguments.first();
    QStringList rest = arguments.mid(1);
    if (command == QStringLiteral("pdf"))
        return command_pdf(rest, out, err);
    if (command == QStringLiteral("export-annotated"))
        return command_export_annotated(rest, out, err);
    bool backup = true;
    if (command == QStringLiteral("upgrade") && rest.removeAll(QStringLiteral("--no-backup")) > 0)
        backup = false;
    if (rest.size() != 1 || rest.first().startsWith(QLatin1Char('-'))) {
        err << USAGE;
        return 2;
    }
    const QString file = rest.first();
    if (command == QStringLiteral("new"))
        return command_new(file, out, err);
    if (command == QStringLiteral("check"))
        return command_check(file, out, err);
    if (command == QStringLiteral("upgrade"))
        return command_upgrade(file, backup, out, err);
    err << "Unknown command: " << command << "\n" << USAGE;
    return 2;
}

int command_new(const QString& file, QTextStream& out, QTextStream& err)
{
    if (const int refused = refuse_path(file, false, err))
        return refused;
    if (QFileInfo::exists(file)) {
        err << "File already exists: " << file << "\n";
        return 2;
    }
    Connection main = setup_main_database(QString::fromLatin1(VERSION));
    if (main.is_null()) {
        err << "Failed to initialize main database: " << main_db_path() << "\n";
        return 1;
    }
    try {
        Connection project = open_project_file(file, {});
        try {
            apply_new_project_defaults(main, project);
        } catch (const std::exception& e) {
            // As in the application: the file is usable without its defaults.
            err << "Failed to set default report paths/templates: " << error_text(e) << "\n";
        }
        project.close();
        main.close();
        out << "Created " << QFileInfo(file).absoluteFilePath() << "\n";
        return 0;
    } catch (const std::exception& e) {
        main.close();
        err << "Failed to create new project: " << error_text(e) << "\n";
        return 1;
    }
}

int command_check(const QString& file, QTextStream& out, QTextStream& err)
{
    if (const int refused = refuse_path(file, true, err))
        return refused;
    try {
        Connection c = Connection::open(file, Connection::OpenMode::ReadOnly);
        const bool is_project = c.has_table(QStringLiteral("settings"));
        const auto recorded = is_project ? get_version(c) : std::nullopt;
        const QString target = QString::fromLatin1(VERSION);
        const bool upgrade = needs_upgrade(recorded, target);
        out << "File: " << QFileInfo(file).absoluteFilePath() << "\n";
        out << "Recorded version: " << recorded.value_or(QStringLiteral("none")) << "\n";
        out << "Program version: " << target << "\n";
        out << "Upgrade needed: " << (upgrade ? "yes" : "no") << "\n";

        QStringList integrity;
        {
            Query q(c, QStringLiteral("PRAGMA integrity_check"));
            while (q.next())
                integrity << q.text(0);
        }
        const bool integrity_ok = integrity == QStringList{QStringLiteral("ok")};
        out << "Integrity check: " << integrity.join(QStringLiteral("; ")) << "\n";

        QStringList violations;
        {
            Query q(c, QStringLiteral("PRAGMA foreign_key_check"));
            while (q.next())
                violations << QStringLiteral("%1 row %2 -> %3").arg(q.text(0), q.text(1), q.text(2));
        }
        out << "Foreign key check: " << (violations.isEmpty() ? QStringLiteral("ok") : violations.join(QStringLiteral("; ")))
            << "\n";

        QStringList missing;
        if (is_project && !upgrade) {
            const QStringList present = c.table_names();
            for (const QString& table : project_table_names())
                if (!present.contains(table))
                    missing << table;
        }
        if (!missing.isEmpty())
            out << "Missing tables: " << missing.join(QStringLiteral(", ")) << "\n";
        if (!is_project)
            out << "Not a project file: no settings table\n";

        out << "Tables:\n";
        for (const QString& table : c.table_names()) {
            // Names come from the file's own catalogue; quote them as identifiers.
            QString quoted = table;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            const qint64 rows =
                scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(quoted)).value_or(0);
            out << "  " << table << ": " << rows << "\n";
        }
        c.close();
        const bool healthy = is_project && integrity_ok && violations.isEmpty() && missing.isEmpty();
        out << "Status: " << (healthy ? "healthy" : "unhealthy") << "\n";
        return healthy ? 0 : 1;
    } catch (const std::exception& e) {
        err << "Cannot check " << file << ": " << error_text(e) << "\n";
        return 2;
    }
}

int command_upgrade(const QString& file, bool backup, QTextStream& out, QTextStream& err)
{
    if (const int refused = refuse_path(file, true, err))
        return refused;
    try {
        // Only real project files are upgraded: a foreign SQLite file must not gain our tables.
        Connection probe = Connection::open(file, Connection::OpenMode::ReadOnly);
        const bool is_project = probe.has_table(QStringLiteral("settings"));
        const auto check = scalar_text(probe, QStringLiteral("PRAGMA quick_check"));
        probe.close();
        if (check.value_or(QString()) != QStringLiteral("ok")) {
            err << "Cannot upgrade " << file << ": the file is damaged (" << check.value_or(QString()) << ")\n";
            return 1;
        }
        if (!is_project) {
            err << "Cannot upgrade " << file << ": not a project file (no settings table)\n";
            return 2;
        }
    } catch (const std::exception& e) {
        err << "Cannot upgrade " << file << ": " << error_text(e) << "\n";
        return 2;
    }
    try {
        OpenCallbacks callbacks;
        callbacks.confirm_upgrade = [backup](const UpgradePrompt&) { return UpgradeDecision{true, backup}; };
        callbacks.status = [&out](const QString& message, int) {
            if (message.startsWith(QStringLiteral("Backup created")))
                out << message << "\n";
        };
        QStringList applied;
        bool upgraded = false;
        callbacks.upgraded = [&](const QStringList& labels) {
            applied = labels;
            upgraded = true;
        };
        Connection project = open_project_file(file, callbacks);
        const auto version = get_version(project);
        project.close();
        if (!upgraded)
            out << "No upgrade needed\n";
        for (const QString& label : applied)
            out << label << "\n";
        out << "Version: " << version.value_or(QStringLiteral("none")) << "\n";
        return 0;
    } catch (const BackupError& e) {
        err << "Could not create backup file. The project was not upgraded: " << error_text(e) << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "Failed to upgrade " << file << ": " << error_text(e) << "\n";
        return 1;
    }
}

} // namespace tolvane::cli
