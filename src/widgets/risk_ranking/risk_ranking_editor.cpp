#include "widgets/risk_ranking/risk_ranking_editor.h"

#include "core/db_operations/risk_ranking.h"
#include "widgets/finish_editing.h"
#include "widgets/risk_ranking/criteria_tab.h"
#include "widgets/risk_ranking/matrix_table.h"
#include "widgets/risk_ranking/scale_table.h"

#include <QEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

namespace {

ScaleTable* make_scale(const Connection& connection, const char* table, const QString& name, QWidget* parent)
{
    auto* scale = new ScaleTable(connection, QString::fromLatin1(table), parent);
    scale->setObjectName(name + QStringLiteral("_pane"));
    scale->table()->setObjectName(name + QStringLiteral("_table"));
    return scale;
}

} // namespace

RiskRankingEditor::RiskRankingEditor(const Connection& connection, QWidget* parent)
    : QWidget(parent)
    , connection_(connection)
{
    setObjectName(QStringLiteral("risk_ranking_editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("risk_ranking_tabs"));
    layout->addWidget(tabs_);

    consequences_ = make_scale(connection_, RISK_CONSEQUENCE_LEVELS, QStringLiteral("consequences"), tabs_);
    likelihoods_ = make_scale(connection_, RISK_LIKELIHOOD_LEVELS, QStringLiteral("likelihoods"), tabs_);
    severities_ = make_scale(connection_, RISK_SEVERITY_LEVELS, QStringLiteral("severities"), tabs_);
    criteria_tab_ = new CriteriaTab(connection_, tabs_);
    criteria_tab_->setObjectName(QStringLiteral("criteria_tab"));
    matrix_ = new MatrixTable(connection_, tabs_);
    matrix_->setObjectName(QStringLiteral("matrix_pane"));

    tabs_->addTab(consequences_, QStringLiteral("Consequences"));
    tabs_->addTab(likelihoods_, QStringLiteral("Likelihoods"));
    tabs_->addTab(severities_, QStringLiteral("Severities"));
    tabs_->addTab(criteria_tab_, QStringLiteral("Categories"));
    tabs_->addTab(matrix_, QStringLiteral("Matrix"));

    // Consequence levels are the rows of the criteria and of the matrix; likelihood and severity
    // levels only shape the matrix.
    connect(consequences_, &ScaleTable::changed, this, &RiskRankingEditor::refresh_dependent_tabs);
    connect(likelihoods_, &ScaleTable::changed, matrix_, &MatrixTable::load);
    connect(severities_, &ScaleTable::changed, matrix_, &MatrixTable::load);

    // Rows filled while a tab is hidden are measured against columns not yet laid out; they are
    // measured again when their table first shows.
    for (QTableWidget* table : findChildren<QTableWidget*>())
        table->installEventFilter(this);
}

bool RiskRankingEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* table = qobject_cast<QTableWidget*>(watched))
            QTimer::singleShot(0, table, [table] { table->resizeRowsToContents(); });
    }
    return QWidget::eventFilter(watched, event);
}

RiskRankingEditor::~RiskRankingEditor()
{
    // Nothing is stored while the panes are taken apart: a cell edit still open when the editor is
    // deleted outright is dropped. (Detaching the editor first, as the project page does, ends
    // the edit while everything is still alive, and the edit is kept.)
    discard_open_editors(this);
    for (QTableWidget* table : findChildren<QTableWidget*>())
        table->blockSignals(true);
}

void RiskRankingEditor::set_list(std::optional<qint64> list_id)
{
    list_id_ = list_id;
    consequences_->set_list(list_id);
    likelihoods_->set_list(list_id);
    severities_->set_list(list_id);
    criteria_tab_->set_list(list_id);
    matrix_->set_list(list_id);
}

void RiskRankingEditor::refresh()
{
    consequences_->load();
    likelihoods_->load();
    severities_->load();
    criteria_tab_->refresh();
    matrix_->load();
}

void RiskRankingEditor::refresh_dependent_tabs()
{
    criteria_tab_->refresh_criteria();
    matrix_->load();
}

} // namespace tolvane
