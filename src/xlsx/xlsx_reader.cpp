/*
 * Reads worksheet cells as text from an .xlsx or .xlsm package, using libzip and pugixml. Opening
 * tests the file's size and first bytes, opens the zip and reads its structure: the workbook part,
 * its relationships and the list of worksheets. A sheet is read later, on request: its part is
 * unpacked in pieces and cut into single row elements, each parsed on its own. Cells become text
 * with the help of the shared strings and the style table, which are loaded once and kept. Limits
 * on sizes, counts and pack ratio are tested as the data arrives, and input that is damaged or
 * over a limit raises XlsxError.
 */
#include "xlsx_reader.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QTime>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace tolvane {

// The text is stored as UTF-8 in the base class, so what() gives UTF-8 bytes and message() turns
// them back without loss.
XlsxError::XlsxError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString XlsxError::message() const
{
    return QString::fromStdString(what());
}

// Finds the cell by binary search, so the cells must be in ascending column order with no column
// twice; read_rows sees to both. A column without a cell gives an empty string.
QString XlsxRow::value(int column) const
{
    const auto it = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const XlsxCell& cell, int c) { return cell.column < c; });
    return it != cells.end() && it->column == column ? it->text : QString();
}

namespace {

// Zero-based, while MAX_ROW is the one-based number of the last row. Code that counts columns from
// 1 therefore compares with MAX_COLUMN + 1.
constexpr int MAX_COLUMN = 16383;   // XFD
constexpr int MAX_ROW = 1048576;

// Always throws; [[noreturn]] lets a caller end a branch with it and give no return value there.
[[noreturn]] void damaged(const QString& detail)
{
    throw XlsxError(QStringLiteral("The workbook is damaged: %1.").arg(detail));
}

// Rounds down to whole units of 1,048,576 bytes: 1,572,864 bytes gives "1", and a limit below one
// unit is shown as "0".
QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

// Element names may carry any prefix (Strict files, hand-written files): compare local names.
const char* local_name(const char* name)
{
    // For "x:row" the result points at "row" inside the given string, so it lives only as long as
    // that string.
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool is(const pugi::xml_node& node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(local_name(node.name()), name) == 0;
}

// Returns the first match among the direct children. With none, the result is a null node, on
// which further pugixml lookups give empty results, so nested child() calls need no test in
// between.
pugi::xml_node child(const pugi::xml_node& parent, const char* name)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (is(n, name))
            return n;
    return {};
}

// Visits direct children in document order. A return in the callback only skips that one child;
// the walk can be cut short only by an exception.
template <class F>
void for_each_child(const pugi::xml_node& parent, const char* name, F&& f)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (is(n, name))
            f(n);
}

// Compares the whole name, prefix included, so "id" does not match "r:id"; relationship_id covers
// that case. A missing attribute comes back null: its value() is an empty string and its as_int(d)
// gives d.
pugi::xml_attribute attribute(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), name) == 0)
            return a;
    return {};
}

// The relationship id of a sheet: an attribute "id" in the relationships namespace, whatever its prefix.
QString relationship_id(const pugi::xml_node& node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char* colon = std::strrchr(a.name(), ':');
        // The colon is required, so a plain "id" attribute is passed over.
        if (colon && std::strcmp(colon + 1, "id") == 0)
            return QString::fromUtf8(a.value());
    }
    return {};
}

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The character data directly inside an element.
QString element_text(const pugi::xml_node& node)
{
    QString text;
    // The text may come in several pieces, for example around a CDATA section, so they are joined.
    // Text of nested elements is not taken.
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            text += utf8(n.value());
    return text;
}

// Accepts ASCII digits only; QChar::isDigit would also take digits of other scripts.
bool is_hex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Characters XML cannot carry are written as _xHHHH_ (and a literal "_x" as _x005F_x).
QString decode_escapes(const QString& text)
{
    // Text without "_x" cannot hold an escape and is returned without building a copy.
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters long, so i + 6 must still lie inside the text. In
        // "_x000D_" the four digits give U+000D.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && is_hex(text[i + 2]) && is_hex(text[i + 3])
            && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == u'_') {
            out += QChar(static_cast<char16_t>(text.mid(i + 2, 4).toUInt(nullptr, 16)));
            // Together with the loop's ++i this passes all seven characters. Decoded output is not
            // looked at again: "_x005F_x000D_" gives "_" and then copies "x000D_", which leaves
            // the literal text "_x000D_".
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Text of a string item (<si> or <is>): its <t>, or its runs' <t> joined; phonetic runs left out.
QString string_item_text(const pugi::xml_node& item)
{
    QString text;
    for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
        if (is(n, "t"))
            text += element_text(n);
        else if (is(n, "r"))
            for_each_child(n, "t", [&](const pugi::xml_node& t) { text += element_text(t); });
    }
    return decode_escapes(text);
}

// Joins a relationship target onto the folder of the part that names it; absolute targets start at
// the package root.
QString resolve_target(const QString& source_folder, const QString& target)
{
    QStringList parts;
    // With the folder "xl/", both "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" end up
    // as "xl/worksheets/sheet1.xml", the form in which zip entries are named.
    const QString joined = target.startsWith(u'/') ? target.mid(1) : source_folder + target;
    for (const QString& part : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QStringLiteral("."))
            continue;
        if (part == QStringLiteral("..")) {
            // A ".." at the package root is dropped, so the result cannot point above the root.
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    return parts.join(u'/');
}

// Keeps the trailing slash so that a name can be appended directly: "xl/workbook.xml" gives "xl/",
// and "workbook.xml" gives an empty string.
QString folder_of(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// Relationship types are long URIs whose first part differs between Transitional and Strict files,
// so only the last segment is compared. The suffixes passed in start with '/', which keeps a
// longer word with the same ending from matching.
bool ends_with_type(const QString& type, const char* suffix)
{
    return type.endsWith(QLatin1String(suffix));
}

// One entry of a .rels part; the hash that holds it is keyed by the relationship id.
struct Relationship
{
    QString type;
    QString target; // resolved part name
};

// How a number cell is shown: as a plain number, as a date (with the time when it is not midnight)
// or as a time alone.
enum class DateKind : quint8 { None, Date, Time };

// Cells can use these format ids without the file spelling out a format code, so the kind has to
// come from the id itself. Ids outside the ranges count as plain numbers.
DateKind builtin_date_kind(int id)
{
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return DateKind::Time;
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58) || (id >= 71 && id <= 81))
        return DateKind::Date;
    return DateKind::None;
}

