#pragma once

#include "core/connection.h"

#include <QWidget>

#include <optional>

class QTabWidget;

namespace tolvane {

class CriteriaTab;
class MatrixTable;
class ScaleTable;

// Edits one risk ranking list, tab by tab: its three scales, its categories with their criteria,
// and its matrix. It works on whatever connection it is given (the main database's reusable lists
// or a project's own list), keeps that connection and nothing else, and may be deleted at any time.
class RiskRankingEditor final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RiskRankingEditor)

public:
    explicit RiskRankingEditor(const Connection& connection, QWidget* parent = nullptr);
    ~RiskRankingEditor() override;

    // Points every pane at the list (or at none) and reloads it.
    void set_list(std::optional<qint64> list_id);
    // Reloads every pane.
    void refresh();
    // Reloads what depends on the scales: the criteria and the matrix.
    void refresh_dependent_tabs();

    const Connection& db_connection() const { return connection_; }
    const std::optional<qint64>& list_id() const { return list_id_; }

    QTabWidget* tabs() const { return tabs_; }
    ScaleTable* consequences() const { return consequences_; }
    ScaleTable* likelihoods() const { return likelihoods_; }
    ScaleTable* severities() const { return severities_; }
    CriteriaTab* criteria_tab() const { return criteria_tab_; }
    MatrixTable* matrix() const { return matrix_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Connection connection_;
    std::optional<qint64> list_id_;
    QTabWidget* tabs_ = nullptr;
    ScaleTable* consequences_ = nullptr;
    ScaleTable* likelihoods_ = nullptr;
    ScaleTable* severities_ = nullptr;
    CriteriaTab* criteria_tab_ = nullptr;
    MatrixTable* matrix_ = nullptr;
};

} // namespace tolvane
