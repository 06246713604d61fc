/*
 * Shows the categories of one ranking list in an editable table and writes each finished edit
 * straight to the database. An edit arrives through itemChanged and is sorted by column, then by
 * whether its row has an id: with one the stored category is updated, without one a typed name
 * becomes an insert. After a successful write load rereads the list, refills the table and selects
 * a row, and that selection publishes the category. categories_ mirrors the last read and supplies
 * the old values to compare with or put back.
 */
#include "widgets/risk_ranking/category_table.h"

#include "core/db_guard.h"
#include "core/risk_defaults.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"
#include "widgets/risk_ranking/category_enter_delegate.h"
#include "widgets/risk_ranking/risk_ranking_failures.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

CategoryTable::CategoryTable(const Connection& connection, QWidget* parent)
    : QWidget(parent)
    , connection_(connection)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(this);
    layout->addWidget(table_);

    // The headings stand in the order that CODE_COLUMN (1) and NAME_COLUMN (2) count on, and the
    // table needs its columns before their widths and delegates are set below.
    rows_ = new BlankRowTable(table_, {QStringLiteral("ID"), QStringLiteral("Code"), QStringLiteral("Category")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTabKeyNavigation(false);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(CODE_COLUMN, QHeaderView::Fixed);
    table_->setColumnWidth(CODE_COLUMN, CODE_COLUMN_WIDTH);
    header->setSectionResizeMode(NAME_COLUMN, QHeaderView::Stretch);
    table_->setItemDelegateForColumn(CODE_COLUMN, new EnterDelegate(table_));
    table_->setItemDelegateForColumn(NAME_COLUMN, new CategoryEnterDelegate(table_));

    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        const QTableWidgetItem* item = table_->item(row, NAME_COLUMN);
        return QStringLiteral("Delete the '%1' category and the criteria written under it?")
            .arg(item ? item->text() : QString());
    };
    // The id alone finds the record, so the row number passed along is ignored.
    rule.remove = [this](int, qint64 id) { _delete_category(id); };
    rows_->set_delete_rule(std::move(rule));
    rows_->set_swap_handler([this](qint64 moved, qint64 neighbour) { return _swap_categories(moved, neighbour); });

    connect(table_, &QTableWidget::itemChanged, this, &CategoryTable::_on_item_changed);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &CategoryTable::_publish_selection);
}

void CategoryTable::set_list(std::optional<qint64> list_id)
{
    list_id_ = list_id;
    load();
}

// Selecting a row comes last because it publishes the category, which _stored must by then find in
// the new categories_. The column falls back to the name when no cell is current (-1) or the ID
// column (0) is. Errors are reported here and not passed on, so after a stored write the callers
// still emit changed when only the rereading failed.
void CategoryTable::load(const std::optional<QString>& select_name)
{
    try {
        categories_.clear();
        if (!list_id_) {
            rows_->clear_rows();
            emit category_selected(std::nullopt);
            return;
        }
        // The cell being worked on stays in its column, so Enter after a reload goes on from there.
        const int column = table_->currentColumn() > 0 ? table_->currentColumn() : NAME_COLUMN;
        categories_ = get_risk_criteria_categories(connection_, *list_id_);
        QList<BlankRowTable::Row> rows;
        // A category without a code shows an empty cell, which _on_code_changed treats as equal to
        // no code.
        for (const RiskCategory& category : categories_)
            rows.append({category.id, {category.code.value_or(QString()), category.name}});
        rows_->fill(rows);
        {
            // Setting an alignment raises itemChanged just as typing does; unblocked, every code
            // cell would pass through _on_code_changed on each load.
            const QSignalBlocker blocker(table_);
            // The limit is kept by offering no row for a fifth category.
            if (categories_.size() >= MAX_RISK_CRITERIA_CATEGORIES)
                table_->removeRow(table_->rowCount() - 1);
            for (int row = 0; row < table_->rowCount(); ++row)
                if (QTableWidgetItem* code = table_->item(row, CODE_COLUMN))
                    code->setTextAlignment(Qt::AlignCenter);
        }
        // Without categories there is no stored row to select, so the empty choice is published
        // directly.
        if (categories_.isEmpty()) {
            emit category_selected(std::nullopt);
            return;
        }
        // Rows follow the order of categories_, so the index found is the row: with Safety and
        // Cost, asking for Cost gives row 1, and an unknown name leaves row 0.
        int row = 0;
        for (int i = 0; select_name && i < categories_.size(); ++i) {
            if (categories_.at(i).name == *select_name) {
                row = i;
                break;
            }
        }
        {
            // Cleared without a signal, so that selecting the same row again still publishes it.
            const QSignalBlocker blocker(table_->selectionModel());
            table_->clearSelection();
        }
        table_->setCurrentCell(row, column);
    } catch (const std::exception& e) {
        _fail("load", QStringLiteral("Database Error"), QStringLiteral("Error loading categories: "), e);
    }
}

