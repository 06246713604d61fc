/*
 * Reads the project database into plain rows of cells, one reader per sheet, along with the column
 * layouts, the sheet heading, the risk ranking tables and the list of entities whose PDFs can be
 * written. read_sheet_rows picks the reader by section key, and the cells of each row must stand
 * in the order excel_columns gives for the same key. Readers that need child records load them
 * once into hashes keyed by id and look them up while building rows, instead of running a query
 * per row. Nothing here writes to the database or to a workbook.
 */
#include "excel_sheet_rows.h"

#include "core/connection.h"
#include "core/db_operations/nodes.h"
#include "core/sql_text.h"
#include "pdf/pdf_file_names.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace tolvane {

namespace {

// Null and empty text come out alike, so the callers need to test for emptiness only.
QString opt(const Query& q, int column)
{
    return q.opt_text(column).value_or(QString());
}

// A null number stays an empty cell; read as an integer it could not be told from a real 0.
CellValue number_or_empty(const Query& q, int column)
{
    if (q.is_null(column))
        return {};
    return q.int64(column);
}

// Values of a second column grouped by the first (an id), in the statement's order.
QHash<qint64, QStringList> grouped(const Connection& project, const QString& sql)
{
    // The hash itself has no order, but each list in it keeps the order in which its rows arrive,
    // so the ORDER BY of the statement decides the order of lines within a cell.
    QHash<qint64, QStringList> groups;
    Query q(project, sql);
    while (q.next())
        groups[q.int64(0)].append(opt(q, 1));
    return groups;
}

// Each row is a label and a value. Labels are written even when their value is missing, so the
// sheet has the same fields for every project and only the number of note rows varies.
QList<SheetRow> project_rows(const Connection& project, const QString& project_file_path)
{
    QList<SheetRow> rows;
    const auto add = [&rows](const QString& label, const QString& value) { rows.append({label, value}); };
    // Starts as eight empty strings so that a project without an info row still yields blank
    // values. Slot 0 is not used: query column 0 goes to info[1], column 6 to info[7].
    QStringList info(8);
    {
        Query q(project, QStringLiteral("SELECT project_number, project_name, description, location, facility, "
                                        "review_type, minutes_doc_number FROM project_info WHERE id = 1"));
        if (q.next())
            for (int i = 0; i < 7; ++i)
                info[i + 1] = opt(q, i);
    }
    QString short_name;
    QString full_name;
    {
        // Read apart from the project fields because the inner join gives no row when no client is
        // set; in one statement that would lose the project fields as well.
        Query q(project, QStringLiteral("SELECT c.short_name, c.full_name FROM project_info p "
                                        "JOIN clients c ON c.id = p.client_id WHERE p.id = 1"));
        if (q.next()) {
            short_name = opt(q, 0);
            full_name = opt(q, 1);
        }
    }
    add(QStringLiteral("Client"), short_name);
    add(QStringLiteral("Client Full Name"), full_name);
    add(QStringLiteral("Project Number"), info[1]);
    add(QStringLiteral("Project Name"), info[2]);
    add(QStringLiteral("Description"), info[3]);
    add(QStringLiteral("Location"), info[4]);
    add(QStringLiteral("Facility"), info[5]);
    add(QStringLiteral("Review Type"), info[6]);
    add(QStringLiteral("Minutes Doc Number"), info[7]);
    add({}, {});
    add(QStringLiteral("General Notes"), {});
    {
        Query q(project, QStringLiteral("SELECT note_text FROM general_notes ORDER BY id"));
        int index = 0;
        while (q.next())
            add(QStringLiteral("Note %1").arg(++index), opt(q, 0));
        // The index counts the notes written, so 0 here means the table was empty and a
        // placeholder takes their place.
        if (index == 0)
            add({}, QStringLiteral("(none)"));
    }
    add({}, {});
    add(QStringLiteral("Exported"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Only the file name goes into the sheet, not the folder it lies in. An empty path gives an
    // empty value.
    add(QStringLiteral("Project File"), project_file_path.isEmpty() ? QString() : QFileInfo(project_file_path).fileName());
    add(QStringLiteral("Project Version"),
        scalar_text(project, QStringLiteral("SELECT value FROM settings WHERE key = 'version'")).value_or(QString()));
    return rows;
}

QList<SheetRow> participant_rows(const Connection& project)
{
    QList<SheetRow> rows;
    Query q(project, QStringLiteral("SELECT name, designation, company, email, phone_number FROM participants ORDER BY id"));
    // A running number in id order, not the id itself, so gaps left by deleted rows do not show in
    // the sheet.
    qint64 number = 0;
    while (q.next())
        rows.append({++number, opt(q, 0), opt(q, 1), opt(q, 2), opt(q, 3), opt(q, 4)});
    return rows;
}

// Gives one row for each pair of session and participant: 2 sessions and 3 participants make 6
// rows, numbered 1, 1, 1, 2, 2, 2. The session's own cells are repeated in each, so a row can be
// read or filtered alone.
QList<SheetRow> session_rows(const Connection& project)
{
    struct Person
    {
        qint64 id;
        QString name, designation, company;
    };
    QList<Person> people;
    {
        Query q(project, QStringLiteral("SELECT id, name, designation, company FROM participants ORDER BY id"));
        while (q.next())
            people.append({q.int64(0), opt(q, 1), opt(q, 2), opt(q, 3)});
    }
    // Keyed by session id and participant id, holding status, mode and participation in the order
    // of the last three columns. Rows lacking either id belong to no pair and are passed over; if
    // a pair occurs twice, the row read last stays.
    QHash<QPair<qint64, qint64>, QStringList> attendance;
    {
        Query q(project, QStringLiteral("SELECT session_id, participant_id, status, mode, participation "
                                        "FROM session_attendance"));
        while (q.next())
            if (!q.is_null(0) && !q.is_null(1))
                attendance.insert({q.int64(0), q.int64(1)}, {opt(q, 2), opt(q, 3), opt(q, 4)});
    }
    QList<SheetRow> rows;
    Query q(project, QStringLiteral("SELECT id, date, start_time, end_time, venue FROM sessions ORDER BY id"));
    qint64 number = 0;
    while (q.next()) {
        const SheetRow session{++number, opt(q, 1), opt(q, 2), opt(q, 3), opt(q, 4)};
        // With nobody to pair with, the session would vanish from the sheet, so it is written
        // alone with its five cells and the participant columns are left out.
        if (people.isEmpty()) {
            rows.append(session);
            continue;
        }
        for (const Person& person : people) {
            SheetRow row = session;
            row << person.name << person.designation << person.company;
            // The default of three empty strings keeps the row at eleven cells when nothing is
            // recorded for this pair; the participant is still listed.
            const QStringList record = attendance.value({q.int64(0), person.id}, QStringList(3));
            for (const QString& value : record)
                row << value;
            rows.append(row);
        }
    }
    return rows;
}

// Serves both drawings and documents, which differ in table, column names and order. SQL cannot
// take identifiers as bound values, so they are put into the statement text; pass fixed names
// here, as read_sheet_rows does, and never user input.
QList<SheetRow> register_rows(const Connection& project, const QString& table, const QString& number_column,
                              const QString& text_column, const QString& order)
{
    QList<SheetRow> rows;
    // length() of a blob is read from its header, without reading the PDF itself.
    Query q(project, QStringLiteral("SELECT %1, revision, %2, length(pdf_data) IS NOT NULL FROM %3 ORDER BY %4")
                         .arg(number_column, text_column, table, order));
    qint64 number = 0;
    // The fourth query column is 1 or 0, since IS NOT NULL is never null itself. A PDF of zero
    // length has length 0, which is not null, and so counts as "Yes".
    while (q.next())
        rows.append({++number, opt(q, 0), opt(q, 1), opt(q, 2),
                     q.int64(3) != 0 ? QStringLiteral("Yes") : QStringLiteral("No")});
    return rows;
}

QList<SheetRow> node_rows(const Connection& project)
{
    struct Node
    {
        qint64 id;
        QString name, description;
    };
    QList<Node> nodes;
    {
        Query q(project, QStringLiteral("SELECT id, name, description FROM nodes ORDER BY id"));
        while (q.next())
            nodes.append({q.int64(0), opt(q, 1), opt(q, 2)});
    }
    // The order comes from natural_less, which SQL does not know, so sorting happens after
    // reading. The sort is stable: nodes whose names compare equal stay in id order.
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return natural_less(a.name, b.name); });
    // One pass over each child table serves all nodes. A node absent from one of these hashes gets
    // an empty list from value(), and joined_lines turns that into an empty cell.
    const auto drawings = grouped(project, QStringLiteral("SELECT nd.node_id, d.drawing_number FROM node_drawings nd "
                                                          "JOIN drawings d ON d.id = nd.drawing_id "
                                                          "ORDER BY d.display_order, d.id"));
    const auto deviations = grouped(project, QStringLiteral("SELECT node_id, deviation_text FROM node_deviations "
                                                            "ORDER BY display_order, id"));
    const auto notes = grouped(project, QStringLiteral("SELECT node_id, note_text FROM node_notes ORDER BY id"));
    QList<SheetRow> rows;
    for (const Node& node : nodes)
        rows.append({node.name, node.description, joined_lines(drawings.value(node.id)),
                     joined_lines(deviations.value(node.id)), joined_lines(notes.value(node.id))});
    return rows;
}

// The condition names the alias "a", so a statement that uses it must call the actions table by
// that alias. Actions, closeouts and closeout PDFs share it, which keeps actions without text out
// of all three alike.
const QString ACTIONS_WITH_TEXT = sql_has_text(QStringLiteral("a.action_text"));

// Each action's places, "{node} - {deviation}", distinct, in node and deviation order.
QHash<qint64, QString> action_references(const Connection& project)
{
    // The path runs from action to cause, deviation and node through inner joins, so an action
    // tied to no cause has no entry in the result and its references cell stays empty.
    Query q(project, QStringLiteral("SELECT ca.action_id, n.name || ' - ' || nd.deviation_text FROM cause_actions ca "
                                    "JOIN causes c ON c.id = ca.cause_id "
                                    "JOIN node_deviations nd ON nd.id = c.deviation_id "
                                    "JOIN nodes n ON n.id = nd.node_id "
                                    "ORDER BY ca.action_id, n.id, nd.display_order, nd.id"));
    QHash<qint64, QStringList> pieces;
    while (q.next()) {
        QStringList& list = pieces[q.int64(0)];
        const QString text = opt(q, 1);
        // Several causes of one deviation can share an action and then give the same text: two
        // causes under "Node 1 - High flow" are listed once. A list is searched rather than a set,
        // to keep the order of the query.
        if (!list.contains(text))
            list.append(text);
    }
    QHash<qint64, QString> references;
    for (auto it = pieces.cbegin(); it != pieces.cend(); ++it)
        references.insert(it.key(), it.value().join(QStringLiteral(", ")));
    return references;
}

QList<SheetRow> action_rows(const Connection& project)
{
    const QHash<qint64, QString> references = action_references(project);
    QList<SheetRow> rows;
    // The left joins keep actions that have no responsible person or no status; those cells are
    // then empty. The id is read only to look up the references and the action number may be null,
    // so the id also settles the order of equal numbers.
    Query q(project, QStringLiteral("SELECT a.id, a.action_num, a.action_text, p.name, p.company, a.due_date, "
                                    "s.status_text FROM actions a "
                                    "LEFT JOIN participants p ON p.id = a.responsible_id "
                                    "LEFT JOIN action_statuses s ON s.id = a.status_id WHERE ") +
                         ACTIONS_WITH_TEXT + QStringLiteral(" ORDER BY a.action_num, a.id"));
    while (q.next()) {
        QString lines = references.value(q.int64(0));
        lines.replace(QStringLiteral(", "), QStringLiteral("\n"));
        rows.append({number_or_empty(q, 1), opt(q, 2), lines, opt(q, 3), opt(q, 4), opt(q, 5), opt(q, 6)});
    }
    return rows;
}

QList<SheetRow> closeout_rows(const Connection& project)
{
    // Notes without a closeout are filtered out in the statement because the hash is keyed by that
    // id.
    const auto notes = grouped(project, QStringLiteral("SELECT closeout_id, note_text FROM action_closeout_notes "
                                                       "WHERE closeout_id IS NOT NULL ORDER BY id"));
    QHash<qint64, QStringList> attachments;
    {
        Query q(project, QStringLiteral("SELECT closeout_id, document_number, revision, description "
                                        "FROM action_closeout_attachments WHERE closeout_id IS NOT NULL ORDER BY id"));
        while (q.next()) {
            // Each attachment becomes one line, and parts that are empty take their separator with
            // them: number D-12, revision B and description Layout give "D-12 Rev B — Layout",
            // without a revision "D-12 — Layout".
            QString line = opt(q, 1);
            if (!opt(q, 2).isEmpty())
                line += QStringLiteral(" Rev ") + opt(q, 2);
            if (!opt(q, 3).isEmpty())
                line += QStringLiteral(" \u2014 ") + opt(q, 3);
            attachments[q.int64(0)].append(line);
        }
    }
    QList<SheetRow> rows;
    // The inner join leaves out actions that have no closeout yet. Participants are joined four
    // times under different aliases, once per role, and by left joins so that an unfilled role
    // gives an empty cell instead of dropping the row.
    Query q(project, QStringLiteral("SELECT c.id, a.action_num, a.action_text, s.status_text, c.doc_number, "
                                    "c.revision, c.response, po.name, pr.name, pa.name, pc.name "
                                    "FROM actions a JOIN action_closeouts c ON c.action_id = a.id "
                                    "LEFT JOIN action_statuses s ON s.id = a.status_id "
                                    "LEFT JOIN participants po ON po.id = c.originator_id "
                                    "LEFT JOIN participants pr ON pr.id = c.reviewer_id "
                                    "LEFT JOIN participants pa ON pa.id = c.approver_id "
                                    "LEFT JOIN participants pc ON pc.id = c.client_approver_id WHERE ") +
                         ACTIONS_WITH_TEXT + QStringLiteral(" ORDER BY a.action_num, a.id"));
    while (q.next()) {
        // The closeout id is no cell of the sheet; it finds the notes and attachments. The query
        // columns after it already stand in sheet order, so a change to the SELECT list must be
        // matched in the cells and in excel_columns.
        const qint64 closeout = q.int64(0);
        rows.append({number_or_empty(q, 1), opt(q, 2), opt(q, 3), opt(q, 4), opt(q, 5), opt(q, 6), opt(q, 7),
                     opt(q, 8), opt(q, 9), opt(q, 10), joined_lines(notes.value(closeout)),
                     joined_lines(attachments.value(closeout))});
    }
    return rows;
}

// Reads one scale of a ranking list in display order. `columns` holds one or two column names,
// placed in the statement as text, so it has to be a fixed string from the code.
QList<RiskScaleRow> scale(const Connection& project, const QString& table, const QString& columns, qint64 list_id)
{
    QList<RiskScaleRow> rows;
    Query q(project, QStringLiteral("SELECT id, label, %1 FROM %2 WHERE list_id = ? ORDER BY display_order, id")
                         .arg(columns, table));
    // Parameters are counted from 1 while result columns are counted from 0.
    q.bind(1, list_id);
    while (q.next()) {
        RiskScaleRow row{q.int64(0), opt(q, 1), opt(q, 2), {}};
        // "frequency, description" makes four result columns and fills `second`; with a single
        // name there are three, `second` stays empty and column 3 must not be read.
        if (q.column_count() > 3)
            row.second = opt(q, 3);
        rows.append(row);
    }
    return rows;
}

} // namespace

