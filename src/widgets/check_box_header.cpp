/*
 * Keeps one check state and paints it as a box over section 0 of a horizontal header. State comes
 * in two ways: a press on that section flips it and tells the page through toggled, while
 * update_from derives it from the rows silently, so refreshing the header from the page does not
 * set off another toggle.
 */
#include "widgets/check_box_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace tolvane {

namespace {

constexpr int BOX = 20;

} // namespace

CheckBoxHeader::CheckBoxHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
}

void CheckBoxHeader::set_state(Qt::CheckState state)
{
    state_ = state;
    viewport()->update();
}

void CheckBoxHeader::update_from(const QList<bool>& rows)
{
    if (rows.isEmpty())
        return;
    const auto checked = static_cast<qsizetype>(std::count(rows.begin(), rows.end(), true));
    // With three rows, 3 true gives Checked, 0 gives Unchecked and 2 gives PartiallyChecked. An
    // empty list must return earlier, since 0 == 0 would read as Checked.
    set_state(checked == rows.size() ? Qt::Checked : checked == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
}

void CheckBoxHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logical_index);
    // Undoes painter changes made by the base drawing before the box goes on top.
    painter->restore();
    if (logical_index != 0)
        return;
    QStyleOptionButton option;
    option.rect = QRect(rect.x() + (rect.width() - BOX) / 2, rect.y() + (rect.height() - BOX) / 2, BOX, BOX);
    option.state = QStyle::State_Enabled | (state_ == Qt::Checked     ? QStyle::State_On
                                            : state_ == Qt::Unchecked ? QStyle::State_Off
                                                                      : QStyle::State_NoChange);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter);
}

void CheckBoxHeader::mousePressEvent(QMouseEvent* event)
{
    if (logicalIndexAt(event->position().toPoint()) == 0) {
        // A partly checked header goes to Checked first, so clearing a mixed column takes two
        // presses.
        set_state(state_ == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        emit toggled(state_ == Qt::Checked);
        return;
    }
    QHeaderView::mousePressEvent(event);
}

} // namespace tolvane
