#pragma once

#include "widgets/cell_edit_delegate.h"

namespace tolvane {

// A single-line, spell-checked cell whose Enter commits and opens the same column of the row below,
// and on the last row just closes: it never adds a row, because the pane decides how many rows it
// has (the categories up to their limit, the criteria one per consequence level). Tab, focus loss
// and Escape behave as in every other text cell.
class CategoryEnterDelegate final : public CellEditDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CategoryEnterDelegate)

public:
    explicit CategoryEnterDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool _commit_and_move_down(QWidget* editor);
};

} // namespace tolvane
