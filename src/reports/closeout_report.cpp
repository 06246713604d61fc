/*
 * Turns a list of actions into closeout folders, each holding a rendered sheet and copies of the
 * related PDFs. For each action the run reads the closeout details, settles the document number,
 * makes the folder named after it, renders the sheet and then writes attachments and drawings. The
 * number has to come first because it names the folder, and settling it may write to the project
 * database. One result object passes through the helpers, which add counts and problems to it, so
 * trouble with a single PDF does not end the run.
 */
#include "reports/closeout_report.h"

#include "core/connection.h"
#include "core/db_operations/annotations.h"
#include "core/db_operations/closeout_attachments.h"
#include "core/db_operations/closeout_details.h"
#include "core/db_operations/closeouts.h"
#include "core/db_operations/drawings.h"
#include "core/db_operations/project.h"
#include "core/error_log.h"
#include "docx/docx_template.h"
#include "pdf/annotation_baking.h"
#include "pdf/file_output.h"
#include "pdf/pdf_file_names.h"
#include "pdf/pdf_utils.h"
#include "reports/report_common.h"
#include "reports/report_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <stdexcept>

namespace tolvane {

namespace {

// The unit and function names that go with this report's log entries; the function name is also
// handed to report_client.
const QString UNIT = QStringLiteral("reports_view");
const QString FUNCTION = QStringLiteral("generate_closeout_list");

QString action_label(std::optional<qint64> number)
{
    return number ? QStringLiteral("Action %1").arg(*number) : QStringLiteral("Action");
}

// Wraps plain texts as one-key records, the form in which the sheet gets its repeated parts: the
// texts A and B under "pid" become {pid: A} and {pid: B}. No texts give an empty list.
TemplateValue::List records(const QStringList& texts, const QString& key)
{
    TemplateValue::List list;
    for (const QString& text : texts)
        list.append(TemplateValue::Map{{key, text}});
    return list;
}

// Number P-101 with revision 2 gives P-101_Rev_2. An unset or empty revision adds nothing, so no
// name ends in a bare "_Rev_"; revision 0 is text like any other and is kept.
QString pdf_base(const QString& number, const std::optional<QString>& revision)
{
    return revision && !revision->isEmpty() ? number + QStringLiteral("_Rev_") + *revision : number;
}

// The closeout's document number, derived and stored when blank; the revision the sheet shows.
struct SheetNumber
{
    QString doc_number; // empty: no name could be formed
    QString revision;
};

SheetNumber sheet_number(const Connection& project, const ActionCloseoutDetails& details, const ProjectInfo& info,
                         const CloseoutAction& action, CloseoutResult& result)
{
    // A number of the closeout's own wins and nothing is written. It is returned as stored, so the
    // sheet prints it unchanged, and the caller trims it only for the folder name.
    if (!details.doc_number.trimmed().isEmpty())
        return {details.doc_number, details.revision};
    const QString derived = derived_closeout_number(report_text(info.minutes_doc_number), action.number);
    // Without a minutes number or an action number there is nothing to derive. The empty result
    // tells the caller to use its fallback name.
    if (derived.isEmpty())
        return {};
    // The values object is filled anew, so the response, the people and a non-blank revision are
    // copied over from the stored closeout and handed back together with the new number. A field
    // left out here would be passed on with its default instead.
    const std::optional<ActionCloseout> stored = get_action_closeout(project, action.id);
    CloseoutValues values;
    values.doc_number = derived;
    // Holds for an action without a closeout, and for one whose stored revision is blank.
    values.revision = QStringLiteral("0");
    if (stored) {
        values.response = report_text(stored->response);
        values.originator_id = stored->originator_id;
        values.reviewer_id = stored->reviewer_id;
        values.approver_id = stored->approver_id;
        values.client_approver_id = stored->client_approver_id;
        if (stored->revision && !stored->revision->trimmed().isEmpty())
            values.revision = *stored->revision;
    }
    // A failed store is only reported: the sheet still carries the derived number, though the
    // database does not have it.
    if (!upsert_action_closeout(project, action.id, values))
        result.problems << QStringLiteral("%1: the document number %2 could not be stored")
                               .arg(action_label(action.number), derived);
    return {derived, values.revision};
}

// The count is a reference to one of the counters in the same result, so the caller chooses
// whether an attachment or a drawing is counted. It goes up only after the write has succeeded.
// Errors end here as an entry in problems, which lets the caller's loop go on to its next PDF.
void write_pdf(const QString& path, const QByteArray& bytes, int& count, CloseoutResult& result)
{
    try {
        // A stored PDF that cannot be read is a problem, never copied out as it is.
        check_pdf(bytes);
        write_file_atomically(path, bytes);
        ++count;
    } catch (const std::exception& e) {
        result.problems << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error_text(e));
    }
}

void write_attachments(const Connection& project, qint64 action_id, const QString& folder, CloseoutResult& result)
{
    // Read afresh and not taken from the run's earlier data, because sheet_number may just have
    // stored a closeout for this action.
    const std::optional<ActionCloseout> closeout = get_action_closeout(project, action_id);
    if (!closeout)
        return;
    // Names are unique within this one folder. Two attachments with the same number and revision
    // therefore do not overwrite each other.
    QSet<QString> batch;
    for (const CloseoutAttachment& a : get_closeout_attachments(project, closeout->id)) {
        const std::optional<QByteArray> pdf = get_closeout_attachment_pdf(project, a.id);
        // An entry without a PDF is passed over without a problem entry, and before a name is
        // taken for it.
        if (!pdf || pdf->isEmpty())
            continue;
        // As stored: an attachment's mark-up stays an annotation of its own.
        write_pdf(QDir(folder).filePath(unique_pdf_filename(pdf_base(a.document_number, a.revision), batch)), *pdf,
                  result.attachments, result);
    }
}

void write_drawings(const Connection& project, qint64 action_id, const QString& folder, CloseoutResult& result)
{
    QSet<QString> batch;
    for (const ActionDrawing& d : get_action_drawings(project, action_id)) {
        const std::optional<QByteArray> pdf = get_drawing_pdf(project, d.id);
        if (!pdf || pdf->isEmpty())
            continue;
        // Formed outside the try block so that the handler can name the drawing that failed.
        const QString name = unique_pdf_filename(pdf_base(d.drawing_number, d.revision), batch);
        // Covers reading the mark-up and baking it in. Errors from checking and writing the file
        // are already handled inside write_pdf, so a drawing is not reported twice.
        try {
            const QByteArray baked =
                flatten_annotations_to_pdf(*pdf, read_annotations(project, QStringLiteral("drawing"), d.id), project);
            write_pdf(QDir(folder).filePath(name), baked, result.drawings, result);
        } catch (const std::exception& e) {
            result.problems << QStringLiteral("%1: %2").arg(name, error_text(e));
        }
    }
}

} // namespace