// Returns a copy, which stays valid when load empties categories_.
std::optional<RiskCategory> CategoryTable::_stored(qint64 id) const
{
    for (const RiskCategory& category : categories_)
        if (category.id == id)
            return category;
    return std::nullopt;
}

// Goes from row to id to the mirrored record instead of reading the cell, so a name still being
// edited or refused is not published.
std::optional<QString> CategoryTable::selected_category() const
{
    const std::optional<int> row = rows_->selected_row();
    const std::optional<qint64> id = row ? rows_->row_id(*row) : std::nullopt;
    if (!id)
        return std::nullopt;
    if (const auto category = _stored(*id))
        return category->name;
    return std::nullopt;
}

void CategoryTable::_publish_selection()
{
    emit category_selected(selected_category());
}

// Setting text raises itemChanged, so an unblocked correction would re-enter the edit handlers.
void CategoryTable::_set_text_silently(int row, int column, const QString& text)
{
    const QSignalBlocker blocker(table_);
    if (QTableWidgetItem* item = table_->item(row, column))
        item->setText(text);
}

void CategoryTable::_on_item_changed(QTableWidgetItem* item)
{
    if (!item)
        return;
    if (item->column() == CODE_COLUMN)
        _on_code_changed(item);
    else if (item->column() == NAME_COLUMN)
        _on_name_changed(item);
}

// Compares the trimmed text with the stored code: with A stored, typing A and a space only tidies
// the cell and writes nothing. An emptied cell is stored as no code.
void CategoryTable::_on_code_changed(QTableWidgetItem* item)
{
    const std::optional<qint64> id = rows_->row_id(item->row());
    // A code typed into the blank row waits there for the name.
    if (!id)
        return;
    const std::optional<RiskCategory> stored = _stored(*id);
    const QString code = item->text().trimmed();
    try {
        if (stored && stored->code.value_or(QString()) == code) {
            _set_text_silently(item->row(), CODE_COLUMN, code);
            return;
        }
        require_stored(update_risk_criteria_category_code(connection_, *id,
                                                          code.isEmpty() ? std::nullopt : std::optional<QString>(code)));
        // The name brings the selection back to the edited category. The table is refilled here,
        // so item must not be used afterwards.
        load(stored ? std::optional<QString>(stored->name) : selected_category());
        emit changed();
    } catch (const std::exception& e) {
        _fail("_on_code_changed", QStringLiteral("Error"), QStringLiteral("Failed to update category code: "), e);
        // Rereading also replaces the refused text with the code that is still stored.
        load(selected_category());
    }
}

void CategoryTable::_on_name_changed(QTableWidgetItem* item)
{
    const int row = item->row();
    const QString name = item->text().trimmed();
    if (const std::optional<qint64> id = rows_->row_id(row))
        _rename_category(row, *id, name);
    else
        _add_category(row, name);
}

