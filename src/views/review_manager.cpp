#include "views/review_manager.h"

namespace tolvane {

ReviewManager::ReviewManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("review_page"))
{
}

void ReviewManager::load_review()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
