#pragma once

#include "core/connection.h"
#include "maintenance/seed_sql.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QSet>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

// Tools > Restore Defaults: puts chosen parts of the shipped seed content back into the main database. The
// constructor reads and parses the seed asset and raises SeedFormatError when it cannot; the dialog is
// accepted after a completed restore.
class RestoreDefaultsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RestoreDefaultsDialog)

public:
    RestoreDefaultsDialog(const Connection& main_connection, const QString& main_database_path,
                          QWidget* parent = nullptr);

    // The Restore button.
    void restore();

    QCheckBox* choice_box(const QString& key) const { return choices_.value(key); }
    QComboBox* review_type_filter() const { return filter_; }
    // The list boxes shown for the filter's review type.
    QList<QCheckBox*> shown_list_boxes() const { return shown_boxes_.values(); }
    QCheckBox* list_box(qint64 list_id) const { return shown_boxes_.value(list_id); }
    QLabel* count_label() const { return count_label_; }
    QCheckBox* backup_box() const { return backup_box_; }
    QPushButton* restore_button() const { return restore_button_; }

private:
    void _show_lists();
    void _tick_shown(bool ticked);
    void _update_state();

    Connection connection_;
    QString database_path_;
    SeedBlocks blocks_;
    QList<DefaultDeviationList> lists_;
    QSet<qint64> ticked_;
    QMap<QString, QCheckBox*> choices_;
    QComboBox* filter_ = nullptr;
    QVBoxLayout* lists_layout_ = nullptr;
    QMap<qint64, QCheckBox*> shown_boxes_;
    QLabel* count_label_ = nullptr;
    QCheckBox* backup_box_ = nullptr;
    QPushButton* restore_button_ = nullptr;
};

} // namespace tolvane
