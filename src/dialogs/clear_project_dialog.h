#pragma once

#include "core/connection.h"

#include <QDialog>
#include <QMap>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tolvane {

// Tools > Clear Project File: empties chosen categories of the open project file, with an optional backup
// first. Accepted after a completed clear.
class ClearProjectDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClearProjectDialog)

public:
    ClearProjectDialog(const Connection& project, const QString& project_path, QWidget* parent = nullptr);

    // The Clear button.
    void clear();
    // Runs once the user has confirmed, before anything is cleared (the undo history ends here).
    void set_before_clear(std::function<void()> before_clear) { before_clear_ = std::move(before_clear); }

    QCheckBox* category_box(const QString& key) const { return boxes_.value(key); }
    QLabel* participants_hint() const { return participants_hint_; }
    QCheckBox* backup_box() const { return backup_box_; }
    QPushButton* clear_button() const { return clear_button_; }

private:
    void _update_state();

    Connection project_;
    QString project_path_;
    bool participant_references_ = false;
    QMap<QString, QCheckBox*> boxes_;
    QLabel* participants_hint_ = nullptr;
    QCheckBox* backup_box_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    std::function<void()> before_clear_;
};

} // namespace tolvane
