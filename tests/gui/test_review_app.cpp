// The main window: start-up, menus and toolbar, pages, window title, main database upgrade and the
// sidebar's button height.
#include "app/review_app.h"
#include "app/startup.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/version.h"
#include "dialogs/excel_export_dialog.h"
#include "spellcheck/engine/spell_engine.h"
#include "test_main.h"
#include "test_support.h"
#include "widgets/message_box.h"
#include "widgets/scaled_label.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

using namespace tolvane;
using namespace Qt::StringLiterals;
using message_box::Kind;

namespace {

// The version is written out here and again in the rows of main_database_version_at_startup_data,
// so a new program version means changing both places.
const QString BASE_TITLE = QStringLiteral("Tolvane Safety Review Manager - Version 26.09.15");

// File names without folder or ending; write_icons adds both.
const QStringList ICON_FILES{QStringLiteral("new"),        QStringLiteral("open"),        QStringLiteral("exit"),
                             QStringLiteral("close"),      QStringLiteral("clients"),     QStringLiteral("reviewtype"),
                             QStringLiteral("deviations"), QStringLiteral("riskranking"), QStringLiteral("closeoutstatus")};

// Small stand-in icons, so the icon of each entry can be checked without the shipped artwork.
void write_icons()
{
    // QImage::save does not create folders, so the path must exist first. The tests that call this
    // do so before they build the window, as the icons have to be on disk by then.
    QDir().mkpath(resource_path(QStringLiteral("assets/icons")));
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::darkCyan);
    // QVERIFY in a helper returns from the helper only: a failed save is recorded, but the calling
    // test goes on.
    for (const QString& name : ICON_FILES)
        QVERIFY(image.save(resource_path(QStringLiteral("assets/icons/%1.png").arg(name))));
}

// Walks the path one title at a time. For "File>Import" it finds File in the menu bar, then
// searches File's own entries for Import and returns that submenu. A title that is missing, or
// whose entry has no submenu, gives null.
QMenu* find_menu(QMenuBar* bar, const QString& path)
{
    QList<QAction*> actions = bar->actions();
    QMenu* menu = nullptr;
    for (const QString& title : path.split(QLatin1Char('>'))) {
        // Cleared on each step, so that a title that is not found cannot leave the parent menu
        // standing as the result.
        menu = nullptr;
        for (QAction* action : actions)
            if (action->text() == title && action->menu())
                menu = action->menu();
        if (!menu)
            return nullptr;
        actions = menu->actions();
    }
    return menu;
}

// "text" per entry, "-" for a separator.
QStringList entry_texts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// "Y" enabled, "N" disabled, "-" separator.
QString entry_states(const QList<QAction*>& actions)
{
    // One letter per entry, in menu order. The File menu without a project reads "YYYYNYYY-Y": the
    // fifth entry, Close Project, is disabled and the ninth is the separator.
    QString states;
    for (const QAction* action : actions)
        states += action->isSeparator() ? QLatin1Char('-') : action->isEnabled() ? QLatin1Char('Y') : QLatin1Char('N');
    return states;
}

// Has to run before the window is built, since the version is looked at during start-up. UPDATE
// changes an existing row and adds none, so the settings table must already hold a version.
void set_main_version(test::TempEnvironment& env, const QString& version)
{
    Connection main = env.main_db();
    exec(main, QStringLiteral("UPDATE settings SET value = ? WHERE key = 'version'"), version);
    // Closed here, so the window does not find this connection still open on the same file.
    main.close();
}

// Gives bare file names, and an empty list when there is no match or no such folder, so callers
// can compare it directly with the names they expect.
QStringList backups_in_data()
{
    return QDir(data_path(QStringLiteral("data"))).entryList({QStringLiteral("*_bk_*")}, QDir::Files);
}

// Receives the URLs the program hands to the desktop, instead of a browser.
class UrlRecorder final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name, given as the string "open" in f1_opens_help. It
    // must therefore remain a slot that takes one QUrl, and renaming it means changing that string
    // too.
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

