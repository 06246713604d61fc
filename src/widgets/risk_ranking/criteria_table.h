#pragma once

#include "core/connection.h"

#include <QWidget>

#include <optional>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

// The criteria texts of one category: one row per consequence level of the list, the level's label
// read-only beside the editable text. Rows belong to the Consequences tab; without rows a grey
// placeholder says what to add first.
class CriteriaTable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CriteriaTable)

public:
    static constexpr int ID_COLUMN = 0;
    static constexpr int LEVEL_COLUMN = 1;
    static constexpr int CRITERIA_COLUMN = 2;

    explicit CriteriaTable(const Connection& connection, QWidget* parent = nullptr);

    void set_list(std::optional<qint64> list_id);
    // The category whose criteria are shown; none shows no rows. Does not reload.
    void set_category(const std::optional<QString>& category) { category_ = category; }
    void load();

    QTableWidget* table() const { return table_; }
    QLabel* placeholder() const { return placeholder_; }
    const std::optional<QString>& category() const { return category_; }

private:
    void _on_item_changed(QTableWidgetItem* item);

    Connection connection_;
    std::optional<qint64> list_id_;
    std::optional<QString> category_;
    QTableWidget* table_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

} // namespace tolvane
