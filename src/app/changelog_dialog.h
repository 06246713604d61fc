#pragma once

#include <QDialog>

namespace tolvane {

// Help > Changelog: the release notes as plain text.
class ChangelogDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChangelogDialog)

public:
    explicit ChangelogDialog(QWidget* parent = nullptr);
};

} // namespace tolvane
