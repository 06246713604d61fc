// The project file life cycle of the main window: new, open, recent files, save as and close.
#include "app/review_app.h"

#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/error_log.h"
#include "core/new_project_file_builder.h"
#include "core/project_files.h"
#include "core/study_session.h"
#include "dialogs/upgrade_project_dialog.h"
#include "views/actions_manager.h"
#include "views/nodes_manager.h"
#include "views/project_manager.h"
#include "views/review_manager.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"
#include "widgets/pdf/pdf_import_controller.h"
#include "widgets/pdf/pdf_render_service.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>

#include <memory>
#include <stdexcept>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("ReviewApp");
const QString DB_FILTER = QStringLiteral("Database Files (*.db)");

// The same file on disk, also when reached through different spellings or links.
bool is_same_file(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return first.absoluteFilePath() == second.absoluteFilePath();
}

// Closes the open project without compaction, as the open sequence does first; what is typed and
// not yet stored is written before.
void release_project_connection(ReviewApp& app)
{
    app.finish_editing();
    app.stop_pdf_imports();
    // The editor holds the connection, so it goes before the connection is closed.
    app.project_manager->teardown_risk_editor();
    app.project_db.close();
    app.project_db = Connection();
    app.project_db_file.reset();
    emit app.project_connection_changed(); // ends the session and its history
}

} // namespace

void ReviewApp::_release_project_connection()
{
    release_project_connection(*this);
}

bool ReviewApp::_refuse_main_database(const QString& path)
{
    if (!is_main_database_path(path))
        return false;
    message_box::warning(this, QStringLiteral("Invalid File"), QStringLiteral("Cannot use tolvane.db as a project file."));
    return true;
}

void ReviewApp::finish_editing()
{
    if (has_project()) {
        // The fields that store on losing focus.
        if (project_manager->has_unsaved_edits())
            project_manager->save_project_info();
        if (nodes_manager->has_unsaved_edits())
            nodes_manager->save_node_details();
        // A closeout field typed into and not yet left; stores only what differs from the file.
        actions_manager->save_closeout();
    }
    // Pages and Setup windows are all children of the main window.
    commit_open_editors(this);
}

