#include "app/startup.h"

#include <QApplication>
#include <QSplashScreen>

int main(int argc, char* argv[])
{
    // Colours and fonts come from our own palette, not the desktop; this only takes full effect
    // before the application object exists.
    QGuiApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    QSplashScreen* splash = tolvane::create_splash();
    return tolvane::run(&app, splash);
}
