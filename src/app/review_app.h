#pragma once

#include "core/connection.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplashScreen;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;

namespace tolvane {

class ActionsManager;
class DocumentsManager;
class DrawingsManager;
class NodesManager;
class PdfImportController;
class ParticipantsManager;
class ProjectManager;
class ReportsManager;
class ReviewManager;
class SessionsManager;
class SpellEngine;
class StudySession;

// The main window: owns the main database connection for the whole run and at most one project
// connection, and hosts the menus, the sidebar and the stack of pages. Page managers and dialogs
// read the connections from here at the moment they need them.
class ReviewApp final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewApp)

public:
    // Page indexes of the stack; 0 is the page shown while no project is open.
    enum Page { NO_PROJECT_PAGE = 0, PROJECT_PAGE = 1, PAGE_COUNT = 10 };

    // Writes its progress on the splash, if one is given, and closes it before any dialog.
    explicit ReviewApp(QSplashScreen* splash = nullptr, QWidget* parent = nullptr);
    ~ReviewApp() override;

    // True when the main database could not be set up; the window is then not to be shown.
    bool startup_failed() const { return startup_failed_; }
    const QString& base_title() const { return base_title_; }
    bool has_project() const { return !project_db.is_null(); }
    // The open project's session with its undo history; null while no project is open.
    StudySession* study_session() const { return session_; }
    const QList<QPushButton*>& sidebar_buttons() const { return sidebar_buttons_; }
    // The sidebar narrowed to its page icons, giving the pages the width; kept in the per-user
    // settings ("sidebar_collapsed").
    bool sidebar_collapsed() const { return sidebar_collapsed_; }
    void set_sidebar_collapsed(bool collapsed);
    // Tools > Enable Spellcheck: switches the engine, stores the setting, redraws every field.
    void on_spellcheck_toggled(bool checked);
    QToolBar* main_toolbar() const { return main_toolbar_; }

    Connection db_connection;                // the main database, open from start-up to window close
    Connection project_db;                   // the open project file; null when none is open
    std::optional<QString> project_db_file;  // its path as the user chose it
    QStackedWidget* stacked_widget = nullptr;
    QMenu* recent_menu = nullptr;
    SpellEngine* spell_engine = nullptr;     // the process-wide engine, set up on the main connection

    ProjectManager* project_manager = nullptr;
    ParticipantsManager* participants_manager = nullptr;
    SessionsManager* sessions_manager = nullptr;
    DrawingsManager* drawings_manager = nullptr;
    DocumentsManager* documents_manager = nullptr;
    NodesManager* nodes_manager = nullptr;
    ReviewManager* review_manager = nullptr;
    ActionsManager* actions_manager = nullptr;
    ReportsManager* reports_manager = nullptr;

    QWidget* no_project_page = nullptr;
    QWidget* project_page = nullptr;
    QWidget* participants_page = nullptr;
    QWidget* sessions_page = nullptr;
    QWidget* drawings_page = nullptr;
    QWidget* documents_page = nullptr;
    QWidget* nodes_page = nullptr;
    QWidget* review_page = nullptr;
    QWidget* actions_page = nullptr;
    QWidget* reports_page = nullptr;

public slots:
    void show_view(int index);
    void enable_buttons(bool enable);
    void _update_window_title();

    // Project file life cycle.
    void create_new_project();
    void open_project();
    void _open_recent_file(const QString& path);
    void _populate_recent_menu();
    void _clear_recent_files();
    void save_as_project();
    void close_project();
    // File > Open Example and Tools > Reset Example: the worked example study beside the executable.
    void open_example_project();
    void reset_example_project();
    void stop_pdf_imports();
    // Pages register their background PDF import here, so that it is stopped before a project
    // connection closes. A controller that is destroyed drops out by itself.
    void register_pdf_import_controller(PdfImportController* controller);
    // Writes everything typed but not yet stored: open cell editors of every page and Setup window,
    // and the fields that store on losing focus. Every route that closes or replaces a connection
    // runs this first.
    void finish_editing();

    // Edit > Undo and Redo: takes back (or makes again) the newest step of the open project's history
    // and shows the page that owns the change, with the changed row selected where it still exists.
    void undo_last_change();
    void redo_last_change();

    // Help menu.
    void _open_help();
    void open_about_dialog();
    // Setup > Closeout Status, on the open project.
    void open_closeout_status_window();
    // File > Import > ExSilentia..., on the open project; reloads the current page after an import.
    void open_exsilentia_import_dialog();
    // Setup > Clients, Review Type and Deviations, on the main database.
    void open_client_window();
    void open_review_type_window();
    void open_deviation_window();
    // Tools > Clear Project File and Tools > Restore Defaults.
    void open_clear_project_dialog();
    void open_restore_defaults_dialog();
    // File > Export > Excel..., on the open project.
    void open_excel_export_dialog();
    void open_changelog_dialog();
    // Tools > Check Study and Search Study (Ctrl+Shift+F): one window each, kept while the app runs.
    void open_study_check();
    void open_study_search();

