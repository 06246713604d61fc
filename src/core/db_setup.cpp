/*
 * Holds the SQL schema of the main database and of project files, and runs it to create a file or
 * fill in what an existing one lacks. Both set-up functions work inside one transaction, use
 * statements that can be repeated, and finish by stamping a version if none is there. The risk
 * ranking tables are shared by both kinds of file. Existing tables are not reshaped by the CREATE
 * statements, so a new column also needs add_column_if_missing here or a step in the upgrade code.
 * Project failures are logged to the main database, while a failure of the main database itself
 * goes to the diagnostic output.
 */
#include "db_setup.h"

#include "db_operations/settings.h"
#include "error_log.h"
#include "paths.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

// IF NOT EXISTS leaves a table that is already there exactly as it is, whatever columns it has. A
// column added to this text therefore reaches new files only, and existing ones need an upgrade
// step as well.
const char* const MAIN_TABLES_BEFORE_RISK = R"SQL(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS clients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    short_name TEXT NOT NULL UNIQUE,
    full_name TEXT,
    address TEXT,
    contact_person TEXT,
    email TEXT,
    phone TEXT,
    logo BLOB,
    guid TEXT UNIQUE
);
CREATE TABLE IF NOT EXISTS deviation_lists (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    review_type TEXT
);
CREATE TABLE IF NOT EXISTS deviations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES deviation_lists(id) ON DELETE CASCADE,
    deviation_text TEXT NOT NULL,
    display_order INTEGER
);
)SQL";

// The UNIQUE on review_type is what lets the fallback seed use INSERT OR IGNORE. The NOCASE key of
// user_dictionary makes words that differ only in ASCII letter case count as one.
const char* const MAIN_TABLES_AFTER_RISK = R"SQL(
CREATE TABLE IF NOT EXISTS review_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    review_type TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS review_type_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    review_type_id INTEGER NOT NULL REFERENCES review_types(id) ON DELETE CASCADE,
    label TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS errorlogs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT DEFAULT CURRENT_TIMESTAMP,
    unit TEXT,
    function TEXT,
    message TEXT
);
CREATE TABLE IF NOT EXISTS recent_files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL UNIQUE,
    last_opened TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS user_dictionary (
    word TEXT PRIMARY KEY COLLATE NOCASE,
    added_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
)SQL";

// Deleting a ranking list cascades to its categories and levels, and from the consequence and
// likelihood levels on to the criteria and matrix cells. Deleting a severity level only blanks the
// cells that used it. risk_consequence_criteria holds its category as text, not as a reference to
// risk_criteria_categories, so no foreign key carries a renamed category over to it.
const char* const RISK_RANKING_TABLES = R"SQL(
CREATE TABLE IF NOT EXISTS risk_ranking_lists (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    display_order INTEGER
);
CREATE TABLE IF NOT EXISTS risk_criteria_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    code TEXT,
    display_order INTEGER,
    UNIQUE (list_id, name)
);
CREATE TABLE IF NOT EXISTS risk_consequence_levels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    description TEXT,
    display_order INTEGER
);
CREATE TABLE IF NOT EXISTS risk_likelihood_levels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    frequency TEXT,
    description TEXT,
    display_order INTEGER
);
CREATE TABLE IF NOT EXISTS risk_severity_levels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    list_id INTEGER NOT NULL REFERENCES risk_ranking_lists(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    color TEXT,
    display_order INTEGER
);
CREATE TABLE IF NOT EXISTS risk_consequence_criteria (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    consequence_level_id INTEGER NOT NULL REFERENCES risk_consequence_levels(id) ON DELETE CASCADE,
    category TEXT NOT NULL,
    criteria_text TEXT,
    UNIQUE (consequence_level_id, category)
);
CREATE TABLE IF NOT EXISTS risk_matrix_cells (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    consequence_level_id INTEGER NOT NULL REFERENCES risk_consequence_levels(id) ON DELETE CASCADE,
    likelihood_level_id INTEGER NOT NULL REFERENCES risk_likelihood_levels(id) ON DELETE CASCADE,
    severity_level_id INTEGER REFERENCES risk_severity_levels(id) ON DELETE SET NULL,
    UNIQUE (consequence_level_id, likelihood_level_id)
);
)SQL";

