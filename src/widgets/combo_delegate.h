#pragma once

#include "widgets/cell_edit_delegate.h"

#include <QStringList>

namespace tolvane {

// A cell edited with a plain combo box of fixed option texts. Enter commits and opens the cell to the
// right, wrapping to `wrap_column` of the next row (of the same row at the end); it never adds rows.
// The attendance table wraps to column 2, its first combo column; the risk matrix to column 0.
class ComboDelegate final : public CellEditDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComboDelegate)

public:
    static constexpr int DEFAULT_WRAP_COLUMN = 2;

    explicit ComboDelegate(const QStringList& options, QObject* parent = nullptr, int wrap_column = DEFAULT_WRAP_COLUMN);

    const QStringList& options() const { return options_; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool _commit_and_move_right(QWidget* editor);

    QStringList options_;
    int wrap_column_;
};

} // namespace tolvane