// Qt Test runs the private slots in the order declared here, calling a _data slot before its
// partner. The tests that build a ReviewApp first set up a TempEnvironment of their own, so they
// do not depend on what an earlier one stored.
class TestReviewApp final : public QObject
{
    Q_OBJECT

private slots:
    void disabled_fields_look_disabled();
    void starts_without_project();
    void menu_entries_data();
    void menu_entries();
    void toolbar_order_and_icons();
    void smoke_create_walk_and_close();
    void window_title_data();
    void window_title();
    void main_database_version_at_startup_data();
    void main_database_version_at_startup();
    void second_start_after_upgrade_is_quiet();
    void main_database_failure_stops_startup();
    void unreadable_main_version_is_backed_up_then_refused();
    void sidebar_button_height_data();
    void sidebar_button_height();
    void sidebar_collapses_to_icons_and_remembers();
    void application_palette_data();
    void application_palette();
    void watermark_label_scales();
    void f1_opens_help();
    void spellcheck_toggle_is_stored_and_restored();
};

void TestReviewApp::starts_without_project()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    // Declared before the window, so the hook is in place while the constructor runs and is
    // destroyed after the window. The other tests keep this order too.
    message_box::TestHook hook;
    ReviewApp app;
    // The constructor reports a failed start through this flag, so it is checked before the state
    // of the window is.
    QVERIFY(!app.startup_failed());
    QCOMPARE(app.windowTitle(), BASE_TITLE);
    QVERIFY(!app.has_project());
    QVERIFY(!app.project_db_file);
    // Nine pages, one for each sidebar button, plus the page shown at index 0 while no project is
    // open.
    QCOMPARE(app.stacked_widget->count(), 10);
    QCOMPARE(app.stacked_widget->currentIndex(), 0);
    QCOMPARE(app.stacked_widget->currentWidget()->objectName(), QStringLiteral("no_project_page"));
    QCOMPARE(app.sidebar_buttons().size(), 9);
    for (QPushButton* button : app.sidebar_buttons())
        QVERIFY2(!button->isEnabled(), qPrintable(button->text()));
    QVERIFY(app.statusBar()->currentMessage().isEmpty());
    // Start-up must not raise a message of its own.
    QVERIFY(hook.shown().isEmpty());
    // A fresh main database needs no upgrade, so no backup is made.
    QVERIFY(backups_in_data().isEmpty());
}

// The lists in a row go by position: the third text, the third letter and the third icon belong to
// the same entry, separators included. A new menu entry therefore needs a place in all three.
void TestReviewApp::menu_entries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QStringList>("icons");

    // Marks an entry that must have no icon. The other names serve as a label for the reader:
    // menu_entries tests whether an icon is there, not which picture it shows.
    const QString none;
    // These are the states without a project. Import and Export stay enabled because they are
    // submenus; the entries inside them are disabled, as the next two rows show.
    QTest::newRow("File") << u"File"_s
                          << QStringList{u"New"_s, u"Open"_s, u"Open Example"_s, u"Recent..."_s, u"Close Project"_s, u"Save As"_s,
                                         u"Import"_s, u"Export"_s, u"-"_s, u"Exit"_s}
                          << u"YYYYNYYY-Y"_s
                          << QStringList{u"new"_s, u"open"_s, none, none, none, none, none, none, none, u"exit"_s};
    QTest::newRow("File>Import") << u"File>Import"_s << QStringList{u"ExSilentia..."_s} << u"N"_s << QStringList{none};
    QTest::newRow("File>Export") << u"File>Export"_s << QStringList{u"Excel..."_s} << u"N"_s << QStringList{none};
    QTest::newRow("Edit") << u"Edit"_s << QStringList{u"Undo"_s, u"Redo"_s} << u"NN"_s << QStringList{none, none};
    QTest::newRow("Setup") << u"Setup"_s
                           << QStringList{u"Clients"_s, u"Review Type"_s, u"Deviations"_s, u"Risk Ranking"_s, u"Closeout Status"_s}
                           << u"YYYYN"_s
                           << QStringList{u"clients"_s, u"reviewtype"_s, u"deviations"_s, u"riskranking"_s, u"closeoutstatus"_s};
    QTest::newRow("Tools") << u"Tools"_s
                           << QStringList{u"Clear Project File"_s, u"Enable Spellcheck"_s, u"-"_s, u"Reset Example"_s,
                                          u"Restore Defaults"_s, u"-"_s, u"Check Study"_s, u"Search Study"_s}
                           << u"NY-YY-NN"_s << QStringList{none, none, none, none, none, none, none, none};
    QTest::newRow("Help") << u"Help"_s << QStringList{u"Help Contents"_s, u"-"_s, u"About"_s, u"Changelog"_s} << u"Y-YY"_s
                          << QStringList{none, none, none, none};
}

