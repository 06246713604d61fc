/*
 * Lets the user pick which entities go to PDF and where, then exports them behind a progress
 * window. run_pdf_export() opens the dialog, reads the choices from its widgets once it is
 * accepted and passes them to run_pdf_export_job(), which calls the exporter and reports the
 * outcome. In the dialog, the check boxes of the first column hold the selection; the header's box
 * is derived from them, and a press on it sends the wanted state back to the rows. The destination
 * is checked as it is typed, against a rule that depends on the output mode.
 */
#include "widgets/pdf/pdf_export_dialog.h"

#include "app/review_app.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "widgets/message_box.h"
#include "widgets/register_table.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

constexpr int CHECK_COLUMN = 0;
constexpr int CHECK_COLUMN_WIDTH = 36;
constexpr int STATUS_TIMEOUT_MS = 2000;
constexpr int ID_ROLE = Qt::UserRole;

// Holds the one handler shared by the whole process. It starts out empty, and run_pdf_export()
// shows the dialog to the user as long as it is.
PdfExportDialogHandler& dialog_handler()
{
    static PdfExportDialogHandler handler;
    return handler;
}

} // namespace

void set_pdf_export_dialog_handler(PdfExportDialogHandler handler)
{
    dialog_handler() = std::move(handler);
}

// --- header ------------------------------------------------------------------------------------------

CheckableHeaderView::CheckableHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
}

// Changes the picture only and emits nothing, so the dialog can call it after a row changes
// without setting off toggled_all.
void CheckableHeaderView::set_check_state(Qt::CheckState state)
{
    if (state_ == state)
        return;
    state_ = state;
    viewport()->update();
}

void CheckableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logical_index) const
{
    // The base class may leave the painter's settings changed, so they are restored before the box
    // is drawn on top of the finished section.
    painter->save();
    QHeaderView::paintSection(painter, rect, logical_index);
    painter->restore();
    if (logical_index != CHECK_COLUMN)
        return;
    QStyleOptionButton option;
    const QSize box = style()->sizeFromContents(QStyle::CT_CheckBox, &option, QSize(), this);
    // The smallest of the four lengths keeps the box square and inside the section. With a side of
    // 16 in a section 36 wide, it starts (36 - 16) / 2 = 10 pixels from the left edge.
    const int side = std::min({box.width(), box.height(), rect.width(), rect.height()});
    option.rect = QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    option.state = QStyle::State_Enabled;
    option.state |= state_ == Qt::Checked ? QStyle::State_On
        : state_ == Qt::PartiallyChecked  ? QStyle::State_NoChange
                                          : QStyle::State_Off;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter);
}

