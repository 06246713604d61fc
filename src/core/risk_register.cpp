/*
 * Turns the review worksheet into risk register rows, and those rows into the texts, rich cells
 * and colours that reports print. for_each_risk_row loads the ranking scales and the whole
 * worksheet into memory, counts the rows, then walks from node to deviation, cause and
 * consequence, handing over one finished row at a time; build_risk_register collects the same rows
 * in a list. A severity comes from the worst rated consequence level crossed with a likelihood,
 * once for before and once for after. The summary and detail functions work on finished rows alone
 * and need no connection.
 */
#include "core/risk_register.h"

#include "core/colour_contrast.h"
#include "core/connection.h"
#include "core/db_guard.h"
#include "core/db_operations/nodes.h"
#include "core/db_operations/risk_ranking.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>
#include <vector>

namespace tolvane {

namespace {

constexpr int SMALL_TEXT = 16; // 8 pt in half-points

// Records of one kind grouped by their parent: one flat array sorted by parent
// (stably, so each group keeps the order the rows were read in) and the range
// of each parent. Tens of thousands of rows cost two allocations and a hash,
// not a list per parent.
template <class T> class Grouped
{
public:
    // Only a hint: after a count of 0 the items are still added, at the cost of reallocations.
    void reserve(qsizetype n) { items_.reserve(static_cast<std::size_t>(n)); }
    // The parent is kept beside the item because finish() sorts on it. An item added after
    // finish() would belong to no range.
    void add(qint64 parent, T item) { items_.emplace_back(parent, std::move(item)); }
    qsizetype size() const { return static_cast<qsizetype>(items_.size()); }

    // Sorts and indexes; call once after the last add.
    void finish()
    {
        // The key is the parent alone, so items of one parent compare equal and stability is what
        // keeps the order of the query.
        std::stable_sort(items_.begin(), items_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ranges_.reserve(static_cast<qsizetype>(items_.size()));
        // Parents 4, 4, 7 give the half-open ranges 4 -> [0, 2) and 7 -> [2, 3). The outer loop
        // goes on from where the inner one stopped, so each item is passed once.
        for (std::size_t i = 0; i < items_.size();) {
            std::size_t j = i;
            while (j < items_.size() && items_[j].first == items_[i].first)
                ++j;
            ranges_.insert(items_[i].first, {i, j});
            i = j;
        }
    }

    // Visits the parent's items in order, and nothing for an unknown parent or before finish() has
    // run.
    template <class F> void for_each(qint64 parent, F&& f) const
    {
        const auto range = ranges_.constFind(parent);
        if (range == ranges_.cend())
            return;
        for (std::size_t i = range->first; i < range->second; ++i)
            f(items_[i].second);
    }

    // True means at least one item, since finish() makes ranges only for parents it met. The row
    // walk relies on this to choose between a blank row and the children.
    bool contains(qint64 parent) const { return ranges_.contains(parent); }

private:
    std::vector<std::pair<qint64, T>> items_;
    QHash<qint64, std::pair<std::size_t, std::size_t>> ranges_;
};

// A default-constructed one, with id 0, serves a cause that has no consequences.
struct Consequence
{
    qint64 id = 0;
    QString text;
    // The id of a likelihood level, not its label. Without it the row has a blank likelihood-after
    // and no After severity.
    std::optional<qint64> likelihood_after;
};

struct Cause
{
    qint64 id = 0;
    QString text;
    // Belongs to the cause, so all its consequences share the same Before likelihood.
    std::optional<qint64> likelihood;
};

// A rating row may exist without a level; it then counts as unrated, just like a missing row.
struct Rating
{
    qint64 category = 0;
    std::optional<qint64> level;
};

// The whole worksheet in memory, each group keyed by the id of the parent row. Safeguards, actions
// and notes hang on the cause, not on the consequence.
struct Worksheet
{
    Grouped<std::pair<qint64, QString>> deviations; // node -> (id, text) in display order
    Grouped<Cause> causes; // deviation -> causes as stored
    Grouped<Consequence> consequences; // cause -> consequences as stored
    Grouped<Rating> ratings; // consequence -> category ratings
    Grouped<QString> safeguards;
    Grouped<QString> actions;
    Grouped<QString> notes;
};

// One guarded bulk read: a failure is logged and leaves its part of the
// worksheet empty.
template <class F> void read_all(const Connection& project, const char* function, const QString& sql, F&& row)
{
    guarded_void(project, function, [&] {
        Query q(project, sql);
        while (q.next())
            row(q);
    });
}

// Serves only to reserve space, so a failed count may give 0 and the read still goes on. The table
// name is pasted into the SQL, so pass only fixed names from the code.
qsizetype count_rows(const Connection& project, const char* table)
{
    return guarded(
        project, "build_risk_register",
        [&] {
            Query q(project, QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table));
            return q.next() ? static_cast<qsizetype>(q.int64(0)) : qsizetype(0);
        },
        qsizetype(0));
}

Worksheet read_worksheet(const Connection& project)
{
    Worksheet w;
    read_all(project, "build_risk_register",
             QStringLiteral("SELECT node_id, id, deviation_text FROM node_deviations "
                            "ORDER BY node_id, display_order, id"),
             [&](Query& q) { w.deviations.add(q.int64(0), {q.int64(1), q.text(2)}); });
    w.causes.reserve(count_rows(project, "causes"));
    // Rows arrive by id across all deviations; finish() groups them later and keeps the id order
    // within each deviation.
    read_all(project, "build_risk_register",
             QStringLiteral("SELECT deviation_id, id, cause_text, likelihood_level_id "
                            "FROM causes ORDER BY id"),
             [&](Query& q) { w.causes.add(q.int64(0), {q.int64(1), q.text(2), q.opt_int64(3)}); });
    w.consequences.reserve(count_rows(project, "consequences"));
    read_all(project, "build_risk_register",
             QStringLiteral("SELECT cause_id, id, consequence_text, "
                            "likelihood_after_level_id FROM consequences "
                            "ORDER BY id"),
             [&](Query& q) { w.consequences.add(q.int64(0), {q.int64(1), q.text(2), q.opt_int64(3)}); });
    w.ratings.reserve(count_rows(project, "consequence_category_ratings"));
    // No order is asked for, because ratings are looked up by category and shown in the order of
    // the scales' categories.
    read_all(project, "build_risk_register",
             QStringLiteral("SELECT consequence_id, category_id, consequence_level_id "
                            "FROM consequence_category_ratings"),
             [&](Query& q) { w.ratings.add(q.int64(0), {q.int64(1), q.opt_int64(2)}); });
    w.safeguards.reserve(count_rows(project, "safeguards"));
    read_all(project, "build_risk_register",
             QStringLiteral("SELECT cause_id, safeguard_text FROM safeguards ORDER BY id"),
             [&](Query& q) { w.safeguards.add(q.int64(0), q.text(1)); });
    read_all(project, "build_risk_register", QStringLiteral("SELECT cause_id, note_text FROM review_notes ORDER BY id"),
             [&](Query& q) { w.notes.add(q.int64(0), q.text(1)); });
    // Actions in the order the worksheet lists them under a cause; blank ones are
    // left out.
    read_all(project, "build_risk_register",
             QStringLiteral("SELECT ca.cause_id, a.action_text, a.action_num FROM "
                            "cause_actions ca "
                            "JOIN actions a ON a.id = ca.action_id ORDER BY a.id"),
             [&](Query& q) {
                 // A null text counts as blank. The trimming is only for the test; a kept text
                 // goes in as stored. An action linked to two causes comes back once per link and
                 // so shows under both.
                 const QString text = q.opt_text(1).value_or(QString());
                 if (text.trimmed().isEmpty())
                     return;
                 const std::optional<qint64> num = q.opt_int64(2);
                 // Number 12 and text "Fit alarm" give "12 - Fit alarm". The text is put in last,
                 // so a "%1" inside it is not taken for a place to fill.
                 w.actions.add(q.int64(0), num ? QStringLiteral("%1 - %2").arg(*num).arg(text) : text);
             });
    // Lookups find nothing until the ranges exist, so a new group added to Worksheet must be
    // finished here too.
    w.deviations.finish();
    w.causes.finish();
    w.consequences.finish();
    w.ratings.finish();
    w.safeguards.finish();
    w.actions.finish();
    w.notes.finish();
    return w;
}

// The non-empty texts of a group, newline-joined.
QString joined_group(const Grouped<QString>& group, qint64 parent)
{
    QString result;
    group.for_each(parent, [&](const QString& value) {
        // Skipping empty values here keeps blank lines out: "A", "" and "B" give two lines.
        if (value.isEmpty())
            return;
        if (!result.isEmpty())
            result += QLatin1Char('\n');
        result += value;
    });
    return result;
}

// The worst rated level over the list's categories in order; `level_of` gives
// a category's rated level (nullopt when unrated).
template <class LevelOf> std::optional<qint64> worst_level(const RiskScales& scales, LevelOf&& level_of)
{
    std::optional<qint64> worst;
    qint64 worst_rank = -1; // a level outside the list ranks -1 and is never picked
    for (const RiskScales::Category& category : scales.categories) {
        const std::optional<qint64> level = level_of(category.id);
        if (!level)
            continue;
        // A listed level without a display order has rank 0, which still beats the starting -1, so
        // it can be picked.
        const qint64 rank = scales.consequence_ranks.value(*level, -1);
        // The strict comparison keeps the first of equals: levels ranked 2, 4 and 4 give the
        // second category's level.
        if (rank > worst_rank) {
            worst_rank = rank;
            worst = level;
        }
    }
    return worst;
}

// The severity of a worst rated level with a likelihood in the matrix.
std::optional<Severity> severity_of(const RiskScales& scales, std::optional<qint64> level,
                                    std::optional<qint64> likelihood_id)
{
    if (!level || !likelihood_id)
        return std::nullopt;
    // The key is consequence level first, likelihood second, the same order in which
    // load_risk_scales fills the matrix. Swapping one without the other would find wrong cells or
    // none.
    const auto cell = scales.matrix.constFind({*level, *likelihood_id});
    // A blank label would print as an empty severity ("" and High); it is no
    // severity.
    if (cell == scales.matrix.cend() || !cell->label || cell->label->trimmed().isEmpty())
        return std::nullopt;
    // A cell with a label but no listed severity level still gives a severity; its rank of 0 only
    // affects the sorting in the summaries.
    const qint64 rank = cell->severity_id ? scales.severity_ranks.value(*cell->severity_id, 0) : 0;
    return Severity{*cell->label, cell->color, rank};
}

// Gives one entry per category of the list, rated or not, so all rows of a register have the same
// headings in the same order. A level that is not in the list gets a blank label.
template <class LevelOf> QList<CategoryRating> ratings_of(const RiskScales& scales, LevelOf&& level_of)
{
    QList<CategoryRating> result;
    result.reserve(scales.categories.size());
    for (const RiskScales::Category& category : scales.categories) {
        const std::optional<qint64> level = level_of(category.id);
        result.append({category.heading, level ? scales.consequence_labels.value(*level) : QString()});
    }
    return result;
}

// Uses the After severity only. The entry starts with a blank label and no fill, which is what a
// row without that severity keeps.
RiskSummaryEntry summary_entry(const RiskRow& row)
{
    RiskSummaryEntry entry{row.node_name, row.deviation, row.cause, row.consequence, {}, {}, NO_FILL};
    if (row.severity_after) {
        entry.severity = row.severity_after->label;
        entry.severity_rt.add(
            rich_run(row.severity_after->label, false, contrast_text_color(row.severity_after->color)));
        entry.severity_color = fill_color(row.severity_after);
    }
    return entry;
}

// The contrast colour of a severity for its runs; runs of a cell without
// severity carry none.
std::optional<QString> run_colour(const std::optional<Severity>& severity)
{
    // A severity without a usable colour still gives a run colour, black, because
    // contrast_text_color falls back to it.
    return severity ? std::optional<QString>(contrast_text_color(severity->color)) : std::nullopt;
}

// Appends a line to a rich cell, separated from what is there by a run holding
// only a line break.
void add_line(RichText& cell, RichRun run)
{
    // The first line gets no break before it, so a cell does not start with an empty line.
    if (!cell.is_empty())
        cell.add_break();
    cell.add(run);
}

} // namespace

RiskScales load_risk_scales(const Connection& project)
{
    RiskScales scales;
    scales.list_id = get_project_risk_ranking_list_id(project);
    // With no list the categories and the matrix stay empty, so rows carry no ratings and no
    // severity resolves.
    if (!scales.list_id)
        return scales;
    const qint64 list = *scales.list_id;
    for (const RiskCategory& category : get_risk_criteria_categories(project, list)) {
        const QString code = category.code.value_or(QString());
        // The heading is the short code when there is one, and otherwise the full name.
        scales.categories.append({category.id, code.isEmpty() ? category.name : code});
    }
    for (const RiskLevel& level : get_risk_levels(project, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), list))
        scales.likelihood_labels.insert(level.id, level.value(0));
    for (const RiskLevel& level : get_risk_levels(project, QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), list)) {
        scales.consequence_labels.insert(level.id, level.value(0));
        // Consequence levels need both maps: the rank chooses the worst level, the label is what
        // gets printed.
        scales.consequence_ranks.insert(level.id, level.display_order.value_or(0));
    }
    // Only the rank is taken from the severity levels; the label and colour come with each matrix
    // cell below.
    for (const RiskLevel& level : get_risk_levels(project, QString::fromLatin1(RISK_SEVERITY_LEVELS), list))
        scales.severity_ranks.insert(level.id, level.display_order.value_or(0));
    for (const RiskMatrixCell& cell : get_risk_matrix(project, list))
        scales.matrix.insert({cell.consequence_level_id, cell.likelihood_level_id},
                             {cell.severity_level_id, cell.severity_label, cell.severity_color});
    return scales;
}

