#pragma once

#include <QPalette>

class QApplication;
class QSplashScreen;
class QString;

namespace tolvane {

// The fixed light palette, so the program looks the same whatever the desktop's theme.
QPalette light_palette();
// Fusion style, the light palette and no colours or fonts taken from the desktop.
void configure_application(QApplication& app);

// The splash image scaled to 480 pixels wide, shown on top with "Loading..."; null when the image
// does not load. It deletes itself once closed.
QSplashScreen* create_splash();
// Writes a start-up message bottom-centred in black and lets the splash paint it.
void show_splash_message(QSplashScreen* splash, const QString& text);

// Windows only: groups the program's windows under its own taskbar identity.
void set_windows_app_user_model_id();

// Configures the application, builds and shows the main window, finishes the splash and runs the
// event loop. Gives the event loop's exit code, or 1 when the main window could not start.
// Creates the application object when none is given and none exists.
int run(QApplication* app, QSplashScreen* splash);

} // namespace tolvane
