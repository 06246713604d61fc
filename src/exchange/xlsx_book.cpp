#include "xlsx_book.h"

#include "core/error_log.h"
#include "core/standard_error_capture.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <xlsxwriter.h>

namespace tolvane {

namespace {

void check(lxw_error error, const char* what)
{
    if (error != LXW_NO_ERROR)
        throw XlsxWriteError(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromUtf8(lxw_strerror(error))));
}

// The library prints its failures to standard error as raw "[ERROR]" and "[WARNING]" lines naming
// its temporary files. While one of its calls runs they are captured, to become part of our one
// message; anything else written meanwhile is passed on unchanged.
class LibraryMessages
{
public:
    // Puts standard error back; gives the library's lines without their prefixes.
    QStringList finish()
    {
        QStringList lines;
        for (const QByteArray& line : capture_.finish().split('\n')) {
            if (line.startsWith("[ERROR]") || line.startsWith("[WARNING]")) {
                // "[ERROR][packager.c:123]: text" or "[ERROR] workbook_close(): text"
                const qsizetype colon = line.indexOf("]: ");
                const qsizetype call = line.indexOf("(): ");
                const qsizetype start = colon >= 0 ? colon + 3 : call >= 0 ? call + 4 : line.indexOf(']') + 1;
                lines << QString::fromLocal8Bit(line.mid(start)).trimmed();
            } else if (!line.isEmpty()) {
                std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
                std::fputc('\n', stderr);
            }
        }
        return lines;
    }

private:
    StandardErrorCapture capture_;
};

// Why a call failed: the system's reason when the library names one ("No space left on device"),
// else the library's own description of its error code. Its lines name temporary files, not the
// user's workbook, so they are not shown as they are.
QString failure_reason(const QStringList& lines, lxw_error error)
{
    static const QString system = QStringLiteral("System error = ");
    for (const QString& line : lines) {
        const qsizetype at = line.indexOf(system);
        if (at >= 0)
            return line.mid(at + system.size()).trimmed();
    }
    return QString::fromUtf8(lxw_strerror(error));
}

// Lines the library printed about a call that went through anyway.
void pass_on(const QStringList& lines)
{
    for (const QString& line : lines)
        write_diagnostic_line(QStringLiteral("Workbook writer: %1").arg(line));
}

bool forbidden_control(char16_t c)
{
    return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
}

bool is_hex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether an "_xHHHH_" sequence, which readers would decode, starts at `i`.
bool escape_starts_at(const char16_t* s, qsizetype i, qsizetype size)
{
    return s[i] == u'_' && i + 6 < size && s[i + 1] == u'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
           is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == u'_';
}

// The stored UTF-8 form of a text that needs neither cleaning nor cutting, in one pass with the
// escapes of escape_cell_text, into a buffer that is reused from cell to cell (nul-terminated).
// False (and the buffer undefined) for any other text: control characters, unpaired surrogates,
// too long.
bool encode_plain(QStringView text, QByteArray& buffer)
{
    const qsizetype size = text.size();
    if (size > MAX_CELL_CHARS)
        return false;
    // At most four bytes per UTF-16 unit: three for one alone, four for a pair, and an escape's
    // six bytes only where seven units stand.
    const qsizetype most = size * 4 + 1;
    if (buffer.size() < most)
        buffer.resize(most);
    char* out = buffer.data();
    const char16_t* s = text.utf16();
    qsizetype points = 0;
    for (qsizetype i = 0; i < size; ++i, ++points) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != u'\t' && c != u'\n')
                return false;
            if (c == u'_' && escape_starts_at(s, i, size)) {
                std::memcpy(out, "_x005F", 6);
                out += 6;
                points += 6;
            }
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 >= size || !QChar::isLowSurrogate(s[i + 1]))
                return false;
            const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
            *out++ = static_cast<char>(0xF0 | (u >> 18));
            *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *out = '\0';
    return points <= MAX_CELL_CHARS;
}

