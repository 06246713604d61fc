#pragma once

#include "views/page_manager.h"

#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPoint;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;

namespace tolvane {

class BlankRowTable;
class Connection;

// The Nodes page: nodes with their name and description, the node's deviations (typed, copied from
// a deviation list of the main database, reordered), the drawings that show the node and free-text
// node notes. Every edit is written to the project file at once.
class NodesManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NodesManager)

public:
    explicit NodesManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry and shows the first node.
    void load_nodes();
    // Shows the node at `index` of the selector; no node empties the page.
    void load_node_details(int index);
    // Stores the name and description of the shown node; a blank name stores nothing.
    void save_node_details();
    // True while the name or description holds typing that save_node_details has not stored.
    bool has_unsaved_edits() const;
    void add_node();
    void delete_node();

    void add_from_default_deviations();
    void clear_all_deviations();
    // Asks, then deletes the deviation in `row`; nothing for the blank row.
    void delete_deviation(int row);
    void delete_selected_deviation();
    void move_deviation_up();
    void move_deviation_down();

    // Asks, then deletes the note in `row`; nothing for the blank row.
    void delete_node_note_at_row(int row);
    void delete_selected_note();

    // Links the shown node to the drawing, or unlinks it, at once.
    void handle_checkbox_change(qint64 drawing_id, bool checked);

    // The node shown, from the selector.
    std::optional<qint64> current_node_id() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_page();
    void _load_deviations();
    void _load_notes();
    void _load_drawings();
    // No node shown: empty fields, tables without rows.
    void _clear_node_view();
    void _update_enabled_state();
    void _handle_deviation_changed(QTableWidgetItem* item);
    void _handle_note_changed(QTableWidgetItem* item);
    bool _swap_deviations(qint64 moved_id, qint64 neighbour_id);
    void _show_deviation_context_menu(const QPoint& position);
    void _show_status(const QString& text);

    // Runs a handler body, catching its failure: logged into the main database under "nodes_view"
    // and `function`, and shown as "{failure}: {e}" unless `failure` is empty. False on failure.
    bool _run(const char* function, const QString& failure, const std::function<void()>& body);
    // The open project connection; a null one when no project is open.
    Connection _project() const;

    QComboBox* node_selector_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QTextEdit* description_edit_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* add_default_deviations_button_ = nullptr;
    QTableWidget* notes_table_ = nullptr;
    QTableWidget* deviations_table_ = nullptr;
    QTableWidget* drawings_table_ = nullptr;
    BlankRowTable* notes_ = nullptr;
    BlankRowTable* deviations_ = nullptr;
    bool saving_ = false;
};

} // namespace tolvane
