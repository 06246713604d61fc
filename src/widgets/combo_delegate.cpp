/*
 * Edits table cells through a combo box of fixed texts. The view calls createEditor, setEditorData
 * and, on commit, setModelData; the editor is tracked at creation so that the Enter path can later
 * find its table and cell. Enter is taken over here and other events go to QStyledItemDelegate.
 * Each override catches standard exceptions and logs them, because Qt does not support exceptions
 * leaving its event handling.
 */
#include "widgets/combo_delegate.h"

#include "widgets/ui_log.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QTableWidget>

namespace tolvane {

ComboDelegate::ComboDelegate(const QStringList& options, QObject* parent, int wrap_column)
    : CellEditDelegate(parent)
    , options_(options)
    , wrap_column_(wrap_column)
{
}

QWidget* ComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    try {
        auto* combo = new QComboBox(parent);
        combo->addItems(options_);
        _track_editor(combo, index);
        return combo;
    } catch (const std::exception& e) {
        log_delegate_error("createEditor", e);
        return nullptr;
    }
}

void ComboDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    try {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (!combo)
            return;
        // A value that is not an option leaves the first option shown.
        const int found = combo->findText(index.data(Qt::EditRole).toString());
        combo->setCurrentIndex(found >= 0 ? found : 0);
    } catch (const std::exception& e) {
        log_delegate_error("setEditorData", e);
    }
}

void ComboDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    try {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
    } catch (const std::exception& e) {
        log_delegate_error("setModelData", e);
    }
}

bool ComboDelegate::eventFilter(QObject* object, QEvent* event)
{
    try {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress && is_enter_key(static_cast<QKeyEvent*>(event)))
            return _commit_and_move_right(editor);
        return QStyledItemDelegate::eventFilter(object, event);
    } catch (const std::exception& e) {
        log_delegate_error("eventFilter", e);
        // False lets the event travel on to the combo box.
        return false;
    }
}

bool ComboDelegate::_commit_and_move_right(QWidget* editor)
{
    // Table and cell are both looked up from the editor, so they are read before the commit and
    // close that end it.
    QTableWidget* table = _table_of(editor);
    const TableCell edited = _editor_cell(editor);
    // The commit comes first because the view answers it by calling setModelData, which reads the
    // combo's current text. NoHint on closing keeps the view from choosing a next cell itself.
    emit commitData(editor);
    _close(editor, QAbstractItemDelegate::NoHint);
    if (table && edited.row >= 0)
        open_cell_editor(table, next_cell_wrapping(table, edited, wrap_column_));
    // The key is consumed even when no table or cell was found.
    return true;
}

} // namespace tolvane
