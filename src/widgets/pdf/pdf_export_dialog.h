#pragma once

#include "core/connection.h"
#include "pdf/annotated_export.h"

#include <QDialog>
#include <QHeaderView>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableWidget;

namespace tolvane {

class ReviewApp;

// A horizontal header with a three-state check box in its first section. A press on that section
// asks for every row to be checked, or unchecked when all are, and goes no further.
class CheckableHeaderView final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckableHeaderView)

public:
    explicit CheckableHeaderView(QWidget* parent = nullptr);

    Qt::CheckState check_state() const { return state_; }
    void set_check_state(Qt::CheckState state);

signals:
    // The state every row is to take.
    void toggled_all(bool checked);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Qt::CheckState state_ = Qt::Unchecked;
};

// Chooses what an export writes: the entities, one file each or one merged file, the destination
// and whether the mark-up is baked in.
class PdfExportDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PdfExportDialog)

public:
    PdfExportDialog(const Connection& project, const PdfExportConfig& config, QWidget* parent = nullptr);

    // The checked entity ids in table order.
    QList<qint64> selected_ids() const;
    // "separate" or "merged".
    QString output_mode() const;
    QString output_path() const;
    bool include_annotations() const;

    QTableWidget* table() const { return table_; }
    CheckableHeaderView* header() const { return header_; }
    QRadioButton* separate_button() const { return separate_; }
    QRadioButton* merged_button() const { return merged_; }
    QLineEdit* path_edit() const { return path_edit_; }
    QLabel* path_label() const { return path_label_; }
    QPushButton* browse_button() const { return browse_; }
    QPushButton* export_button() const { return export_; }
    QCheckBox* annotations_box() const { return annotations_; }

    // Sets every row's check box.
    void set_all_checked(bool checked);
    void browse();
    // The Export button: refuses an empty choice, otherwise accepts.
    void try_accept();

private:
    void _load_entities();
    void _on_mode_changed();
    void _refresh_header();
    void _update_export_enabled();
    bool _merged() const;

    Connection project_;
    PdfExportConfig config_;
    QTableWidget* table_ = nullptr;
    CheckableHeaderView* header_ = nullptr;
    QRadioButton* separate_ = nullptr;
    QRadioButton* merged_ = nullptr;
    QLabel* path_label_ = nullptr;
    QLineEdit* path_edit_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* annotations_ = nullptr;
    QPushButton* export_ = nullptr;
    QString separate_path_;
    QString merged_path_;
    bool shown_merged_ = false;
};

// The window shown while an export runs: a bar that never passes 100 % and that cannot be closed
// until the export ends.
class PdfExportProgressDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PdfExportProgressDialog)

public:
    PdfExportProgressDialog(const QString& title, const QString& noun, QWidget* parent = nullptr);

    // Shows `done` of `total` steps, held within 0 and total.
    void set_progress(int done, int total);
    void set_running(bool running) { running_ = running; }
    bool running() const { return running_; }
    QProgressBar* bar() const { return bar_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* bar_ = nullptr;
    bool running_ = false;
};

// Runs an export chosen in the dialog: the progress window while it writes, then the summary and,
// when something was written, the status bar message. Gives what was written.
PdfExportResult run_pdf_export_job(QWidget* parent, QStatusBar* status_bar, const Connection& project,
                                   const PdfExportConfig& config, const QList<qint64>& ids, PdfExportMode mode,
                                   const QString& destination, bool include_annotations);

// Answers the dialog in place of the user while set (tests): true accepts it as the handler left it.
using PdfExportDialogHandler = std::function<bool(PdfExportDialog&)>;
void set_pdf_export_dialog_handler(PdfExportDialogHandler handler);

// The whole export of a page: the dialog, then the job. Nothing without a project connection.
void run_pdf_export(ReviewApp* window, const Connection& project, const PdfExportConfig& config);

} // namespace tolvane
