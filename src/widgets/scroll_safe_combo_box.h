#pragma once

#include <QComboBox>

namespace tolvane {

// A combo box that leaves mouse-wheel events to its parent, so turning the wheel over a page scrolls
// the page instead of silently changing a value. Clicks and keys work as usual.
class ScrollSafeComboBox final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScrollSafeComboBox)

public:
    explicit ScrollSafeComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace tolvane
