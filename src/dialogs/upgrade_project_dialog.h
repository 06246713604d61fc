#pragma once

#include <QDialog>

class QCheckBox;

namespace tolvane {

// Asks before a project file of an older version is upgraded, offering a backup first.
class UpgradeProjectDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpgradeProjectDialog)

public:
    UpgradeProjectDialog(const QString& path, const QString& current_version, const QString& target_version,
                         QWidget* parent = nullptr);

    // Whether the backup box was ticked when the dialog was accepted.
    bool make_backup() const { return make_backup_; }

public slots:
    void accept() override;

private:
    QCheckBox* backup_check_ = nullptr;
    bool make_backup_ = true;
};

} // namespace tolvane
