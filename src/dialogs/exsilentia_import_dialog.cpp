/*
 * Runs the ExSilentia import dialog: the user picks a workbook, a sheet, a header row and a column
 * letter for each field, then checks or imports. The header row and letters start from settings
 * stored in the project and are saved back as they are edited. load_file() has to succeed before
 * check() or run_import() does anything, as both return while path_ is empty. Both then pass a
 * snapshot of the widgets to plan_workbook_import(); check() only displays the plan, while
 * run_import() turns refusals into messages and hands an accepted plan to write_workbook_import().
 * The risk ranking combo is separate from this path and copies a list into the project at once.
 */
#include "exsilentia_import_dialog.h"

#include "core/db_guard.h"
#include "core/db_operations/risk_ranking.h"
#include "core/error_log.h"
#include "exchange/workbook_import.h"
#include "widgets/message_box.h"
#include "xlsx/xlsx_reader.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString UNIT = QStringLiteral("ExSilentiaImportDialog");

// The mapping grid, row by row: the left pair and the right pair (empty when none).
const std::array<std::pair<const char*, const char*>, 10> GRID_ROWS{{
    {"node_name", "node_desc"},
    {"deviation", ""},
    {"cause", "cause_comment"},
    {"consequence", "consequence_comment"},
    {"safeguard", "safeguard_comment"},
    {"recommendation", "assigned_to"},
    {"due_date", ""},
    {"cause_likelihood", "likelihood_after"},
    {"consequence_category", "consequence_severity"},
    {"risk_before", "risk_after"},
}};

// Searches the import columns for the key and returns its label. A key that is not in the table
// comes back unchanged, so the grid shows for example "due_date" itself rather than a blank label.
QString label_for(const QString& key)
{
    for (const WorkbookImportColumn& c : WORKBOOK_IMPORT_COLUMNS())
        if (key == QLatin1String(c.key))
            return QString::fromUtf8(c.label);
    return key;
}

} // namespace

