#pragma once

#include "docx/template_value.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace tolvane {

class Connection;
struct ProjectInfo;
struct RiskSummaryEntry;

// A summary entry as a template record: node, deviation, cause, consequence, severity, severity_rt,
// severity_color.
TemplateValue summary_entry_value(const RiskSummaryEntry& entry);

// The Risk Ranking report's context: project values, the client (name, logo as right_logo 2.5 cm
// high, absent without a logo), the session date range, today's date and the full register.
TemplateValue::Map risk_ranking_context(const Connection& project, const Connection& main, const QDate& today);
// What that context provides, lists holding one sample record, for the template check.
TemplateValue::Map risk_ranking_context_shape();

// "{minutes document number}-Risk Ranking.docx", or "Risk Ranking.docx" without a number; sanitised.
QString risk_ranking_file_name(const ProjectInfo& info);

// Renders the report from the project's embedded template (or, when `template_bytes` is given, from
// those) into `folder`, beside a locked file of the same name when there is one; gives the path
// written. Raises TemplateError or std::runtime_error, with nothing written, on any failure.
QString generate_risk_ranking_report(const Connection& project, const Connection& main, const QString& folder,
                                     const QByteArray& template_bytes);

} // namespace tolvane
