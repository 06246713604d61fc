#include "views/nodes_deviation_list_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvane {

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
}

int NodesDeviationListDialog::chosen_index() const
{
    return combo_->currentIndex();
}

} // namespace tolvane