void TestReviewApp::menu_entries()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, texts);
    QFETCH(QString, states);
    QFETCH(QStringList, icons);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_icons();
    message_box::TestHook hook;
    ReviewApp app;

    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    QCOMPARE(entry_texts(app.menuBar()->actions()),
             (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Setup"), QStringLiteral("Tools"),
                          QStringLiteral("Help")}));
    QMenu* found = find_menu(app.menuBar(), menu);
    // Without this stop, a wrong path in the data would lead to a null dereference on the next
    // line.
    QVERIFY(found);
    const QList<QAction*> actions = found->actions();
    // Comparing the texts first also settles the number of entries, so the lookups in the loop
    // below stay in range as long as the icons list is as long as the texts list.
    QCOMPARE(entry_texts(actions), texts);
    QCOMPARE(entry_states(actions), states);
    // Both sides are true for an entry without an icon and both false for one with an icon, so a
    // missing icon and an unwanted one fail alike.
    for (int i = 0; i < actions.size(); ++i)
        QVERIFY2(actions.at(i)->icon().isNull() == icons.at(i).isEmpty(), qPrintable(texts.at(i)));
}

void TestReviewApp::toolbar_order_and_icons()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    write_icons();
    message_box::TestHook hook;
    ReviewApp app;

    QToolBar* toolbar = app.main_toolbar();
    QVERIFY(toolbar);
    QCOMPARE(toolbar->windowTitle(), QStringLiteral("Main Toolbar"));
    QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QStringList names;
    for (const QAction* action : toolbar->actions()) {
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        // The buttons show icons only, so an action without one would have no picture to be known
        // by. Separators are exempt.
        QVERIFY2(action->isSeparator() || !action->icon().isNull(), qPrintable(action->objectName()));
    }
    // Object names are compared rather than texts, because they tell the toolbar's own Close
    // Project from the menu's.
    QCOMPARE(names, (QStringList{u"action_new"_s, u"action_open"_s, u"toolbar_close_project"_s, u"-"_s, u"action_clients"_s,
                                 u"action_review_type"_s, u"action_deviations"_s, u"action_risk_ranking"_s,
                                 u"action_closeout_status"_s, u"action_exit"_s}));
    // The toolbar's Close Project is its own action, not the menu's, and starts disabled.
    auto* close = app.findChild<QAction*>(QStringLiteral("toolbar_close_project"));
    QVERIFY(close != app.findChild<QAction*>(QStringLiteral("action_close_project")));
    QVERIFY(!close->isEnabled());

    auto* help = app.findChild<QAction*>(QStringLiteral("action_help_contents"));
    QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
}