QList<ExcelColumn> excel_columns(const QString& key)
{
    // Built on the first call and kept for later ones. The order within each list is the order of
    // cells in the matching row reader, so a column added, removed or moved here needs the same
    // change there. A key without an entry gives an empty list.
    static const QHash<QString, QList<ExcelColumn>> columns{
        {QStringLiteral("project"), {{QStringLiteral("Field"), 26}, {QStringLiteral("Value"), 80, true}}},
        {QStringLiteral("participants"),
         {{QStringLiteral("#"), 6},
          {QStringLiteral("Name"), 26},
          {QStringLiteral("Designation"), 24},
          {QStringLiteral("Company"), 24},
          {QStringLiteral("Email"), 30},
          {QStringLiteral("Phone"), 18, false, true}}},
        {QStringLiteral("sessions"),
         {{QStringLiteral("Session #"), 10},
          {QStringLiteral("Date"), 14, false, true},
          {QStringLiteral("Start Time"), 12, false, true},
          {QStringLiteral("End Time"), 12, false, true},
          {QStringLiteral("Venue"), 24},
          {QStringLiteral("Participant"), 26},
          {QStringLiteral("Designation"), 24},
          {QStringLiteral("Company"), 24},
          {QStringLiteral("Status"), 12},
          {QStringLiteral("Mode"), 14},
          {QStringLiteral("Participation"), 16}}},
        {QStringLiteral("drawings"),
         {{QStringLiteral("#"), 6},
          {QStringLiteral("Drawing Number"), 26},
          {QStringLiteral("Revision"), 10, false, true},
          {QStringLiteral("Title"), 45},
          {QStringLiteral("Has PDF"), 10}}},
        {QStringLiteral("documents"),
         {{QStringLiteral("#"), 6},
          {QStringLiteral("Document Number"), 26},
          {QStringLiteral("Revision"), 10, false, true},
          {QStringLiteral("Description"), 45},
          {QStringLiteral("Has PDF"), 10}}},
        {QStringLiteral("nodes"),
         {{QStringLiteral("Node"), 22},
          {QStringLiteral("Description"), 45, true},
          {QStringLiteral("Drawings"), 26, true},
          {QStringLiteral("Deviations"), 32, true},
          {QStringLiteral("Notes"), 45, true}}},
        {QStringLiteral("review"),
         {{QStringLiteral("Node"), 18},
          {QStringLiteral("Deviation"), 22},
          {QStringLiteral("Cause"), 45, true},
          {QStringLiteral("Likelihood"), 16},
          {QStringLiteral("Consequence"), 45, true},
          {QStringLiteral("Risk Before"), 20, true},
          {QStringLiteral("Safeguards"), 50, true},
          {QStringLiteral("Risk After"), 20, true},
          {QStringLiteral("Actions"), 50, true},
          {QStringLiteral("Notes"), 40, true}}},
        {QStringLiteral("actions"),
         {{QStringLiteral("Action No"), 10},
          {QStringLiteral("Action"), 55, true},
          {QStringLiteral("References"), 34, true},
          {QStringLiteral("Responsible"), 22},
          {QStringLiteral("Company"), 24},
          {QStringLiteral("Due Date"), 14, false, true},
          {QStringLiteral("Status"), 12}}},
        {QStringLiteral("closeouts"),
         {{QStringLiteral("Action No"), 10},
          {QStringLiteral("Action"), 45, true},
          {QStringLiteral("Status"), 12},
          {QStringLiteral("Doc Number"), 20},
          {QStringLiteral("Revision"), 10, false, true},
          {QStringLiteral("Response"), 50, true},
          {QStringLiteral("Originator"), 20},
          {QStringLiteral("Reviewer"), 20},
          {QStringLiteral("Approver"), 20},
          {QStringLiteral("Client Approver"), 20},
          {QStringLiteral("Notes"), 40, true},
          {QStringLiteral("Attachments"), 34, true}}},
    };
    return columns.value(key);
}

