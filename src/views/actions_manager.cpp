#include "views/actions_manager.h"

namespace tolvane {

ActionsManager::ActionsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("actions_page"))
{
}

void ActionsManager::load_actions()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
