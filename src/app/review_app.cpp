/*
 * Runs the main window: it opens the main database, builds menus, toolbar, sidebar and pages, and
 * moves between the pages of an open project. db_connection serves the shared libraries and
 * project_db the open study. show_view is the hub: it stores the Project page on leaving, switches
 * the stack, loads the new page and keeps such bookkeeping writes out of the undo session. Import,
 * export, clear and restore first call finish_editing, and reload the current page through
 * show_view. On closing, the session ends first, then the project closes, then the main database.
 */
#include "app/review_app.h"

#include "app/about_dialog.h"
#include "app/changelog_dialog.h"
#include "app/startup.h"
#include "spellcheck/engine/spell_engine.h"
#include "spellcheck/widgets/spell_refresh.h"
#include "widgets/ui_log.h"
#include "core/db_operations.h"
#include "core/db_setup.h"
#include "core/db_upgrade.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "core/study_session.h"
#include "core/version.h"
#include "dialogs/clear_project_dialog.h"
#include "dialogs/client_manager_window.h"
#include "dialogs/closeout_status_manager_window.h"
#include "dialogs/deviation_manager_window.h"
#include "dialogs/excel_export_dialog.h"
#include "dialogs/exsilentia_import_dialog.h"
#include "dialogs/restore_defaults_dialog.h"
#include "dialogs/review_type_manager_window.h"
#include "dialogs/risk_ranking_manager_window.h"
#include "dialogs/study_check_dialog.h"
#include "dialogs/study_search_dialog.h"
#include "views/actions_manager.h"
#include "views/documents_manager.h"
#include "views/drawings_manager.h"
#include "views/nodes_manager.h"
#include "views/participants_manager.h"
#include "views/project_manager.h"
#include "views/reports_manager.h"
#include "views/review_manager.h"
#include "views/review_text_size_bar.h"
#include "views/sessions_manager.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"
#include "widgets/pdf/pdf_import_controller.h"
#include "widgets/scaled_label.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSplashScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace tolvane {

namespace {

// Passed to log_error as the source of the entries written from here.
const QString UNIT = QStringLiteral("ReviewApp");

// Describes one sidebar button. Its place in SIDEBAR_BUTTONS also decides which page it opens.
struct SidebarButton
{
    const char* label;
    const char* colour;
    // A freedesktop icon name, shown when the sidebar is collapsed (the initials when the theme
    // lacks it).
    const char* icon;
};

// The order is fixed by the pages: entry i opens page i + 1, because page 0 is the one shown
// without a project. "Nodes" at index 5 opens page 6. Reordering needs the same change in
// _build_pages and in the switch of show_view.
constexpr std::array<SidebarButton, 9> SIDEBAR_BUTTONS{{
    {"Project", "#A7C7E7", "document-properties"},
    {"Participants", "#B5E7A0", "system-users"},
    {"Sessions", "#FFE4A7", "x-office-calendar"},
    {"Drawings", "#FFB6C1", "image-x-generic"},
    {"Documents", "#B2EBF2", "x-office-document"},
    {"Nodes", "#D7BDE2", "folder"},
    {"Review", "#FFDAB9", "accessories-text-editor"},
    {"Actions", "#B2D8D8", "emblem-important"},
    {"Reports", "#A3E4D7", "x-office-presentation"},
}};

constexpr int SIDEBAR_WIDTH = 160;
constexpr int SIDEBAR_COLLAPSED_WIDTH = 56;
const char* const SIDEBAR_COLLAPSED_KEY = "sidebar_collapsed";

// Reads and writes the same settings store as ReviewTextSizeBar. QSettings cannot be copied;
// returning it works because the object is constructed directly in the caller.
QSettings user_settings()
{
    return QSettings(QString::fromLatin1(ReviewTextSizeBar::SETTINGS_ORGANISATION),
                     QString::fromLatin1(ReviewTextSizeBar::SETTINGS_APPLICATION));
}
constexpr int SIDEBAR_LOGO_SIZE = 140;
// Limits for the height that _update_sidebar_button_height works out. In a short window the
// buttons stop shrinking at the lower one.
constexpr int MIN_BUTTON_HEIGHT = 30;
constexpr int MAX_BUTTON_HEIGHT = 80;

} // namespace

