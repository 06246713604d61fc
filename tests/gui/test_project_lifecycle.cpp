// The project file life cycle in the main window: the open sequence with its upgrade prompt,
// refusals and failures, the recent files, Save As and closing.
#include "app/review_app.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/version.h"
#include "dialogs/upgrade_project_dialog.h"
#include "legacy_project.h"
#include "test_support.h"
#include "widgets/message_box.h"

#include "test_main.h"
#include "views/review_text_size_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using namespace tolvane;
using message_box::Kind;

namespace {

// Drives the application window through its menu actions and project methods on files in a
// temporary folder, then checks the window, the messages shown and the files on disk. The test
// hook supplies file names and yes/no answers and records each message; the upgrade prompt is a
// real modal dialog, answered by a timer in UpgradeDialogAnswerer. Answers have to be queued
// before an action is triggered, because the action runs its whole sequence before it returns.
// Tests that need the stored state close the project first, or read the file through a connection
// of their own.
const QString BASE_TITLE = QStringLiteral("Tolvane Safety Review Manager - Version 26.09.15");
// Older than the running version, so a file stamped with it leads to the upgrade prompt.
const QString OLD_VERSION = QStringLiteral("26.09.02");

// Answers the upgrade dialog whenever it is the active modal window.
class UpgradeDialogAnswerer final : public QObject
{
public:
    enum class Answer { Upgrade, UpgradeWithoutBackup, Cancel };

    // Polls by timer because the dialog blocks the code that opened it; the timer still fires
    // inside the dialog's own event loop. The object has to exist before the open action starts
    // and until it returns.
    explicit UpgradeDialogAnswerer(Answer answer)
        : answer_(answer)
    {
        connect(&timer_, &QTimer::timeout, this, &UpgradeDialogAnswerer::poll);
        timer_.start(10);
    }

    // Counts the dialogs answered. Zero after an open means that no prompt came up.
    int seen = 0;
    QString message;

private:
    void poll()
    {
        // Null when there is no modal window or it is of another kind; then the next tick looks
        // again, 10 ms later.
        auto* dialog = qobject_cast<UpgradeProjectDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        ++seen;
        // Read before the click, which closes the dialog.
        message = dialog->findChild<QLabel*>(QStringLiteral("upgrade_message"))->text();
        // The box is ticked by default, so only the answer without a backup has to touch it.
        if (answer_ == Answer::UpgradeWithoutBackup)
            dialog->findChild<QCheckBox*>(QStringLiteral("backup_check"))->setChecked(false);
        const QString button = answer_ == Answer::Cancel ? QStringLiteral("cancel_button") : QStringLiteral("upgrade_button");
        dialog->findChild<QPushButton*>(button)->click();
    }

