/*
 * Brings older project files and main databases up to a target version through ordered lists of
 * small steps. Both public upgrade functions hand their list to run_steps, which reads the stored
 * version, runs the steps between it and the target, and stamps the file after each one. A step
 * must leave the schema as the next step expects it, and must cope with tables that set-up has
 * already made in today's shape. Steps neither commit nor catch errors themselves: a raised error
 * undoes the current step, is logged, and reaches the caller.
 */
#include "db_upgrade.h"

#include "connection.h"
#include "db_operations/settings.h"
#include "db_setup.h"
#include "error_log.h"
#include "paths.h"
#include "risk_defaults.h"
#include "version.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tolvane {

namespace {

// Builds an annotation table as it was before lines existed, without x2, y2 and arrow, which
// project_annotation_lines adds later. When with_rotation is false, %4 becomes an empty string and
// the column is left out.
QString early_annotation_table(const QString& table, const QString& owner_column, const QString& owner_table,
                               bool with_rotation)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                          "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "%2 INTEGER NOT NULL REFERENCES %3(id) ON DELETE CASCADE, "
                          "kind TEXT NOT NULL, page_index INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, "
                          "text TEXT, colour TEXT, font_size REAL, %4"
                          "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)")
        .arg(table, owner_column, owner_table,
             with_rotation ? QStringLiteral("rotation REAL NOT NULL DEFAULT 0, ") : QString());
}

const char* const REPORT_TEMPLATES_TABLE = "CREATE TABLE IF NOT EXISTS report_templates ("
                                           "report_key TEXT PRIMARY KEY, filename TEXT, template_data BLOB, "
                                           "updated_at TEXT)";

// Stores a whole file as the template of one report, replacing an earlier row with the same key.
// An unreadable file leaves the table unchanged and does not fail the upgrade step.
void store_template_file(Connection& c, const QString& report_key, const QString& file_path, const QString& filename)
{
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly))
        return; // unreadable: skipped
    const QByteArray bytes = file.readAll();
    exec(c,
         QStringLiteral("INSERT OR REPLACE INTO report_templates (report_key, filename, template_data, updated_at) "
                        "VALUES (?, ?, ?, CURRENT_TIMESTAMP)"),
         report_key, filename, bytes);
}

// Shared by the project and the main step lists. It gives codes to the categories whose name
// matches a default exactly; others keep a null code.
void criteria_category_codes(Connection& c)
{
    const QString table = QStringLiteral("risk_criteria_categories");
    // An existing code column means there is nothing to fill in. That is the usual case when
    // project_risk_tables has just created the table, since today's schema includes the column,
    // and returning here also protects codes already stored.
    if (!c.has_table(table) || c.has_column(table, QStringLiteral("code")))
        return;
    c.execute_script(QStringLiteral("ALTER TABLE risk_criteria_categories ADD COLUMN code TEXT"));
    for (const auto& category : CRITERIA_CATEGORIES)
        exec(c, QStringLiteral("UPDATE risk_criteria_categories SET code = ? WHERE name = ?"),
             QString::fromLatin1(category.code), QString::fromLatin1(category.name));
}

// There is no IF NOT EXISTS because project_likelihood_after runs this straight after dropping the
// old table. If that table were somehow still there, the step should fail and not keep the staged
// shape.
const char* const TODAY_RATINGS_TABLE =
    "CREATE TABLE consequence_category_ratings ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "consequence_id INTEGER NOT NULL REFERENCES consequences(id) ON DELETE CASCADE, "
    "category_id INTEGER NOT NULL REFERENCES risk_criteria_categories(id) ON DELETE CASCADE, "
    "consequence_level_id INTEGER REFERENCES risk_consequence_levels(id) ON DELETE SET NULL, "
    "UNIQUE (consequence_id, category_id))";

// ---- project file steps -------------------------------------------------------------------------

