#pragma once

#include "docx/rich_text.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace tolvane {

class Connection;

// A resolved severity: the level's label, its colour as stored and its rank
// (display order) in the project's list, 0 when the level is not in the list.
struct Severity
{
    QString label;
    std::optional<QString> color;
    qint64 rank = 0;

    bool operator==(const Severity&) const = default;
};

// One criteria category's rating on a register row: the category's code (its
// name when the code is empty) and the rated level's label, blank when unrated.
struct CategoryRating
{
    QString heading;
    QString level;

    bool operator==(const CategoryRating&) const = default;
};

// The review worksheet flattened to one row per consequence.
struct RiskRow
{
    qint64 node_id = 0;
    QString node_name;
    QString deviation;
    QString cause;
    QString consequence;
    QString likelihood;
    QString likelihood_after;
    QList<CategoryRating> ratings;
    std::optional<Severity> severity_before;
    std::optional<Severity> severity_after;
    QString safeguards;
    QString actions;
    QString notes;
};

// A row of the severity summaries (the minutes' top severities, the Risk
// Ranking report).
struct RiskSummaryEntry
{
    QString node;
    QString deviation;
    QString cause;
    QString consequence;
    QString severity; // the After severity's label, blank when none
    RichText severity_rt; // that label in the contrast colour of its own colour
    QString severity_color; // the cell shading: fill_color of the After severity
};

// A row of the minutes' review details (Appendix A).
struct ReviewDetailEntry
{
    QString deviation;
    QString cause;
    QString consequence;
    QString likelihood;
    RichText risk_before;
    RichText risk_after;
    QString risk_before_color;
    QString risk_after_color;
    QString safeguards;
    QString actions;
    QString notes;
};

// Everything severity resolution needs of the project's risk ranking list, read
// in a few queries.
struct RiskScales
{
    struct Category
    {
        qint64 id = 0;
        QString heading; // code, or name when the code is empty
    };
    struct Cell
    {
        std::optional<qint64> severity_id;
        std::optional<QString> label;
        std::optional<QString> color;
    };

    std::optional<qint64> list_id;
    QList<Category> categories;
    QHash<qint64, QString> likelihood_labels;
    QHash<qint64, QString> consequence_labels;
    QHash<qint64, qint64> consequence_ranks;
    QHash<qint64, qint64> severity_ranks;
    QHash<std::pair<qint64, qint64>, Cell> matrix; // (consequence level, likelihood level)
};

inline constexpr int SUMMARY_TOP_SEVERITIES = 2;
// The table-cell shading value meaning no fill.
inline const QString NO_FILL = QStringLiteral("auto");

// Reads the project's list; a project without one gives empty scales (nothing
// resolves).
RiskScales load_risk_scales(const Connection& project);

// The worst rated consequence level over the list's categories in order
// (highest rank, the first met winning a tie); levels not in the list and
// categories no longer in it are ignored.
std::optional<qint64> worst_rated_level(const RiskScales& scales, const QMap<qint64, std::optional<qint64>>& ratings);

// The one severity rule of the program, shared by the review worksheet and
// every report: the worst rated level combined with the likelihood in the
// matrix. No rating, no likelihood, no cell, or a cell whose severity has no
// (or a blank) label give no severity.
std::optional<Severity> resolve_severity(const RiskScales& scales, const QMap<qint64, std::optional<qint64>>& ratings,
                                         std::optional<qint64> likelihood_id);

// The register in worksheet order: nodes in natural order, deviations in
// display order, causes and consequences as stored. Failed reads show as blank
// texts or missing severities (they are logged).
QList<RiskRow> build_risk_register(const Connection& project);
// The same rows one at a time, for writers that need not hold them all: `count` is told how many
// there will be once the worksheet has been read, before the first row; a failed read raises
// before then.
void for_each_risk_row(const Connection& project, const std::function<void(qsizetype)>& count,
                       const std::function<void(RiskRow&&)>& each);

// The rows whose After severity is among the `top` highest reached, highest
// first (stable).
QList<RiskSummaryEntry> minutes_risk_register(const QList<RiskRow>& rows, int top = SUMMARY_TOP_SEVERITIES);
// Every row, in register order.
QList<RiskSummaryEntry> full_risk_register(const QList<RiskRow>& rows);
// "Extreme and Severe": the distinct severity labels in order of first
// appearance.
QString minutes_risk_register_levels(const QList<RiskSummaryEntry>& entries);
// One node's rows (the caller filters by node_id).
QList<ReviewDetailEntry> minutes_review_details(const QList<RiskRow>& rows);

QStringList rated_category_lines(const QList<CategoryRating>& ratings);
QString risk_before_text(const std::optional<Severity>& severity, const QList<CategoryRating>& ratings);
QString risk_after_text(const std::optional<Severity>& severity, const QString& likelihood_after);
// The rich Word cells: Before (label bold, rated lines at 8 pt) and After
// (likelihood-after at 8 pt, label bold), in the contrast colour of the
// severity.
RichText risk_before_cell(const std::optional<Severity>& severity, const QList<CategoryRating>& ratings);
RichText risk_after_cell(const std::optional<Severity>& severity, const QString& likelihood_after);

// "000000" or "FFFFFF" for text on the colour; a null or malformed colour gives
// "000000".
QString contrast_text_color(const std::optional<QString>& color);
// Six upper-case hexadecimal digits, or NO_FILL for no severity or a malformed
// colour.
QString fill_color(const std::optional<Severity>& severity);
// The non-empty values, newline-joined.
QString joined(const QStringList& values);

} // namespace tolvane
