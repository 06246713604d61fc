#pragma once

#include "core/connection.h"

#include <QWidget>

#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// Setup > Review Type: the review types of the main database, added, renamed and deleted in place. Non-modal;
// one window per use of the menu entry.
class ReviewTypeManagerWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewTypeManagerWindow)

public:
    static constexpr int MAX_REVIEW_TYPE_LENGTH = 50;
    static constexpr int TYPE_COLUMN = 1;

    ReviewTypeManagerWindow(const Connection& main_connection, QWidget* parent = nullptr);
    ~ReviewTypeManagerWindow() override;

    void load_review_types();
    // "Delete Review Type" for the type in `row`.
    void delete_review_type_at(int row);

    QTableWidget* table() const { return table_; }

signals:
    void review_types_updated();

protected:
    // Closing stores a cell still being edited, as leaving the cell would.
    void closeEvent(QCloseEvent* event) override;

private:
    void _on_item_changed(QTableWidgetItem* item);
    void _show_context_menu(const QPoint& position);
    void _fail(const char* function, const QString& message);
    void _centre_over(QWidget* parent);

    Connection connection_;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
};

} // namespace tolvane
