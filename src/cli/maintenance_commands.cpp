/*
 * Runs the upkeep jobs of the command line: putting shipped defaults back into the main database,
 * emptying chosen categories of a study, and building the example study. Each command settles its
 * arguments before it opens a database, so bad usage ends with 2 and no data touched. The two jobs
 * that change existing data take a backup first unless `--no-backup` is given, and give up if that
 * backup fails. The work itself sits in functions that report failure by throwing; the commands
 * turn that into a message on `err` and exit code 1.
 */
#include "maintenance_commands.h"

#include "study_file.h"

#include "core/connection.h"
#include "core/db_operations/settings.h"
#include "core/db_setup.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/version.h"
#include "maintenance/backup.h"
#include "maintenance/clear_project.h"
#include "maintenance/example_project.h"
#include "maintenance/restore_defaults.h"
#include "maintenance/seed_sql.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::cli {

namespace {

const char* const RESTORE_USAGE = "Usage: tolvane-cli restore-defaults [--all] [--deviation-lists] "
                                  "[--review-types] [--client] [--risk-ranking] "
                                  "[--no-backup]\n"
                                  "  puts the shipped defaults back into the main database; at least one "
                                  "choice is needed\n";

// Built on each call from CLEAR_CATEGORY_ORDER(), the same list that command_clear checks keys
// against, so the help text and the accepted keys stay in step.
QString clear_usage()
{
    return QStringLiteral("Usage: tolvane-cli clear STUDY.db --categories K,... "
                          "[--no-backup]\n"
                          "  categories: %1\n")
        .arg(CLEAR_CATEGORY_ORDER().join(QLatin1Char(',')));
}

} // namespace

int command_restore_defaults(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QStringList known
        = {QStringLiteral("--all"),    QStringLiteral("--deviation-lists"), QStringLiteral("--review-types"),
           QStringLiteral("--client"), QStringLiteral("--risk-ranking"),    QStringLiteral("--no-backup")};
    // Anything not listed is refused, positional words included, so a mistyped flag cannot be
    // dropped quietly and restore less than was asked for.
    for (const QString& a : arguments) {
        if (!known.contains(a)) {
            err << RESTORE_USAGE;
            return 2;
        }
    }
    const bool all = arguments.contains(QStringLiteral("--all"));
    const bool backup = !arguments.contains(QStringLiteral("--no-backup"));
    // Deviation lists are chosen by id and not by a switch, so that choice waits in `lists` until
    // the seed data has been read.
    RestoreChoices choices;
    choices.review_types = all || arguments.contains(QStringLiteral("--review-types"));
    choices.client = all || arguments.contains(QStringLiteral("--client"));
    choices.risk_ranking = all || arguments.contains(QStringLiteral("--risk-ranking"));
    const bool lists = all || arguments.contains(QStringLiteral("--deviation-lists"));
    // `--no-backup` alone passes the check above but selects nothing, so it ends here as bad
    // usage.
    if (!choices.review_types && !choices.client && !choices.risk_ranking && !lists) {
        err << RESTORE_USAGE;
        return 2;
    }

    // The seed data is read before the main database is opened: a failure here leaves no
    // connection to close and nothing to undo.
    SeedBlocks blocks;
    try {
        blocks = load_seed_blocks(read_seed_sql());
        if (lists)
            for (const DefaultDeviationList& list : default_deviation_lists(blocks))
                choices.deviation_list_ids << list.list_id;
    } catch (const std::exception& e) {
        err << "Tolvane's bundled default data could not be read: " << error_text(e) << "\n";
        return 1;
    }

    Connection main = setup_main_database(QString::fromLatin1(VERSION));
    if (main.is_null()) {
        err << "Failed to initialize main database: " << main_db_path() << "\n";
        return 1;
    }
    // Stays empty with `--no-backup`; the summary text receives it either way.
    std::optional<QString> backup_path;
    if (backup) {
        try {
            backup_path = back_up_database(main, main_db_path());
        } catch (const std::exception& e) {
            // The log call takes the connection, so it has to come before close().
            log_error(main, QStringLiteral("RestoreDefaultsDialog"), QStringLiteral("backup"), error_text(e));
            main.close();
            err << "Could not create backup file. Nothing has been restored: " << error_text(e) << "\n";
            return 1;
        }
    }
    // No transaction is opened here: the rollback message relies on restore_defaults undoing its
    // own changes when it throws.
    try {
        const RestoreSummary summary = restore_defaults(main, choices, blocks);
        main.close();
        out << restore_summary_text(summary, backup_path) << "\n";
        return 0;
    } catch (const std::exception& e) {
        main.close();
        err << "Failed to restore the defaults. Changes have been rolled back: " << error_text(e) << "\n";
        return 1;
    }
}

