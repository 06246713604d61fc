#pragma once

#include "views/page_manager.h"

namespace tolvane {

// The Documents page. Its content is still to come: the page is empty for now.
class DocumentsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentsManager)

public:
    explicit DocumentsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_documents();
};

} // namespace tolvane
