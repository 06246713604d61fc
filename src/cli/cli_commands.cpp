/*
 * Runs the command-line program: run() redirects diagnostics to the error stream for the length of
 * one call, and run_command() picks the handler by the first argument. Commands with options of
 * their own receive the remaining arguments untouched, while new, check, upgrade and actions share
 * the single-file parsing and are implemented here. These four refuse unsuitable paths first, then
 * work on a Connection inside a try block that turns an exception into a message and exit code 1.
 * The upgrade opens the file twice, first to probe it and then to convert it, and the probe must
 * be closed in between.
 */
#include "cli_commands.h"

#include "import_commands.h"
#include "maintenance_commands.h"
#include "excel_commands.h"
#include "pdf_commands.h"
#include "report_commands.h"
#include "study_commands.h"
#include "study_file.h"

#include "core/action_register.h"
#include "core/connection.h"
#include "core/db_operations/settings.h"
#include "core/db_setup.h"
#include "core/error_log.h"
#include "core/new_project_file_builder.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
// The Windows runtime spells these names with a leading underscore; the aliases let
// progress_stream() use one spelling on every platform.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tolvane::cli {

namespace {

// Goes to standard output for --help and to the error stream on a usage error. Command names here
// must match the literals compared in run_command(), as nothing ties the two together.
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
    "                             the study's PDFs with their mark-up baked in\n"
    "  actions FILE [--json]      print the actions register with each action's closeout\n"
    "  import-workbook STUDY.db BOOK.xlsx [--sheet NAME] [--header-row N] [--column KEY=LETTERS]...\n"
    "                  [--create-risk-ranking] [--dry-run] [--json]\n"
    "                             add a study export workbook to the project (a dry run writes nothing)\n"
    "  restore-defaults [--all] [--deviation-lists] [--review-types] [--client] [--risk-ranking] [--no-backup]\n"
    "                             put the shipped defaults back into the main database (backup first)\n"
    "  clear STUDY.db --categories K,... [--no-backup]\n"
    "                             empty categories of a project file (backup first)\n"
    "  example [--reset]          build the example study where the program keeps it and print its path\n"
    "  render TEMPLATE.docx CONTEXT.json --out OUT.docx  render any Word template with a JSON context\n"
    "  check-template TEMPLATE.docx [--report KIND] [--json]\n"
    "                             list a template's syntax errors and the fields the report lacks\n"
    "  report KIND STUDY.db --out DIR  generate a report (minutes, attendance-list, attendance-form,\n"
    "                             action-list, closeouts, risk-ranking) from the study's template\n"
    "  export-excel STUDY.db --out BOOK.xlsx [--sections K,...] [--pdfs]\n"
    "                             the study as one workbook (PDFs beside it only with --pdfs)\n"
    "  check-study STUDY.db [--json]  list what a reviewer of the study would flag\n"
    "  search STUDY.db TEXT [--json]  find TEXT across the study (case and accents ignored)\n"
    "\n"
    "Exit codes: 0 done, 1 the file was refused or the work failed (nothing changed), 2 usage error.\n";

// Refusals shared by the commands; gives an exit code, or 0 when the path may be used.
int refuse_path(const QString& file, bool must_exist, QTextStream& err)
{
    // Tested before anything about existence, so that creating a project over the main database is
    // refused as well as opening it.
    if (is_main_database_path(file)) {
        err << "Cannot use tolvane.db as a project file.\n";
        return 1;
    }
    const QFileInfo info(file);
    if (must_exist && !info.exists()) {
        err << "File not found: " << file << "\n";
        return 1;
    }
    // A folder passes the exists() test above, so it needs this one. With must_exist false neither
    // applies, and the caller decides what an existing path means.
    if (must_exist && !info.isFile()) {
        err << "Not a file: " << file << "\n";
        return 1;
    }
    return 0;
}

// One line saying why: plain words where SQLite's own would tell a user nothing, else the lead and
// the error text.
void say_why(QTextStream& err, const QString& lead, const std::exception& e, const QString& file)
{
    // Only a DbError can have a plain wording. Other exceptions, and database errors for which
    // plain_file_error() gives nothing, fall through to the lead and the error text.
    if (const auto* db = dynamic_cast<const DbError*>(&e)) {
        if (const auto plain = plain_file_error(*db, file)) {
            err << *plain << "\n";
            return;
        }
    }
    err << lead << ": " << error_text(e) << "\n";
}

// A journal whose header is set: SQLite rolls it back on the next open for writing.
bool has_hot_journal_header(const QString& file)
{
    QFile journal(file + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    // The existence of the journal is not enough: SQLite can leave one behind after a finished
    // transaction, either emptied (size 0 here) or with its header overwritten by zeros (first
    // byte 0). Neither is rolled back.
    const QByteArray head = journal.read(1);
    return head.size() == 1 && head.at(0) != 0;
}

// Progress goes to standard error only when a person watches it there.
QTextStream* progress_stream(QTextStream& err)
{
    // string() is non-null when the stream writes into a QString, so captured output gets no
    // progress even if the process has a terminal. A redirected standard error fails the isatty()
    // test.
    return err.string() == nullptr && isatty(fileno(stderr)) ? &err : nullptr;
}

int run_command(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    // No arguments at all is a usage error (text to err, code 2), while asking for help succeeds
    // (text to out, code 0).
    if (arguments.isEmpty() || arguments.first() == QStringLiteral("--help") || arguments.first() == QStringLiteral("-h")) {
        (arguments.isEmpty() ? err : out) << USAGE;
        return arguments.isEmpty() ? 2 : 0;
    }
    const QString command = arguments.first();
    // A modifiable copy, because the single-file commands below strip their flags from it before
    // counting what is left.
    QStringList rest = arguments.mid(1);
    if (command == QStringLiteral("pdf"))
        return command_pdf(rest, out, err);
    if (command == QStringLiteral("export-annotated"))
        return command_export_annotated(rest, out, err);
    if (command == QStringLiteral("import-workbook"))
        return command_import_workbook(rest, out, err);
    if (command == QStringLiteral("restore-defaults"))
        return command_restore_defaults(rest, out, err);
    if (command == QStringLiteral("clear"))
        return command_clear(rest, out, err);
    if (command == QStringLiteral("example"))
        return command_example(rest, out, err);
    if (command == QStringLiteral("render"))
        return command_render(rest, out, err);
    if (command == QStringLiteral("check-template"))
        return command_check_template(rest, out, err);
    if (command == QStringLiteral("report"))
        return command_report(rest, out, err);
    if (command == QStringLiteral("check-study"))
        return command_check_study(rest, out, err);
    if (command == QStringLiteral("search"))
        return command_search(rest, out, err);
    if (command == QStringLiteral("export-excel"))
        return command_export_excel(rest, out, err, progress_stream(err));
    // A flag is removed only for the command that owns it, wherever it stands and however often.
    // "upgrade --no-backup a.db" leaves one argument and goes on; "check a.db --no-backup" keeps
    // two and ends as a usage error.
    bool backup = true;
    if (command == QStringLiteral("upgrade") && rest.removeAll(QStringLiteral("--no-backup")) > 0)
        backup = false;
    bool json = false;
    if (command == QStringLiteral("actions") && rest.removeAll(QStringLiteral("--json")) > 0)
        json = true;
    // Applies to unknown commands too: "foo a.db" passes and reaches the "Unknown command" line at
    // the end, while "foo" alone gets just the usage text.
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
    if (command == QStringLiteral("actions"))
        return command_actions(file, json, out, err);
    err << "Unknown command: " << command << "\n" << USAGE;
    return 2;
}

} // namespace

int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    // Standard output carries only the command's output (JSON with --json): lines about failures
    // that could not be logged into a file go to standard error with the command's own messages.
    const DiagnosticSink previous = set_diagnostic_sink([&err](const QString& line) { err << line << "\n"; });
    // The sink refers to the caller's err, so it must not outlive this call. The guard puts the
    // previous one back on every way out, an exception included, and is declared after `previous`
    // so that it is destroyed first.
    const auto restore = qScopeGuard([&previous] { set_diagnostic_sink(previous); });
    return run_command(arguments, out, err);
}