// A category missing from the map and one stored without a level both come out as unrated.
std::optional<qint64> worst_rated_level(const RiskScales& scales, const QMap<qint64, std::optional<qint64>>& ratings)
{
    return worst_level(scales, [&](qint64 category) { return ratings.value(category, std::nullopt); });
}

// Goes through the same two helpers as the register rows, so equal ratings and likelihood give
// equal severities in both. Change the rule in the helpers, not here.
std::optional<Severity> resolve_severity(const RiskScales& scales, const QMap<qint64, std::optional<qint64>>& ratings,
                                         std::optional<qint64> likelihood_id)
{
    return severity_of(scales, worst_rated_level(scales, ratings), likelihood_id);
}

// Makes two passes over the data in memory, one to count and one to build. Both must branch in the
// same way, or the number given to `count` would not match the rows that follow. `count` is called
// once, even for 0 rows.
void for_each_risk_row(const Connection& project, const std::function<void(qsizetype)>& count,
                       const std::function<void(RiskRow&&)>& each)
{
    const RiskScales scales = load_risk_scales(project);
    const Worksheet w = read_worksheet(project);
    const QList<NodeSummary> nodes = get_nodes(project);
    const auto unrated_level = [](qint64) { return std::optional<qint64>(); };
    // Built once and shared by the rows without ratings; QList copies share their data until one
    // is changed.
    const QList<CategoryRating> unrated = ratings_of(scales, unrated_level);

    // One row per consequence, and one for a cause without any or a deviation without causes.
    qsizetype rows = 0;
    // A node with one deviation without causes, and another with two causes, one having three
    // consequences and the other none, gives 1 + 3 + 1 = 5 rows.
    for (const NodeSummary& node : nodes)
        w.deviations.for_each(node.id, [&](const std::pair<qint64, QString>& deviation) {
            if (!w.causes.contains(deviation.first)) {
                ++rows;
                // Leaves the lambda for this deviation only; the walk goes on with the next one.
                return;
            }
            w.causes.for_each(deviation.first, [&](const Cause& cause) {
                if (!w.consequences.contains(cause.id))
                    ++rows;
                else
                    w.consequences.for_each(cause.id, [&](const Consequence&) { ++rows; });
            });
        });
    count(rows);

    for (const NodeSummary& node : nodes) {
        w.deviations.for_each(node.id, [&](const std::pair<qint64, QString>& deviation) {
            if (!w.causes.contains(deviation.first)) {
                RiskRow row;
                row.node_id = node.id;
                row.node_name = node.name;
                row.deviation = deviation.second;
                // The headings are there with blank levels, so this row has the same rating
                // columns as the others. The severities stay unset.
                row.ratings = unrated;
                each(std::move(row));
                return;
            }
            w.causes.for_each(deviation.first, [&](const Cause& cause) {
                // The texts of the cause are worked out once here and repeated on the row of each
                // of its consequences.
                const QString likelihood =
                    cause.likelihood ? scales.likelihood_labels.value(*cause.likelihood) : QString();
                const QString safeguards = joined_group(w.safeguards, cause.id);
                const QString actions = joined_group(w.actions, cause.id);
                const QString notes = joined_group(w.notes, cause.id);
                const auto add_row = [&](const Consequence& consequence) {
                    // A consequence's few ratings, looked up by category.
                    QVarLengthArray<Rating, 8> rated;
                    // An id of 0 means the cause has no consequence, so there are no ratings to
                    // look up.
                    if (consequence.id)
                        w.ratings.for_each(consequence.id, [&](const Rating& rating) { rated.append(rating); });
                    // The first rating of the category decides. A plain search is enough for a
                    // handful of entries.
                    const auto level_of = [&](qint64 category) -> std::optional<qint64> {
                        for (const Rating& rating : rated)
                            if (rating.category == category)
                                return rating.level;
                        return std::nullopt;
                    };
                    // Before and After share this level; only the likelihood differs between them.
                    const std::optional<qint64> worst = worst_level(scales, level_of);
                    RiskRow row;
                    row.node_id = node.id;
                    row.node_name = node.name;
                    row.deviation = deviation.second;
                    row.cause = cause.text;
                    row.consequence = consequence.text;
                    row.likelihood = likelihood;
                    row.likelihood_after = consequence.likelihood_after
                        ? scales.likelihood_labels.value(*consequence.likelihood_after)
                        : QString();
                    row.ratings = rated.isEmpty() ? unrated : ratings_of(scales, level_of);
                    // With worst level 3, a cause likelihood of 5 reads cell (3, 5) and a
                    // likelihood-after of 2 reads cell (3, 2). Either may be missing without
                    // affecting the other.
                    row.severity_before = severity_of(scales, worst, cause.likelihood);
                    row.severity_after = severity_of(scales, worst, consequence.likelihood_after);
                    row.safeguards = safeguards;
                    row.actions = actions;
                    row.notes = notes;
                    each(std::move(row));
                };
                if (!w.consequences.contains(cause.id))
                    add_row(Consequence{}); // blank text, no ratings, no likelihood-after
                else
                    w.consequences.for_each(cause.id, add_row);
            });
        });
    }
}

