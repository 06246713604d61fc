#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Drawings page. Its content is still to come: the page is empty for now.
class DrawingsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DrawingsManager)

public:
    explicit DrawingsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_drawings();
};

} // namespace tolvane
