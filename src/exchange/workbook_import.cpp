/*
 * Turns the rows of a spreadsheet into project records in two phases. Planning reads the sheet,
 * checks columns and risk codes, and builds the records in memory as lists that refer to each
 * other by position; writing inserts those lists parent first within one transaction and swaps the
 * positions for row ids. A plan is tied to the state of the project it was made from, so writing
 * first compares the highest action number and the presence of risk levels with what planning saw.
 * The counts gathered while planning feed both the check text and the completion text. Column
 * letters and the header row are kept as project settings.
 */
#include "workbook_import.h"

#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations/risk_ranking.h"
#include "core/db_operations/settings.h"
#include "core/risk_defaults.h"
#include "xlsx/xlsx_reader.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace tolvane {

namespace {

// The values index COLUMNS as well as the per-row arrays of texts, codes and column positions, so
// a new field needs an entry at the same place in COLUMNS and a larger array size there.
enum Key {
    NodeName,
    NodeDesc,
    Deviation,
    Cause,
    CauseComment,
    CauseLikelihood,
    Consequence,
    ConsequenceComment,
    ConsequenceCategory,
    ConsequenceSeverity,
    RiskBefore,
    Safeguard,
    SafeguardComment,
    LikelihoodAfter,
    RiskAfter,
    Recommendation,
    AssignedTo,
    DueDate,
    KeyCount
};

// In the order of the Key enum.
constexpr std::array<WorkbookImportColumn, 18> COLUMNS{{
    {"node_name", "Node name:", "I"},
    {"node_desc", "Node description:", "J"},
    {"deviation", "Deviation:", "O"},
    {"cause", "Cause:", "T"},
    {"cause_comment", "Cause comment:", "U"},
    {"cause_likelihood", "Likelihood (before safeguards):", "W"},
    {"consequence", "Consequence:", "X"},
    {"consequence_comment", "Consequence comment:", "Y"},
    {"consequence_category", "Consequence category (code):", "Z"},
    {"consequence_severity", "Consequence severity level:", "AA"},
    {"risk_before", "Risk (before, code \u2014 new scheme only):", "AB"},
    {"safeguard", "Safeguard:", "AC"},
    {"safeguard_comment", "Safeguard comment:", "AF"},
    {"likelihood_after", "Likelihood (after safeguards):", "AG"},
    {"risk_after", "Risk (after, code \u2014 new scheme only):", "AH"},
    {"recommendation", "Recommendation:", "AI"},
    {"assigned_to", "Assigned to (participants):", "AK"},
    {"due_date", "Due date:", "AM"},
}};

// Fill colours by outcome rank, least severe first. The writer takes entry i for outcome i while i
// is below 5 and stores no colour from the sixth outcome on, so that limit must follow the length
// of this array.
const char* const SEVERITY_PALETTE[] = {"#4CAF50", "#FFEB3B", "#FF9800", "#F44336", "#8B0000"};

// The prefix is also spelled out in store_workbook_import_column; the two must agree or a stored
// letter is not found again.
QString setting_key(const char* key)
{
    return QStringLiteral("exsil_col_") + QLatin1String(key);
}

// Works because each label in COLUMNS ends in one colon. The text is decoded as UTF-8 since two of
// the labels hold a dash outside Latin-1.
QString label_of(Key key)
{
    QString label = QString::fromUtf8(COLUMNS[key].label);
    label.chop(1); // the colon
    return label;
}

// One data row: its number and each mapped field's trimmed text.
struct Row
{
    // The row's number in the sheet, not its position among the data rows, so that a skipped row
    // can be found by the user.
    int number = 0;
    // A field whose column is not mapped keeps its empty string, so an emptiness test covers both
    // a blank cell and an unmapped column.
    std::array<QString, KeyCount> values;
    const QString& operator[](Key k) const { return values[k]; }
};

// A risk code: the whole number a numeric text truncates to, when that is 1 or more.
struct Code
{
    // Empty together with a false `invalid` means a blank cell, which is not reported.
    std::optional<int> value;
    bool invalid = false; // a non-blank text that is no usable code
};

// Three outcomes: blank text gives neither a value nor the invalid mark, "3.7" gives 3, and "0.9",
// "-2" or "high" are marked invalid. The lower limit of 1 lets the planner use code - 1 as a list
// position without a further check.
Code read_code(const QString& text)
{
    if (text.isEmpty())
        return {};
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok) {
        // "nan" and "inf" are not read by toDouble; they are no code either way.
        return {std::nullopt, true};
    }
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined behaviour.
    if (!std::isfinite(number) || number < 1 || number >= static_cast<double>(std::numeric_limits<int>::max()))
        return {std::nullopt, true};
    return {static_cast<int>(std::trunc(number)), false};
}

// Matches leading digits directly followed by a colon, plus the white space after it: "12:  Check
// valve" matches up to the C, while "12 Check valve" and "12 : Check valve" do not match. The
// pattern is compiled once and shared by stripping and number reading, so both agree on what a
// prefix is.
const QRegularExpression& prefix_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+):\\s*"));
    return pattern;
}

// The anchor limits the removal to the start: "1: 2: text" becomes "2: text", and text without a
// prefix comes back unchanged. A cell holding just "3:" gives an empty string.
QString strip_prefix(const QString& text)
{
    QString out = text;
    return out.remove(prefix_pattern());
}

// The action number of a recommendation: its leading digits when a colon follows them.
std::optional<QString> number_digits(const QString& text)
{
    // The digits are handed back as text rather than as a number, so that the planner can name a
    // number too large for 64 bits in its message.
    const QRegularExpressionMatch m = prefix_pattern().match(text);
    return m.hasMatch() ? std::optional<QString>(m.captured(1)) : std::nullopt;
}