QString derived_closeout_number(const QString& minutes_number, std::optional<qint64> action_num)
{
    const QString minutes = minutes_number.trimmed();
    if (minutes.isEmpty() || !action_num)
        return QString();
    // Only the action number is padded, and only when it is short: MIN-004 with 1234 gives
    // MIN-004-1234. The minutes number is joined on from outside the arg call, so a percent sign
    // in it is not read as a placeholder.
    return minutes + QLatin1Char('-') + QStringLiteral("%1").arg(*action_num, 3, 10, QLatin1Char('0'));
}

// Answers without writing anything. Its conditions mirror those in sheet_number and
// derived_closeout_number: a blank closeout number, a minutes number and an action number. A
// change to when a number is derived has to be made in both places.
bool closeout_numbers_to_store(const Connection& project, const QList<CloseoutAction>& actions)
{
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info || report_text(info->minutes_doc_number).trimmed().isEmpty())
        return false;
    for (const CloseoutAction& action : actions) {
        if (!action.number)
            continue;
        const std::optional<ActionCloseout> closeout = get_action_closeout(project, action.id);
        // An action with no closeout at all counts too, since sheet_number would store one for it.
        // The first match settles the answer.
        if (!closeout || report_text(closeout->doc_number).trimmed().isEmpty())
            return true;
    }
    return false;
}

