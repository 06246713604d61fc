#include "views/sessions_manager.h"

namespace tolvane {

SessionsManager::SessionsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("sessions_page"))
{
}

void SessionsManager::load_sessions()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