// Builds the project from the main database's defaults through NewProjectFileBuilder. Path
// refusals come before setup_main_database(), so a bad argument ends the command before the main
// database is opened.
int command_new(const QString& file, QTextStream& out, QTextStream& err)
{
    if (const int refused = refuse_path(file, false, err))
        return refused;
    // refuse_path() was told that the file need not exist; an existing one is refused here, so
    // that `new` does not replace a project.
    if (QFileInfo::exists(file)) {
        err << "File already exists: " << file << "\n";
        return 1;
    }
    Connection main = setup_main_database(QString::fromLatin1(VERSION));
    if (main.is_null()) {
        err << "Failed to initialize main database: " << main_db_path() << "\n";
        return 1;
    }
    try {
        NewProjectFileBuilder builder(main, file);
        // As in the application: the file is usable without its defaults.
        if (builder.defaults_error())
            err << "Failed to set default report paths/templates: " << *builder.defaults_error() << "\n";
        // Reached even when the defaults failed, so exit code 0 can come with a message on the
        // error stream.
        builder.install();
        main.close();
        out << "Created " << QFileInfo(file).absoluteFilePath() << "\n";
        return 0;
    } catch (const std::exception& e) {
        main.close();
        say_why(err, QStringLiteral("Failed to create new project"), e, file);
        return 1;
    }
}

