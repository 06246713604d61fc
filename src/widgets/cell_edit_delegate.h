#pragma once

#include "widgets/table_navigation.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

class QFocusEvent;
class QKeyEvent;
class QTableWidget;

namespace tolvane {

// A page's Tab handler: gets the table and true for Tab, false for Shift+Tab; true when it handled
// the key.
using TabHandler = std::function<bool(QTableWidget* table, bool forward)>;

// What the text-cell delegates share: the editing flag, Enter moving on to the next editable cell,
// Tab handed to the page, and focus loss that ends the edit unless it went to a popup such as the
// spelling menu.
class CellEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CellEditDelegate)

public:
    explicit CellEditDelegate(QObject* parent = nullptr, TabHandler on_tab = {});

    // True from the creation of an editor until it is destroyed.
    bool is_editing() const { return open_editors_ > 0; }

protected:
    // Counts the editor as open until it is destroyed; `index` is the cell it edits.
    void _track_editor(QWidget* editor, const QModelIndex& index) const;
    // The cell an editor edits (its last known place once the cell is gone); row -1 when unknown.
    TableCell _editor_cell(const QWidget* editor) const;
    // The editor open on a cell, if any.
    QWidget* _editor_at(const QModelIndex& index) const;
    // The table an editor was opened in.
    QTableWidget* _table_of(const QWidget* editor) const;

    // Closes an editor that its view still shows.
    void _close(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
    // Commits, closes, and opens the next editable cell. Always consumes the key.
    bool _commit_and_advance(QWidget* editor);
    // Tab and Shift+Tab: to the page's handler, else the view's own step to the next cell.
    bool _handle_tab(QWidget* editor, bool forward);
    // Focus leaving the editor: kept open for popups, otherwise committed and closed.
    bool _handle_focus_out(QWidget* editor, const QFocusEvent* event);
    // Called once an editor is gone, with the row it edited.
    virtual void _editor_closed(int row);

    static bool is_enter_key(const QKeyEvent* event);

private:
    struct OpenEditor
    {
        QPersistentModelIndex index;
        int row = -1;
        int column = -1;
    };

    TabHandler on_tab_;
    // Editors are created from const members, hence mutable.
    mutable int open_editors_ = 0;
    mutable QHash<const QWidget*, OpenEditor> editors_;
};

// True when the focus change is to a popup (a context menu, the spelling menu) or stays inside the
// editor, so the edit must not end.
bool focus_stays_with_editor(const QWidget* editor, const QFocusEvent* event);

} // namespace tolvane