// The database comes first, because the spell engine, the menus and the pages all use it. If that
// fails, startup_failed_ is set and the constructor returns with no menus, sidebar or pages built,
// so such a window must not be used.
ReviewApp::ReviewApp(QSplashScreen* splash, QWidget* parent)
    : QMainWindow(parent)
    , splash_(splash)
{
    setObjectName(QStringLiteral("review_app"));
    // The size the window returns to when it is taken out of its maximised state.
    resize(1280, 800);
    _show_splash_message(QStringLiteral("Setting up database..."));

    // Kept until the status bar has been set up further down, where it is shown for six seconds.
    std::optional<QString> upgrade_message;
    try {
        db_connection = setup_main_database(QLatin1StringView(VERSION));
        // A null connection is turned into an exception so that both kinds of failure end in the
        // one handler below.
        if (db_connection.is_null())
            throw std::runtime_error(
                QStringLiteral("could not open or create %1").arg(main_db_path()).toStdString());
        upgrade_message = _upgrade_main_db_if_needed();
        // Read after the upgrade, so the title shows the version the database has now. base_title_
        // is kept because _update_window_title falls back to it when no project is open.
        const QString version = get_version(db_connection).value_or(QStringLiteral("unknown"));
        base_title_ = QStringLiteral("Tolvane Safety Review Manager - Version %1").arg(version);
        setWindowTitle(base_title_);
    } catch (const std::exception& e) {
        const QString error = error_text(e);
        // Logged with an empty connection, since the main database is the very thing that failed
        // to set up.
        log_error(Connection(), UNIT, QStringLiteral("ReviewApp"), QStringLiteral("Failed to setup main database: %1").arg(error));
        // A splash stays on top and would hide the message.
        _close_splash();
        message_box::critical(nullptr, QStringLiteral("Database Error"),
                              QStringLiteral("Failed to initialize main database: %1").arg(error));
        // The closed connection is replaced by a null one, so closeEvent sees that there is
        // nothing to commit or compact.
        db_connection.close();
        db_connection = Connection();
        startup_failed_ = true;
        return;
    }

    // Must come before the menus: the Enable Spellcheck item takes its initial tick from the
    // engine.
    _setup_spell_engine();

    const QPixmap icon(resource_path(QStringLiteral("assets/Tolvane_logo.jpg")));
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));

    // The toolbar shows the same action objects as the menus, so the menus have to be built first.
    _build_menus();
    _build_toolbar();
    statusBar()->setObjectName(QStringLiteral("status_bar"));
    if (upgrade_message)
        statusBar()->showMessage(*upgrade_message, 6000);

    // Creates the stacked widget to which _build_pages adds its pages, so the two calls cannot be
    // swapped.
    _build_central_area();
    _show_splash_message(QStringLiteral("Loading views..."));
    _build_pages();
    _populate_recent_menu();
    // Without a project the sidebar and the project commands stay disabled. The menus, toolbar and
    // sidebar buttons exist by now, so the call reaches all of them.
    enable_buttons(false);
    show_view(NO_PROJECT_PAGE);
}

// Takes the window apart in a fixed order: open editors, page managers, import threads, undo
// session, then the connections. Each step may still need what the later ones remove.
ReviewApp::~ReviewApp()
{
    // Editors left open would commit while the pages are destroyed, into a half-destroyed window.
    discard_open_editors(this);
    // The page managers go while the window is whole: taking the pages apart moves the keyboard
    // focus, and a manager's focus-out save would reach members of this window already destroyed.
    for (PageManager* manager : findChildren<PageManager*>(Qt::FindDirectChildrenOnly))
        delete manager;
    // The deleted managers are cleared here because handlers such as the clients_updated one test
    // these pointers before using them.
    project_manager = nullptr;
    participants_manager = nullptr;
    sessions_manager = nullptr;
    drawings_manager = nullptr;
    documents_manager = nullptr;
    nodes_manager = nullptr;
    review_manager = nullptr;
    actions_manager = nullptr;
    reports_manager = nullptr;
    // A stopped import whose file outlasted the stop's wait still runs on its own thread; the
    // process must not end under it.
    wait_for_detached_import_threads();
    // The session works on project_db, so it ends while that connection has not yet been closed.
    _end_session();
    // Normally closeEvent has already committed, compacted and closed both; this covers a window
    // that is destroyed without being closed.
    project_db.close();
    db_connection.close();
}

void ReviewApp::_show_splash_message(const QString& text)
{
    show_splash_message(splash_, text);
}

// May be called more than once and without a splash. The pointer is cleared, so a second call does
// nothing.
void ReviewApp::_close_splash()
{
    if (splash_)
        splash_->close();
    splash_ = nullptr;
}

// Returns the text for the status bar after an upgrade. Returns nothing when none is needed or
// when the backup failed; in the second case the program goes on with the old database. An
// exception from the upgrade itself is not caught here: it reaches the constructor's handler and
// start-up fails.
std::optional<QString> ReviewApp::_upgrade_main_db_if_needed()
{
    const std::optional<QString> recorded = get_version(db_connection);
    if (!needs_upgrade(recorded, QLatin1StringView(VERSION)))
        return std::nullopt;

    // The backup's name is made from the version recorded before the upgrade. It must be worked
    // out and the copy finished before the database is changed.
    const QString backup = versioned_backup_path(main_db_path(), recorded);
    try {
        copy_file_replacing(main_db_path(), backup);
    } catch (const std::exception& e) {
        // Never alter the main database without a backup.
        log_error(db_connection, UNIT, QStringLiteral("_upgrade_main_db_if_needed"), error_text(e));
        return std::nullopt;
    }

    // Reached only with the backup in place, since a failed copy has returned above.
    upgrade_main_database(db_connection, QLatin1StringView(VERSION));
    return QStringLiteral("Database upgraded from %1 to %2 (backup: %3)")
        .arg(recorded.value_or(QStringLiteral("unknown")), QLatin1StringView(VERSION), QFileInfo(backup).fileName());
}

void ReviewApp::_setup_spell_engine()
{
    // The dictionary itself loads on first use, not here, to keep start-up quick.
    spell_engine = &get_engine(db_connection);
    // The engine outlives windows; one built for an earlier window's (now closed) database takes ours.
    if (!spell_engine->connection().is_open())
        spell_engine->set_db(db_connection);
    // The engine is shared between windows, so the stored setting is applied to it each time a
    // window is built.
    spell_engine->set_enabled(read_spellcheck_enabled(db_connection));
    // Words typed while the larger dictionaries were still loading are checked again once they are in.
    spell_engine->set_on_dictionaries_loaded([window = QPointer<ReviewApp>(this)] {
        // The callback is stored in the engine, which can outlive this window. The QPointer turns
        // null when the window is destroyed, and a late call then does nothing.
        if (window)
            refresh_spellcheck(window);
    });
    set_ui_log_connection(db_connection);
}

// The engine is switched first and the text refreshed last, so that the refresh already works with
// the new state. The choice is stored in the main database and read again by _setup_spell_engine.
void ReviewApp::on_spellcheck_toggled(bool checked)
{
    if (!spell_engine)
        return;
    spell_engine->set_enabled(checked);
    store_spellcheck_enabled(db_connection, checked);
    refresh_spellcheck(this);
}