// A 'd' or 'y' in the code makes it a date, so "yyyy-mm" is Date, while "h:mm" has neither and is
// Time. Codes that xlsx_format_is_date turns down stay None.
DateKind custom_date_kind(const QString& code)
{
    if (!xlsx_format_is_date(code))
        return DateKind::None;
    const QString lower = code.toLower();
    return lower.contains(u'd') || lower.contains(u'y') ? DateKind::Date : DateKind::Time;
}

// Whole numbers below 1e15 go through qint64, which fits them exactly and prints 1000000 without
// an exponent. Other values get the shortest text that reads back as the same double.
QString number_text(double value)
{
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> parse_number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "2024-03-01", "2024-03-01T10:30:00" and the like, as written in cells of type d.
QString iso_date_text(const QString& text)
{
    const QString t = text.trimmed();
    // Only the first ten characters must form a date; if they do not, the trimmed text is returned
    // unchanged instead of being refused.
    const QDate date = QDate::fromString(t.left(10), Qt::ISODate);
    if (!date.isValid())
        return t;
    QString out = date.toString(Qt::ISODate);
    // The time starts after the ten date characters and one separator. "2024-03-01T10:30:00Z"
    // gives "10:30:00" from mid(11, 8), so the result is "2024-03-01 10:30:00"; a time of midnight
    // is left out.
    if (t.size() > 11) {
        const QTime time = QTime::fromString(t.mid(11, 8), Qt::ISODate);
        if (time.isValid() && time != QTime(0, 0))
            out += u' ' + time.toString(QStringLiteral("HH:mm:ss"));
    }
    return out;
}

// Finds, in XML handed over in pieces, every complete element of one local name that is not inside
// another of that name, and gives its markup to `found`: a sheet's rows or the shared strings, one
// at a time, so that a part is never held or parsed whole. Comments, CDATA sections and processing
// instructions are stepped over; quoted attribute values may hold '>'.
class ElementStream
{
public:
    using Found = std::function<void(const char* markup, qsizetype size)>;

    // `local_name` is given without a prefix. `found` is called from within feed, and an exception
    // it throws passes out through feed.
    ElementStream(const char* local_name, const XlsxLimits& limits, const QString& part, Found found)
        : local_(local_name)
        , limits_(limits)
        , part_(part)
        , found_(std::move(found))
    { }

    // Pieces may be cut anywhere, even inside a tag or a comment marker. The scan stops at what it
    // cannot yet decide and takes it up again when the next piece has been appended.
    void feed(const char* data, qsizetype size)
    {
        buffer_.append(data, size);
        scan();
        // Keep only what is still to be read.
        const qsizetype keep_from = inside_ ? start_ : pos_;
        // Used bytes are dropped only once more than 1 MiB has gathered, so the rest of the buffer
        // is not moved for every small piece.
        if (keep_from > 1024 * 1024) {
            buffer_.remove(0, keep_from);
            // While inside an element pos_ is out of date and may even become negative here;
            // find_end sets it again before scan reads it.
            pos_ -= keep_from;
            start_ -= inside_ ? keep_from : 0;
            next_ -= inside_ ? keep_from : 0;
        }
    }

    // The end of the part: an element or markup left open means the part is not XML.
    void finish() const
    {
        // Outside an element, scan moves pos_ to the end of the buffer when only text is left, so
        // a smaller pos_ means markup that was never closed.
        if (inside_ || pos_ < buffer_.size())
            damaged(QStringLiteral("%1 is not valid XML (it ends inside an element)").arg(part_));
    }

private:
    // The end of the markup that starts with `open` at `at`: the position after `close`, or -1
    // when it has not arrived yet.
    qsizetype skip(qsizetype at, const char* open, const char* close) const
    {
        // The search starts behind the opening token, so its own characters cannot serve as the
        // close: in "<!-->" the two dashes of the opener do not count.
        const qsizetype end = buffer_.indexOf(close, at + static_cast<qsizetype>(std::strlen(open)));
        return end < 0 ? -1 : end + static_cast<qsizetype>(std::strlen(close));
    }

    // Whether markup cut off at the end of what has arrived may still turn out to be `token`.
    static bool may_be(QByteArrayView rest, QByteArrayView token)
    {
        // With "<!-" as the rest and "<!--" as the token this is true; once as many bytes as the
        // token has are there, startsWith can decide instead.
        return rest.size() < token.size() && token.startsWith(rest);
    }

    // At a '<' that is not a start tag: the position after the markup it opens, or -1.
    qsizetype skip_other(qsizetype at) const
    {
        const QByteArrayView rest = QByteArrayView(buffer_).sliced(at);
        if (rest.startsWith("<!--"))
            return skip(at, "<!--", "-->");
        if (rest.startsWith("<![CDATA["))
            return skip(at, "<![CDATA[", "]]>");
        if (rest.startsWith("<?"))
            return skip(at, "<?", "?>");
        return skip(at, "<", ">"); // an end tag, or a declaration
    }

    // At the '<' of a start tag: the position of its closing '>' (quoted values may hold '>'), or -1.
    qsizetype tag_end(qsizetype at) const
    {
        // Holds the quote character that opened the value, so a ' inside "..." does not end it,
        // nor the other way round.
        char quote = 0;
        for (qsizetype i = at + 1; i < buffer_.size(); ++i) {
            const char c = buffer_.at(i);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            }
        }
        return -1;
    }

    // Moves through the buffer one markup item at a time and hands over elements of the wanted
    // name. Each return leaves pos_, or next_ while inside an element, at the place where the next
    // call must go on.
    void scan()
    {
        for (;;) {
            if (inside_ && !find_end())
                return;
            const qsizetype at = buffer_.indexOf('<', pos_);
            if (at < 0) {
                // Only text is left, which nothing here needs, so feed may drop it.
                pos_ = buffer_.size();
                return;
            }
            // The character after '<' decides what kind of markup this is, and it has not arrived
            // yet.
            if (at + 1 >= buffer_.size()) {
                pos_ = at;
                return;
            }
            const char second = buffer_.at(at + 1);
            const QByteArrayView rest = QByteArrayView(buffer_).sliced(at);
            // More bytes are needed to know whether this is a comment or a CDATA section, so the
            // same '<' is looked at again with the next piece.
            if (may_be(rest, "<!--") || may_be(rest, "<![CDATA[")) {
                pos_ = at;
                return;
            }
            if (second == '!' || second == '?' || second == '/') {
                const qsizetype after = skip_other(at);
                if (after < 0) {
                    pos_ = at;
                    return;
                }
                pos_ = after;
                continue;
            }
            const qsizetype end = tag_end(at);
            if (end < 0) {
                pos_ = at;
                // A start tag that never closes would let the buffer grow without bound, so its
                // length so far is tested here.
                too_long(at);
                return;
            }
            qsizetype name_end = at + 1;
            // The name ends at white space, at the '/' of an empty element or at the closing '>';
            // "<x:row r="3">" gives "x:row".
            while (name_end < end && !std::isspace(static_cast<unsigned char>(buffer_.at(name_end))) &&
                   buffer_.at(name_end) != '/' && buffer_.at(name_end) != '>')
                ++name_end;
            const QByteArray name = buffer_.mid(at + 1, name_end - at - 1);
            const qsizetype colon = name.lastIndexOf(':');
            if (name.mid(colon + 1) != local_) {
                // Only the start tag of another element is passed, so its content is searched too.
                // This is how rows are found inside the elements that enclose them.
                pos_ = end + 1;
                continue;
            }
            // An empty element such as <row r="3"/> has no end tag to wait for, so it is handed
            // over at once.
            if (buffer_.at(end - 1) == '/') {
                hand_over(at, end + 1);
                pos_ = end + 1;
                continue;
            }
            inside_ = true;
            start_ = at;
            next_ = end + 1;
            // The prefix stays in the name, so <x:row> is closed only by </x:row>. The loop then
            // goes straight on to find_end, as the end tag may already be in the buffer.
            close_ = "</" + name;
        }
    }

    // Inside an element of ours: looks for its end tag from where the last look stopped.
    bool find_end()
    {
        for (;;) {
            const qsizetype at = buffer_.indexOf('<', next_);
            if (at < 0 || at + 1 >= buffer_.size()) {
                // next_ moves past what has been searched, so a long element is not searched from
                // its start again with each piece.
                next_ = at < 0 ? buffer_.size() : at;
                too_long(start_);
                return false;
            }
            const QByteArrayView rest = QByteArrayView(buffer_).sliced(at);
            // The rest may be the beginning of one of these tokens. Stepping over "<!-" now would
            // miss the comment, and an end tag written inside it would then close the element.
            if (may_be(rest, close_) || may_be(rest, "<!--") || may_be(rest, "<![CDATA[")) {
                next_ = at;
                return false;
            }
            if (rest.startsWith(close_)) {
                const qsizetype gt = buffer_.indexOf('>', at);
                if (gt < 0) {
                    next_ = at;
                    return false;
                }
                // Between the name and '>' only white space may stand: "</row >" closes a row,
                // while "</rowx>" leaves "x" and is some other end tag.
                const QByteArray between = buffer_.mid(at + close_.size(), gt - at - close_.size()).trimmed();
                if (between.isEmpty()) {
                    hand_over(start_, gt + 1);
                    inside_ = false;
                    pos_ = gt + 1;
                    return true;
                }
            }
            // Text in a comment or a CDATA section may look like the end tag, so it is skipped as
            // a whole.
            if (rest.startsWith("<!--") || rest.startsWith("<![CDATA[")) {
                const qsizetype after = skip_other(at);
                if (after < 0) {
                    next_ = at;
                    too_long(start_);
                    return false;
                }
                next_ = after;
            } else {
                // This '<' opens or closes some other element. One step is enough, since XML
                // allows no bare '<' inside attribute values.
                next_ = at + 1;
            }
        }
    }

    // Measures from `start` to the end of the buffer, which for an unfinished element is what has
    // arrived so far. The limit therefore works before the end tag is seen.
    void too_long(qsizetype start) const
    {
        if (buffer_.size() - start > limits_.max_row_bytes)
            throw XlsxError(QStringLiteral("The workbook was refused: %1 holds an element of more than %2 MB.")
                                .arg(part_, megabytes(limits_.max_row_bytes)));
    }

    void hand_over(qsizetype from, qsizetype to)
    {
        const qsizetype size = to - from;
        // The buffer reaches at least to `to`, so too_long measures no less than `size` and is
        // certain to throw here.
        if (size > limits_.max_row_bytes)
            too_long(from);
        // Each element becomes a node: count them before anything is built.
        const qsizetype elements = std::count(buffer_.cbegin() + from, buffer_.cbegin() + to, '<');
        // An element with a start and an end tag has two '<', hence the factor 2:
        // <row><c><v>1</v></c></row> counts six for three elements. Empty elements and comments
        // count one.
        if (elements > limits_.max_row_elements * 2)
            throw XlsxError(QStringLiteral("The workbook was refused: %1 holds an element of more than %2 elements.")
                                .arg(part_)
                                .arg(limits_.max_row_elements));
        // The pointer leads into buffer_, which later pieces may move or shorten, so `found` must
        // not keep it after it returns.
        found_(buffer_.constData() + from, size);
    }

    QByteArray local_;
    // A reference, so the limits must outlive the stream.
    const XlsxLimits& limits_;
    QString part_;
    Found found_;
    QByteArray buffer_;
    qsizetype pos_ = 0;     // outside an element of ours: where to look next
    bool inside_ = false;   // inside one: it starts at start_, its end is looked for from next_
    qsizetype start_ = 0;
    qsizetype next_ = 0;
    QByteArray close_;      // "</" and its qualified name
};

} // namespace