// Cuts at commas and semicolons and drops blank parts, so "A; B,," gives A and B. The order of the
// cell is kept, because the planner makes the first name the responsible one.
QStringList split_names(const QString& cell)
{
    QStringList names;
    for (const QString& part : cell.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (const QString name = part.trimmed(); !name.isEmpty())
            names << name;
    return names;
}

// Orders risk outcomes from least to most severe so that the matrix rises with severity and
// likelihood; outcomes on contradictory constraints go last, alphabetically.
QStringList order_outcomes(const std::map<std::pair<int, int>, QString>& cells)
{
    std::set<QString> nodes;
    for (const auto& [cell, outcome] : cells)
        nodes.insert(outcome);
    // An edge runs from one outcome to another when some cell of the first lies at or below some
    // cell of the second on both axes. With (1,1)=L and (2,2)=H, L gets the successor H; (1,2) and
    // (2,1) say nothing about each other.
    std::map<QString, std::set<QString>> successors;
    for (const auto& [a, o1] : cells)
        for (const auto& [b, o2] : cells)
            if (o1 != o2 && a.first <= b.first && a.second <= b.second)
                successors[o1].insert(o2);
    // Counts distinct predecessors, since the successors are sets: several cell pairs that suggest
    // the same edge add one.
    std::map<QString, int> incoming;
    for (const QString& n : nodes)
        incoming[n] = 0;
    for (const auto& [from, tos] : successors)
        for (const QString& to : tos)
            ++incoming[to];
    // Topological sort: an outcome is queued once its last predecessor has been placed. Filling
    // the queue from the sorted set makes the result the same on each run for the same cells.
    std::deque<QString> queue;
    for (const QString& n : nodes)
        if (incoming[n] == 0)
            queue.push_back(n);
    QStringList order;
    while (!queue.empty()) {
        const QString n = queue.front();
        queue.pop_front();
        order << n;
        for (const QString& s : successors[n])
            if (--incoming[s] == 0)
                queue.push_back(s);
    }
    // Outcomes on a cycle, or reachable from one, keep a count above zero and are missing from the
    // order so far. With (1,1)=H, (1,2)=L and (2,2)=H, each precedes the other and both are added
    // here, H before L. Every outcome must end up in the list because the matrix cells look up
    // their position in it.
    for (const QString& n : nodes)
        if (!order.contains(n))
            order << n;
    return order;
}

QString plural(int n, const char* one, const char* many)
{
    return QString::number(n) + u' ' + QLatin1String(n == 1 ? one : many);
}

// Shared by the check text and the completion text, so both show the same counts. Placeholders are
// named beside the recommendations and are not part of that count.
QString summary_lines(const WorkbookImportSummary& s)
{
    QStringList lines;
    lines << QStringLiteral("  Participants:      %1").arg(s.participants);
    QString recommendations = QStringLiteral("  Recommendations:   %1").arg(s.recommendations);
    if (s.placeholders > 0)
        recommendations += s.placeholders == 1 ? QStringLiteral(" (1 gap placeholder inserted)")
                                               : QStringLiteral(" (%1 gap placeholders inserted)").arg(s.placeholders);
    lines << recommendations;
    // Shown when the project already had actions and this import brings some. With a last action
    // of 12 the line says that workbook number 1 is action 13.
    if (s.number_offset > 0 && (s.recommendations > 0 || s.placeholders > 0))
        lines << QStringLiteral("  (numbered after the project's last action %1: workbook number 1 is action %2)")
                     .arg(s.number_offset)
                     .arg(s.number_offset + 1);
    lines << QStringLiteral("  Nodes:             %1").arg(s.nodes) << QStringLiteral("  Deviations:        %1").arg(s.deviations)
          << QStringLiteral("  Causes:            %1").arg(s.causes) << QStringLiteral("  Consequences:      %1").arg(s.consequences)
          << QStringLiteral("  Safeguards:        %1").arg(s.safeguards)
          << QStringLiteral("  Review notes:      %1").arg(s.review_notes) << QStringLiteral("  Closeouts:         %1").arg(s.closeouts);
    // Depends on whether risk columns are mapped, not on the counts, so zeros are shown when the
    // columns held no usable codes.
    if (s.risk_codes_in_play)
        lines << QString() << QStringLiteral("  Cause likelihoods set:         %1").arg(s.cause_likelihoods)
              << QStringLiteral("  Consequence ratings set:       %1").arg(s.consequence_ratings)
              << QStringLiteral("  Consequence after-likelihoods: %1").arg(s.after_likelihoods);
    if (s.ratings_skipped > 0)
        lines << QStringLiteral("  Ratings skipped (category cap reached): %1").arg(s.ratings_skipped);
    if (const auto& r = s.reconstruction) {
        QString categories = QStringLiteral("    Categories:             %1").arg(r->categories);
        if (r->categories_skipped > 0)
            categories += QStringLiteral(" (%1 skipped, cap reached)").arg(r->categories_skipped);
        lines << QString() << QStringLiteral("  New risk ranking created:")
              << QStringLiteral("    Likelihood levels:      %1").arg(r->likelihood_levels)
              << QStringLiteral("    Consequence levels:     %1").arg(r->consequence_levels) << categories
              << QStringLiteral("    Severity outcome levels: %1").arg(r->severity_levels)
              << QStringLiteral("    Matrix cells:            %1").arg(r->matrix_cells);
    }
    return lines.join(u'\n');
}

} // namespace

// The whole import as plain lists. Records point to their parents by list position because row ids
// do not exist before the insert; the writer builds its id lists in the same order, so no list may
// be reordered or thinned out once other records refer to it.
struct PlannedImport
{
    QStringList participants;
    struct Action
    {
        qint64 number = 0; // as in the workbook
        QString text;
        std::optional<int> responsible; // index into participants
        std::optional<QString> due_date;
        // Fills a number the workbook leaves out between two others. It carries no text, no
        // responsible participant and no due date, and gets no closeout.
        bool placeholder = false;
    };
    QList<Action> actions;
    struct Node
    {
        QString name;
        QString description;
    };
    QList<Node> nodes;
    struct Deviation
    {
        // Position in `nodes`, as `deviation` and `cause` in the records below are positions in
        // their lists.
        int node = 0;
        QString text;
        // Counts from 1 within each node, in the order the deviations first appear in the sheet.
        int order = 0;
    };
    QList<Deviation> deviations;
    struct Cause
    {
        int deviation = 0;
        QString text;
        std::optional<int> likelihood; // index into the likelihood levels
    };
    QList<Cause> causes;
    struct Entry
    {
        int cause = 0;
        QString text;
    };
    QList<Entry> notes;
    QList<Entry> safeguards;
    struct Consequence
    {
        int cause = 0;
        QString text;
        std::optional<std::pair<int, int>> rating; // category index, consequence level index
        // Position in the likelihood levels, held apart from the rating because a row may give
        // either one alone.
        std::optional<int> likelihood_after;
    };
    QList<Consequence> consequences;
    QList<std::pair<int, int>> links; // cause index, action index
    QList<std::pair<int, int>> closeouts; // action index, participant index

    // The risk ranking: the project's own levels, or the ones to build.
    bool reconstruct = false;
    // Indexed by the positions stored in causes, consequences and cells. When the ranking is to be
    // built, the likelihood and consequence lists stay empty here and the categories hold just
    // those already present; the writer appends the new ids.
    QList<qint64> likelihood_ids;
    QList<qint64> consequence_ids;
    QList<qint64> category_ids;
    QList<int> likelihood_codes; // reconstruction: one level per code, ascending
    QList<int> severity_codes;
    QStringList category_codes;  // reconstruction: the kept ones
    QStringList outcomes;        // least severe first
    struct Cell
    {
        // Positions in the consequence levels, the likelihood levels and `outcomes`, in that
        // order.
        int consequence = 0;
        int likelihood = 0;
        int outcome = 0;
    };
    QList<Cell> cells;
    std::optional<qint64> risk_list_id;
    // Whether the project had levels when planned; the writer compares it with the current state,
    // since the choice between mapping and building rests on it.
    bool had_risk_levels = false;
    // The project's highest action number when planned. It is added to each workbook number on
    // writing, so that imported actions follow the existing ones.
    qint64 number_offset = 0;
};

const std::array<WorkbookImportColumn, 18>& WORKBOOK_IMPORT_COLUMNS()
{
    return COLUMNS;
}

// A missing value, a text that is no whole number, and a number outside 1 to the maximum each fall
// back to the default row.
int workbook_import_header_row(const std::optional<QString>& stored)
{
    bool ok = false;
    const int row = stored.value_or(QString()).trimmed().toInt(&ok);
    return ok && row >= 1 && row <= WORKBOOK_IMPORT_MAX_HEADER_ROW ? row : WORKBOOK_IMPORT_DEFAULT_HEADER_ROW;
}

