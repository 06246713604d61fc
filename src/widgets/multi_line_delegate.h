#pragma once

#include "widgets/cell_edit_delegate.h"

namespace tolvane {

// A multi-line, spell-checked text cell edited in a growing editor. Shift+Enter breaks the line,
// Enter commits and opens the next editable cell, Tab goes to the page's handler. While the editor
// grows or closes (just after), rowSizeHintChanged asks for the row to be resized (pages connect it to the
// table's resizeRowToContents).
class MultiLineDelegate final : public CellEditDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MultiLineDelegate)

public:
    static constexpr int DOCUMENT_MARGIN = 2;
    static constexpr int MINIMUM_HEIGHT = 24;

    explicit MultiLineDelegate(QObject* parent = nullptr, TabHandler on_tab = {});

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // The wrapped text's height at the cell's width (the open editor's, while one is open), at least
    // 24 pixels.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The text wrapped at word boundaries, and inside a word wider than the cell, never elided.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void rowSizeHintChanged(int row);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void _editor_closed(int row) override;

private:
    QSize _text_size_hint(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace tolvane
