#pragma once

#include "core/connection.h"

#include <QWidget>

#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// Setup > Closeout Status: the project's action statuses, added, renamed, deleted and reordered in
// place. Non-modal; one window per use of the menu entry, on the project connection open then.
class CloseoutStatusManagerWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloseoutStatusManagerWindow)

public:
    static constexpr int MAX_STATUS_LENGTH = 50;
    static constexpr int STATUS_COLUMN = 1;

    CloseoutStatusManagerWindow(const Connection& project, QWidget* parent = nullptr);
    ~CloseoutStatusManagerWindow() override;

    // Rereads the statuses and selects `select_id` when given.
    void load_statuses(std::optional<qint64> select_id = std::nullopt);
    // The "Delete Status" entry and the Delete key, for the status in `row`.
    void delete_status(int row);

    QTableWidget* table() const { return table_; }

signals:
    void closeout_statuses_updated();

protected:
    // Closing stores a cell still being edited, as leaving the cell would.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _on_item_changed(QTableWidgetItem* item);
    bool _swap(qint64 moved_id, qint64 neighbour_id);
    void _show_context_menu(const QPoint& position);
    void _fail(const char* function, const QString& message);
    void _centre_over(QWidget* parent);

    Connection project_;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
};

} // namespace tolvane