    Answer answer_;
    QTimer timer_;
};

// A project file set up by this version, optionally stamped with an older one afterwards.
QString make_project(test::TempEnvironment& env, const QString& name, const QString& version = QString())
{
    QString path;
    Connection project = env.new_project(name, &path);
    // Only the version value is changed; the tables keep the current layout. An empty version
    // leaves the file as created.
    if (!version.isEmpty())
        exec(project, QStringLiteral("UPDATE settings SET value = ? WHERE key = 'version'"), version);
    // Closed before the path is handed out, so the application is the one to open the file next.
    project.close();
    return path;
}

std::optional<QString> file_setting(const QString& path, const QString& key)
{
    // A connection of its own, read-only, shows what is stored in the file rather than what the
    // window holds, and cannot alter it.
    Connection connection = Connection::open(path, Connection::OpenMode::ReadOnly);
    const std::optional<QString> value = get_setting(connection, key);
    connection.close();
    return value;
}

std::optional<QString> file_project_name(const QString& path)
{
    Connection connection = Connection::open(path, Connection::OpenMode::ReadOnly);
    // Gives no value while the name is unset, which is how a new project is told from a used one.
    const std::optional<QString> value =
        scalar_text(connection, QStringLiteral("SELECT project_name FROM project_info WHERE id = 1"));
    connection.close();
    return value;
}

QStringList backups(const test::TempEnvironment& env)
{
    // Files only: failed_backup_opens_nothing creates folders with matching names, and these are
    // not backups.
    return QDir(env.root()).entryList({QStringLiteral("*_bk_*")}, QDir::Files);
}

void open_with_dialog(ReviewApp& app, message_box::TestHook& hook, const QString& path)
{
    // Queued first, since trigger() returns only when the open sequence has ended, prompts
    // included.
    hook.answer_file(path);
    app.findChild<QAction*>(QStringLiteral("action_open"))->trigger();
}

void verify_no_project(ReviewApp& app)
{
    // All the signs of an empty window together: no connection, no path, the first page, the bare
    // title, and the sidebar and Close disabled. Most callers had a project open before, so this
    // also shows that it was let go.
    QVERIFY(!app.has_project());
    QVERIFY(!app.project_db_file);
    QCOMPARE(app.stacked_widget->currentIndex(), 0);
    QCOMPARE(app.windowTitle(), BASE_TITLE);
    for (QPushButton* button : app.sidebar_buttons())
        QVERIFY(!button->isEnabled());
    QVERIFY(!app.findChild<QAction*>(QStringLiteral("action_close_project"))->isEnabled());
}

// A study file with a little of everything New must not keep.
QString make_study(test::TempEnvironment& env, const QString& name)
{
    QString path;
    Connection project = env.new_project(name, &path);
    // A name, a node and a participant: new_over_existing_file later checks that each of the three
    // is gone.
    exec(project, QStringLiteral("UPDATE project_info SET project_name = 'Old study' WHERE id = 1"));
    exec(project, QStringLiteral("INSERT INTO nodes (name) VALUES ('Node 1')"));
    exec(project, QStringLiteral("INSERT INTO participants (name) VALUES ('R. Okafor')"));
    project.close();
    return path;
}

void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The data reaches the disk when the QFile goes out of scope at the end of this function.
    file.write(content);
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty instead of failing the test here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList settings_keys()
{
    // The per-user settings under the names the application uses, so a comparison before and after
    // reveals an added key.
    return QSettings(QString::fromLatin1(ReviewTextSizeBar::SETTINGS_ORGANISATION),
                     QString::fromLatin1(ReviewTextSizeBar::SETTINGS_APPLICATION))
        .allKeys();
}

QStringList menu_texts(QMenu* menu)
{
    QStringList texts;
    // Separators have no text of their own, so a dash stands for them and the whole menu can be
    // compared as one list.
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

// Each test sets up its own temporary environment, window and message hook, so no test relies on
// the files or state of another.
class TestProjectLifecycle final : public QObject
{
    Q_OBJECT

private slots:
    void upgrade_dialog();
    void open_current_version_without_prompt();
    void damaged_file_opens_with_a_warning();
    void open_older_version_data();
    void open_older_version();
    void cancelled_upgrade_leaves_no_project();
    void failed_backup_opens_nothing();
    void main_database_refused_data();
    void main_database_refused();
    void unreadable_file_data();
    void unreadable_file();
    void missing_recent_file_is_dropped();
    void recent_menu_entries();
    void clear_recent_files_data();
    void clear_recent_files();
    void save_as_continues_on_copy();
    void save_as_over_a_file_left_by_a_crash();
    void save_as_failure_keeps_original_data();
    void save_as_failure_keeps_original();
    void without_project_data();
    void without_project();
    void closing_compacts_project_data();
    void closing_compacts_project();
    void new_over_existing_file_data();
    void new_over_existing_file();
    void new_over_open_project_that_cannot_be_replaced();
    void refused_file_data();
    void refused_file();
    void typed_name_gets_extension_data();
    void typed_name_gets_extension();
    void file_dialogs_start_in_last_folder();
    void save_dialog_completes_extension_before_asking_data();
    void save_dialog_completes_extension_before_asking();
};

void TestProjectLifecycle::upgrade_dialog()
{
    UpgradeProjectDialog dialog(QStringLiteral("/some/folder/Plant A&B.db"), OLD_VERSION, QString::fromLatin1(VERSION));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Upgrade project file"));
    QCOMPARE(dialog.minimumWidth(), 440);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // The message is rich text, so the ampersand in the name has to be escaped or it could be read
    // as markup. Only the file name is given, not its folder.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("upgrade_message"))->text(),
             QStringLiteral("The project file <b>Plant A&amp;B.db</b> was created with Tolvane version <b>26.09.02</b>."
                            "<br><br>Tolvane <b>26.09.15</b> needs to upgrade the project file before it can be opened."));
    auto* check = dialog.findChild<QCheckBox*>(QStringLiteral("backup_check"));
    QCOMPARE(check->text(), QStringLiteral("Create a backup of the project file before upgrading"));
    // A backup is the default; going without one takes a deliberate click.
    QVERIFY(check->isChecked());
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("upgrade_button"))->text(), QStringLiteral("Upgrade"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("cancel_button"))->text(), QStringLiteral("Cancel"));

    check->setChecked(false);
    dialog.findChild<QPushButton*>(QStringLiteral("upgrade_button"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The choice is still readable after the dialog has closed, when the caller needs it.
    QVERIFY(!dialog.make_backup());
}

void TestProjectLifecycle::open_current_version_without_prompt()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString path = make_project(env, QStringLiteral("current.db"));
    message_box::TestHook hook;
    // Set to cancel, so a prompt that wrongly appeared would be counted and closed instead of
    // blocking the test.
    UpgradeDialogAnswerer answerer(UpgradeDialogAnswerer::Answer::Cancel);
    ReviewApp app;

    open_with_dialog(app, hook, path);
    QCOMPARE(answerer.seen, 0);
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, path);
    QCOMPARE(app.stacked_widget->currentIndex(), 1);
    QCOMPARE(hook.shown_of(Kind::OpenFile).value(0).title, QStringLiteral("Open Project"));
    // The file dialog is the only thing recorded, so the open raised no warning or error.
    QCOMPARE(hook.shown().size(), 1);
    QVERIFY(backups(env).isEmpty());
    QVERIFY(app.statusBar()->currentMessage().isEmpty());
}

void TestProjectLifecycle::damaged_file_opens_with_a_warning()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString path = make_project(env, QStringLiteral("damaged.db"));
    QVERIFY(test::damage_study_file(path));
    message_box::TestHook hook;
    ReviewApp app;

    open_with_dialog(app, hook, path);
    // Opened, so that what it holds can be read and exported; never silently.
    QVERIFY(app.has_project());
    const QList<message_box::Shown> warnings = hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Damaged Project File"));
    // The reason in the brackets depends on the damage, so only the text up to it is compared.
    QVERIFY2(warnings.first().text.startsWith(QStringLiteral("The file damaged.db is damaged (")), qPrintable(warnings.first().text));
    // The message has to give a command the user can run as it stands, with the full path in the
    // platform's own notation.
    QVERIFY(warnings.first().text.contains(QStringLiteral("tolvane-cli check ") + QDir::toNativeSeparators(path)));
}

void TestProjectLifecycle::open_older_version_data()
{
    QTest::addColumn<bool>("with_backup");
    QTest::newRow("with backup") << true;
    QTest::newRow("without backup") << false;
}

