// The worked example study of the main window: File > Open Example and Tools > Reset Example.
#include "app/review_app.h"

#include "core/error_log.h"
#include "maintenance/example_project.h"
#include "widgets/message_box.h"

#include <QFileInfo>

namespace tolvane {

namespace {

// Builds, opens and resets the example study. Both actions get its file from _ensure_example_db
// and open it with _open_project_db followed by _complete_project_open, as other projects are
// opened. A reset closes the example if it is the open project, deletes the file, builds it again
// and reopens it only if it had been open.
const QString UNIT = QStringLiteral("ReviewApp");

// Canonical paths resolve links and dot segments, but Qt returns an empty one for a missing file,
// so two missing files would compare equal. Absolute paths are therefore compared unless both
// exist.
bool is_example_file(const QString& path, const QString& example)
{
    const QFileInfo open(path);
    const QFileInfo built(example);
    if (open.exists() && built.exists())
        return open.canonicalFilePath() == built.canonicalFilePath();
    return open.absoluteFilePath() == built.absoluteFilePath();
}

} // namespace

// Returns nullopt for a build that threw; the error is logged by then, so callers only have to
// tell the user.
std::optional<QString> ReviewApp::_ensure_example_db()
{
    try {
        return ensure_example_project(default_example_sources());
    } catch (const std::exception& e) {
        // The build has removed whatever it made.
        log_error(db_connection, UNIT, QStringLiteral("_ensure_example_db"), error_text(e));
        return std::nullopt;
    }
}

void ReviewApp::open_example_project()
{
    try {
        const std::optional<QString> path = _ensure_example_db();
        if (!path || !QFileInfo::exists(*path)) {
            message_box::warning(this, QStringLiteral("Example Not Found"),
                                 QStringLiteral("The example project could not be created."));
            return;
        }
        if (_refuse_main_database(*path))
            return;
        // A null connection means the project was not opened, though nothing was thrown, as after
        // a failed backup. Completing the open with it would install it as project_db.
        const Connection connection = _open_project_db(*path);
        if (!connection.is_null())
            _complete_project_open(connection, *path);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Failed to open example project: %1").arg(error_text(e));
        log_error(db_connection, UNIT, QStringLiteral("open_example_project"), message);
        message_box::critical(this, QStringLiteral("Project Open Error"), message);
    }
}

void ReviewApp::reset_example_project()
{
    if (!message_box::question(this, QStringLiteral("Reset Example"),
                               QStringLiteral("Reset Example Database to Original State?")))
        return;
    try {
        // Setup windows and open editors store what is typed before anything is closed.
        finish_editing();
        const QString example = default_example_sources().project_file;
        // Worked out before the release, which clears project_db_file, and before the removal,
        // while canonical paths can still be compared.
        const bool example_open = has_project() && project_db_file && is_example_file(*project_db_file, example);
        if (example_open) {
            // The connection is closed before its file is deleted. Entering the no-project state
            // at once keeps the window consistent if the rebuild then fails.
            _release_project_connection();
            _enter_no_project_state();
        }
        remove_example_project(example);

        const std::optional<QString> path = _ensure_example_db();
        if (!path || !QFileInfo::exists(*path)) {
            message_box::warning(this, QStringLiteral("Example Not Found"),
                                 QStringLiteral("The example project could not be recreated."));
            return;
        }
        // If another project was open, it stays open and only the example file is rebuilt.
        if (example_open) {
            const Connection connection = _open_project_db(*path);
            if (!connection.is_null())
                _complete_project_open(connection, *path);
        }
        message_box::information(this, QStringLiteral("Reset Complete"),
                                 QStringLiteral("The example database was successfully recreated."));
    } catch (const std::exception& e) {
        log_error(db_connection, UNIT, QStringLiteral("reset_example_project"), error_text(e));
        message_box::critical(this, QStringLiteral("Reset Failed"),
                              QStringLiteral("Failed to reset the example database.\n\n%1").arg(error_text(e)));
    }
}

} // namespace tolvane
