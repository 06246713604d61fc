#pragma once

#include "core/connection.h"
#include "core/db_operations/risk_ranking.h"

#include <QList>
#include <QWidget>

#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// The criteria categories of a list: code and name per category, and a blank row for a new one
// only while the list has room for it (at most MAX_RISK_CRITERIA_CATEGORIES). Selecting a category
// publishes its name, which the criteria pane shows.
class CategoryTable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CategoryTable)

public:
    static constexpr int CODE_COLUMN = 1;
    static constexpr int NAME_COLUMN = 2;
    static constexpr int CODE_COLUMN_WIDTH = 50;

    explicit CategoryTable(const Connection& connection, QWidget* parent = nullptr);

    void set_list(std::optional<qint64> list_id);
    // Rereads the categories and selects the one called `select_name` (the first one when that name
    // is missing or gone).
    void load(const std::optional<QString>& select_name = std::nullopt);

    QTableWidget* table() const { return table_; }
    // The stored name of the selected category; none on the blank row or without a selection.
    std::optional<QString> selected_category() const;

signals:
    void category_selected(const std::optional<QString>& name);
    // After every stored change.
    void changed();

private:
    void _on_item_changed(QTableWidgetItem* item);
    void _on_code_changed(QTableWidgetItem* item);
    void _on_name_changed(QTableWidgetItem* item);
    void _add_category(int row, const QString& name);
    void _rename_category(int row, qint64 id, const QString& name);
    void _delete_category(qint64 id);
    bool _swap_categories(qint64 moved_id, qint64 neighbour_id);
    void _publish_selection();
    void _set_text_silently(int row, int column, const QString& text);
    std::optional<RiskCategory> _stored(qint64 id) const;
    void _fail(const char* function, const QString& title, const QString& text, const std::exception& error);

    Connection connection_;
    std::optional<qint64> list_id_;
    QList<RiskCategory> categories_;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
};

} // namespace tolvane
