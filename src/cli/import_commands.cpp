/*
 * Imports a workbook into a study in two stages, planning and writing. parse() turns the arguments
 * into Options; the study is then opened read-only, its stored import settings are overlaid with
 * those options, and a WorkbookImportPlan is made. A refused plan, a missing permission or a dry
 * run ends there. Otherwise the study is opened again for writing and the same plan is applied, so
 * the read-only connection has to be closed first. With --json, the outcomes from the plan onwards
 * are also given as an object on `out`, while earlier failures give only a message on `err`.
 */
#include "import_commands.h"

#include "study_file.h"

#include "core/connection.h"
#include "core/project_files.h"
#include "core/version.h"
#include "core/db_operations/settings.h"
#include "exchange/workbook_import.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <variant>

namespace tolvane::cli {

namespace {

const char* const IMPORT_USAGE =
    "Usage: tolvane-cli import-workbook STUDY.db BOOK.xlsx [--sheet NAME] [--header-row N]\n"
    "                   [--column KEY=LETTERS]... [--create-risk-ranking] [--dry-run] [--json]\n";

QJsonObject summary_json(const WorkbookImportSummary& s)
{
    // The last entry is derived: the offset is the number before the first new action, so an
    // offset of 12 gives a first action number of 13.
    QJsonObject o{{QStringLiteral("participants"), s.participants},
                  {QStringLiteral("recommendations"), s.recommendations},
                  {QStringLiteral("placeholders"), s.placeholders},
                  {QStringLiteral("nodes"), s.nodes},
                  {QStringLiteral("deviations"), s.deviations},
                  {QStringLiteral("causes"), s.causes},
                  {QStringLiteral("consequences"), s.consequences},
                  {QStringLiteral("safeguards"), s.safeguards},
                  {QStringLiteral("review_notes"), s.review_notes},
                  {QStringLiteral("closeouts"), s.closeouts},
                  {QStringLiteral("cause_action_links"), s.links},
                  {QStringLiteral("first_action_number"), s.number_offset + 1}};
    // Left out rather than given as zeros when no risk codes are in play, so a reader of the JSON
    // can tell "not applicable" from "none found".
    if (s.risk_codes_in_play) {
        o.insert(QStringLiteral("cause_likelihoods"), s.cause_likelihoods);
        o.insert(QStringLiteral("consequence_ratings"), s.consequence_ratings);
        o.insert(QStringLiteral("consequence_after_likelihoods"), s.after_likelihoods);
        o.insert(QStringLiteral("ratings_skipped"), s.ratings_skipped);
    }
    // The object is present only when the summary holds a reconstruction, so the key itself tells
    // a reader that a risk ranking is involved.
    if (const auto& r = s.reconstruction)
        o.insert(QStringLiteral("new_risk_ranking"), QJsonObject{{QStringLiteral("likelihood_levels"), r->likelihood_levels},
                                                                {QStringLiteral("consequence_levels"), r->consequence_levels},
                                                                {QStringLiteral("categories"), r->categories},
                                                                {QStringLiteral("categories_skipped"), r->categories_skipped},
                                                                {QStringLiteral("severity_levels"), r->severity_levels},
                                                                {QStringLiteral("matrix_cells"), r->matrix_cells}});
    return o;
}

QJsonArray skipped_json(const QList<SkippedRow>& skipped)
{
    QJsonArray rows;
    for (const SkippedRow& s : skipped)
        rows.append(QJsonObject{{QStringLiteral("row"), s.row}, {QStringLiteral("reason"), s.reason}});
    return rows;
}

QString skipped_text(const QList<SkippedRow>& skipped)
{
    QString text;
    if (skipped.isEmpty())
        return QStringLiteral("No rows skipped.\n");
    text += QStringLiteral("Rows skipped (%1):\n").arg(skipped.size());
    // The row number is filled in first and the reason last, so a "%1" inside the reason text is
    // printed as it stands.
    for (const SkippedRow& s : skipped)
        text += QStringLiteral("  Row %1: %2\n").arg(s.row).arg(s.reason);
    return text;
}

// What the command line asked for. An empty `sheet` or `header_row` means that the option was not
// given and the project's stored setting stays in force.
struct Options
{
    QString study;
    QString book;
    std::optional<QString> sheet;
    std::optional<int> header_row;
    // Holds one entry per column key, so when --column is repeated for a key the last one wins.
    QMap<QString, QString> columns;
    bool create = false;
    bool dry_run = false;
    bool json = false;
};

// Gives the options, or the usage error to print.
std::variant<Options, QString> parse(const QStringList& arguments)
{
    Options o;
    QStringList positional;
    QStringList keys;
    // Taken from the importer's own column table, so a column added there is accepted here and
    // listed in the error text without a change.
    for (const WorkbookImportColumn& c : WORKBOOK_IMPORT_COLUMNS())
        keys << QString::fromLatin1(c.key);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Steps `i` onto the option's value, so the loop does not see it as an argument again. The
        // value is taken whatever it looks like, which lets a sheet name begin with a dash. At the
        // end of the list it gives nothing and `i` stays put.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (a == QStringLiteral("--create-risk-ranking")) {
            o.create = true;
        } else if (a == QStringLiteral("--dry-run")) {
            o.dry_run = true;
        } else if (a == QStringLiteral("--json")) {
            o.json = true;
        } else if (a == QStringLiteral("--sheet")) {
            o.sheet = value();
            if (!o.sheet)
                return QStringLiteral("--sheet needs a sheet name");
        } else if (a == QStringLiteral("--header-row")) {
            const auto v = value();
            bool ok = false;
            // A missing value and text that is not a whole number both leave `ok` false, so they
            // share the message with numbers out of range, such as 0.
            const int row = v ? v->toInt(&ok) : 0;
            if (!ok || row < 1 || row > WORKBOOK_IMPORT_MAX_HEADER_ROW)
                return QStringLiteral("--header-row needs a whole number from 1 to %1").arg(WORKBOOK_IMPORT_MAX_HEADER_ROW);
            o.header_row = row;
        } else if (a == QStringLiteral("--column")) {
            const auto v = value();
            // Splits at the first equals sign: "KEY=AB" gives the key "KEY" and the letters "AB".
            // A missing value counts as having no sign, so `v` is not read below unless it is set.
            const qsizetype eq = v ? v->indexOf(u'=') : -1;
            if (eq < 0)
                return QStringLiteral("--column needs KEY=LETTERS");
            const QString key = v->left(eq).trimmed();
            if (!keys.contains(key))
                return QStringLiteral("Unknown column key: %1 (keys: %2)").arg(key, keys.join(QStringLiteral(", ")));
            // Only the key has been checked at this point; the letters pass on to the import
            // settings as typed, apart from outer blanks.
            o.columns.insert(key, v->mid(eq + 1).trimmed());
        } else if (a.startsWith(u'-') && a.size() > 1) {
            // A lone "-" is let through as a positional argument because of the length test.
            return QStringLiteral("Unknown option: %1").arg(a);
        } else {
            positional << a;
        }
    }
    // The count is checked after the loop, so options may stand before, between or after the two
    // files. The study comes first and the workbook second.
    if (positional.size() != 2)
        return QStringLiteral("import-workbook needs STUDY.db and BOOK.xlsx");
    o.study = positional[0];
    o.book = positional[1];
    return o;
}