// Annotation tables share one shape; only the owner column differs.
QString annotation_table_sql(const QString& table, const QString& owner_column, const QString& owner_table)
{
    // Table and column names cannot be bound as SQL parameters, so they are put into the text;
    // pass constants only. The three-string arg() fills %1 to %3 in one pass, so a "%" inside one
    // value is not expanded again. x2, y2 and arrow may be null, unlike the first point x and y.
    return QStringLiteral(R"SQL(
CREATE TABLE IF NOT EXISTS %1 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    %2 INTEGER NOT NULL REFERENCES %3(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    page_index INTEGER NOT NULL,
    x REAL NOT NULL,
    y REAL NOT NULL,
    x2 REAL,
    y2 REAL,
    arrow TEXT,
    text TEXT,
    colour TEXT,
    font_size REAL,
    rotation REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
)SQL")
        .arg(table, owner_column, owner_table);
}

// Unlike the main database, a project's clients table does not make short_name unique; only guid
// is. Deleting a session or a participant removes the matching attendance rows, and the UNIQUE
// pair allows one row per participant and session. project_info has a plain id because set-up
// inserts its row with id 1.
const char* const PROJECT_TABLES_1_TO_7 = R"SQL(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS project_info (
    id INTEGER PRIMARY KEY,
    client_id INTEGER,
    project_number TEXT,
    project_name TEXT,
    description TEXT,
    location TEXT,
    facility TEXT,
    review_type TEXT,
    minutes_doc_number TEXT
);
CREATE TABLE IF NOT EXISTS clients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    short_name TEXT NOT NULL,
    full_name TEXT,
    address TEXT,
    contact_person TEXT,
    email TEXT,
    phone TEXT,
    logo BLOB,
    guid TEXT UNIQUE
);
CREATE TABLE IF NOT EXISTS general_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    note_text TEXT
);
CREATE TABLE IF NOT EXISTS participants (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT,
    designation TEXT,
    company TEXT,
    email TEXT,
    phone_number TEXT
);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    date TEXT,
    start_time TEXT,
    end_time TEXT,
    venue TEXT
);
CREATE TABLE IF NOT EXISTS session_attendance (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER REFERENCES sessions(id) ON DELETE CASCADE,
    participant_id INTEGER REFERENCES participants(id) ON DELETE CASCADE,
    status TEXT DEFAULT 'Present',
    mode TEXT DEFAULT 'In Person',
    participation TEXT DEFAULT 'Full time',
    UNIQUE (session_id, participant_id)
);
CREATE TABLE IF NOT EXISTS drawings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    drawing_number TEXT NOT NULL,
    revision TEXT,
    title TEXT,
    pdf_data BLOB,
    display_order INTEGER
);
)SQL";

// report_key is the primary key, so a project keeps one template per report, and storing another
// with INSERT OR REPLACE overwrites it.
const char* const PROJECT_TABLES_10_11 = R"SQL(
CREATE TABLE IF NOT EXISTS documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    document_number TEXT NOT NULL,
    revision TEXT,
    description TEXT,
    pdf_data BLOB
);
CREATE TABLE IF NOT EXISTS report_templates (
    report_key TEXT PRIMARY KEY,
    filename TEXT,
    template_data BLOB,
    updated_at TEXT
);
)SQL";