// Creates an action owned by the window. The object name identifies it; an empty icon path leaves
// it without an icon.
QAction* ReviewApp::_make_action(const QString& object_name, const QString& text, const QString& icon)
{
    auto* action = new QAction(text, this);
    action->setObjectName(object_name);
    if (!icon.isEmpty()) {
        // A missing icon file simply shows no icon.
        const QPixmap pixmap(resource_path(icon));
        if (!pixmap.isNull())
            action->setIcon(QIcon(pixmap));
    }
    return action;
}

// Creates the actions as members, because _build_toolbar puts some of them on the toolbar and
// enable_buttons switches others on and off. Needs spell_engine to be set up before.
void ReviewApp::_build_menus()
{
    QMenuBar* bar = menuBar();

    action_new_ = _make_action(QStringLiteral("action_new"), QStringLiteral("New"), QStringLiteral("assets/icons/new.png"));
    action_open_ = _make_action(QStringLiteral("action_open"), QStringLiteral("Open"), QStringLiteral("assets/icons/open.png"));
    action_open_example_ = _make_action(QStringLiteral("action_open_example"), QStringLiteral("Open Example"));
    action_close_project_ = _make_action(QStringLiteral("action_close_project"), QStringLiteral("Close Project"));
    action_save_as_ = _make_action(QStringLiteral("action_save_as"), QStringLiteral("Save As"));
    action_import_exsilentia_ = _make_action(QStringLiteral("action_import_exsilentia"), QStringLiteral("ExSilentia..."));
    action_export_excel_ = _make_action(QStringLiteral("action_export_excel"), QStringLiteral("Excel..."));
    action_exit_ = _make_action(QStringLiteral("action_exit"), QStringLiteral("Exit"), QStringLiteral("assets/icons/exit.png"));

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("menu_file"));
    file->addAction(action_new_);
    file->addAction(action_open_);
    file->addAction(action_open_example_);
    recent_menu = file->addMenu(QStringLiteral("Recent..."));
    recent_menu->setObjectName(QStringLiteral("recent_menu"));
    recent_menu->setToolTipsVisible(true);
    file->addAction(action_close_project_);
    file->addAction(action_save_as_);
    QMenu* import_menu = file->addMenu(QStringLiteral("Import"));
    import_menu->setObjectName(QStringLiteral("menu_import"));
    import_menu->addAction(action_import_exsilentia_);
    QMenu* export_menu = file->addMenu(QStringLiteral("Export"));
    export_menu->setObjectName(QStringLiteral("menu_export"));
    export_menu->addAction(action_export_excel_);
    file->addSeparator();
    file->addAction(action_exit_);

    connect(action_new_, &QAction::triggered, this, &ReviewApp::create_new_project);
    connect(action_open_, &QAction::triggered, this, &ReviewApp::open_project);
    connect(action_open_example_, &QAction::triggered, this, &ReviewApp::open_example_project);
    // The list is filled again each time the menu is about to open, so it reflects projects opened
    // since the last time.
    connect(recent_menu, &QMenu::aboutToShow, this, &ReviewApp::_populate_recent_menu);
    connect(action_close_project_, &QAction::triggered, this, &ReviewApp::close_project);
    connect(action_save_as_, &QAction::triggered, this, &ReviewApp::save_as_project);
    connect(action_exit_, &QAction::triggered, this, &QWidget::close);
    connect(action_import_exsilentia_, &QAction::triggered, this, &ReviewApp::open_exsilentia_import_dialog);
    connect(action_export_excel_, &QAction::triggered, this, &ReviewApp::open_excel_export_dialog);

    // Undo and redo of the open project's changes. A text editor with the focus takes these keys
    // for its own typing first (it claims them before any shortcut fires).
    action_undo_ = _make_action(QStringLiteral("action_undo"), QStringLiteral("Undo"));
    action_undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    action_redo_ = _make_action(QStringLiteral("action_redo"), QStringLiteral("Redo"));
    // Two key sequences trigger the same action: Ctrl+Y and Ctrl+Shift+Z.
    action_redo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("menu_edit"));
    edit->addAction(action_undo_);
    edit->addAction(action_redo_);
    connect(action_undo_, &QAction::triggered, this, &ReviewApp::undo_last_change);
    connect(action_redo_, &QAction::triggered, this, &ReviewApp::redo_last_change);
    // Ties the undo session to the open project: whenever the project connection changes,
    // _sync_session runs.
    connect(this, &ReviewApp::project_connection_changed, this, &ReviewApp::_sync_session);
    // Called once here so that both items have the right state before any project has been opened.
    _update_undo_actions();

    action_clients_ = _make_action(QStringLiteral("action_clients"), QStringLiteral("Clients"), QStringLiteral("assets/icons/clients.png"));
    action_review_type_ = _make_action(QStringLiteral("action_review_type"), QStringLiteral("Review Type"), QStringLiteral("assets/icons/reviewtype.png"));
    action_deviations_ = _make_action(QStringLiteral("action_deviations"), QStringLiteral("Deviations"), QStringLiteral("assets/icons/deviations.png"));
    action_risk_ranking_ = _make_action(QStringLiteral("action_risk_ranking"), QStringLiteral("Risk Ranking"), QStringLiteral("assets/icons/riskranking.png"));
    action_closeout_status_ = _make_action(QStringLiteral("action_closeout_status"), QStringLiteral("Closeout Status"), QStringLiteral("assets/icons/closeoutstatus.png"));

    QMenu* setup = bar->addMenu(QStringLiteral("Setup"));
    setup->setObjectName(QStringLiteral("menu_setup"));
    setup->addAction(action_clients_);
    setup->addAction(action_review_type_);
    setup->addAction(action_deviations_);
    setup->addAction(action_risk_ranking_);
    setup->addAction(action_closeout_status_);
    // Each use opens a window of its own; it closes with the main window.
    connect(action_risk_ranking_, &QAction::triggered, this, [this] {
        // The window is a child of this one and also deletes itself on closing, so it needs no
        // member to hold it. Using the menu item twice gives two independent windows.
        auto* window = new RiskRankingManagerWindow(db_connection, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    });

    connect(action_closeout_status_, &QAction::triggered, this, &ReviewApp::open_closeout_status_window);
    connect(action_clients_, &QAction::triggered, this, &ReviewApp::open_client_window);
    connect(action_review_type_, &QAction::triggered, this, &ReviewApp::open_review_type_window);
    connect(action_deviations_, &QAction::triggered, this, &ReviewApp::open_deviation_window);

    action_clear_project_file_ = _make_action(QStringLiteral("action_clear_project_file"), QStringLiteral("Clear Project File"));
    action_enable_spellcheck_ = _make_action(QStringLiteral("action_enable_spellcheck"), QStringLiteral("Enable Spellcheck"));
    action_enable_spellcheck_->setCheckable(true);
    // The tick is set before the signal is connected. The other way round, setting the initial
    // state could trigger on_spellcheck_toggled and write the setting back. Without an engine the
    // item starts ticked.
    action_enable_spellcheck_->setChecked(spell_engine ? spell_engine->enabled() : true);
    connect(action_enable_spellcheck_, &QAction::toggled, this, &ReviewApp::on_spellcheck_toggled);
    action_reset_example_ = _make_action(QStringLiteral("action_reset_example"), QStringLiteral("Reset Example"));
    action_restore_defaults_ = _make_action(QStringLiteral("action_restore_defaults"), QStringLiteral("Restore Defaults"));

    QMenu* tools = bar->addMenu(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("menu_tools"));
    tools->addAction(action_clear_project_file_);
    tools->addAction(action_enable_spellcheck_);
    tools->addSeparator();
    tools->addAction(action_reset_example_);
    tools->addAction(action_restore_defaults_);
    connect(action_clear_project_file_, &QAction::triggered, this, &ReviewApp::open_clear_project_dialog);
    connect(action_restore_defaults_, &QAction::triggered, this, &ReviewApp::open_restore_defaults_dialog);
    action_check_study_ = _make_action(QStringLiteral("action_check_study"), QStringLiteral("Check Study"));
    action_search_study_ = _make_action(QStringLiteral("action_search_study"), QStringLiteral("Search Study"));
    action_search_study_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // The default context would limit the key to this window. This one makes it work from the
    // application's other windows too, such as a Setup window.
    action_search_study_->setShortcutContext(Qt::ApplicationShortcut);
    tools->addSeparator();
    tools->addAction(action_check_study_);
    tools->addAction(action_search_study_);
    connect(action_check_study_, &QAction::triggered, this, &ReviewApp::open_study_check);
    connect(action_search_study_, &QAction::triggered, this, &ReviewApp::open_study_search);
    connect(action_reset_example_, &QAction::triggered, this, &ReviewApp::reset_example_project);

    action_help_contents_ = _make_action(QStringLiteral("action_help_contents"), QStringLiteral("Help Contents"));
    action_help_contents_->setShortcut(QKeySequence(Qt::Key_F1));
    action_about_ = _make_action(QStringLiteral("action_about"), QStringLiteral("About"));
    action_changelog_ = _make_action(QStringLiteral("action_changelog"), QStringLiteral("Changelog"));

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("menu_help"));
    help->addAction(action_help_contents_);
    help->addSeparator();
    help->addAction(action_about_);
    help->addAction(action_changelog_);

    connect(action_help_contents_, &QAction::triggered, this, &ReviewApp::_open_help);
    connect(action_about_, &QAction::triggered, this, &ReviewApp::open_about_dialog);
    connect(action_changelog_, &QAction::triggered, this, &ReviewApp::open_changelog_dialog);
}

