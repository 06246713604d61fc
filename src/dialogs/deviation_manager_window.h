#pragma once

#include "core/connection.h"
#include "core/db_operations/libraries.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// Setup > Deviations: the deviation lists of the main database, filtered by review type, and the deviations
// of the list selected. Non-modal; one window per use of the menu entry.
class DeviationManagerWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviationManagerWindow)

public:
    static constexpr int MAX_LIST_NAME_LENGTH = 100;
    static constexpr int MAX_DEVIATION_LENGTH = 200;
    static constexpr int NAME_COLUMN = 1;
    static constexpr int LIST_ID_COLUMN = 1;
    static constexpr int DEVIATION_COLUMN = 2;

    // Asks for a name, proposing one; none when cancelled.
    using NamePrompt = std::function<std::optional<QString>(QWidget* parent, const QString& proposal)>;
    // Offers `options` with `current` selected; the chosen type, or none when cancelled.
    using ReviewTypePrompt
        = std::function<std::optional<QString>(QWidget* parent, const QStringList& options, int current)>;

    DeviationManagerWindow(const Connection& main_connection, QWidget* parent = nullptr);
    ~DeviationManagerWindow() override;

    // Rereads the lists, applies the filter and selects `select_id` when it is shown.
    void load_lists(std::optional<qint64> select_id = std::nullopt);
    void apply_filter(std::optional<qint64> select_id = std::nullopt);
    void clone_list(int row);
    void change_review_type(int row);

    // The review type the filter shows; none for "All".
    std::optional<QString> filter_review_type() const;

    QComboBox* filter_combo() const { return filter_; }
    QTableWidget* list_table() const { return lists_table_; }
    QTableWidget* deviation_table() const { return deviations_table_; }
    void set_name_prompt(NamePrompt prompt) { name_prompt_ = std::move(prompt); }
    void set_review_type_prompt(ReviewTypePrompt prompt) { review_type_prompt_ = std::move(prompt); }

protected:
    // Closing stores a cell still being edited, as leaving the cell would.
    void closeEvent(QCloseEvent* event) override;

private:
    void _load_review_types();
    void _show_deviations();
    void _fill_deviations(qint64 list_id, std::optional<qint64> select_id = std::nullopt);
    void _on_list_changed(QTableWidgetItem* item);
    void _on_deviation_changed(QTableWidgetItem* item);
    void _delete_list(int row, qint64 id);
    void _delete_deviation(int row, qint64 id);
    bool _swap_deviations(qint64 moved, qint64 neighbour);
    void _show_context_menu(const QPoint& position);
    void _select_list(qint64 id);
    const LibraryDeviationList* _list(qint64 id) const;
    QString _stored_deviation(qint64 id) const;
    void _set_silently(QTableWidget* table, int row, int column, const QString& text);
    void _critical(const char* function, const QString& title, const QString& message);
    void _warn(const char* function, const QString& message);

    Connection connection_;
    QStringList review_types_;
    QList<LibraryDeviationList> lists_;
    QList<LibraryDeviation> deviations_;
    std::optional<qint64> current_list_;
    QComboBox* filter_ = nullptr;
    QTableWidget* lists_table_ = nullptr;
    QTableWidget* deviations_table_ = nullptr;
    BlankRowTable* list_rows_ = nullptr;
    BlankRowTable* deviation_rows_ = nullptr;
    NamePrompt name_prompt_;
    ReviewTypePrompt review_type_prompt_;
};

} // namespace tolvane