// Empty values are dropped before joining, so "A", "" and "B" give two lines without a gap, and a
// list of nothing but empty values gives an empty string.
QString joined_lines(const QStringList& values)
{
    QStringList kept;
    for (const QString& value : values)
        if (!value.isEmpty())
            kept.append(value);
    return kept.join(QLatin1Char('\n'));
}

ExcelHeading read_excel_heading(const Connection& project)
{
    ExcelHeading heading;
    QString number;
    QString name;
    {
        Query q(project, QStringLiteral("SELECT project_number, project_name FROM project_info WHERE id = 1"));
        if (q.next()) {
            number = opt(q, 0);
            name = opt(q, 1);
        }
    }
    QStringList parts;
    // Joining only what is filled in keeps the dash from standing alone: P-7 and Plant give "P-7 —
    // Plant", P-7 without a name gives just "P-7".
    for (const QString& part : {number, name})
        if (!part.isEmpty())
            parts.append(part);
    heading.project = parts.join(QStringLiteral(" \u2014 "));
    Query q(project, QStringLiteral("SELECT c.short_name, c.full_name, c.logo FROM project_info p "
                                    "JOIN clients c ON c.id = p.client_id WHERE p.id = 1"));
    if (q.next()) {
        // The full name is preferred, and the short one stands in when it is empty. Without a
        // client the query has no row, and client and logo keep their initial values.
        const QString full = opt(q, 1);
        heading.client = full.isEmpty() ? opt(q, 0) : full;
        // The logo is handed on as the stored bytes; it is not decoded here, so an unreadable
        // picture does not show at this point.
        heading.logo = q.opt_blob(2);
    }
    return heading;
}

