#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Reports page. Its content is still to come: the page is empty for now.
class ReportsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportsManager)

public:
    explicit ReportsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_reports();
};

} // namespace tolvane
