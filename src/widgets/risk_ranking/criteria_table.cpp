/*
 * Fills a three-column table with the criteria texts of one category and writes an edited text
 * back to the database at once. load() runs on construction, on a list change and after a failed
 * save, and rebuilds the rows from the list and category currently held. The hidden ID column
 * carries the level id of each row, which is how an edit finds the level it belongs to. The
 * table's signals are blocked while rows are built, so loading is not mistaken for editing.
 */
#include "widgets/risk_ranking/criteria_table.h"

#include "core/db_guard.h"
#include "core/db_operations/risk_ranking.h"
#include "widgets/risk_ranking/category_enter_delegate.h"
#include "widgets/risk_ranking/risk_ranking_failures.h"
#include "widgets/styles.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

CriteriaTable::CriteriaTable(const Connection& connection, QWidget* parent)
    : QWidget(parent)
    , connection_(connection)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("criteria_table"));
    table_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Consequence Level"), QStringLiteral("Criteria")});
    table_->setColumnHidden(ID_COLUMN, true);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setShowGrid(true);
    table_->setTabKeyNavigation(false);
    table_->setStyleSheet(TABLE_STYLE);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    table_->horizontalHeader()->setSectionResizeMode(LEVEL_COLUMN, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(CRITERIA_COLUMN, QHeaderView::Stretch);
    table_->setItemDelegateForColumn(CRITERIA_COLUMN, new CategoryEnterDelegate(table_));
    layout->addWidget(table_);

    placeholder_ = new QLabel(this);
    placeholder_->setObjectName(QStringLiteral("criteria_placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(QStringLiteral("color: grey;"));
    placeholder_->setWordWrap(true);
    layout->addWidget(placeholder_);

    connect(table_, &QTableWidget::itemChanged, this, &CriteriaTable::_on_item_changed);
    load();
}

// Reloads at once, while set_category() does not. To change both with a single query, set the
// category first and the list after it.
void CriteriaTable::set_list(std::optional<qint64> list_id)
{
    list_id_ = list_id;
    load();
}

void CriteriaTable::load()
{
    try {
        QList<RiskCriteriaRow> rows;
        // Without both a list and a category the query is skipped and the table ends up empty. The
        // query runs before the table is touched, so if it throws, the former rows stay on screen.
        if (list_id_ && category_)
            rows = get_risk_consequence_criteria(connection_, *list_id_, *category_);
        {
            // setItem() would otherwise emit itemChanged, and the handler would write the loaded
            // texts straight back. The block is on the widget and not on its model, so the view
            // still follows the new rows.
            const QSignalBlocker blocker(table_);
            table_->clearContents();
            table_->setRowCount(static_cast<int>(rows.size()));
            table_->setHorizontalHeaderItem(
                CRITERIA_COLUMN,
                new QTableWidgetItem(category_ ? QStringLiteral("%1 Criteria").arg(*category_) : QStringLiteral("Criteria")));
            for (int row = 0; row < rows.size(); ++row) {
                const RiskCriteriaRow& criteria = rows.at(row);
                auto* id = new QTableWidgetItem(QString::number(criteria.level_id));
                id->setFlags(id->flags() & ~Qt::ItemIsEditable);
                table_->setItem(row, ID_COLUMN, id);
                auto* level = new QTableWidgetItem(criteria.level_label);
                level->setFlags(level->flags() & ~Qt::ItemIsEditable);
                table_->setItem(row, LEVEL_COLUMN, level);
                table_->setItem(row, CRITERIA_COLUMN, new QTableWidgetItem(criteria.criteria_text.value_or(QString())));
            }
        }
        table_->resizeRowsToContents();
        const bool empty = rows.isEmpty();
        // The keyboard lands on the criteria, the one column there is to edit.
        if (!empty) {
            // With no current cell currentRow() is -1, which becomes row 0; row 2 of 4 stays row
            // 2. The check for rows above keeps the upper bound from being -1.
            const int row = qBound(0, table_->currentRow(), table_->rowCount() - 1);
            // NoUpdate moves the current cell without selecting it.
            table_->selectionModel()->setCurrentIndex(table_->model()->index(row, CRITERIA_COLUMN),
                                                      QItemSelectionModel::NoUpdate);
        }
        placeholder_->setText(category_ ? QStringLiteral("Add Consequence levels first - each one gets a row here.")
                                        : QStringLiteral("Add a category on the left - its criteria go here."));
        table_->setVisible(!empty);
        placeholder_->setVisible(empty);
    } catch (const std::exception& e) {
        report_risk_ranking_failure(this, connection_, RISK_RANKING_TABS_UNIT, "load", QStringLiteral("Database Error"),
                                    QStringLiteral("Error loading criteria: "), e);
    }
}

void CriteriaTable::_on_item_changed(QTableWidgetItem* item)
{
    if (!item || item->column() != CRITERIA_COLUMN || !category_)
        return;
    const QTableWidgetItem* id_item = table_->item(item->row(), ID_COLUMN);
    bool ok = false;
    const qint64 level_id = id_item ? id_item->text().toLongLong(&ok) : 0;
    // A missing ID item or a text that is not a number leaves ok false, and nothing is stored.
    if (!ok)
        return;
    try {
        require_stored(set_risk_consequence_criteria(connection_, level_id, *category_, item->text()));
    } catch (const std::exception& e) {
        report_risk_ranking_failure(this, connection_, RISK_RANKING_TABS_UNIT, "_on_item_changed", QStringLiteral("Error"),
                                    QStringLiteral("Failed to save criteria: "), e);
        // Reads the rows again, so the cell does not go on showing a text that was not saved.
        load();
    }
}

} // namespace tolvane
