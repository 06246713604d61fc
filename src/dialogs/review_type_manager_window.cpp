/*
 * Shows the review types of the main database in a table where they can be added, renamed and
 * deleted. Each finished edit is saved at once by _on_item_changed(): a row with an id is updated,
 * a row without one is inserted. After a successful save or delete the window emits
 * review_types_updated() and reloads the whole table, so ids and rows come from the database
 * again. Failures are logged and shown, and skip both steps.
 */
#include "dialogs/review_type_manager_window.h"

#include "core/db_guard.h"
#include "core/db_operations/libraries.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "dialogs/setup_window_support.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/finish_editing.h"
#include "widgets/message_box.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("reviewtype_manager");

} // namespace

// Qt::Window makes this a top-level window even with a parent, which still owns it and deletes it
// along with itself.
ReviewTypeManagerWindow::ReviewTypeManagerWindow(const Connection& main_connection, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , connection_(main_connection)
{
    setObjectName(QStringLiteral("review_type_manager_window"));
    setWindowTitle(QStringLiteral("Review Type Management"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/Tolvane_logo.jpg"))));
    resize(400, 300);

    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("review_type_table"));
    rows_ = new BlankRowTable(table_, {QStringLiteral("ID"), QStringLiteral("Review Type")});
    rows_->enable_header_sorting();
    // The table does not take ownership of a delegate set this way; it is deleted with the table
    // because the table is its parent.
    table_->setItemDelegateForColumn(TYPE_COLUMN, new EnterDelegate(table_));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(table_);

    connect(table_, &QTableWidget::itemChanged, this, &ReviewTypeManagerWindow::_on_item_changed);
    connect(table_, &QWidget::customContextMenuRequested, this, &ReviewTypeManagerWindow::_show_context_menu);

    load_review_types();
    centre_window_over(this, parent);
}

ReviewTypeManagerWindow::~ReviewTypeManagerWindow()
{
    // Dropped while the window is whole: committing from the base destructor would reach our slots.
    discard_open_editors(this);
    // The table is a child and is destroyed later, in the base destructor, when this class's
    // members are already gone. Blocking its signals keeps a late itemChanged from reaching the
    // slot.
    table_->blockSignals(true);
}

// Text still being typed is committed before the window closes, so it takes the normal way through
// _on_item_changed() and is not lost.
void ReviewTypeManagerWindow::closeEvent(QCloseEvent* event)
{
    commit_open_editors(this);
    QWidget::closeEvent(event);
}

// Callers build the message, including last_db_error(), before the call, so the write to the log
// cannot replace the error being reported.
void ReviewTypeManagerWindow::_fail(const char* function, const QString& message)
{
    log_error(connection_, UNIT, QString::fromLatin1(function), message);
    message_box::critical(this, QStringLiteral("Error"), message);
}

void ReviewTypeManagerWindow::load_review_types()
{
    const std::optional<QList<LibraryReviewType>> types = list_review_types(connection_);
    if (!types) {
        _fail("load_review_types", QStringLiteral("Failed to load review types: %1").arg(last_db_error()));
        return;
    }
    QList<BlankRowTable::Row> rows;
    for (const LibraryReviewType& type : *types)
        rows.append({type.id, {type.review_type}});
    rows_->fill(rows);
}

// Where a save is turned down, the return skips the reload, so the typed text stays in the cell
// for correction while the database keeps the old value.
void ReviewTypeManagerWindow::_on_item_changed(QTableWidgetItem* item)
{
    if (!item || item->column() != TYPE_COLUMN)
        return;
    const QString text = item->text().trimmed();
    const std::optional<qint64> id = rows_->row_id(item->row());
    // Leaving the blank row empty is not an entry. Only a row without an id is skipped; an
    // existing type whose text was cleared goes on to the update.
    if (!id && text.isEmpty())
        return;
    // Measured after trimming, so surrounding spaces do not count. The message spells out its
    // limit as text and has to be changed together with the constant.
    if (text.size() > MAX_REVIEW_TYPE_LENGTH) {
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Review Type must be ≤50 characters."));
        return;
    }
    const LibrarySaveResult result
        = id ? update_review_type(connection_, *id, text) : insert_review_type(connection_, text).result;
    if (result == LibrarySaveResult::Duplicate) {
        log_error(connection_, UNIT, QStringLiteral("save_review_type"), last_db_error());
        message_box::warning(this, QStringLiteral("Error"), QStringLiteral("Review Type must be unique."));
        return;
    }
    if (result == LibrarySaveResult::Failed) {
        _fail("save_review_type", QStringLiteral("Failed to save review type: %1").arg(last_db_error()));
        return;
    }
    emit review_types_updated();
    // The refill gives a newly inserted type its id, so that the next edit of that row is an
    // update and not a second insert.
    load_review_types();
}

void ReviewTypeManagerWindow::delete_review_type_at(int row)
{
    const std::optional<qint64> id = rows_->row_id(row);
    if (!id)
        return;
    if (!message_box::question(this, QStringLiteral("Confirm Delete"),
                               QStringLiteral("Are you sure you want to delete this review type?")))
        return;
    if (!delete_review_type(connection_, *id)) {
        _fail("delete_review_type", QStringLiteral("Failed to delete review type: %1").arg(last_db_error()));
        return;
    }
    emit review_types_updated();
    load_review_types();
}

// Acts on the selected row and uses the position only to place the menu. The blank row has no id
// and therefore gets no menu.
void ReviewTypeManagerWindow::_show_context_menu(const QPoint& position)
{
    const std::optional<int> row = rows_->selected_row();
    if (!row || !rows_->row_id(*row))
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("review_type_context_menu"));
    QAction* remove = menu.addAction(QStringLiteral("Delete Review Type"));
    // The position is relative to the viewport, not the table with its headers, so it is mapped
    // from there. Dismissing the menu returns null, which does not match the action.
    if (menu.exec(table_->viewport()->mapToGlobal(position)) == remove)
        delete_review_type_at(*row);
}

} // namespace tolvane
