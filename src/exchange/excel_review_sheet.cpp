#include "excel_sheet_writer.h"

#include "core/risk_register.h"

namespace tolvane {

namespace {

// "#RRGGBB" for each stored severity colour, worked out once per colour: a study has a handful of
// severities and tens of thousands of rated rows.
class SeverityColors
{
public:
    QString operator()(const std::optional<Severity>& severity)
    {
        if (!severity || !severity->color)
            return {};
        const auto found = known_.constFind(*severity->color);
        if (found != known_.cend())
            return *found;
        const QString fill = fill_color(severity);
        const QString color = fill == NO_FILL ? QString() : QLatin1Char('#') + fill;
        known_.insert(*severity->color, color);
        return color;
    }

private:
    QHash<QString, QString> known_;
};

} // namespace

ReviewSheetRows read_review_rows(const Connection& project)
{
    ReviewSheetRows sheet;
    const QList<RiskRow> rows = build_risk_register(project);
    sheet.rows.reserve(rows.size());
    sheet.colors.reserve(rows.size());
    SeverityColors severity_color;
    for (const RiskRow& row : rows) {
        sheet.rows.append({row.node_name, row.deviation, row.cause, row.likelihood, row.consequence,
                           risk_before_text(row.severity_before, row.ratings), row.safeguards,
                           risk_after_text(row.severity_after, row.likelihood_after), row.actions, row.notes});
        sheet.colors.append({severity_color(row.severity_before), severity_color(row.severity_after)});
    }
    return sheet;
}

} // namespace tolvane
