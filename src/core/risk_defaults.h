#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace tolvane {

class Connection;

inline constexpr int MAX_RISK_CRITERIA_CATEGORIES = 4;
inline constexpr const char* PROJECT_RISK_RANKING_LIST_NAME = "Project Risk Ranking";
inline constexpr const char* DEFAULT_RISK_MATRIX_NAME = "Default Risk Matrix";

struct CriteriaCategoryDefault
{
    const char* name;
    const char* code;
};
// People "P", Environment "E", Business "B", in that order.
inline constexpr std::array<CriteriaCategoryDefault, 3> CRITERIA_CATEGORIES{
    {{"People", "P"}, {"Environment", "E"}, {"Business", "B"}}};

// The seven risk ranking tables in the order in which they can be emptied.
QStringList RISK_RANKING_TABLES_CHILD_FIRST();

// Writes the "Default Risk Matrix" as a new list appended after the existing ones. Raises on
// failure; does not commit.
qint64 seed_default_risk_ranking(Connection& connection, const QString& name = QString::fromLatin1(DEFAULT_RISK_MATRIX_NAME));

} // namespace tolvane
