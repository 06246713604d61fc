#include "widgets/register_table.h"

#include <QHeaderView>
#include <QResizeEvent>

#include <algorithm>

namespace tolvane {

RegisterTable::RegisterTable(QWidget* parent) : QTableWidget(parent) {}

void RegisterTable::set_column_weights(const QList<int>& weights)
{
    weights_ = weights;
    applied_width_ = -1;
    _apply_column_weights();
}

void RegisterTable::_apply_column_weights()
{
    if (weights_.isEmpty())
        return;
    QHeaderView* header = horizontalHeader();
    int total = 0;
    int fixed = 0;
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column))
            continue;
        const int weight = weights_.value(column, 1);
        total += weight;
        if (weight == 0)
            fixed += header->sectionSize(column);
    }
    const int width = viewport()->width() - fixed;
    // Re-measuring every row of a long register is the costly part: only a new width needs it.
    if (total <= 0 || width <= 0 || width == applied_width_)
        return;
    applied_width_ = width;
    int used = 0;
    int last = -1;
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column) || weights_.value(column, 1) == 0)
            continue;
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const int share = width * weights_.value(column, 1) / total;
        header->resizeSection(column, share);
        used += share;
        last = column;
    }
    // The rounding remainder goes to the last column, so the columns end at the table's edge.
    if (last >= 0)
        header->resizeSection(last, header->sectionSize(last) + width - used);
    resizeRowsToContents();
}

void RegisterTable::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    _apply_column_weights();
}

void RegisterTable::updateEditorGeometries()
{
    QTableWidget::updateEditorGeometries();
    // Only rows in view: the view hides the widgets of the others, and a long register has many.
    const int first = std::max(0, rowAt(0));
    const int below = rowAt(viewport()->height() - 1);
    const int last = below < 0 ? rowCount() - 1 : below;
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            QWidget* widget = cellWidget(row, column);
            if (!widget)
                continue;
            const QRect cell = visualRect(model()->index(row, column));
            const int height = std::min(cell.height(), widget->sizeHint().height());
            widget->setGeometry(cell.x(), cell.y() + (cell.height() - height) / 2, cell.width(), height);
        }
    }
}

} // namespace tolvane
