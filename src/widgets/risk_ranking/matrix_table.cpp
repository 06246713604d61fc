/*
 * Builds a grid with one cell for each pair of a consequence and a likelihood level, and stores
 * the severity chosen in a cell as soon as it is picked. load() reads the scales and the cells of
 * the list; table rows and columns then share their indexes with consequences_ and likelihoods_. A
 * choice arrives in _on_item_changed() as plain text, is matched to a severity by its label,
 * stored, and then coloured. Signals are blocked while the code itself changes cells, so these
 * changes are not stored as edits.
 */
#include "widgets/risk_ranking/matrix_table.h"

#include "core/db_guard.h"
#include "core/colour_contrast.h"
#include "widgets/risk_ranking/matrix_combo_delegate.h"
#include "widgets/risk_ranking/risk_ranking_failures.h"
#include "widgets/styles.h"
#include "widgets/table_navigation.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString LABEL_COLUMN = QStringLiteral("label");
const QString COLOR_COLUMN = QStringLiteral("color");

// A level holds its values by position, so the column name is first turned into its index among
// the columns of that table. The column must be one of them, as indexOf() gives -1 for a name it
// does not find.
QString level_text(const RiskLevel& level, const QString& table, const QString& column)
{
    return level.value(static_cast<int>(RISK_LEVEL_COLUMNS(table).indexOf(column)));
}

// A cell shows its severity's label centred on the severity's colour, in the text colour that
// reads on it; without a colour (or without a severity) it is plain.
void paint_cell(QTableWidgetItem* item, const std::optional<QString>& colour_text)
{
    // On an item that is already in a table, these setters can emit itemChanged. Both callers
    // therefore hold a signal block on the table.
    item->setTextAlignment(Qt::AlignCenter);
    const std::optional<QColor> colour = colour_text ? colour_from_hex(*colour_text) : std::nullopt;
    if (colour && !item->text().isEmpty()) {
        item->setBackground(*colour);
        item->setForeground(contrast_text_colour(*colour));
    } else {
        // An empty brush takes away an earlier colour, which is needed when the severity of a
        // painted cell is cleared.
        item->setBackground(QBrush());
        item->setForeground(QBrush());
    }
}

} // namespace