// One pass through a project's life: create the file, visit the pages, open the export dialog,
// close the project and close the window. Each step relies on the state the one before left, so
// the order matters.
void TestReviewApp::smoke_create_walk_and_close()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    message_box::TestHook hook;
    ReviewApp app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));

    const QString path = env.path(QStringLiteral("smoke.db"));
    // The answer has to be there before the action is triggered, because the file dialog is asked
    // for while trigger() is still running.
    hook.answer_file(path);
    app.findChild<QAction*>(QStringLiteral("action_new"))->trigger();

    const QList<message_box::Shown> dialogs = hook.shown_of(Kind::SaveFile);
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().title, QStringLiteral("Create New Project"));
    QCOMPARE(dialogs.first().text, QStringLiteral("Database Files (*.db)"));
    // The one entry is the save dialog itself; a warning or error would make it two.
    QCOMPARE(hook.shown().size(), 1); // nothing went wrong

    QVERIFY(app.has_project());
    // An optional value, dereferenced only after has_project() has been checked.
    QCOMPARE(*app.project_db_file, path);
    // A new project opens on the first real page; index 0 belongs to the page without a project.
    QCOMPARE(app.stacked_widget->currentIndex(), 1);
    QCOMPARE(app.windowTitle(), BASE_TITLE + QStringLiteral(" - smoke.db"));
    for (QPushButton* button : app.sidebar_buttons())
        QVERIFY2(button->isEnabled(), qPrintable(button->text()));
    QVERIFY(app.findChild<QAction*>(QStringLiteral("action_close_project"))->isEnabled());
    QVERIFY(app.findChild<QAction*>(QStringLiteral("toolbar_close_project"))->isEnabled());
    // The entries that need a project come alive with one.
    for (const char* ready : {"action_closeout_status", "action_import_exsilentia", "action_clear_project_file",
                              "action_export_excel", "action_check_study", "action_search_study"})
        QVERIFY2(app.findChild<QAction*>(QLatin1StringView(ready))->isEnabled(), ready);
    // The newest file comes first. value(0) gives an empty string for an empty list, so a missing
    // entry fails the comparison instead of stopping the program.
    QCOMPARE(get_recent_files(app.db_connection).value(0), path);

    // The new file is a set-up project of this version with its report folders.
    QCOMPARE(get_version(app.project_db), QString::fromLatin1(VERSION));
    QCOMPARE(get_setting(app.project_db, QStringLiteral("minutes_output")),
             QDir::cleanPath(data_path(QStringLiteral("reports"))));

    // In the order of the sidebar buttons, since the loop pairs name and button by position.
    const QStringList pages{u"project_page"_s, u"participants_page"_s, u"sessions_page"_s, u"drawings_page"_s, u"documents_page"_s,
                            u"nodes_page"_s,   u"review_page"_s,       u"actions_page"_s,  u"reports_page"_s};
    for (int i = 0; i < pages.size(); ++i) {
        QPushButton* button = app.sidebar_buttons().at(i);
        QTest::mouseClick(button, Qt::LeftButton);
        // Button i leads to page i + 1, because index 0 is the page without a project: the first
        // button gives 1 and the ninth gives 9.
        QCOMPARE(app.stacked_widget->currentIndex(), i + 1);
        QCOMPARE(app.stacked_widget->currentWidget()->objectName(), pages.at(i));
    }

    // File > Export > Excel... opens the export dialog, modal, on the open project.
    bool opened = false;
    // Queued before the action, because the modal dialog's event loop runs inside trigger() and
    // the timer fires there. Rejecting the dialog is what lets trigger() return. A dialog of
    // another type is left alone, and opened then stays false.
    QTimer::singleShot(0, &app, [&opened] {
        if (auto* dialog = qobject_cast<ExcelExportDialog*>(QApplication::activeModalWidget())) {
            opened = true;
            dialog->reject();
        }
    });
    app.findChild<QAction*>(QStringLiteral("action_export_excel"))->trigger();
    QVERIFY(opened);

    // Closing the project must undo what creating it switched on: the actions, the buttons, the
    // page and the title all return to their state at start-up.
    app.findChild<QAction*>(QStringLiteral("action_close_project"))->trigger();
    QVERIFY(!app.has_project());
    QVERIFY(!app.project_db_file);
    QVERIFY(!app.findChild<QAction*>(QStringLiteral("action_export_excel"))->isEnabled());
    QCOMPARE(app.stacked_widget->currentIndex(), 0);
    QCOMPARE(app.windowTitle(), BASE_TITLE);
    for (QPushButton* button : app.sidebar_buttons())
        QVERIFY(!button->isEnabled());
    QVERIFY(!app.findChild<QAction*>(QStringLiteral("toolbar_close_project"))->isEnabled());
    QVERIFY(!app.findChild<QAction*>(QStringLiteral("action_import_exsilentia"))->isEnabled());

    app.close();
    // Closing the window also lets go of the main database, not just the project's.
    QVERIFY(app.db_connection.is_null());
    // Still the one save dialog from the start: neither the export nor the closing added a
    // message.
    QCOMPARE(hook.shown().size(), 1);
}

// The title is the base, then the file name, then client, number and name in that order. An empty
// part is left out together with its dash: with no client, "P-100" follows "title.db" directly,
// and with a client alone nothing comes after "ACME".
void TestReviewApp::window_title_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no project") << false << u""_s << u""_s << u""_s << BASE_TITLE;
    QTest::newRow("all empty") << true << u""_s << u""_s << u""_s << BASE_TITLE + u" - title.db"_s;
    QTest::newRow("number and name") << true << u""_s << u"P-100"_s << u"Gas Plant"_s << BASE_TITLE + u" - title.db - P-100 - Gas Plant"_s;
    QTest::newRow("client only") << true << u"ACME"_s << u""_s << u""_s << BASE_TITLE + u" - title.db - ACME"_s;
    QTest::newRow("client, number and name")
        << true << u"ACME"_s << u"P-100"_s << u"Gas Plant"_s << BASE_TITLE + u" - title.db - ACME - P-100 - Gas Plant"_s;
}