void CheckableHeaderView::mousePressEvent(QMouseEvent* event)
{
    if (logicalIndexAt(event->position().toPoint()) == CHECK_COLUMN) {
        // state_ is left alone here: the dialog sets the rows and then passes the new state back
        // through set_check_state(). A partly checked header asks for true, so the first press
        // completes the selection and the next one clears it.
        emit toggled_all(state_ != Qt::Checked);
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

// --- dialog ------------------------------------------------------------------------------------------

PdfExportDialog::PdfExportDialog(const Connection& project, const PdfExportConfig& config, QWidget* parent)
    : QDialog(parent)
    , project_(project)
    , config_(config)
{
    setObjectName(QStringLiteral("pdf_export_dialog"));
    setWindowTitle(config_.title);
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/tolvane.ico"))));
    setModal(true);
    setMinimumSize(520, 420);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select the %1s to export:").arg(config_.noun), this));

    auto* table = new RegisterTable(this);
    table_ = table;
    table_->setObjectName(QStringLiteral("export_table"));
    header_ = new CheckableHeaderView(table_);
    table_->setHorizontalHeader(header_);
    // The empty first label belongs to the check box column, so entry i of config_.columns is
    // table column i + 1. _load_entities() places the values with the same shift.
    QStringList headers{QString()};
    for (const auto& column : config_.columns)
        headers << column.second;
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    header_->setSectionResizeMode(CHECK_COLUMN, QHeaderView::Fixed);
    header_->resizeSection(CHECK_COLUMN, CHECK_COLUMN_WIDTH);
    // The columns share the width, the number more than the revision and the title (last) most;
    // their texts wrap rather than squeeze the title.
    QList<int> weights{0};
    // The last column is tested first, so it gets 3 even when it is also column 1. Three
    // configured columns give the weights 0, 2, 1, 3; a single one gives 0, 3.
    for (int column = 1; column < table_->columnCount(); ++column)
        weights << (column == table_->columnCount() - 1 ? 3 : column == 1 ? 2 : 1);
    table->set_column_weights(weights);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setStyleSheet(TABLE_STYLE);
    layout->addWidget(table_, 1);

    layout->addWidget(new QLabel(QStringLiteral("Output:"), this));
    separate_ = new QRadioButton(QStringLiteral("Separate PDF per %1 (choose a folder)").arg(config_.noun), this);
    separate_->setObjectName(QStringLiteral("separate_button"));
    merged_ = new QRadioButton(QStringLiteral("Single merged PDF (choose a file)"), this);
    merged_->setObjectName(QStringLiteral("merged_button"));
    separate_->setChecked(true);
    auto* modes = new QButtonGroup(this);
    modes->addButton(separate_);
    modes->addButton(merged_);
    layout->addWidget(separate_);
    layout->addWidget(merged_);

    auto* destination = new QHBoxLayout;
    path_label_ = new QLabel(QStringLiteral("Output folder:"), this);
    path_edit_ = new QLineEdit(this);
    path_edit_->setObjectName(QStringLiteral("path_edit"));
    path_edit_->setPlaceholderText(QStringLiteral("Select a destination folder"));
    browse_ = new QPushButton(QStringLiteral("Browse..."), this);
    browse_->setObjectName(QStringLiteral("browse_button"));
    destination->addWidget(path_label_);
    destination->addWidget(path_edit_, 1);
    destination->addWidget(browse_);
    layout->addLayout(destination);

    annotations_ = new QCheckBox(QStringLiteral("Include annotations (text and lines)"), this);
    annotations_->setObjectName(QStringLiteral("annotations_box"));
    annotations_->setChecked(true);
    layout->addWidget(annotations_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    export_ = new QPushButton(QStringLiteral("Export"), this);
    export_->setObjectName(QStringLiteral("export_button"));
    export_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    buttons->addWidget(export_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Filled before the signals are connected, so the header box and the Export button are brought
    // up to date by the two explicit calls at the end of the constructor.
    _load_entities();

    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == CHECK_COLUMN) {
            _refresh_header();
            _update_export_enabled();
        }
    });
    connect(header_, &CheckableHeaderView::toggled_all, this, &PdfExportDialog::set_all_checked);
    // The two radio buttons exclude each other, so a switch in either direction toggles this one
    // and a single connection is enough.
    connect(separate_, &QRadioButton::toggled, this, &PdfExportDialog::_on_mode_changed);
    connect(path_edit_, &QLineEdit::textChanged, this, &PdfExportDialog::_update_export_enabled);
    connect(browse_, &QPushButton::clicked, this, &PdfExportDialog::browse);
    connect(export_, &QPushButton::clicked, this, &PdfExportDialog::try_accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _refresh_header();
    _update_export_enabled();
}

void PdfExportDialog::_load_entities()
{
    QList<PdfExportRow> rows;
    try {
        rows = get_export_rows(project_, config_);
    } catch (const std::exception& e) {
        // A failed read is logged and the dialog still opens, with an empty table; try_accept()
        // then refuses because nothing can be checked.
        log_error(project_, QStringLiteral("PdfExportDialog"), QStringLiteral("_load_entities"), error_text(e));
        rows.clear();
    }
    const QSignalBlocker blocker(table_);
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Checked);
        // The entity's id travels with the check box item, so selected_ids() finds both the state
        // and the id in one cell and needs no list kept parallel to the rows.
        check->setData(ID_ROLE, rows.at(row).id);
        table_->setItem(row, CHECK_COLUMN, check);
        for (int column = 0; column < rows.at(row).values.size(); ++column) {
            auto* cell = new QTableWidgetItem(rows.at(row).values.at(column));
            cell->setFlags(Qt::ItemIsEnabled);
            table_->setItem(row, column + 1, cell);
        }
    }
}

bool PdfExportDialog::_merged() const
{
    return merged_->isChecked();
}

