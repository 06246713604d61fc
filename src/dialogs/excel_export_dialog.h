#pragma once

#include "core/connection.h"
#include "exchange/excel_export.h"

#include <QDialog>
#include <QMap>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tolvane {

// File > Export > Excel...: which sections (and PDFs) to export, where, and whether to open the
// workbook; runs the export on the GUI thread with a progress bar and reports the outcome. While an
// export runs the dialog cannot be closed, escaped or started again.
class ExcelExportDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExcelExportDialog)

public:
    // `main` takes the dialog's error log; `project` is read and keeps the destination settings.
    ExcelExportDialog(const Connection& main, const Connection& project, const QString& project_file_path,
                      QWidget* parent = nullptr);

    // The default workbook name: number and name of the project, made safe for a file name.
    static QString default_file_name(const Connection& project);

    bool busy() const { return busy_; }
    // The outcome of the export that closed the dialog.
    const std::optional<ExportResult>& export_result() const { return result_; }

    // Test seams: called after each progress step while the export runs (with the bar's value), and
    // in place of the desktop's opener of the finished workbook.
    void set_progress_observer(std::function<void(int value)> observer) { observer_ = std::move(observer); }
    void set_file_opener(std::function<bool(const QString& path)> opener) { opener_ = std::move(opener); }

public slots:
    void reject() override;
    void run_export();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _browse();
    void _update_export_enabled();
    void _set_busy(bool busy);
    void _show_summary(const ExportResult& result);
    QStringList _checked_sections() const;
    QStringList _checked_pdf_sections() const;

    Connection main_;
    Connection project_;
    QString project_file_path_;
    QMap<QString, QCheckBox*> section_boxes_;
    QMap<QString, QCheckBox*> pdf_boxes_;
    QLineEdit* path_edit_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QCheckBox* open_after_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QLabel* export_reason_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool busy_ = false;
    std::optional<ExportResult> result_;
    std::function<void(int)> observer_;
    std::function<bool(const QString&)> opener_;
};

} // namespace tolvane