// Deletes run down the tree: a node takes its deviations, their causes, and the consequences,
// safeguards and review notes below them. Actions are not part of that tree; deleting a cause
// removes only its cause_actions links. References to participants have no ON DELETE rule, so with
// foreign keys on, a participant named by an action or a close-out cannot be deleted. The default
// statuses are ignored where the text exists, so a changed display_order survives, but a deleted
// default returns at the next set-up.
const char* const PROJECT_TABLES_15_TO_25 = R"SQL(
CREATE TABLE IF NOT EXISTS nodes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT
);
CREATE TABLE IF NOT EXISTS node_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    node_id INTEGER REFERENCES nodes(id) ON DELETE CASCADE,
    note_text TEXT
);
CREATE TABLE IF NOT EXISTS node_deviations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    node_id INTEGER REFERENCES nodes(id) ON DELETE CASCADE,
    deviation_text TEXT NOT NULL,
    display_order INTEGER
);
CREATE TABLE IF NOT EXISTS node_drawings (
    node_id INTEGER REFERENCES nodes(id) ON DELETE CASCADE,
    drawing_id INTEGER REFERENCES drawings(id) ON DELETE CASCADE,
    PRIMARY KEY (node_id, drawing_id)
);
CREATE TABLE IF NOT EXISTS causes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    deviation_id INTEGER REFERENCES node_deviations(id) ON DELETE CASCADE,
    cause_text TEXT NOT NULL,
    likelihood_level_id INTEGER REFERENCES risk_likelihood_levels(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS consequences (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE,
    consequence_text TEXT NOT NULL,
    likelihood_after_level_id INTEGER REFERENCES risk_likelihood_levels(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS consequence_category_ratings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    consequence_id INTEGER NOT NULL REFERENCES consequences(id) ON DELETE CASCADE,
    category_id INTEGER NOT NULL REFERENCES risk_criteria_categories(id) ON DELETE CASCADE,
    consequence_level_id INTEGER REFERENCES risk_consequence_levels(id) ON DELETE SET NULL,
    UNIQUE (consequence_id, category_id)
);
CREATE TABLE IF NOT EXISTS safeguards (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE,
    safeguard_text TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_text TEXT,
    responsible_id INTEGER REFERENCES participants(id),
    due_date TEXT,
    status_id INTEGER REFERENCES action_statuses(id),
    action_num INTEGER
);
CREATE TABLE IF NOT EXISTS cause_actions (
    cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE,
    action_id INTEGER REFERENCES actions(id) ON DELETE CASCADE,
    PRIMARY KEY (cause_id, action_id)
);
CREATE TABLE IF NOT EXISTS review_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE,
    note_text TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS action_statuses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    status_text TEXT NOT NULL UNIQUE,
    display_order INTEGER
);
INSERT OR IGNORE INTO action_statuses (status_text, display_order) VALUES ('Open', 1);
INSERT OR IGNORE INTO action_statuses (status_text, display_order) VALUES ('In Progress', 2);
INSERT OR IGNORE INTO action_statuses (status_text, display_order) VALUES ('Resolved', 3);
INSERT OR IGNORE INTO action_statuses (status_text, display_order) VALUES ('Closed', 4);
CREATE TABLE IF NOT EXISTS action_closeouts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER UNIQUE REFERENCES actions(id) ON DELETE CASCADE,
    doc_number TEXT,
    revision TEXT,
    response TEXT,
    originator_id INTEGER REFERENCES participants(id),
    reviewer_id INTEGER REFERENCES participants(id),
    approver_id INTEGER REFERENCES participants(id),
    client_approver_id INTEGER REFERENCES participants(id)
);
CREATE TABLE IF NOT EXISTS action_closeout_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    closeout_id INTEGER REFERENCES action_closeouts(id) ON DELETE CASCADE,
    note_text TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS action_closeout_attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    closeout_id INTEGER REFERENCES action_closeouts(id) ON DELETE CASCADE,
    document_number TEXT NOT NULL,
    revision TEXT,
    description TEXT,
    pdf_data BLOB
);
)SQL";

// SQLite makes no index for a foreign key column by itself. Without these, looking up the rows
// under one deviation or cause, and cascading a delete to them, could mean scanning whole tables.
const char* const WORKSHEET_INDEXES = R"SQL(
CREATE INDEX IF NOT EXISTS idx_causes_deviation_id ON causes (deviation_id);
CREATE INDEX IF NOT EXISTS idx_consequences_cause_id ON consequences (cause_id);
CREATE INDEX IF NOT EXISTS idx_safeguards_cause_id ON safeguards (cause_id);
CREATE INDEX IF NOT EXISTS idx_cause_actions_cause_id ON cause_actions (cause_id);
CREATE INDEX IF NOT EXISTS idx_review_notes_cause_id ON review_notes (cause_id);
)SQL";

// The review page's pick lists count how often each text and action is used across the whole study;
// these keep that to an index scan on large studies.
const char* const PICK_LIST_INDEXES = R"SQL(
CREATE INDEX IF NOT EXISTS idx_causes_text ON causes (cause_text);
CREATE INDEX IF NOT EXISTS idx_consequences_text ON consequences (consequence_text);
CREATE INDEX IF NOT EXISTS idx_safeguards_text ON safeguards (safeguard_text);
CREATE INDEX IF NOT EXISTS idx_cause_actions_action_id ON cause_actions (action_id);
)SQL";

