/*
 * Supplies the drop-down editor for table cells and the Enter key handling that walks from cell to
 * cell. The view creates, fills and places the editor when a cell opens, and the chosen text goes
 * back into the model as edit data on commit. On Enter the delegate ends the running edit itself
 * before it opens the next cell.
 */
#include "widgets/risk_ranking/matrix_combo_delegate.h"

#include "widgets/scroll_safe_combo_box.h"
#include "widgets/ui_log.h"

#include <QKeyEvent>
#include <QTableWidget>

namespace tolvane {

MatrixComboDelegate::MatrixComboDelegate(QObject* parent)
    : CellEditDelegate(parent)
{
}

QStringList MatrixComboDelegate::options() const
{
    return QStringList{QString()} + labels_;
}

QWidget* MatrixComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    try {
        auto* combo = new ScrollSafeComboBox(parent);
        combo->addItems(options());
        _track_editor(combo, index);
        return combo;
    } catch (const std::exception& e) {
        log_delegate_error("createEditor", e);
        return nullptr;
    }
}

void MatrixComboDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    try {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (!combo)
            return;
        const int found = combo->findText(index.data(Qt::EditRole).toString(), Qt::MatchExactly);
        // A text that is not among the labels selects index 0, the empty entry.
        combo->setCurrentIndex(found >= 0 ? found : 0);
    } catch (const std::exception& e) {
        log_delegate_error("setEditorData", e);
    }
}

void MatrixComboDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    try {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
    } catch (const std::exception& e) {
        log_delegate_error("setModelData", e);
    }
}

void MatrixComboDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The cells stretch to fill the pane; the drop-down keeps a usable height centred in its cell.
    QRect rect = option.rect;
    const int height = qMax(rect.height(), 0);
    // A cell 60 high with a size hint of 24 gets an editor 24 high, moved down by (60 - 24) / 2 =
    // 18. A cell 20 high is filled completely, with no shift.
    const int wanted = qMin(height, editor->sizeHint().height());
    rect.setTop(rect.top() + (height - wanted) / 2);
    rect.setHeight(wanted);
    editor->setGeometry(rect);
}

bool MatrixComboDelegate::eventFilter(QObject* object, QEvent* event)
{
    try {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress && is_enter_key(static_cast<QKeyEvent*>(event)))
            return _commit_and_move_on(editor);
        return QStyledItemDelegate::eventFilter(object, event);
    } catch (const std::exception& e) {
        log_delegate_error("eventFilter", e);
        return false;
    }
}

bool MatrixComboDelegate::_commit_and_move_on(QWidget* editor)
{
    QTableWidget* table = _table_of(editor);
    // Table and cell are looked up while the editor is still open, because closeEditor lets the
    // view dispose of it.
    const TableCell edited = _editor_cell(editor);
    // The commit has to come before the close, or the choice would be lost. NoHint keeps the view
    // from moving on by itself, as the next cell is chosen below.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (!table || edited.row < 0)
        return true;
    // In a table of 3 rows and 4 columns, (1, 1) leads to (1, 2), (1, 3) to (2, 0), and (2, 3)
    // stays.
    TableCell next = edited;
    if (edited.column + 1 < table->columnCount())
        next = {edited.row, edited.column + 1};
    else if (edited.row + 1 < table->rowCount())
        next = {edited.row + 1, 0};
    // On the last cell the same cell stays current and opens again.
    open_cell_editor(table, next);
    return true;
}

} // namespace tolvane