Connection ReviewApp::_open_project_db(const QString& path)
{
    bool closed_previous = false;
    if (has_project()) {
        release_project_connection(*this);
        closed_previous = true;
    }

    OpenCallbacks callbacks;
    callbacks.confirm_upgrade = [this](const UpgradePrompt& prompt) {
        UpgradeProjectDialog dialog(prompt.path, prompt.recorded_version, prompt.target_version, this);
        UpgradeDecision decision;
        decision.accepted = dialog.exec() == QDialog::Accepted;
        decision.make_backup = dialog.make_backup();
        return decision;
    };
    callbacks.status = [this](const QString& message, int timeout_ms) { statusBar()->showMessage(message, timeout_ms); };
    callbacks.damaged = [this, &path](const QString& damage) {
        const QString message = damaged_file_message(path, damage);
        log_error(db_connection, UNIT, QStringLiteral("_open_project_db"), message);
        message_box::warning(this, QStringLiteral("Damaged Project File"),
                             QStringLiteral("%1\n\nIt is opened so that you can read and export what it holds, "
                                            "but what is shown may be incomplete and edits may fail. The command "
                                            "\"tolvane-cli check %2\" reports the damage in full.")
                                 .arg(message, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    };

    Connection connection;
    try {
        connection = open_project_file(path, callbacks);
    } catch (const BackupError& e) {
        log_error(db_connection, UNIT, QStringLiteral("_open_project_db"), error_text(e));
        message_box::critical(this, QStringLiteral("Backup Failed"),
                              QStringLiteral("Could not create backup file. The project was not opened.\n\n%1")
                                  .arg(error_text(e)));
        connection = Connection();
    } catch (...) {
        if (closed_previous)
            _enter_no_project_state();
        throw;
    }
    if (connection.is_null() && closed_previous)
        _enter_no_project_state();
    return connection;
}

void ReviewApp::_complete_project_open(const Connection& connection, const QString& path)
{
    // Pictures of the last project's drawings are not kept past it.
    if (PdfRenderService* service = PdfRenderService::running())
        service->clear_caches();
    project_db = connection;
    project_db_file = path;
    enable_buttons(true);
    add_recent_file(db_connection, QFileInfo(path).absoluteFilePath());
    show_view(PROJECT_PAGE);
    // What opening wrote is set-up, not a change to take back.
    _sync_session();
    review_manager->prefetch_lists();
}

void ReviewApp::_enter_no_project_state()
{
    if (PdfRenderService* service = PdfRenderService::running())
        service->clear_caches();
    emit project_connection_changed();
    enable_buttons(false);
    show_view(NO_PROJECT_PAGE);
    _update_window_title();
}

void ReviewApp::create_new_project()
{
    const QString path = message_box::save_file_name(this, QStringLiteral("Create New Project"), DB_FILTER);
    if (path.isEmpty() || _refuse_main_database(path))
        return;
    bool closed_replaced = false;
    try {
        // The dialog confirmed replacing a file that is there: the new, empty project is built
        // beside it and takes its place only once complete, so a failure leaves that file as it was.
        NewProjectFileBuilder builder(db_connection, path);
        if (const auto& failure = builder.defaults_error()) {
            // A project without its report defaults is still a usable project.
            log_error(db_connection, UNIT, QStringLiteral("create_new_project"),
                      QStringLiteral("Failed to set default report paths/templates: %1").arg(*failure));
        }
        if (has_project() && project_db_file && is_same_file(*project_db_file, path)) {
            release_project_connection(*this);
            closed_replaced = true;
        }
        builder.install();
        const Connection connection = _open_project_db(path);
        if (connection.is_null()) {
            if (closed_replaced)
                _enter_no_project_state();
            return;
        }
        _complete_project_open(connection, path);
    } catch (const std::exception& e) {
        if (closed_replaced && !has_project())
            _enter_no_project_state();
        const QString message = QStringLiteral("Failed to create new project: %1").arg(error_text(e));
        log_error(db_connection, UNIT, QStringLiteral("create_new_project"), message);
        message_box::critical(this, QStringLiteral("Project Creation Error"), message);
    }
}

void ReviewApp::open_project()
{
    const QString path = message_box::open_file_name(this, QStringLiteral("Open Project"), DB_FILTER);
    if (path.isEmpty() || _refuse_main_database(path))
        return;
    try {
        const Connection connection = _open_project_db(path);
        if (!connection.is_null())
            _complete_project_open(connection, path);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Failed to open project: %1").arg(error_text(e));
        log_error(db_connection, UNIT, QStringLiteral("open_project"), message);
        message_box::critical(this, QStringLiteral("Project Open Error"), message);
    }
}

void ReviewApp::_open_recent_file(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        message_box::warning(this, QStringLiteral("File Not Found"),
                             QStringLiteral("The file no longer exists:\n%1\n\nIt will be removed from the recent list.")
                                 .arg(path));
        remove_recent_file(db_connection, path);
        return;
    }
    if (_refuse_main_database(path))
        return;
    try {
        const Connection connection = _open_project_db(path);
        if (!connection.is_null())
            _complete_project_open(connection, path);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Failed to open recent file: %1").arg(error_text(e));
        log_error(db_connection, UNIT, QStringLiteral("_open_recent_file"), message);
        message_box::critical(this, QStringLiteral("Project Open Error"), message);
    }
}

void ReviewApp::_populate_recent_menu()
{
    recent_menu->clear();
    const QStringList files = get_recent_files(db_connection);
    if (files.isEmpty()) {
        QAction* none = recent_menu->addAction(QStringLiteral("(No recent files)"));
        none->setEnabled(false);
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files.at(i);
        // An ampersand in a path is shown as itself rather than taken for an accelerator.
        QString shown = path;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        const int number = i + 1;
        const QString text = number <= 9 ? QStringLiteral("&%1  %2").arg(number).arg(shown) : shown;
        QAction* entry = recent_menu->addAction(text);
        entry->setToolTip(path);
        connect(entry, &QAction::triggered, this, [this, path] { _open_recent_file(path); });
    }
    recent_menu->addSeparator();
    QAction* clear = recent_menu->addAction(QStringLiteral("Clear Recent Files"));
    connect(clear, &QAction::triggered, this, &ReviewApp::_clear_recent_files);
}

void ReviewApp::_clear_recent_files()
{
    if (message_box::question(this, QStringLiteral("Clear Recent Files"),
                              QStringLiteral("Remove all entries from the recent files list?")))
        clear_recent_files(db_connection);
}

void ReviewApp::save_as_project()
{
    if (!has_project() || !project_db_file) {
        message_box::warning(this, QStringLiteral("No Project"), QStringLiteral("No active project to save."));
        return;
    }
    const QString path = message_box::save_file_name(this, QStringLiteral("Save Project As"), DB_FILTER);
    if (path.isEmpty() || _refuse_main_database(path))
        return;

    const QString old_path = *project_db_file;
    try {
        // Copying the open file onto itself would replace it while it is being read.
        if (is_same_file(path, old_path))
            throw std::runtime_error("The chosen file is the project file that is open.");

        // Typing, imports and the risk ranking editor write through the connection about to close.
        finish_editing();
        stop_pdf_imports();
        project_manager->teardown_risk_editor();
        project_db.commit();
        project_db.close();
        project_db = Connection();
        try {
            copy_file_replacing(old_path, path);
            project_db = connect_project_database(path);
        } catch (...) {
            // The pages still show the project, so they must keep a live connection to write to.
            _reopen_after_failed_save_as(old_path);
            throw;
        }
        project_db_file = path;
        _update_window_title();
        add_recent_file(db_connection, QFileInfo(path).absoluteFilePath());
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Failed to save project as: %1").arg(error_text(e));
        log_error(db_connection, UNIT, QStringLiteral("save_as_project"), message);
        message_box::critical(this, QStringLiteral("Save As Error"), message);
    }
    emit project_connection_changed();
    if (has_project() && stacked_widget->currentIndex() == PROJECT_PAGE)
        project_manager->load_risk_ranking(); // rebuilds the editor on the connection now open
}

void ReviewApp::_reopen_after_failed_save_as(const QString& path)
{
    try {
        project_db = connect_project_database(path);
        project_db_file = path;
    } catch (const std::exception& e) {
        log_error(db_connection, UNIT, QStringLiteral("save_as_project"),
                  QStringLiteral("Could not reopen %1: %2").arg(path, error_text(e)));
        project_db = Connection();
        project_db_file.reset();
        _enter_no_project_state();
    }
}

void ReviewApp::close_project()
{
    if (!has_project()) {
        message_box::warning(this, QStringLiteral("No Project"), QStringLiteral("No active project to close."));
        return;
    }
    finish_editing();
    project_manager->teardown_risk_editor();
    stop_pdf_imports();
    _end_session();
    try {
        project_db.commit();
        vacuum_db(project_db);
    } catch (const std::exception& e) {
        log_error(db_connection, UNIT, QStringLiteral("close_project"),
                  QStringLiteral("Error compacting project database: %1").arg(error_text(e)));
    }
    project_db.close();
    project_db = Connection();
    project_db_file.reset();
    _enter_no_project_state();
}

std::vector<std::function<void()>> ReviewApp::_import_stoppers() const
{
    std::vector<std::function<void()>> stoppers;
    for (const QPointer<PdfImportController>& controller : pdf_import_controllers_)
        if (controller)
            stoppers.emplace_back([controller] {
                if (controller)
                    controller->stop();
            });
    return stoppers;
}

void ReviewApp::register_pdf_import_controller(PdfImportController* controller)
{
    if (!controller || pdf_import_controllers_.contains(controller))
        return;
    pdf_import_controllers_.append(controller);
    // An import is one undo step: each file it stores joins the files stored before it, unless the
    // user changed something in between. The session at the time a file is stored is the one the
    // step belongs to; a controller destroyed while storing still ends its step.
    auto storing_in = std::make_shared<QPointer<StudySession>>();
    connect(controller, &PdfImportController::running_changed, this, [this](bool running) {
        if (!session_)
            return;
        if (running)
            session_->begin_joined_steps(QStringLiteral("Import PDFs"));
        else
            session_->end_joined_steps();
    });
    connect(controller, &PdfImportController::storing_changed, this, [this, storing_in](bool storing) {
        if (storing && session_) {
            *storing_in = session_;
            session_->begin_step();
        } else if (!storing && *storing_in) {
            (*storing_in)->end_step();
            *storing_in = nullptr;
        }
    });
    connect(controller, &QObject::destroyed, this, [storing_in] {
        if (*storing_in)
            (*storing_in)->end_step();
    });
}

void ReviewApp::stop_pdf_imports()
{
    // Each importer is stopped on its own, so one failure does not leave the others running.
    for (const std::function<void()>& stop : _import_stoppers()) {
        try {
            stop();
        } catch (const std::exception& e) {
            log_error(db_connection, UNIT, QStringLiteral("stop_pdf_imports"), error_text(e));
        }
    }
}

} // namespace tolvane
