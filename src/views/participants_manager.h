#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Participants page. Its content is still to come: the page is empty for now.
class ParticipantsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ParticipantsManager)

public:
    explicit ParticipantsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_participants();
};

} // namespace tolvane
