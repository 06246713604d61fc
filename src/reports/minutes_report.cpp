/*
 * Builds the minutes of a study as a Word document and, on request, exports its drawings and
 * documents as PDFs beside it. The generator gathers one large map of template values, then makes
 * the "minutes" folder, renders the document into it and runs the chosen exports. A failure in the
 * data or the rendering ends the run, while the exports turn theirs into notes for the result. The
 * risk register is built once and feeds both the summary and the section of each node. The shape
 * function repeats the same names with blank values and must be kept in step by hand.
 */
#include "reports/minutes_report.h"

#include "core/connection.h"
#include "core/db_operations/actions.h"
#include "core/db_operations/documents.h"
#include "core/db_operations/drawings.h"
#include "core/db_operations/minutes_revs.h"
#include "core/db_operations/nodes.h"
#include "core/db_operations/participants.h"
#include "core/db_operations/project.h"
#include "core/db_operations/project_page.h"
#include "core/db_operations/sessions.h"
#include "core/error_log.h"
#include "core/risk_register.h"
#include "docx/docx_template.h"
#include "pdf/annotated_export.h"
#include "reports/report_common.h"
#include "reports/report_files.h"
#include "reports/risk_ranking_report.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("reports_view");

// Keeps an unset value as null in the template data, where report_text would make it empty text.
TemplateValue opt_value(const std::optional<QString>& value)
{
    return value ? TemplateValue(*value) : TemplateValue();
}

TemplateValue::List revisions_value(const Connection& project)
{
    TemplateValue::List list;
    for (const MinutesRevision& r : get_minutes_revs(project))
        list.append(TemplateValue::Map{
            {QStringLiteral("revnum"), opt_value(r.revision)},
            {QStringLiteral("description"), opt_value(r.description)},
            {QStringLiteral("originator"), opt_value(r.originator)},
            {QStringLiteral("reviewer"), opt_value(r.reviewer)},
            {QStringLiteral("approver"), opt_value(r.approver)},
            {QStringLiteral("origdate"), opt_value(r.org_date)},
            {QStringLiteral("clientapp"), opt_value(r.client_approver)},
            {QStringLiteral("clientdate"), opt_value(r.client_date)},
        });
    return list;
}

TemplateValue::List sessions_value(const Connection& project, const QList<Session>& sessions)
{
    TemplateValue::List list;
    for (const Session& s : sessions) {
        TemplateValue::List people;
        // One read for each session. A participant without stored status, mode or participation
        // gets the same defaults as in the attendance list.
        for (const AttendanceRecord& a : get_attendance_for_session(project, s.id))
            people.append(TemplateValue::Map{
                {QStringLiteral("ses_part_name"), report_text(a.name)},
                {QStringLiteral("ses_part_status"), a.status.value_or(QString::fromLatin1(ATTENDANCE_ABSENT))},
                {QStringLiteral("ses_part_mode"), a.mode.value_or(QString::fromLatin1(ATTENDANCE_IN_PERSON))},
                {QStringLiteral("ses_part"), a.participation.value_or(QString::fromLatin1(ATTENDANCE_FULL_TIME))},
            });
        const QString from = report_text(s.start_time);
        const QString to = report_text(s.end_time);
        // The date goes in under two names, so a template may use either one.
        list.append(TemplateValue::Map{
            {QStringLiteral("sessions_date"), report_text(s.date)},
            {QStringLiteral("ses_date"), report_text(s.date)},
            {QStringLiteral("session_time"),
             !from.isEmpty() && !to.isEmpty() ? from + QStringLiteral(" - ") + to : QString()},
            {QStringLiteral("session_venue"), report_text(s.venue)},
            {QStringLiteral("ses_participants"), people},
        });
    }
    return list;
}

TemplateValue::List actions_value(const Connection& project)
{
    QList<RegisterAction> actions = get_all_actions(project);
    // Unnumbered actions count as 0 and so come before 1. The sort is stable, so actions with
    // equal numbers, or with none, keep the order in which they were read.
    std::stable_sort(actions.begin(), actions.end(), [](const RegisterAction& a, const RegisterAction& b) {
        return a.action_num.value_or(0) < b.action_num.value_or(0);
    });
    const QHash<qint64, QString> references = get_all_action_references(project);
    TemplateValue::List list;
    for (const RegisterAction& a : std::as_const(actions)) {
        if (a.action_text.trimmed().isEmpty())
            continue;
        QString refs = references.value(a.id);
        // The references arrive joined with a comma and a space; here each separator becomes a
        // line break, which puts them on separate lines in the cell.
        refs.replace(QStringLiteral(", "), QStringLiteral("\n"));
        list.append(TemplateValue::Map{
            {QStringLiteral("num"), a.action_num ? TemplateValue(*a.action_num) : TemplateValue()},
            {QStringLiteral("action_details"), a.action_text},
            {QStringLiteral("action_refs"), refs},
            {QStringLiteral("resp_person"), report_text(a.responsible_name)},
            {QStringLiteral("action_duedate"), report_text(a.due_date)},
        });
    }
    return list;
}

} // namespace

