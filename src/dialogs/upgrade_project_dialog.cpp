/*
 * Asks in a modal dialog whether to upgrade a project file and keeps the answer about a backup for
 * the caller. Upgrade and Cancel end in accept and reject, and accept copies the ticked state into
 * the member that the caller reads afterwards.
 */
#include "dialogs/upgrade_project_dialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

UpgradeProjectDialog::UpgradeProjectDialog(const QString& path, const QString& current_version,
                                           const QString& target_version, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("upgrade_project_dialog"));
    setWindowTitle(QStringLiteral("Upgrade project file"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    setMinimumWidth(440);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    const QString basename = QFileInfo(path).fileName();
    // The label shows rich text, so the file name and versions are escaped; an ampersand or angle
    // bracket in a name would otherwise be read as markup. One arg call fills all three places, so
    // a name containing %2 is not filled in again.
    auto* message = new QLabel(
        QStringLiteral("The project file <b>%1</b> was created with Tolvane version <b>%2</b>.<br><br>"
                       "Tolvane <b>%3</b> needs to upgrade the project file before it can be opened.")
            .arg(basename.toHtmlEscaped(), current_version.toHtmlEscaped(), target_version.toHtmlEscaped()),
        this);
    message->setObjectName(QStringLiteral("upgrade_message"));
    message->setTextFormat(Qt::RichText);
    message->setWordWrap(true);
    layout->addWidget(message);

    backup_check_ = new QCheckBox(QStringLiteral("Create a backup of the project file before upgrading"), this);
    backup_check_->setObjectName(QStringLiteral("backup_check"));
    backup_check_->setChecked(true);
    layout->addWidget(backup_check_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* upgrade = new QPushButton(QStringLiteral("Upgrade"), this);
    upgrade->setObjectName(QStringLiteral("upgrade_button"));
    upgrade->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    buttons->addWidget(upgrade);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(upgrade, &QPushButton::clicked, this, &UpgradeProjectDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &UpgradeProjectDialog::reject);
}

void UpgradeProjectDialog::accept()
{
    // Stored before the base class closes the dialog, so the value is settled when accepted() is
    // emitted. Cancelling does not pass here and leaves the initial true.
    make_backup_ = backup_check_->isChecked();
    QDialog::accept();
}

} // namespace tolvane
