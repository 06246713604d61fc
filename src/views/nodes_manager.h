#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Nodes page. Its content is still to come: the page is empty for now.
class NodesManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NodesManager)

public:
    explicit NodesManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_nodes();
};

} // namespace tolvane