// Characters in the library's own measure (code points of the UTF-8 text).
qsizetype code_points(const QByteArray& utf8)
{
    qsizetype count = 0;
    for (char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The text cut to `keep` characters plus the marker, never between the halves of a surrogate pair.
QString cut(const QString& text, qsizetype keep)
{
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QString::fromUtf16(TRUNCATION_MARKER);
}

} // namespace

XlsxWriteError::XlsxWriteError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString cell_text(const QString& text)
{
    // Most texts need nothing: hand them back shared, without a copy.
    if (text.size() <= MAX_CELL_CHARS &&
        std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n'; }))
        return text;
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            clean.append(QLatin1Char('\n'));
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (!forbidden_control(c)) {
            clean.append(QChar(c));
        }
    }
    constexpr qsizetype marker = std::size(TRUNCATION_MARKER) - 1;
    if (clean.size() > MAX_CELL_CHARS)
        return cut(clean, MAX_CELL_CHARS - marker);
    return clean;
}

QString escape_cell_text(const QString& text)
{
    const qsizetype first = text.indexOf(QLatin1String("_x"));
    if (first < 0)
        return text;
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(text).left(first));
    const char16_t* s = QStringView(text).utf16();
    for (qsizetype i = first; i < text.size(); ++i) {
        if (escape_starts_at(s, i, text.size()))
            out.append(QLatin1String("_x005F"));
        out.append(text.at(i));
    }
    return out;
}

XlsxBook::XlsxBook(const QString& path, bool constant_memory)
    : path_(QFile::encodeName(path))
{
    lxw_workbook_options options{};
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    options.use_zip64 = LXW_TRUE; // large studies may pass 4 GB of sheet XML before compression
    LibraryMessages messages;
    workbook_ = workbook_new_opt(path_.constData(), &options);
    const QStringList lines = messages.finish();
    if (!workbook_)
        throw XlsxWriteError(QStringLiteral("the workbook could not be started: %1")
                                 .arg(failure_reason(lines, LXW_ERROR_MEMORY_MALLOC_FAILED)));
    pass_on(lines);
}

XlsxBook::~XlsxBook()
{
    if (workbook_)
        lxw_workbook_free(workbook_);
}

lxw_worksheet* XlsxBook::add_sheet(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    check(workbook_validate_sheet_name(workbook_, utf8.constData()), "sheet name");
    // In constant-memory mode each sheet gets a temporary file here.
    LibraryMessages messages;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook_, utf8.constData());
    const QStringList lines = messages.finish();
    if (!sheet)
        throw XlsxWriteError(QStringLiteral("the sheet %1 could not be added: %2")
                                 .arg(name, failure_reason(lines, LXW_ERROR_CREATING_TMPFILE)));
    pass_on(lines);
    return sheet;
}

lxw_format* XlsxBook::format(const CellStyle& style)
{
    const auto found = formats_.find(style);
    if (found != formats_.end())
        return found->second;
    lxw_format* f = workbook_add_format(workbook_);
    if (!f)
        throw XlsxWriteError(QStringLiteral("a cell format could not be added"));
    if (style.bold)
        format_set_bold(f);
    if (style.italic)
        format_set_italic(f);
    if (style.font_size > 0)
        format_set_font_size(f, style.font_size);
    // The library reads 0x000000 as "no colour"; black has a value of its own.
    const auto color = [](int rgb) { return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb); };
    if (style.font_color >= 0)
        format_set_font_color(f, color(style.font_color));
    if (style.fill >= 0) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, color(style.fill));
    }
    if (style.top)
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    if (style.wrap)
        format_set_text_wrap(f);
    if (style.text)
        format_set_num_format(f, "@");
    formats_.emplace(style, f);
    return f;
}