void project_drawing_annotations(Connection& c)
{
    // Made without rotation, as this version had none; the step to 26.06.01 adds it.
    c.execute_script(early_annotation_table(QStringLiteral("drawing_annotations"), QStringLiteral("drawing_id"),
                                            QStringLiteral("drawings"), false));
    c.execute_script(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_drawing_annotations_drawing ON drawing_annotations (drawing_id)"));
}

void project_annotation_rotation(Connection& c)
{
    // The default gives annotations that already exist a rotation of 0, so they stay upright.
    add_column_if_missing(c, QStringLiteral("drawing_annotations"), QStringLiteral("rotation"),
                          QStringLiteral("REAL NOT NULL DEFAULT 0"));
}

void project_document_annotations(Connection& c)
{
    // Rotation is included from the start, because the step before this one added it to drawing
    // annotations only.
    c.execute_script(early_annotation_table(QStringLiteral("document_annotations"), QStringLiteral("document_id"),
                                            QStringLiteral("documents"), true));
    c.execute_script(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_document_annotations_document ON document_annotations (document_id)"));
}

void project_annotation_lines(Connection& c)
{
    // Both tables get the line columns as nullable, so existing annotations simply have no second
    // point. A table that set-up made with these columns is left alone.
    for (const QString& table : {QStringLiteral("drawing_annotations"), QStringLiteral("document_annotations")}) {
        add_column_if_missing(c, table, QStringLiteral("x2"), QStringLiteral("REAL"));
        add_column_if_missing(c, table, QStringLiteral("y2"), QStringLiteral("REAL"));
        add_column_if_missing(c, table, QStringLiteral("arrow"), QStringLiteral("TEXT"));
    }
}

void project_attachment_annotations(Connection& c)
{
    // This table arrives after rotation and lines were introduced, so it is created in full and no
    // later step has to extend it.
    c.execute_script(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS action_closeout_attachment_annotations ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "attachment_id INTEGER NOT NULL REFERENCES action_closeout_attachments(id) ON DELETE CASCADE, "
        "kind TEXT NOT NULL, page_index INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, x2 REAL, y2 REAL, "
        "arrow TEXT, text TEXT, colour TEXT, font_size REAL, rotation REAL NOT NULL DEFAULT 0, "
        "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
        "CREATE INDEX IF NOT EXISTS idx_attachment_annotations_attachment "
        "ON action_closeout_attachment_annotations (attachment_id)"));
}

// Copies the template files named in the settings into the project, so that reports no longer
// depend on those paths. A blank setting or a path that is not a file is skipped, and the settings
// rows themselves stay.
void project_embed_templates(Connection& c)
{
    // Created before the settings check, so the table exists even when there is nothing to copy.
    c.execute_script(QString::fromLatin1(REPORT_TEMPLATES_TABLE));
    static const std::pair<const char*, const char*> pairs[] = {{"att_form_template", "att_form"},
                                                                {"att_list_template", "att_list"},
                                                                {"minutes_template", "minutes"},
                                                                {"act_list_template", "act_list"},
                                                                {"clo_list_template", "clo_list"}};
    if (!c.has_table(QStringLiteral("settings")))
        return;
    for (const auto& [setting_key, report_key] : pairs) {
        const auto path = scalar_text(c, QStringLiteral("SELECT value FROM settings WHERE key = ?"),
                                      QString::fromLatin1(setting_key));
        if (!path || path->isEmpty())
            continue;
        const QFileInfo info(*path);
        if (!info.isFile())
            continue;
        // The full path is used for reading, but only the bare file name is stored with the data.
        store_template_file(c, QString::fromLatin1(report_key), info.absoluteFilePath(), info.fileName());
    }
}

void project_status_order(Connection& c)
{
    // A new table starts empty, and the updates below then match nothing. This step inserts only
    // "In Progress" and "Resolved"; "Open" and "Closed" come from the set-up script.
    if (!c.has_table(QStringLiteral("action_statuses"))) {
        c.execute_script(QStringLiteral("CREATE TABLE action_statuses (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                        "status_text TEXT NOT NULL UNIQUE, display_order INTEGER)"));
    }
    add_column_if_missing(c, QStringLiteral("action_statuses"), QStringLiteral("display_order"), QStringLiteral("INTEGER"));
    // The two inserts are skipped where the text already exists, so an older "In Progress" without
    // an order is not given 2 here but is handled by the final update.
    c.execute_script(QStringLiteral("UPDATE action_statuses SET display_order = 1 WHERE status_text = 'Open';"
                                    "UPDATE action_statuses SET display_order = 4 WHERE status_text = 'Closed';"
                                    "INSERT OR IGNORE INTO action_statuses (status_text, display_order) "
                                    "VALUES ('In Progress', 2);"
                                    "INSERT OR IGNORE INTO action_statuses (status_text, display_order) "
                                    "VALUES ('Resolved', 3);"));
    // The highest order is read once, before any row is given one.
    const qint64 highest =
        scalar_int(c, QStringLiteral("SELECT COALESCE(MAX(display_order), 0) FROM action_statuses")).value_or(0);
    // Adding the id puts the remaining statuses after the ordered ones and in creation order. With
    // a highest order of 4, custom statuses with ids 3 and 6 get 7 and 10.
    exec(c, QStringLiteral("UPDATE action_statuses SET display_order = ? + id WHERE display_order IS NULL"), highest);
}

void project_risk_tables(Connection& c)
{
    // This uses today's schema and not that of 26.09.08, so the next step,
    // criteria_category_codes, finds its column present in a newly made table and returns.
    create_risk_ranking_tables(c);
}

void project_cause_likelihood(Connection& c)
{
    // The column is null in existing causes, which means no likelihood has been chosen, and
    // deleting a level sets it back to null.
    add_column_if_missing(c, QStringLiteral("causes"), QStringLiteral("likelihood_level_id"),
                          QStringLiteral("INTEGER REFERENCES risk_likelihood_levels(id) ON DELETE SET NULL"));
}

void project_staged_ratings(Connection& c)
{
    // With stage in the UNIQUE key a category can have one rating per stage. The step to 26.09.13
    // looks for that column. If set-up has already made the table in today's shape, this statement
    // changes nothing and the later step leaves it alone.
    c.execute_script(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS consequence_category_ratings ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "consequence_id INTEGER NOT NULL REFERENCES consequences(id) ON DELETE CASCADE, "
        "category_id INTEGER NOT NULL REFERENCES risk_criteria_categories(id) ON DELETE CASCADE, "
        "stage TEXT NOT NULL, "
        "consequence_level_id INTEGER REFERENCES risk_consequence_levels(id) ON DELETE SET NULL, "
        "UNIQUE (consequence_id, category_id, stage))"));
}

void project_risk_template(Connection& c)
{
    c.execute_script(QString::fromLatin1(REPORT_TEMPLATES_TABLE));
    // A row whose template_data is null counts as having no template, so it is replaced by the
    // supplied document. A stored template is kept.
    const bool has_template =
        scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM report_templates WHERE report_key = 'risk_rank' "
                                     "AND template_data IS NOT NULL"))
            .value_or(0)
        > 0;
    const QString path = data_path(QStringLiteral("reports/templates/riskranking.docx"));
    if (!has_template && QFileInfo(path).isFile())
        store_template_file(c, QStringLiteral("risk_rank"), path, QStringLiteral("riskranking.docx"));

    if (!c.has_table(QStringLiteral("settings")))
        return;
    // The key is counted, not its value, so even an empty risk_rank_output is respected. Only when
    // the key is absent does it take over a non-empty minutes_output.
    const bool has_output =
        scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM settings WHERE key = 'risk_rank_output'")).value_or(0) > 0;
    const auto minutes = scalar_text(c, QStringLiteral("SELECT value FROM settings WHERE key = 'minutes_output'"));
    if (!has_output && minutes && !minutes->isEmpty())
        exec(c, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('risk_rank_output', ?)"), *minutes);
}