QList<qint64> PdfExportDialog::selected_ids() const
{
    QList<qint64> ids;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* check = table_->item(row, CHECK_COLUMN);
        if (check && check->checkState() == Qt::Checked)
            ids << check->data(ID_ROLE).toLongLong();
    }
    return ids;
}

QString PdfExportDialog::output_mode() const
{
    return _merged() ? QStringLiteral("merged") : QStringLiteral("separate");
}

QString PdfExportDialog::output_path() const
{
    return path_edit_->text().trimmed();
}

bool PdfExportDialog::include_annotations() const
{
    return annotations_->isChecked();
}

void PdfExportDialog::set_all_checked(bool checked)
{
    {
        // Without the blocker, each changed box would run the itemChanged handler, which counts
        // the whole table again: 200 changed rows would mean 200 counts. The header and the button
        // are refreshed once after the loop instead.
        const QSignalBlocker blocker(table_);
        for (int row = 0; row < table_->rowCount(); ++row)
            if (QTableWidgetItem* check = table_->item(row, CHECK_COLUMN))
                check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    table_->viewport()->update();
    _refresh_header();
    _update_export_enabled();
}

void PdfExportDialog::_refresh_header()
{
    const int rows = table_->rowCount();
    const int checked = static_cast<int>(selected_ids().size());
    // Zero is tested first, so an empty table, where checked and rows are both 0, shows an
    // unchecked box. Two checked rows out of three give the partial state.
    header_->set_check_state(checked == 0 ? Qt::Unchecked : checked == rows ? Qt::Checked : Qt::PartiallyChecked);
}

void PdfExportDialog::_on_mode_changed()
{
    // shown_merged_ tells which mode the text in the edit belongs to, and may differ from the
    // radio buttons until this method has run.
    const bool merged = _merged();
    if (merged == shown_merged_)
        return;
    // Each mode keeps the destination last typed for it.
    (shown_merged_ ? merged_path_ : separate_path_) = path_edit_->text();
    // Changed only after the old text is saved, because the line above uses it to choose the slot.
    // Changed earlier, a folder typed for separate files would be stored as the merged file's
    // path.
    shown_merged_ = merged;
    path_label_->setText(merged ? QStringLiteral("Output file:") : QStringLiteral("Output folder:"));
    path_edit_->setPlaceholderText(merged ? QStringLiteral("Select a destination PDF file")
                                          : QStringLiteral("Select a destination folder"));
    path_edit_->setText(merged ? merged_path_ : separate_path_);
    // setText() emits textChanged only if the text differs. When both modes hold the same text,
    // for example none yet, the button still has to be judged by the new mode's rule.
    _update_export_enabled();
}

// Judges the destination alone. An empty selection leaves the button enabled, so that try_accept()
// can explain what is missing.
void PdfExportDialog::_update_export_enabled()
{
    const QString path = output_path();
    bool valid = !path.isEmpty();
    if (valid && _merged()) {
        // A merged export names a file that need not exist yet, so its parent folder is tested:
        // "out/all.pdf" requires "out" to be a folder. A bare "all.pdf" is judged by the current
        // directory. Separate mode requires the path itself to be an existing folder.
        const QString folder = QFileInfo(path).path();
        valid = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).isDir();
    } else if (valid) {
        valid = QFileInfo(path).isDir();
    }
    export_->setEnabled(valid);
}

void PdfExportDialog::browse()
{
    const QString current = path_edit_->text();
    QString chosen;
    if (_merged()) {
        const QString start = current.isEmpty() ? config_.table + QStringLiteral(".pdf") : current;
        chosen = message_box::save_file_name(this, QStringLiteral("Save Merged PDF"),
                                             QStringLiteral("PDF Files (*.pdf)"), start);
    } else {
        chosen = message_box::existing_folder(this, QStringLiteral("Select Export Folder"), current);
    }
    // An empty answer keeps the path already entered. A new one goes through textChanged, which
    // updates the Export button.
    if (!chosen.isEmpty())
        path_edit_->setText(chosen);
}

void PdfExportDialog::try_accept()
{
    if (selected_ids().isEmpty()) {
        message_box::information(this, config_.title,
                                 QStringLiteral("Select at least one %1 to export.").arg(config_.noun));
        return;
    }
    accept();
}