// The key "review" has columns in excel_columns but no reader here, so it gives an empty list, as
// does an unknown key. An empty result therefore does not tell a wrong key from an empty table.
QList<SheetRow> read_sheet_rows(const Connection& project, const QString& key, const QString& project_file_path)
{
    if (key == u"project")
        return project_rows(project, project_file_path);
    if (key == u"participants")
        return participant_rows(project);
    if (key == u"sessions")
        return session_rows(project);
    if (key == u"drawings")
        return register_rows(project, QStringLiteral("drawings"), QStringLiteral("drawing_number"),
                             QStringLiteral("title"), QStringLiteral("display_order, id"));
    if (key == u"documents")
        return register_rows(project, QStringLiteral("documents"), QStringLiteral("document_number"),
                             QStringLiteral("description"), QStringLiteral("id"));
    if (key == u"nodes")
        return node_rows(project);
    if (key == u"actions")
        return action_rows(project);
    if (key == u"closeouts")
        return closeout_rows(project);
    return {};
}

RiskRankingSheetData read_risk_ranking_sheet(const Connection& project)
{
    RiskRankingSheetData data;
    // The list with the lowest id is the one exported, even if there are more. Without a list the
    // function returns before has_list is set, and the scales and tables stay empty.
    const auto list = scalar_int(project, QStringLiteral("SELECT MIN(id) FROM risk_ranking_lists"));
    if (!list)
        return data;
    data.has_list = true;
    data.likelihood = scale(project, QStringLiteral("risk_likelihood_levels"), QStringLiteral("frequency, description"), *list);
    data.consequence = scale(project, QStringLiteral("risk_consequence_levels"), QStringLiteral("description"), *list);
    data.severity = scale(project, QStringLiteral("risk_severity_levels"), QStringLiteral("color"), *list);

    // Kept beside the headers because the criteria are stored under the bare category name, while
    // a header may carry the code as well: name People with code P is shown as "People (P)" but
    // looked up as "People".
    QStringList category_names;
    {
        Query q(project, QStringLiteral("SELECT name, code FROM risk_criteria_categories WHERE list_id = ? "
                                        "ORDER BY display_order, id"));
        q.bind(1, *list);
        while (q.next()) {
            const QString code = opt(q, 1);
            category_names.append(opt(q, 0));
            data.category_headers.append(code.isEmpty() ? opt(q, 0) : QStringLiteral("%1 (%2)").arg(opt(q, 0), code));
        }
    }
    // Keyed by consequence level id and category name. The join to the levels is there to restrict
    // the criteria to the chosen list, as the criteria rows are not filtered by a list id of their
    // own.
    QHash<QPair<qint64, QString>, QString> criteria;
    {
        Query q(project, QStringLiteral("SELECT cc.consequence_level_id, cc.category, cc.criteria_text "
                                        "FROM risk_consequence_criteria cc JOIN risk_consequence_levels l "
                                        "ON l.id = cc.consequence_level_id WHERE l.list_id = ?"));
        q.bind(1, *list);
        while (q.next())
            criteria.insert({q.int64(0), opt(q, 1)}, opt(q, 2));
    }
    // Keyed by consequence level id first and likelihood level id second. Both are plain integers,
    // so swapping them in an insert or a lookup would compile and show the wrong severity.
    QHash<QPair<qint64, qint64>, RiskRankingSheetData::Cell> cells;
    {
        Query q(project, QStringLiteral("SELECT m.consequence_level_id, m.likelihood_level_id, s.label, s.color "
                                        "FROM risk_matrix_cells m JOIN risk_consequence_levels l "
                                        "ON l.id = m.consequence_level_id "
                                        "JOIN risk_severity_levels s ON s.id = m.severity_level_id WHERE l.list_id = ?"));
        q.bind(1, *list);
        while (q.next())
            cells.insert({q.int64(0), q.int64(1)}, {opt(q, 2), opt(q, 3)});
    }
    // Lays the hashes out as tables: entry i of criteria and of matrix belongs to consequence
    // level i, with inner positions following category_headers and likelihood. Pairs without a
    // stored value get an empty entry instead of being skipped, so 5 consequence and 4 likelihood
    // levels always give 5 rows of 4 cells.
    for (const RiskScaleRow& level : data.consequence) {
        QStringList texts;
        for (const QString& category : category_names)
            texts.append(criteria.value({level.id, category}));
        data.criteria.append(texts);
        QList<RiskRankingSheetData::Cell> row;
        for (const RiskScaleRow& likelihood : data.likelihood)
            row.append(cells.value({level.id, likelihood.id}));
        data.matrix.append(row);
    }
    return data;
}