void TestProjectLifecycle::open_older_version()
{
    QFETCH(bool, with_backup);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString path = make_project(env, QStringLiteral("old.db"), OLD_VERSION);
    message_box::TestHook hook;
    UpgradeDialogAnswerer answerer(with_backup ? UpgradeDialogAnswerer::Answer::Upgrade
                                               : UpgradeDialogAnswerer::Answer::UpgradeWithoutBackup);
    ReviewApp app;

    open_with_dialog(app, hook, path);
    // Exactly one: the click closes the dialog, and the later ticks of the timer find none.
    QCOMPARE(answerer.seen, 1);
    QVERIFY(answerer.message.contains(QStringLiteral("<b>old.db</b>")));
    QVERIFY(answerer.message.contains(QStringLiteral("<b>26.09.02</b>")));
    QCOMPARE(hook.shown().size(), 1); // only the open dialog
    QVERIFY(app.has_project());
    QCOMPARE(app.stacked_widget->currentIndex(), 1);
    // Read through the window's own connection: the upgrade has to be complete by the time the
    // project counts as open.
    QCOMPARE(get_version(app.project_db), QString::fromLatin1(VERSION));
    // The upgrade message replaces the backup message at once.
    QVERIFY2(app.statusBar()->currentMessage().startsWith(QStringLiteral("Project upgraded: 26.09.")),
             qPrintable(app.statusBar()->currentMessage()));

    const QStringList made = backups(env);
    if (!with_backup) {
        QVERIFY(made.isEmpty());
        return;
    }
    QCOMPARE(made.size(), 1);
    // For old.db the name is old_bk_, eight digits for the date, an underscore, six digits for the
    // time, and the extension kept.
    QVERIFY2(QRegularExpression(QStringLiteral("^old_bk_\\d{8}_\\d{6}\\.db$")).match(made.first()).hasMatch(),
             qPrintable(made.first()));
    // The backup still carries the old version, which proves the copy was made before the upgrade
    // and not after it.
    QCOMPARE(file_setting(env.path(made.first()), QStringLiteral("version")), OLD_VERSION);
}

void TestProjectLifecycle::cancelled_upgrade_leaves_no_project()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString current = make_project(env, QStringLiteral("current.db"));
    const QString old = make_project(env, QStringLiteral("old.db"), OLD_VERSION);
    message_box::TestHook hook;
    UpgradeDialogAnswerer answerer(UpgradeDialogAnswerer::Answer::Cancel);
    ReviewApp app;

    // A project is open first, to show that the later refusal does not bring it back: the window
    // ends up with none.
    open_with_dialog(app, hook, current);
    QVERIFY(app.has_project());
    open_with_dialog(app, hook, old);
    QCOMPARE(answerer.seen, 1);
    verify_no_project(app);
    // Declining leaves the file itself untouched, so the same prompt can come again on the next
    // open.
    QCOMPARE(file_setting(old, QStringLiteral("version")), OLD_VERSION);
    QVERIFY(backups(env).isEmpty());
    // Declining is no failure: nothing but the two file dialogs was shown.
    QCOMPARE(hook.shown().size(), 2);
}

void TestProjectLifecycle::failed_backup_opens_nothing()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString current = make_project(env, QStringLiteral("current.db"));
    const QString old = make_project(env, QStringLiteral("old.db"), OLD_VERSION);
    // Folders in the way of every backup name of the next minutes make the copy fail.
    const QDateTime now = QDateTime::currentDateTime();
    // The backup name carries the time to the second, and the second in which the copy runs is not
    // known here. 180 folders, one per second, cover the next three minutes.
    for (int second = 0; second < 180; ++second)
        QVERIFY(QDir().mkpath(env.path(QStringLiteral("old_bk_%1.db").arg(now.addSecs(second).toString(QStringLiteral("yyyyMMdd_HHmmss"))))));
    message_box::TestHook hook;
    UpgradeDialogAnswerer answerer(UpgradeDialogAnswerer::Answer::Upgrade);
    ReviewApp app;
    open_with_dialog(app, hook, current);
    // Drops the record of the first file dialog, so that the messages below belong to the failed
    // open alone.
    hook.clear_shown();

    open_with_dialog(app, hook, old);
    QCOMPARE(answerer.seen, 1);
    const QList<message_box::Shown> errors = hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("Backup Failed"));
    const QString lead = QStringLiteral("Could not create backup file. The project was not opened.\n\n");
    // The text has to go on after the fixed lead, with the cause of the failure.
    QVERIFY2(errors.first().text.startsWith(lead) && errors.first().text.size() > lead.size(),
             qPrintable(errors.first().text));
    verify_no_project(app);
    // With the backup asked for but not made, the upgrade must not run: the file keeps its old
    // version.
    QCOMPARE(file_setting(old, QStringLiteral("version")), OLD_VERSION);
    // The failure is also written to the log in the application's own database, once.
    QCOMPARE(scalar_int(app.db_connection, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'ReviewApp'")), 1);
}

void TestProjectLifecycle::main_database_refused_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("project_open");
    QTest::addColumn<QString>("spelling"); // relative to the data root

    QTest::newRow("new") << QStringLiteral("action_new") << false << QStringLiteral("data/tolvane.db");
    QTest::newRow("open") << QStringLiteral("action_open") << false << QStringLiteral("data/tolvane.db");
    // The path names the same file in other words, so comparing the typed text alone would let it
    // through.
    QTest::newRow("open, roundabout path") << QStringLiteral("action_open") << false
                                           << QStringLiteral("data/../data/./tolvane.db");
    QTest::newRow("save as") << QStringLiteral("action_save_as") << true << QStringLiteral("data/tolvane.db");
}

