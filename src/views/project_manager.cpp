#include "views/project_manager.h"

namespace tolvane {

ProjectManager::ProjectManager(ReviewApp* window, const Connection& main_connection)
    : PageManager(window, QStringLiteral("project_page"))
    , main_connection_(main_connection)
{
}

void ProjectManager::load_project_info()
{
    // Nothing to load until the page has its fields.
}

void ProjectManager::load_notes()
{
    // Nothing to load until the page has its notes.
}

void ProjectManager::load_risk_ranking()
{
    // Nothing to load until the page has its risk ranking tab.
}

void ProjectManager::save_project_info()
{
    // Nothing to save until the page has its fields.
}

void ProjectManager::teardown_risk_editor()
{
    // No editor exists until the page has its risk ranking tab.
}

} // namespace tolvane