// Blank and missing letters both read back as the column's default, so a column counts as unmapped
// only when the settings handed to planning hold blank letters for it. The sheet name is not among
// the stored settings.
WorkbookImportSettings get_workbook_import_settings(const Connection& project)
{
    WorkbookImportSettings settings;
    settings.header_row = workbook_import_header_row(get_setting(project, QStringLiteral("exsil_header_row")));
    for (const WorkbookImportColumn& c : COLUMNS) {
        const QString stored = get_setting(project, setting_key(c.key)).value_or(QString()).trimmed();
        settings.columns.insert(QLatin1String(c.key), stored.isEmpty() ? QString::fromLatin1(c.default_letters) : stored);
    }
    return settings;
}

// The letters are stored as given apart from trimming; whether they name a column is decided when
// an import is planned.
bool store_workbook_import_column(const Connection& project, const QString& key, const QString& letters)
{
    return set_setting(project, QStringLiteral("exsil_col_") + key, letters.trimmed());
}

// No range check is made here: workbook_import_header_row replaces an unusable stored value with
// the default when it is read.
bool store_workbook_import_header_row(const Connection& project, int header_row)
{
    return set_setting(project, QStringLiteral("exsil_header_row"), QString::number(header_row));
}

namespace {

// Opens no transaction of its own, because both callers already hold one: the settings store and
// the import itself.
void write_settings(const Connection& project, const WorkbookImportSettings& settings)
{
    const QString sql = QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
    for (const WorkbookImportColumn& c : COLUMNS)
        exec(project, sql, setting_key(c.key), settings.columns.value(QLatin1String(c.key)).trimmed());
    exec(project, sql, QStringLiteral("exsil_header_row"), QString::number(settings.header_row));
}

} // namespace

// The letters and the header row go into one transaction, so that they are stored as one set.
bool store_workbook_import_settings(const Connection& project, const WorkbookImportSettings& settings)
{
    return guarded_write(project, "store_workbook_import_settings", [&] {
        Transaction transaction(project);
        write_settings(project, settings);
        transaction.commit();
    });
}

// The order of the sheets decides, not the order of the hints: the first sheet whose name contains
// one of them wins, in either case of letters. "Summary", "HAZOP Review" gives 1. Without a match,
// and for an empty list, the result is 0, so a caller must not index an empty list with it.
int preferred_import_sheet(const QStringList& sheet_names)
{
    for (qsizetype i = 0; i < sheet_names.size(); ++i) {
        const QString lower = sheet_names[i].toLower();
        for (const char* hint : {"export", "hazop", "pha", "review"})
            if (lower.contains(QLatin1String(hint)))
                return static_cast<int>(i);
    }
    return 0;
}

// Compares through tuples that list the counts one by one; a count added to the summary but not to
// the tuple would go unnoticed in the comparison.
bool WorkbookImportSummary::operator==(const WorkbookImportSummary& o) const
{
    const auto tie = [](const WorkbookImportSummary& s) {
        return std::tuple(s.participants, s.recommendations, s.placeholders, s.nodes, s.deviations, s.causes, s.consequences,
                          s.safeguards, s.review_notes, s.closeouts, s.links, s.risk_codes_in_play, s.cause_likelihoods,
                          s.consequence_ratings, s.after_likelihoods, s.ratings_skipped, s.number_offset);
    };
    // The leading flag keeps a summary without a reconstruction distinct from one whose
    // reconstruction has zero in each count.
    const auto rtie = [](const std::optional<RiskRankingReconstruction>& r) {
        return r ? std::tuple(true, r->likelihood_levels, r->consequence_levels, r->categories, r->categories_skipped,
                              r->severity_levels, r->matrix_cells)
                 : std::tuple(false, 0, 0, 0, 0, 0, 0);
    };
    return tie(*this) == tie(o) && rtie(reconstruction) == rtie(o.reconstruction);
}

QString workbook_import_summary_text(const WorkbookImportSummary& summary)
{
    return QStringLiteral("Import complete!\n\n") + summary_lines(summary);
}

// A refused plan carries no records. A plan that would build a risk ranking also needs the
// caller's consent, which has no effect on other plans.
bool WorkbookImportPlan::can_write(bool create_risk_ranking) const
{
    return refusal == WorkbookImportRefusal::None && records && (!needs_new_risk_ranking || create_risk_ranking);
}

QString workbook_import_mismatch_text(const QStringList& mismatches)
{
    QStringList bullets;
    for (const QString& m : mismatches)
        bullets << QStringLiteral("\u2022 ") + m;
    return QStringLiteral("Import was not started - the file's risk ranking codes don't fit the project's current risk "
                          "ranking:\n\n")
        + bullets.join(u'\n')
        + QStringLiteral("\n\nAdd the missing levels/categories under Projects > Risk Ranking, or pick a matching default "
                         "from the combobox above, then try again.");
}

// Names the categories that will be made; those beyond the cap appear as skipped, so the user sees
// before agreeing that some codes will get no category.
QString workbook_import_create_question(const WorkbookImportPlan& plan)
{
    QString categories = plural(plan.new_categories, "category", "categories");
    if (const auto& r = plan.summary.reconstruction; r && r->categories_skipped > 0)
        categories += QStringLiteral(" (%1 skipped, cap reached)").arg(r->categories_skipped);
    return QStringLiteral(
               "This project has no risk ranking configured yet.\n\nA new one will be created from this file:\n"
               "  %1\n  %2\n  %3\n\nContinue?")
        .arg(plural(plan.new_likelihood_levels, "likelihood level(s)", "likelihood level(s)"),
             plural(plan.new_consequence_levels, "consequence level(s)", "consequence level(s)"), categories);
}

// Skipped rows are listed after a refusal too, since an unfit risk code may be found after rows
// have already been reported.
QString workbook_import_check_text(const WorkbookImportPlan& plan)
{
    QStringList lines;
    if (plan.refusal != WorkbookImportRefusal::None) {
        lines << QStringLiteral("The import would be refused:") << plan.message;
    } else {
        lines << QStringLiteral("Check complete: nothing has been written. The import would add:") << QString()
              << summary_lines(plan.summary);
        if (plan.needs_new_risk_ranking)
            lines << QString() << QStringLiteral("The project has no risk ranking yet: the import would first ask to create it.");
    }
    if (!plan.skipped.isEmpty()) {
        lines << QString() << QStringLiteral("Rows skipped (%1):").arg(plan.skipped.size());
        for (const SkippedRow& s : plan.skipped)
            lines << QStringLiteral("  Row %1: %2").arg(s.row).arg(s.reason);
    } else if (plan.refusal == WorkbookImportRefusal::None) {
        // Not said after a refusal, because planning may have stopped before it looked at a single
        // row.
        lines << QString() << QStringLiteral("No rows skipped.");
    }
    return lines.join(u'\n');
}

