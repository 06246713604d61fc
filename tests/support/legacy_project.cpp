/*
 * Builds a small SQLite project file in an early table layout, complete with linked sample rows. A
 * fixed script creates the tables and fills all of them except settings; the function then adds
 * the settings rows, the only content that depends on the caller. The script has to run first
 * because it creates the settings table those inserts need, and the connection is closed last.
 * Several ids are written out with gaps, such as client 7, drawings 3 and 5 and statuses 1, 2 and
 * 5, so code that renumbers rows while copying them gives visibly different ids.
 */
#include "legacy_project.h"

#include "core/connection.h"

namespace tolvane::test {

namespace {

// The study tables as the first released version wrote them: no annotations, no templates, no risk
// ranking, statuses without order, error log without unit and function.
const char* const OLDEST_SHAPE = R"SQL(
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE project_info (id INTEGER PRIMARY KEY, client_id INTEGER, project_number TEXT, project_name TEXT,
    description TEXT, location TEXT, facility TEXT, review_type TEXT, minutes_doc_number TEXT);
CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, short_name TEXT NOT NULL, full_name TEXT, address TEXT,
    contact_person TEXT, email TEXT, phone TEXT, logo BLOB, guid TEXT UNIQUE);
CREATE TABLE general_notes (id INTEGER PRIMARY KEY AUTOINCREMENT, note_text TEXT);
CREATE TABLE participants (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, designation TEXT, company TEXT,
    email TEXT, phone_number TEXT);
CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT, start_time TEXT, end_time TEXT, venue TEXT);
CREATE TABLE session_attendance (id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER REFERENCES sessions(id) ON DELETE CASCADE,
    participant_id INTEGER REFERENCES participants(id) ON DELETE CASCADE,
    status TEXT DEFAULT 'Present', mode TEXT DEFAULT 'In Person', participation TEXT DEFAULT 'Full time',
    UNIQUE (session_id, participant_id));
CREATE TABLE drawings (id INTEGER PRIMARY KEY AUTOINCREMENT, drawing_number TEXT NOT NULL, revision TEXT,
    title TEXT, pdf_data BLOB);
CREATE TABLE documents (id INTEGER PRIMARY KEY AUTOINCREMENT, document_number TEXT NOT NULL, revision TEXT,
    description TEXT, pdf_data BLOB);
CREATE TABLE nodes (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, description TEXT);
CREATE TABLE node_notes (id INTEGER PRIMARY KEY AUTOINCREMENT, node_id INTEGER REFERENCES nodes(id) ON DELETE CASCADE,
    note_text TEXT);
CREATE TABLE node_deviations (id INTEGER PRIMARY KEY AUTOINCREMENT,
    node_id INTEGER REFERENCES nodes(id) ON DELETE CASCADE, deviation_text TEXT NOT NULL, display_order INTEGER);
CREATE TABLE node_drawings (node_id INTEGER REFERENCES nodes(id) ON DELETE CASCADE,
    drawing_id INTEGER REFERENCES drawings(id) ON DELETE CASCADE, PRIMARY KEY (node_id, drawing_id));
CREATE TABLE causes (id INTEGER PRIMARY KEY AUTOINCREMENT,
    deviation_id INTEGER REFERENCES node_deviations(id) ON DELETE CASCADE, cause_text TEXT NOT NULL);
CREATE TABLE consequences (id INTEGER PRIMARY KEY AUTOINCREMENT,
    cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE, consequence_text TEXT NOT NULL);
CREATE TABLE safeguards (id INTEGER PRIMARY KEY AUTOINCREMENT,
    cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE, safeguard_text TEXT NOT NULL);
CREATE TABLE action_statuses (id INTEGER PRIMARY KEY AUTOINCREMENT, status_text TEXT NOT NULL UNIQUE);
CREATE TABLE actions (id INTEGER PRIMARY KEY AUTOINCREMENT, action_text TEXT,
    responsible_id INTEGER REFERENCES participants(id), due_date TEXT,
    status_id INTEGER REFERENCES action_statuses(id), action_num INTEGER);
CREATE TABLE cause_actions (cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE,
    action_id INTEGER REFERENCES actions(id) ON DELETE CASCADE, PRIMARY KEY (cause_id, action_id));
CREATE TABLE review_notes (id INTEGER PRIMARY KEY AUTOINCREMENT,
    cause_id INTEGER REFERENCES causes(id) ON DELETE CASCADE, note_text TEXT NOT NULL);
CREATE TABLE action_closeouts (id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER UNIQUE REFERENCES actions(id) ON DELETE CASCADE, doc_number TEXT, revision TEXT, response TEXT,
    originator_id INTEGER REFERENCES participants(id), reviewer_id INTEGER REFERENCES participants(id),
    approver_id INTEGER REFERENCES participants(id), client_approver_id INTEGER REFERENCES participants(id));
CREATE TABLE action_closeout_notes (id INTEGER PRIMARY KEY AUTOINCREMENT,
    closeout_id INTEGER REFERENCES action_closeouts(id) ON DELETE CASCADE, note_text TEXT NOT NULL);
CREATE TABLE action_closeout_attachments (id INTEGER PRIMARY KEY AUTOINCREMENT,
    closeout_id INTEGER REFERENCES action_closeouts(id) ON DELETE CASCADE, document_number TEXT NOT NULL,
    revision TEXT, description TEXT, pdf_data BLOB);
