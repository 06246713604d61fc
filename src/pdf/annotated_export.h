#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace tolvane {

class Connection;

// What an export of one page's PDFs reads: fixed per page, never user input (its table and column
// names go into statements).
struct PdfExportConfig
{
    QString title;
    QString noun;
    QString table;
    QString id_column;
    QString number_column;
    QString owner_kind;
    QList<QPair<QString, QString>> columns; // (column, header) shown in the export dialog
};

const PdfExportConfig& drawings_export_config();
const PdfExportConfig& documents_export_config();
// Closeout attachments, for the command line.
const PdfExportConfig& attachments_export_config();

struct PdfExportRow
{
    qint64 id = 0;
    QStringList values; // the configured columns, null as empty
};
// Every entity of the configured table by id, for choosing what to export. Raises on failure.
QList<PdfExportRow> get_export_rows(const Connection& project, const PdfExportConfig& config);

enum class PdfExportMode { Separate, Merged };

struct PdfExportResult
{
    int written = 0;
    QStringList skipped; // names of entities without a PDF
    QStringList errors;  // one line per entity that failed
    int replaced_characters = 0;
    QString failure;     // set when the export stopped as a whole ("Export Error")
    QStringList files;   // the files written
};

// Writes the entities `ids` (in that order) with or without their mark-up baked in: one file per
// entity into the folder `destination` (names from unique_pdf_filename, replacing files of that
// name), or all pages into the one file `destination` (".pdf" appended when missing). Files are
// written through temporary files, so a failed write keeps an old file; a merged export reads each
// PDF from a temporary copy on disk, so its memory does not grow with the number of PDFs.
// Failures of single entities are logged to the project file and listed in the result.
// `progress` is told the steps done out of the total after each entity's PDF (and, when merging,
// after the merged file is written); done never exceeds total.
using PdfExportProgress = std::function<void(int done, int total)>;
PdfExportResult export_annotated_pdfs(const Connection& project, const PdfExportConfig& config,
                                      const QList<qint64>& ids, PdfExportMode mode, const QString& destination,
                                      bool include_annotations, const PdfExportProgress& progress = {});

// The path a merged export writes: `path` with ".pdf" appended unless it ends so in any case.
QString merged_export_path(const QString& path);

// The message that reports an export.
struct PdfExportMessage
{
    bool warning = false;
    QString title;
    QString text;
    QString status; // the status bar text; empty for none
};
PdfExportMessage pdf_export_message(const PdfExportResult& result, const PdfExportConfig& config);

} // namespace tolvane
