#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Sessions page. Its content is still to come: the page is empty for now.
class SessionsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionsManager)

public:
    explicit SessionsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_sessions();
};

} // namespace tolvane