void TestProjectLifecycle::main_database_refused()
{
    QFETCH(QString, action);
    QFETCH(bool, project_open);
    QFETCH(QString, spelling);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString project = make_project(env, QStringLiteral("p.db"));
    message_box::TestHook hook;
    ReviewApp app;
    if (project_open)
        open_with_dialog(app, hook, project);
    // Taken after start-up and after the project was opened, as both may write to this database.
    // What follows has to leave it byte for byte the same, so not even the recent files may
    // change.
    const QByteArray main_before = [] {
        QFile file(main_db_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    hook.clear_shown();

    // Joined by hand so that the dots in the roundabout path reach the application as they are.
    hook.answer_file(env.root() + QLatin1Char('/') + spelling);
    app.findChild<QAction*>(action)->trigger();

    const QList<message_box::Shown> warnings = hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("Invalid File"));
    QCOMPARE(warnings.first().text, QStringLiteral("Cannot use tolvane.db as a project file."));
    QCOMPARE(hook.shown().size(), 2); // the file dialog and the warning
    // The refusal comes before anything is closed, so a project open for Save As stays open.
    QCOMPARE(app.has_project(), project_open);
    if (project_open)
        QCOMPARE(*app.project_db_file, project);
    QFile main(main_db_path());
    QVERIFY(main.open(QIODevice::ReadOnly));
    QCOMPARE(main.readAll(), main_before);
}

void TestProjectLifecycle::unreadable_file_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("other_open");

    QTest::newRow("text file") << QByteArray("These are meeting notes, not a database.\n") << false;
    QTest::newRow("text file, other project open") << QByteArray("These are meeting notes.\n") << true;
    // The sixteen bytes SQLite expects at the start, then filler up to 4096 bytes, so the file
    // looks like a database until its contents are read. The length is given because the sixteenth
    // byte is a zero, where a plain string would end.
    QTest::newRow("damaged database")
        << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x5a') << true;
}

void TestProjectLifecycle::unreadable_file()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, other_open);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString other = make_project(env, QStringLiteral("other.db"));
    const QString bad = env.path(QStringLiteral("bad.db"));
    {
        // The inner block closes the file, and so writes it out, before the application opens it.
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    message_box::TestHook hook;
    ReviewApp app;
    if (other_open)
        open_with_dialog(app, hook, other);
    hook.clear_shown();

    open_with_dialog(app, hook, bad);
    const QList<message_box::Shown> errors = hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("Project Open Error"));
    QVERIFY2(errors.first().text.startsWith(QStringLiteral("Failed to open project: ")), qPrintable(errors.first().text));
    // Holds in the rows with another project open as well: a failed open ends with no project, not
    // with the previous one.
    verify_no_project(app);
    // Searched by the very text shown to the user, so the log entry and the message have to agree.
    const std::optional<qint64> logged = scalar_int(
        app.db_connection,
        QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'ReviewApp' AND function = 'open_project' "
                       "AND message = ?"),
        errors.first().text);
    QCOMPARE(logged, 1);
    QCOMPARE(QFileInfo(bad).size(), content.size()); // the file is left as it was
}

void TestProjectLifecycle::missing_recent_file_is_dropped()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString kept = make_project(env, QStringLiteral("kept.db"));
    const QString gone = env.path(QStringLiteral("gone.db"));
    message_box::TestHook hook;
    ReviewApp app;
    add_recent_file(app.db_connection, kept);
    // Added last, so the missing file heads the list until it is dropped.
    add_recent_file(app.db_connection, gone);

    // Called directly with the path, as choosing the menu entry would.
    app._open_recent_file(gone);
    const QList<message_box::Shown> warnings = hook.shown_of(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().title, QStringLiteral("File Not Found"));
    QCOMPARE(warnings.first().text,
             QStringLiteral("The file no longer exists:\n%1\n\nIt will be removed from the recent list.").arg(gone));
    QVERIFY(!app.has_project());
    QCOMPARE(get_recent_files(app.db_connection), QStringList{kept});

    app._populate_recent_menu();
    // With the missing entry gone, the remaining file moves up to number one.
    QCOMPARE(menu_texts(app.recent_menu),
             (QStringList{QStringLiteral("&1  ") + kept, QStringLiteral("-"), QStringLiteral("Clear Recent Files")}));
}

void TestProjectLifecycle::recent_menu_entries()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    message_box::TestHook hook;
    ReviewApp app;

    app._populate_recent_menu();
    QCOMPARE(menu_texts(app.recent_menu), QStringList{QStringLiteral("(No recent files)")});
    // The placeholder is there to be read, not chosen.
    QVERIFY(!app.recent_menu->actions().first()->isEnabled());

    // Added oldest first, so the real project ends up tenth and last.
    const QString project = make_project(env, QStringLiteral("tenth.db"));
    // Mirrors the expected order, newest first: each later path is put in front, so the one added
    // first ends at index 9. It is also the only one that exists on disk, which shows that the
    // menu lists files without looking for them.
    QStringList paths{project};
    add_recent_file(app.db_connection, project);
    for (int i = 2; i <= 10; ++i) {
        // The last name added has an ampersand and so heads the menu, where the escaping is
        // checked.
        const QString path = env.path(i == 10 ? QStringLiteral("R&D %1.db").arg(i) : QStringLiteral("p%1.db").arg(i));
        add_recent_file(app.db_connection, path);
        paths.prepend(path);
    }

    // Opening the menu is what refills it; the signal stands in for the user's click.
    emit app.recent_menu->aboutToShow();
    const QList<QAction*> actions = app.recent_menu->actions();
    // Ten files, a separator and the clear entry.
    QCOMPARE(actions.size(), 12);
    QString first_shown = paths.first();
    // A single ampersand in a menu text marks the shortcut letter and is not drawn, so one that
    // belongs to the name has to be doubled. The tooltip shows the path as it is.
    first_shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QCOMPARE(actions.at(0)->text(), QStringLiteral("&1  ") + first_shown);
    QCOMPARE(actions.at(0)->toolTip(), paths.first());
    QCOMPARE(actions.at(8)->text(), QStringLiteral("&9  ") + paths.at(8));
    // The shortcuts are the digits 1 to 9, so the tenth entry has the bare path as its text.
    QCOMPARE(actions.at(9)->text(), project); // the tenth has no accelerator
    QCOMPARE(actions.at(9)->toolTip(), project);
    QVERIFY(actions.at(10)->isSeparator());
    QCOMPARE(actions.at(11)->text(), QStringLiteral("Clear Recent Files"));

    // Choosing an entry opens it and moves it to the top.
    actions.at(9)->trigger();
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, project);
    QCOMPARE(get_recent_files(app.db_connection).value(0), project);
}

