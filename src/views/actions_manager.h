#pragma once

#include "views/page_manager.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <optional>

class QComboBox;
class QPoint;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// The Actions page: the register of every action with its references, responsible person, due date
// and status, typed into a table with a blank row for a new action.
class ActionsManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionsManager)

public:
    // A combo entry: its text and the id it carries (null for the empty entry).
    using Option = QPair<QString, std::optional<qint64>>;

    explicit ActionsManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry.
    void load_actions();
    void handle_tab_changed(int index);
    // An empty entry, then every participant by id.
    QList<Option> get_participant_options();
    // Every status in status order.
    QList<Option> get_status_options();
    void handle_action_change(QTableWidgetItem* item);
    void handle_responsible_change(qint64 action_id, QComboBox* combo);
    void handle_status_change(qint64 action_id, QComboBox* combo);
    // Asks about the selected stored row and deletes it, renumbering the rest.
    void delete_action();
    void show_action_context_menu(const QPoint& position);

    QTableWidget* table() const { return table_; }
    const QHash<qint64, qint64>& action_status_map() const { return action_status_map_; }

private:
    QComboBox* _responsible_combo(const QList<Option>& options, std::optional<qint64> selected,
                                  std::optional<qint64> action_id);
    QComboBox* _status_combo(const QList<Option>& options, std::optional<qint64> selected,
                             std::optional<qint64> action_id);
    void _set_row_combos(int row, const std::optional<qint64>& action_id, std::optional<qint64> responsible,
                         std::optional<qint64> status);
    void _report(const char* function, const QString& what, const std::exception& e);

    QTabWidget* tabs_ = nullptr;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
    QHash<qint64, qint64> action_status_map_;
    QList<Option> participant_options_;
    QList<Option> status_options_;
};

} // namespace tolvane
