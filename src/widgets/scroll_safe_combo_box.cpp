/*
 * Marks each wheel event as ignored, which makes Qt offer it to the parent.
 */
#include "widgets/scroll_safe_combo_box.h"

#include <QWheelEvent>

namespace tolvane {

ScrollSafeComboBox::ScrollSafeComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

void ScrollSafeComboBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

} // namespace tolvane