// Reuses the menu actions, so a click or a disabled state is the same in both places. Close
// Project is the exception: it has a second action of its own with an icon, and enable_buttons
// therefore has to switch both.
void ReviewApp::_build_toolbar()
{
    main_toolbar_ = addToolBar(QStringLiteral("Main Toolbar"));
    main_toolbar_->setObjectName(QStringLiteral("main_toolbar"));
    main_toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);

    toolbar_close_project_ = _make_action(QStringLiteral("toolbar_close_project"), QStringLiteral("Close Project"),
                                          QStringLiteral("assets/icons/close.png"));
    connect(toolbar_close_project_, &QAction::triggered, this, &ReviewApp::close_project);

    main_toolbar_->addAction(action_new_);
    main_toolbar_->addAction(action_open_);
    main_toolbar_->addAction(toolbar_close_project_);
    main_toolbar_->addSeparator();
    main_toolbar_->addAction(action_clients_);
    main_toolbar_->addAction(action_review_type_);
    main_toolbar_->addAction(action_deviations_);
    main_toolbar_->addAction(action_risk_ranking_);
    main_toolbar_->addAction(action_closeout_status_);
    main_toolbar_->addAction(action_exit_);
}

void ReviewApp::_build_central_area()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* layout = new QHBoxLayout(central);
    // The stretch factors are 1 and 4, but the sidebar has a fixed width, so extra width goes to
    // the page area.
    layout->addWidget(_build_sidebar(), 1);

    stacked_widget = new QStackedWidget(central);
    stacked_widget->setObjectName(QStringLiteral("stacked_widget"));
    layout->addWidget(stacked_widget, 4);
    setCentralWidget(central);

    no_project_page = new QWidget(stacked_widget);
    no_project_page->setObjectName(QStringLiteral("no_project_page"));
    auto* page_layout = new QVBoxLayout(no_project_page);
    auto* watermark = new ScaledLabel(QPixmap(resource_path(QStringLiteral("assets/Tolvane_logo_grey_wm.png"))),
                                      no_project_page);
    watermark->setObjectName(QStringLiteral("watermark_label"));
    page_layout->addWidget(watermark);
    // Added before any other page and so gets index 0. _build_pages then adds the nine working
    // pages as 1 to 9, the numbers show_view and the sidebar use.
    stacked_widget->addWidget(no_project_page);
}