// Reads the letters as a number in base 26 with digits 1 to 26 and returns it zero-based: "AB" is
// 1 * 26 + 2 = 28, so 27. "XFD" gives 16383, the last column; "ZZZ", an empty string or other
// characters give -1.
int xlsx_column_index(const QString& letters)
{
    const QString l = letters.trimmed().toUpper();
    if (l.isEmpty() || l.size() > 3)
        return -1;
    int index = 0;
    for (const QChar c : l) {
        if (c < u'A' || c > u'Z')
            return -1;
        index = index * 26 + (c.unicode() - u'A' + 1);
    }
    return index - 1 <= MAX_COLUMN ? index - 1 : -1;
}

// The whole part of a serial is a day count and the fraction is the time of day. In the 1900
// system 45352.4375 is day 45352 and 37800 seconds, so "2024-03-01 10:30:00". With `time_only` the
// days are dropped. Serials that are negative, too large or not finite give an empty string, which
// cell_text takes as a sign to show the plain number.
QString xlsx_serial_to_text(double serial, bool date1904, bool time_only)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return {};
    // Rounded to whole seconds before days and time are split, so a fraction just below 1 carries
    // into the next day instead of giving a time of 24:00:00.
    qint64 seconds = std::llround(serial * 86400.0);
    qint64 days = seconds / 86400;
    seconds %= 86400;
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    const QString time_text = time.toString(QStringLiteral("HH:mm:ss"));
    if (time_only)
        return time_text;
    QString date_text;
    if (date1904) {
        date_text = QDate(1904, 1, 1).addDays(days).toString(Qt::ISODate);
    } else if (days == 60) {
        date_text = QStringLiteral("1900-02-29"); // the day Excel's 1900 calendar has and the real one lacks
    } else if (days == 0) {
        date_text = QStringLiteral("1900-01-00");
    } else {
        // The two base dates make up for the extra day 60. Serial 59 counts from 1899-12-31 to
        // 1900-02-28, and serial 61 from 1899-12-30 to 1900-03-01.
        date_text = (days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30)).addDays(days).toString(Qt::ISODate);
    }
    return seconds == 0 ? date_text : date_text + u' ' + time_text;
}

