#include "views/documents_manager.h"

namespace tolvane {

DocumentsManager::DocumentsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("documents_page"))
{
}

void DocumentsManager::load_documents()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