// The timestamp has no default here, unlike errorlogs in the main database, so a row inserted
// without one holds null.
const char* const PROJECT_TABLES_31_32 = R"SQL(
CREATE TABLE IF NOT EXISTS minutes_revs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    Revision TEXT,
    description TEXT,
    originator TEXT,
    reviewer TEXT,
    approver TEXT,
    org_date TEXT,
    client_approver TEXT,
    client_date TEXT,
    rev_order INTEGER
);
CREATE TABLE IF NOT EXISTS errorlogs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT,
    unit TEXT,
    function TEXT,
    message TEXT
);
)SQL";

// Used when the seed asset is absent, so that a new main database still offers review types.
const char* const FALLBACK_REVIEW_TYPES[] = {"HAZOP", "HAZID", "CHAZOP", "EHAZOP", "What-if", "HRA"};

// Called for a new main database only, inside the transaction of setup_main_database. Anything
// raised here undoes the whole build, and the caller then deletes the file.
void seed_main_database(Connection& connection)
{
    const QString seed_path = resource_path(QStringLiteral("assets/seed_data.sql"));
    QFile file(seed_path);
    // A missing asset is not an error: the review types go in and the other tables keep no seed
    // rows. An asset that exists but cannot be opened raises instead, since going on would leave a
    // database that is never seeded properly.
    if (!file.exists()) {
        for (const char* type : FALLBACK_REVIEW_TYPES)
            exec(connection, QStringLiteral("INSERT OR IGNORE INTO review_types (review_type) VALUES (?)"),
                 QString::fromLatin1(type));
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(seed_path, file.errorString()).toStdString());
    QString script = QString::fromUtf8(file.readAll());
    // An editor may have saved the asset with a byte-order mark, which SQLite would take for SQL.
    if (script.startsWith(QChar(0xFEFF)))
        script.remove(0, 1);
    // The caller already holds the set-up transaction, so the asset runs inside it.
    connection.execute_script(script);
}

} // namespace

// Does nothing when the table is absent or the column is there, so it can be repeated. The
// definition must suit SQLite's ADD COLUMN on a table with rows: NOT NULL needs a non-null
// default, as in "REAL NOT NULL DEFAULT 0", and a REFERENCES column must default to null while
// foreign keys are on.
void add_column_if_missing(Connection& connection, const QString& table, const QString& column,
                           const QString& definition)
{
    if (connection.has_table(table) && !connection.has_column(table, column))
        connection.execute_script(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition));
}

// Used by both set-up functions and by the project upgrade step to 26.09.08. Whichever runs first
// creates the tables, and the later calls find them and change nothing.
void create_risk_ranking_tables(Connection& connection)
{
    connection.execute_script(QString::fromLatin1(RISK_RANKING_TABLES));
}

// Callers must check the result, because a failure is returned as an empty connection and not
// raised. Running it on an existing file adds missing tables but neither seeds again nor changes
// the version.
Connection setup_main_database(const QString& version)
{
    const QString path = main_db_path();
    // This must be read before the open below, which creates the file; afterwards every database
    // would look old and none would be seeded.
    const bool is_new = !QFileInfo::exists(path);
    // Declared outside the try block so that the handler can still close it.
    Connection connection;
    try {
        connection = Connection::open(path);
        // A new file is built in one transaction so that a failed seed leaves no half-made
        // database behind (which would never be seeded again).
        Transaction transaction(connection);
        connection.execute_script(QString::fromLatin1(MAIN_TABLES_BEFORE_RISK));
        create_risk_ranking_tables(connection);
        connection.execute_script(QString::fromLatin1(MAIN_TABLES_AFTER_RISK));
        // An existing file is not seeded, so rows the user has deleted do not come back at the
        // next start.
        if (is_new)
            seed_main_database(connection);
        // IGNORE keeps the stamp of an existing file. A database at 26.09.05 stays at 26.09.05
        // here, so upgrade_main_database can still tell which steps it lacks; REPLACE would make
        // it look current.
        exec(connection, QStringLiteral("INSERT OR IGNORE INTO settings (key, value) VALUES ('version', ?)"), version);
        transaction.commit();
        return connection;
    } catch (const std::exception& e) {
        // The error log lives in the database that has just failed, so the reason goes to the
        // diagnostic output instead.
        write_diagnostic_line(QStringLiteral("Error setting up main database: %1").arg(error_text(e)));
        // The connection is closed before the file is removed, because Windows refuses to delete a
        // file that is still open.
        connection.close();
        // Only a file created by this call is removed. An existing one holds the user's data and
        // stays, even though it could not be set up.
        if (is_new)
            QFile::remove(path);
        return Connection();
    }
}