// Builds the widgets from the stored settings first and connects the header row and risk combo
// last, so filling them in here neither writes to the project nor starts a copy. Both Import and
// Check start disabled; load_file() enables them.
ExSilentiaImportDialog::ExSilentiaImportDialog(const Connection& project, const Connection& main, QWidget* parent)
    : QDialog(parent), project_(project), main_(main)
{
    setObjectName(QStringLiteral("exsilentia_import_dialog"));
    setWindowTitle(QStringLiteral("Import ExSilentia Data"));
    setMinimumWidth(560);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const WorkbookImportSettings stored = get_workbook_import_settings(project_);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* source = new QGroupBox(QStringLiteral("Source File"), this);
    auto* source_layout = new QHBoxLayout(source);
    path_edit_ = new QLineEdit(source);
    path_edit_->setObjectName(QStringLiteral("source_path"));
    path_edit_->setReadOnly(true);
    path_edit_->setPlaceholderText(QStringLiteral("Select an ExSilentia .xlsx file..."));
    auto* browse_button = new QPushButton(QStringLiteral("Browse..."), source);
    browse_button->setObjectName(QStringLiteral("browse_button"));
    browse_button->setAutoDefault(false);
    source_layout->addWidget(path_edit_, 1);
    source_layout->addWidget(browse_button);
    layout->addWidget(source);

    auto* sheet_group = new QGroupBox(QStringLiteral("Worksheet Settings"), this);
    auto* sheet_layout = new QHBoxLayout(sheet_group);
    sheet_combo_ = new QComboBox(sheet_group);
    sheet_combo_->setObjectName(QStringLiteral("sheet_combo"));
    sheet_combo_->setMinimumWidth(220);
    header_row_ = new QSpinBox(sheet_group);
    header_row_->setObjectName(QStringLiteral("header_row"));
    header_row_->setRange(1, WORKBOOK_IMPORT_MAX_HEADER_ROW);
    // The range is set first because a spin box clamps to it: a stored 0 would show as 1. The
    // value read later by _settings() is the one shown, not the stored one.
    header_row_->setValue(stored.header_row);
    sheet_layout->addWidget(new QLabel(QStringLiteral("Sheet:"), sheet_group));
    sheet_layout->addWidget(sheet_combo_);
    sheet_layout->addWidget(new QLabel(QStringLiteral("Header row:"), sheet_group));
    sheet_layout->addWidget(header_row_);
    sheet_layout->addStretch();
    layout->addWidget(sheet_group);

    auto* risk_group = new QGroupBox(QStringLiteral("Risk Ranking"), this);
    auto* risk_layout = new QHBoxLayout(risk_group);
    risk_combo_ = new QComboBox(risk_group);
    risk_combo_->setObjectName(QStringLiteral("risk_ranking_combo"));
    risk_combo_->setMinimumWidth(220);
    // "Custom" must stay at index 0 and carries no id. _on_risk_ranking_chosen() treats index 0 as
    // nothing to copy and reads the list id from the data of the other entries.
    risk_combo_->addItem(QStringLiteral("Custom"));
    for (const RiskRankingList& list : get_risk_ranking_lists(main_))
        risk_combo_->addItem(list.name, list.id);
    risk_layout->addWidget(new QLabel(QStringLiteral("Copy from default risk ranking:"), risk_group));
    risk_layout->addWidget(risk_combo_);
    risk_layout->addStretch();
    layout->addWidget(risk_group);

    auto* mapping = new QGroupBox(QStringLiteral("Column Mapping  (Excel column letters, e.g. A, AK)"), this);
    auto* grid = new QGridLayout(mapping);
    grid->setHorizontalSpacing(12);
    int grid_row = 0;
    // Places one label and its letter field in the current grid row: the label goes in `column`,
    // the field in `column + 1`. The left pair therefore takes columns 0 and 1 and the right pair
    // 2 and 3. The reference captures are fine only because the lambda is called within the
    // constructor; the slot connected inside it outlives the constructor and so captures by value.
    const auto add_pair = [&](const char* key_text, int column) {
        // An empty key leaves its two cells blank. For {"deviation", ""} the label and field land
        // in row 1, columns 0 and 1, nothing goes in columns 2 and 3, and the next pair still
        // starts in row 2.
        if (!*key_text)
            return;
        const QString key = QLatin1String(key_text);
        auto* edit = new QLineEdit(stored.columns.value(key), mapping);
        edit->setObjectName(QStringLiteral("column_") + key);
        edit->setFixedWidth(52);
        grid->addWidget(new QLabel(label_for(key), mapping), grid_row, column);
        grid->addWidget(edit, grid_row, column + 1);
        // _settings() collects the letters from this map, so a field left out of it would be shown
        // but not imported.
        letters_.insert(key, edit);
        // editingFinished comes on Enter or when the field loses focus, so one column is stored
        // per finished edit rather than per keystroke. If the store fails the typed text stays in
        // the field, and a later check or import still uses it.
        connect(edit, &QLineEdit::editingFinished, this, [this, key, edit] {
            if (!store_workbook_import_column(project_, key, edit->text()))
                message_box::not_saved(this, last_db_error());
        });
    };
    for (const auto& [left, right] : GRID_ROWS) {
        add_pair(left, 0);
        add_pair(right, 2);
        ++grid_row;
    }
    layout->addWidget(mapping);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    check_button_ = new QPushButton(QStringLiteral("Check"), this);
    check_button_->setObjectName(QStringLiteral("check_button"));
    check_button_->setToolTip(QStringLiteral("Show what would be imported and which rows would be skipped, without "
                                             "writing anything"));
    check_button_->setEnabled(false);
    check_button_->setAutoDefault(false);
    import_button_ = new QPushButton(QStringLiteral("Import"), this);
    import_button_->setObjectName(QStringLiteral("import_button"));
    // Import is the default button, and autoDefault is off on the other three so that none of them
    // takes over the Enter key when it gets the focus.
    import_button_->setDefault(true);
    import_button_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    cancel->setAutoDefault(false);
    buttons->addWidget(check_button_);
    buttons->addWidget(import_button_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    status_ = new QLabel(QStringLiteral("Select a file to begin."), this);
    status_->setObjectName(QStringLiteral("status_label"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress_bar"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    layout->addWidget(status_);
    layout->addWidget(progress_);

    connect(browse_button, &QPushButton::clicked, this, &ExSilentiaImportDialog::browse);
    connect(check_button_, &QPushButton::clicked, this, &ExSilentiaImportDialog::check);
    connect(import_button_, &QPushButton::clicked, this, &ExSilentiaImportDialog::run_import);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(header_row_, &QSpinBox::valueChanged, this, [this](int value) {
        if (!store_workbook_import_header_row(project_, value))
            message_box::not_saved(this, last_db_error());
    });
    // activated is sent only when the user picks an entry, not when code changes the index, so
    // filling or resetting the combo does not start a copy.
    connect(risk_combo_, &QComboBox::activated, this, &ExSilentiaImportDialog::_on_risk_ranking_chosen);
}

ExSilentiaImportDialog::~ExSilentiaImportDialog() = default;

void ExSilentiaImportDialog::browse()
{
    const QString path = message_box::open_file_name(this, QStringLiteral("Select ExSilentia Export File"),
                                                     QStringLiteral("Excel Files (*.xlsx *.xlsm);;All Files (*)"));
    if (!path.isEmpty())
        load_file(path);
}

// Opens the workbook only to read its sheet names and does not keep it; check() and run_import()
// pass the path on to the planner. On an XlsxError it returns before any member changes, so a file
// loaded earlier stays selected with its sheets and buttons as they were.
bool ExSilentiaImportDialog::load_file(const QString& path)
{
    QStringList names;
    try {
        names = XlsxWorkbook::open(path).sheet_names();
    } catch (const XlsxError& e) {
        message_box::critical(this, QStringLiteral("File Error"), QStringLiteral("Could not open file:\n") + e.message());
        return false;
    }
    path_ = path;
    path_edit_->setText(path);
    // Cleared first because addItems() appends: a second file would otherwise be listed behind the
    // sheets of the first.
    sheet_combo_->clear();
    sheet_combo_->addItems(names);
    sheet_combo_->setCurrentIndex(preferred_import_sheet(names));
    import_button_->setEnabled(true);
    check_button_->setEnabled(true);
    _set_status(QStringLiteral("Loaded %1 sheet(s). Adjust settings and click Import.").arg(names.size()), 0);
    return true;
}

// Takes a snapshot of what the widgets show now, whether or not each edit could be stored. Letters
// are trimmed, so " AK " becomes "AK", and a blank field is still inserted, as its key with an
// empty string.
WorkbookImportSettings ExSilentiaImportDialog::_settings() const
{
    WorkbookImportSettings settings;
    settings.sheet = sheet_combo_->currentText();
    settings.header_row = header_row_->value();
    for (auto it = letters_.cbegin(); it != letters_.cend(); ++it)
        settings.columns.insert(it.key(), it.value()->text().trimmed());
    return settings;
}

// Also serves as the progress callback of write_workbook_import(), which is why it takes a text
// and a bar value from 0 to 100 together.
void ExSilentiaImportDialog::_set_status(const QString& text, int progress)
{
    status_->setText(text);
    progress_->setValue(progress);
    // The import runs to its end without returning to the event loop: show each step now.
    status_->repaint();
    progress_->repaint();
}

// Uses the same planning call as run_import(), so both judge the same settings in the same way. A
// refusal gets no separate handling here: the whole plan goes to workbook_import_check_text(). The
// settings are not stored by this route.
void ExSilentiaImportDialog::check()
{
    if (path_.isEmpty())
        return;
    try {
        const WorkbookImportPlan plan = plan_workbook_import(project_, path_, _settings());
        // Set before the message box, which blocks until it is closed, so the status behind it is
        // already up to date.
        _set_status(QStringLiteral("Check complete: nothing was written."), 0);
        message_box::information(this, QStringLiteral("Import Check"), workbook_import_check_text(plan));
    } catch (const std::exception& e) {
        log_error(project_, UNIT, QStringLiteral("check"), error_text(e));
        _set_status(QStringLiteral("Check failed."), 0);
        message_box::critical(this, QStringLiteral("Import Check"), QStringLiteral("The check failed: ") + error_text(e));
    }
}

// Goes through fixed stages: store the settings, plan, stop on a refusal, ask about a new risk
// ranking, then write. Each early return leaves the dialog open for another try. No study data is
// written before the last stage, but the settings are stored first and so are kept even when the
// import is then refused or cancelled.
void ExSilentiaImportDialog::run_import()
{
    if (path_.isEmpty())
        return;
    const WorkbookImportSettings settings = _settings();
    if (!store_workbook_import_settings(project_, settings)) {
        message_box::not_saved(this, last_db_error());
        return;
    }
    _set_status(QStringLiteral("Loading workbook..."), 5);
    // Declared outside the try block because the stages below need it. Planning and writing have
    // separate handlers, since a failure here has nothing to roll back and is reported as a
    // loading problem.
    WorkbookImportPlan plan;
    try {
        plan = plan_workbook_import(project_, path_, settings);
    } catch (const std::exception& e) {
        log_error(project_, UNIT, QStringLiteral("run_import"), error_text(e));
        message_box::critical(this, QStringLiteral("File Error"), QStringLiteral("Could not load workbook:\n") + error_text(e));
        _set_status(QStringLiteral("Failed to load file."), 0);
        return;
    }
    // Only None may pass this switch. There is no default branch, so a new refusal value needs its
    // own case with a return; without one, the refused plan would go on to be written.
    switch (plan.refusal) {
    case WorkbookImportRefusal::None:
        break;
    case WorkbookImportRefusal::FileError:
        message_box::critical(this, QStringLiteral("File Error"), QStringLiteral("Could not load workbook:\n") + plan.message);
        _set_status(QStringLiteral("Failed to load file."), 0);
        return;
    case WorkbookImportRefusal::BadColumns:
        message_box::warning(this, QStringLiteral("Column Mapping"), plan.message);
        _set_status(QStringLiteral("Import blocked \u2014 check the column mapping."), 0);
        return;
    case WorkbookImportRefusal::NoData:
        message_box::warning(this, QStringLiteral("No Data"), plan.message);
        _set_status(QStringLiteral("No data rows found."), 0);
        return;
    case WorkbookImportRefusal::Mismatch:
        message_box::warning(this, QStringLiteral("Risk Ranking Mismatch"), plan.message);
        _set_status(QStringLiteral("Import blocked \u2014 risk ranking mismatch."), 0);
        return;
    }
    // The user is asked only when the plan would create a risk ranking. Answering no ends the
    // import with nothing written.
    if (plan.needs_new_risk_ranking
        && !message_box::question(this, QStringLiteral("Create Risk Ranking"), workbook_import_create_question(plan))) {
        _set_status(QStringLiteral("Import cancelled."), 0);
        return;
    }

    // Disabled for the duration of the write. Success closes the dialog through accept(), so only
    // the failure branch has to enable them again.
    import_button_->setEnabled(false);
    check_button_->setEnabled(false);
    try {
        const WorkbookImportSummary summary = write_workbook_import(
            project_, plan, true, [this](const QString& status, int progress) { _set_status(status, progress); });
        message_box::information(this, QStringLiteral("Import Complete"), workbook_import_summary_text(summary));
        accept();
    } catch (const std::exception& e) {
        log_error(project_, UNIT, QStringLiteral("run_import"), error_text(e));
        _set_status(QStringLiteral("Import failed \u2014 changes rolled back."), 0);
        message_box::critical(this, QStringLiteral("Import Failed"),
                              QStringLiteral("An error occurred. All changes have been rolled back.\n\n") + error_text(e));
        import_button_->setEnabled(true);
        check_button_->setEnabled(true);
    }
}

// The combo acts as a command, not as a setting: once an entry is picked, refusal, success and
// failure all return it to "Custom". The copy goes from the main database into the project
// straight away, independent of any workbook.
void ExSilentiaImportDialog::_on_risk_ranking_chosen(int index)
{
    if (index <= 0)
        return;
    const QString name = risk_combo_->itemText(index);
    const qint64 list_id = risk_combo_->itemData(index).toLongLong();
    const auto back_to_custom = [this] {
        const QSignalBlocker blocker(risk_combo_);
        risk_combo_->setCurrentIndex(0);
    };
    // The question comes up only when there is something to replace; a project without risk
    // ranking data gets the copy without being asked.
    if (project_has_risk_ranking_data(project_)
        && !message_box::question(this, QStringLiteral("Replace Risk Ranking"),
                                  QStringLiteral("This project already has risk ranking details.\n\nReplace them with "
                                                 "'%1'?\n\nThis cannot be undone.")
                                      .arg(name))) {
        back_to_custom();
        return;
    }
    // Passing the bar's own value back changes the text and leaves the progress where it was.
    if (copy_risk_ranking_to_project(list_id, main_, project_))
        _set_status(QStringLiteral("Risk ranking copied from '%1'.").arg(name), progress_->value());
    else
        message_box::critical(this, QStringLiteral("Copy Failed"),
                              QStringLiteral("Failed to copy the '%1' risk ranking into this project.").arg(name));
    back_to_custom();
}

} // namespace tolvane