void TestReviewApp::window_title()
{
    QFETCH(bool, open);
    QFETCH(QString, client);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    message_box::TestHook hook;
    ReviewApp app;
    // The row without a project skips all this and checks the title as it is after start-up.
    if (open) {
        hook.answer_file(env.path(QStringLiteral("title.db")));
        app.create_new_project();
        QVERIFY(app.has_project());
        // Leave the Project page first: leaving it saves its form over what is written below.
        app.show_view(2);
        // Stays unset when the row names no client, so the project then refers to none.
        std::optional<qint64> client_id;
        if (!client.isEmpty()) {
            // The id is free to choose, as long as the project row written below uses the same
            // one.
            exec(app.project_db, QStringLiteral("INSERT INTO clients (id, short_name, guid) VALUES (77, ?, 'guid-77')"),
                 client);
            client_id = 77;
        }
        // Written straight to the database, past the window, so the title does not yet know of it.
        // The page change that follows makes it catch up.
        exec(app.project_db,
             QStringLiteral("UPDATE project_info SET client_id = ?, project_number = ?, project_name = ? WHERE id = 1"),
             client_id, number, name);
        // Any page change recomputes the title.
        app.show_view(3);
    }
    QCOMPARE(app.windowTitle(), expected);
}

// Three cases around the program's own version. An older database is backed up, upgraded and
// reported in the status bar. One of the same version is left alone. A newer one is left alone
// too, and the title then shows the database's version, 27.01.01, not the program's.
void TestReviewApp::main_database_version_at_startup_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title_version");

    QTest::newRow("older") << u"26.09.04"_s << u"tolvane_bk_26.09.04.db"_s
                           << u"Database upgraded from 26.09.04 to 26.09.15 (backup: tolvane_bk_26.09.04.db)"_s
                           << u"26.09.15"_s;
    QTest::newRow("current") << u"26.09.15"_s << u""_s << u""_s << u"26.09.15"_s;
    QTest::newRow("newer") << u"27.01.01"_s << u""_s << u""_s << u"27.01.01"_s;
}

void TestReviewApp::main_database_version_at_startup()
{
    QFETCH(QString, recorded);
    QFETCH(QString, backup);
    QFETCH(QString, message);
    QFETCH(QString, title_version);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    // Stands before the window, whose constructor does the comparing and upgrading.
    set_main_version(env, recorded);

    message_box::TestHook hook;
    ReviewApp app;
    QVERIFY(!app.startup_failed());
    QCOMPARE(app.statusBar()->currentMessage(), message);
    QCOMPARE(app.windowTitle(), QStringLiteral("Tolvane Safety Review Manager - Version ") + title_version);
    // The title and the stored version must agree after start-up, whether or not an upgrade took
    // place.
    QCOMPARE(get_version(app.db_connection), title_version);
    // The whole list is compared, so a second backup fails as well as a missing one, and rows
    // without a backup name demand that there be none.
    QCOMPARE(backups_in_data(), backup.isEmpty() ? QStringList() : QStringList{backup});
    if (!backup.isEmpty()) {
        // The backup is the database as it was before the upgrade.
        Connection copy = Connection::open(data_path(QStringLiteral("data/") + backup));
        QCOMPARE(get_version(copy), recorded);
        copy.close();
    }
    QVERIFY(hook.shown().isEmpty());
}

void TestReviewApp::second_start_after_upgrade_is_quiet()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    set_main_version(env, QStringLiteral("26.09.04"));
    message_box::TestHook hook;
    {
        // The inner block destroys the first window before the second is built, so the second
        // start finds the main database as a finished run leaves it.
        ReviewApp first;
        QVERIFY(!first.statusBar()->currentMessage().isEmpty());
        first.close();
    }
    // Removing the first start's backup means that a backup found later can only come from the
    // second. The check on remove() also proves that the first start made one.
    QVERIFY(QFile::remove(data_path(QStringLiteral("data/tolvane_bk_26.09.04.db"))));
    ReviewApp second;
    QVERIFY(second.statusBar()->currentMessage().isEmpty());
    QVERIFY(backups_in_data().isEmpty());
}