signals:
    // The project connection was closed, or replaced by Save As: holders of a copy of it re-read
    // project_db (null when no project is open).
    void project_connection_changed();

public:
    // The shared open sequence: closes the open project first, then gives the prepared connection,
    // or a null one when the user declined the upgrade or the backup failed. Raises other failures.
    Connection _open_project_db(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _show_splash_message(const QString& text);
    void _close_splash();
    std::optional<QString> _upgrade_main_db_if_needed();
    void _setup_spell_engine();
    void _build_menus();
    void _build_toolbar();
    void _build_central_area();
    QWidget* _build_sidebar();
    void _build_pages();
    QAction* _make_action(const QString& object_name, const QString& text, const QString& icon = QString());
    void _update_sidebar_button_height();
    void _apply_sidebar_collapsed(bool collapsed);

    bool _refuse_main_database(const QString& path);
    // The example file's path, built when absent; none when it cannot be built (the reason is logged).
    std::optional<QString> _ensure_example_db();
    // Closes the open project without commit or compaction, after finishing edits and stopping imports.
    void _release_project_connection();
    void _complete_project_open(const Connection& connection, const QString& path);
    void _enter_no_project_state();
    void _reopen_after_failed_save_as(const QString& path);
    // Ends the session of a connection that closed or was replaced and starts one on the open
    // project's connection; a new session starts with an empty history.
    void _sync_session();
    void _end_session();
    void _update_undo_actions();
    void _take_step(bool undo);
    StudySession* session_ = nullptr;
    std::vector<std::function<void()>> _import_stoppers() const;
    QList<QPointer<PdfImportController>> pdf_import_controllers_;

    QPointer<QSplashScreen> splash_;
    bool startup_failed_ = false;
    QString base_title_;

    QToolBar* main_toolbar_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QVBoxLayout* sidebar_layout_ = nullptr;
    QLabel* sidebar_logo_ = nullptr;
    QLabel* sidebar_tagline_ = nullptr;
    QList<QPushButton*> sidebar_buttons_;
    QPushButton* sidebar_toggle_ = nullptr;
    bool sidebar_collapsed_ = false;

    QAction* action_new_ = nullptr;
    QAction* action_open_ = nullptr;
    QAction* action_open_example_ = nullptr;
    QAction* action_close_project_ = nullptr;
    QAction* action_save_as_ = nullptr;
    QAction* action_import_exsilentia_ = nullptr;
    QAction* action_export_excel_ = nullptr;
    QAction* action_exit_ = nullptr;
    QAction* action_undo_ = nullptr;
    QAction* action_redo_ = nullptr;
    QAction* action_clients_ = nullptr;
    QAction* action_review_type_ = nullptr;
    QAction* action_deviations_ = nullptr;
    QAction* action_risk_ranking_ = nullptr;
    QAction* action_closeout_status_ = nullptr;
    QAction* action_clear_project_file_ = nullptr;
    QAction* action_enable_spellcheck_ = nullptr;
    QAction* action_reset_example_ = nullptr;
    QAction* action_restore_defaults_ = nullptr;
    QAction* action_help_contents_ = nullptr;
    QAction* action_about_ = nullptr;
    QAction* action_changelog_ = nullptr;
    QAction* action_check_study_ = nullptr;
    QAction* action_search_study_ = nullptr;
    QAction* toolbar_close_project_ = nullptr;
};

} // namespace tolvane