namespace {

// Leaves the records unset, so that can_write turns the plan down on that ground as well.
WorkbookImportPlan refused(WorkbookImportRefusal why, const QString& message)
{
    WorkbookImportPlan plan;
    plan.refusal = why;
    plan.message = message;
    return plan;
}

// The project's ranking as ordered lists. The position in the level lists is what a workbook code
// refers to: code 1 is the first level by display order.
struct ExistingRisk
{
    qint64 list_id = 0;
    QList<qint64> likelihood_ids;
    QList<qint64> consequence_ids;
    QList<std::pair<qint64, QString>> categories; // id, code (trimmed, upper case; empty when none)
};

// The list with the lowest id is taken as the project's ranking, the same one that has_levels and
// the writer look at. MIN over an empty table yields a NULL, which is taken here as no list.
std::optional<ExistingRisk> existing_risk_ranking(const Connection& project)
{
    const auto list_id = scalar_int(project, QStringLiteral("SELECT MIN(id) FROM risk_ranking_lists"));
    if (!list_id)
        return std::nullopt;
    ExistingRisk risk;
    risk.list_id = *list_id;
    const auto ids = [&](const char* table) {
        QList<qint64> out;
        // The table name is put into the text because SQL parameters cannot stand for identifiers.
        // The id as second sort key fixes the order of levels that share a display order, and with
        // it the meaning of the codes.
        Query q(project, QStringLiteral("SELECT id FROM %1 WHERE list_id = ? ORDER BY display_order, id").arg(QLatin1String(table)));
        q.bind_all(*list_id);
        while (q.next())
            out << q.int64(0);
        return out;
    };
    risk.likelihood_ids = ids(RISK_LIKELIHOOD_LEVELS);
    risk.consequence_ids = ids(RISK_CONSEQUENCE_LEVELS);
    Query q(project, QStringLiteral("SELECT id, code FROM risk_criteria_categories WHERE list_id = ? ORDER BY display_order, id"));
    q.bind_all(*list_id);
    // Codes are trimmed and upper-cased because the planner upper-cases those of the workbook
    // before it compares them.
    while (q.next())
        risk.categories.append({q.int64(0), q.opt_text(1).value_or(QString()).trimmed().toUpper()});
    return risk;
}

// A list without any level counts as no ranking, so an import may build levels inside it. Without
// a list the query has no row and the answer is false; a true answer therefore means that
// existing_risk_ranking has something to return.
bool has_levels(const Connection& project)
{
    return scalar_int(project,
                      QStringLiteral("SELECT (SELECT COUNT(*) FROM risk_consequence_levels WHERE list_id = l.id) + "
                                     "(SELECT COUNT(*) FROM risk_likelihood_levels WHERE list_id = l.id) + "
                                     "(SELECT COUNT(*) FROM risk_severity_levels WHERE list_id = l.id) "
                                     "FROM risk_ranking_lists l ORDER BY l.id LIMIT 1"))
               .value_or(0)
        > 0;
}

// Gives 0 for a project without actions, so that the workbook's own numbers are kept.
qint64 highest_action_number(const Connection& project)
{
    return scalar_int(project, QStringLiteral("SELECT COALESCE(MAX(action_num), 0) FROM actions")).value_or(0);
}

} // namespace

