/*
 * Fills Word templates: from a JSON context, or as one of the program's reports on a study, and
 * can also check a template without rendering it. Arguments and report names are settled before
 * any input is opened, and mistakes there end with 2. For a study report the order is open, vet,
 * reopen for writing if needed, find the template, create the folder, generate. Paths of written
 * documents go to `out`, while notes and errors go to `err`, so a script can read the paths alone.
 * A report that is only partly complete still ends with 1.
 */
#include "report_commands.h"

#include "study_file.h"

#include "core/connection.h"
#include "core/db_operations/project.h"
#include "core/db_operations/sessions.h"
#include "core/db_setup.h"
#include "core/paths.h"
#include "core/version.h"
#include "docx/docx_template.h"
#include "docx/template_error.h"
#include "reports/action_list_report.h"
#include "reports/attendance_report.h"
#include "reports/closeout_report.h"
#include "reports/minutes_report.h"
#include "reports/report_common.h"
#include "reports/report_files.h"
#include "reports/risk_ranking_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane::cli {

namespace {

// Larger templates and contexts than this are refused before they are read.
constexpr qint64 MAX_INPUT_BYTES = 256LL * 1024 * 1024;

const char* const REPORT_USAGE =
    "Usage:\n"
    "  tolvane-cli render TEMPLATE.docx CONTEXT.json --out OUT.docx\n"
    "  tolvane-cli check-template TEMPLATE.docx [--report KIND] [--json]\n"
    "  tolvane-cli report KIND STUDY.db --out DIR\n"
    "KIND: minutes, attendance-list, attendance-form, action-list, closeouts, risk-ranking (or the report\n"
    "keys att_list, att_form, act_list, clo_list, risk_rank)\n";

// Gives back the bad-usage code, so a caller can print the help and leave in one statement.
int usage(QTextStream& err)
{
    err << REPORT_USAGE;
    return 2;
}

// Options of the form "--name value" and flags; false on anything unknown or a missing value.
bool split(const QStringList& arguments, const QStringList& value_options, const QStringList& flags,
           QStringList& positional, QMap<QString, QString>& values, QSet<QString>& set)
{
    // The argument after a value option is taken whatever it looks like, even with a leading dash,
    // because this test comes first. A second `--out` is refused instead of replacing the first.
    // Results are added to the caller's containers, which should start empty.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (value_options.contains(a)) {
            if (i + 1 >= arguments.size() || values.contains(a))
                return false;
            values.insert(a, arguments[++i]);
        } else if (flags.contains(a)) {
            set.insert(a);
        } else if (a.startsWith(QLatin1Char('-'))) {
            return false;
        } else {
            positional << a;
        }
    }
    return true;
}

bool read_file(const QString& path, QByteArray& bytes, QTextStream& err)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << path << ": " << file.errorString() << "\n";
        return false;
    }
    // Tested before readAll() so that the limit also bounds the memory used; a file of exactly
    // MAX_INPUT_BYTES is still read.
    if (file.size() > MAX_INPUT_BYTES) {
        err << "Cannot read " << path << ": the file is larger than " << MAX_INPUT_BYTES / (1024 * 1024) << " MB\n";
        return false;
    }
    bytes = file.readAll();
    return true;
}

// Every action with text, as the Reports page lists them for closeout sheets.
QList<CloseoutAction> closeout_actions(const Connection& project)
{
    // command_report uses this list to decide whether the study must be writable, and
    // generate_report uses it to write the sheets. Both must see the same actions, or a number
    // could need storing in a study opened for reading.
    QList<CloseoutAction> actions;
    for (const ActionListRow& row : action_list_rows(project))
        actions.append({row.id, row.number});
    return actions;
}

// What a report run says besides the files it wrote: notes (warnings included), and failures, each
// a requested output missing or incomplete.
struct ReportOutcome
{
    QStringList notes;
    QStringList failures;
};

