#pragma once

#include "core/connection.h"
#include "core/db_operations/risk_ranking.h"

#include <QColor>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// One scale of a risk ranking list (consequence, likelihood or severity levels) as an editable
// table: a hidden id column, the scale's editable columns, and a blank last row that becomes a new
// level when its "Level" cell is filled in. The severity scale shows each colour on its own
// background and picks colours with a colour dialog.
class ScaleTable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScaleTable)

public:
    // Asks for a colour; an invalid colour means the user cancelled.
    using ColourPicker = std::function<QColor(QWidget* parent, const QColor& initial, const QString& title)>;

    static constexpr int COLOUR_COLUMN_WIDTH = 140;
    static constexpr int DEFAULT_COLUMN_WIDTH = 200;

    // `scale_table` is one of the three scale tables; the panes keep `connection` for their lifetime.
    ScaleTable(const Connection& connection, const QString& scale_table, QWidget* parent = nullptr);

    void set_list(std::optional<qint64> list_id);
    // Rereads the list's levels.
    void load();

    QTableWidget* table() const { return table_; }
    const QString& scale_table() const { return scale_table_; }
    // The table column of a level column ("label", "color", ...), or -1.
    int column_of(const QString& level_column) const;

    // Every colour choice goes through this one function, so it can be answered without a dialog.
    void set_colour_picker(ColourPicker picker) { colour_picker_ = std::move(picker); }
    // Opens the colour picker for the severity in `row`; nothing on other rows or other scales.
    void pick_colour(int row);

signals:
    // After every stored change.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _setup_columns();
    void _on_item_changed(QTableWidgetItem* item);
    void _insert_level(QTableWidgetItem* item);
    void _update_level(QTableWidgetItem* item, qint64 level_id);
    void _delete_level(qint64 level_id);
    bool _swap_levels(qint64 moved_id, qint64 neighbour_id);
    void _prepare_row(int row);
    void _set_text_silently(int row, int column, const QString& text);
    QString _stored_text(qint64 level_id, int column) const;
    void _fail(const char* function, const QString& title, const QString& text, const std::exception& error);

    Connection connection_;
    QString scale_table_;
    QStringList level_columns_;
    std::optional<qint64> list_id_;
    // The levels as last read or stored, by id.
    QHash<qint64, RiskLevel> levels_;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
    int colour_column_ = -1;
    ColourPicker colour_picker_;
};

} // namespace tolvane
