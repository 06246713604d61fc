#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Actions page. Its content is still to come: the page is empty for now.
class ActionsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionsManager)

public:
    explicit ActionsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_actions();
};

} // namespace tolvane
