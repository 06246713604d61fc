#pragma once

#include "core/db_operations/review.h"
#include "views/page_manager.h"

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>

class QLabel;
class QListWidgetItem;
class QPoint;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;

namespace tolvane {

class BlankRowTable;
class DrawingEditPane;
class ReviewPickList;
class ReviewRiskPanel;
class ReviewTextSizeBar;
class ScrollSafeComboBox;

// The Review page: for the chosen node its deviations, for the chosen deviation its causes, and for
// the chosen cause its consequences, safeguards, actions and notes, each an editable table with a
// blank row for typing the next entry. Beside them: the pick lists of texts already used, the risk
// panel, keyboard movement between the tables and the text size.
class ReviewManager final : public PageManager
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewManager)

public:
    // The six worksheet tables, in their Tab order.
    enum class Sheet { Deviations, Causes, Consequences, Safeguards, Actions, Notes };
    static constexpr int SHEET_COUNT = 6;

    explicit ReviewManager(ReviewApp* window);

    // Reloads the page from the open project file on every entry: nodes, pick lists and the risk
    // panel's options; the first node is shown with no deviation chosen.
    void load_review();
    // Starts reading the pick lists of the project just opened on a worker thread, so that the first
    // entry to the page finds them read. They are used only if nothing was written in between.
    void prefetch_lists();
    // A write between `before` and `after` that cannot have changed the pick lists (project
    // information): lists read ahead at `before` stay good at `after`.
    void carry_over_prefetch(const std::optional<ChangeStamp>& before, const std::optional<ChangeStamp>& after);

    std::optional<qint64> current_node_id() const { return current_node_id_; }
    std::optional<qint64> current_deviation_id() const { return current_deviation_id_; }
    std::optional<qint64> current_cause_id() const { return current_cause_id_; }
    std::optional<qint64> current_consequence_id() const { return current_consequence_id_; }

    QTableWidget* table(Sheet sheet) const;
    ReviewPickList* pick_list(Sheet sheet) const; // none for deviations and notes
    ReviewRiskPanel* risk_panel() const { return risk_panel_; }
    ReviewTextSizeBar* text_size_bar() const { return text_size_bar_; }
    ScrollSafeComboBox* node_selector() const { return node_selector_; }
    QTabWidget* tabs() const { return tabs_; }
    QWidget* review_tab() const { return review_tab_; }

    // Node and selection cascade.
    void load_deviations(int index);
    void load_selected_deviation();
    void load_causes();
    void load_selected_cause();
    void load_consequences();
    void load_selected_consequence();
    void load_safeguards();
    void load_selected_safeguard();
    void load_actions();
    void load_selected_action();
    void load_notes();
    void load_selected_note();
    void clear_other_table_selections(QTableWidget* table);
    void clear_all_tables();
    void _activate_deviation(qint64 deviation_id);
    void _activate_cause(qint64 cause_id);

    // Typing into the tables.
    void handle_deviation_change(QTableWidgetItem* item);
    void handle_cause_change(QTableWidgetItem* item);
    void handle_consequence_change(QTableWidgetItem* item);
    void handle_safeguard_change(QTableWidgetItem* item);
    void handle_action_change(QTableWidgetItem* item);
    void handle_note_change(QTableWidgetItem* item);

    // What Delete does once the user said Yes, for the stored row and its id.
    void delete_deviation(int row, qint64 id);
    void delete_cause(int row, qint64 id);
    void delete_consequence(int row, qint64 id);
    void delete_safeguard(int row, qint64 id);
    void delete_action(int row, qint64 id);
    void delete_note(int row, qint64 id);
    void move_deviation_up();
    void move_deviation_down();

    // Pick lists.
    void load_all_lists(bool skip_causes_list = false, bool skip_consequences_list = false,
                        bool skip_safeguards_list = false, bool skip_actions_list = false);
    void load_causes_list();
    void load_consequences_list();
    void load_safeguards_list();
    void load_actions_list();
    void filter_causes_list(const QString& text);
    void filter_consequences_list(const QString& text);
    void filter_safeguards_list(const QString& text);
    void filter_actions_list(const QString& text);
    void handle_cause_selection(QListWidgetItem* item, bool checked);
    void handle_consequence_selection(QListWidgetItem* item, bool checked);
    void handle_safeguard_selection(QListWidgetItem* item, bool checked);
    void handle_action_selection(QListWidgetItem* item, bool checked);

    // Drawing tabs: one per drawing of the current node that holds a PDF, beside the "Review" tab.
    // A tab's edit pane is made when the tab is first shown.
    void load_drawing_tabs();
    // The panes of the current drawing tabs, in tab order; null for a tab not shown yet.
    QList<DrawingEditPane*> drawing_viewers() const;
    // The drawing ids of the current drawing tabs, in tab order.
    QList<qint64> drawing_tab_ids() const;
    void show_viewer_context_menu(const QPoint& position, qint64 drawing_id, DrawingEditPane* pane);
    void rotate_drawing(qint64 drawing_id, DrawingEditPane* pane, int degrees);

    // Keyboard and text size.
    bool _advance_table(QTableWidget* table, bool forward);
    bool _advance_row(QTableWidget* table);
    void zoom_in();
    void zoom_out();
    void apply_text_size(int pt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WorksheetTable
    {
        QTableWidget* table = nullptr;
        BlankRowTable* rows = nullptr;
        int editable_column = 1;
        ReviewPickList* list = nullptr;
    };

    // Pick-list reloads asked for while a handler runs are made once, when it ends, from the final
    // state of the tables.
    class ListBatch
    {
    public:
        explicit ListBatch(ReviewManager* manager);
        ~ListBatch();
        Q_DISABLE_COPY_MOVE(ListBatch)

    private:
        ReviewManager* manager_;
    };

    void _build_page();
    QWidget* _build_sheet(Sheet sheet, const QString& name, const QStringList& headers);
    void _configure_deletes();
    WorksheetTable& _sheet(Sheet sheet) { return sheets_[static_cast<std::size_t>(sheet)]; }
    const WorksheetTable& _sheet(Sheet sheet) const { return sheets_[static_cast<std::size_t>(sheet)]; }
    std::optional<Sheet> _sheet_of(const QObject* object) const;
    Connection _project() const;

    // Runs a handler's body; a failure is logged into the project's error log under the handler's
    // name (the worksheet shows no error boxes of its own).
    void _guard(const char* function, const std::function<void()>& body);

    void _fill_sheet(Sheet sheet, const QList<WorksheetEntry>& entries);
    void _fill_actions(const QList<CauseAction>& actions);
    void _lock_number_cells();
    void _clear_deviation_side();
    void _clear_cause_side();
    void _clear_consequence();
    void _handle_text_change(Sheet sheet, QTableWidgetItem* item);
    std::optional<qint64> _insert_entry(Sheet sheet, const QString& text, int row);
    bool _update_entry(Sheet sheet, qint64 id, const QString& text);
    // Refills one table from the file (after a write that did not store).
    void _reload_sheet(Sheet sheet);
    void _reload_after_edit(Sheet sheet, bool inserted);
    void _delete_entry_row(Sheet sheet, qint64 id);
    // Unlinks from the current cause and offers to delete an action left without causes.
    void _unlink_action(qint64 action_id, bool reload_all_lists);
    void _tick_text(Sheet sheet, QListWidgetItem* item, bool checked);
    void _focus_blank_row(Sheet sheet);
    // A row just stored from a parent table's blank row becomes the current parent.
    void _adopt_stored_row(Sheet sheet, qint64 id);
    // The blank row of a parent table was selected: true when it is the one opened right after a
    // store (the stored row stays the parent and is highlighted again); false otherwise.
    bool _keep_stored_parent(Sheet sheet);
    // Selects the row's text cell without moving the current cell (where an editor may be open).
    void _highlight_row(Sheet sheet, qint64 id);
    QSet<QString> _trimmed_texts(Sheet sheet) const;
    QSet<qint64> _stored_ids(Sheet sheet) const;
    void _reload_list(Sheet sheet, const PickListTexts* read = nullptr);
    void _flush_lists();
    // The lists read by prefetch_lists(), once, if the file is still as it was when the read began.
    std::optional<PickListTexts> _take_prefetched_lists();
    // A write of the page that can change only the lists of `changed`: the others stay valid.
    void _carry_over(const std::optional<ChangeStamp>& before, std::initializer_list<Sheet> changed);
    bool _swap_deviations(qint64 moved_id, qint64 neighbour_id);
    bool _is_inside_review_tab(const QObject* object) const;
    void _remove_drawing_tabs();
    void _ensure_drawing_pane(int tab_index);

    struct DrawingTab
    {
        qint64 drawing_id = 0;
        QWidget* host = nullptr;
        DrawingEditPane* pane = nullptr;
    };
    QList<DrawingTab> drawing_tabs_;
    bool _focus_in_list(Sheet sheet) const;

    std::optional<qint64> current_node_id_;
    std::optional<qint64> current_deviation_id_;
    std::optional<qint64> current_cause_id_;
    std::optional<qint64> current_consequence_id_;
    // The row last stored from a parent table's blank row (deviations, causes, consequences): it
    // stays the parent, highlighted, while the editor opened on the next blank row is in use.
    struct StoredFromBlank
    {
        Sheet sheet;
        qint64 id;
    };
    std::optional<StoredFromBlank> stored_from_blank_;
    // Set while the page itself re-highlights a row, so the selection handlers leave it alone.
    bool highlighting_ = false;

    QTabWidget* tabs_ = nullptr;
    QWidget* review_tab_ = nullptr;
    ScrollSafeComboBox* node_selector_ = nullptr;
    QTextEdit* description_box_ = nullptr;
    std::array<WorksheetTable, SHEET_COUNT> sheets_{};
    ReviewRiskPanel* risk_panel_ = nullptr;
    ReviewTextSizeBar* text_size_bar_ = nullptr;

    int list_batch_depth_ = 0;
    std::array<bool, SHEET_COUNT> lists_pending_{};
    std::future<PickListTexts> prefetch_;
    std::optional<ChangeStamp> prefetch_stamp_;
};

} // namespace tolvane
