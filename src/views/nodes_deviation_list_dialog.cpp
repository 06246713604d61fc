#include "views/nodes_deviation_list_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvane {

namespace {

constexpr int MINIMUM_WIDTH = 360;
// Room for the title bar's icon and buttons beside the title.
constexpr int TITLE_BAR_EXTRA = 160;

} // namespace

NodesDeviationListDialog::NodesDeviationListDialog(const QStringList& list_names, QWidget* parent)
    : QDialog(parent)
    , combo_(new QComboBox(this))
{
    setObjectName(QStringLiteral("deviation_list_dialog"));
    setWindowTitle(QStringLiteral("Select Deviation List"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select a deviation list:"), this));
    combo_->setObjectName(QStringLiteral("deviation_list_combo"));
    combo_->addItems(list_names);
    layout->addWidget(combo_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("deviation_list_buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Wide enough for the title bar to show the whole title, and for long list names.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumWidth(qMax(MINIMUM_WIDTH, fontMetrics().horizontalAdvance(windowTitle()) + TITLE_BAR_EXTRA));
}

int NodesDeviationListDialog::chosen_index() const
{
    return combo_->currentIndex();
}

} // namespace tolvane
