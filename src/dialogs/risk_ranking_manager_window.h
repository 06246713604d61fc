#pragma once

#include "core/connection.h"
#include "core/db_operations/risk_ranking.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;
class RiskRankingEditor;

// Setup > Risk Ranking: the reusable risk ranking lists of the main database on the left, and the
// list selected there in a RiskRankingEditor on the right. Non-modal; one window per use of the
// menu entry.
class RiskRankingManagerWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RiskRankingManagerWindow)

public:
    static constexpr int MAX_LIST_NAME_LENGTH = 100;
    static constexpr int NAME_COLUMN = 1;

    // Asks for a name, proposing one; none when cancelled.
    using NamePrompt = std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                                            const QString& proposal)>;

    RiskRankingManagerWindow(const Connection& main_connection, QWidget* main_window = nullptr);
    ~RiskRankingManagerWindow() override;

    // Rereads the lists and selects the one with `select_id` (the first list when it is not there).
    void load_lists(std::optional<qint64> select_id = std::nullopt);
    // The "Clone List" entry of the context menu, for the list in `row`.
    void clone_list(int row);

    QTableWidget* list_table() const { return table_; }
    RiskRankingEditor* editor() const { return editor_; }
    // Every name question goes through this one function, so it can be answered without a dialog.
    void set_name_prompt(NamePrompt prompt) { name_prompt_ = std::move(prompt); }

protected:
    // Closing stores a cell still being edited, as leaving the cell would.
    void closeEvent(QCloseEvent* event) override;

private:
    void _on_item_changed(QTableWidgetItem* item);
    void _add_list(int row, const QString& name);
    void _rename_list(int row, qint64 id, const QString& name);
    void _delete_list(qint64 id);
    bool _swap_lists(qint64 moved_id, qint64 neighbour_id);
    void _on_selection_changed();
    void _show_context_menu(const QPoint& position);
    bool _refuse_long_name(const QString& name);
    void _set_text_silently(int row, const QString& text);
    QString _stored_name(qint64 id) const;
    void _centre_over(QWidget* main_window);
    void _fail(const char* function, const QString& text, const std::exception& error);

    Connection connection_;
    QList<RiskRankingList> lists_;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
    RiskRankingEditor* editor_ = nullptr;
    NamePrompt name_prompt_;
};

} // namespace tolvane