// Looks for the first date or time letter that is really a format letter. "[$-409]d-mmm" is a date
// by its 'd', "[h]:mm" by its bracket, while "0.00" and "0 \"days\"" are not dates.
bool xlsx_format_is_date(const QString& format_code)
{
    // Only the first section (positive numbers) decides; quoted text, escapes, [colour] / [$-409]
    // brackets and padding characters are not format letters. [h], [m], [s] are elapsed time.
    bool in_quotes = false;
    for (qsizetype i = 0; i < format_code.size(); ++i) {
        const QChar c = format_code[i];
        if (in_quotes) {
            if (c == u'"')
                in_quotes = false;
            continue;
        }
        if (c == u'"') {
            in_quotes = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // Each of these three marks takes the next character as its operand, so that character
            // is passed too: "0\d" holds no date letter.
            ++i;
        } else if (c == u'[') {
            const qsizetype end = format_code.indexOf(u']', i);
            if (end < 0)
                return false;
            const QString inside = format_code.mid(i + 1, end - i - 1).toLower();
            // All characters must be the same letter, so "[hh]" is elapsed time, while a bracket
            // that merely begins with one of these letters is skipped.
            if (!inside.isEmpty() && (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's')
                && std::all_of(inside.begin(), inside.end(), [&](QChar x) { return x == inside[0]; }))
                return true;
            i = end;
        } else if (c == u';') {
            return false;
        } else {
            const QChar l = c.toLower();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
                return true;
        }
    }
    return false;
}

// The opened package, what load_structure found in it and the tables loaded on first use. Reading
// is const for callers but fills the mutable members, so two threads must not read from one
// workbook at the same time.
struct XlsxWorkbook::Impl
{
    // Filled only by from_bytes. The zip source reads straight from this memory, so it must stay
    // unchanged for as long as the archive is open.
    QByteArray bytes;
    XlsxLimits limits;
    zip_t* archive = nullptr;
    // Grows over the whole life of the workbook and is not reset, so reading a sheet again uses up
    // max_total_bytes again.
    mutable qint64 total_read = 0;

    struct Sheet
    {
        QString name;
        QString part;
    };
    QList<Sheet> sheets;
    bool date1904 = false;
    QString shared_strings_part;
    QString styles_part;
    // Empty until the first use; a list that was loaded but holds nothing still counts as loaded.
    mutable std::optional<QStringList> shared_strings;
    mutable qint64 shared_chars = 0; // their characters, which count towards every sheet's
    mutable std::optional<QList<DateKind>> style_dates;

    ~Impl()
    {
        // Closes the archive without writing anything back. The destructor body runs before the
        // members are destroyed, so `bytes` is still there for the source.
        if (archive)
            zip_discard(archive);
    }

