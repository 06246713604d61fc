#pragma once

#include "xlsx_book.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

class Connection;

// The readers behind the workbook's sheets. Each raises on a failure of the file, so that a sheet
// that could not be read is reported rather than written empty.

using SheetRow = QList<CellValue>;

// Column header, width in the workbook's character units, wrapped, text number format.
struct ExcelColumn
{
    QString header;
    double width = 10;
    bool wrap = false;
    bool text = false;
};

// The columns of a tabular sheet; empty for the sheets with writers of their own.
QList<ExcelColumn> excel_columns(const QString& key);

// The heading block's texts.
struct ExcelHeading
{
    QString client;  // full name, else short name
    QString project; // number and name joined by " — ", empty parts left out
    std::optional<QByteArray> logo;
};
ExcelHeading read_excel_heading(const Connection& project);

// The data rows of a tabular sheet (every key but risk_ranking and review).
QList<SheetRow> read_sheet_rows(const Connection& project, const QString& key, const QString& project_file_path);

// The non-empty values, one per line.
QString joined_lines(const QStringList& values);

// The project's risk ranking list as the Risk Ranking sheet shows it.
struct RiskScaleRow
{
    qint64 id = 0;
    QString label;
    QString first;  // likelihood frequency, consequence description, severity colour
    QString second; // likelihood description
};
struct RiskRankingSheetData
{
    bool has_list = false;
    QList<RiskScaleRow> likelihood;
    QList<RiskScaleRow> consequence;
    QList<RiskScaleRow> severity;
    QStringList category_headers;
    QList<QStringList> criteria; // per consequence level, per category
    struct Cell
    {
        QString label;
        QString color;
    };
    QList<QList<Cell>> matrix; // per consequence level, per likelihood level
};
RiskRankingSheetData read_risk_ranking_sheet(const Connection& project);

// One PDF of a PDF section, in export order.
struct PdfEntity
{
    qint64 id = 0;
    QString number;
    QString revision;
    QString closeout_folder; // attachments only
};
QList<PdfEntity> read_pdf_entities(const Connection& project, const QString& key);

// The folder of a closeout's attachments: its document number made safe, else "Action_{num}", else
// "Closeout".
QString closeout_folder_name(const QString& doc_number, std::optional<qint64> action_num);

} // namespace tolvane
