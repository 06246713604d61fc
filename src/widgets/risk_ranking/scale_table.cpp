/*
 * Edits the levels of one scale in a table and stores a change as soon as it is made. The columns
 * come from RISK_LEVEL_COLUMNS(), while BlankRowTable ties rows to level ids; a row without an id
 * is a level not stored yet. levels_ mirrors the stored values by id, serves to tell a real edit
 * from an unchanged cell, and supplies the text to go back to when an update fails. Once a change
 * is stored, changed() is emitted so that views built on the scale can reload.
 */
#include "widgets/risk_ranking/scale_table.h"

#include "core/db_guard.h"
#include "core/colour_contrast.h"
#include "widgets/blank_row_table.h"
#include "widgets/enter_delegate.h"
#include "widgets/message_box.h"
#include "widgets/risk_ranking/risk_ranking_failures.h"
#include "widgets/styles.h"

#include <QColorDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Names of level columns, not display texts; header_of() supplies the heading for each.
const QString LABEL = QStringLiteral("label");
const QString DESCRIPTION = QStringLiteral("description");
const QString COLOR = QStringLiteral("color");

QString header_of(const QString& column)
{
    if (column == LABEL)
        return QStringLiteral("Level");
    if (column == COLOR)
        return QStringLiteral("Colour");
    if (column == DESCRIPTION)
        return QStringLiteral("Description");
    if (column == QLatin1String("frequency"))
        return QStringLiteral("Frequency");
    return column;
}

// Called by pick_colour() through colour_picker_ rather than by name. A cancelled dialog returns
// an invalid colour.
QColor ask_colour(QWidget* parent, const QColor& initial, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title);
}

// A colour cell: the colour text on its own colour, in the text colour that reads on it.
void paint_colour_item(QTableWidgetItem* item)
{
    if (const auto colour = colour_from_hex(item->text())) {
        item->setBackground(*colour);
        item->setForeground(contrast_text_colour(*colour));
    } else {
        // An empty brush removes the colour left by an earlier value.
        item->setBackground(QBrush());
        item->setForeground(QBrush());
    }
}

} // namespace

ScaleTable::ScaleTable(const Connection& connection, const QString& scale_table, QWidget* parent)
    : QWidget(parent)
    , connection_(connection)
    , scale_table_(scale_table)
    , level_columns_(RISK_LEVEL_COLUMNS(scale_table))
    , colour_picker_(ask_colour)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(this);
    layout->addWidget(table_);

    // ID comes first, so level column i sits in table column i + 1. The steps of one between table
    // columns and level values throughout the class come from here.
    QStringList headers{QStringLiteral("ID")};
    for (const QString& column : level_columns_)
        headers << header_of(column);
    rows_ = new BlankRowTable(table_, headers);
    // Is -1 for a scale without colours. It must be set before _setup_columns(), which reads it to
    // choose the style and the column sizes.
    colour_column_ = column_of(COLOR);
    _setup_columns();

    BlankRowTable::DeleteRule rule;
    rule.question = [this](int row) {
        const QTableWidgetItem* item = table_->item(row, column_of(LABEL));
        return QStringLiteral("Are you sure you want to delete '%1'?").arg(item ? item->text() : QString());
    };
    rule.remove = [this](int, qint64 id) { _delete_level(id); };
    rows_->set_delete_rule(std::move(rule));
    rows_->set_swap_handler([this](qint64 moved, qint64 neighbour) { return _swap_levels(moved, neighbour); });

    connect(table_, &QTableWidget::itemChanged, this, &ScaleTable::_on_item_changed);
    // Enter past the last row appends a row through the shared navigation; its colour cell is made
    // read-only like every other, and every new row gets the height of the filled ones.
    connect(table_->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        {
            const QSignalBlocker blocker(table_);
            for (int row = first; row <= last; ++row)
                _prepare_row(row);
        }
        // As high as the filled rows, which are sized to their contents.
        for (int row = first; row <= last; ++row)
            table_->resizeRowToContents(row);
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // On a scale without colours colour_column_ is -1, which no clicked column equals.
        if (column == colour_column_)
            pick_colour(row);
    });
    // Space on a colour cell opens the picker too, so colours can be chosen from the keyboard.
    table_->installEventFilter(this);
}