int command_clear(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    std::optional<QString> categories_text;
    bool backup = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // A `--categories` that comes last or is given twice fails this test and drops to the dash
        // branch below, which makes it a usage error.
        if (a == QStringLiteral("--categories") && i + 1 < arguments.size() && !categories_text) {
            categories_text = arguments.at(++i);
        } else if (a == QStringLiteral("--no-backup")) {
            backup = false;
        } else if (a.startsWith(QLatin1Char('-'))) {
            err << clear_usage();
            return 2;
        } else {
            positional << a;
        }
    }
    if (positional.size() != 1 || !categories_text) {
        err << clear_usage();
        return 2;
    }
    QStringList categories;
    // Spaces around a key are trimmed and empty parts skipped: "K1,, K2" gives K1 and K2. The
    // first unknown key stops the command before the study is opened.
    for (const QString& key : categories_text->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!CLEAR_CATEGORY_ORDER().contains(key.trimmed())) {
            err << "Unknown category: " << key.trimmed() << "\n" << clear_usage();
            return 2;
        }
        categories << key.trimmed();
    }
    // A value such as "," splits into no parts at all and must not pass as a request to clear
    // nothing.
    if (categories.isEmpty()) {
        err << clear_usage();
        return 2;
    }

    const QString file = positional.first();
    const QString lead = QStringLiteral("Cannot clear");
    // Both calls get `lead` and `err` to word a refusal, so only the exit code is added here.
    // Vetting comes before the backup and the deletion.
    std::optional<Connection> opened = open_study(file, StudyAccess::Write, lead, err);
    if (!opened || !vet_study(*opened, file, StudyAccess::Write, lead, err))
        return 1;
    Connection project = *opened;

    std::optional<QString> backup_path;
    if (backup) {
        try {
            backup_path = back_up_database(project, file);
        } catch (const std::exception& e) {
            log_error(project, QStringLiteral("ClearProjectDialog"), QStringLiteral("backup"), error_text(e));
            project.close();
            err << "Could not create backup file. No data has been deleted: " << error_text(e) << "\n";
            return 1;
        }
    }
    QStringList cleared;
    try {
        cleared = clear_project_categories(project, categories);
    } catch (const std::exception& e) {
        project.close();
        err << "Failed to clear project data. Changes have been rolled back: " << error_text(e) << "\n";
        return 1;
    }
    // The deletion is already done at this point, so a failed vacuum is only logged and the
    // command still ends with 0.
    try {
        vacuum_db(project);
    } catch (const std::exception& e) {
        log_error(project, QStringLiteral("ClearProjectDialog"), QStringLiteral("vacuum_db"), error_text(e));
    }
    project.close();
    QStringList labels;
    for (const QString& key : cleared)
        labels << clear_category_label(key);
    out << "Cleared: " << labels.join(QStringLiteral(", ")) << "\n";
    if (backup_path)
        out << "Backup saved to: " << *backup_path << "\n";
    return 0;
}

int command_example(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    // The whole list is compared, so `--reset` counts only as the single argument; giving it twice
    // is bad usage.
    const bool reset = arguments == QStringList{QStringLiteral("--reset")};
    if (!arguments.isEmpty() && !reset) {
        err << "Usage: tolvane-cli example [--reset]\n"
               "  builds the example study where the program keeps it and prints its path\n";
        return 2;
    }
    const ExampleSources sources = default_example_sources();
    // The old file must go before ensure_example_project runs; in the other order `--reset` would
    // delete the study just built. An empty result stands for a missing seed script, other
    // failures arrive as exceptions.
    try {
        if (reset)
            remove_example_project(sources.project_file);
        const std::optional<QString> path = ensure_example_project(sources);
        if (!path) {
            err << "The example project could not be created: its seed script is missing: "
                << QDir::toNativeSeparators(sources.seed_script) << "\n";
            return 1;
        }
        out << QDir::toNativeSeparators(QFileInfo(*path).absoluteFilePath()) << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << "The example project could not be " << (reset ? "recreated" : "created") << ": " << error_text(e)
            << "\n";
        return 1;
    }
}

} // namespace tolvane::cli