    std::optional<zip_uint64_t> locate(const QString& part) const
    {
        const QByteArray name = part.toUtf8();
        // The exact name goes first, so that it wins when two entries differ only in case. The
        // second search helps with packages whose relationships spell a part name in another case
        // than the zip does.
        zip_int64_t index = zip_name_locate(archive, name.constData(), 0);
        if (index < 0)
            index = zip_name_locate(archive, name.constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }

    bool has_part(const QString& part) const { return locate(part).has_value(); }

    // Unpacks one part piece by piece within the limits, handing each piece to `take`; false when
    // the package has no such part.
    bool unpack_part(const QString& part, const std::function<void(const char*, qsizetype)>& take) const
    {
        const auto index = locate(part);
        if (!index)
            return false;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, *index, 0, &st) != 0)
            damaged(QStringLiteral("cannot read %1").arg(part));
        // The valid flags tell which fields libzip filled in, so each field is used only after its
        // flag has been tested.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw XlsxError(QStringLiteral("The workbook is encrypted (password-protected). Save a copy without a "
                                           "password and try again."));
        // The tighter of two budgets: what one part may take and what is left of the total for all
        // parts.
        const qint64 room = std::min(limits.max_part_bytes, limits.max_total_bytes - total_read);
        const auto too_large = [&] {
            return XlsxError(QStringLiteral("The workbook is too large to read: %1 unpacks to more than %2 MB.")
                                 .arg(part, megabytes(limits.max_part_bytes)));
        };
        // Refuses early, by the stated size, before anything is unpacked. The max with 0 keeps a
        // negative room from turning into a huge unsigned number.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(std::max<qint64>(room, 0)))
            throw too_large();
        // Small parts may pack extremely well, so the ratio is tested only above ratio_floor. The
        // max with 1 avoids a division by zero for a stated packed size of 0.
        if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) && st.size > static_cast<zip_uint64_t>(limits.ratio_floor)
            && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > static_cast<zip_uint64_t>(limits.max_ratio))
            throw XlsxError(QStringLiteral("The workbook was refused: %1 unpacks to more than %2 times its packed "
                                           "size, which no spreadsheet does.")
                                .arg(part, QString::number(limits.max_ratio)));
        // The deleter closes the entry on every way out, also when `take` throws in the middle of
        // a part.
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, *index, 0), zip_fclose);
        if (!file)
            damaged(QStringLiteral("cannot open %1 (%2)").arg(part, utf8(zip_strerror(archive))));
        // The stated size may lie: count what arrives and stop at the limit.
        qint64 read = 0;
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0)
                damaged(QStringLiteral("cannot unpack %1 (%2)").arg(part, utf8(zip_file_strerror(file.get()))));
            if (n == 0)
                break;
            // Tested before the piece is handed on, so `take` never receives bytes beyond the
            // limit.
            if (read + n > room)
                throw too_large();
            read += n;
            total_read += n;
            take(buffer, static_cast<qsizetype>(n));
        }
        return true;
    }

    // The bytes of one part that is parsed whole, within the limits (its elements counted as they
    // arrive); nullopt when the package has no such part.
    std::optional<QByteArray> read_part(const QString& part) const
    {
        QByteArray data;
        qint64 elements = 0;
        const bool found = unpack_part(part, [&](const char* piece, qsizetype size) {
            // '<' is a single byte in UTF-8 and cannot be split between two pieces, so the counts
            // add up exactly. An element may have two of them, hence the doubled limit.
            elements += std::count(piece, piece + size, '<');
            if (elements > limits.max_part_elements * 2)
                throw XlsxError(QStringLiteral("The workbook was refused: %1 holds more than %2 elements.")
                                    .arg(part)
                                    .arg(limits.max_part_elements));
            data.append(piece, size);
        });
        if (!found)
            return std::nullopt;
        return data;
    }

    // Hands each complete element of `local_name` in a part to `found`, parsed on its own; false
    // when the package has no such part.
    bool stream_elements(const QString& part, const char* local_name,
                         const std::function<void(const pugi::xml_node&)>& found) const
    {
        // One document serves all elements: each load_buffer drops the previous tree. A node
        // passed to `found` is therefore valid only during that call.
        pugi::xml_document doc;
        ElementStream stream(local_name, limits, part, [&](const char* markup, qsizetype size) {
            const pugi::xml_parse_result result = doc.load_buffer(
                markup, static_cast<size_t>(size), pugi::parse_default | pugi::parse_ws_pcdata_single);
            if (!result)
                damaged(QStringLiteral("%1 is not valid XML (%2)").arg(part, utf8(result.description())));
            found(doc.first_child());
        });
        if (!unpack_part(part, [&](const char* piece, qsizetype size) { stream.feed(piece, size); }))
            return false;
        // Only at the end of the part can an unclosed element be told from one that is still
        // arriving.
        stream.finish();
        return true;
    }

    // Counts what a read keeps: cells with a value or shared strings, and their characters.
    void keep(qint64& cells, qint64& chars, const QString& text, const QString& what) const
    {
        // The counters belong to the caller, which allows a separate count for the shared strings
        // and for each sheet read. Exactly max_cells values are still accepted; the next one
        // throws.
        chars += text.size();
        if (++cells > limits.max_cells || chars > limits.max_text_chars)
            throw XlsxError(QStringLiteral("The workbook was refused: %1 holds more than %2 values or %3 million "
                                           "characters, more than we read from a workbook.")
                                .arg(what)
                                .arg(limits.max_cells)
                                .arg(limits.max_text_chars / (1024 * 1024)));
    }

    // Parses one XML part into doc; nullopt-like false when the part is absent.
    bool load_xml(const QString& part, pugi::xml_document& doc) const
    {
        const auto data = read_part(part);
        if (!data)
            return false;
        // parse_ws_pcdata_single keeps text that is only white space when it is the sole content
        // of an element. By default pugixml drops it, and <t> </t> would read as empty.
        const pugi::xml_parse_result result =
            doc.load_buffer(data->constData(), static_cast<size_t>(data->size()), pugi::parse_default | pugi::parse_ws_pcdata_single);
        if (!result)
            damaged(QStringLiteral("%1 is not valid XML (%2)").arg(part, utf8(result.description())));
        return true;
    }

    // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels"; an empty part
    // name stands for the package itself and gives "_rels/.rels". A missing .rels part gives an
    // empty hash, not an error.
    QHash<QString, Relationship> relationships(const QString& part) const
    {
        QHash<QString, Relationship> rels;
        const QString rels_part = folder_of(part) + QStringLiteral("_rels/") + part.mid(folder_of(part).size())
            + QStringLiteral(".rels");
        pugi::xml_document doc;
        if (!load_xml(rels_part, doc))
            return rels;
        for_each_child(child(doc, "Relationships"), "Relationship", [&](const pugi::xml_node& r) {
            // An external target lies outside the package and must not be resolved to a part name.
            if (QString::fromUtf8(attribute(r, "TargetMode").value()) == QStringLiteral("External"))
                return;
            rels.insert(utf8(attribute(r, "Id").value()),
                        {utf8(attribute(r, "Type").value()), resolve_target(folder_of(part), utf8(attribute(r, "Target").value()))});
        });
        return rels;
    }

    // Finds the workbook part through the package relationships, then the sheets, shared strings
    // and styles through the workbook's own. It must run once, after `archive` and `limits` are
    // set and before any sheet is read.
    void load_structure()
    {
        QString workbook_part;
        const auto root_rels = relationships(QString());
        for (const Relationship& r : root_rels)
            if (ends_with_type(r.type, "/officeDocument"))
                workbook_part = r.target;
        // The usual part name serves as a fallback when the relationships name no workbook.
        if (workbook_part.isEmpty() && has_part(QStringLiteral("xl/workbook.xml")))
            workbook_part = QStringLiteral("xl/workbook.xml");
        // Comes before any parsing: binary parts are not XML and would otherwise be reported as
        // damaged, without the advice to save the file in another format.
        if (workbook_part.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive) || has_part(QStringLiteral("xl/workbook.bin")))
            throw XlsxError(QStringLiteral("The file is a binary Excel workbook (.xlsb), which cannot be read. Save it "
                                           "as .xlsx in Excel and try again."));
        if (workbook_part.isEmpty())
            throw XlsxError(QStringLiteral("The file is not an Excel workbook (.xlsx or .xlsm): it has no workbook part."));

        pugi::xml_document doc;
        if (!load_xml(workbook_part, doc))
            damaged(QStringLiteral("%1 is missing").arg(workbook_part));
        const pugi::xml_node workbook = child(doc, "workbook");
        if (!workbook)
            damaged(QStringLiteral("%1 holds no workbook").arg(workbook_part));
        const QString date1904_value = utf8(attribute(child(workbook, "workbookPr"), "date1904").value());
        // An XML boolean may be written as "1" or "true"; a missing attribute means the 1900
        // system.
        date1904 = date1904_value == QStringLiteral("1") || date1904_value == QStringLiteral("true");

        const auto rels = relationships(workbook_part);
        for (const Relationship& r : rels) {
            if (ends_with_type(r.type, "/sharedStrings"))
                shared_strings_part = r.target;
            else if (ends_with_type(r.type, "/styles"))
                styles_part = r.target;
        }
        // Both parts are optional. If neither a relationship nor the usual name leads to one, its
        // name stays empty and the loaders below keep an empty table.
        if (shared_strings_part.isEmpty() && has_part(folder_of(workbook_part) + QStringLiteral("sharedStrings.xml")))
            shared_strings_part = folder_of(workbook_part) + QStringLiteral("sharedStrings.xml");
        if (styles_part.isEmpty() && has_part(folder_of(workbook_part) + QStringLiteral("styles.xml")))
            styles_part = folder_of(workbook_part) + QStringLiteral("styles.xml");

        for_each_child(child(workbook, "sheets"), "sheet", [&](const pugi::xml_node& s) {
            const auto r = rels.constFind(relationship_id(s));
            if (r == rels.constEnd() || !ends_with_type(r->type, "/worksheet"))
                return; // chart, dialog and macro sheets hold no cells
            // Kept in the order of the workbook's sheet list, which is the order sheet_names
            // returns.
            sheets.append({utf8(attribute(s, "name").value()), r->target});
        });
        if (sheets.isEmpty())
            throw XlsxError(QStringLiteral("The workbook has no worksheets."));
    }

    // Loads the shared strings on the first call and returns the kept list afterwards. Cells refer
    // to strings by position, so each <si> must add exactly one entry, even an empty one.
    const QStringList& strings() const
    {
        if (!shared_strings) {
            QStringList list;
            qint64 count = 0;
            if (!shared_strings_part.isEmpty())
                stream_elements(shared_strings_part, "si", [&](const pugi::xml_node& si) {
                    list << string_item_text(si);
                    keep(count, shared_chars, list.last(), shared_strings_part);
                });
            shared_strings = std::move(list);
        }
        return *shared_strings;
    }

    // Builds one entry for each <xf> of cellXfs, in file order, because a cell's "s" attribute is
    // a position in that list. Without a styles part the list is empty and no number is read as a
    // date.
    const QList<DateKind>& date_styles() const
    {
        if (!style_dates) {
            QList<DateKind> kinds;
            pugi::xml_document doc;
            if (!styles_part.isEmpty() && load_xml(styles_part, doc)) {
                const pugi::xml_node style_sheet = child(doc, "styleSheet");
                QHash<int, DateKind> custom;
                for_each_child(child(style_sheet, "numFmts"), "numFmt", [&](const pugi::xml_node& f) {
                    custom.insert(attribute(f, "numFmtId").as_int(-1), custom_date_kind(utf8(attribute(f, "formatCode").value())));
                });
                for_each_child(child(style_sheet, "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
                    const int id = attribute(xf, "numFmtId").as_int(0);
                    // A format defined in the file goes before the built-in meaning of the same
                    // id.
                    kinds << (custom.contains(id) ? custom.value(id) : builtin_date_kind(id));
                });
            }
            style_dates = std::move(kinds);
        }
        return *style_dates;
    }

    // Chooses by the cell's "t" attribute. Types not handled by name, such as "n" or none at all,
    // go on to the number part at the end.
    QString cell_text(const pugi::xml_node& c) const
    {
        const QString type = utf8(attribute(c, "t").value());
        const pugi::xml_node v = child(c, "v");
        if (type == QStringLiteral("inlineStr")) {
            const pugi::xml_node is_node = child(c, "is");
            // Inline text normally sits in <is>; without it, the text of <v> is used.
            return is_node ? string_item_text(is_node) : decode_escapes(element_text(v));
        }
        if (!v)
            return {}; // a formula never computed, or an empty styled cell
        const QString raw = element_text(v);
        if (type == QStringLiteral("s")) {
            bool ok = false;
            const qint64 index = raw.trimmed().toLongLong(&ok);
            const QStringList& list = strings();
            // The list is zero-based. An index outside it is an error, as an empty value would
            // silently lose the cell's text.
            if (!ok || index < 0 || index >= list.size())
                damaged(QStringLiteral("cell %1 refers to shared string %2, which does not exist")
                            .arg(utf8(attribute(c, "r").value()), raw.trimmed()));
            return list.at(static_cast<qsizetype>(index));
        }
        if (type == QStringLiteral("str"))
            return decode_escapes(raw);
        if (type == QStringLiteral("b")) {
            const QString b = raw.trimmed();
            return b == QStringLiteral("1") || b.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0
                ? QStringLiteral("TRUE")
                : QStringLiteral("FALSE");
        }
        if (type == QStringLiteral("e"))
            return raw.trimmed();
        if (type == QStringLiteral("d"))
            return iso_date_text(raw);
        const auto number = parse_number(raw);
        // Text that is not a finite number is kept as it was written.
        if (!number)
            return raw;
        const int style = attribute(c, "s").as_int(0);
        const QList<DateKind>& kinds = date_styles();
        // A missing "s" means style 0, the first entry. A style outside the list, as when there is
        // no styles part, leaves the value a plain number.
        const DateKind kind = style >= 0 && style < kinds.size() ? kinds.at(style) : DateKind::None;
        if (kind != DateKind::None) {
            const QString text = xlsx_serial_to_text(*number, date1904, kind == DateKind::Time);
            // A serial outside the calendar, such as -1 in a date format, gives no text here and
            // is shown as "-1" below.
            if (!text.isEmpty())
                return text;
        }
        return number_text(*number);
    }
};