void ScaleTable::_setup_columns()
{
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSortingEnabled(false);
    table_->setTabKeyNavigation(false);
    table_->setStyleSheet(colour_column_ >= 0 ? COLOR_CELL_TABLE_STYLE : TABLE_STYLE);

    QHeaderView* header = table_->horizontalHeader();
    // The description takes the spare width where the scale has one, otherwise the level's label
    // does.
    const int stretch = column_of(level_columns_.contains(DESCRIPTION) ? DESCRIPTION : LABEL);
    // Starts at 1 because column 0 holds the id.
    for (int column = 1; column < table_->columnCount(); ++column) {
        if (column == colour_column_) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            table_->setColumnWidth(column, COLOUR_COLUMN_WIDTH);
        } else if (column == stretch) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            table_->setColumnWidth(column, DEFAULT_COLUMN_WIDTH);
        }
        // The colour column gets no text delegate, as its cells are not edited in place.
        if (column != colour_column_)
            table_->setItemDelegateForColumn(column, new EnterDelegate(table_));
    }
}

// Turns a level column into its table column: the second level column has index 1 and sits in
// column 2. A column the scale does not have gives -1.
int ScaleTable::column_of(const QString& level_column) const
{
    const qsizetype index = level_columns_.indexOf(level_column);
    return index < 0 ? -1 : static_cast<int>(index) + 1;
}

void ScaleTable::set_list(std::optional<qint64> list_id)
{
    list_id_ = list_id;
    load();
}

void ScaleTable::load()
{
    try {
        // Emptied even when no list is set, so that texts of the former list are not taken for
        // stored values.
        levels_.clear();
        if (!list_id_) {
            rows_->clear_rows();
            return;
        }
        QList<BlankRowTable::Row> rows;
        for (const RiskLevel& level : get_risk_levels(connection_, scale_table_, *list_id_)) {
            // Kept by id and not by row, because a row's position changes when levels are moved or
            // deleted while its id stays.
            levels_.insert(level.id, level);
            QStringList texts;
            for (int i = 0; i < level_columns_.size(); ++i)
                texts << level.value(i);
            rows.append({level.id, texts});
        }
        rows_->fill(rows);
        const QSignalBlocker blocker(table_);
        for (int row = 0; row < table_->rowCount(); ++row)
            _prepare_row(row);
    } catch (const std::exception& e) {
        _fail("load", QStringLiteral("Database Error"), QStringLiteral("Error loading levels: "), e);
    }
}

// The colour cell is never edited in place: its colour comes from the picker.
void ScaleTable::_prepare_row(int row)
{
    if (colour_column_ < 0)
        return;
    QTableWidgetItem* item = table_->item(row, colour_column_);
    // A freshly inserted row may have no item here. A cell without an item counts as editable, so
    // one is created to carry the cleared flag.
    if (!item) {
        item = new QTableWidgetItem;
        table_->setItem(row, colour_column_, item);
    }
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    paint_colour_item(item);
}

// Changes a cell without running _on_item_changed(), for text that comes from the program and not
// from the user. Without the block, putting back the old text after a failed save would be handled
// as another edit.
void ScaleTable::_set_text_silently(int row, int column, const QString& text)
{
    const QSignalBlocker blocker(table_);
    if (QTableWidgetItem* item = table_->item(row, column))
        item->setText(text);
    else
        table_->setItem(row, column, new QTableWidgetItem(text));
}

// The column is a table column, so column 2 reads value 1. For an id that is not in levels_ the
// lookup falls back to a default-built level.
QString ScaleTable::_stored_text(qint64 level_id, int column) const
{
    return levels_.value(level_id).value(column - 1);
}

// The row's id decides the path: with an id the edit changes that level, without one it may create
// a level. The colour column is left out because pick_colour() stores colours itself.
void ScaleTable::_on_item_changed(QTableWidgetItem* item)
{
    if (!item || item->column() == BlankRowTable::ID_COLUMN || item->column() == colour_column_)
        return;
    if (const std::optional<qint64> id = rows_->row_id(item->row()))
        _update_level(item, *id);
    else
        _insert_level(item);
}

void ScaleTable::_insert_level(QTableWidgetItem* item)
{
    const int row = item->row();
    const int column = item->column();
    // Only the "Level" cell makes a new level; anything typed beside it is dropped.
    if (column != column_of(LABEL)) {
        _set_text_silently(row, column, QString());
        return;
    }
    const QString label = item->text();
    // The row keeps having no id, so a later edit of its Level cell tries again.
    if (label.trimmed().isEmpty() || !list_id_)
        return;
    try {
        const std::optional<qint64> id
            = insert_risk_level(connection_, scale_table_, *list_id_, {{LABEL, std::optional<QString>(label)}});
        if (!id) {
            message_box::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to add level."));
            _set_text_silently(row, column, QString());
            return;
        }
        // Built from what was just inserted instead of a new query: the label as typed, and no
        // value for the other columns.
        RiskLevel level;
        level.id = *id;
        for (const QString& name : level_columns_)
            level.values.append(name == LABEL ? std::optional<QString>(label) : std::nullopt);
        levels_.insert(*id, level);
        // From here on, edits in this row go to _update_level().
        rows_->set_row_id(row, *id);
        // A new blank row is needed only when the last row was filled; otherwise there is still a
        // row below.
        if (row == table_->rowCount() - 1) {
            const int blank = rows_->append_blank_row();
            const QSignalBlocker blocker(table_);
            _prepare_row(blank);
        }
        emit changed();
    } catch (const std::exception& e) {
        _set_text_silently(row, column, QString());
        _fail("_insert_level", QStringLiteral("Error"), QStringLiteral("Failed to add level: "), e);
    }
}