// Lists the entities whether or not a PDF is stored for them, since the statements do not look at
// the PDF column. Drawings and documents come in the same order as on their sheets; other keys
// than these and closeouts give an empty list.
QList<PdfEntity> read_pdf_entities(const Connection& project, const QString& key)
{
    QList<PdfEntity> entities;
    if (key == u"drawings" || key == u"documents") {
        const bool drawings = key == u"drawings";
        Query q(project, drawings ? QStringLiteral("SELECT id, drawing_number, revision FROM drawings "
                                                   "ORDER BY display_order, id")
                                  : QStringLiteral("SELECT id, document_number, revision FROM documents ORDER BY id"));
        while (q.next())
            entities.append({q.int64(0), opt(q, 1), opt(q, 2), {}});
    } else if (key == u"closeouts") {
        // The id is that of the attachment, not of the closeout. Attachments of one closeout get
        // the same folder name because it is made from the closeout's document number and the
        // action number alone.
        Query q(project, QStringLiteral("SELECT t.id, t.document_number, t.revision, c.doc_number, a.action_num "
                                        "FROM actions a JOIN action_closeouts c ON c.action_id = a.id "
                                        "JOIN action_closeout_attachments t ON t.closeout_id = c.id WHERE ") +
                             ACTIONS_WITH_TEXT + QStringLiteral(" ORDER BY a.action_num, a.id, t.id"));
        while (q.next())
            entities.append({q.int64(0), opt(q, 1), opt(q, 2), closeout_folder_name(opt(q, 3), q.opt_int64(4))});
    }
    return entities;
}

// Makes a single folder name out of a document number: "CO/12: A." becomes "CO_12_ A". Different
// numbers can end up alike, as "A/1" and "A:1" both give "A_1", so the name does not identify a
// closeout.
QString closeout_folder_name(const QString& doc_number, std::optional<qint64> action_num)
{
    QString name = doc_number;
    for (QChar& c : name)
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    // A long number in a non-Latin script passes the file system's limit of bytes well before 255
    // characters.
    name = cut_to_utf8_bytes(name.trimmed(), MAX_PDF_BASE_NAME_BYTES);
    // Windows does not keep spaces or dots at the end of a folder name. This comes after the cut,
    // which can leave one of them last, and loops because they may alternate: "A. ." is reduced to
    // "A".
    while (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (!name.isEmpty())
        return name;
    // Reached when the number was empty or held only spaces and dots. Action number 7 gives
    // "Action_7"; without a number all such closeouts share the name "Closeout".
    return action_num ? QStringLiteral("Action_%1").arg(*action_num) : QStringLiteral("Closeout");
}

} // namespace tolvane