namespace {

// A cell whose text is one of the shared strings (kept once, whatever the number of cells).
bool is_shared(const pugi::xml_node& c)
{
    return std::strcmp(attribute(c, "t").value(), "s") == 0;
}

// Column and row of a reference such as "AB12"; nullopt when it is not one.
std::optional<std::pair<int, int>> parse_reference(const char* ref)
{
    // "AB12" gives column 1 * 26 + 2 = 28 and row 12, returned as {27, 12}: the column is
    // zero-based and the row is not.
    int column = 0;
    const char* p = ref;
    while (*p >= 'A' && *p <= 'Z') {
        column = column * 26 + (*p - 'A' + 1);
        // Tested after each letter, so a long run of letters stops before the number can overflow;
        // the row loop does the same.
        if (column > MAX_COLUMN + 1)
            return std::nullopt;
        ++p;
    }
    if (column == 0)
        return std::nullopt;
    qint64 row = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        row = row * 10 + (*p - '0');
        if (row > MAX_ROW)
            return std::nullopt;
        ++p;
    }
    // Refuses trailing characters ("A1:B2"), a missing row ("AB") and row 0 ("A0"). Lower-case
    // letters and '$' fail as well.
    if (*p != '\0' || p == digits || row == 0)
        return std::nullopt;
    return std::make_pair(column - 1, static_cast<int>(row));
}

} // namespace

