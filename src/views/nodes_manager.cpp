#include "views/nodes_manager.h"

namespace tolvane {

NodesManager::NodesManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("nodes_page"))
{
}

void NodesManager::load_nodes()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