// The consequence is given under both "consequence" and "consequences", so a template may use
// either. Both the real context and the shape go through this function, so a key added here
// reaches both.
TemplateValue review_detail_value(const ReviewDetailEntry& e)
{
    return TemplateValue::Map{
        {QStringLiteral("deviation"), e.deviation},
        {QStringLiteral("cause"), e.cause},
        {QStringLiteral("consequence"), e.consequence},
        {QStringLiteral("consequences"), e.consequence},
        {QStringLiteral("likelihood"), e.likelihood},
        {QStringLiteral("risk_before"), e.risk_before},
        {QStringLiteral("risk_after"), e.risk_after},
        {QStringLiteral("risk_before_color"), e.risk_before_color},
        {QStringLiteral("risk_after_color"), e.risk_after_color},
        {QStringLiteral("safeguards"), e.safeguards},
        {QStringLiteral("actions"), e.actions},
        {QStringLiteral("notes"), e.notes},
    };
}

// Reads whatever the minutes print and returns it as one map; it writes no file. The order matters
// in two places: the node descriptions and the drawing numbers are collected while their own lists
// are built, and the node sections at the end look them up again. Missing project information
// raises an exception before anything else is read.
TemplateValue::Map minutes_context(const Connection& project, const Connection& main, const QDate& today)
{
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info)
        throw std::runtime_error("Project information could not be loaded.");
    // Read once and used twice, for the date range and for the session list, so the two describe
    // the same sessions.
    const QList<Session> sessions = get_sessions(project);
    TemplateValue::Map context{
        {QStringLiteral("project_name"), report_text(info->project_name)},
        {QStringLiteral("project_no"), report_text(info->project_number)},
        {QStringLiteral("facility"), report_text(info->facility)},
        {QStringLiteral("location"), report_text(info->location)},
        {QStringLiteral("project_description"), report_text(info->description)},
        {QStringLiteral("review_type"), report_text(info->review_type)},
        {QStringLiteral("doc_number"), report_text(info->minutes_doc_number)},
        {QStringLiteral("session_date"), session_date_range(sessions)},
        {QStringLiteral("today_date"), report_date_text(today)},
        {QStringLiteral("revisions"), revisions_value(project)},
    };
    const ReportClient client = report_client(main, *info, LogoSide::Height, main, QStringLiteral("generate_minutes"));
    context.insert(QStringLiteral("client_name"), client.name);
    // Without a logo the key is left out of the map altogether. The other reports pass a null
    // value in that case, so code that reads this map cannot count on "right_logo" being there.
    if (client.logo)
        context.insert(QStringLiteral("right_logo"), *client.logo);

    const QList<NodeSummary> nodes = get_nodes(project);
    TemplateValue::List nodes_list;
    QHash<qint64, QString> node_descriptions;
    for (const NodeSummary& n : nodes) {
        const std::optional<NodeDetails> details = get_node_details(project, n.id);
        // A node whose details cannot be found still gets an entry, with an empty description, so
        // it stays in the list.
        node_descriptions.insert(n.id, details ? report_text(details->description) : QString());
        nodes_list.append(TemplateValue::Map{
            {QStringLiteral("node_number"), n.name},
            {QStringLiteral("node_description"), node_descriptions.value(n.id)},
        });
    }
    context.insert(QStringLiteral("nodes"), nodes_list);

    TemplateValue::List gennotes;
    for (const GeneralNote& note : get_general_notes(project)) {
        const QString text = report_text(note.note_text);
        if (text.trimmed().isEmpty())
            continue;
        // Numbers count the notes that are kept, so a blank one leaves no gap: of three notes with
        // a blank second, the others become 1 and 2.
        gennotes.append(TemplateValue::Map{{QStringLiteral("gennote_number"), qint64(gennotes.size() + 1)},
                                           {QStringLiteral("gennote_description"), text}});
    }
    context.insert(QStringLiteral("gennotes"), gennotes);

    TemplateValue::List participants;
    for (const Participant& p : get_participants(project))
        participants.append(TemplateValue::Map{
            {QStringLiteral("part_name"), report_text(p.name)},
            {QStringLiteral("part_designation"), report_text(p.designation)},
            {QStringLiteral("part_company"), report_text(p.company)},
            {QStringLiteral("part_email"), report_text(p.email)},
            {QStringLiteral("part_phone"), report_text(p.phone_number)},
        });
    context.insert(QStringLiteral("participants"), participants);
    context.insert(QStringLiteral("sessions"), sessions_value(project, sessions));

    const QList<DrawingSummary> drawings = get_drawings(project);
    QHash<qint64, QString> drawing_numbers;
    TemplateValue::List drawings_list;
    for (const DrawingSummary& d : drawings) {
        // Kept by id because the node sections below know their drawings only by id.
        drawing_numbers.insert(d.id, d.drawing_number);
        drawings_list.append(TemplateValue::Map{{QStringLiteral("dwg_number"), d.drawing_number},
                                                {QStringLiteral("dwg_rev"), report_text(d.revision)},
                                                {QStringLiteral("dwg_title"), report_text(d.title)}});
    }
    context.insert(QStringLiteral("drawings"), drawings_list);
    TemplateValue::List documents_list;
    for (const DocumentSummary& d : get_documents(project))
        documents_list.append(TemplateValue::Map{{QStringLiteral("doc_number"), d.document_number},
                                                 {QStringLiteral("doc_rev"), report_text(d.revision)},
                                                 {QStringLiteral("doc_title"), report_text(d.description)}});
    context.insert(QStringLiteral("documents"), documents_list);
    context.insert(QStringLiteral("actionslist"), actions_value(project));

    // The register once, for the summary and for every node's appendix.
    const QList<RiskRow> rows = build_risk_register(project);
    // The levels further down are worked out from this same summary, so the table and its levels
    // rest on the same entries.
    const QList<RiskSummaryEntry> summary = minutes_risk_register(rows);
    TemplateValue::List summary_list;
    for (const RiskSummaryEntry& entry : summary)
        summary_list.append(summary_entry_value(entry));
    context.insert(QStringLiteral("risk_register"), summary_list);
    context.insert(QStringLiteral("risk_register_levels"), minutes_risk_register_levels(summary));

    // Positions, not copies, of what can be tens of thousands of rows; one node's rows are copied
    // only while its appendix is built.
    QHash<qint64, QList<qsizetype>> node_rows;
    // Rows that belong to nodes 5, 5 and 8 give the positions 0 and 1 for node 5, and 2 for node
    // 8. The positions hold only as long as the register is not reordered or changed, which is why
    // it is const. Within a node the rows keep the register's order.
    for (qsizetype i = 0; i < rows.size(); ++i)
        node_rows[rows[i].node_id].append(i);
    TemplateValue::List nodes_dets;
    for (const NodeSummary& n : nodes) {
        TemplateValue::List node_drawings;
        for (qint64 id : get_selected_node_drawings(project, n.id)) {
            // A selected drawing that is not in the study's drawing list has no number to print
            // and is left out. The count below uses the drawings already added, so the numbering
            // has no gap.
            if (!drawing_numbers.contains(id))
                continue;
            node_drawings.append(TemplateValue::Map{
                {QStringLiteral("drawing_number"),
                 QStringLiteral("%1. %2").arg(node_drawings.size() + 1).arg(drawing_numbers.value(id))}});
        }
        TemplateValue::List node_notes;
        for (const NodeNote& note : get_node_notes(project, n.id))
            node_notes.append(TemplateValue::Map{
                {QStringLiteral("note"), QStringLiteral("%1. %2").arg(node_notes.size() + 1).arg(report_text(note.note_text))}});
        TemplateValue::List details;
        QList<RiskRow> own_rows;
        // A node without rows gets an empty list from value(), so its section still appears, with
        // its drawings and notes but no review details.
        for (qsizetype i : node_rows.value(n.id))
            own_rows.append(rows[i]);
        // Called with the rows of one node at a time, so entries of different nodes cannot be
        // merged or mixed.
        const QList<ReviewDetailEntry> entries = minutes_review_details(own_rows);
        details.reserve(entries.size());
        for (const ReviewDetailEntry& e : entries)
            details.append(review_detail_value(e));
        nodes_dets.append(TemplateValue::Map{
            {QStringLiteral("node_name"), n.name},
            {QStringLiteral("node_description"), node_descriptions.value(n.id)},
            {QStringLiteral("node_drawings"), node_drawings},
            {QStringLiteral("node_notes"), node_notes},
            {QStringLiteral("review_details"), details},
        });
    }
    context.insert(QStringLiteral("nodes_dets"), nodes_dets);
    return context;
}