// These members are defined here, where Impl is a complete type, because unique_ptr needs that to
// destroy it.
XlsxWorkbook::XlsxWorkbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XlsxWorkbook::~XlsxWorkbook() = default;
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;

namespace {

// What the first bytes say the file is; raises for anything but a zip package.
void refuse_other_formats(const QByteArray& head, const std::function<QByteArray()>& whole)
{
    static const QByteArray ole_magic = QByteArray::fromHex("D0CF11E0A1B11AE1");
    if (head.startsWith(ole_magic)) {
        // Excel keeps a password-protected workbook in a compound file next to an EncryptionInfo stream.
        const QString stream = QStringLiteral("EncryptionInfo");
        // A compound file stores its stream names in UTF-16, so the search is for the raw bytes:
        // 14 characters make 28 bytes.
        const QByteArray utf16(reinterpret_cast<const char*>(stream.utf16()), stream.size() * 2);
        // `whole` is a callback so that the full content is fetched only in this case, just to
        // choose the right message.
        if (whole().contains(utf16))
            throw XlsxError(QStringLiteral("The workbook is encrypted (password-protected). Save a copy without a "
                                           "password and try again."));
        throw XlsxError(QStringLiteral("The file is an Excel 97-2003 workbook (.xls), which cannot be read. Save it "
                                       "as .xlsx in Excel and try again."));
    }
    if (!head.startsWith("PK"))
        throw XlsxError(QStringLiteral("The file is not an Excel workbook (.xlsx or .xlsm)."));
}

// Opens the package over `source` (taken over, also on failure) and reads its structure.
XlsxWorkbook::Impl* open_package(std::unique_ptr<XlsxWorkbook::Impl>& impl, zip_source_t* source, zip_error_t& error)
{
    impl->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!impl->archive) {
        // libzip takes over the source only when the open succeeds; after a failure it still has
        // to be freed here.
        zip_source_free(source);
        // Copied before zip_error_fini, which may release the text it comes from.
        const QString why = utf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw XlsxError(QStringLiteral("The file is not an Excel workbook (.xlsx or .xlsm): %1.").arg(why));
    }
    zip_error_fini(&error);
    // If this throws, the caller's unique_ptr still owns the Impl, and its destructor closes the
    // archive.
    impl->load_structure();
    return impl.get();
}

} // namespace

XlsxWorkbook XlsxWorkbook::open(const QString& path, const XlsxLimits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XlsxError(QStringLiteral("Could not read %1: %2.").arg(path, file.errorString()));
    // Comes before refuse_other_formats, which may read the whole file into memory.
    if (file.size() > limits.max_file_bytes)
        throw XlsxError(QStringLiteral("The file is too large to read (%1 MB; the limit is %2 MB).")
                            .arg(megabytes(file.size()), megabytes(limits.max_file_bytes)));
    // peek leaves the read position at the start, so readAll in the callback still returns the
    // complete file.
    refuse_other_formats(file.peek(8), [&] { return file.readAll(); });
    file.close();
    // Read from the file as parts are needed: the workbook itself is never held in memory.
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    zip_error_t error;
    zip_error_init(&error);
#ifdef Q_OS_WIN
    // On Windows libzip expects the file name in UTF-8; elsewhere it needs the encoding that the
    // file system uses.
    const QByteArray name = path.toUtf8();
#else
    const QByteArray name = QFile::encodeName(path);
#endif
    // The range 0 to -1 means the whole file. Parts are read through this source later on, so the
    // file must stay in place and unchanged while the workbook is in use.
    zip_source_t* source = zip_source_file_create(name.constData(), 0, -1, &error);
    if (!source) {
        const QString why = utf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw XlsxError(QStringLiteral("Could not read %1: %2.").arg(path, why));
    }
    open_package(impl, source, error);
    return XlsxWorkbook(std::move(impl));
}

