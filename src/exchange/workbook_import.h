#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class Connection;

// One mapped field of the worksheet: its key (stored as the setting exsil_col_<key>), the label the
// dialog shows and the column it reads by default.
struct WorkbookImportColumn
{
    const char* key;
    const char* label;
    const char* default_letters;
};
const std::array<WorkbookImportColumn, 18>& WORKBOOK_IMPORT_COLUMNS();

inline constexpr int WORKBOOK_IMPORT_DEFAULT_HEADER_ROW = 9;
inline constexpr int WORKBOOK_IMPORT_MAX_HEADER_ROW = 200;
// Numbering gaps are filled with empty actions so the register keeps the workbook's numbers; a
// stray large number must not flood the register with them.
inline constexpr int WORKBOOK_IMPORT_MAX_PLACEHOLDERS = 1000;

// What to read: the sheet, the header row (data rows are below it) and each key's column letters
// (blank: not mapped).
struct WorkbookImportSettings
{
    QString sheet;
    int header_row = WORKBOOK_IMPORT_DEFAULT_HEADER_ROW;
    QMap<QString, QString> columns;
};

// The stored letters and header row of a project (defaults where nothing usable is stored).
WorkbookImportSettings get_workbook_import_settings(const Connection& project);
// The header row a stored text stands for: a whole number from 1 to 200, else the default.
int workbook_import_header_row(const std::optional<QString>& stored);
bool store_workbook_import_column(const Connection& project, const QString& key, const QString& letters);
bool store_workbook_import_header_row(const Connection& project, int header_row);
// Stores every letter field and the header row in one commit.
bool store_workbook_import_settings(const Connection& project, const WorkbookImportSettings& settings);

// The first sheet whose name suggests a study export, else the first sheet.
int preferred_import_sheet(const QStringList& sheet_names);

// A workbook row, or part of one, that adds nothing, and why.
struct SkippedRow
{
    int row = 0;
    QString reason;
};

struct RiskRankingReconstruction
{
    int likelihood_levels = 0;
    int consequence_levels = 0;
    int categories = 0;
    int categories_skipped = 0;
    int severity_levels = 0;
    int matrix_cells = 0;
};

struct WorkbookImportSummary
{
    int participants = 0;
    int recommendations = 0; // real actions
    int placeholders = 0;
    int nodes = 0;
    int deviations = 0;
    int causes = 0;
    int consequences = 0;
    int safeguards = 0;
    int review_notes = 0;
    int closeouts = 0;
    int links = 0;
    bool risk_codes_in_play = false;
    int cause_likelihoods = 0;
    int consequence_ratings = 0;
    int after_likelihoods = 0;
    int ratings_skipped = 0;
    std::optional<RiskRankingReconstruction> reconstruction;
    // Workbook number n becomes action number_offset + n (the project's highest number before).
    qint64 number_offset = 0;

    bool operator==(const WorkbookImportSummary& other) const;
};

// The lines of the "Import Complete" box (the counts of a completed or of a checked import).
QString workbook_import_summary_text(const WorkbookImportSummary& summary);

enum class WorkbookImportRefusal {
    None,
    FileError,      // the workbook or sheet cannot be read
    BadColumns,     // column letters that are no column
    NoData,         // no data rows below the header row
    Mismatch        // the codes do not fit the project's risk ranking
};

struct PlannedImport; // the records to write, resolved within the plan

// Everything the import would do, worked out from the workbook and the project without writing.
struct WorkbookImportPlan
{
    WorkbookImportRefusal refusal = WorkbookImportRefusal::None;
    QString message;        // the refusal's text, or empty
    QStringList mismatches; // the lines of a risk ranking mismatch
    // The project has no risk ranking and codes are in play: the import builds one from the workbook,
    // which the user must agree to first ("Create Risk Ranking").
    bool needs_new_risk_ranking = false;
    int new_likelihood_levels = 0;
    int new_consequence_levels = 0;
    int new_categories = 0;
    WorkbookImportSummary summary;
    QList<SkippedRow> skipped;
    std::shared_ptr<const PlannedImport> records;

    bool can_write(bool create_risk_ranking) const;
};

// Reads the workbook and checks it against the project; writes nothing. `summary` and `skipped` say
// what an import would do (with a new risk ranking when one is needed).
WorkbookImportPlan plan_workbook_import(const Connection& project, const QString& path,
                                        const WorkbookImportSettings& settings);

// "Importing participants...", 10 and so on, before each step.
using WorkbookImportProgress = std::function<void(const QString& status, int progress)>;

// Writes a plan in one transaction with statements that raise: all of it or, on any failure (which
// is raised to the caller), nothing. The project must be as it was when the plan was made. With
// `store_settings` the letters and header row are stored in the same transaction. Gives the summary
// of what was written.
WorkbookImportSummary write_workbook_import(const Connection& project, const WorkbookImportPlan& plan,
                                            bool create_risk_ranking, const WorkbookImportProgress& progress = {},
                                            const WorkbookImportSettings* store_settings = nullptr);

// The warning texts of the refusals, as the dialog and the command line show them.
QString workbook_import_mismatch_text(const QStringList& mismatches);
QString workbook_import_create_question(const WorkbookImportPlan& plan);
// The dry run: what would be imported and every row that would be skipped, one line each.
QString workbook_import_check_text(const WorkbookImportPlan& plan);

} // namespace tolvane