// --- progress ----------------------------------------------------------------------------------------

PdfExportProgressDialog::PdfExportProgressDialog(const QString& title, const QString& noun, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("pdf_export_progress"));
    setWindowTitle(title);
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/tolvane.ico"))));
    setWindowModality(Qt::ApplicationModal);
    // No close button: the export cannot be left half done.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Exporting %1s...").arg(noun), this));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("export_progress_bar"));
    // A range of 0 to 0 would turn the bar into a busy indicator, so it starts at 0 of 1 until the
    // first set_progress().
    bar_->setRange(0, 1);
    bar_->setValue(0);
    layout->addWidget(bar_);
    setMinimumWidth(360);
}

void PdfExportProgressDialog::set_progress(int done, int total)
{
    // A total of 0 is raised to 1 for the same reason. A count beyond the end is held there: 7 of
    // 5 shows as 5 of 5.
    const int maximum = std::max(1, total);
    bar_->setRange(0, maximum);
    bar_->setValue(std::clamp(done, 0, maximum));
}

// Escape arrives here rather than in closeEvent(), so both have to refuse while the export runs.
void PdfExportProgressDialog::reject()
{
    if (!running_)
        QDialog::reject();
}

void PdfExportProgressDialog::closeEvent(QCloseEvent* event)
{
    if (running_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// --- running -----------------------------------------------------------------------------------------

PdfExportResult run_pdf_export_job(QWidget* parent, QStatusBar* status_bar, const Connection& project,
                                   const PdfExportConfig& config, const QList<qint64>& ids, PdfExportMode mode,
                                   const QString& destination, bool include_annotations)
{
    PdfExportProgressDialog progress(config.title, config.noun, parent);
    progress.set_running(true);
    progress.show();
    // Gives the window a chance to be drawn before the exporter takes over this thread; the next
    // events are handled when it first reports progress.
    QApplication::processEvents();
    PdfExportResult result;
    try {
        // The callback refers to the local progress window, so it must not be called after this
        // function has returned.
        result = export_annotated_pdfs(project, config, ids, mode, destination, include_annotations,
                                       [&progress](int done, int total) {
                                           progress.set_progress(done, total);
                                           // The window stays drawn and responsive while each PDF is written.
                                           QApplication::processEvents();
                                       });
    } catch (const std::exception& e) {
        // The assignment above did not take place if the exporter threw, so result holds its
        // initial values plus this text, and the summary below is built from it as in the normal
        // case.
        result.failure = error_text(e);
        log_error(project, QStringLiteral("pdf_export_dialog"), QStringLiteral("run_pdf_export"), result.failure);
    }
    // Must come before close(), since closeEvent() ignores the request while running is set and
    // the window would stay open behind the summary.
    progress.set_running(false);
    progress.close();
    const PdfExportMessage message = pdf_export_message(result, config);
    if (message.warning)
        message_box::warning(parent, message.title, message.text);
    else
        message_box::information(parent, message.title, message.text);
    if (status_bar && !message.status.isEmpty())
        status_bar->showMessage(message.status, STATUS_TIMEOUT_MS);
    return result;
}

void run_pdf_export(ReviewApp* window, const Connection& project, const PdfExportConfig& config)
{
    if (project.is_null())
        return;
    PdfExportDialog dialog(project, config, window);
    // With a handler set, the dialog is never shown, and its return value stands in for the user's
    // answer. The choices are read from the widgets in both cases.
    const bool accepted = dialog_handler() ? dialog_handler()(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted)
        return;
    const QList<qint64> ids = dialog.selected_ids();
    const QString path = dialog.output_path();
    // A handler can accept without passing through try_accept() or the Export button, so an empty
    // selection or destination is stopped here as well.
    if (ids.isEmpty() || path.isEmpty())
        return;
    const PdfExportMode mode =
        dialog.output_mode() == QStringLiteral("merged") ? PdfExportMode::Merged : PdfExportMode::Separate;
    // Without a window there is no status bar; the job accepts null for it and then leaves out the
    // short status message.
    run_pdf_export_job(window, window ? window->statusBar() : nullptr, project, config, ids, mode, path,
                       dialog.include_annotations());
}

} // namespace tolvane
