/*
 * Joins the two panes so that the criteria follow the selected category. The criteria pane is
 * loaded by the category pane's signal, so reloading the categories rereads both.
 */
#include "widgets/risk_ranking/criteria_tab.h"

#include "widgets/risk_ranking/category_table.h"
#include "widgets/risk_ranking/criteria_table.h"

#include <QHBoxLayout>
#include <QTableWidget>

namespace tolvane {

CriteriaTab::CriteriaTab(const Connection& connection, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    categories_ = new CategoryTable(connection, this);
    categories_->setObjectName(QStringLiteral("category_pane"));
    categories_->table()->setObjectName(QStringLiteral("category_table"));
    criteria_ = new CriteriaTable(connection, this);
    criteria_->setObjectName(QStringLiteral("criteria_pane"));
    layout->addWidget(categories_, 1);
    layout->addWidget(criteria_, 3);

    connect(categories_, &CategoryTable::category_selected, this, [this](const std::optional<QString>& name) {
        criteria_->set_category(name);
        criteria_->load();
    });
    connect(categories_, &CategoryTable::changed, this, &CriteriaTab::changed);
}

void CriteriaTab::set_list(std::optional<qint64> list_id)
{
    // The criteria pane gets its list first: setting the list on the categories publishes a
    // selection at once, and the criteria would otherwise load that category against the previous
    // list.
    criteria_->set_category(std::nullopt);
    criteria_->set_list(list_id);
    categories_->set_list(list_id);
}

void CriteriaTab::refresh()
{
    categories_->load(categories_->selected_category());
}

void CriteriaTab::refresh_criteria()
{
    criteria_->load();
}

} // namespace tolvane