TemplateValue::Map closeout_sheet_context(const ActionCloseoutDetails& d, const ProjectInfo& info,
                                          const QString& doc_number, const QString& revision, const QDate& today,
                                          const TemplateValue& logo)
{
    // The number and the revision come from the parameters and not from the details, because the
    // details were read before a number was derived and may still hold a blank one.
    return TemplateValue::Map{
        {QStringLiteral("project_name"), report_text(info.project_name)},
        {QStringLiteral("project_num"), report_text(info.project_number)},
        {QStringLiteral("review_type"), report_text(info.review_type)},
        {QStringLiteral("minutes_number"), report_text(info.minutes_doc_number)},
        {QStringLiteral("today_date"), report_date_text(today)},
        {QStringLiteral("right_logo"), logo},
        {QStringLiteral("action_num"), doc_number},
        {QStringLiteral("action_rev"), revision},
        {QStringLiteral("node"), d.node_names},
        {QStringLiteral("guideword"), d.deviations},
        {QStringLiteral("cause"), d.causes},
        {QStringLiteral("consequences"), records(d.consequences, QStringLiteral("cons"))},
        {QStringLiteral("safeguards"), records(d.safeguards, QStringLiteral("safeguard"))},
        {QStringLiteral("pids"), records(d.drawing_numbers, QStringLiteral("pid"))},
        {QStringLiteral("action"), d.action_text},
        {QStringLiteral("response"), d.response},
        {QStringLiteral("notes"), records(d.notes, QStringLiteral("note"))},
        {QStringLiteral("attachments"), records(d.attachments, QStringLiteral("attach"))},
        {QStringLiteral("originator_name"), d.originator.name},
        {QStringLiteral("originator_designation"), d.originator.designation},
        {QStringLiteral("reviewer_name"), d.reviewer.name},
        {QStringLiteral("reviewer_designation"), d.reviewer.designation},
        {QStringLiteral("approver_name"), d.approver.name},
        {QStringLiteral("approver_designation"), d.approver.designation},
        {QStringLiteral("client_name"), d.client_approver.name},
        {QStringLiteral("client_designation"), d.client_approver.designation},
        {QStringLiteral("action_status"), d.status},
    };
}

TemplateValue::Map closeout_sheet_context_shape()
{
    ActionCloseoutDetails sample;
    // One empty text in each list yields one record, so names such as "cons" and "pid" appear in
    // the shape. The date is only a fixed valid value, which keeps the shape from depending on the
    // current day.
    sample.consequences = sample.safeguards = sample.drawing_numbers = sample.notes = sample.attachments =
        QStringList{QString()};
    return closeout_sheet_context(sample, ProjectInfo{}, QString(), QString(), QDate(2000, 1, 1), QString());
}

