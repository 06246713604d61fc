#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace tolvane {

class Connection;

// The error-log unit of the editor's panes, and of the Setup window around it.
inline constexpr const char* RISK_RANKING_TABS_UNIT = "risk_ranking_tabs";
inline constexpr const char* RISK_RANKING_MANAGER_UNIT = "risk_ranking_manager";

// A failure that reached a handler: written to the error log of the database being edited (under
// `unit` and the handler's name) and shown in a critical box "{title}" / "{text}{e}".
void report_risk_ranking_failure(QWidget* parent, const Connection& log_to, const char* unit, const char* function,
                                 const QString& title, const QString& text, const std::exception& error);

} // namespace tolvane