void project_likelihood_after(Connection& c)
{
    add_column_if_missing(c, QStringLiteral("consequences"), QStringLiteral("likelihood_after_level_id"),
                          QStringLiteral("INTEGER REFERENCES risk_likelihood_levels(id) ON DELETE SET NULL"));
    // The stage column marks the old shape. A table without it is already in today's form and
    // keeps its ratings.
    if (c.has_column(QStringLiteral("consequence_category_ratings"), QStringLiteral("stage"))) {
        // Staged ratings cannot be mapped onto one rating per category: they are discarded.
        c.execute_script(QStringLiteral("DROP TABLE consequence_category_ratings"));
        c.execute_script(QString::fromLatin1(TODAY_RATINGS_TABLE));
    }
}

// ---- main database steps ------------------------------------------------------------------------

void main_default_matrix(Connection& c)
{
    // A database with even one ranking list is left as it is, so the default matrix is not added
    // beside the user's own.
    const qint64 lists = scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM risk_ranking_lists")).value_or(0);
    if (lists > 0)
        return;
    // Databases this old may predate the lists' order column that the seed writes.
    add_column_if_missing(c, QStringLiteral("risk_ranking_lists"), QStringLiteral("display_order"),
                          QStringLiteral("INTEGER"));
    seed_default_risk_ranking(c);
}

