#include "views/reports_manager.h"

namespace tolvane {

ReportsManager::ReportsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("reports_page"))
{
}

void ReportsManager::load_reports()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