// Generates one report of the study into `folder`, as the Reports page does with every session or
// action selected; prints the files written.
ReportOutcome generate_report(const ReportKind& kind, Connection& project, const Connection& main,
                              const QString& folder, const QByteArray& bytes, QTextStream& out)
{
    // The branches compare report keys, not the names typed by the user. A new kind needs its own
    // branch: an unmatched key returns an empty outcome, which the caller takes for success.
    ReportOutcome outcome;
    if (kind.key == QStringLiteral("risk_rank")) {
        out << generate_risk_ranking_report(project, main, folder, bytes) << "\n";
    } else if (kind.key == QStringLiteral("minutes")) {
        const MinutesResult result = generate_minutes_report(project, main, folder, bytes, MinutesOptions{});
        out << result.path << "\n";
        // A failure can also appear among the notes and would then be printed twice. With notes A
        // and B and failure B, only A is kept as a note.
        for (const QString& note : result.notes)
            if (!result.failures.contains(note))
                outcome.notes << note;
        outcome.failures << result.failures;
    } else if (kind.key == QStringLiteral("att_form") || kind.key == QStringLiteral("att_list")) {
        // The ids of all sessions are passed, which stands for selecting every session on the
        // page.
        QList<qint64> ids;
        for (const Session& s : get_sessions(project))
            ids << s.id;
        const AttendanceResult result = generate_attendance_reports(
            project, main, folder, bytes,
            kind.key == QStringLiteral("att_form") ? AttendanceKind::Form : AttendanceKind::List, ids);
        // A run without any document counts as an error. The exception is caught in
        // command_report, which adds the report and study names.
        if (result.files.isEmpty())
            throw std::runtime_error("no document was written: the study has no sessions or no participants");
        for (const QString& file : result.files)
            out << file << "\n";
        // Skipped items are only notes: they are printed but leave the exit code at 0.
        for (const QString& skipped : result.skipped)
            outcome.notes << QStringLiteral("Skipped %1").arg(skipped);
    } else if (kind.key == QStringLiteral("act_list")) {
        const QList<ActionListRow> rows = action_list_rows(project);
        // Checked before the generator is called, so a study without actions gives this message
        // and no document.
        if (rows.isEmpty())
            throw std::runtime_error("the study has no actions");
        out << generate_action_list_report(project, main, folder, bytes, rows) << "\n";
    } else if (kind.key == QStringLiteral("clo_list")) {
        const QList<CloseoutAction> actions = closeout_actions(project);
        if (actions.isEmpty())
            throw std::runtime_error("the study has no actions");
        // Existing action folders are kept (the page's "No"): a script never deletes files.
        const CloseoutResult result = generate_closeout_sheets(project, main, folder, bytes, actions);
        for (const QString& file : result.files)
            out << file << "\n";
        // The counts are a note and so go to `err`, which keeps standard output to the file paths.
        outcome.notes << QStringLiteral("%1 closeout sheet(s), %2 attachment PDF(s), %3 drawing PDF(s) written.")
                             .arg(result.files.size())
                             .arg(result.attachments)
                             .arg(result.drawings);
        for (const QString& unnamed : result.unnamed)
            outcome.notes << QStringLiteral("%1: no closeout or minutes document number; named by its action number")
                                 .arg(unnamed);
        for (const QString& failed : result.failed)
            outcome.failures << QStringLiteral("%1: no closeout data found").arg(failed);
        outcome.failures << result.problems;
        // Throwing discards `outcome`, so its notes and failures are joined into the message;
        // otherwise the reasons why no sheet was written would be lost.
        if (result.files.isEmpty())
            throw std::runtime_error((outcome.notes + outcome.failures).join(QStringLiteral("; ")).toStdString());
    }
    return outcome;
}

} // namespace

int command_render(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
    if (!split(arguments, {QStringLiteral("--out")}, {}, positional, values, flags) || positional.size() != 2 ||
        !values.contains(QStringLiteral("--out")))
        return usage(err);
    QByteArray docx, json;
    // The context is read only if the template could be read, so at most one of the two files is
    // reported.
    if (!read_file(positional[0], docx, err) || !read_file(positional[1], json, err))
        return 1;
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse_error);
    // This is true both for text that does not parse and for valid JSON of another type. For `[1]`
    // the parser reports NoError, so the message has to be supplied here.
    if (!doc.isObject()) {
        err << "Cannot read " << positional[1] << ": "
            << (parse_error.error == QJsonParseError::NoError ? QStringLiteral("the context is not a JSON object")
                                                              : parse_error.errorString())
            << "\n";
        return 1;
    }
    const QString target = values.value(QStringLiteral("--out"));
    // Converting the context, parsing the template and rendering may each throw; `target` is
    // printed only after all three have succeeded.
    try {
        // Image paths in the context are read relative to the context file.
        const TemplateValue context = TemplateValue::from_json(doc.object(), QFileInfo(positional[1]).absolutePath());
        DocxTemplate::parse(docx).render_to_file(context.to_map(), target);
    } catch (const std::exception& e) {
        err << "Cannot render " << positional[0] << ": " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << target << "\n";
    return 0;
}

