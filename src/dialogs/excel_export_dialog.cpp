/*
 * Shows a modal dialog that exports chosen parts of a project to an Excel workbook, and if wanted
 * their PDFs to subfolders beside it. The constructor builds the widgets from the section lists
 * and the settings kept in the project; each change of a section or of the path then re-evaluates
 * whether Export may run. The export runs on the GUI thread and handles events between work units,
 * so `busy_` is what keeps a second export, a close or Escape from interfering. A failed export
 * leaves the dialog open for another try. A successful one stores the settings, shows a summary,
 * opens the file if asked, and only then fills `result_` and accepts.
 */
#include "excel_export_dialog.h"

#include "core/db_operations/settings.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "widgets/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("excel_export_dialog");
// Both keys are stored in the project database, so each project remembers its own choices.
// Renaming a key makes existing projects fall back to the defaults.
const QString KEY_PATH = QStringLiteral("excel_export_path");
const QString KEY_OPEN_AFTER = QStringLiteral("excel_export_open_after");
const QString GREY_SMALL = QStringLiteral("color: grey; font-size: 11px;");

} // namespace

ExcelExportDialog::ExcelExportDialog(const Connection& main, const Connection& project, const QString& project_file_path,
                                     QWidget* parent)
    : QDialog(parent)
    , main_(main)
    , project_(project)
    , project_file_path_(project_file_path)
    , opener_([](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
{
    setObjectName(QStringLiteral("excel_export_dialog"));
    setWindowTitle(QStringLiteral("Export to Excel"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("assets/icons/tolvane.ico"))));
    setModal(true);
    setMinimumWidth(460);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Select the data to export:"), this));

    for (const QString& key : excel_display_order()) {
        auto* box = new QCheckBox(excel_section_label(key), this);
        box->setObjectName(QStringLiteral("section_") + key);
        // Set before `toggled` is connected below: the slot reads the path field, the Export
        // button and the reason label, none of which exist yet at this point.
        box->setChecked(true);
        section_boxes_.insert(key, box);
        layout->addWidget(box);
        // PDF boxes are made only inside this loop, so a key of `excel_pdf_sections()` gets one
        // only if it is also in `excel_display_order()`.
        if (excel_pdf_sections().contains(key)) {
            auto* pdf = new QCheckBox(QStringLiteral("Also export the actual PDF documents (as subfolders)"), this);
            pdf->setObjectName(QStringLiteral("pdf_") + key);
            pdf->setChecked(false);
            pdf_boxes_.insert(key, pdf);
            auto* row = new QHBoxLayout;
            row->addSpacing(24);
            row->addWidget(pdf);
            layout->addLayout(row);
            // Unchecking a section clears its PDF choice first, so that no hidden choice is exported.
            connect(box, &QCheckBox::toggled, pdf, [pdf](bool checked) {
                if (!checked)
                    pdf->setChecked(false);
                pdf->setEnabled(checked);
            });
        }
        connect(box, &QCheckBox::toggled, this, &ExcelExportDialog::_update_export_enabled);
    }

    auto* path_row = new QHBoxLayout;
    path_row->addWidget(new QLabel(QStringLiteral("Excel file:"), this));
    path_edit_ = new QLineEdit(this);
    path_edit_->setObjectName(QStringLiteral("excel_path_edit"));
    path_edit_->setPlaceholderText(QStringLiteral("Select a destination Excel file"));
    // A missing setting and an empty one are treated alike: both lead to the default name in the
    // folder of the project file.
    QString destination = get_setting(project_, KEY_PATH).value_or(QString());
    if (destination.isEmpty())
        destination = QDir(QFileInfo(project_file_path_).absolutePath()).filePath(default_file_name(project_));
    path_edit_->setText(QDir::toNativeSeparators(destination));
    path_row->addWidget(path_edit_, 1);
    browse_button_ = new QPushButton(QStringLiteral("Browse..."), this);
    browse_button_->setObjectName(QStringLiteral("browse_button"));
    browse_button_->setAutoDefault(false);
    path_row->addWidget(browse_button_);
    layout->addLayout(path_row);
    // Connected after the first `setText`, because the slot also needs the Export button and the
    // reason label, which are created further down.
    connect(path_edit_, &QLineEdit::textChanged, this, &ExcelExportDialog::_update_export_enabled);
    connect(browse_button_, &QPushButton::clicked, this, &ExcelExportDialog::_browse);

    QStringList folders;
    for (const QString& key : excel_pdf_sections())
        folders << excel_pdf_subfolder(key);
    auto* hint = new QLabel(
        QStringLiteral("PDF subfolders (%1) are created next to the Excel file.").arg(folders.join(QStringLiteral(", "))),
        this);
    hint->setObjectName(QStringLiteral("pdf_hint"));
    hint->setStyleSheet(GREY_SMALL);
    hint->setWordWrap(true);
    // A wrapped label asks for one line only; the dialog grows to every line it needs instead.
    hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    layout->addWidget(hint);

    open_after_ = new QCheckBox(QStringLiteral("Open the Excel file after export"), this);
    open_after_->setObjectName(QStringLiteral("open_after_check"));
    // Only a stored "0" unticks the box; with no setting, or any other value, it starts ticked.
    open_after_->setChecked(get_setting(project_, KEY_OPEN_AFTER).value_or(QStringLiteral("1")) != u"0");
    layout->addWidget(open_after_);

    auto* buttons = new QHBoxLayout;
    // Why Export cannot run yet, beside it.
    export_reason_ = new QLabel(this);
    export_reason_->setObjectName(QStringLiteral("export_reason"));
    export_reason_->setStyleSheet(GREY_SMALL);
    buttons->addWidget(export_reason_, 1);
    export_button_ = new QPushButton(QStringLiteral("Export"), this);
    export_button_->setObjectName(QStringLiteral("export_button"));
    // Enter triggers Export. Browse and Cancel have auto-default switched off, since an
    // auto-default button in a dialog takes over the Enter key while it has focus.
    export_button_->setDefault(true);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button_->setObjectName(QStringLiteral("cancel_button"));
    cancel_button_->setAutoDefault(false);
    buttons->addWidget(export_button_);
    buttons->addWidget(cancel_button_);
    layout->addLayout(buttons);
    connect(export_button_, &QPushButton::clicked, this, &ExcelExportDialog::run_export);
    connect(cancel_button_, &QPushButton::clicked, this, &ExcelExportDialog::reject);

    status_label_ = new QLabel(QStringLiteral("Ready."), this);
    status_label_->setObjectName(QStringLiteral("status_label"));
    status_label_->setStyleSheet(GREY_SMALL);
    layout->addWidget(status_label_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress_bar"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);

    // The first evaluation, made once every widget the slot touches exists. Until here no signal
    // has reached it.
    _update_export_enabled();
}

// Builds the name from the project number and name, leaving out whichever is empty: "1042" and
// "Plant A/B" give "1042_Plant A_B.xlsx". A query that throws is logged and not passed on, so the
// caller gets a usable name in any case.
QString ExcelExportDialog::default_file_name(const Connection& project)
{
    QString number;
    QString name;
    try {
        Query q(project, QStringLiteral("SELECT project_number, project_name FROM project_info WHERE id = 1"));
        if (q.next()) {
            number = q.opt_text(0).value_or(QString()).trimmed();
            name = q.opt_text(1).value_or(QString()).trimmed();
        }
    } catch (const std::exception& e) {
        log_error(project, UNIT, QStringLiteral("default_file_name"), error_text(e));
    }
    QStringList parts;
    for (const QString& part : {number, name})
        if (!part.isEmpty())
            parts << part;
    QString base = parts.isEmpty() ? QStringLiteral("Tolvane_Export") : parts.join(QLatin1Char('_'));
    // Replaces the characters Windows does not allow in file names. It runs before the stripping
    // below, so a leading "?" ends up as a kept "_".
    for (QChar& c : base)
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    // Narrows the range [first, last) past spaces and dots at both ends, so "..A. " becomes "A".
    // For a text of dots only, `first` reaches `last`, the second loop does not run and the result
    // is empty, which the fallback below catches.
    qsizetype first = 0;
    qsizetype last = base.size();
    const auto strip = [](QChar c) { return c == u' ' || c == u'.'; };
    while (first < last && strip(base.at(first)))
        ++first;
    while (last > first && strip(base.at(last - 1)))
        --last;
    base = base.mid(first, last - first);
    if (base.isEmpty())
        base = QStringLiteral("Tolvane_Export");
    return base + QStringLiteral(".xlsx");
}

// Follows `excel_display_order()` and not the order of the box container. The lookup is
// dereferenced unchecked, which holds because the constructor made a box for each of these keys.
QStringList ExcelExportDialog::_checked_sections() const
{
    QStringList keys;
    for (const QString& key : excel_display_order())
        if (section_boxes_.value(key)->isChecked())
            keys << key;
    return keys;
}

// Needs no check of the section box itself, as unticking a section also unticks its PDF box. Every
// PDF key must also be a display key, otherwise the lookup yields a null pointer.
QStringList ExcelExportDialog::_checked_pdf_sections() const
{
    QStringList keys;
    for (const QString& key : excel_pdf_sections())
        if (pdf_boxes_.value(key)->isChecked())
            keys << key;
    return keys;
}

void ExcelExportDialog::_update_export_enabled()
{
    // Typing or ticking is still possible during an export, and without this return it would
    // enable the Export button again.
    if (busy_)
        return;
    const QString text = path_edit_->text().trimmed();
    // Only the folder has to exist, not the file: for "C:\Jobs\out.xlsx" the test is on "C:/Jobs".
    // A bare file name is resolved against the working directory and so passes.
    const bool valid_path = !text.isEmpty() && QFileInfo(QFileInfo(text).absolutePath()).isDir();
    const bool any_section = !_checked_sections().isEmpty();
    export_button_->setEnabled(valid_path && any_section);
    // Shows the first obstacle only, path before sections, so that there is one thing to put right
    // at a time.
    if (text.isEmpty())
        export_reason_->setText(QStringLiteral("Choose the Excel file to write."));
    else if (!valid_path)
        export_reason_->setText(QStringLiteral("The folder %1 does not exist.")
                                    .arg(QDir::toNativeSeparators(QFileInfo(text).absolutePath())));
    else if (!any_section)
        export_reason_->setText(QStringLiteral("Select at least one section to export."));
    else
        export_reason_->clear();
}

// Starts from the typed path, or from the default one if the field is empty. Cancelling returns an
// empty name and leaves the field as it was; a chosen name goes through `setText`, whose signal
// re-evaluates the Export button.
void ExcelExportDialog::_browse()
{
    QString start = path_edit_->text().trimmed();
    if (start.isEmpty())
        start = QDir(QFileInfo(project_file_path_).absolutePath()).filePath(default_file_name(project_));
    QString chosen = message_box::save_file_name(this, QStringLiteral("Export to Excel"),
                                                 QStringLiteral("Excel Files (*.xlsx)"), start);
    if (chosen.isEmpty())
        return;
    path_edit_->setText(QDir::toNativeSeparators(with_xlsx_suffix(chosen)));
}

// Calls must come in pairs, because override cursors form an application-wide stack and one
// restore undoes one set.
void ExcelExportDialog::_set_busy(bool busy)
{
    busy_ = busy;
    if (busy) {
        export_button_->setEnabled(false);
        cancel_button_->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        cancel_button_->setEnabled(true);
        QApplication::restoreOverrideCursor();
        // Works only because `busy_` was cleared first; the method returns at once while it is
        // set.
        _update_export_enabled();
    }
}

void ExcelExportDialog::run_export()
{
    // The selection and the path are copied before any event is processed, so changes made in the
    // dialog during the export do not affect it.
    const QStringList sections = _checked_sections();
    if (busy_ || sections.isEmpty())
        return;
    const QString path = with_xlsx_suffix(path_edit_->text().trimmed());
    const QStringList pdf_sections = _checked_pdf_sections();

    _set_busy(true);
    std::optional<ExportResult> outcome;
    QString failure_title;
    QString failure_text;
    try {
        const int total = count_work_units(project_, sections, pdf_sections);
        progress_->setValue(0);
        status_label_->setText(QStringLiteral("Exporting..."));
        // Lets the label and bar repaint, as the export blocks this thread. It also lets clicks
        // and close requests in, which the `busy_` checks turn away.
        QApplication::processEvents();
        int done = 0;
        // Each call counts as one finished unit: with a total of 8, the third call shows 100 * 3 /
        // 8 = 37. The cap covers more calls than were counted, `100LL` keeps the product from
        // overflowing an int, and a total of 0 leaves the bar where it is instead of dividing by
        // zero.
        const ExcelProgress progress = [&](const QString& message) {
            ++done;
            if (total > 0)
                progress_->setValue(std::min(100, static_cast<int>(100LL * done / total)));
            status_label_->setText(message);
            QApplication::processEvents();
            if (observer_)
                observer_(progress_->value());
        };
        outcome = export_project_to_excel(project_, path, sections, pdf_sections, project_file_path_, progress);
    } catch (const ExportSaveDeniedError&) {
        // This failure and the missing folder get a text of their own and no log entry. Their
        // handlers stand before the general one because the first match wins.
        failure_text = QStringLiteral("Could not write the workbook because it is open in another program.\n\n"
                                      "Close it in Excel and try again.");
    } catch (const ExportFolderMissingError& e) {
        failure_text = QStringLiteral("The output folder does not exist:\n%1").arg(e.folder());
    } catch (const std::exception& e) {
        log_error(main_, UNIT, QStringLiteral("run_export"), error_text(e));
        failure_text = QStringLiteral("Failed to export the project:\n\n%1").arg(error_text(e));
    }
    // Done before any message box appears, so that the user does not face it with a wait cursor
    // and the dialog can be closed again.
    _set_busy(false);

    // An empty `outcome` is the sole mark of failure; `failure_text` has then been set by one of
    // the handlers.
    if (!outcome) {
        progress_->setValue(0);
        status_label_->setText(QStringLiteral("Export failed."));
        message_box::critical(this, QStringLiteral("Export Failed"), failure_text);
        return;
    }
    progress_->setValue(100);
    status_label_->setText(QStringLiteral("Export complete."));
    // Stored only after success, so a path that failed is not proposed next time. The path is the
    // one the export reports, which may differ from the typed text.
    set_setting(project_, KEY_PATH, outcome->xlsx_path);
    set_setting(project_, KEY_OPEN_AFTER, open_after_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // These errors did not stop the export; they are logged here and listed in the summary.
    for (const QString& error : outcome->errors)
        log_error(main_, UNIT, QStringLiteral("run_export"), error);
    _show_summary(*outcome);
    // The opener is called only if the box is ticked. Its failure is logged and shown, but the
    // export still counts as successful and the dialog is accepted.
    if (open_after_->isChecked() && !opener_(outcome->xlsx_path)) {
        const QString reason = QStringLiteral("no program is set up to open this file");
        log_error(main_, UNIT, QStringLiteral("run_export"),
                  QStringLiteral("Could not open %1: %2").arg(outcome->xlsx_path, reason));
        message_box::warning(this, QStringLiteral("Could Not Open File"),
                             QStringLiteral("The export succeeded but the file could not be opened:\n\n%1").arg(reason));
    }
    // Must come after the last use of `outcome`, which is moved from here, and before `accept()`,
    // so that the result is in place when the dialog finishes.
    result_ = std::move(outcome);
    accept();
}

// Leaves out paragraphs that have nothing to report. Skipped PDFs or errors, even if all of them
// are mere warnings, turn the message into a warning box.
void ExcelExportDialog::_show_summary(const ExportResult& result)
{
    QStringList paragraphs;
    paragraphs << QStringLiteral("Workbook saved to:\n%1").arg(QDir::toNativeSeparators(result.xlsx_path));
    paragraphs << QStringLiteral("Sheets: ") + result.sheets.join(QStringLiteral(", "));
    if (!result.pdf_dirs.isEmpty())
        paragraphs << QStringLiteral("PDFs written: %1").arg(result.pdfs_written);
    if (!result.skipped.isEmpty())
        paragraphs << QStringLiteral("Skipped (no PDF): ") + result.skipped.join(QStringLiteral(", "));
    if (!result.errors.isEmpty()) {
        // What the workbook is complete without is marked as a warning.
        QStringList lines;
        // A warning is recognised by its text: it must appear in both `errors` and `warnings`, and
        // one found only in `warnings` is not shown.
        for (const QString& error : result.errors)
            lines << (result.warnings.contains(error) ? QStringLiteral("Warning: ") + error : error);
        paragraphs << QStringLiteral("Errors:\n") + lines.join(QLatin1Char('\n'));
    }
    const QString text = paragraphs.join(QStringLiteral("\n\n"));
    if (!result.skipped.isEmpty() || !result.errors.isEmpty())
        message_box::warning(this, QStringLiteral("Export Completed With Issues"), text);
    else
        message_box::information(this, QStringLiteral("Export Successful"), text);
}

void ExcelExportDialog::reject()
{
    // Closing in the middle of an export would destroy the dialog under the running export.
    if (busy_)
        return;
    QDialog::reject();
}

// Handles closing through the window frame; ignoring the event keeps the window open while an
// export runs.
void ExcelExportDialog::closeEvent(QCloseEvent* event)
{
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// QDialog turns Escape into `reject()`. While busy the key is accepted here, so it is used up and
// not passed on to a parent widget.
void ExcelExportDialog::keyPressEvent(QKeyEvent* event)
{
    if (busy_ && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tolvane
