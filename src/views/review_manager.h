#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Review page. Its content is still to come: the page is empty for now.
class ReviewManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewManager)

public:
    explicit ReviewManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_review();
};

} // namespace tolvane