void main_list_order(Connection& c)
{
    add_column_if_missing(c, QStringLiteral("risk_ranking_lists"), QStringLiteral("display_order"),
                          QStringLiteral("INTEGER"));
    // Lists without an order take their id, which keeps them in creation order; orders already set
    // are not changed.
    c.execute_script(QStringLiteral("UPDATE risk_ranking_lists SET display_order = id WHERE display_order IS NULL"));
    for (const QString& table : {QStringLiteral("risk_consequence_levels"), QStringLiteral("risk_probability_levels"),
                                QStringLiteral("risk_likelihood_levels"), QStringLiteral("risk_severity_levels")}) {
        // Checked per table because not every database has all four, and because a repeated DROP
        // COLUMN would raise.
        if (c.has_table(table) && c.has_column(table, QStringLiteral("rank_no")))
            c.execute_script(QStringLiteral("ALTER TABLE %1 DROP COLUMN rank_no").arg(table));
    }
}

// Gives each list without categories a set taken from the names its criteria use. Known names come
// first in the default order and the rest follow sorted: criteria for Reputation, Business, Assets
// and People give People, Business, Assets, Reputation, numbered 1 to 4 if the maximum allows that
// many.
void main_list_categories(Connection& c)
{
    QList<qint64> list_ids;
    {
        // The ids are collected before the loop, in a block of their own, so that this query is
        // out of scope when the inserts begin.
        Query q(c, QStringLiteral("SELECT id FROM risk_ranking_lists ORDER BY id"));
        while (q.next())
            list_ids << q.int64(0);
    }
    const QStringList defaults{QStringLiteral("People"), QStringLiteral("Environment"), QStringLiteral("Business")};
    for (qint64 list_id : list_ids) {
        if (scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM risk_criteria_categories WHERE list_id = ?"), list_id)
                .value_or(0)
            > 0)
            continue;
        QStringList used;
        Query q(c, QStringLiteral("SELECT DISTINCT rc.category FROM risk_consequence_criteria rc "
                                  "JOIN risk_consequence_levels cl ON cl.id = rc.consequence_level_id "
                                  "WHERE cl.list_id = ?"));
        q.bind_all(list_id);
        while (q.next())
            used << q.text(0);
        QStringList names;
        for (const QString& name : defaults)
            if (used.contains(name))
                names << name;
        QStringList others;
        for (const QString& name : used)
            if (!defaults.contains(name))
                others << name;
        // QString compares by character code, so capitals sort before small letters: "Reputation"
        // comes before "assets".
        std::sort(others.begin(), others.end());
        names += others;
        // A list without any criteria gets all three defaults; otherwise a default that no
        // criterion uses is left out.
        if (used.isEmpty())
            names = defaults;
        // The cut falls on the end of the list, so the sorted extra names are dropped before the
        // defaults.
        names = names.mid(0, MAX_RISK_CRITERIA_CATEGORIES);
        int order = 0;
        for (const QString& name : names)
            exec(c, QStringLiteral("INSERT INTO risk_criteria_categories (list_id, name, display_order) VALUES (?, ?, ?)"),
                 list_id, name, ++order);
    }
}