// Prints its findings as it goes, so an exception halfway leaves the lines already written on
// `out` and ends with code 1. The same code stands for an unhealthy file; the "Status" line
// appears only when all checks ran to the end.
int command_check(const QString& file, QTextStream& out, QTextStream& err)
{
    if (const int refused = refuse_path(file, true, err))
        return refused;
    try {
        // Read-only: a check changes nothing, not even an unfinished write left by a crash.
        Connection c = Connection::open(file, Connection::OpenMode::ReadOnly);
        const ProjectFileContent content = inspect_project_file(c);
        if (content != ProjectFileContent::Project) {
            err << not_project_file_message(file, content) << "\n";
            return 1;
        }
        const auto recorded = get_version(c);
        const QString target = QString::fromLatin1(VERSION);
        const bool upgrade = needs_upgrade(recorded, target);
        out << "File: " << QFileInfo(file).absoluteFilePath() << "\n";
        out << "Recorded version: " << recorded.value_or(QStringLiteral("none")) << "\n";
        out << "Program version: " << target << "\n";
        out << "Upgrade needed: " << (upgrade ? "yes" : "no") << "\n";

        QStringList integrity;
        {
            // The inner block ends the query before the connection is used again and closed.
            // SQLite answers with the single row "ok" for an intact file and otherwise with one
            // row per problem.
            Query q(c, QStringLiteral("PRAGMA integrity_check"));
            while (q.next())
                integrity << q.text(0);
        }
        // Compares the whole list, so no rows at all, or "ok" among other rows, does not pass.
        const bool integrity_ok = integrity == QStringList{QStringLiteral("ok")};
        out << "Integrity check: " << integrity.join(QStringLiteral("; ")) << "\n";

        QStringList violations;
        {
            Query q(c, QStringLiteral("PRAGMA foreign_key_check"));
            // The columns are the table, the rowid and the table referred to: ("a", 7, "b") reads
            // "a row 7 -> b".
            while (q.next())
                violations << QStringLiteral("%1 row %2 -> %3").arg(q.text(0), q.text(1), q.text(2));
        }
        out << "Foreign key check: " << (violations.isEmpty() ? QStringLiteral("ok") : violations.join(QStringLiteral("; ")))
            << "\n";

        QStringList missing;
        // A file that still needs an upgrade may lack tables for that reason alone, so absence is
        // not held against it. Such a file can be "healthy" with "Upgrade needed: yes".
        if (!upgrade) {
            const QStringList present = c.table_names();
            for (const QString& table : project_table_names())
                if (!present.contains(table))
                    missing << table;
        }
        if (!missing.isEmpty())
            out << "Missing tables: " << missing.join(QStringLiteral(", ")) << "\n";

        out << "Tables:\n";
        for (const QString& table : c.table_names()) {
            // Names come from the file's own catalogue; quote them as identifiers.
            QString quoted = table;
            // Identifiers cannot be bound as query parameters. A table called a"b becomes FROM
            // "a""b" in the statement.
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            const qint64 rows =
                scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(quoted)).value_or(0);
            out << "  " << table << ": " << rows << "\n";
        }
        c.close();
        // The version plays no part in the verdict.
        const bool healthy = integrity_ok && violations.isEmpty() && missing.isEmpty();
        out << "Status: " << (healthy ? "healthy" : "unhealthy") << "\n";
        return healthy ? 0 : 1;
    } catch (const std::exception& e) {
        say_why(err, QStringLiteral("Cannot check ") + file, e, file);
        return 1;
    }
}

