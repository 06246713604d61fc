#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace tolvane {

// A workbook we cannot or will not read; the message is a sentence a user can act on.
class XlsxError : public std::runtime_error
{
public:
    explicit XlsxError(const QString& message);
    QString message() const;
};

// One cell with a value, by its 0-based column (A is 0).
struct XlsxCell
{
    int column = 0;
    QString text;
};

// One row of a sheet as stored: its 1-based number and the cells that hold a value, by column.
struct XlsxRow
{
    int number = 0;
    QList<XlsxCell> cells;

    // The value of a column as text; empty when the cell is absent or holds nothing.
    QString value(int column) const;
};

// The largest sizes we read. Outside files can claim anything, so every size is checked while reading.
struct XlsxLimits
{
    qint64 max_file_bytes = 512LL * 1024 * 1024;
    qint64 max_part_bytes = 256LL * 1024 * 1024;  // one XML part, uncompressed
    qint64 max_total_bytes = 768LL * 1024 * 1024; // every part read, uncompressed
    qint64 max_ratio = 250;                       // uncompressed to compressed, for parts over ratio_floor
    qint64 ratio_floor = 8LL * 1024 * 1024;
    // What a workbook may make us build. Sheets and shared strings are read one row or string at a
    // time, never parsed whole; the other parts are parsed whole and may hold so many elements.
    qint64 max_part_elements = 2'000'000;
    qint64 max_row_bytes = 8LL * 1024 * 1024;    // the markup of one row or one shared string
    qint64 max_row_elements = 1'000'000;         // the elements of one row or one shared string
    qint64 max_cells = 2'500'000;                // cells with a value in one sheet; shared strings
    qint64 max_text_chars = 64LL * 1024 * 1024;  // characters of the shared strings and one sheet's own texts
};

// Reads the values of an .xlsx or .xlsm workbook: sheet names in workbook order and each sheet's rows,
// with shared and inline strings, numbers as their shortest text (5 and 5.0 both "5"), booleans as
// "TRUE"/"FALSE", numbers in a date format as YYYY-MM-DD (with the time when there is one), formula
// cells as their cached values. Refuses, with an XlsxError, whatever is not such a workbook.
class XlsxWorkbook
{
public:
    static XlsxWorkbook open(const QString& path, const XlsxLimits& limits = {});
    static XlsxWorkbook from_bytes(const QByteArray& bytes, const XlsxLimits& limits = {});
    ~XlsxWorkbook();
    XlsxWorkbook(XlsxWorkbook&&) noexcept;
    XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // Worksheets only (chart sheets have no cells), hidden ones included.
    QStringList sheet_names() const;
    // The rows of a sheet in sheet order; rows without any value are left out. Raises XlsxError for
    // an unknown sheet or a damaged part.
    QList<XlsxRow> read_rows(const QString& sheet_name) const;

    struct Impl;

private:
    explicit XlsxWorkbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "A" is 0, "Z" 25, "AA" 26, "XFD" 16383; -1 for anything that is not one to three letters within
// Excel's columns.
int xlsx_column_index(const QString& letters);
// Text of an Excel serial date (1900 or 1904 system): "YYYY-MM-DD", with " HH:MM:SS" when it has a
// time; "" for serials outside Excel's calendar.
QString xlsx_serial_to_text(double serial, bool date1904, bool time_only = false);
// Whether a number format code shows a date or time.
bool xlsx_format_is_date(const QString& format_code);

} // namespace tolvane
