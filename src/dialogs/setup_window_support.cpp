/*
 * Moves a window so that its centre meets that of its parent's frame or the primary screen, and
 * leaves it in place when neither gives an area.
 */
#include "dialogs/setup_window_support.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace tolvane {

void centre_window_over(QWidget* window, QWidget* parent)
{
    QRect area;
    if (parent)
        area = parent->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace tolvane
