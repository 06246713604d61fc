#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QTableWidget;

namespace tolvane {

// The editable-list convention shared by the pages, configured on a QTableWidget: column 0 holds
// the record id as text and is hidden, one trailing blank row (empty id) stands for a new record,
// filling raises no change signals, Delete asks before the page deletes, Ctrl+Up/Down swaps two
// stored neighbours through the page, and Enter on the table itself moves to the next editable cell.
// The helper is owned by the table. Pages keep their own data access and messages.
class BlankRowTable final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BlankRowTable)

public:
    static constexpr int ID_COLUMN = 0;

    // One stored record: its id and the texts of columns 1, 2, ...
    struct Row
    {
        qint64 id = 0;
        QStringList texts;
    };

    // How the Delete key deletes. Unset members mean "nothing happens" in that case; the key is
    // consumed in every case once a rule is set.
    struct DeleteRule
    {
        QString title = QStringLiteral("Confirm Delete");
        // The question for a stored row (row is -1 when asked without one, see ask_without_target).
        std::function<QString(int row)> question;
        // Runs after Yes with the row and its id; deleting, removing or reloading is the page's.
        std::function<void(int row, qint64 id)> remove;
        // Delete with no cell selected, and on the blank row.
        std::function<void()> no_selection;
        std::function<void(int row)> blank_row;
        // Ask even without a stored row selected (Yes then does nothing), where no_selection and
        // blank_row are not set.
        bool ask_without_target = false;
    };

    // Stores the swap of two neighbours' orders; true when it was stored.
    using SwapHandler = std::function<bool(qint64 moved_id, qint64 neighbour_id)>;

    // `headers` names every column, the hidden id column first. Sets up the table: headers, hidden id
    // column, single-cell selection, grid, table style, columns stretched, editing on double click
    // or any key.
    BlankRowTable(QTableWidget* table, const QStringList& headers);

    QTableWidget* table() const { return table_; }

    // Sorting by a header click. Until the first click the rows keep the order they were filled in
    // (a plain setSortingEnabled would sort by the hidden id column at once).
    void enable_header_sorting();

    // Replaces every row by `rows` and a blank row, with the table's signals blocked (an active
    // column sort is applied afterwards); rows are then resized to their contents.
    void fill(const QList<Row>& rows);
    // No rows at all, not even the blank one (a table whose parent record is gone).
    void clear_rows();
    // Appends a blank row (no change signals) and gives its index.
    int append_blank_row();
    // Appends a blank row unless the last row is one already.
    void ensure_blank_row();

    std::optional<qint64> row_id(int row) const;
    bool is_blank_row(int row) const;
    // Writes a new record's id into its row without raising a change signal.
    void set_row_id(int row, qint64 id);
    // The row holding the id, or -1.
    int row_of_id(qint64 id) const;
    // The row of the first selected cell.
    std::optional<int> selected_row() const;
    // Makes the cell current and selected.
    void select_cell(int row, int column);
    // Removes the row holding the id (no change signals); false when no row holds it.
    bool remove_row_of_id(qint64 id);

    void set_delete_rule(DeleteRule rule);
    // Asks the rule's question for a stored row and, on Yes, hands it to the rule. False on the blank
    // row, a row out of range, No, or without a rule. Context menus call this too.
    bool delete_row(int row);

    void set_swap_handler(SwapHandler handler);
    // Swaps the selected stored row with its stored neighbour (step -1 up, +1 down) through the swap
    // handler, moves the rows when the page has not reloaded, and selects the moved record.
    bool move_selected(int step);

    // Enter on the table itself (not in an editor); on by default.
    void set_enter_advances(bool on) { enter_advances_ = on; }
    // To the next editable cell of the existing rows (nothing on the last row); its editor opens when
    // it lies in the blank row.
    bool advance_from_current();

    // A grey hint shown in the table while it has no rows at all (not even the blank one), such as
    // "Select or add a cause first"; an empty text shows none.
    void set_empty_hint(const QString& text);
    QString empty_hint() const;
    bool empty_hint_shown() const;

    // "{noun} {n}" with n counting rows from 1.
    static QString row_position_text(const QString& noun, int row);
    // The cell's text, or the row position text when the cell is empty.
    QString text_or_position(int row, int column, const QString& noun) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _editor_open() const;
    bool _handle_key(int key, Qt::KeyboardModifiers modifiers);
    void _delete_key();
    void _fill_row(int row, const std::optional<qint64>& id, const QStringList& texts);
    void _swap_row_contents(int a, int b);
    void _update_hint();

    QTableWidget* table_;
    std::optional<DeleteRule> delete_rule_;
    SwapHandler swap_;
    bool enter_advances_ = true;
    QLabel* hint_ = nullptr;
};

} // namespace tolvane
