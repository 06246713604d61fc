#pragma once

#include <QHeaderView>

namespace tolvane {

// A horizontal header drawing a 20 by 20 pixel checkbox centred in section 0: checked, unchecked or
// partly checked. A press on section 0 unchecks it when it was checked and checks it otherwise,
// then signals the new state so the page can set every row to it.
class CheckBoxHeader final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckBoxHeader)

public:
    explicit CheckBoxHeader(QWidget* parent = nullptr);

    Qt::CheckState state() const { return state_; }
    // Repaints; raises no signal.
    void set_state(Qt::CheckState state);
    // All checked gives checked, none unchecked, a mix partly checked; an empty list changes nothing.
    void update_from(const QList<bool>& rows);

signals:
    void toggled(bool checked);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Qt::CheckState state_ = Qt::Checked;
};

} // namespace tolvane