void XlsxBook::write(lxw_worksheet* sheet, int row, int col, const CellValue& value, lxw_format* format)
{
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(col);
    if (const auto* number = std::get_if<qint64>(&value)) {
        check(worksheet_write_number(sheet, r, c, static_cast<double>(*number), format), "cell");
        return;
    }
    if (const auto* number = std::get_if<double>(&value)) {
        check(worksheet_write_number(sheet, r, c, *number, format), "cell");
        return;
    }
    QString text;
    if (const auto* flag = std::get_if<bool>(&value))
        text = *flag ? QStringLiteral("True") : QStringLiteral("False");
    else if (const auto* string = std::get_if<QString>(&value))
        text = *string;
    // Nearly every cell takes the one-pass encoding; the rest are cleaned and cut below.
    if (!text.isEmpty() && encode_plain(text, utf8_)) {
        check(worksheet_write_string(sheet, r, c, utf8_.constData(), format), "cell");
        return;
    }
    text = cell_text(text);
    if (text.isEmpty()) {
        if (format)
            check(worksheet_write_blank(sheet, r, c, format), "cell");
        return;
    }
    QByteArray utf8 = escape_cell_text(text).toUtf8();
    // Escapes lengthen the stored text, which the library measures; cut the user's text further
    // until the stored form fits. (A text of no more bytes than the limit has no more characters.)
    for (qsizetype over = utf8.size() <= MAX_CELL_CHARS ? 0 : code_points(utf8) - MAX_CELL_CHARS; over > 0;
         over = code_points(utf8) - MAX_CELL_CHARS) {
        constexpr qsizetype marker = std::size(TRUNCATION_MARKER) - 1;
        const qsizetype body = text.endsWith(QString::fromUtf16(TRUNCATION_MARKER)) ? text.size() - marker : text.size();
        text = cut(text, std::max<qsizetype>(0, std::min(body, MAX_CELL_CHARS - marker) - over));
        utf8 = escape_cell_text(text).toUtf8();
    }
    check(worksheet_write_string(sheet, r, c, utf8.constData(), format), "cell");
}

void XlsxBook::set_row_height(lxw_worksheet* sheet, int row, double points)
{
    check(worksheet_set_row(sheet, static_cast<lxw_row_t>(row), points, nullptr), "row height");
}

void XlsxBook::set_column_width(lxw_worksheet* sheet, int col, double width)
{
    const auto c = static_cast<lxw_col_t>(col);
    check(worksheet_set_column(sheet, c, c, width, nullptr), "column width");
}

void XlsxBook::freeze_panes(lxw_worksheet* sheet, int row, int col)
{
    worksheet_freeze_panes(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col));
}

void XlsxBook::autofilter(lxw_worksheet* sheet, int first_row, int first_col, int last_row, int last_col)
{
    check(worksheet_autofilter(sheet, static_cast<lxw_row_t>(first_row), static_cast<lxw_col_t>(first_col),
                               static_cast<lxw_row_t>(last_row), static_cast<lxw_col_t>(last_col)),
          "filter");
}

void XlsxBook::insert_png(lxw_worksheet* sheet, int row, int col, const QByteArray& png)
{
    lxw_image_options options{};
    options.x_scale = 1;
    options.y_scale = 1;
    LibraryMessages messages;
    const lxw_error error =
        worksheet_insert_image_buffer_opt(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                          reinterpret_cast<const unsigned char*>(png.constData()),
                                          static_cast<size_t>(png.size()), &options);
    const QStringList lines = messages.finish();
    if (error != LXW_NO_ERROR)
        throw XlsxWriteError(QStringLiteral("image: %1").arg(failure_reason(lines, error)));
    pass_on(lines);
}

void XlsxBook::close()
{
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr; // workbook_close frees it, whatever its outcome
    LibraryMessages messages;
    const lxw_error error = workbook_close(workbook);
    const QStringList lines = messages.finish();
    if (error != LXW_NO_ERROR)
        throw XlsxWriteError(QStringLiteral("the workbook could not be saved: %1").arg(failure_reason(lines, error)));
    pass_on(lines);
}

} // namespace tolvane
