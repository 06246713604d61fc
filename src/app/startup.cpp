/*
 * Brings the application up: fixed style and palette, optional splash screen, main window, event
 * loop. The splash may be null throughout, and it deletes itself on closing, so run follows it
 * through a guarded pointer. run works with the application it is given, an existing instance or
 * one it creates.
 */
#include "app/startup.h"

#include "app/review_app.h"
#include "core/error_log.h"
#include "core/paths.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QStyleFactory>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shobjidl.h>
#endif

namespace tolvane {

// Setting a role without a group sets it for all groups, so the Disabled entries must come last.
// Text, for example, becomes black everywhere and then grey 128 when disabled; in the reverse
// order disabled text would be black.
QPalette light_palette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::AlternateBase, QColor(240, 240, 240));
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Button, QColor(240, 240, 240));
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(0, 0, 255));
    palette.setColor(QPalette::Highlight, QColor(0, 120, 215));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    // A field that cannot be typed into must look it: grey ground, grey text.
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(240, 240, 240));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    return palette;
}

void configure_application(QApplication& app)
{
    // Takes full effect only before the application object exists; main() calls it there too.
    QGuiApplication::setDesktopSettingsAware(false);
    // The application takes ownership of the style object, so it is not deleted here.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(light_palette());
}

// Returns null if the image cannot be loaded; start-up then goes on without a splash.
QSplashScreen* create_splash()
{
    const QPixmap image(resource_path(QStringLiteral("assets/Nimbologo.jpg")));
    if (image.isNull())
        return nullptr;
    auto* splash = new QSplashScreen(image.scaledToWidth(480, Qt::SmoothTransformation), Qt::WindowStaysOnTopHint);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    show_splash_message(splash, QStringLiteral("Loading..."));
    return splash;
}

void show_splash_message(QSplashScreen* splash, const QString& text)
{
    if (!splash)
        return;
    splash->showMessage(text, Qt::AlignBottom | Qt::AlignHCenter, Qt::black);
    // The event loop is not running yet during start-up, so pending events are handled here to
    // keep the splash painted. Other waiting events are delivered too.
    QCoreApplication::processEvents();
}

void set_windows_app_user_model_id()
{
#ifdef Q_OS_WIN
    const HRESULT result = SetCurrentProcessExplicitAppUserModelID(L"tolvane.safetyreview.manager.25.11");
    // A failure is only noted and start-up continues. The code is written as eight zero-padded hex
    // digits of its unsigned value, so E_INVALIDARG reads 0x80070057.
    if (FAILED(result))
        write_diagnostic_line(QStringLiteral("Could not set Windows AppUserModelID: HRESULT 0x%1")
                              .arg(static_cast<quint32>(result), 8, 16, QLatin1Char('0')));
#endif
}

int run(QApplication* app, QSplashScreen* splash)
{
    // QApplication keeps references to argc and argv, so they must outlive it; hence static
    // storage.
    static int argc = 1;
    static char name[] = "tolvane";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> owned;
    if (!app)
        app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        owned = std::make_unique<QApplication>(argc, argv);
        app = owned.get();
    }

    configure_application(*app);
    set_windows_app_user_model_id();

    // The window closes the splash itself before any dialog it shows during construction.
    QPointer<QSplashScreen> guarded_splash(splash);
    ReviewApp window(guarded_splash);
    // Returns exit code 1 without showing the window or entering the event loop.
    if (window.startup_failed())
        return 1;
    window.showMaximized();
    // Null by now if the window's constructor closed the splash; otherwise it closes once the
    // window is shown.
    if (guarded_splash)
        guarded_splash->finish(&window);
    return app->exec();
}

} // namespace tolvane