CloseoutResult generate_closeout_sheets(const Connection& project, const Connection& main, const QString& folder,
                                        const QByteArray& template_bytes, const QList<CloseoutAction>& actions,
                                        const CloseoutCallbacks& callbacks)
{
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("The output folder %1 does not exist.").arg(folder).toStdString());
    const std::optional<ProjectInfo> info = get_project_info(project);
    if (!info)
        throw std::runtime_error("Unable to retrieve project information.");
    const DocxTemplate sheet = DocxTemplate::parse(template_bytes);
    const ReportClient client = report_client(main, *info, LogoSide::Width, main, FUNCTION);
    const TemplateValue logo = client.logo ? TemplateValue(*client.logo) : TemplateValue();
    // Taken once, so that sheets of a run that passes midnight carry the same date.
    const QDate today = QDate::currentDate();
    const QString root = QDir(folder).filePath(QStringLiteral("closeout"));
    if (!QDir().mkpath(root))
        throw std::runtime_error(QStringLiteral("cannot create the folder %1").arg(root).toStdString());

    CloseoutResult result;
    // Unset means that no answer has been given for the rest of the run. A plain bool could not
    // tell that apart from the answer "keep".
    std::optional<bool> answer_for_all;
    QSet<QString> batch;
    const int total = static_cast<int>(actions.size());
    for (int i = 0; i < total; ++i) {
        const CloseoutAction& action = actions[i];
        if (callbacks.progress)
            callbacks.progress(i + 1, total, action.number);
        // Actions without details are listed and passed over before anything is stored or created
        // for them.
        const std::optional<ActionCloseoutDetails> details = get_action_closeout_details(project, action.id);
        if (!details) {
            result.failed << action_label(action.number);
            continue;
        }
        const SheetNumber number = sheet_number(project, *details, *info, action, result);
        // An action without a number falls back to its id, so action id 42 gives Action_id_42.
        const QString fallback = action.number ? QStringLiteral("Action_%1").arg(*action.number)
                                               : QStringLiteral("Action_id_%1").arg(action.id);
        if (number.doc_number.isEmpty())
            result.unnamed << action_label(action.number);
        // The batch spans the whole run. Without it, two actions with the same number would share
        // a folder, and the second could ask to delete what the first has just written.
        const QString name =
            unique_name_in_batch(sanitize_file_name(number.doc_number.trimmed(), fallback), QString(), batch);
        const QString action_folder = QDir(root).filePath(name);
        const QFileInfo existing(action_folder);
        // exists() follows links and is false for a link whose target is gone, so the link check
        // is needed to notice that the name is taken.
        if (existing.exists() || existing.isSymLink()) {
            bool remove = false;
            if (answer_for_all) {
                // Follows the earlier answer, whether it was to delete or to keep, without asking
                // again.
                remove = *answer_for_all;
            } else if (callbacks.ask_folder_exists) {
                const FolderAnswer answer = callbacks.ask_folder_exists(name);
                remove = answer.delete_existing;
                if (answer.apply_to_all)
                    answer_for_all = remove;
            }
            if (remove) {
                // Takes the parent and the name separately rather than a joined path. An empty
                // text means success. A failure is logged and listed, and the action still goes on
                // with whatever is left in the folder.
                const QString failure = remove_child_folder(root, name);
                if (!failure.isEmpty()) {
                    log_error(main, UNIT, FUNCTION, failure);
                    result.problems << QStringLiteral("Folder %1 not deleted: %2").arg(name, failure);
                }
            }
        }
        const QDir dir(action_folder);
        // mkpath also succeeds when the folder is already there, so a kept folder passes this test
        // and its other files stay.
        if (!QDir().mkpath(action_folder) || !dir.mkpath(QStringLiteral("Attachments")) ||
            !dir.mkpath(QStringLiteral("Drawings"))) {
            // Something that is not a folder holds the name: this action's sheet cannot be written.
            result.problems << QStringLiteral("%1: cannot create the folder %2").arg(action_label(action.number), action_folder);
            continue;
        }
        const QString path = dir.filePath(name + QStringLiteral(".docx"));
        // Not caught here: a sheet that cannot be rendered ends the run, unlike a PDF that cannot
        // be written.
        sheet.render_to_file(
            closeout_sheet_context(*details, *info, number.doc_number, number.revision, today, logo), path);
        result.files << path;
        write_attachments(project, action.id, dir.filePath(QStringLiteral("Attachments")), result);
        write_drawings(project, action.id, dir.filePath(QStringLiteral("Drawings")), result);
    }
    return result;
}

} // namespace tolvane