void TestProjectLifecycle::clear_recent_files_data()
{
    QTest::addColumn<bool>("answer");
    // How many of the two entries remain: none after yes, both after no.
    QTest::addColumn<int>("left");
    QTest::newRow("yes") << true << 0;
    QTest::newRow("no") << false << 2;
}

void TestProjectLifecycle::clear_recent_files()
{
    QFETCH(bool, answer);
    QFETCH(int, left);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    message_box::TestHook hook;
    ReviewApp app;
    add_recent_file(app.db_connection, env.path(QStringLiteral("a.db")));
    add_recent_file(app.db_connection, env.path(QStringLiteral("b.db")));

    hook.answer_question(answer);
    app._populate_recent_menu();
    // The clear entry is the last one in the menu.
    app.recent_menu->actions().last()->trigger();
    const QList<message_box::Shown> questions = hook.shown_of(Kind::Question);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first().title, QStringLiteral("Clear Recent Files"));
    QCOMPARE(questions.first().text, QStringLiteral("Remove all entries from the recent files list?"));
    QCOMPARE(get_recent_files(app.db_connection).size(), left);
}

void TestProjectLifecycle::save_as_continues_on_copy()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString original = make_project(env, QStringLiteral("alpha.db"));
    const QString copy = env.path(QStringLiteral("beta.db"));
    message_box::TestHook hook;
    ReviewApp app;
    open_with_dialog(app, hook, original);
    // Written after opening and before Save As, so the copy has to include edits made in this
    // session.
    exec(app.project_db, QStringLiteral("UPDATE project_info SET project_name = 'Alpha' WHERE id = 1"));

    hook.answer_file(copy);
    app.findChild<QAction*>(QStringLiteral("action_save_as"))->trigger();
    QCOMPARE(hook.shown_of(Kind::SaveFile).value(0).title, QStringLiteral("Save Project As"));
    // The open dialog and the save dialog; nothing else was asked or reported.
    QCOMPARE(hook.shown().size(), 2);
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, copy);
    QCOMPARE(app.windowTitle(), BASE_TITLE + QStringLiteral(" - beta.db - Alpha"));
    QCOMPARE(get_recent_files(app.db_connection).value(0), copy);
    QCOMPARE(app.stacked_widget->currentIndex(), 1); // the pages stay as they are

    // Writes go to the copy from now on; the original keeps its state at the moment of Save As.
    exec(app.project_db, QStringLiteral("UPDATE project_info SET project_name = 'Beta' WHERE id = 1"));
    app.close_project();
    // If the window still wrote to the original, the later name would be found here.
    QCOMPARE(file_project_name(original), QStringLiteral("Alpha"));
    QCOMPARE(file_project_name(copy), QStringLiteral("Beta"));
}

void TestProjectLifecycle::save_as_over_a_file_left_by_a_crash()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString original = make_study(env, QStringLiteral("alpha.db"));
    // The file to be replaced, an older study of another shape, still has the journal of a write a
    // crash left unfinished.
    const QString target = env.path(QStringLiteral("crashed.db"));
    test::create_legacy_project(target, OLD_VERSION);
    // Leaves a rollback journal beside the file. SQLite plays such a journal back into the
    // database of that name on the next open, so a copy put there with the journal in place would
    // be overwritten with old pages.
    QVERIFY(test::leave_unfinished_write(target));
    message_box::TestHook hook;
    ReviewApp app;
    open_with_dialog(app, hook, original);
    hook.clear_shown();

    hook.answer_file(target);
    app.save_as_project();
    QVERIFY(hook.shown_of(Kind::Critical).isEmpty());
    QCOMPARE(*app.project_db_file, target);
    // The copy is the study, whole: the old journal was not rolled back into it.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("-journal")));
    // Old pages written into the new file would break its structure, which the integrity check
    // reports.
    QCOMPARE(scalar_text(app.project_db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(scalar_text(app.project_db, QStringLiteral("SELECT project_name FROM project_info WHERE id = 1")),
             QStringLiteral("Old study"));
    // The older study had another version; finding the current one shows that the content is that
    // of the open project.
    QCOMPARE(get_version(app.project_db), QString::fromLatin1(VERSION));
    QVERIFY(!app.project_db.has_table(QStringLiteral("half_written")));
}

void TestProjectLifecycle::save_as_failure_keeps_original_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary root; "=" is the open file itself

    // The open file cannot be both the source and the target of the copy, so this has to be
    // refused before anything is replaced.
    QTest::newRow("onto the open file") << QStringLiteral("=");
    QTest::newRow("folder that does not exist") << QStringLiteral("no/such/folder/copy.db");
}

void TestProjectLifecycle::save_as_failure_keeps_original()
{
    QFETCH(QString, target);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString original = make_project(env, QStringLiteral("alpha.db"));
    message_box::TestHook hook;
    ReviewApp app;
    open_with_dialog(app, hook, original);
    hook.clear_shown();

    hook.answer_file(target == QStringLiteral("=") ? original : env.path(target));
    app.save_as_project();
    const QList<message_box::Shown> errors = hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("Save As Error"));
    QVERIFY2(errors.first().text.startsWith(QStringLiteral("Failed to save project as: ")), qPrintable(errors.first().text));

    // The window still shows the original, and it can still be written.
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, original);
    // Goes through the window's connection and is read back from the file after closing, which
    // proves that the connection still belongs to the original.
    exec(app.project_db, QStringLiteral("UPDATE project_info SET project_name = 'Still here' WHERE id = 1"));
    app.close_project();
    QCOMPARE(file_project_name(original), QStringLiteral("Still here"));
}