// Gives the labels of the steps that were committed, which is an empty list when the file was up
// to date. Steps must be in rising order of to_version, because current moves forward with each
// one and a step listed too late would be skipped.
QStringList run_steps(Connection& connection, const std::vector<UpgradeStep>& steps, const QString& target,
                      const QString& unversioned)
{
    try {
        QString current = get_version(connection).value_or(unversioned);
        QStringList labels;
        for (const UpgradeStep& step : steps) {
            // Only to_version is compared, so gaps between steps do no harm. A file at 26.06.02
            // with target 26.09.04 runs the steps to 26.06.03, 26.07.02, 26.09.02 and 26.09.04 and
            // no others. For a file newer than the target no step runs.
            if (compare_versions(step.to_version, current) <= 0 || compare_versions(step.to_version, target) > 0)
                continue;
            // Each step and its version stamp land together, so a failed step leaves the file at
            // the previous step and the next attempt resumes there.
            Transaction transaction(connection);
            step.change(connection);
            // Written with exec and not set_setting, which reports failure as a bool: an error
            // here has to raise so that the step is undone with its stamp.
            exec(connection, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('version', ?)"),
                 step.to_version);
            transaction.commit();
            labels << step.label();
            current = step.to_version;
        }
        // Versions without a schema change have no step, so the stamp is moved up to the target
        // here. It is never moved down, so a file from a newer program keeps its version.
        if (compare_versions(current, target) < 0)
            exec(connection, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('version', ?)"),
                 target);
        return labels;
    } catch (const std::exception& e) {
        // Rolled back before logging, so that the log entry written through the same connection is
        // not lost with the failed work.
        connection.rollback();
        // The list is recognised by the address of its data. This works because both step
        // functions return a reference to a static vector; passing a copy of the main list would
        // log under the project's name.
        log_error(connection, QStringLiteral("db_upgrade"),
                  steps.data() == MAIN_UPGRADE_STEPS().data() ? QStringLiteral("upgrade_main_database")
                                                              : QStringLiteral("upgrade_project_database"),
                  error_text(e));
        throw;
    }
}

void ensure_settings_table(Connection& c)
{
    c.execute_script(QStringLiteral("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)"));
}

} // namespace

// Append new steps at the end with a higher to_version. Do not change a released step to suit a
// newer schema, because files already past it will not run it again.
const std::vector<UpgradeStep>& UPGRADE_STEPS()
{
    static const std::vector<UpgradeStep> steps{
        {QStringLiteral("26.05.0"), QStringLiteral("26.06.0"), project_drawing_annotations},
        {QStringLiteral("26.06.0"), QStringLiteral("26.06.01"), project_annotation_rotation},
        {QStringLiteral("26.06.01"), QStringLiteral("26.06.02"), project_document_annotations},
        {QStringLiteral("26.06.02"), QStringLiteral("26.06.03"), project_annotation_lines},
        {QStringLiteral("26.07.01"), QStringLiteral("26.07.02"), project_attachment_annotations},
        {QStringLiteral("26.07.02"), QStringLiteral("26.09.02"), project_embed_templates},
        {QStringLiteral("26.09.03"), QStringLiteral("26.09.04"), project_status_order},
        {QStringLiteral("26.09.07"), QStringLiteral("26.09.08"), project_risk_tables},
        {QStringLiteral("26.09.08"), QStringLiteral("26.09.09"), criteria_category_codes},
        {QStringLiteral("26.09.09"), QStringLiteral("26.09.10"), project_cause_likelihood},
        {QStringLiteral("26.09.10"), QStringLiteral("26.09.11"), project_staged_ratings},
        {QStringLiteral("26.09.11"), QStringLiteral("26.09.12"), project_risk_template},
        {QStringLiteral("26.09.12"), QStringLiteral("26.09.13"), project_likelihood_after},
    };
    return steps;
}

// Here the order also carries data: the default matrix is seeded first, then lists are ordered,
// then lists without categories receive them, and only then are codes matched to category names.
const std::vector<UpgradeStep>& MAIN_UPGRADE_STEPS()
{
    static const std::vector<UpgradeStep> steps{
        {QStringLiteral("26.09.04"), QStringLiteral("26.09.05"), main_default_matrix},
        {QStringLiteral("26.09.05"), QStringLiteral("26.09.06"), main_list_order},
        {QStringLiteral("26.09.06"), QStringLiteral("26.09.07"), main_list_categories},
        {QStringLiteral("26.09.08"), QStringLiteral("26.09.09"), criteria_category_codes},
    };
    return steps;
}

QStringList upgrade_project_database(Connection& connection, const QString& target)
{
    // The version stamp needs somewhere to go even in the oldest files.
    ensure_settings_table(connection);
    // A project file without a stamp is taken to be at 26.05.0, where the first step starts, so it
    // gets every step up to the target.
    return run_steps(connection, UPGRADE_STEPS(), target, QStringLiteral("26.05.0"));
}

// The settings table must already exist, as it does after setup_main_database; unlike the project
// version, this function does not create it. An unstamped database counts as 0.0, below the first
// step, and so runs all of them up to the target.
QStringList upgrade_main_database(Connection& connection, const QString& target)
{
    return run_steps(connection, MAIN_UPGRADE_STEPS(), target, QStringLiteral("0.0"));
}

} // namespace tolvane