void TestReviewApp::main_database_failure_stops_startup()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    // A folder where the database file should be cannot be opened as a database.
    QVERIFY(QDir().mkpath(main_db_path()));
    message_box::TestHook hook;
    // A failed start does not escape from the constructor as an exception: the window exists, and
    // the flag tells the caller to go no further.
    ReviewApp app;
    QVERIFY(app.startup_failed());
    QVERIFY(app.db_connection.is_null());
    const QList<message_box::Shown> errors = hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("Database Error"));
    // Only the fixed beginning is compared, since the rest is the reason for this particular
    // failure.
    QVERIFY2(errors.first().text.startsWith(QStringLiteral("Failed to initialize main database: ")),
             qPrintable(errors.first().text));
}

void TestReviewApp::unreadable_main_version_is_backed_up_then_refused()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    // The slash and the space are each turned into an underscore for the backup's name, while the
    // dots stay: "26.09/04 beta" becomes "26.09_04_beta".
    set_main_version(env, QStringLiteral("26.09/04 beta"));
    message_box::TestHook hook;
    ReviewApp app;
    // The backup is made first, under a name with the unsafe characters replaced; the upgrade then
    // cannot place the version and start-up stops.
    QCOMPARE(backups_in_data(), QStringList{QStringLiteral("tolvane_bk_26.09_04_beta.db")});
    QVERIFY(app.startup_failed());
    // One message for the whole failed start, although the backup before it went well.
    QCOMPARE(hook.shown_of(Kind::Critical).size(), 1);
    QCOMPARE(hook.shown_of(Kind::Critical).first().title, QStringLiteral("Database Error"));
}

void TestReviewApp::sidebar_collapses_to_icons_and_remembers()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    // Kept outside the block, because the second window is measured against it at the end.
    int expanded_width = 0;
    {
        ReviewApp app;
        app.resize(1280, 800);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* sidebar = app.findChild<QWidget*>(QStringLiteral("sidebar"));
        auto* stack = app.findChild<QWidget*>(QStringLiteral("stacked_widget"));
        QVERIFY(!app.sidebar_collapsed());
        // Must be read before the click, while the sidebar still has its full width.
        expanded_width = stack->width();
        app.findChild<QPushButton*>(QStringLiteral("sidebar_toggle"))->click();
        // The layout settles when events are handled; without this, the widths below could still
        // be the old ones.
        QCoreApplication::processEvents();
        QVERIFY(app.sidebar_collapsed());
        // The pages get the width the sidebar gave up; every page stays reachable, named in its tip.
        QVERIFY2(sidebar->width() <= 60, qPrintable(QString::number(sidebar->width())));
        // Allows for differences in font and style: the pages must gain at least 90 pixels, not an
        // exact number.
        QVERIFY2(stack->width() >= expanded_width + 90, qPrintable(QString::number(stack->width())));
        QVERIFY(app.findChild<QWidget*>(QStringLiteral("sidebar_logo"))->isHidden());
        for (QPushButton* button : app.sidebar_buttons()) {
            QVERIFY(!button->toolTip().isEmpty());
            // A collapsed button shows an icon or, failing that, a text of two characters at most.
            QVERIFY(!button->icon().isNull() || button->text().size() <= 2);
            QVERIFY(button->isVisible());
        }
    }
    // The next start keeps the choice, and expanding brings the names back.
    ReviewApp app;
    app.resize(1280, 800);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // Checked before anything is clicked, so the state can only come from the earlier run.
    QVERIFY(app.sidebar_collapsed());
    app.set_sidebar_collapsed(false);
    QCoreApplication::processEvents();
    QCOMPARE(app.sidebar_buttons().first()->text(), QStringLiteral("Project"));
    // Expanding must give back exactly the width from before the collapse, so nothing of the
    // narrow layout may linger.
    QCOMPARE(app.findChild<QWidget*>(QStringLiteral("stacked_widget"))->width(), expanded_width);
}

// The height of a button is held between 30 and 80 pixels. A window 200 high would need smaller
// buttons and stops at 30; one 2400 high has room for larger ones and stops at 80; one 1000 high
// falls in between.
void TestReviewApp::sidebar_button_height_data()
{
    QTest::addColumn<int>("window_height");
    QTest::addColumn<int>("expected"); // 0: in between, filling the sidebar

    QTest::newRow("short") << 200 << 30;
    QTest::newRow("medium") << 1000 << 0;
    QTest::newRow("tall") << 2400 << 80;
}