int command_check_template(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
    if (!split(arguments, {QStringLiteral("--report")}, {QStringLiteral("--json")}, positional, values, flags) ||
        positional.size() != 1)
        return usage(err);
    // Stays empty without `--report`, and check() is then given no report fields to compare the
    // tags with.
    std::optional<TemplateValue::Map> shape;
    if (values.contains(QStringLiteral("--report"))) {
        // An unknown report name is bad usage and ends with 2 before the template is read.
        const std::optional<ReportKind> kind = find_report_kind(values.value(QStringLiteral("--report")));
        if (!kind) {
            err << "Unknown report: " << values.value(QStringLiteral("--report")) << "\n";
            return 2;
        }
        shape = report_context_shape(kind->key);
    }
    QByteArray docx;
    if (!read_file(positional[0], docx, err))
        return 1;
    const QList<TemplateFinding> findings = DocxTemplate::check(docx, shape);
    // Warnings say what may make rendering slow; the template is still usable (exit 0).
    QList<TemplateFinding> problems;
    QList<TemplateFinding> warnings;
    // Whatever is not a warning counts as a problem, so a finding kind added later would fail the
    // check by default.
    for (const TemplateFinding& f : findings)
        (f.kind == TemplateFinding::Kind::Warning ? warnings : problems).append(f);
    if (flags.contains(QStringLiteral("--json"))) {
        // The list holds problems and warnings together in the order found. Nothing is written to
        // `err` in this mode, so a reader has to tell them apart by `kind`.
        QJsonArray list;
        for (const TemplateFinding& f : findings)
            list.append(QJsonObject{{QStringLiteral("kind"),
                                     f.kind == TemplateFinding::Kind::MissingField ? QStringLiteral("missing_field")
                                         : f.kind == TemplateFinding::Kind::Warning ? QStringLiteral("warning")
                                                                                     : QStringLiteral("syntax_error")},
                                    {QStringLiteral("tag"), f.tag},
                                    {QStringLiteral("message"), f.message},
                                    {QStringLiteral("paragraph"), f.paragraph}});
        out << QJsonDocument(list).toJson(QJsonDocument::Indented);
    } else {
        // Problems go to standard output and warnings to standard error. The description may span
        // several lines, so it is split to give each its own prefix; an empty text gives no lines.
        out << (problems.isEmpty() ? QStringLiteral("No problems found.") : DocxTemplate::describe_findings(problems))
            << "\n";
        for (const QString& line : DocxTemplate::describe_findings(warnings).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            err << "Warning: " << line << "\n";
    }
    // The exit code is the same with and without `--json`: a template with warnings alone gives 0.
    return problems.isEmpty() ? 0 : 1;
}

int command_report(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;
    if (!split(arguments, {QStringLiteral("--out")}, {}, positional, values, flags) || positional.size() != 2 ||
        !values.contains(QStringLiteral("--out")))
        return usage(err);
    const std::optional<ReportKind> kind = find_report_kind(positional[0]);
    if (!kind) {
        err << "Unknown report: " << positional[0] << "\n";
        return 2;
    }
    const QString study = positional[1];
    const QString folder = values.value(QStringLiteral("--out"));
    const QString lead = QStringLiteral("Cannot generate the %1 report from").arg(kind->name);
    // Opened for reading first even for closeout sheets, because the content of the study decides
    // whether writing is needed at all.
    std::optional<Connection> opened = open_study(study, StudyAccess::Read, lead, err);
    if (!opened)
        return 1;
    try {
        // Only closeout sheets write to the study, and only when they derive document numbers to
        // store (as the page does); every other report reads it. A study that may not be written,
        // or is damaged, is refused before anything is generated.
        StudyAccess access = StudyAccess::Read;
        // The key is tested first, so the other reports skip the search for numbers to store.
        if (kind->key == QStringLiteral("clo_list") && closeout_numbers_to_store(*opened, closeout_actions(*opened)))
            access = StudyAccess::Write;
        // Vetting runs on the connection opened for reading, but for the access that will be
        // needed, so a study that may not be written is refused before it is reopened.
        if (!vet_study(*opened, study, access, lead, err))
            return 1;
        if (access == StudyAccess::Write) {
            // The reading connection is closed before the second one is opened, so the command
            // does not hold two connections to the same study.
            opened->close();
            opened = open_study(study, access, lead, err);
            if (!opened)
                return 1;
        }
        // Refers into `opened`, so it can be taken only after the reopening above, and `opened`
        // must not be replaced from here on.
        Connection& project = *opened;
        // The client's name and logo come from the main database, as in the program.
        const Connection main = QFileInfo::exists(main_db_path())
            ? Connection::open(main_db_path(), Connection::OpenMode::ReadOnly)
            : Connection();
        const std::optional<QByteArray> bytes = report_template_bytes(project, *kind);
        // The folder is created after this check, so a missing template leaves no empty folder
        // behind.
        if (!bytes)
            throw std::runtime_error("no template is embedded in the study and the default template is missing");
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(folder).toStdString());
        // Prints the paths itself; what comes back are the remarks, which are written to `err`
        // below.
        const ReportOutcome outcome = generate_report(*kind, project, main, folder, *bytes, out);
        for (const QString& note : outcome.notes)
            err << note << "\n";
        // A part of the report left out fails the run, though the rest was written.
        if (!outcome.failures.isEmpty()) {
            err << "Errors:\n" << outcome.failures.join(QLatin1Char('\n')) << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        err << "Cannot generate the " << kind->name << " report from " << study << ": " << QString::fromUtf8(e.what())
            << "\n";
        return 1;
    }
    return 0;
}

} // namespace tolvane::cli