// Works out the whole import without changing the project. Columns, file and risk codes can refuse
// it as a whole; trouble within a single row is noted as skipped and the rest of the row goes on
// where it can. The order of the passes matters: codes, participants and actions are indexed
// first, because the walk down the rows looks them up.
WorkbookImportPlan plan_workbook_import(const Connection& project, const QString& path,
                                        const WorkbookImportSettings& settings)
{
    // Columns: letters outside A to XFD would read nothing or everything; refuse them.
    std::array<int, KeyCount> column{};
    QStringList bad_columns;
    for (int k = 0; k < KeyCount; ++k) {
        const QString letters = settings.columns.value(QLatin1String(COLUMNS[k].key)).trimmed();
        // A negative position marks a field that is not mapped; it also comes back for letters
        // that name no column, which is why the next test looks at the letters too.
        column[k] = letters.isEmpty() ? -1 : xlsx_column_index(letters);
        if (!letters.isEmpty() && column[k] < 0)
            bad_columns << QStringLiteral("%1 '%2'").arg(QString::fromUtf8(COLUMNS[k].label), letters);
    }
    if (!bad_columns.isEmpty())
        return refused(WorkbookImportRefusal::BadColumns,
                       QStringLiteral("These column letters are not columns of a worksheet (A to XFD): %1.")
                           .arg(bad_columns.join(QStringLiteral(", "))));
    if (settings.header_row < 1 || settings.header_row > WORKBOOK_IMPORT_MAX_HEADER_ROW)
        return refused(WorkbookImportRefusal::BadColumns,
                       QStringLiteral("The header row must be a whole number from 1 to %1.").arg(WORKBOOK_IMPORT_MAX_HEADER_ROW));
    const auto mapped = [&](Key k) { return column[k] >= 0; };

    QList<XlsxRow> sheet_rows;
    try {
        const XlsxWorkbook book = XlsxWorkbook::open(path);
        const QStringList names = book.sheet_names();
        // A named sheet is taken as given; otherwise one is picked by name. The lookup with
        // value() yields an empty name instead of failing when the workbook lists no sheets.
        const QString sheet = settings.sheet.isEmpty() ? names.value(preferred_import_sheet(names)) : settings.sheet;
        sheet_rows = book.read_rows(sheet);
    } catch (const XlsxError& e) {
        return refused(WorkbookImportRefusal::FileError, e.message());
    }

    QList<Row> rows;
    for (const XlsxRow& r : sheet_rows) {
        if (r.number <= settings.header_row)
            continue;
        // Looks at every cell of the row, not just the mapped ones. A row with text in other
        // columns therefore counts as data and does not lead to the "no data rows" refusal, even
        // if it adds nothing.
        const bool any = std::any_of(r.cells.cbegin(), r.cells.cend(), [](const XlsxCell& c) { return !c.text.trimmed().isEmpty(); });
        if (!any)
            continue;
        Row row;
        row.number = r.number;
        for (int k = 0; k < KeyCount; ++k)
            if (column[k] >= 0)
                row.values[k] = r.value(column[k]).trimmed();
        rows << row;
    }
    // The mapped texts have been taken over by now; the remaining cells are released before the
    // planning lists grow.
    sheet_rows.clear();
    if (rows.isEmpty())
        return refused(WorkbookImportRefusal::NoData, QStringLiteral("No data rows found. Check the header row number."));

    WorkbookImportPlan plan;
    // Filled through the reference below and attached to the plan at the very end, so a plan that
    // is returned early has no records.
    auto records = std::make_shared<PlannedImport>();
    PlannedImport& p = *records;
    WorkbookImportSummary& sum = plan.summary;
    const auto skip = [&](const Row& row, const QString& reason) { plan.skipped.append({row.number, reason}); };

    // Risk codes.
    sum.risk_codes_in_play = mapped(CauseLikelihood) || mapped(LikelihoodAfter) || mapped(ConsequenceCategory)
        || mapped(ConsequenceSeverity);
    // Runs parallel to `rows`. It is sized even when no risk column is mapped, so that the later
    // passes can index it and simply find no codes.
    std::vector<std::array<Code, KeyCount>> codes(static_cast<size_t>(rows.size()));
    // Ordered sets, since the code below relies on the last element being the highest and on new
    // levels being made in ascending order.
    std::set<int> likelihood_codes;
    std::set<int> severity_codes;
    std::set<QString> category_codes;
    // Decided by the mapping, not by the contents. The two risk outcome columns do not count on
    // their own, as they just label matrix cells that need a severity and a likelihood.
    if (sum.risk_codes_in_play) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            for (const Key k : {CauseLikelihood, LikelihoodAfter, ConsequenceSeverity}) {
                const Code code = read_code(rows[i][k]);
                codes[static_cast<size_t>(i)][k] = code;
                // The row itself is still imported; it merely lacks this code.
                if (code.invalid)
                    skip(rows[i], QStringLiteral("%1 '%2' is not a risk code (a number of 1 or more), read as no code")
                                      .arg(label_of(k), rows[i][k]));
                else if (code.value)
                    (k == ConsequenceSeverity ? severity_codes : likelihood_codes).insert(*code.value);
            }
            if (!rows[i][ConsequenceCategory].isEmpty())
                category_codes.insert(rows[i][ConsequenceCategory].toUpper());
        }
    }

    // Map codes onto the project's levels, or plan new ones.
    std::map<int, int> likelihood_index;
    std::map<int, int> severity_index;
    std::map<QString, int> category_index;
    p.had_risk_levels = has_levels(project);
    const std::optional<ExistingRisk> existing = existing_risk_ranking(project);
    if (existing)
        p.risk_list_id = existing->list_id;
    if (sum.risk_codes_in_play && p.had_risk_levels) {
        // Needs no test for a missing list: had_risk_levels is true only when a list with levels
        // exists.
        const ExistingRisk& risk = *existing;
        QStringList mismatches;
        // Codes are positions starting at 1, so checking the highest is enough. With five levels
        // defined, codes 1 and 5 fit and a 6 is a mismatch, whatever labels the levels carry.
        if (!likelihood_codes.empty() && *likelihood_codes.rbegin() > risk.likelihood_ids.size())
            mismatches << QStringLiteral("Likelihood level %1 is referenced by the import, but the project's risk ranking "
                                         "only defines %2.")
                              .arg(*likelihood_codes.rbegin())
                              .arg(risk.likelihood_ids.size());
        if (!severity_codes.empty() && *severity_codes.rbegin() > risk.consequence_ids.size())
            mismatches << QStringLiteral("Consequence/severity level %1 is referenced by the import, but the project's "
                                         "risk ranking only defines %2.")
                              .arg(*severity_codes.rbegin())
                              .arg(risk.consequence_ids.size());
        QStringList defined;
        for (const auto& [id, code] : risk.categories)
            if (!code.isEmpty() && !defined.contains(code))
                defined << code;
        std::sort(defined.begin(), defined.end());
        QStringList missing;
        for (const QString& code : category_codes)
            if (!defined.contains(code))
                missing << code;
        if (!missing.isEmpty())
            mismatches << QStringLiteral("Category code(s) %1 are referenced by the import but not defined in the "
                                         "project's risk ranking (it defines: %2).")
                              .arg(missing.join(QStringLiteral(", ")),
                                   defined.isEmpty() ? QStringLiteral("none") : defined.join(QStringLiteral(", ")));
        if (!mismatches.isEmpty()) {
            WorkbookImportPlan refusal = refused(WorkbookImportRefusal::Mismatch, workbook_import_mismatch_text(mismatches));
            refusal.mismatches = mismatches;
            // The reasons found while reading the codes are carried over, so that the check text
            // can still show them.
            refusal.skipped = plan.skipped;
            return refusal;
        }
        p.likelihood_ids = risk.likelihood_ids;
        p.consequence_ids = risk.consequence_ids;
        // Code 3 becomes position 2. Every code is known to fit by now, because a mismatch has
        // already returned.
        for (int code : likelihood_codes)
            likelihood_index[code] = code - 1;
        for (int code : severity_codes)
            severity_index[code] = code - 1;
        // When two categories share a code, the first by display order receives the ratings.
        for (const QString& code : category_codes)
            for (qsizetype i = 0; i < risk.categories.size(); ++i)
                if (risk.categories[i].second == code && !category_index.count(code))
                    category_index[code] = static_cast<int>(i);
        for (const auto& [id, code] : risk.categories)
            p.category_ids << id;
    } else if (sum.risk_codes_in_play) {
        // The project has no levels, so they are derived from the codes in the sheet. This also
        // holds when the risk columns are mapped but empty; the new ranking then has no levels.
        p.reconstruct = true;
        plan.needs_new_risk_ranking = true;
        // Only codes that occur get a level, so positions are dense here and are not code - 1:
        // codes 2, 4 and 5 take positions 0, 1 and 2.
        for (int code : likelihood_codes) {
            likelihood_index[code] = static_cast<int>(p.likelihood_codes.size());
            p.likelihood_codes << code;
        }
        for (int code : severity_codes) {
            severity_index[code] = static_cast<int>(p.severity_codes.size());
            p.severity_codes << code;
        }
        // A bare list may already hold categories: their codes are reused and count toward the cap.
        QList<std::pair<qint64, QString>> present = existing ? existing->categories : QList<std::pair<qint64, QString>>();
        // Held at zero because the list may already have more categories than the cap allows.
        int free_slots = std::max(0, MAX_RISK_CRITERIA_CATEGORIES - static_cast<int>(present.size()));
        RiskRankingReconstruction r;
        for (const QString& code : category_codes) {
            const auto same = std::find_if(present.cbegin(), present.cend(), [&](const auto& c) { return c.second == code; });
            if (same != present.cend()) {
                category_index[code] = static_cast<int>(same - present.cbegin());
            } else if (free_slots > 0) {
                --free_slots;
                // New categories are numbered after those present: with two present, the first new
                // one is position 2. The writer appends their ids in the same order, which keeps
                // these positions valid.
                category_index[code] = static_cast<int>(present.size() + p.category_codes.size());
                p.category_codes << code;
            } else {
                // The codes come in sorted order, so the last ones lose out when the slots run
                // short. They get no entry in the index, and that absence is what later marks
                // their ratings as skipped.
                ++r.categories_skipped;
            }
        }
        for (const auto& [id, code] : present)
            p.category_ids << id;
        // Observed matrix cells; the last observation of a cell wins.
        std::map<std::pair<int, int>, QString> observed;
        // The rating before and the rating after safeguards describe the same matrix. Severity 3
        // with likelihood 2 and outcome "m" sets cell (3, 2) to "M"; within one row the value
        // after safeguards is set last and so prevails if both hit the same cell.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto& c = codes[static_cast<size_t>(i)];
            if (!c[ConsequenceSeverity].value)
                continue;
            const int s = *c[ConsequenceSeverity].value;
            if (c[CauseLikelihood].value && !rows[i][RiskBefore].isEmpty())
                observed[{s, *c[CauseLikelihood].value}] = rows[i][RiskBefore].toUpper();
            if (c[LikelihoodAfter].value && !rows[i][RiskAfter].isEmpty())
                observed[{s, *c[LikelihoodAfter].value}] = rows[i][RiskAfter].toUpper();
        }
        p.outcomes = order_outcomes(observed);
        // The lookups cannot fail: each code in an observed cell also went into the sets from
        // which the two indexes were built.
        for (const auto& [cell, outcome] : observed)
            p.cells.append({severity_index.at(cell.first), likelihood_index.at(cell.second),
                            static_cast<int>(p.outcomes.indexOf(outcome))});
        r.likelihood_levels = static_cast<int>(p.likelihood_codes.size());
        r.consequence_levels = static_cast<int>(p.severity_codes.size());
        r.categories = static_cast<int>(p.category_codes.size());
        r.severity_levels = static_cast<int>(p.outcomes.size());
        r.matrix_cells = static_cast<int>(p.cells.size());
        sum.reconstruction = r;
        plan.new_likelihood_levels = r.likelihood_levels;
        plan.new_consequence_levels = r.consequence_levels;
        // The categories made, not every code: those over the cap are skipped.
        plan.new_categories = r.categories;
    }

    // Participants: every name of every assigned-to cell, once, sorted.
    QHash<QString, int> participant_index;
    // The set removes repeats and gives the sorted order. Names are compared as written, so two
    // spellings that differ in case are two participants.
    if (mapped(AssignedTo)) {
        std::set<QString> names;
        for (const Row& row : rows)
            for (const QString& name : split_names(row[AssignedTo]))
                names.insert(name);
        for (const QString& name : names) {
            participant_index.insert(name, static_cast<int>(p.participants.size()));
            p.participants << name;
        }
    }

    // Recommendations: the first row of each number gives the action.
    std::map<qint64, PlannedImport::Action> noted;
    // Holds the workbook's number for each row, also for rows that repeat one, so that each of
    // them can link its cause to the shared action.
    std::vector<std::optional<qint64>> row_number_of(static_cast<size_t>(rows.size()));
    if (mapped(Recommendation)) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            const QString& text = row[Recommendation];
            if (text.isEmpty())
                continue;
            const auto digits = number_digits(text);
            if (!digits) {
                skip(row, QStringLiteral("recommendation without a number (\"N: text\") is not imported"));
                continue;
            }
            bool ok = false;
            // Leading zeros do not matter: "007" and "7" give the same action. A failed conversion
            // means more digits than 64 bits can hold, as the text consists of digits.
            const qint64 number = digits->toLongLong(&ok);
            if (!ok || number < 1) {
                skip(row, ok ? QStringLiteral("recommendation number %1 is not imported: action numbers start at 1").arg(*digits)
                             : QStringLiteral("recommendation number %1 is not imported: it is too large").arg(*digits));
                continue;
            }
            row_number_of[static_cast<size_t>(i)] = number;
            // Later rows with the same number add no action; their text, names and due date are
            // not looked at, but their link is kept through row_number_of.
            if (noted.count(number))
                continue;
            PlannedImport::Action action;
            action.number = number;
            action.text = strip_prefix(text);
            if (mapped(AssignedTo))
                if (const QStringList names = split_names(row[AssignedTo]); !names.isEmpty())
                    action.responsible = participant_index.value(names.first());
            if (mapped(DueDate) && !row[DueDate].isEmpty())
                action.due_date = row[DueDate];
            noted.emplace(number, action);
        }
        // Fill the gaps, up to the cap; numbers that would need more placeholders are left out.
        qint64 previous = 0;
        qint64 dropped_from = 0;
        for (const auto& [number, action] : noted) {
            // The map runs in ascending order, so the gap is what lies between neighbours: after
            // 1, the number 4 has a gap of 4 - 1 - 1 = 2 and brings placeholders 2 and 3 with it.
            const qint64 gap = number - previous - 1;
            // Stopping here is enough, since higher numbers would need at least as many
            // placeholders. This number and everything above it are left out; the actions planned
            // so far stay.
            if (sum.placeholders + gap > WORKBOOK_IMPORT_MAX_PLACEHOLDERS) {
                dropped_from = number;
                break;
            }
            for (qint64 n = previous + 1; n < number; ++n) {
                PlannedImport::Action placeholder;
                placeholder.number = n;
                placeholder.placeholder = true;
                p.actions << placeholder;
                ++sum.placeholders;
            }
            p.actions << action;
            ++sum.recommendations;
            previous = number;
        }
        if (dropped_from > 0) {
            for (qsizetype i = 0; i < rows.size(); ++i) {
                // Clearing the number keeps the row from being linked, or reported a second time,
                // in the walk below.
                auto& number = row_number_of[static_cast<size_t>(i)];
                if (number && *number >= dropped_from) {
                    skip(rows[i], QStringLiteral("recommendation %1 is not imported: its number would need more than %2 "
                                                 "empty placeholder actions")
                                      .arg(*number)
                                      .arg(WORKBOOK_IMPORT_MAX_PLACEHOLDERS));
                    number.reset();
                }
            }
        }
    }
    // From the workbook's number to the position in the action list. The two differ as soon as an
    // index starts at 0: number 1 is position 0.
    QHash<qint64, int> action_index;
    for (qsizetype i = 0; i < p.actions.size(); ++i)
        action_index.insert(p.actions[i].number, static_cast<int>(i));

    // Nodes, deviations and causes, matched by their text as written.
    QHash<QString, int> node_index;
    QHash<QString, int> deviation_index; // node index + "\n" + deviation text
    QHash<QString, int> cause_index;     // deviation index + "\n" + cause text
    QHash<int, int> deviations_per_node;
    QSet<QString> notes_seen, consequences_seen, safeguards_seen;
    QSet<std::pair<int, int>> links_seen;
    // The line break ends the index, so that different pairs cannot run together: 1 with "2x" and
    // 12 with "x" would both read "12x" without it.
    const auto key_of = [](int index, const QString& text) -> QString { return QString::number(index) + u'\n' + text; };
    // Each row is taken on its own: node, deviation and cause must all stand in the same row, and
    // nothing is carried down from the row above. An item whose parent is missing is reported and
    // left out.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const auto& code = codes[static_cast<size_t>(i)];
        std::optional<int> node;
        if (mapped(NodeName) && !row[NodeName].isEmpty()) {
            auto it = node_index.constFind(row[NodeName]);
            if (it == node_index.constEnd()) {
                // The first row that names a node also supplies its description; other
                // descriptions in later rows are not used.
                it = node_index.insert(row[NodeName], static_cast<int>(p.nodes.size()));
                p.nodes.append({row[NodeName], row[NodeDesc]});
            }
            node = *it;
        }
        std::optional<int> deviation;
        if (mapped(Deviation) && !row[Deviation].isEmpty()) {
            if (!node) {
                skip(row, QStringLiteral("deviation without a node name is not imported"));
            } else {
                // Matching uses the cell with its number prefix, while the stored text goes
                // without it. "1: High flow" and "2: High flow" under one node are therefore two
                // deviations with the same text.
                const QString key = key_of(*node, row[Deviation]);
                auto it = deviation_index.constFind(key);
                if (it == deviation_index.constEnd()) {
                    it = deviation_index.insert(key, static_cast<int>(p.deviations.size()));
                    p.deviations.append({*node, strip_prefix(row[Deviation]), ++deviations_per_node[*node]});
                }
                deviation = *it;
            }
        }
        std::optional<int> cause;
        if (mapped(Cause) && !row[Cause].isEmpty()) {
            if (!deviation) {
                skip(row, QStringLiteral("cause without a node and deviation is not imported"));
            } else {
                const QString key = key_of(*deviation, row[Cause]);
                auto it = cause_index.constFind(key);
                if (it == cause_index.constEnd()) {
                    it = cause_index.insert(key, static_cast<int>(p.causes.size()));
                    // Taken from the row in which the cause first appears; a different likelihood
                    // in a later row of the same cause does not change it.
                    std::optional<int> likelihood;
                    if (mapped(CauseLikelihood) && code[CauseLikelihood].value)
                        if (const auto l = likelihood_index.find(*code[CauseLikelihood].value); l != likelihood_index.end())
                            likelihood = l->second;
                    p.causes.append({*deviation, strip_prefix(row[Cause]), likelihood});
                    if (likelihood)
                        ++sum.cause_likelihoods;
                }
                cause = *it;
            }
        }
        const bool has_dependants = (mapped(Consequence) && !row[Consequence].isEmpty())
            || (mapped(Safeguard) && !row[Safeguard].isEmpty()) || !row[CauseComment].isEmpty()
            || !row[ConsequenceComment].isEmpty() || !row[SafeguardComment].isEmpty();
        if (!cause) {
            // A cause that is present but has no deviation was reported above, so this message is
            // kept for rows whose cause cell is blank or unmapped.
            if (has_dependants && !(mapped(Cause) && !row[Cause].isEmpty()))
                skip(row, QStringLiteral("consequences, safeguards and comments without a cause are not imported"));
            // Actions were planned before this walk and do not depend on a cause, so just the link
            // is lost.
            if (row_number_of[static_cast<size_t>(i)] && action_index.contains(*row_number_of[static_cast<size_t>(i)]))
                skip(row, QStringLiteral("recommendation %1 is imported but not linked: the row has no cause")
                              .arg(*row_number_of[static_cast<size_t>(i)]));
            continue;
        }
        // Review notes.
        const auto note = [&](const QString& text) {
            // The same note is kept once per cause, however many rows repeat it; the same text
            // under another cause is a note of its own.
            if (notes_seen.contains(key_of(*cause, text)))
                return;
            notes_seen.insert(key_of(*cause, text));
            p.notes.append({*cause, text});
        };
        if (mapped(CauseComment) && !row[CauseComment].isEmpty())
            note(row[CauseComment]);
        // Notes belong to the cause, so the label is what tells where the comment came from. It is
        // part of the compared text, which keeps a consequence comment apart from an equal cause
        // comment.
        if (mapped(ConsequenceComment) && !row[ConsequenceComment].isEmpty())
            note(QStringLiteral("Consequence comment: ") + row[ConsequenceComment]);
        if (mapped(SafeguardComment) && !row[SafeguardComment].isEmpty())
            note(QStringLiteral("Safeguard comment: ") + row[SafeguardComment]);
        // Consequences with their ratings.
        if (mapped(Consequence) && !row[Consequence].isEmpty() && !consequences_seen.contains(key_of(*cause, row[Consequence]))) {
            // A consequence repeated under the same cause adds nothing, so its rating and
            // likelihood come from the row where it first appears.
            consequences_seen.insert(key_of(*cause, row[Consequence]));
            PlannedImport::Consequence c{*cause, strip_prefix(row[Consequence]), std::nullopt, std::nullopt};
            // A rating needs both halves; a category without a severity code, or the reverse,
            // imports the consequence unrated and without a report.
            if (mapped(ConsequenceCategory) && mapped(ConsequenceSeverity) && !row[ConsequenceCategory].isEmpty()
                && code[ConsequenceSeverity].value) {
                const QString category = row[ConsequenceCategory].toUpper();
                const auto cat = category_index.find(category);
                const auto sev = severity_index.find(*code[ConsequenceSeverity].value);
                // Reached only when the ranking is being built and the cap left no slot, since
                // codes unknown to an existing ranking have already refused the import. The
                // consequence is still imported.
                if (cat == category_index.end()) {
                    ++sum.ratings_skipped;
                    skip(row,
                         QStringLiteral("the rating of category '%1' is skipped: the risk ranking holds at most %2 "
                                        "categories")
                             .arg(category, QString::number(MAX_RISK_CRITERIA_CATEGORIES)));
                } else if (sev != severity_index.end()) {
                    c.rating = std::make_pair(cat->second, sev->second);
                    ++sum.consequence_ratings;
                }
            }
            if (mapped(LikelihoodAfter) && code[LikelihoodAfter].value)
                if (const auto l = likelihood_index.find(*code[LikelihoodAfter].value); l != likelihood_index.end()) {
                    c.likelihood_after = l->second;
                    ++sum.after_likelihoods;
                }
            p.consequences << c;
        }
        if (mapped(Safeguard) && !row[Safeguard].isEmpty() && !safeguards_seen.contains(key_of(*cause, row[Safeguard]))) {
            safeguards_seen.insert(key_of(*cause, row[Safeguard]));
            p.safeguards.append({*cause, strip_prefix(row[Safeguard])});
        }
        // The link to the row's action.
        if (const auto number = row_number_of[static_cast<size_t>(i)]) {
            const auto a = action_index.constFind(*number);
            if (a != action_index.constEnd() && !links_seen.contains({*cause, *a})) {
                links_seen.insert({*cause, *a});
                p.links.append({*cause, *a});
            }
        }
    }
    // Each action with a responsible participant gets one closeout, with that participant as
    // originator.
    for (qsizetype i = 0; i < p.actions.size(); ++i)
        if (!p.actions[i].placeholder && p.actions[i].responsible)
            p.closeouts.append({static_cast<int>(i), *p.actions[i].responsible});

    p.number_offset = highest_action_number(project);
    sum.number_offset = p.number_offset;
    sum.participants = static_cast<int>(p.participants.size());
    sum.nodes = static_cast<int>(p.nodes.size());
    sum.deviations = static_cast<int>(p.deviations.size());
    sum.causes = static_cast<int>(p.causes.size());
    sum.consequences = static_cast<int>(p.consequences.size());
    sum.safeguards = static_cast<int>(p.safeguards.size());
    sum.review_notes = static_cast<int>(p.notes.size());
    sum.closeouts = static_cast<int>(p.closeouts.size());
    sum.links = static_cast<int>(p.links.size());
    // The reasons were collected pass by pass. Sorting brings those of one row together, and the
    // stable sort leaves them in the order of the passes.
    std::stable_sort(plan.skipped.begin(), plan.skipped.end(), [](const SkippedRow& a, const SkippedRow& b) { return a.row < b.row; });
    plan.records = std::move(records);
    return plan;
}

