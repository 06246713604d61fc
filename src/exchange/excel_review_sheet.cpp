/*
 * Fills the ten cells of a review row, in the order of the review columns, and returns the colours
 * of its two risk cells, an empty string meaning no colour.
 */
#include "excel_sheet_writer.h"

#include "core/risk_register.h"

namespace tolvane {

QString ReviewRowCells::color_of(const std::optional<QString>& stored)
{
    if (!stored)
        return {};
    const auto found = known_.constFind(*stored);
    if (found != known_.cend())
        return *found;
    const QString fill = fill_color(Severity{QString(), stored, 0});
    const QString color = fill == NO_FILL ? QString() : QLatin1Char('#') + fill;
    // A value that gives no colour is remembered too, as an empty string, so fill_color is not
    // asked again for a stored value already seen.
    known_.insert(*stored, color);
    return color;
}

QPair<QString, QString> ReviewRowCells::fill(const RiskRow& row, SheetRow& cells)
{
    cells.resize(10);
    cells[0] = row.node_name;
    cells[1] = row.deviation;
    cells[2] = row.cause;
    cells[3] = row.likelihood;
    cells[4] = row.consequence;
    cells[5] = risk_before_text(row.severity_before, row.ratings);
    cells[6] = row.safeguards;
    cells[7] = risk_after_text(row.severity_after, row.likelihood_after);
    cells[8] = row.actions;
    cells[9] = row.notes;
    return {row.severity_before ? color_of(row.severity_before->color) : QString(),
            row.severity_after ? color_of(row.severity_after->color) : QString()};
}

} // namespace tolvane
