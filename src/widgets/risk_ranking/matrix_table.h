#pragma once

#include "core/connection.h"
#include "core/db_operations/risk_ranking.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class MatrixComboDelegate;

// The risk matrix of a list: consequence levels as rows, likelihood levels as columns, each cell
// the severity assigned to that pair, shown on the severity's colour. Without both scales a
// placeholder stands in for the table; without severities the table is read-only under a hint.
class MatrixTable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MatrixTable)

public:
    explicit MatrixTable(const Connection& connection, QWidget* parent = nullptr);

    void set_list(std::optional<qint64> list_id);
    void load();

    QTableWidget* table() const { return table_; }
    QLabel* placeholder() const { return placeholder_; }
    QLabel* hint() const { return hint_; }
    MatrixComboDelegate* delegate() const { return delegate_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _on_item_changed(QTableWidgetItem* item);
    // The severity of that label; when two share a label the later one in order counts.
    std::optional<RiskLevel> _severity_by_label(const QString& label) const;

    Connection connection_;
    std::optional<qint64> list_id_;
    QList<RiskLevel> consequences_;
    QList<RiskLevel> likelihoods_;
    QList<RiskLevel> severities_;
    QTableWidget* table_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QLabel* hint_ = nullptr;
    MatrixComboDelegate* delegate_ = nullptr;
};

} // namespace tolvane
