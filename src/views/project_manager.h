#pragma once

#include "core/connection.h"
#include "views/page_manager.h"

namespace tolvane {

// The Project page. Its content is still to come: the page is empty for now.
class ProjectManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProjectManager)

public:
    ProjectManager(ReviewApp* window, const Connection& main_connection);

    // Reload the page from the open project file on every entry, in this order.
    void load_project_info();
    void load_notes();
    void load_risk_ranking();

    // Writes the page's fields back to the project file when the page is left.
    void save_project_info();
    // Drops the embedded risk ranking editor, which holds the project connection, before the main
    // window closes or replaces that connection.
    void teardown_risk_editor();

private:
    Connection main_connection_;
};

} // namespace tolvane
