#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

class Connection;

struct RiskRankingList
{
    qint64 id = 0;
    QString name;
};

// One level of a scale: its editable columns in RISK_LEVEL_COLUMNS order, then its order.
struct RiskLevel
{
    qint64 id = 0;
    QList<std::optional<QString>> values;
    std::optional<qint64> display_order;
    QString value(int index) const { return index < values.size() ? values[index].value_or(QString()) : QString(); }
};

struct RiskCategory
{
    qint64 id = 0;
    QString name;
    std::optional<QString> code;
};

struct RiskCriteriaRow
{
    qint64 level_id = 0;
    QString level_label;
    std::optional<QString> criteria_text;
};

struct RiskMatrixCell
{
    qint64 consequence_level_id = 0;
    qint64 likelihood_level_id = 0;
    std::optional<qint64> severity_level_id;
    std::optional<QString> severity_label;
    std::optional<QString> severity_color;
};

struct RiskSeverity
{
    std::optional<qint64> id;
    std::optional<QString> label;
    std::optional<QString> color;
};

// The three scale tables and their editable columns, in order.
inline constexpr const char* RISK_CONSEQUENCE_LEVELS = "risk_consequence_levels";
inline constexpr const char* RISK_LIKELIHOOD_LEVELS = "risk_likelihood_levels";
inline constexpr const char* RISK_SEVERITY_LEVELS = "risk_severity_levels";
// Gives the editable columns of a scale table; raises std::invalid_argument
// ("Unknown risk level table: {table}") for any other name.
QStringList RISK_LEVEL_COLUMNS(const QString& table);

// Lists
QList<RiskRankingList> get_risk_ranking_lists(const Connection& c);
std::optional<qint64> insert_risk_ranking_list(const Connection& c, const QString& name);
bool update_risk_ranking_list(const Connection& c, qint64 list_id, const QString& name);
bool delete_risk_ranking_list(const Connection& c, qint64 list_id);
bool swap_risk_ranking_list_order(const Connection& c, qint64 a, qint64 b);

// Scales
QList<RiskLevel> get_risk_levels(const Connection& c, const QString& table, qint64 list_id);
std::optional<qint64> insert_risk_level(const Connection& c, const QString& table, qint64 list_id,
                                        const QMap<QString, std::optional<QString>>& values);
bool update_risk_level(const Connection& c, const QString& table, qint64 level_id, const QString& column,
                       const std::optional<QString>& value);
bool delete_risk_level(const Connection& c, const QString& table, qint64 level_id);
bool swap_risk_level_order(const Connection& c, const QString& table, qint64 a, qint64 b);

// Criteria categories (at most four per list, unique names within a list)
QList<RiskCategory> get_risk_criteria_categories(const Connection& c, qint64 list_id);
std::optional<qint64> insert_risk_criteria_category(const Connection& c, qint64 list_id, const QString& name,
                                                    const std::optional<QString>& code);
bool update_risk_criteria_category_code(const Connection& c, qint64 category_id, const std::optional<QString>& code);
bool rename_risk_criteria_category(const Connection& c, qint64 category_id, const QString& new_name);
bool delete_risk_criteria_category(const Connection& c, qint64 category_id);
bool swap_risk_criteria_category_order(const Connection& c, qint64 a, qint64 b);

// Criteria and matrix
QList<RiskCriteriaRow> get_risk_consequence_criteria(const Connection& c, qint64 list_id, const QString& category);
bool set_risk_consequence_criteria(const Connection& c, qint64 consequence_level_id, const QString& category,
                                   const std::optional<QString>& text);
QList<RiskMatrixCell> get_risk_matrix(const Connection& c, qint64 list_id);
bool set_risk_matrix_cell(const Connection& c, qint64 consequence_level_id, qint64 likelihood_level_id,
                          std::optional<qint64> severity_level_id);
// Null without a query when either id is null; a stored cell without severity gives a record of nulls.
std::optional<RiskSeverity> get_severity_for_cell(const Connection& c, std::optional<qint64> consequence_level_id,
                                                  std::optional<qint64> likelihood_level_id);

// Ratings kept per consequence in a project file
QMap<qint64, std::optional<qint64>> get_consequence_category_ratings(const Connection& project, qint64 consequence_id);
bool set_consequence_category_rating(const Connection& project, qint64 consequence_id, qint64 category_id,
                                     std::optional<qint64> consequence_level_id);
std::optional<qint64> get_consequence_likelihood_after(const Connection& project, qint64 consequence_id);
bool update_consequence_likelihood_after(const Connection& project, qint64 consequence_id,
                                         std::optional<qint64> likelihood_level_id);

// Copies
std::optional<qint64> clone_risk_ranking_list(const Connection& c, qint64 list_id, const QString& new_name);
std::optional<qint64> get_project_risk_ranking_list_id(const Connection& project);
std::optional<qint64> ensure_project_risk_ranking_list(const Connection& project,
                                                       const QString& name = QStringLiteral("Project Risk Ranking"));
bool project_has_risk_ranking_data(const Connection& project);
// Replaces the project's whole risk ranking with a deep copy of a main-database list, in one
// transaction; the project is untouched on any failure or when the list does not exist.
std::optional<qint64> copy_risk_ranking_to_project(qint64 list_id, const Connection& main, const Connection& project);

} // namespace tolvane