// Gives the names that minutes_context can produce, with blank values and without reading a study.
// Each list holds one record so that the names inside it show as well. Apart from the parts built
// by summary_entry_value and review_detail_value, the names are typed again here, so a key changed
// in the context needs the same change in this function. Only the names match: gennote_number, for
// example, is a number in the context and empty text here.
TemplateValue::Map minutes_context_shape()
{
    TemplateValue::Map shape;
    // The logo is listed here even though the context leaves it out for a client without one; a
    // template that names it is still using a known key.
    for (const char* key : {"client_name", "project_name", "project_no", "facility", "location", "project_description",
                            "review_type", "doc_number", "session_date", "today_date", "right_logo",
                            "risk_register_levels"})
        shape.insert(QString::fromLatin1(key), QString());
    // Makes one record with the given keys, each set to empty text. The keys are read as Latin-1,
    // so they should stay plain ASCII.
    const auto record = [](std::initializer_list<const char*> keys) {
        TemplateValue::Map map;
        for (const char* key : keys)
            map.insert(QString::fromLatin1(key), QString());
        return map;
    };
    shape.insert(QStringLiteral("revisions"),
                 TemplateValue::List{record({"revnum", "description", "originator", "reviewer", "approver", "origdate",
                                             "clientapp", "clientdate"})});
    shape.insert(QStringLiteral("nodes"), TemplateValue::List{record({"node_number", "node_description"})});
    shape.insert(QStringLiteral("gennotes"), TemplateValue::List{record({"gennote_number", "gennote_description"})});
    shape.insert(QStringLiteral("participants"),
                 TemplateValue::List{record({"part_name", "part_designation", "part_company", "part_email", "part_phone"})});
    TemplateValue::Map session = record({"sessions_date", "ses_date", "session_time", "session_venue"});
    // The participants sit inside a session record, so the nested list needs a blank record of its
    // own.
    session.insert(QStringLiteral("ses_participants"),
                   TemplateValue::List{record({"ses_part_name", "ses_part_status", "ses_part_mode", "ses_part"})});
    shape.insert(QStringLiteral("sessions"), TemplateValue::List{session});
    shape.insert(QStringLiteral("drawings"), TemplateValue::List{record({"dwg_number", "dwg_rev", "dwg_title"})});
    shape.insert(QStringLiteral("documents"), TemplateValue::List{record({"doc_number", "doc_rev", "doc_title"})});
    shape.insert(QStringLiteral("actionslist"),
                 TemplateValue::List{record({"num", "action_details", "action_refs", "resp_person", "action_duedate"})});
    shape.insert(QStringLiteral("risk_register"), TemplateValue::List{summary_entry_value(RiskSummaryEntry{})});
    TemplateValue::Map node = record({"node_name", "node_description"});
    node.insert(QStringLiteral("node_drawings"), TemplateValue::List{record({"drawing_number"})});
    node.insert(QStringLiteral("node_notes"), TemplateValue::List{record({"note"})});
    node.insert(QStringLiteral("review_details"), TemplateValue::List{review_detail_value(ReviewDetailEntry{})});
    shape.insert(QStringLiteral("nodes_dets"), TemplateValue::List{node});
    return shape;
}

