#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tolvane {

class Connection;
class XlsxBook;

// Sections in the order of the workbook's sheets, with their labels and sheet names.
const QStringList& excel_display_order();
QString excel_section_label(const QString& key);
QString excel_sheet_name(const QString& key);
// The sections that can also write their PDFs, in order, with the subfolder each writes into and
// the annotation owner kind of its entities.
const QStringList& excel_pdf_sections();
QString excel_pdf_subfolder(const QString& key);
QString excel_pdf_owner_kind(const QString& key);

inline constexpr int HEADING_ROWS = 4;
inline constexpr int HEADER_ROW = 5;     // 1-based, as the user sees it
inline constexpr int FIRST_DATA_ROW = 6; // panes are frozen here
inline constexpr int LOGO_ROW_HEIGHT = 48;
inline constexpr int LOGO_TARGET_HEIGHT_PX = 60;

// Called once per finished unit of work with a message for the user.
using ExcelProgress = std::function<void(const QString& message)>;

struct ExportResult
{
    QString xlsx_path;
    QStringList sheets;
    QMap<QString, int> row_counts;
    int pdfs_written = 0;
    QStringList pdf_dirs;
    QStringList errors; // PDF errors first, then workbook errors
    QStringList skipped;
    // Those of `errors` that the output is complete without (a client logo that cannot be read):
    // warnings. Every other error leaves a requested output missing or incomplete.
    QStringList warnings;
};

struct WorkbookBuild
{
    std::unique_ptr<XlsxBook> workbook; // written, not yet closed
    QStringList sheets;
    QMap<QString, int> row_counts;
    QStringList errors;
    QStringList warnings; // of `errors`, as in ExportResult

    WorkbookBuild();
    WorkbookBuild(WorkbookBuild&&) noexcept;
    WorkbookBuild& operator=(WorkbookBuild&&) noexcept;
    ~WorkbookBuild();
};

struct PdfOutcome
{
    int written = 0;
    QStringList errors;
    QStringList skipped;
    QStringList dirs;
};

// The export stopped before anything was written: the destination folder is missing.
class ExportFolderMissingError : public std::runtime_error
{
public:
    explicit ExportFolderMissingError(const QString& folder);
    QString folder() const { return folder_; }

private:
    QString folder_;
};

// The export was refused as asked ("No sections selected for export.").
class ExportRefusedError : public std::runtime_error
{
public:
    explicit ExportRefusedError(const QString& message);
};

// The finished workbook could not be put in place: the target is open in another program, or
// the folder does not let us write. Nothing of it is left behind.
class ExportSaveDeniedError : public std::runtime_error
{
public:
    explicit ExportSaveDeniedError(const QString& message);
};

// Writes the chosen sections into one workbook at `xlsx_path` (".xlsx" appended when missing), the
// PDFs of the chosen PDF sections first into subfolders beside it. The workbook is written to a
// temporary file beside the target and replaces it only when complete. Raises the errors above;
// any other failure of the workbook (XlsxWriteError) also reaches the caller.
ExportResult export_project_to_excel(const Connection& project, const QString& xlsx_path, const QStringList& sections,
                                     const QStringList& pdf_sections = {}, const QString& project_file_path = {},
                                     const ExcelProgress& progress = {});

// The number of progress steps of that export: one per sheet, one per PDF entity requested.
int count_work_units(const Connection& project, const QStringList& sections, const QStringList& pdf_sections);

// Writes the sheets of the sections (already known and in order) into a workbook at `path`, which
// is left unclosed for the caller to save.
WorkbookBuild build_workbook(const Connection& project, const QStringList& sections, const QString& project_file_path,
                             const QString& path, const ExcelProgress& progress = {});

// Writes the PDFs, mark-up baked in, of the PDF sections into their subfolders of `folder`.
PdfOutcome export_pdf_sections(const Connection& project, const QStringList& pdf_sections, const QString& folder,
                               const ExcelProgress& progress = {});

// ".xlsx" appended unless the path already ends so, in any letter case.
QString with_xlsx_suffix(const QString& path);

} // namespace tolvane