QList<RiskRow> build_risk_register(const Connection& project)
{
    QList<RiskRow> rows;
    // The count arrives before the first row, so the space is reserved in time.
    for_each_risk_row(
        project, [&](qsizetype count) { rows.reserve(count); }, [&](RiskRow&& row) { rows.append(std::move(row)); });
    return rows;
}

QList<RiskSummaryEntry> minutes_risk_register(const QList<RiskRow>& rows, int top)
{
    // Points into `rows`, which must stay unchanged while these pointers are in use; the entries
    // returned are copies.
    QList<const RiskRow*> rated;
    for (const RiskRow& row : rows)
        if (row.severity_after)
            rated.append(&row);
    // Highest rank first; rows of equal rank stay in register order.
    std::stable_sort(rated.begin(), rated.end(), [](const RiskRow* a, const RiskRow* b) {
        return a->severity_after->rank > b->severity_after->rank;
    });
    QList<qint64> ranks;
    // Because the rows are sorted, comparing with the last rank is enough to find the distinct
    // ones.
    for (const RiskRow* row : rated)
        if (ranks.isEmpty() || ranks.last() != row->severity_after->rank)
            ranks.append(row->severity_after->rank); // already in descending order
    // `top` counts distinct ranks, not rows: ranks 5, 5, 4, 3 with a top of 2 keep 5 and 4, hence
    // three rows. The clamp makes a negative top keep none and a too large one keep all.
    const QSet<qint64> kept(ranks.cbegin(), ranks.cbegin() + std::clamp<qsizetype>(top, 0, ranks.size()));
    QList<RiskSummaryEntry> entries;
    for (const RiskRow* row : rated)
        if (kept.contains(row->severity_after->rank))
            entries.append(summary_entry(*row));
    return entries;
}

