// Grabs the screen with each Setup window and maintenance dialog open over the main window, on a
// small sample study: a quick way to look at them as a user sees them. Run under
//   xvfb-run -s "-screen 0 1280x800x24" build/tools/setup_shots --out DIR
#include "app/review_app.h"
#include "app/startup.h"
#include "core/connection.h"
#include "core/db_operations.h"
#include "core/paths.h"
#include "core/project_files.h"
#include "dialogs/restore_defaults_dialog.h"
#include "views/project_manager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace tolvane;

namespace {

// Handles pending events several times over, since one event can post more.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

// Grabs the whole screen rather than one widget, so that a dialog and the main window behind it
// appear in the same picture.
void grab_screen(const QString& file)
{
    settle();
    QApplication::primaryScreen()->grabWindow(0).save(file);
}

// Runs `open`, which shows a modal dialog; `act` runs on the dialog, the screen is grabbed, and the
// dialog is closed.
void shoot_modal(const QString& file, const std::function<void()>& open, const std::function<void(QWidget*)>& act = {})
{
    // The timer has to be started before open(), which blocks while the dialog is up; the dialog's
    // own event loop then fires it. The steps follow at about 300 ms for the action, 600 ms for
    // the grab and 700 ms for the close. `file` and `act` are captured by value, so the callbacks
    // do not depend on this call's arguments.
    QTimer::singleShot(300, [file, act] {
        // With no modal dialog up there is nothing to grab or close, so no file is written.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // `act` must return promptly: the grab is scheduled only after it, so a blocking question
        // opened directly inside it would hold everything up.
        if (act)
            act(modal);
        // A question opened by the action is grabbed and answered No.
        QTimer::singleShot(300, [file, modal] {
            // If the action opened a question, that is now the active modal widget and differs
            // from `modal`.
            QWidget* top = QApplication::activeModalWidget();
            grab_screen(file);
            if (top && top != modal)
                top->close();
            // The pause lets the question's event loop unwind before the dialog beneath it is
            // closed. With `modal` as context, the call is dropped if the dialog has already been
            // destroyed.
            QTimer::singleShot(100, modal, [modal] { modal->close(); });
        });
    });
    open();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    configure_application(app);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("dir")});
    parser.process(app);
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty()) {
        std::fprintf(stderr, "setup_shots: --out is required\n");
        return 2;
    }
    QDir().mkpath(out);

    QTemporaryDir data;
    // The settings path and data root are redirected before ReviewApp is constructed, keeping the
    // user's own data out of the run.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, data.path() + QStringLiteral("/settings"));
    set_data_root(data.path());
    QDir(data.path()).mkpath(QStringLiteral("data"));
    ReviewApp window;
    if (window.startup_failed())
        return 1;
    // Gives the clients window a row to show. It runs after startup and writes to the temporary
    // main database.
    window.db_connection.execute_script(
        QStringLiteral("INSERT INTO clients (short_name, full_name, address, contact_person, email, phone) VALUES "
                       "('Harbor Gas', 'Harbor Gas Processing Co.', '220 Terminal Way\nBay City', 'Lee Okafor', "
                       "'l.okafor@harborgas.example',"
                       " '+1 555 0100')"));
    window.resize(1280, 800);
    window.show();
    const QString study = data.path() + QStringLiteral("/sample.db");
    Connection project = open_project_file(study, {});
    apply_new_project_defaults(window.db_connection, project);
    const qint64 node = insert_node(project, QStringLiteral("Node 1"), QString()).value_or(0);
    insert_node_deviation(project, node, QStringLiteral("High Flow"));
    insert_participant(project, QStringLiteral("Ann Smith"), QString(), QString(), QString(), QString());
    // Closed before the window opens the same file.
    project.close();
    window._open_recent_file(study);
    settle();

    const auto trigger = [&](const char* name) { window.findChild<QAction*>(QLatin1StringView(name))->trigger(); };
    // These actions must return with their window still open, because the grab follows directly;
    // modal dialogs go through shoot_modal instead.
    for (const char* name : {"action_clients", "action_review_type", "action_deviations"}) {
        trigger(name);
        // Dropping the first 7 characters, "action_", turns action_clients into clients.png.
        grab_screen(QStringLiteral("%1/%2.png").arg(out, QString::fromLatin1(name).mid(7)));
        // Closes what the action opened, so it does not show up in the next picture.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &window && top->isVisible())
                top->close();
        settle();
    }
    shoot_modal(QStringLiteral("%1/restore_defaults.png").arg(out), [&] { trigger("action_restore_defaults"); });
    shoot_modal(
        QStringLiteral("%1/restore_confirm.png").arg(out), [&] { trigger("action_restore_defaults"); },
        [](QWidget* modal) {
            auto* dialog = qobject_cast<RestoreDefaultsDialog*>(modal);
            if (!dialog)
                return;
            dialog->choice_box(QStringLiteral("client"))->setChecked(true);
            dialog->choice_box(QStringLiteral("review_types"))->setChecked(true);
            dialog->list_box(1)->setChecked(true);
            dialog->list_box(4)->setChecked(true);
            // restore() is put off to the event loop so that this callback returns first and
            // shoot_modal can schedule its grab. Called directly, its confirmation question would
            // block that.
            QTimer::singleShot(0, dialog, [dialog] { dialog->restore(); });
        });
    shoot_modal(QStringLiteral("%1/clear_project.png").arg(out), [&] { trigger("action_clear_project_file"); });
    window.close();
    return 0;
}
