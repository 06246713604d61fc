#include "excel_sheet_writer.h"

#include "core/risk_register.h"

namespace tolvane {

namespace {

// "#RRGGBB" for a severity with a well-formed colour, empty otherwise (no fill).
QString severity_color(const std::optional<Severity>& severity)
{
    const QString fill = fill_color(severity);
    return fill == NO_FILL ? QString() : QLatin1Char('#') + fill;
}

} // namespace

ReviewSheetRows read_review_rows(const Connection& project)
{
    ReviewSheetRows sheet;
    const QList<RiskRow> rows = build_risk_register(project);
    sheet.rows.reserve(rows.size());
    sheet.colors.reserve(rows.size());
    for (const RiskRow& row : rows) {
        sheet.rows.append({row.node_name, row.deviation, row.cause, row.likelihood, row.consequence,
                           risk_before_text(row.severity_before, row.ratings), row.safeguards,
                           risk_after_text(row.severity_after, row.likelihood_after), row.actions, row.notes});
        sheet.colors.append({severity_color(row.severity_before), severity_color(row.severity_after)});
    }
    return sheet;
}

} // namespace tolvane
