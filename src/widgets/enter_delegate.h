#pragma once

#include "widgets/cell_edit_delegate.h"

namespace tolvane {

// A single-line, spell-checked text cell. Enter commits and opens the next editable cell (adding a
// row past the end), Tab goes to the page's handler, focus loss commits unless it went to a popup,
// Escape abandons the edit.
class EnterDelegate : public CellEditDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnterDelegate)

public:
    explicit EnterDelegate(QObject* parent = nullptr, TabHandler on_tab = {});

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    // Enter or Return in the editor; the default commits and opens the next editable cell.
    virtual bool _on_enter(QWidget* editor);
};

} // namespace tolvane