// The message always goes to the error stream. With --json the same text is repeated in an object
// on `out`, together with the skipped rows, so a script that reads `out` still gets valid JSON. It
// needs a finished plan for those rows.
void print_refusal(const Options& o, const WorkbookImportPlan& plan, const QString& message, QTextStream& out, QTextStream& err)
{
    err << message << "\n";
    if (o.json)
        out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("imported"), false},
                                                           {QStringLiteral("refused"), message},
                                                           {QStringLiteral("skipped"), skipped_json(plan.skipped)}})
                                     .toJson(QJsonDocument::Indented));
}

} // namespace

int command_import_workbook(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const auto parsed = parse(arguments);
    if (const auto* usage = std::get_if<QString>(&parsed)) {
        err << *usage << "\n" << IMPORT_USAGE;
        return 2;
    }
    // Refers into `parsed`, which stays alive to the end of the function.
    const Options& o = std::get<Options>(parsed);

    // Declared outside the try block because both are still needed after the reading connection is
    // gone: the plan for the reports, and both for the writing.
    WorkbookImportSettings settings;
    WorkbookImportPlan plan;
    // Read-only until the import is known to go ahead, so that a refusal or a dry run leaves the
    // file exactly as it was. A damaged study is refused before the plan (a dry run reads it).
    const QString lead = QStringLiteral("Cannot import into");
    std::optional<Connection> opened = open_study(o.study, StudyAccess::Read, lead, err);
    if (!opened)
        return 1;
    // Comes before the vetting, so a wrong workbook path is reported without waiting for the study
    // to be examined.
    if (!QFileInfo(o.book).isFile()) {
        err << "File not found: " << o.book << "\n";
        return 1;
    }
    // A real import is vetted for writing although this connection only reads, so a study that
    // could not be written is turned down before any planning. A dry run asks for no more than
    // reading.
    if (!vet_study(*opened, o.study, o.dry_run ? StudyAccess::Read : StudyAccess::Write, lead, err))
        return 1;
    try {
        Connection& reader = *opened;
        // The stored settings are the base and the options go on top. Columns are overlaid key by
        // key: with two columns stored, one --column for the first leaves the second as it was.
        settings = get_workbook_import_settings(reader);
        if (o.sheet)
            settings.sheet = *o.sheet;
        if (o.header_row)
            settings.header_row = *o.header_row;
        for (auto it = o.columns.cbegin(); it != o.columns.cend(); ++it)
            settings.columns[it.key()] = it.value();
        plan = plan_workbook_import(reader, o.book, settings);
        // Closed before the study is opened for writing further down; the plan is used without
        // this connection from here on.
        reader.close();
    } catch (const std::exception& e) {
        err << "Cannot import into " << o.study << ": " << error_text(e) << "\n";
        return 1;
    }

    // Tested ahead of the dry run, so a dry run of a workbook that cannot be imported also ends
    // with code 1.
    if (plan.refusal != WorkbookImportRefusal::None) {
        print_refusal(o, plan, plan.message, out, err);
        return 1;
    }
    // A dry run shows the plan whatever the real import would need, and names what that is.
    const bool needs_permission = plan.needs_new_risk_ranking && !o.create;
    if (needs_permission && !o.dry_run) {
        print_refusal(o, plan,
                      QStringLiteral("The project has no risk ranking; the import would create one from the workbook "
                                     "(%1 likelihood level(s), %2 consequence level(s), %3 categories). Run again with "
                                     "--create-risk-ranking to allow it.")
                          .arg(plan.new_likelihood_levels)
                          .arg(plan.new_consequence_levels)
                          .arg(plan.new_categories),
                      out, err);
        return 1;
    }
    if (o.dry_run) {
        // Stays an empty array when nothing is missing. A missing permission does not change the
        // dry run's exit code, which is 0 either way.
        QJsonArray needs;
        if (needs_permission)
            needs.append(QStringLiteral("--create-risk-ranking"));
        if (o.json)
            out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("imported"), false},
                                                               {QStringLiteral("dry_run"), true},
                                                               {QStringLiteral("needs"), needs},
                                                               {QStringLiteral("summary"), summary_json(plan.summary)},
                                                               {QStringLiteral("skipped"), skipped_json(plan.skipped)}})
                                         .toJson(QJsonDocument::Indented));
        else {
            // The text form carries the same news as the JSON: the check of the plan, then the
            // option that a real import would need.
            out << workbook_import_check_text(plan) << "\n";
            if (needs_permission)
                out << "\nThe import needs --create-risk-ranking to make it.\n";
        }
        return 0;
    }

    try {
        // Comes before the open for writing, so a read-only file is reported as such instead of
        // failing later inside the import.
        refuse_read_only_file(o.study);
        Connection project = Connection::open(o.study, Connection::OpenMode::ReadWrite);
        // Applies the plan made above rather than making a new one, with the settings as the
        // options changed them. The summary printed below is the one this call returns, not the
        // forecast in plan.summary; the skipped rows still come from the plan.
        const WorkbookImportSummary summary = write_workbook_import(project, plan, o.create, {}, &settings);
        project.close();
        if (o.json)
            out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("imported"), true},
                                                               {QStringLiteral("summary"), summary_json(summary)},
                                                               {QStringLiteral("skipped"), skipped_json(plan.skipped)}})
                                         .toJson(QJsonDocument::Indented));
        else
            out << workbook_import_summary_text(summary) << "\n\n" << skipped_text(plan.skipped);
        return 0;
    } catch (const std::exception& e) {
        // The message promises that a failure leaves the study as it was, so a step added to this
        // block must not keep partial changes when something throws.
        err << "Import failed, nothing was changed: " << error_text(e) << "\n";
        return 1;
    }
}

} // namespace tolvane::cli