// Inserts a plan into the project it was made for and gives back the plan's summary, not a fresh
// count. It throws logic_error when the plan is refused or lacks the needed consent, and
// runtime_error when the project no longer matches. `progress` may be empty, and a null
// `store_settings` leaves the stored settings as they are.
WorkbookImportSummary write_workbook_import(const Connection& project, const WorkbookImportPlan& plan,
                                            bool create_risk_ranking, const WorkbookImportProgress& progress,
                                            const WorkbookImportSettings* store_settings)
{
    if (!plan.can_write(create_risk_ranking))
        throw std::logic_error("write_workbook_import: the plan may not be written");
    const PlannedImport& p = *plan.records;
    const auto step = [&](const char* status, int value) {
        if (progress)
            progress(QString::fromUtf8(status), value);
    };
    // The plan holds ids and numbers read from the project: it must not have changed since.
    if (highest_action_number(project) != p.number_offset || has_levels(project) != p.had_risk_levels)
        throw std::runtime_error("The project changed after the workbook was checked; check it again.");

    // Covers the settings as well as the records, so that both are committed together.
    Transaction transaction(project);
    if (store_settings)
        write_settings(project, *store_settings);
    // Working copies: the plan is constant, and building a ranking appends the new ids behind the
    // existing ones.
    QList<qint64> likelihood_ids = p.likelihood_ids;
    QList<qint64> consequence_ids = p.consequence_ids;
    QList<qint64> category_ids = p.category_ids;
    if (p.reconstruct) {
        // A list without levels is reused rather than joined by a second one, which matters
        // because the lowest id is what counts as the project's ranking.
        qint64 list_id = 0;
        if (const auto id = scalar_int(project, QStringLiteral("SELECT MIN(id) FROM risk_ranking_lists"))) {
            list_id = *id;
        } else {
            exec(project, QStringLiteral("INSERT INTO risk_ranking_lists (name, display_order) VALUES (?, 1)"),
                 QString::fromLatin1(PROJECT_RISK_RANKING_LIST_NAME));
            list_id = project.last_insert_rowid();
        }
        // Inserting in list order keeps the ids in step with the planned positions. Codes 2 and 5
        // become levels labelled "2" and "5" with display orders 1 and 2.
        for (qsizetype i = 0; i < p.likelihood_codes.size(); ++i) {
            exec(project, QStringLiteral("INSERT INTO risk_likelihood_levels (list_id, label, display_order) VALUES (?, ?, ?)"),
                 list_id, QString::number(p.likelihood_codes[i]), static_cast<qint64>(i + 1));
            likelihood_ids << project.last_insert_rowid();
        }
        for (qsizetype i = 0; i < p.severity_codes.size(); ++i) {
            exec(project, QStringLiteral("INSERT INTO risk_consequence_levels (list_id, label, display_order) VALUES (?, ?, ?)"),
                 list_id, QString::number(p.severity_codes[i]), static_cast<qint64>(i + 1));
            consequence_ids << project.last_insert_rowid();
        }
        // New categories go behind those already in the list: with a highest order of 3 they start
        // at 4.
        const qint64 category_order =
            scalar_int(project, QStringLiteral("SELECT COALESCE(MAX(display_order), 0) FROM risk_criteria_categories WHERE list_id = ?"),
                       list_id)
                .value_or(0);
        for (qsizetype i = 0; i < p.category_codes.size(); ++i) {
            exec(project,
                 QStringLiteral("INSERT INTO risk_criteria_categories (list_id, name, code, display_order) VALUES (?, ?, ?, ?)"),
                 list_id, p.category_codes[i], p.category_codes[i], category_order + i + 1);
            category_ids << project.last_insert_rowid();
        }
        QList<qint64> severity_ids;
        for (qsizetype i = 0; i < p.outcomes.size(); ++i) {
            const std::optional<QString> colour =
                i < 5 ? std::optional<QString>(QString::fromLatin1(SEVERITY_PALETTE[i])) : std::nullopt;
            exec(project, QStringLiteral("INSERT INTO risk_severity_levels (list_id, label, color, display_order) VALUES (?, ?, ?, ?)"),
                 list_id, p.outcomes[i], colour, static_cast<qint64>(i + 1));
            severity_ids << project.last_insert_rowid();
        }
        // The three positions are turned into ids here, so the levels and outcomes above must have
        // been inserted first.
        for (const PlannedImport::Cell& cell : p.cells)
            exec(project,
                 QStringLiteral("INSERT INTO risk_matrix_cells (consequence_level_id, likelihood_level_id, severity_level_id) "
                                "VALUES (?, ?, ?) ON CONFLICT (consequence_level_id, likelihood_level_id) "
                                "DO UPDATE SET severity_level_id = excluded.severity_level_id"),
                 consequence_ids[cell.consequence], likelihood_ids[cell.likelihood], severity_ids[cell.outcome]);
    }

    step("Importing participants...", 10);
    // Filled in the order of the planned participants, as are the id lists of the later steps;
    // actions and closeouts index into it.
    QList<qint64> participant_ids;
    for (const QString& name : p.participants) {
        exec(project, QStringLiteral("INSERT INTO participants (name, designation, company, email, phone_number) "
                                     "VALUES (?, '', '', '', '')"),
             name);
        participant_ids << project.last_insert_rowid();
    }

    step("Importing recommendations...", 20);
    // New actions start with the first status by display order, or with none when the project
    // defines no statuses.
    const std::optional<qint64> status =
        scalar_int(project, QStringLiteral("SELECT id FROM action_statuses ORDER BY display_order, id LIMIT 1"));
    QList<qint64> action_ids;
    // Placeholders are inserted like the others, so the numbers have no gaps: with an offset of
    // 12, workbook numbers 1 to 3 become 13 to 15.
    for (const PlannedImport::Action& a : p.actions) {
        const std::optional<qint64> responsible =
            a.responsible ? std::optional<qint64>(participant_ids[*a.responsible]) : std::nullopt;
        exec(project, QStringLiteral("INSERT INTO actions (action_text, responsible_id, due_date, status_id, action_num) "
                                     "VALUES (?, ?, ?, ?, ?)"),
             a.text, responsible, a.due_date, status, p.number_offset + a.number);
        action_ids << project.last_insert_rowid();
    }

    step("Importing nodes...", 30);
    QList<qint64> node_ids;
    for (const PlannedImport::Node& n : p.nodes) {
        exec(project, QStringLiteral("INSERT INTO nodes (name, description) VALUES (?, ?)"), n.name, n.description);
        node_ids << project.last_insert_rowid();
    }

    step("Importing deviations...", 42);
    QList<qint64> deviation_ids;
    for (const PlannedImport::Deviation& d : p.deviations) {
        exec(project, QStringLiteral("INSERT INTO node_deviations (node_id, deviation_text, display_order) VALUES (?, ?, ?)"),
             node_ids[d.node], d.text, static_cast<qint64>(d.order));
        deviation_ids << project.last_insert_rowid();
    }

    step("Importing causes...", 54);
    QList<qint64> cause_ids;
    for (const PlannedImport::Cause& c : p.causes) {
        const std::optional<qint64> likelihood = c.likelihood ? std::optional<qint64>(likelihood_ids[*c.likelihood]) : std::nullopt;
        exec(project, QStringLiteral("INSERT INTO causes (deviation_id, cause_text, likelihood_level_id) VALUES (?, ?, ?)"),
             deviation_ids[c.deviation], c.text, likelihood);
        cause_ids << project.last_insert_rowid();
    }

    step("Importing review notes...", 64);
    for (const PlannedImport::Entry& n : p.notes)
        exec(project, QStringLiteral("INSERT INTO review_notes (cause_id, note_text) VALUES (?, ?)"), cause_ids[n.cause], n.text);

    step("Importing consequences...", 74);
    for (const PlannedImport::Consequence& c : p.consequences) {
        const std::optional<qint64> after =
            c.likelihood_after ? std::optional<qint64>(likelihood_ids[*c.likelihood_after]) : std::nullopt;
        exec(project, QStringLiteral("INSERT INTO consequences (cause_id, consequence_text, likelihood_after_level_id) "
                                     "VALUES (?, ?, ?)"),
             cause_ids[c.cause], c.text, after);
        // Must be read before the rating is inserted, because that insert may replace the last row
        // id.
        const qint64 id = project.last_insert_rowid();
        if (c.rating)
            exec(project, QStringLiteral("INSERT INTO consequence_category_ratings (consequence_id, category_id, "
                                         "consequence_level_id) VALUES (?, ?, ?)"),
                 id, category_ids[c.rating->first], consequence_ids[c.rating->second]);
    }

    step("Importing safeguards...", 83);
    for (const PlannedImport::Entry& s : p.safeguards)
        exec(project, QStringLiteral("INSERT INTO safeguards (cause_id, safeguard_text) VALUES (?, ?)"), cause_ids[s.cause], s.text);

    step("Linking causes to actions...", 92);
    for (const auto& [cause, action] : p.links)
        exec(project, QStringLiteral("INSERT OR IGNORE INTO cause_actions (cause_id, action_id) VALUES (?, ?)"), cause_ids[cause],
             action_ids[action]);

    step("Populating closeout originators...", 96);
    for (const auto& [action, participant] : p.closeouts)
        exec(project, QStringLiteral("INSERT INTO action_closeouts (action_id, originator_id) VALUES (?, ?)"), action_ids[action],
             participant_ids[participant]);

    // Committed before the final progress step, so that completion is not announced for an import
    // whose commit throws.
    transaction.commit();
    step("Import complete.", 100);
    return plan.summary;
}

} // namespace tolvane
