#include "views/drawings_manager.h"

namespace tolvane {

DrawingsManager::DrawingsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("drawings_page"))
{
}

void DrawingsManager::load_drawings()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
