// The Review page's keyboard: Tab between the six tables, Enter down a row, and the text size with
// its slider, shortcuts and Ctrl+wheel.
#include "views/review_manager.h"

#include "views/review_pick_list.h"
#include "views/review_risk_panel.h"
#include "views/review_text_size_bar.h"
#include "widgets/blank_row_table.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <QWheelEvent>

namespace tolvane {

bool ReviewManager::_advance_table(QTableWidget* table, bool forward)
{
    _guard("_advance_table", [&] {
        const std::optional<Sheet> from = _sheet_of(table);
        if (!from)
            return;
        const int step = forward ? 1 : SHEET_COUNT - 1;
        const auto target = static_cast<Sheet>((static_cast<int>(*from) + step) % SHEET_COUNT);

        if (forward && *from == Sheet::Notes) {
            table->clearSelection();
            table->selectionModel()->clearCurrentIndex();
        }
        if (forward && *from == Sheet::Deviations) {
            const BlankRowTable* rows = _sheet(Sheet::Deviations).rows;
            const std::optional<int> row = rows->selected_row();
            const std::optional<qint64> id = row ? rows->row_id(*row) : std::nullopt;
            if (id && id != current_deviation_id_)
                _activate_deviation(*id);
            // Straight into the first cause, with everything under it shown; a deviation without
            // causes yet goes to the blank row, ready for typing the first one.
            const WorksheetTable& causes = _sheet(Sheet::Causes);
            if (!causes.rows->selected_row() && causes.table->rowCount() > 0)
                causes.table->setCurrentCell(causes.rows->row_id(0) ? 0 : causes.table->rowCount() - 1,
                                             causes.editable_column);
        }
        if (forward && *from == Sheet::Causes) {
            const BlankRowTable* rows = _sheet(Sheet::Causes).rows;
            const std::optional<int> row = rows->selected_row();
            const std::optional<qint64> id = row ? rows->row_id(*row) : std::nullopt;
            if (id && id != current_cause_id_)
                _activate_cause(*id);
        }

        const WorksheetTable& to = _sheet(target);
        to.table->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (target == Sheet::Deviations || target == Sheet::Causes)
            return;
        // Ready for typing the next entry: the blank row's text cell, not yet in editing.
        if (to.table->rowCount() > 0)
            to.table->setCurrentCell(to.table->rowCount() - 1, to.editable_column);
    });
    return true;
}

bool ReviewManager::_advance_row(QTableWidget* table)
{
    _guard("_advance_row", [&] {
        const std::optional<Sheet> sheet = _sheet_of(table);
        if (!sheet)
            return;
        const WorksheetTable& s = _sheet(*sheet);
        const int row = table->currentRow();
        const int next = row + 1;
        if (row < 0 || next >= table->rowCount())
            return;
        table->setCurrentCell(next, s.editable_column);
        // Stored rows are only selected, so a stray Enter never opens an entry for editing.
        if (s.rows->is_blank_row(next))
            table->edit(table->model()->index(next, s.editable_column));
    });
    return true;
}

void ReviewManager::zoom_in()
{
    text_size_bar_->zoom_in();
}

void ReviewManager::zoom_out()
{
    text_size_bar_->zoom_out();
}

void ReviewManager::apply_text_size(int pt)
{
    _guard("apply_text_size", [&] {
        text_size_bar_->show_size(pt);
        const QString table_style =
            TABLE_STYLE + QStringLiteral(" QTableWidget { font-size: %1pt; }").arg(pt) +
            QStringLiteral(" QTableWidget::item:selected:!active { background-color: #cfe2f3; color: black; }");
        for (const WorksheetTable& s : sheets_) {
            s.table->setStyleSheet(table_style);
            s.table->resizeRowsToContents();
        }
        const QString list_style = CHECKBOX_LIST_STYLE + QStringLiteral(" QListWidget::item { font-size: %1pt; }").arg(pt);
        for (const WorksheetTable& s : sheets_)
            if (s.list)
                s.list->set_text_size(list_style, pt);
        QFont font = description_box_->font();
        font.setPointSize(pt);
        description_box_->setFont(font);
        ReviewTextSizeBar::store_size(pt);
    });
}

bool ReviewManager::_is_inside_review_tab(const QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && review_tab_ && (widget == review_tab_ || review_tab_->isAncestorOf(widget));
}

bool ReviewManager::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the whole application too, so this runs for every event: type first.
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() == Qt::ControlModifier && _is_inside_review_tab(watched)) {
            if (wheel->angleDelta().y() > 0)
                zoom_in();
            else
                zoom_out();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        const std::optional<Sheet> sheet = _sheet_of(watched);
        if (!sheet)
            break;
        QTableWidget* table = _sheet(*sheet).table;
        // Keys inside an open cell editor are the delegate's: there the editor has the focus.
        if (QApplication::focusWidget() != table)
            break;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (modifiers & Qt::ShiftModifier)))
            return _advance_table(table, false);
        if (key->key() == Qt::Key_Tab && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
            return _advance_table(table, true);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
            return _advance_row(table);
        // Ctrl+F to the table's search box, then Tab into its pick list and Space to tick: the
        // lists too can be used without the mouse.
        if (key->matches(QKeySequence::Find) && _sheet(*sheet).list) {
            QLineEdit* search = _sheet(*sheet).list->search_box();
            search->setFocus(Qt::ShortcutFocusReason);
            search->selectAll();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return PageManager::eventFilter(watched, event);
}

} // namespace tolvane