void TestProjectLifecycle::without_project_data()
{
    QTest::addColumn<bool>("save_as");
    QTest::addColumn<QString>("text");
    QTest::newRow("save as") << true << QStringLiteral("No active project to save.");
    QTest::newRow("close") << false << QStringLiteral("No active project to close.");
}

void TestProjectLifecycle::without_project()
{
    QFETCH(bool, save_as);
    QFETCH(QString, text);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    message_box::TestHook hook;
    ReviewApp app;
    // The methods are called directly: the Close action is disabled without a project, and
    // triggering a disabled action does nothing.
    if (save_as)
        app.save_as_project();
    else
        app.close_project();
    // One warning and no file dialog: the check for a project comes first.
    QCOMPARE(hook.shown().size(), 1);
    QCOMPARE(hook.shown().first().kind, Kind::Warning);
    QCOMPARE(hook.shown().first().title, QStringLiteral("No Project"));
    QCOMPARE(hook.shown().first().text, text);
    verify_no_project(app);
}

void TestProjectLifecycle::closing_compacts_project_data()
{
    QTest::addColumn<bool>("close_window");
    QTest::newRow("close project") << false;
    QTest::newRow("exit") << true;
}

void TestProjectLifecycle::closing_compacts_project()
{
    QFETCH(bool, close_window);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString path = make_project(env, QStringLiteral("big.db"));
    message_box::TestHook hook;
    ReviewApp app;
    open_with_dialog(app, hook, path);
    // Free pages left by a deleted document are what compaction gives back.
    exec(app.project_db, QStringLiteral("INSERT INTO documents (document_number, pdf_data) VALUES ('D-1', ?)"),
         QByteArray(2 * 1024 * 1024, 'x'));
    exec(app.project_db, QStringLiteral("DELETE FROM documents"));
    // Makes sure there is something to give back; otherwise the zero at the end would prove
    // nothing.
    QVERIFY(scalar_int(app.project_db, QStringLiteral("PRAGMA freelist_count")).value_or(0) > 0);

    if (close_window) {
        app.findChild<QAction*>(QStringLiteral("action_exit"))->trigger();
        // Leaving the program also closes the application's own database, which closing a project
        // does not.
        QVERIFY(app.db_connection.is_null());
    } else {
        app.close_project();
    }
    QVERIFY(app.project_db.is_null());
    Connection reopened = Connection::open(path, Connection::OpenMode::ReadOnly);
    // Read through a new connection, so the count is that of the file as it was left.
    QCOMPARE(scalar_int(reopened, QStringLiteral("PRAGMA freelist_count")), 0);
    reopened.close();
    // Only the open dialog from the start: neither way of closing asks or reports anything.
    QCOMPARE(hook.shown().size(), 1);
}

void TestProjectLifecycle::new_over_existing_file_data()
{
    QTest::addColumn<QString>("kind");    // what the chosen file is
    QTest::addColumn<QString>("opened"); // which project is open before: none, other, target
    QTest::newRow("a study, none open") << "study" << "none";
    QTest::newRow("a study, another open") << "study" << "other";
    // The hardest row: the file to be replaced is the one the window has open, so its connection
    // has to be let go before the new file can take its place.
    QTest::newRow("the open study itself") << "study" << "target";
    QTest::newRow("another program's database") << "foreign" << "none";
    QTest::newRow("a text file") << "text" << "other";
}

void TestProjectLifecycle::new_over_existing_file()
{
    QFETCH(QString, kind);
    QFETCH(QString, opened);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString other = make_project(env, QStringLiteral("other.db"));
    QString target = env.path(QStringLiteral("target.db"));
    if (kind == QStringLiteral("study")) {
        target = make_study(env, QStringLiteral("target.db"));
    } else if (kind == QStringLiteral("foreign")) {
        // A valid database that holds no project tables, as another program might write it.
        Connection c = Connection::open(target);
        c.execute_script(QStringLiteral("CREATE TABLE inventory (tag TEXT); INSERT INTO inventory VALUES ('P-101');"));
        c.close();
    } else {
        write_file(target, QByteArray("meeting notes\n").repeated(50));
    }
    message_box::TestHook hook;
    // An old file about to be replaced must not lead to an upgrade prompt, so one that appeared
    // would be counted here.
    UpgradeDialogAnswerer answerer(UpgradeDialogAnswerer::Answer::Cancel);
    ReviewApp app;
    if (opened == QStringLiteral("other"))
        open_with_dialog(app, hook, other);
    else if (opened == QStringLiteral("target"))
        open_with_dialog(app, hook, target);
    hook.clear_shown();

    // The save dialog asked whether to replace the file and the user said yes.
    hook.answer_file(target);
    app.findChild<QAction*>(QStringLiteral("action_new"))->trigger();

    QCOMPARE(hook.shown().size(), 1); // the save dialog only: no error, no upgrade
    QCOMPARE(answerer.seen, 0);
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, target);
    QCOMPARE(app.stacked_widget->currentIndex(), 1);
    QCOMPARE(get_recent_files(app.db_connection).value(0), target);
    // A new, empty project: nothing of what the file held is left.
    QCOMPARE(scalar_text(app.project_db, QStringLiteral("SELECT project_name FROM project_info WHERE id = 1")),
             std::nullopt);
    QCOMPARE(test::count_rows(app.project_db, QStringLiteral("nodes")), 0);
    QCOMPARE(test::count_rows(app.project_db, QStringLiteral("participants")), 0);
    // Creating tables inside the existing file would have left this one behind; the file has to be
    // replaced as a whole.
    QVERIFY(!app.project_db.has_table(QStringLiteral("inventory")));
    QCOMPARE(get_version(app.project_db), QString::fromLatin1(VERSION));

    // The window writes to the new file; nothing was left beside it.
    exec(app.project_db, QStringLiteral("UPDATE project_info SET project_name = 'New study' WHERE id = 1"));
    app.close_project();
    QCOMPARE(file_project_name(target), QStringLiteral("New study"));
    // The project that was open before has to stay as it was: the edit above belongs to the new
    // file alone.
    QCOMPARE(file_project_name(other), std::nullopt);
    // Hidden files are listed too, so a temporary or journal file left beside the project would be
    // found under any name.
    QCOMPARE(QDir(env.root()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("other.db"), QStringLiteral("target.db")}));
}