void TestReviewApp::sidebar_button_height()
{
    QFETCH(int, window_height);
    QFETCH(int, expected);

    test::TempEnvironment env;
    message_box::TestHook hook;
    ReviewApp app;
    // Shown before it is resized, so that the resize reaches a window that is already laid out.
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.resize(1200, window_height);
    QCoreApplication::processEvents(); // lets the sidebar lay out its resized buttons

    const QList<QPushButton*> buttons = app.sidebar_buttons();
    // The first button sets the measure for the others.
    const int height = buttons.first()->maximumHeight();
    for (QPushButton* button : buttons) {
        // Equal minimum and maximum make the height fixed, and the third check shows that the
        // layout has really applied it.
        QCOMPARE(button->minimumHeight(), height);
        QCOMPARE(button->maximumHeight(), height);
        QCOMPARE(button->height(), height);
    }
    if (expected != 0) {
        QCOMPARE(height, expected);
        return;
    }
    // Strictly between the limits: a value of 30 or 80 would mean that a limit had cut in and the
    // sidebar was not being filled.
    QVERIFY2(height > 30 && height < 80, qPrintable(QString::number(height)));
    // The buttons take the room the logo and tagline leave, to within one pixel per button.
    auto* sidebar = app.findChild<QWidget*>(QStringLiteral("sidebar"));
    const QWidget* tagline = app.findChild<QWidget*>(QStringLiteral("sidebar_tagline"));
    const int tagline_end = tagline->y() + tagline->height();
    // What is left below the tagline once the bottom margin is taken off. With a sidebar 1000
    // high, a tagline ending at 985 and a margin of 9, that is 6 pixels.
    const int spare = sidebar->height() - tagline_end - sidebar->layout()->contentsMargins().bottom();
    // Sharing the room among nine buttons in whole pixels loses less than one pixel per button, so
    // at most 8, and one layout spacing may come on top. A negative value would mean that the
    // contents run past the sidebar's end.
    QVERIFY2(spare >= 0 && spare < 9 + sidebar->layout()->spacing(), qPrintable(QString::number(spare)));
}

// Group and role travel as plain ints and are cast back in the test. Most rows look at the active
// group; two make sure that disabled text is grey, and the last that text stays black while the
// window is inactive.
void TestReviewApp::application_palette_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");

    const int active = QPalette::Active;
    const int disabled = QPalette::Disabled;
    QTest::newRow("Window") << active << int(QPalette::Window) << QColor(240, 240, 240);
    QTest::newRow("WindowText") << active << int(QPalette::WindowText) << QColor(Qt::black);
    QTest::newRow("Base") << active << int(QPalette::Base) << QColor(255, 255, 255);
    QTest::newRow("AlternateBase") << active << int(QPalette::AlternateBase) << QColor(240, 240, 240);
    QTest::newRow("ToolTipBase") << active << int(QPalette::ToolTipBase) << QColor(255, 255, 255);
    QTest::newRow("ToolTipText") << active << int(QPalette::ToolTipText) << QColor(Qt::black);
    QTest::newRow("Text") << active << int(QPalette::Text) << QColor(Qt::black);
    QTest::newRow("Button") << active << int(QPalette::Button) << QColor(240, 240, 240);
    QTest::newRow("ButtonText") << active << int(QPalette::ButtonText) << QColor(Qt::black);
    QTest::newRow("BrightText") << active << int(QPalette::BrightText) << QColor(Qt::red);
    QTest::newRow("Link") << active << int(QPalette::Link) << QColor(0, 0, 255);
    QTest::newRow("Highlight") << active << int(QPalette::Highlight) << QColor(0, 120, 215);
    QTest::newRow("HighlightedText") << active << int(QPalette::HighlightedText) << QColor(Qt::white);
    QTest::newRow("Text, disabled") << disabled << int(QPalette::Text) << QColor(128, 128, 128);
    QTest::newRow("ButtonText, disabled") << disabled << int(QPalette::ButtonText) << QColor(128, 128, 128);
    QTest::newRow("Text, inactive") << int(QPalette::Inactive) << int(QPalette::Text) << QColor(Qt::black);
}