XlsxWorkbook XlsxWorkbook::from_bytes(const QByteArray& bytes, const XlsxLimits& limits)
{
    if (bytes.size() > limits.max_file_bytes)
        throw XlsxError(QStringLiteral("The file is too large to read (%1 MB; the limit is %2 MB).")
                            .arg(megabytes(bytes.size()), megabytes(limits.max_file_bytes)));
    refuse_other_formats(bytes.left(8), [&] { return bytes; });
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->limits = limits;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the memory, which belongs to impl->bytes. The pointer is
    // taken from that member, not from the parameter, so it stays valid after this function
    // returns.
    zip_source_t* source = zip_source_buffer_create(impl->bytes.constData(), static_cast<zip_uint64_t>(impl->bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw XlsxError(QStringLiteral("The file is not an Excel workbook (.xlsx or .xlsm)."));
    }
    open_package(impl, source, error);
    return XlsxWorkbook(std::move(impl));
}

QStringList XlsxWorkbook::sheet_names() const
{
    QStringList names;
    for (const Impl::Sheet& s : impl_->sheets)
        names << s.name;
    return names;
}

// Returns the rows that hold at least one cell with text, in ascending row order. Empty rows leave
// gaps in the numbers, so callers must go by `number` and not by the position in the list.
QList<XlsxRow> XlsxWorkbook::read_rows(const QString& sheet_name) const
{
    const auto sheet = std::find_if(impl_->sheets.cbegin(), impl_->sheets.cend(),
                                    [&](const Impl::Sheet& s) { return s.name == sheet_name; });
    if (sheet == impl_->sheets.cend())
        throw XlsxError(QStringLiteral("The workbook has no sheet named '%1'.").arg(sheet_name));
    // The shared strings first, so that their limits are met before the sheet's.
    if (!impl_->shared_strings_part.isEmpty())
        impl_->strings();
    QList<XlsxRow> rows;
    int row_number = 0;
    qint64 cells = 0;
    // Starts with the characters of the shared strings, so this must come after strings() has
    // filled shared_chars.
    qint64 chars = impl_->shared_chars;
    const QString what = QStringLiteral("sheet '%1'").arg(sheet_name);
    // Row by row, never the whole sheet at once: a sheet may run to hundreds of megabytes of markup.
    const bool found = impl_->stream_elements(sheet->part, "row", [&](const pugi::xml_node& row_node) {
        const pugi::xml_attribute r = attribute(row_node, "r");
        if (r) {
            // Text that is not a number reads as 0 and is refused together with real zeros.
            const long long n = r.as_llong(0);
            if (n < 1 || n > MAX_ROW)
                damaged(QStringLiteral("sheet '%1' has a row numbered '%2'").arg(sheet_name, utf8(r.value())));
            row_number = static_cast<int>(n);
        } else if (++row_number > MAX_ROW) {
            damaged(QStringLiteral("sheet '%1' has more rows than Excel allows").arg(sheet_name));
        }
        XlsxRow row;
        row.number = row_number;
        int column = -1;
        bool ordered = true;
        for_each_child(row_node, "c", [&](const pugi::xml_node& c) {
            const pugi::xml_attribute ref = attribute(c, "r");
            if (ref) {
                const auto position = parse_reference(ref.value());
                if (!position)
                    damaged(QStringLiteral("sheet '%1' has a cell at '%2'").arg(sheet_name, utf8(ref.value())));
                // A cell without a reference takes the column after the previous cell, so `column`
                // is updated for cells that turn out empty as well.
                column = position->first;
            } else if (++column > MAX_COLUMN) {
                damaged(QStringLiteral("sheet '%1' has a row longer than Excel allows").arg(sheet_name));
            }
            const QString text = impl_->cell_text(c);
            if (text.isEmpty())
                return;
            // A cell with a shared string counts as one value but adds no characters, since these
            // are already in the starting count.
            impl_->keep(cells, chars, is_shared(c) ? QString() : text, what);
            // An equal column counts as out of order too, so that duplicates reach the clean-up
            // below.
            if (!row.cells.isEmpty() && row.cells.last().column >= column)
                ordered = false;
            row.cells.append({column, text});
        });
        if (!ordered) {
            // Writers put cells in column order; for one that does not, the last cell of a column wins.
            std::stable_sort(row.cells.begin(), row.cells.end(),
                             [](const XlsxCell& a, const XlsxCell& b) { return a.column < b.column; });
            QList<XlsxCell> unique;
            for (const XlsxCell& cell : row.cells) {
                // The stable sort keeps equal columns in file order. Cells B, A, B become A, B, B,
                // and the second B replaces the first.
                if (!unique.isEmpty() && unique.last().column == cell.column)
                    unique.last() = cell;
                else
                    unique.append(cell);
            }
            row.cells = unique;
        }
        if (!row.cells.isEmpty())
            rows.append(std::move(row));
    });
    if (!found)
        damaged(QStringLiteral("the part of sheet '%1' (%2) is missing").arg(sheet_name, sheet->part));
    // Equal row numbers pass this test, so rows that share a number are both kept, in file order.
    if (std::is_sorted(rows.cbegin(), rows.cend(), [](const XlsxRow& a, const XlsxRow& b) { return a.number < b.number; }))
        return rows;
    std::stable_sort(rows.begin(), rows.end(), [](const XlsxRow& a, const XlsxRow& b) { return a.number < b.number; });
    return rows;
}

} // namespace tolvane
