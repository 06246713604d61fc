#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <stdexcept>
#include <variant>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tolvane {

// A failure of the workbook writer, with the library's own reason.
class XlsxWriteError : public std::runtime_error
{
public:
    explicit XlsxWriteError(const QString& message);
};

// The longest text a cell takes.
inline constexpr int MAX_CELL_CHARS = 32767;
// Ends a text that was cut to fit a cell: twelve characters, the first the single ellipsis.
inline constexpr char16_t TRUNCATION_MARKER[] = u"\u2026[truncated]";

// The one way a text goes into a cell: CR LF and lone CR become LF; the control characters the file
// format forbids (0-8, 11, 12, 14-31) go; a text longer than MAX_CELL_CHARS keeps its first
// characters, never half of a surrogate pair, and ends with TRUNCATION_MARKER.
QString cell_text(const QString& text);

// What the file stores for a cell text: every "_xHHHH_" sequence protected as "_x005F_xHHHH_", since
// readers decode such sequences and the user's text must come back as typed.
QString escape_cell_text(const QString& text);

// A cell value: empty, a boolean (written as "True" / "False"), a whole or decimal number, or text.
using CellValue = std::variant<std::monostate, bool, qint64, double, QString>;

// One combination of cell formatting; each distinct one becomes one format of the workbook.
struct CellStyle
{
    bool bold = false;
    bool italic = false;
    int font_size = 0;  // points; 0 keeps the default
    int font_color = -1; // 0xRRGGBB; -1 keeps the default
    int fill = -1;       // solid fill 0xRRGGBB; -1 for none
    bool top = false;
    bool wrap = false;
    bool text = false; // number format "@"

    auto tie() const { return std::tie(bold, italic, font_size, font_color, fill, top, wrap, text); }
    bool operator<(const CellStyle& other) const { return tie() < other.tie(); }
};

// A workbook being written by libxlsxwriter. Nothing reaches the file before close(), where every
// failure of the library surfaces; each other call raises XlsxWriteError at once for a refused
// value. Destroying an unclosed book writes nothing.
class XlsxBook
{
public:
    // `constant_memory` streams each sheet's rows to temporary files: rows must then be written in
    // order, and a filter set before the rows.
    XlsxBook(const QString& path, bool constant_memory);
    ~XlsxBook();
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    lxw_worksheet* add_sheet(const QString& name);
    lxw_format* format(const CellStyle& style);
    int format_count() const { return static_cast<int>(formats_.size()); }

    // Writes `value` (text through cell_text and escape_cell_text). Empty values with a format
    // are written as formatted blanks, without one not at all.
    void write(lxw_worksheet* sheet, int row, int col, const CellValue& value, lxw_format* format = nullptr);
    void set_row_height(lxw_worksheet* sheet, int row, double points);
    void set_column_width(lxw_worksheet* sheet, int col, double width);
    void freeze_panes(lxw_worksheet* sheet, int row, int col);
    void autofilter(lxw_worksheet* sheet, int first_row, int first_col, int last_row, int last_col);
    // A PNG placed with its top-left corner in the cell, at its pixel size (it must carry no
    // resolution of its own, so that it is placed at 96 dpi).
    void insert_png(lxw_worksheet* sheet, int row, int col, const QByteArray& png);

    // Writes the file; raises XlsxWriteError when the library could not.
    void close();

private:
    lxw_workbook* workbook_ = nullptr;
    QByteArray path_;
    std::map<CellStyle, lxw_format*> formats_;
    QByteArray utf8_; // the cell text being written
};

} // namespace tolvane