// Unlike the minutes' summary, this keeps rows without an After severity, with a blank label and
// no fill.
QList<RiskSummaryEntry> full_risk_register(const QList<RiskRow>& rows)
{
    QList<RiskSummaryEntry> entries;
    entries.reserve(rows.size());
    for (const RiskRow& row : rows)
        entries.append(summary_entry(row));
    return entries;
}

QString minutes_risk_register_levels(const QList<RiskSummaryEntry>& entries)
{
    QStringList labels;
    // Labels are compared exactly, so two that differ only in case are both listed.
    for (const RiskSummaryEntry& entry : entries)
        if (!entry.severity.trimmed().isEmpty() && !labels.contains(entry.severity))
            labels.append(entry.severity);
    // No labels give an empty string, and a single one is returned as it is.
    if (labels.size() < 2)
        return labels.value(0);
    // The last label is taken off for the "and": A, B, C become "A, B and C".
    const QString last = labels.takeLast();
    return labels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The likelihood before has a field of its own, while the likelihood after is written inside the
// After cell.
QList<ReviewDetailEntry> minutes_review_details(const QList<RiskRow>& rows)
{
    QList<ReviewDetailEntry> entries;
    entries.reserve(rows.size());
    for (const RiskRow& row : rows)
        entries.append({row.deviation, row.cause, row.consequence, row.likelihood,
                        risk_before_cell(row.severity_before, row.ratings),
                        risk_after_cell(row.severity_after, row.likelihood_after), fill_color(row.severity_before),
                        fill_color(row.severity_after), row.safeguards, row.actions, row.notes});
    return entries;
}

QStringList rated_category_lines(const QList<CategoryRating>& ratings)
{
    QStringList lines;
    // Unrated categories get no line; a rated one reads like "P: Major".
    for (const CategoryRating& rating : ratings)
        if (!rating.level.isEmpty())
            lines.append(rating.heading + QStringLiteral(": ") + rating.level);
    return lines;
}

// Built in place: these run once per register row of every export.
QString risk_before_text(const std::optional<Severity>& severity, const QList<CategoryRating>& ratings)
{
    QString text;
    // Tells whether a line has been written yet, so a break comes only between lines: "High", then
    // "P: Major", then "E: Minor".
    bool first = true;
    if (severity) {
        text = severity->label;
        first = false;
    }
    for (const CategoryRating& rating : ratings) {
        if (rating.level.isEmpty())
            continue;
        if (!first)
            text += QLatin1Char('\n');
        text += rating.heading + QStringLiteral(": ") + rating.level;
        first = false;
    }
    return text;
}

// The likelihood comes above the severity label here, whereas the Before text starts with the
// label. With neither, the text is empty.
QString risk_after_text(const std::optional<Severity>& severity, const QString& likelihood_after)
{
    if (!severity)
        return likelihood_after;
    if (likelihood_after.isEmpty())
        return severity->label;
    return likelihood_after + QLatin1Char('\n') + severity->label;
}

RichText risk_before_cell(const std::optional<Severity>& severity, const QList<CategoryRating>& ratings)
{
    // One colour serves all lines, since they stand on the same shading taken from the severity.
    const std::optional<QString> colour = run_colour(severity);
    RichText cell;
    if (severity)
        add_line(cell, rich_run(severity->label, true, colour));
    for (const QString& line : rated_category_lines(ratings))
        add_line(cell, rich_run(line, false, colour, SMALL_TEXT));
    return cell;
}

// Keeps the line order of risk_after_text; change the two together.
RichText risk_after_cell(const std::optional<Severity>& severity, const QString& likelihood_after)
{
    const std::optional<QString> colour = run_colour(severity);
    RichText cell;
    if (!likelihood_after.isEmpty())
        add_line(cell, rich_run(likelihood_after, false, colour, SMALL_TEXT));
    if (severity)
        add_line(cell, rich_run(severity->label, true, colour));
    return cell;
}

// Takes the colour as stored text and gives digits without a "#". The choice itself is made by
// contrast_text_colour, which works on a QColor.
QString contrast_text_color(const std::optional<QString>& color)
{
    const std::optional<QColor> background = color ? colour_from_hex(*color) : std::nullopt;
    if (!background)
        return QStringLiteral("000000");
    return contrast_text_colour(*background) == QColor(Qt::white) ? QStringLiteral("FFFFFF") : QStringLiteral("000000");
}

QString fill_color(const std::optional<Severity>& severity)
{
    // Six characters that are not all hexadecimal would make Word refuse the
    // document.
    const std::optional<QColor> colour = severity && severity->color ? colour_from_hex(*severity->color) : std::nullopt;
    if (!colour)
        return NO_FILL;
    // The name has the form "#ff8800"; dropping the first character and raising the case gives
    // "FF8800".
    return colour->name(QColor::HexRgb).mid(1).toUpper();
}

// Drops only empty values; one made of spaces is kept as a line.
QString joined(const QStringList& values)
{
    QStringList kept;
    for (const QString& value : values)
        if (!value.isEmpty())
            kept.append(value);
    return kept.join(QLatin1Char('\n'));
}

} // namespace tolvane