// Builds the toggle, the nine page buttons, the logo and the tagline from top to bottom. The
// stored collapsed state is applied at the end, because that step touches all of these widgets.
QWidget* ReviewApp::_build_sidebar()
{
    sidebar_ = new QWidget(this);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFixedWidth(SIDEBAR_WIDTH);
    sidebar_layout_ = new QVBoxLayout(sidebar_);
    sidebar_layout_->setAlignment(Qt::AlignTop);

    sidebar_toggle_ = new QPushButton(sidebar_);
    sidebar_toggle_->setObjectName(QStringLiteral("sidebar_toggle"));
    sidebar_toggle_->setFlat(true);
    connect(sidebar_toggle_, &QPushButton::clicked, this, [this] { set_sidebar_collapsed(!sidebar_collapsed_); });
    sidebar_layout_->addWidget(sidebar_toggle_, 0, Qt::AlignRight);

    for (int i = 0; i < static_cast<int>(SIDEBAR_BUTTONS.size()); ++i) {
        const QString label = QLatin1StringView(SIDEBAR_BUTTONS[static_cast<size_t>(i)].label);
        auto* button = new QPushButton(label, sidebar_);
        button->setObjectName(QStringLiteral("sidebar_button_") + label);
        button->setEnabled(false);
        // Copied into a variable of its own and captured by value, so each button keeps its own
        // page number: "Project" at i = 0 opens page 1.
        const int page = i + 1;
        connect(button, &QPushButton::clicked, this, [this, page] { show_view(page); });
        sidebar_layout_->addWidget(button);
        // Appended in the order of SIDEBAR_BUTTONS. _apply_sidebar_collapsed relies on this when
        // it pairs a button with its label, colour and icon by index.
        sidebar_buttons_.append(button);
    }

    sidebar_logo_ = new QLabel(sidebar_);
    sidebar_logo_->setObjectName(QStringLiteral("sidebar_logo"));
    sidebar_logo_->setFixedSize(SIDEBAR_LOGO_SIZE, SIDEBAR_LOGO_SIZE);
    sidebar_logo_->setAlignment(Qt::AlignCenter);
    const QPixmap logo(resource_path(QStringLiteral("assets/Tolvane_logo.jpg")));
    if (!logo.isNull())
        sidebar_logo_->setPixmap(
            logo.scaled(SIDEBAR_LOGO_SIZE, SIDEBAR_LOGO_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    sidebar_layout_->addWidget(sidebar_logo_);

    sidebar_tagline_ = new QLabel(QStringLiteral("Every hazard, cause and action on one clear record."), sidebar_);
    sidebar_tagline_->setObjectName(QStringLiteral("sidebar_tagline"));
    sidebar_tagline_->setWordWrap(true);
    sidebar_tagline_->setAlignment(Qt::AlignCenter);
    sidebar_tagline_->setStyleSheet(QStringLiteral("color: grey; font-size: 12px;"));
    // A word-wrapped label only asks for one line as its minimum; keep room for all of its lines so
    // that a short window cannot squeeze the tagline under the logo.
    sidebar_tagline_->ensurePolished();
    const QMargins margins = sidebar_layout_->contentsMargins();
    // The height is measured for the width inside the margins: with 9 pixels on both sides that is
    // 160 - 18 = 142. The font size comes from the style sheet, so the label has to be polished
    // before this measurement.
    sidebar_tagline_->setMinimumHeight(sidebar_tagline_->heightForWidth(SIDEBAR_WIDTH - margins.left() - margins.right()));
    sidebar_layout_->addWidget(sidebar_tagline_);

    sidebar_layout_->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Applies the stored state without writing it back. A user who has never collapsed the sidebar
    // gets the expanded form.
    _apply_sidebar_collapsed(user_settings().value(QString::fromLatin1(SIDEBAR_COLLAPSED_KEY), false).toBool());
    return sidebar_;
}

// The user's route to the change: it applies the state and stores it for the next start. Building
// the sidebar calls _apply_sidebar_collapsed directly and stores nothing.
void ReviewApp::set_sidebar_collapsed(bool collapsed)
{
    _apply_sidebar_collapsed(collapsed);
    QSettings settings = user_settings();
    settings.setValue(QString::fromLatin1(SIDEBAR_COLLAPSED_KEY), collapsed);
}

// Sets everything that differs between the two forms, in both directions, so it can be called
// repeatedly and in any state. It expects the whole sidebar to have been built.
void ReviewApp::_apply_sidebar_collapsed(bool collapsed)
{
    sidebar_collapsed_ = collapsed;
    sidebar_->setFixedWidth(collapsed ? SIDEBAR_COLLAPSED_WIDTH : SIDEBAR_WIDTH);
    sidebar_toggle_->setText(collapsed ? QStringLiteral("»") : QStringLiteral("«"));
    sidebar_toggle_->setToolTip(collapsed ? QStringLiteral("Expand the sidebar") : QStringLiteral("Collapse the sidebar"));
    for (int i = 0; i < sidebar_buttons_.size(); ++i) {
        const SidebarButton& spec = SIDEBAR_BUTTONS[static_cast<size_t>(i)];
        QPushButton* button = sidebar_buttons_[i];
        const QString label = QLatin1StringView(spec.label);
        const QIcon icon = QIcon::fromTheme(QLatin1StringView(spec.icon));
        if (collapsed) {
            // Without a theme icon the first two letters stand in. "Review" and "Reports" both
            // become "Re"; the tooltip with the full label tells them apart.
            button->setText(icon.isNull() ? label.left(2) : QString());
            button->setIcon(icon);
            button->setIconSize(QSize(28, 28));
            button->setToolTip(label);
        } else {
            // Clears the icon and the tooltip as well, otherwise those of the collapsed form would
            // stay on the button.
            button->setText(label);
            button->setIcon(QIcon());
            button->setToolTip(QString());
        }
        // Collapsed, the button is 56 - 16 = 40 pixels wide, expanded 150. The first arg fills the
        // width and the second the colour.
        button->setStyleSheet(QStringLiteral("width: %1px; font-size: 20px; font-weight: bold; background-color: %2;")
                                  .arg(collapsed ? SIDEBAR_COLLAPSED_WIDTH - 16 : 150)
                                  .arg(QLatin1StringView(spec.colour)));
    }
    sidebar_logo_->setVisible(!collapsed);
    sidebar_tagline_->setVisible(!collapsed);
    // Hiding or showing the logo and the tagline changes the height left for the buttons, so it is
    // worked out again.
    _update_sidebar_button_height();
}

// Creates one manager per page and adds the pages to the stack. The managers are children of the
// window, and the destructor deletes them explicitly before the window's own parts go.
void ReviewApp::_build_pages()
{
    project_manager = new ProjectManager(this, db_connection);
    participants_manager = new ParticipantsManager(this);
    sessions_manager = new SessionsManager(this);
    drawings_manager = new DrawingsManager(this);
    documents_manager = new DocumentsManager(this);
    nodes_manager = new NodesManager(this);
    review_manager = new ReviewManager(this);
    actions_manager = new ActionsManager(this);
    reports_manager = new ReportsManager(this);

    project_page = project_manager->page();
    participants_page = participants_manager->page();
    sessions_page = sessions_manager->page();
    drawings_page = drawings_manager->page();
    documents_page = documents_manager->page();
    nodes_page = nodes_manager->page();
    review_page = review_manager->page();
    actions_page = actions_manager->page();
    reports_page = reports_manager->page();

    // This order gives the pages their stack indexes 1 to 9. It has to agree with SIDEBAR_BUTTONS
    // and with the cases in show_view.
    for (QWidget* page : {project_page, participants_page, sessions_page, drawings_page, documents_page, nodes_page,
                          review_page, actions_page, reports_page})
        stacked_widget->addWidget(page);
}

void ReviewApp::_update_sidebar_button_height()
{
    // The window is resized in the constructor, and after a failed start there is no sidebar at
    // all, so a resize can arrive before the layout exists.
    if (!sidebar_layout_)
        return;
    // The logo, the tagline, the margins and the gaps between the twelve items are fixed; the
    // buttons share what is left.
    const QMargins margins = sidebar_layout_->contentsMargins();
    // isHidden() tells whether the logo was hidden on purpose. isVisible() would also be false
    // while the window has not been shown yet, and the first calculation would leave the logo out.
    const int logo_height = sidebar_logo_->isHidden()
        ? 0
        : sidebar_layout_->itemAt(sidebar_layout_->indexOf(sidebar_logo_))->sizeHint().height();
    // Three cases: a hidden tagline takes no height, a label with a width is measured for its
    // wrapped lines, and otherwise its size hint has to do.
    const int tagline_height = sidebar_tagline_->isHidden() ? 0
        : sidebar_tagline_->width() > 0 && sidebar_tagline_->hasHeightForWidth()
        ? sidebar_tagline_->heightForWidth(sidebar_tagline_->width())
        : sidebar_tagline_->sizeHint().height();
    const int fixed = logo_height + tagline_height + sidebar_toggle_->sizeHint().height() + margins.top() +
        margins.bottom() + sidebar_layout_->spacing() * (sidebar_layout_->count() - 1);

    const int available = sidebar_->height() - fixed;
    // With a sidebar height of 700 and 250 fixed, 450 / 9 gives 50. With 900 left, the result of
    // 100 is cut to 80. When nothing is left, the minimum of 30 is used.
    int height = available > 0 ? available / static_cast<int>(SIDEBAR_BUTTONS.size()) : MIN_BUTTON_HEIGHT;
    height = std::clamp(height, MIN_BUTTON_HEIGHT, MAX_BUTTON_HEIGHT);
    for (QPushButton* button : sidebar_buttons_)
        button->setFixedHeight(height);
}

// The buttons have fixed heights, which the layout cannot adapt by itself, so they are worked out
// again after each resize.
void ReviewApp::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _update_sidebar_button_height();
}

// Switches to a page and loads its data. Calling it with the current index reloads that page,
// which is how the import, clear, restore and export commands refresh the screen. An index out of
// range is ignored, and without a project the page is switched but nothing is loaded.
void ReviewApp::show_view(int index)
{
    if (index < 0 || index >= PAGE_COUNT)
        return;
    // Leaving the Project page writes its fields back first. Without an edit of the user's, what it
    // writes is what the page filled in itself (a default review type, the synchronised client):
    // stored, but no step to undo. Project information is no part of the pick lists, so lists read
    // ahead of that write stay good.
    if (has_project() && stacked_widget->currentIndex() == PROJECT_PAGE && index != PROJECT_PAGE) {
        // Asked before the save and kept, because the same answer decides what happens to the
        // session on both sides of it.
        const bool edited = project_manager->has_unsaved_edits();
        // Whatever the user changed before is closed off as its own step here. The discard after
        // the save then removes just what the save wrote. With real edits neither call is made,
        // and the save can become a step to undo.
        if (session_ && !edited)
            session_->close_pending_step();
        // The two stamps enclose the save, so carry_over_prefetch can tell this write apart from
        // other changes to the project.
        const std::optional<ChangeStamp> before = get_change_stamp(project_db);
        project_manager->save_project_info();
        if (session_ && !edited)
            session_->discard_pending_changes();
        review_manager->carry_over_prefetch(before, get_change_stamp(project_db));
    }

    // The stack is switched before the load, so the loaders already run with their page as the
    // current one.
    stacked_widget->setCurrentIndex(index);

    if (has_project()) {
        // What a page writes while it loads (the Project page brings the client copy up to date)
        // is the program's own bookkeeping, not a step of the user's.
        if (session_)
            session_->close_pending_step();
        // The numbers are the stack indexes set in _build_pages. Index 0, the page without a
        // project, has nothing to load.
        switch (index) {
        case 1:
            project_manager->load_project_info();
            project_manager->load_notes();
            project_manager->load_risk_ranking();
            break;
        case 2: participants_manager->load_participants(); break;
        case 3: sessions_manager->load_sessions(); break;
        case 4: drawings_manager->load_drawings(); break;
        case 5: documents_manager->load_documents(); break;
        case 6: nodes_manager->load_nodes(); break;
        case 7: review_manager->load_review(); break;
        case 8: actions_manager->load_actions(); break;
        case 9: reports_manager->load_reports(); break;
        default: break;
        }
        // Pairs with close_pending_step above: the user's earlier changes are already a finished
        // step, so this drops just what the loading wrote.
        if (session_)
            session_->discard_pending_changes();
    }
    // Done on every switch, because the title is composed with data from the project, which the
    // save above may have changed.
    _update_window_title();
}

// Unlike the other Setup windows this one works on project_db, so it needs an open project.
void ReviewApp::open_closeout_status_window()
{
    if (!has_project())
        return;
    auto* window = new CloseoutStatusManagerWindow(project_db, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Reloads the actions when the statuses change. Passing `this` as context ends the connection
    // with the window, and the check covers a manager the destructor has already cleared.
    connect(window, &CloseoutStatusManagerWindow::closeout_statuses_updated, this, [this] {
        if (actions_manager)
            actions_manager->load_actions();
    });
    window->show();
}

// Runs the workbook import as a modal dialog on the open project, then reloads the current page if
// it was accepted.
void ReviewApp::open_exsilentia_import_dialog()
{
    if (!has_project())
        return;
    finish_editing(); // the import reads the file: store what is being typed first
    bool imported = false;
    {
        // Whatever the import writes is one step of the history.
        StudySession::StepScope step(session_, QStringLiteral("Import Workbook"));
        ExSilentiaImportDialog dialog(project_db, db_connection, this);
        imported = dialog.exec() == QDialog::Accepted;
    }
    // Must come after the scope above has ended: show_view closes the pending step and discards
    // changes around its loading, which must not happen in the middle of the import's step.
    if (imported)
        show_view(stacked_widget->currentIndex());
}

// The client library is in the main database, so no project is needed. When it changes, the combo
// on the Project page is filled again.
void ReviewApp::open_client_window()
{
    auto* window = new ClientManagerWindow(db_connection, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &ClientManagerWindow::clients_updated, this, [this] {
        if (project_manager)
            project_manager->refresh_client_combo();
    });
    window->show();
}

// Works like the client window, for the review types and their combo.
void ReviewApp::open_review_type_window()
{
    auto* window = new ReviewTypeManagerWindow(db_connection, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &ReviewTypeManagerWindow::review_types_updated, this, [this] {
        if (project_manager)
            project_manager->refresh_review_type_combo();
    });
    window->show();
}

// No signal is connected here, so changes made in this window do not refresh a page by themselves.
void ReviewApp::open_deviation_window()
{
    auto* window = new DeviationManagerWindow(db_connection, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// Needs both the connection and the file path, since the dialog takes the two of them.
void ReviewApp::open_clear_project_dialog()
{
    if (!has_project() || !project_db_file)
        return;
    // Nothing may write into the file behind the dialog's back: what is typed is stored first, and
    // a background import would refill cleared tables while a question is open.
    finish_editing();
    stop_pdf_imports();
    ClearProjectDialog dialog(project_db, *project_db_file, this);
    // Clearing is not a step: the history ends before the rows go (recording them would hold the
    // whole study in memory) and starts again, empty, afterwards.
    dialog.set_before_clear([this] { _end_session(); });
    // The callback set above ends the undo history from within this call, before the rows are
    // deleted.
    const bool cleared = dialog.exec() == QDialog::Accepted;
    // Runs after a cancel too. The history may already have been ended by the callback, so the
    // session is brought back in line whatever the dialog returned.
    _sync_session();
    if (cleared)
        show_view(stacked_widget->currentIndex());
}

// Lets the user restore bundled default data into the main database. It needs no project, and a
// cancel leaves the open windows as they are.
void ReviewApp::open_restore_defaults_dialog()
{
    finish_editing();
    // Held by pointer because the constructor can throw when the bundled data cannot be read,
    // while the dialog has to live on beyond the try block.
    std::unique_ptr<RestoreDefaultsDialog> dialog;
    try {
        dialog = std::make_unique<RestoreDefaultsDialog>(db_connection, main_db_path(), this);
    } catch (const std::exception& e) {
        log_error(db_connection, UNIT, QStringLiteral("open_restore_defaults_dialog"), error_text(e));
        message_box::critical(this, QStringLiteral("Defaults Unavailable"),
                              QStringLiteral("Tolvane's bundled default data could not be read.\n\n%1")
                                  .arg(error_text(e)));
        return;
    }
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Open library windows show what the file now holds.
    for (ClientManagerWindow* window : findChildren<ClientManagerWindow*>())
        window->load_clients();
    for (ReviewTypeManagerWindow* window : findChildren<ReviewTypeManagerWindow*>())
        window->load_review_types();
    for (DeviationManagerWindow* window : findChildren<DeviationManagerWindow*>())
        window->load_lists();
    for (RiskRankingManagerWindow* window : findChildren<RiskRankingManagerWindow*>())
        window->load_lists();
    // The current page is loaded again too, as it may show entries from the restored libraries.
    show_view(stacked_widget->currentIndex());
    statusBar()->showMessage(QStringLiteral("Defaults restored"), 2000);
}

void ReviewApp::open_excel_export_dialog()
{
    if (!has_project())
        return;
    // The export reads the file: what is typed but not yet stored goes in first.
    finish_editing();
    ExcelExportDialog dialog(db_connection, project_db, project_db_file.value_or(QString()), this);
    if (dialog.exec() == QDialog::Accepted && dialog.result())
        statusBar()->showMessage(QStringLiteral("Exported %1 sheet(s) to Excel").arg(dialog.export_result()->sheets.size()), 2000);
    // Runs after a cancelled export as well, so the page is reloaded whatever the outcome.
    show_view(stacked_widget->currentIndex());
}

// Switches everything that needs an open project. New, Open, Exit and the four Setup windows on
// the main database are left alone; Closeout Status is in the list because it works on the
// project.
void ReviewApp::enable_buttons(bool enable)
{
    for (QPushButton* button : sidebar_buttons_)
        button->setEnabled(enable);
    for (QAction* action : {action_close_project_, toolbar_close_project_, action_import_exsilentia_,
                            action_export_excel_, action_closeout_status_, action_clear_project_file_,
                            action_check_study_, action_search_study_}) {
        // Skips an action that has not been created yet, so the order in which the window is built
        // does not matter here.
        if (action)
            action->setEnabled(enable);
    }
}

// Falls back to the plain title when there is no project or no known file path for it.
void ReviewApp::_update_window_title()
{
    if (!has_project() || !project_db_file) {
        setWindowTitle(base_title_);
        return;
    }
    setWindowTitle(compose_project_title(base_title_, *project_db_file, project_db));
}

// Stores what is being typed, stops the imports, then closes the project and after it the main
// database. Errors while committing or compacting are logged and do not keep the window open.
void ReviewApp::closeEvent(QCloseEvent* event)
{
    // Both databases close below: what is typed anywhere, Setup windows included, is stored first.
    finish_editing();
    stop_pdf_imports();

    if (has_project()) {
        // The risk editor is taken down and the session ended before the commit, while the project
        // connection can still be used.
        if (project_manager)
            project_manager->teardown_risk_editor();
        _end_session();
        try {
            // The commit comes before the compacting, so if vacuum_db fails the changes are
            // already stored. If the commit fails, compacting is skipped.
            project_db.commit();
            vacuum_db(project_db);
        } catch (const std::exception& e) {
            log_error(db_connection, UNIT, QStringLiteral("closeEvent"),
                      QStringLiteral("Error compacting project database: %1").arg(error_text(e)));
        }
        // Outside the try block, so the connection is closed after a failure too. The empty
        // connection and the reset path leave the window with no project.
        project_db.close();
        project_db = Connection();
        project_db_file.reset();
    }

    // Closed last, so that the project's errors above still reach its error log.
    if (!db_connection.is_null()) {
        // Same order as for the project: commit, then compact, with a failure logged while the
        // connection is still open.
        try {
            db_connection.commit();
            vacuum_db(db_connection);
        } catch (const std::exception& e) {
            log_error(db_connection, UNIT, QStringLiteral("closeEvent"),
                      QStringLiteral("Error compacting main database: %1").arg(error_text(e)));
        }
        db_connection.close();
        db_connection = Connection();
    }
    event->accept();
}

void ReviewApp::_open_help()
{
    // Nothing to show when the desktop cannot open it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(resource_path(QStringLiteral("assets/help/index.html"))));
}

void ReviewApp::open_about_dialog()
{
    // Lives on the stack: exec() returns when the dialog is closed, and the dialog is then
    // destroyed, so its contents are loaded afresh the next time.
    AboutDialog dialog(this);
    dialog.exec();
}

void ReviewApp::open_changelog_dialog()
{
    ChangelogDialog dialog(this);
    dialog.exec();
}

// Keeps a single check dialog: an existing one among the window's direct children is used again,
// otherwise one is created. It is shown without blocking the main window, so the user can work on
// the study beside it.
void ReviewApp::open_study_check()
{
    auto* dialog = findChild<StudyCheckDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new StudyCheckDialog(this);
    // Stores what is being typed before run_check() below, so the check covers it.
    finish_editing();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->run_check();
}

// Reuses its dialog in the same way as the study check. No search is started here; the focus goes
// to the dialog's box, also when the dialog was already open behind another window.
void ReviewApp::open_study_search()
{
    auto* dialog = findChild<StudySearchDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new StudySearchDialog(this);
    finish_editing();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->focus_box();
}

} // namespace tolvane