QString minutes_file_name(const ProjectInfo& info)
{
    // "Minutes" is handed over as the fallback for a study whose minutes number is blank. The
    // extension is joined on afterwards and takes no part in the sanitising.
    return sanitize_file_name(report_text(info.minutes_doc_number).trimmed(), QStringLiteral("Minutes")) +
        QStringLiteral(".docx");
}

// Merges the study's drawings into one PDF in the bundle folder. Standard exceptions do not leave
// this function: they are logged and come back as a failed note, so the minutes already written
// are still reported to the caller.
MinutesPdfNote export_minutes_drawings(const Connection& project, const QString& bundle)
{
    try {
        QList<qint64> ids;
        for (const DrawingSummary& d : get_drawings(project))
            ids << d.id;
        const QString path = output_path_beside_locked(bundle, QStringLiteral("drawings.pdf"));
        const PdfExportResult result =
            export_annotated_pdfs(project, drawings_export_config(), ids, PdfExportMode::Merged, path, true);
        // A failure of the export as a whole is raised here so that it takes the same path as any
        // other exception: logged, and returned as a failed note. Errors on single drawings are
        // kept apart in errors and do not come this way.
        if (!result.failure.isEmpty())
            throw std::runtime_error(result.failure.toStdString());
        // Nothing written and no errors means there was nothing to export, which is not counted as
        // a failure.
        if (result.written == 0 && result.errors.isEmpty())
            return {QStringLiteral("Drawings: none exported (no drawing PDFs)."), false};
        if (result.written == 0)
            return {QStringLiteral("Drawings: none exported: %1 could not be read: %2.")
                        .arg(result.errors.size())
                        .arg(result.errors.join(QStringLiteral("; "))),
                    true};
        // The name is read back from the chosen path and not assumed to be drawings.pdf, so the
        // note names the file that was written.
        QString note = QStringLiteral("Drawings: %1 (%2 drawing(s)).").arg(QFileInfo(path).fileName()).arg(result.written);
        if (!result.errors.isEmpty())
            note += QStringLiteral(" %1 could not be read and are left out: %2.")
                        .arg(result.errors.size())
                        .arg(result.errors.join(QStringLiteral("; ")));
        // A partial export counts as failed too: three drawings written and one unreadable give a
        // note that names the file and the missing drawing, marked as failed.
        return {note, !result.errors.isEmpty()};
    } catch (const std::exception& e) {
        log_error(project, UNIT, QStringLiteral("export_drawings"), error_text(e));
        return {QStringLiteral("Drawings: export failed (%1).").arg(error_text(e)), true};
    }
}