void TestReviewApp::application_palette()
{
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QColor, colour);

    // This changes the one application object that the whole run shares, so the style and palette
    // remain in force for the tests after it.
    configure_application(*qApp);
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    QCOMPARE(QApplication::palette().color(QPalette::ColorGroup(group), QPalette::ColorRole(role)), colour);
}

// The image keeps its proportions and fits inside the label, so the tighter side decides the size.
void TestReviewApp::watermark_label_scales()
{
    QPixmap image(400, 200);
    image.fill(Qt::gray);
    ScaledLabel label(image);
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    label.show(); // a hidden widget gets its resize events only when shown
    label.resize(100, 100);
    // 400 x 200 into 100 x 100: the width allows a quarter and the height a half, so the quarter
    // wins and gives 100 x 50.
    QCOMPARE(label.pixmap().size(), QSize(100, 50));
    label.resize(300, 600);
    // 400 x 200 into 300 x 600: the width allows three quarters and the height would allow three
    // times, so the result is 300 x 150.
    QCOMPARE(label.pixmap().size(), QSize(300, 150));
    QCOMPARE(label.original().size(), QSize(400, 200)); // scaled from the original, not the last copy

    // A label without an image must get through a resize as well and still have nothing to show.
    ScaledLabel empty{QPixmap()};
    empty.show();
    empty.resize(100, 100);
    QVERIFY(empty.pixmap().isNull());
}

void TestReviewApp::f1_opens_help()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    message_box::TestHook hook;
    UrlRecorder recorder;
    // From here on, file URLs go to the recorder's slot, so no browser opens during the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    ReviewApp app;
    app.show();
    // Keyboard shortcuts work in the active window only, so the key press has to wait until the
    // window is active.
    QApplication::setActiveWindow(&app);
    QVERIFY(QTest::qWaitForWindowActive(&app));

    // Sent to the pages and not to the menu, to show that the shortcut works from wherever the
    // focus is in the window.
    QTest::keyClick(app.stacked_widget, Qt::Key_F1);
    // Taken out before the checks, since a failed check returns at once and would leave the
    // handler pointing at a recorder that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // One key press opens the help once; a shortcut connected twice would give two.
    QCOMPARE(recorder.urls.size(), 1);
    QCOMPARE(recorder.urls.first(), QUrl::fromLocalFile(resource_path(QStringLiteral("assets/help/index.html"))));
}

void TestReviewApp::spellcheck_toggle_is_stored_and_restored()
{
    test::TempEnvironment env;
    message_box::TestHook hook;
    {
        ReviewApp app;
        auto* toggle = app.findChild<QAction*>(QStringLiteral("action_enable_spellcheck"));
        QVERIFY(toggle && toggle->isEnabled() && toggle->isChecked()); // no setting yet: on
        QVERIFY(app.spell_engine && app.spell_engine->enabled());
        // Toggling the action takes effect at once in the engine and in the settings, without a
        // save step.
        toggle->setChecked(false);
        QVERIFY(!app.spell_engine->enabled());
        // Stored as the text "0" or "1". The optional is compared whole, so a setting that was not
        // written fails too.
        QCOMPARE(get_setting(app.db_connection, QStringLiteral("spellcheck_enabled")), std::optional<QString>(u"0"_s));
        app.close();
    }
    // Built after the first window is gone, so its state has to come from the stored setting.
    ReviewApp again;
    auto* toggle = again.findChild<QAction*>(QStringLiteral("action_enable_spellcheck"));
    QVERIFY(!toggle->isChecked());
    QVERIFY(!again.spell_engine->enabled());
    QVERIFY(again.spell_engine->connection().is_open()); // the engine took the new window's database
    // Switching back on must work from the restored state too, not just from the default one.
    toggle->setChecked(true);
    QCOMPARE(get_setting(again.db_connection, QStringLiteral("spellcheck_enabled")), std::optional<QString>(u"1"_s));
    QVERIFY(again.spell_engine->enabled());
}

void TestReviewApp::disabled_fields_look_disabled()
{
    // Taken straight from the function, so the result does not depend on whether
    // application_palette has already changed the application.
    const QPalette palette = light_palette();
    // If a role had the same colour in both groups, a disabled field could not be told from an
    // enabled one by that role.
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::WindowText})
        QVERIFY(palette.color(QPalette::Disabled, role) != palette.color(QPalette::Active, role));
}

TOLVANE_TEST_MAIN(TestReviewApp)
#include "test_review_app.moc"