// An empty name is ignored, so a code typed first can wait in the blank row; it is picked up from
// there once the name arrives.
void CategoryTable::_add_category(int row, const QString& name)
{
    if (name.isEmpty() || !list_id_)
        return;
    try {
        // Counted afresh in the database, since categories_ only knows the list as it was at the
        // last load.
        if (get_risk_criteria_categories(connection_, *list_id_).size() >= MAX_RISK_CRITERIA_CATEGORIES) {
            message_box::warning(this, QStringLiteral("Category Not Added"),
                                 QStringLiteral("A risk ranking list holds at most %1 categories. Delete one to "
                                                "make room for '%2'.")
                                     .arg(MAX_RISK_CRITERIA_CATEGORIES)
                                     .arg(name));
            load(selected_category());
            return;
        }
        const QTableWidgetItem* code_item = table_->item(row, CODE_COLUMN);
        const QString code = code_item ? code_item->text().trimmed() : QString();
        const std::optional<qint64> id = insert_risk_criteria_category(
            connection_, *list_id_, name, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        if (!id) {
            message_box::warning(this, QStringLiteral("Category Not Added"),
                                 QStringLiteral("This list already has a category called '%1'.").arg(name));
            // Only the name is cleared; the code stays for another try.
            _set_text_silently(row, NAME_COLUMN, QString());
            return;
        }
        load(name);
        emit changed();
    } catch (const std::exception& e) {
        _set_text_silently(row, NAME_COLUMN, QString());
        _fail("_add_category", QStringLiteral("Error"), QStringLiteral("Failed to add category: "), e);
    }
}

// An empty or unchanged name is not an error: the old one is written back, which also removes
// surrounding spaces. A name already taken gets a warning first, then the same restoring.
void CategoryTable::_rename_category(int row, qint64 id, const QString& name)
{
    const std::optional<RiskCategory> stored = _stored(id);
    const QString old_name = stored ? stored->name : QString();
    try {
        if (name.isEmpty() || name == old_name) {
            _set_text_silently(row, NAME_COLUMN, old_name);
            return;
        }
        if (!rename_risk_criteria_category(connection_, id, name)) {
            message_box::warning(this, QStringLiteral("Rename Failed"),
                                 QStringLiteral("This list already has a category called '%1'.").arg(name));
            _set_text_silently(row, NAME_COLUMN, old_name);
            return;
        }
        // The selection follows the new name, since the old one is no longer in the list.
        load(name);
        emit changed();
    } catch (const std::exception& e) {
        _set_text_silently(row, NAME_COLUMN, old_name);
        _fail("_rename_category", QStringLiteral("Error"), QStringLiteral("Failed to rename category: "), e);
    }
}

void CategoryTable::_delete_category(qint64 id)
{
    try {
        require_stored(delete_risk_criteria_category(connection_, id));
        // The deleted category cannot be selected again, so the first remaining one is.
        load();
        emit changed();
    } catch (const std::exception& e) {
        _fail("_delete_category", QStringLiteral("Error"), QStringLiteral("Failed to delete category: "), e);
    }
}

// Tells the row table whether the new order was stored.
bool CategoryTable::_swap_categories(qint64 moved_id, qint64 neighbour_id)
{
    try {
        // Taken before load replaces the mirror, so that the selection can follow the moved
        // category to its new row.
        const std::optional<RiskCategory> moved = _stored(moved_id);
        require_stored(swap_risk_criteria_category_order(connection_, moved_id, neighbour_id));
        load(moved ? std::optional<QString>(moved->name) : std::nullopt);
        emit changed();
        return true;
    } catch (const std::exception& e) {
        _fail("_swap_categories", QStringLiteral("Error"), QStringLiteral("Failed to reorder category: "), e);
        return false;
    }
}

void CategoryTable::_fail(const char* function, const QString& title, const QString& text, const std::exception& error)
{
    report_risk_ranking_failure(this, connection_, RISK_RANKING_TABS_UNIT, function, title, text, error);
}

} // namespace tolvane