void TestProjectLifecycle::new_over_open_project_that_cannot_be_replaced()
{
    // A folder given as the file to replace: the new project is built, but cannot take its place.
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString study = make_study(env, QStringLiteral("study.db"));
    const QString folder = env.path(QStringLiteral("folder.db"));
    QVERIFY(QDir().mkpath(folder));
    // A folder with something in it cannot be replaced by a file, and the content lets the test
    // see that it was not emptied.
    write_file(folder + QStringLiteral("/kept.txt"), "kept");
    message_box::TestHook hook;
    ReviewApp app;
    open_with_dialog(app, hook, study);
    hook.clear_shown();

    hook.answer_file(folder);
    app.create_new_project();
    const QList<message_box::Shown> errors = hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("Project Creation Error"));
    // The end of the message comes from the failed step and may vary, so only the start is
    // compared.
    QVERIFY2(errors.first().text.startsWith(QStringLiteral("Failed to create new project: Cannot replace ")),
             qPrintable(errors.first().text));
    // The open project stays open, the folder keeps its file, and no built file is left over.
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, study);
    QCOMPARE(read_file(folder + QStringLiteral("/kept.txt")), QByteArray("kept"));
    // Lists files only, so the folder itself does not appear.
    QCOMPARE(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("study.db")});
    app.close_project();
    // The study keeps its content through the failed attempt and a normal close.
    QCOMPARE(file_project_name(study), QStringLiteral("Old study"));
}

void TestProjectLifecycle::refused_file_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another program's tables")
        << "foreign" << "odd.db is not a Tolvane project file (it holds the tables of another program).";
    // A settings table with a version in it, but with other column names: the table's name alone
    // must not pass for a project.
    QTest::newRow("another program's settings")
        << "foreign settings" << "odd.db is not a Tolvane project file (it holds the tables of another program).";
    QTest::newRow("read-only") << "read-only"
                               << "The file odd.db is read-only. Tolvane writes every edit straight into the project "
                                  "file, so it can only open a file it may change.";
    QTest::newRow("locked") << "locked" << "The file odd.db is locked by another program. Close it there and try again.";
}

void TestProjectLifecycle::refused_file()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    const QString other = make_project(env, QStringLiteral("other.db"));
    const QString odd = env.path(QStringLiteral("odd.db"));
    // Declared out here because the lock has to last until the open attempt is over; it stays
    // unused in the other rows.
    Connection holder;
    if (kind == QStringLiteral("foreign")) {
        Connection c = Connection::open(odd);
        c.execute_script(QStringLiteral("CREATE TABLE inventory (tag TEXT); INSERT INTO inventory VALUES ('P-101');"));
        c.close();
    } else if (kind == QStringLiteral("foreign settings")) {
        Connection c = Connection::open(odd);
        c.execute_script(QStringLiteral("CREATE TABLE settings (name TEXT, setting TEXT); "
                                        "INSERT INTO settings VALUES ('version', '1.0');"));
        c.close();
    } else {
        // An older study, so that an upgrade prompt and a backup would show if nothing refused it.
        make_project(env, QStringLiteral("odd.db"), OLD_VERSION);
        if (kind == QStringLiteral("read-only")) {
            QVERIFY(QFile::setPermissions(odd, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else {
            holder = Connection::open(odd);
            // Takes the write lock at once instead of at the first change. The transaction is
            // never committed, so closing the connection later undoes the update.
            holder.execute_script(QStringLiteral("BEGIN IMMEDIATE"));
            exec(holder, QStringLiteral("UPDATE project_info SET project_name = 'elsewhere' WHERE id = 1"));
        }
    }
    // Taken once the file is set up, locked or write-protected as the row demands, so a difference
    // later can only come from the application.
    const QByteArray before = read_file(odd);
    message_box::TestHook hook;
    UpgradeDialogAnswerer answerer(UpgradeDialogAnswerer::Answer::Upgrade);
    ReviewApp app;
    open_with_dialog(app, hook, other);
    hook.clear_shown();

    open_with_dialog(app, hook, odd);
    const QList<message_box::Shown> errors = hook.shown_of(Kind::Critical);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().title, QStringLiteral("Project Open Error"));
    QCOMPARE(errors.first().text, QStringLiteral("Failed to open project: ") + reason);
    // The file has to be refused before the upgrade question: a prompt for a file that cannot be
    // written would lead nowhere.
    QCOMPARE(answerer.seen, 0);
    // The other project was open until then and is not brought back.
    verify_no_project(app);
    QCOMPARE(read_file(odd), before);
    QVERIFY(backups(env).isEmpty());
    holder.close();
    // Makes the file writable again, as a read-only file cannot be deleted on Windows when the
    // temporary folder is cleared.
    QFile::setPermissions(odd, QFile::ReadOwner | QFile::WriteOwner);
}

void TestProjectLifecycle::typed_name_gets_extension_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new, no extension") << "action_new" << "Plant" << "Plant.db";
    // The dot belongs to the folder. Looking for a dot in the whole path would take the name as
    // complete and leave it without an extension.
    QTest::newRow("new, dotted folder") << "action_new" << "unit.2/Plant" << "unit.2/Plant.db";
    // A name with an extension of its own is kept, even if it is not the usual one.
    QTest::newRow("new, own extension") << "action_new" << "Plant.sqlite" << "Plant.sqlite";
    QTest::newRow("save as, no extension") << "action_save_as" << "Copy" << "Copy.db";
    QTest::newRow("save as, with extension") << "action_save_as" << "Copy.db" << "Copy.db";
}

