#pragma once

#include "core/connection.h"

#include <QDialog>
#include <QMap>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace tolvane {

struct WorkbookImportSettings;

// File > Import > ExSilentia...: adds a study export workbook to the open project. "Check" shows what
// an import would add and which rows it would skip, writing nothing; "Import" writes it all in one
// transaction. Accepted after a completed import.
class ExSilentiaImportDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExSilentiaImportDialog)

public:
    ExSilentiaImportDialog(const Connection& project, const Connection& main, QWidget* parent = nullptr);
    ~ExSilentiaImportDialog() override;

    // Loads a workbook as Browse does after the file dialog; false (with "File Error") when unreadable.
    bool load_file(const QString& path);
    void browse();
    void check();
    void run_import();

private:
    WorkbookImportSettings _settings() const;
    void _on_risk_ranking_chosen(int index);
    void _set_status(const QString& text, int progress);

    Connection project_;
    Connection main_;
    QString path_;
    QLineEdit* path_edit_ = nullptr;
    QComboBox* sheet_combo_ = nullptr;
    QSpinBox* header_row_ = nullptr;
    QComboBox* risk_combo_ = nullptr;
    QMap<QString, QLineEdit*> letters_;
    QPushButton* check_button_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

} // namespace tolvane