void ScaleTable::_update_level(QTableWidgetItem* item, qint64 level_id)
{
    const int row = item->row();
    const int column = item->column();
    const QString text = item->text();
    // Leaving a cell as it was (an empty one included) is no edit.
    if (text == _stored_text(level_id, column))
        return;
    try {
        const QString& name = level_columns_.at(column - 1);
        require_stored(update_risk_level(connection_, scale_table_, level_id, name, text));
        // The mirror changes only after the database did, since it is the text a later failed edit
        // returns to.
        auto it = levels_.find(level_id);
        if (it != levels_.end() && column - 1 < it->values.size())
            it->values[column - 1] = text;
        emit changed();
    } catch (const std::exception& e) {
        // Puts back the text held in levels_, before the failure is reported.
        _set_text_silently(row, column, _stored_text(level_id, column));
        _fail("_update_level", QStringLiteral("Error"), QStringLiteral("Failed to update level: "), e);
    }
}

void ScaleTable::_delete_level(qint64 level_id)
{
    try {
        // The database comes first: if the delete fails, both the mirror and the row are still
        // there.
        require_stored(delete_risk_level(connection_, scale_table_, level_id));
        levels_.remove(level_id);
        rows_->remove_row_of_id(level_id);
        emit changed();
    } catch (const std::exception& e) {
        _fail("_delete_level", QStringLiteral("Error"), QStringLiteral("Failed to delete level: "), e);
    }
}

bool ScaleTable::_swap_levels(qint64 moved_id, qint64 neighbour_id)
{
    try {
        require_stored(swap_risk_level_order(connection_, scale_table_, moved_id, neighbour_id));
        // Reads the whole scale again instead of exchanging two rows, so the order on screen is
        // the stored one.
        load();
        emit changed();
        return true;
    } catch (const std::exception& e) {
        _fail("_swap_levels", QStringLiteral("Error"), QStringLiteral("Failed to reorder level: "), e);
        return false;
    }
}

void ScaleTable::pick_colour(int row)
{
    if (colour_column_ < 0)
        return;
    const std::optional<qint64> id = rows_->row_id(row);
    // A row without an id has no level to store a colour for.
    if (!id)
        return;
    try {
        // White is the starting colour when the stored text gives none.
        const QColor initial = colour_from_hex(_stored_text(*id, colour_column_)).value_or(QColor(Qt::white));
        const QColor chosen = colour_picker_(this, initial, QStringLiteral("Select Severity Colour"));
        if (!chosen.isValid())
            return;
        // HexRgb leaves out the alpha part, so pure red is stored as #ff0000.
        const QString text = chosen.name(QColor::HexRgb).toLower();
        require_stored(update_risk_level(connection_, scale_table_, *id, COLOR, text));
        auto it = levels_.find(*id);
        if (it != levels_.end() && colour_column_ - 1 < it->values.size())
            it->values[colour_column_ - 1] = text;
        // The row may have moved while the dialog was open.
        const int current_row = rows_->row_of_id(*id);
        // A negative row means the level is no longer in the table, so there is no cell to paint.
        if (current_row >= 0) {
            _set_text_silently(current_row, colour_column_, text);
            const QSignalBlocker blocker(table_);
            _prepare_row(current_row);
        }
        emit changed();
    } catch (const std::exception& e) {
        _fail("pick_colour", QStringLiteral("Error"), QStringLiteral("Failed to set colour: "), e);
    }
}

// Only a plain Space on the colour cell of a stored level is taken. While a cell is being edited,
// indexWidget() returns its editor and the key is left alone.
bool ScaleTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress && colour_column_ >= 0
        && !table_->indexWidget(table_->currentIndex())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier
            && table_->currentColumn() == colour_column_ && rows_->row_id(table_->currentRow())) {
            pick_colour(table_->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The function name is passed as a literal and goes into the log, so it has to follow when a
// method is renamed.
void ScaleTable::_fail(const char* function, const QString& title, const QString& text, const std::exception& error)
{
    report_risk_ranking_failure(this, connection_, RISK_RANKING_TABS_UNIT, function, title, text, error);
}

} // namespace tolvane