// Works in two passes. The first opens the file directly and settles whether it may be upgraded at
// all; the second hands it to open_project_file(), whose callbacks stand in for the questions and
// messages of an interactive open.
int command_upgrade(const QString& file, bool backup, QTextStream& out, QTextStream& err)
{
    if (const int refused = refuse_path(file, true, err))
        return refused;
    try {
        refuse_read_only_file(file);
        // Must be read before the open below: once SQLite has rolled the journal back, there is no
        // trace left to report.
        const bool hot_journal = has_hot_journal_header(file);
        // Opened for writing from the start, so that SQLite rolls back a write a crash left
        // unfinished before anything is read. Only real project files are upgraded: neither a
        // foreign database nor an empty file may gain our tables.
        Connection probe = Connection::open(file, Connection::OpenMode::ReadWrite);
        const ProjectFileContent content = inspect_project_file(probe);
        // Reported before the content is judged, because the rollback has already happened even if
        // the file is then refused. It takes both signs: a set header before the open and no
        // journal after it.
        if (hot_journal && !QFileInfo::exists(file + QStringLiteral("-journal")))
            out << "Rolled back an unfinished write left by a crash\n";
        if (content != ProjectFileContent::Project) {
            probe.close();
            err << not_project_file_message(file, content) << "\n";
            return 1;
        }
        // Both answers need the open probe, so they are fetched before it closes and judged
        // afterwards. Damage is judged first, so a damaged file from a newer version is refused
        // rather than reported as needing no upgrade.
        const std::optional<QString> damage = find_file_damage(probe);
        const std::optional<QString> newer = newer_version_message(file, get_version(probe));
        // Releases the file before open_project_file() opens it again for the real work.
        probe.close();
        if (damage) {
            err << "Cannot upgrade " << file << ": the file is damaged (" << *damage << ")\n";
            return 1;
        }
        if (newer) {
            // Opened by this program as it is: nothing to upgrade, and nothing written.
            out << "No upgrade needed: " << *newer << "\n";
            return 0;
        }
    } catch (const std::exception& e) {
        say_why(err, QStringLiteral("Cannot upgrade ") + file, e, file);
        return 1;
    }
    try {
        OpenCallbacks callbacks;
        // Always agrees to the upgrade, since the command itself is the consent; the second value
        // carries the --no-backup choice.
        callbacks.confirm_upgrade = [backup](const UpgradePrompt&) { return UpgradeDecision{true, backup}; };
        // Lets just the backup message through and drops the other status texts. The match is on
        // the message's opening words, so rewording it where it is produced would silence it here.
        callbacks.status = [&out](const QString& message, int) {
            if (message.startsWith(QStringLiteral("Backup created")))
                out << message << "\n";
        };
        QStringList applied;
        // Kept apart from `applied`, so that an upgrade that reports no labels is still told from
        // no upgrade.
        bool upgraded = false;
        callbacks.upgraded = [&](const QStringList& labels) {
            applied = labels;
            upgraded = true;
        };
        // The callbacks hold references to `applied`, `upgraded` and `out`, which therefore have
        // to stay alive through this call.
        Connection project = open_project_file(file, callbacks);
        // Read after the open, so the line printed below shows what the file records now, not what
        // it held before.
        const auto version = get_version(project);
        project.close();
        if (!upgraded)
            out << "No upgrade needed\n";
        for (const QString& label : applied)
            out << label << "\n";
        out << "Version: " << version.value_or(QStringLiteral("none")) << "\n";
        return 0;
    } catch (const BackupError& e) {
        // A failed backup has its own handler ahead of the general one, so that the message can
        // state that the project was not upgraded.
        err << "Could not create backup file. The project was not upgraded: " << error_text(e) << "\n";
        return 1;
    } catch (const std::exception& e) {
        say_why(err, QStringLiteral("Failed to upgrade ") + file, e, file);
        return 1;
    }
}

int command_actions(const QString& file, bool json, QTextStream& out, QTextStream& err)
{
    const QString lead = QStringLiteral("Cannot read");
    // The message for a refusal is left to open_study() and vet_study(), which both receive the
    // lead and the error stream. The vetting runs only when the open gave a connection.
    std::optional<Connection> study = open_study(file, StudyAccess::Read, lead, err);
    if (!study || !vet_study(*study, file, StudyAccess::Read, lead, err))
        return 1;
    try {
        Connection& c = *study;
        const QList<RegisterEntry> entries = read_action_register(c);
        // The entries are already in memory, so the file is released before they are formatted as
        // JSON or as a table.
        c.close();
        if (json)
            out << QString::fromUtf8(QJsonDocument(action_register_json(entries)).toJson(QJsonDocument::Indented));
        else
            out << action_register_table(entries);
        return 0;
    } catch (const std::exception& e) {
        say_why(err, QStringLiteral("Cannot read actions of ") + file, e, file);
        return 1;
    }
}

} // namespace tolvane::cli