MatrixTable::MatrixTable(const Connection& connection, QWidget* parent)
    : QWidget(parent)
    , connection_(connection)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    hint_ = new QLabel(QStringLiteral("Add Severity levels to fill in the matrix."), this);
    hint_->setObjectName(QStringLiteral("matrix_hint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setStyleSheet(QStringLiteral("color: grey;"));
    layout->addWidget(hint_);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("matrix_table"));
    table_->setStyleSheet(COLOR_CELL_TABLE_STYLE);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setTabKeyNavigation(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Has to exist before load() runs, which hands it the severity labels.
    delegate_ = new MatrixComboDelegate(table_);
    table_->setItemDelegate(delegate_);
    table_->installEventFilter(this);
    layout->addWidget(table_, 1);

    placeholder_ = new QLabel(QStringLiteral("Add Consequence and Likelihood levels to build the matrix."), this);
    placeholder_->setObjectName(QStringLiteral("matrix_placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(QStringLiteral("color: grey;"));
    layout->addWidget(placeholder_, 1);

    connect(table_, &QTableWidget::itemChanged, this, &MatrixTable::_on_item_changed);
    load();
}

void MatrixTable::set_list(std::optional<qint64> list_id)
{
    list_id_ = list_id;
    load();
}

void MatrixTable::load()
{
    try {
        // Emptied first, so that with no list set nothing of the former list remains.
        consequences_.clear();
        likelihoods_.clear();
        severities_.clear();
        QList<RiskMatrixCell> cells;
        if (list_id_) {
            consequences_ = get_risk_levels(connection_, QString::fromLatin1(RISK_CONSEQUENCE_LEVELS), *list_id_);
            likelihoods_ = get_risk_levels(connection_, QString::fromLatin1(RISK_LIKELIHOOD_LEVELS), *list_id_);
            severities_ = get_risk_levels(connection_, QString::fromLatin1(RISK_SEVERITY_LEVELS), *list_id_);
            cells = get_risk_matrix(connection_, *list_id_);
        }

        // Holds to the end of the try block, the early return included. Without it, placing the
        // items would call _on_item_changed() and store each loaded cell again.
        const QSignalBlocker blocker(table_);
        // clear() removes the items and headers but keeps the row and column counts, which is why
        // the branch below sets both to 0.
        table_->clear();
        if (consequences_.isEmpty() || likelihoods_.isEmpty()) {
            table_->setRowCount(0);
            table_->setColumnCount(0);
            table_->hide();
            hint_->hide();
            placeholder_->show();
            return;
        }
        placeholder_->hide();
        table_->show();
        // Without severities there is nothing to choose from. This one value decides the hint, the
        // edit triggers and, further down, the editable flag of the cells.
        const bool editable = !severities_.isEmpty();
        hint_->setVisible(!editable);
        table_->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed
                                               | QAbstractItemView::EditKeyPressed
                                         : QAbstractItemView::NoEditTriggers);

        QStringList labels;
        for (const RiskLevel& severity : severities_)
            labels << level_text(severity, QString::fromLatin1(RISK_SEVERITY_LEVELS), LABEL_COLUMN);
        // createEditor() takes its entries from these labels when a cell opens, so a renamed or
        // added severity is offered from the next opening on.
        delegate_->set_severity_labels(labels);

        const QString consequence_table = QString::fromLatin1(RISK_CONSEQUENCE_LEVELS);
        const QString likelihood_table = QString::fromLatin1(RISK_LIKELIHOOD_LEVELS);
        // Row n is consequences_.at(n) and column n is likelihoods_.at(n). _on_item_changed()
        // relies on this to find the level ids, so the order must not be changed on one side
        // alone.
        table_->setRowCount(static_cast<int>(consequences_.size()));
        table_->setColumnCount(static_cast<int>(likelihoods_.size()));
        QStringList row_labels;
        for (const RiskLevel& level : consequences_)
            row_labels << level_text(level, consequence_table, LABEL_COLUMN);
        QStringList column_labels;
        for (const RiskLevel& level : likelihoods_)
            column_labels << level_text(level, likelihood_table, LABEL_COLUMN);
        table_->setVerticalHeaderLabels(row_labels);
        table_->setHorizontalHeaderLabels(column_labels);

        // Keyed by the pair of level ids, so a grid cell finds its entry without a search through
        // the list. If a pair came twice, the later entry would replace the earlier one.
        QHash<QPair<qint64, qint64>, RiskMatrixCell> by_pair;
        for (const RiskMatrixCell& cell : cells)
            by_pair.insert({cell.consequence_level_id, cell.likelihood_level_id}, cell);
        for (int row = 0; row < consequences_.size(); ++row) {
            for (int column = 0; column < likelihoods_.size(); ++column) {
                // Row 1, column 2 looks up the id of the second consequence with the id of the
                // third likelihood. A pair without an entry, or with an entry that has no severity
                // label, gives an empty cell.
                const auto found = by_pair.constFind({consequences_.at(row).id, likelihoods_.at(column).id});
                auto* item = new QTableWidgetItem;
                std::optional<QString> colour;
                if (found != by_pair.cend() && found->severity_label) {
                    item->setText(*found->severity_label);
                    colour = found->severity_color;
                }
                // Comes after setText(), because paint_cell() leaves an item without text plain.
                paint_cell(item, colour);
                if (!editable)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                table_->setItem(row, column, item);
            }
        }
    } catch (const std::exception& e) {
        report_risk_ranking_failure(this, connection_, RISK_RANKING_TABS_UNIT, "load", QStringLiteral("Database Error"),
                                    QStringLiteral("Error loading matrix: "), e);
    }
}

std::optional<RiskLevel> MatrixTable::_severity_by_label(const QString& label) const
{
    std::optional<RiskLevel> found;
    const QString table = QString::fromLatin1(RISK_SEVERITY_LEVELS);
    // The loop goes on after a match, so a later severity with the same label replaces the earlier
    // one. Returning at the first match would turn that rule around.
    for (const RiskLevel& severity : severities_)
        if (level_text(severity, table, LABEL_COLUMN) == label)
            found = severity;
    return found;
}

void MatrixTable::_on_item_changed(QTableWidgetItem* item)
{
    // When a query in load() throws, the table can still show cells that the emptied lists no
    // longer cover. An edit there has no level ids and is not stored.
    if (!item || item->row() >= consequences_.size() || item->column() >= likelihoods_.size())
        return;
    try {
        // An empty text and a label that no severity carries both end up as no severity, which is
        // stored as an empty value for the pair.
        const std::optional<RiskLevel> severity
            = item->text().isEmpty() ? std::nullopt : _severity_by_label(item->text());
        require_stored(set_risk_matrix_cell(connection_, consequences_.at(item->row()).id,
                                            likelihoods_.at(item->column()).id,
                                            severity ? std::optional<qint64>(severity->id) : std::nullopt));
        // Setting the text and the colours would otherwise call this handler again for the same
        // cell.
        const QSignalBlocker blocker(table_);
        if (!severity)
            item->setText(QString());
        paint_cell(item, severity ? std::optional<QString>(level_text(*severity, QString::fromLatin1(RISK_SEVERITY_LEVELS),
                                                                      COLOR_COLUMN))
                                  : std::nullopt);
    } catch (const std::exception& e) {
        report_risk_ranking_failure(this, connection_, RISK_RANKING_TABS_UNIT, "_on_item_changed", QStringLiteral("Error"),
                                    QStringLiteral("Failed to set matrix cell: "), e);
        load(); // the cell shows the severity the file holds
    }
}

// While a drop-down is open, indexWidget() returns it and the key is left alone here. In the
// read-only state the triggers are off, so Enter goes its usual way.
bool MatrixTable::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a cell (not in its drop-down) opens the drop-down, so the matrix can be filled from
    // the keyboard alone.
    if (watched == table_ && event->type() == QEvent::KeyPress && !table_->indexWidget(table_->currentIndex())
        && table_->editTriggers() != QAbstractItemView::NoEditTriggers) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && table_->currentRow() >= 0
            && table_->currentColumn() >= 0) {
            open_cell_editor(table_, {table_->currentRow(), table_->currentColumn()});
            // The key is used up here, so the table does not handle it a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tolvane