void TestProjectLifecycle::typed_name_gets_extension()
{
    QFETCH(QString, action);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    QVERIFY(QDir().mkpath(env.path(QStringLiteral("unit.2"))));
    const QString original = make_project(env, QStringLiteral("original.db"));
    message_box::TestHook hook;
    ReviewApp app;
    // Save As needs an open project; New does not.
    if (action == QStringLiteral("action_save_as"))
        open_with_dialog(app, hook, original);

    hook.answer_file(env.path(typed));
    app.findChild<QAction*>(action)->trigger();
    QVERIFY(hook.shown_of(Kind::Critical).isEmpty());
    QVERIFY(app.has_project());
    QCOMPARE(*app.project_db_file, env.path(expected));
    // The recent list has to hold the completed name, or the entry would lead to a file that does
    // not exist.
    QCOMPARE(get_recent_files(app.db_connection).value(0), env.path(expected));
    QVERIFY(QFileInfo(env.path(expected)).isFile());
    // No file may appear under the name as typed, neither instead of the completed one nor beside
    // it.
    if (expected != typed)
        QVERIFY(!QFileInfo::exists(env.path(typed)));
}

void TestProjectLifecycle::file_dialogs_start_in_last_folder()
{
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    QVERIFY(QDir().mkpath(env.path(QStringLiteral("first"))));
    QVERIFY(QDir().mkpath(env.path(QStringLiteral("second"))));
    const QString first = make_project(env, QStringLiteral("first/a.db"));
    message_box::TestHook hook;
    ReviewApp app;
    // Read once the window is up, so keys written at start-up are not taken for new ones.
    const QStringList settings_before = settings_keys();

    // At first: the user's documents folder (or home), not the program's folder or the working folder.
    open_with_dialog(app, hook, first);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Some systems have no documents folder; the home folder then takes its place.
    const QString expected_start = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    const QString start = hook.shown_of(Kind::OpenFile).value(0).directory;
    QCOMPARE(start, expected_start);
    QVERIFY(start != QCoreApplication::applicationDirPath());

    // Then wherever the last file was chosen, in any of the dialogs.
    hook.answer_file(env.path(QStringLiteral("second/b")));
    app.save_as_project();
    // The folder of the file opened before. This dialog's own choice counts only from the next one
    // on.
    QCOMPARE(hook.shown_of(Kind::SaveFile).value(0).directory, env.path(QStringLiteral("first")));
    hook.cancel_file();
    app.create_new_project();
    // Index 1 is the second save dialog, the one for the new project; it starts where Save As put
    // its file.
    QCOMPARE(hook.shown_of(Kind::SaveFile).value(1).directory, env.path(QStringLiteral("second")));
    hook.cancel_file();
    app.open_project(); // a cancelled dialog changes nothing
    // The cancelled dialog before this one did not move the folder.
    QCOMPARE(hook.shown_of(Kind::OpenFile).value(1).directory, env.path(QStringLiteral("second")));
    // Still the copy made by Save As, with its extension completed.
    QCOMPARE(*app.project_db_file, env.path(QStringLiteral("second/b.db")));

    // Kept for this run only: nothing new in the per-user settings.
    QCOMPARE(settings_keys(), settings_before);
}

void TestProjectLifecycle::save_dialog_completes_extension_before_asking_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new name") << false;
    QTest::newRow("name of an existing file") << true;
}

void TestProjectLifecycle::save_dialog_completes_extension_before_asking()
{
    // The real dialog, not the test hook: it must ask about the file under its completed name.
    QFETCH(bool, existing);
    test::TempEnvironment env(test::TempEnvironment::Assets::None);
    // With a file under the completed name, the typed name "Plant" is free but "Plant.db" is not,
    // so the dialog has to complete it before it checks.
    if (existing)
        write_file(env.path(QStringLiteral("Plant.db")), "old");
    QString asked;
    QTimer driver;
    // save_file_name() blocks until its dialog closes, so the dialog is worked from a timer that
    // keeps firing in its event loop.
    connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The question about replacing lies on top of the file dialog and is then the active modal
        // window, so one handler serves both.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The edit is empty only before the name is typed, so later ticks do not fill it in
            // and accept a second time.
            if (name && name->text().isEmpty()) {
                name->setText(QStringLiteral("Plant"));
                // Queued, so this handler has returned before accept() runs. Accepting may open
                // the question and wait for it, and it takes a later tick to answer.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        }
    });
    driver.start(20);
    const QString chosen = message_box::save_file_name(nullptr, QStringLiteral("Create New Project"),
                                                       QStringLiteral("Database Files (*.db)"), env.root());
    driver.stop();
    QCOMPARE(chosen, env.path(QStringLiteral("Plant.db")));
    // For a new name no question appears and the text stays empty; for an existing file it has to
    // name Plant.db.
    QCOMPARE(asked.contains(QStringLiteral("Plant.db")), existing);
    // The real dialog records the chosen folder just as the answers of the hook do.
    QCOMPARE(message_box::start_folder(), env.root());
}

TOLVANE_TEST_MAIN(TestProjectLifecycle)
#include "test_project_lifecycle.moc"
