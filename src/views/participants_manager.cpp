#include "views/participants_manager.h"

namespace tolvane {

ParticipantsManager::ParticipantsManager(ReviewApp* window)
    : PageManager(window, QStringLiteral("participants_page"))
{
}

void ParticipantsManager::load_participants()
{
    // Nothing to load until the page has content.
}

} // namespace tolvane
