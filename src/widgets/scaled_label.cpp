#include "widgets/scaled_label.h"

#include <QResizeEvent>

namespace tolvane {

ScaledLabel::ScaledLabel(const QPixmap& image, QWidget* parent)
    : QLabel(parent)
    , original_(image)
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without this the label's minimum would be the pixmap it shows, and the window could never
    // shrink below the last scaled image.
    setMinimumSize(1, 1);
    _rescale();
}

void ScaledLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _rescale();
}

void ScaledLabel::_rescale()
{
    if (original_.isNull()) {
        clear();
        return;
    }
    setPixmap(original_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace tolvane
