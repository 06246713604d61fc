#pragma once

#include "core/connection.h"

#include <QWidget>

#include <optional>

namespace tolvane {

class CategoryTable;
class CriteriaTable;

// The Categories tab: the categories on the left and, on the right, the criteria of the selected
// category for every consequence level.
class CriteriaTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CriteriaTab)

public:
    explicit CriteriaTab(const Connection& connection, QWidget* parent = nullptr);

    void set_list(std::optional<qint64> list_id);
    // Rereads both panes, keeping the selected category.
    void refresh();
    // Rereads the criteria only (the consequence levels changed).
    void refresh_criteria();

    CategoryTable* category_table() const { return categories_; }
    CriteriaTable* criteria_table() const { return criteria_; }

signals:
    // After every stored change of the categories.
    void changed();

private:
    CategoryTable* categories_ = nullptr;
    CriteriaTable* criteria_ = nullptr;
};

} // namespace tolvane