// Works like the drawings export, but writes separate files into a "documents" subfolder of the
// bundle and makes that folder first. Here too, standard exceptions are logged and become a failed
// note.
MinutesPdfNote export_minutes_documents(const Connection& project, const QString& bundle)
{
    try {
        QList<qint64> ids;
        for (const DocumentSummary& d : get_documents(project))
            ids << d.id;
        const QString folder = QDir(bundle).filePath(QStringLiteral("documents"));
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(folder).toStdString());
        const PdfExportResult result =
            export_annotated_pdfs(project, documents_export_config(), ids, PdfExportMode::Separate, folder, true);
        if (!result.failure.isEmpty())
            throw std::runtime_error(result.failure.toStdString());
        // Only the case without errors ends here. If files were tried and none could be written,
        // the note below reports 0 files along with the reasons and is marked as failed.
        if (result.written == 0 && result.errors.isEmpty())
            return {QStringLiteral("Documents: none exported (no document PDFs)."), false};
        // The folder as the user's system writes it.
        QString note = QStringLiteral("Documents: %1 file(s) in %2.").arg(result.written).arg(QDir::toNativeSeparators(folder));
        if (!result.errors.isEmpty())
            note += QStringLiteral(" %1 could not be written: %2.")
                        .arg(result.errors.size())
                        .arg(result.errors.join(QStringLiteral("; ")));
        return {note, !result.errors.isEmpty()};
    } catch (const std::exception& e) {
        log_error(project, UNIT, QStringLiteral("export_documents"), error_text(e));
        return {QStringLiteral("Documents: export failed (%1).").arg(error_text(e)), true};
    }
}

// The steps run from those that leave nothing behind to those that write. The folder, the project
// and the template are checked and the context is gathered first, so an exception up to that point
// creates no "minutes" folder. The document is rendered before the PDFs are exported, so it is
// already in place if an export goes wrong.
MinutesResult generate_minutes_report(const Connection& project, const Connection& main, const QString& folder,
                                      const QByteArray& template_bytes, const MinutesOptions& options)
{
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("The output folder %1 does not exist.").arg(folder).toStdString());
    // Needed here only for the file name; minutes_context reads the project information for
    // itself.
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info)
        throw std::runtime_error("Project information could not be loaded.");
    const DocxTemplate minutes = DocxTemplate::parse(template_bytes);
    const TemplateValue::Map context = minutes_context(project, main, QDate::currentDate());
    MinutesResult result;
    // The exports below use this same folder as their bundle, which keeps the document and its
    // PDFs together.
    result.folder = QDir(folder).filePath(QStringLiteral("minutes"));
    if (!QDir().mkpath(result.folder))
        throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(result.folder).toStdString());
    result.path = output_path_beside_locked(result.folder, minutes_file_name(*info));
    minutes.render_to_file(context, result.path);
    // Every export note goes into notes, and those marked as failed go into failures as well, so
    // failures repeats part of notes and the two should not be shown as separate messages.
    const auto add = [&result](const MinutesPdfNote& note) {
        result.notes << note.text;
        if (note.failed)
            result.failures << note.text;
    };
    if (options.drawings)
        add(export_minutes_drawings(project, result.folder));
    if (options.documents)
        add(export_minutes_documents(project, result.folder));
    return result;
}

} // namespace tolvane