CREATE TABLE minutes_revs (id INTEGER PRIMARY KEY AUTOINCREMENT, Revision TEXT, description TEXT, originator TEXT,
    reviewer TEXT, approver TEXT, org_date TEXT, client_approver TEXT, client_date TEXT, rev_order INTEGER);
CREATE TABLE errorlogs (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT, message TEXT);

INSERT INTO project_info (id, project_number, project_name, review_type) VALUES (1, 'P-1001', 'Crude Unit', 'HAZOP');
INSERT INTO clients (id, short_name, full_name, guid) VALUES (7, 'ACME', 'Acme Refining', 'a1b2c3');
UPDATE project_info SET client_id = 7 WHERE id = 1;
INSERT INTO general_notes (note_text) VALUES ('Kick-off held on site');
INSERT INTO participants (id, name, designation, company) VALUES (1, 'R. Okafor', 'Facilitator', 'Acme');
INSERT INTO sessions (id, date, venue) VALUES (1, '2026-05-04', 'Control room');
INSERT INTO session_attendance (session_id, participant_id) VALUES (1, 1);
INSERT INTO drawings (id, drawing_number, revision, title, pdf_data) VALUES (3, 'PID-001', 'B', 'Feed', X'25504446');
INSERT INTO drawings (id, drawing_number) VALUES (5, 'PID-002');
INSERT INTO documents (id, document_number, pdf_data) VALUES (1, 'DOC-1', X'25504446');
INSERT INTO nodes (id, name) VALUES (1, 'Node 1');
INSERT INTO node_notes (node_id, note_text) VALUES (1, 'Design pressure 10 barg');
INSERT INTO node_deviations (id, node_id, deviation_text, display_order) VALUES (1, 1, 'No Flow', 1);
INSERT INTO node_drawings (node_id, drawing_id) VALUES (1, 3);
INSERT INTO causes (id, deviation_id, cause_text) VALUES (1, 1, 'Pump trips');
INSERT INTO consequences (id, cause_id, consequence_text) VALUES (1, 1, 'Loss of feed to heater');
INSERT INTO safeguards (cause_id, safeguard_text) VALUES (1, 'Low flow alarm');
INSERT INTO action_statuses (id, status_text) VALUES (1, 'Open');
INSERT INTO action_statuses (id, status_text) VALUES (2, 'Closed');
INSERT INTO action_statuses (id, status_text) VALUES (5, 'Deferred');
INSERT INTO actions (id, action_text, responsible_id, status_id, action_num) VALUES (1, 'Check trip logic', 1, 1, 1);
INSERT INTO cause_actions (cause_id, action_id) VALUES (1, 1);
INSERT INTO review_notes (cause_id, note_text) VALUES (1, 'Spare pump on auto-start');
INSERT INTO action_closeouts (id, action_id, response, originator_id) VALUES (1, 1, 'Done', 1);
INSERT INTO action_closeout_notes (closeout_id, note_text) VALUES (1, 'Verified');
INSERT INTO action_closeout_attachments (closeout_id, document_number) VALUES (1, 'ATT-1');
INSERT INTO minutes_revs (Revision, description, rev_order) VALUES ('A', 'Issued for review', 1);
INSERT INTO errorlogs (timestamp, message) VALUES ('2026-05-01 10:00:00', 'old failure');
)SQL";

} // namespace

// Expects `path` to hold none of these tables yet: the script uses plain CREATE TABLE, which
// SQLite refuses for a table that exists. The arguments change only the settings rows. With
// version "26.05.0" and a template path the table ends up with three rows; with std::nullopt and
// no template it holds just minutes_output. The study rows are the same in each case.
void create_legacy_project(const QString& path, const std::optional<QString>& version, const QString& template_path)
{
    Connection c = Connection::open(path);
    // Parents are inserted before the rows that refer to them, so the order also holds with
    // foreign keys enforced, and a new row has to keep to it. Node 1 has deviation 1, which has
    // cause 1; on that cause hang a consequence, a safeguard, a review note and the link to action
    // 1, which has its own closeout. project_info.client_id has no REFERENCES clause and is set by
    // an UPDATE once client 7 exists. Columns left out take their default or NULL: the attendance
    // row gets 'Present', while drawing 5 has no PDF data.
    c.execute_script(QString::fromLatin1(OLDEST_SHAPE));
    // Tests whether a version was passed, not whether it has text: an optional holding an empty
    // string still inserts the row. Only std::nullopt leaves the key out, which a reader sees as a
    // missing row rather than an empty value.
    if (version)
        exec(c, QStringLiteral("INSERT INTO settings (key, value) VALUES ('version', ?)"), *version);
    // Written whatever the arguments are, so settings is never empty, even in a file without a
    // version row.
    exec(c, QStringLiteral("INSERT INTO settings (key, value) VALUES ('minutes_output', '/srv/reports')"));
    // The default argument is a null QString, for which isEmpty() is true just as for "", so both
    // leave the key absent. The path is bound to the placeholder, so a quote in it needs no
    // escaping.
    if (!template_path.isEmpty())
        exec(c, QStringLiteral("INSERT INTO settings (key, value) VALUES ('minutes_template', ?)"), template_path);
    // Closed before returning, so the caller can open, copy or change the file without this
    // connection still on it.
    c.close();
}

} // namespace tolvane::test