// This only opens the file; setup_project_database creates the tables.
Connection connect_project_database(const QString& path)
{
    try {
        return Connection::open(path);
    } catch (const std::exception& e) {
        // The failure goes to the main database because there is no open project file to write to.
        // It is then raised again, so the caller must still handle it.
        log_error_to_main_db(QStringLiteral("db_setup"), QStringLiteral("connect_project_database"), error_text(e));
        throw;
    }
}

// The order of the scripts is not strictly parents first. SQLite accepts a REFERENCES clause to a
// table that does not exist yet and looks for the parent when rows are written, so it is enough
// that all tables exist by the commit.
void setup_project_database(Connection& connection, const QString& version)
{
    try {
        connection.execute_script(QStringLiteral("PRAGMA foreign_keys = ON"));
        Transaction transaction(connection);
        connection.execute_script(QString::fromLatin1(PROJECT_TABLES_1_TO_7));
        // Files from before drawings were ordered keep their creation order.
        add_column_if_missing(connection, QStringLiteral("drawings"), QStringLiteral("display_order"),
                              QStringLiteral("INTEGER"));
        // Only rows without an order are touched, so a repeated run keeps the user's arrangement.
        // A drawing with id 7 and no order gets 7, which places it by creation.
        connection.execute_script(QStringLiteral("UPDATE drawings SET display_order = id WHERE display_order IS NULL"));
        connection.execute_script(annotation_table_sql(QStringLiteral("drawing_annotations"),
                                                       QStringLiteral("drawing_id"), QStringLiteral("drawings")));
        connection.execute_script(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_drawing_annotations_drawing ON drawing_annotations (drawing_id)"));
        connection.execute_script(QString::fromLatin1(PROJECT_TABLES_10_11));
        create_risk_ranking_tables(connection);
        connection.execute_script(annotation_table_sql(QStringLiteral("document_annotations"),
                                                       QStringLiteral("document_id"), QStringLiteral("documents")));
        connection.execute_script(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_document_annotations_document ON document_annotations (document_id)"));
        // The parent table, action_closeout_attachments, is created by the next script but one
        // statement away from use: no annotation row is written in between.
        connection.execute_script(annotation_table_sql(QStringLiteral("action_closeout_attachment_annotations"),
                                                       QStringLiteral("attachment_id"),
                                                       QStringLiteral("action_closeout_attachments")));
        connection.execute_script(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_attachment_annotations_attachment "
                                                 "ON action_closeout_attachment_annotations (attachment_id)"));
        connection.execute_script(QString::fromLatin1(PROJECT_TABLES_15_TO_25));
        connection.execute_script(QString::fromLatin1(WORKSHEET_INDEXES));
        connection.execute_script(QString::fromLatin1(PROJECT_TABLES_31_32));
        // An errorlogs table that was already there is passed over by the CREATE above, so its
        // missing columns are added one by one. They are plain TEXT and read as null in existing
        // rows.
        for (const char* column : {"timestamp", "unit", "function", "message"})
            add_column_if_missing(connection, QStringLiteral("errorlogs"), QString::fromLatin1(column),
                                  QStringLiteral("TEXT"));
        // As in the main database, an existing stamp is kept so that the upgrade can read the
        // file's real version.
        exec(connection, QStringLiteral("INSERT OR IGNORE INTO settings (key, value) VALUES ('version', ?)"), version);
        // The project's details sit in one row with id 1. It is made empty here, and on later runs
        // the primary key makes IGNORE skip it, leaving the details as they are.
        connection.execute_script(QStringLiteral("INSERT OR IGNORE INTO project_info (id) VALUES (1)"));
        transaction.commit();
    } catch (const std::exception& e) {
        // The transaction object has gone out of scope by the time this handler runs, so the log
        // entry is no part of the work that failed. It goes to the main database, not to the
        // project file.
        log_error_to_main_db(QStringLiteral("db_setup"), QStringLiteral("setup_project_database"), error_text(e));
        throw;
    }
}

// Can be run on any project file that has the worksheet tables. It creates the pick list indexes
// too, which setup_project_database does not.
void migrate_add_indexes(Connection& connection)
{
    try {
        connection.execute_script(QString::fromLatin1(WORKSHEET_INDEXES));
        connection.execute_script(QString::fromLatin1(PICK_LIST_INDEXES));
        connection.commit();
    } catch (const std::exception& e) {
        // The failure is not raised, because indexes change only the speed of queries and not
        // their results; the project stays usable without them.
        log_error_to_main_db(QStringLiteral("db_setup"), QStringLiteral("migrate_add_indexes"), error_text(e));
    }
}

void vacuum_db(Connection& connection)
{
    try {
        // SQLite refuses VACUUM while a transaction is open, so pending work is committed first.
        // That work stays saved even if the compaction then fails.
        connection.commit();
        // VACUUM rebuilds the whole file through a temporary copy, so a project with large PDF
        // blobs needs free disk space to match.
        connection.execute_script(QStringLiteral("VACUUM"));
    } catch (const std::exception& e) {
        log_error_to_main_db(QStringLiteral("db_setup"), QStringLiteral("vacuum_db"), error_text(e));
        throw;
    }
}

// Written by hand in the order in which setup_project_database creates the tables. A table added
// to one of the project scripts must be added here as well, or checks built on this list will not
// notice when it is absent.
QStringList project_table_names()
{
    return {QStringLiteral("settings"),
            QStringLiteral("project_info"),
            QStringLiteral("clients"),
            QStringLiteral("general_notes"),
            QStringLiteral("participants"),
            QStringLiteral("sessions"),
            QStringLiteral("session_attendance"),
            QStringLiteral("drawings"),
            QStringLiteral("drawing_annotations"),
            QStringLiteral("documents"),
            QStringLiteral("report_templates"),
            QStringLiteral("risk_ranking_lists"),
            QStringLiteral("risk_criteria_categories"),
            QStringLiteral("risk_consequence_levels"),
            QStringLiteral("risk_likelihood_levels"),
            QStringLiteral("risk_severity_levels"),
            QStringLiteral("risk_consequence_criteria"),
            QStringLiteral("risk_matrix_cells"),
            QStringLiteral("document_annotations"),
            QStringLiteral("action_closeout_attachment_annotations"),
            QStringLiteral("nodes"),
            QStringLiteral("node_notes"),
            QStringLiteral("node_deviations"),
            QStringLiteral("node_drawings"),
            QStringLiteral("causes"),
            QStringLiteral("consequences"),
            QStringLiteral("consequence_category_ratings"),
            QStringLiteral("safeguards"),
            QStringLiteral("actions"),
            QStringLiteral("cause_actions"),
            QStringLiteral("review_notes"),
            QStringLiteral("action_statuses"),
            QStringLiteral("action_closeouts"),
            QStringLiteral("action_closeout_notes"),
            QStringLiteral("action_closeout_attachments"),
            QStringLiteral("minutes_revs"),
            QStringLiteral("errorlogs")};
}

// The first three are created directly in setup_project_database, the next five come from
// WORKSHEET_INDEXES and the last four from PICK_LIST_INDEXES. The last four appear only after
// migrate_add_indexes, so a file that has been through set-up alone does not have the full list.
QStringList project_index_names()
{
    return {QStringLiteral("idx_drawing_annotations_drawing"), QStringLiteral("idx_document_annotations_document"),
            QStringLiteral("idx_attachment_annotations_attachment"), QStringLiteral("idx_causes_deviation_id"),
            QStringLiteral("idx_consequences_cause_id"), QStringLiteral("idx_safeguards_cause_id"),
            QStringLiteral("idx_cause_actions_cause_id"), QStringLiteral("idx_review_notes_cause_id"),
            QStringLiteral("idx_causes_text"), QStringLiteral("idx_consequences_text"), QStringLiteral("idx_safeguards_text"),
            QStringLiteral("idx_cause_actions_action_id")};
}

} // namespace tolvane
