#pragma once

#include "widgets/cell_edit_delegate.h"

#include <QStringList>

namespace tolvane {

// The drop-down of a risk matrix cell: an empty entry (no severity) followed by the severity labels
// in order. Enter commits and opens the next cell to the right, wrapping to the first column of the
// next row; on the last cell it stays there. The editor opens on the cell it lands on. It never adds
// rows or columns.
class MatrixComboDelegate final : public CellEditDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MatrixComboDelegate)

public:
    explicit MatrixComboDelegate(QObject* parent = nullptr);

    // The severity labels, in order; the empty entry is always offered first.
    void set_severity_labels(const QStringList& labels) { labels_ = labels; }
    QStringList options() const;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool _commit_and_move_on(QWidget* editor);

    QStringList labels_;
};

} // namespace tolvane
