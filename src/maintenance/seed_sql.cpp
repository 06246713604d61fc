/*
 * Turns the text of the seed asset into typed statements grouped by block, and derives the default
 * review types and deviation lists from them. The text is cut into lines; a header line selects
 * the current block, and each INSERT line under it goes through a cursor that accepts one narrow
 * form of statement. Whatever departs from that form raises SeedFormatError, so callers get either
 * the complete blocks or none. The functions that read values by position check the column names
 * first, because the parser itself accepts columns in any order.
 */
#include "maintenance/seed_sql.h"

#include "core/paths.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace tolvane {

SeedFormatError::SeedFormatError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// Text is returned without its quotes and with doubled quotes resolved. Other values keep their
// spelling in the asset, so 1.50 stays "1.50" and 007 stays "007".
std::optional<QString> SeedValue::text() const
{
    if (is_null())
        return std::nullopt;
    if (const auto* s = std::get_if<QString>(&value))
        return *s;
    return raw;
}

// Converts nothing: the text '5' and the real 5.0 both give none, which the readers below treat as
// a malformed id.
std::optional<qint64> SeedValue::integer() const
{
    if (const auto* i = std::get_if<qint64>(&value))
        return *i;
    return std::nullopt;
}

namespace {

// A cursor over one statement line; every reader raises on anything unexpected.
class StatementReader
{
public:
    StatementReader(const QString& line, int line_number)
        : s_(line)
        , line_number_(line_number)
    {
    }

    // Being noreturn, it lets the readers go on without a return value after a failure. Line
    // number 0 means unknown and is left out of the message, and the statement is cut to 120
    // characters.
    [[noreturn]] void fail(const QString& why) const
    {
        const QString where = line_number_ > 0 ? QStringLiteral("line %1: ").arg(line_number_) : QString();
        throw SeedFormatError(QStringLiteral("Malformed seed statement (%1%2): %3").arg(where, why, s_.left(120)));
    }

    bool at_end() const { return pos_ >= s_.size(); }
    // Gives a null character at the end, which equals none of the delimiters, so callers can
    // compare without testing for the end first.
    QChar peek() const { return at_end() ? QChar() : s_.at(pos_); }

    void skip_space()
    {
        while (!at_end() && s_.at(pos_).isSpace())
            ++pos_;
    }

    void expect_char(QChar c)
    {
        skip_space();
        if (peek() != c)
            fail(QStringLiteral("expected '%1'").arg(c));
        ++pos_;
    }

    // Consumes the character only if it is the one asked for, though blanks before it are skipped
    // in either case. This is what lets the parser loop on commas.
    bool take_char(QChar c)
    {
        skip_space();
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // Returns an empty string, without passing the character, when no word starts here: "a1" is a
    // word, "1a" is not. Only ASCII letters, digits and underscores count, and the restore relies
    // on that when it puts column names into SQL.
    QString word()
    {
        skip_space();
        const qsizetype start = pos_;
        if (!at_end() && (s_.at(pos_) == QLatin1Char('_') || is_ascii_letter(s_.at(pos_))))
            ++pos_;
        else
            return QString();
        while (!at_end() && (s_.at(pos_) == QLatin1Char('_') || is_ascii_letter(s_.at(pos_)) || is_digit(s_.at(pos_))))
            ++pos_;
        return s_.mid(start, pos_ - start);
    }

    // Compares the whole word, so "INTOX" does not pass for INTO.
    void expect_keyword(const char* keyword)
    {
        if (word().compare(QLatin1String(keyword), Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("expected %1").arg(QLatin1String(keyword)));
    }

    QString identifier()
    {
        const QString name = word();
        if (name.isEmpty())
            fail(QStringLiteral("expected a name"));
        return name;
    }

    SeedValue literal()
    {
        skip_space();
        // Taken after the blanks are skipped, so raw starts at the literal itself.
        const qsizetype start = pos_;
        const QChar c = peek();
        SeedValue v;
        if (c == QLatin1Char('\'')) {
            // An x counts as the start of a blob only with a quote right behind it; any other word
            // falls through to the NULL check below.
            v.value = quoted();
        } else if ((c == QLatin1Char('x') || c == QLatin1Char('X')) && pos_ + 1 < s_.size()
                   && s_.at(pos_ + 1) == QLatin1Char('\'')) {
            // Steps over the x, because blob() expects to stand on the opening quote, as quoted()
            // does.
            ++pos_;
            v.value = blob();
        } else if (is_digit(c) || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.')) {
            v.value = number();
        } else {
            const QString w = word();
            // NULL is the only bare word accepted. Function calls and names such as
            // CURRENT_TIMESTAMP are refused, as is a character that starts no word, for which w is
            // empty.
            if (w.compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0)
                fail(QStringLiteral("a value is not a literal"));
            v.value = std::monostate{};
        }
        v.raw = s_.mid(start, pos_ - start);
        return v;
    }

private:
    static bool is_ascii_letter(QChar c)
    {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }
    static bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
    // Returns -1 for anything but a hexadecimal digit, which blob() uses as its error sign.
    static int hex_digit(QChar c)
    {
        if (is_digit(c))
            return c.unicode() - '0';
        if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            return c.unicode() - 'a' + 10;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            return c.unicode() - 'A' + 10;
        return -1;
    }

    // Reads up to a quote that is not doubled, so 'it''s' gives it's. For '''' the second and
    // third quotes yield one quote and the fourth closes the string.
    QString quoted()
    {
        ++pos_; // opening quote
        QString text;
        while (true) {
            if (at_end())
                fail(QStringLiteral("a string is not closed"));
            const QChar c = s_.at(pos_++);
            if (c != QLatin1Char('\'')) {
                text.append(c);
                continue;
            }
            if (peek() == QLatin1Char('\'')) { // a doubled quote stands for one
                text.append(c);
                ++pos_;
                continue;
            }
            return text;
        }
    }

    QByteArray blob()
    {
        ++pos_; // opening quote
        QByteArray bytes;
        while (true) {
            if (at_end())
                fail(QStringLiteral("a blob is not closed"));
            // The closing quote is looked for only between pairs. In X'0AF' the F is therefore
            // paired with the quote, which is no digit, and the odd count is refused.
            if (peek() == QLatin1Char('\'')) {
                ++pos_;
                return bytes;
            }
            const int high = hex_digit(s_.at(pos_));
            const int low = pos_ + 1 < s_.size() ? hex_digit(s_.at(pos_ + 1)) : -1;
            if (high < 0 || low < 0)
                fail(QStringLiteral("a blob holds other than pairs of hexadecimal digits"));
            // The first digit is the high half: 0A gives 0 * 16 + 10 = 10, and FF gives 15 * 16 +
            // 15 = 255.
            bytes.append(static_cast<char>(high * 16 + low));
            pos_ += 2;
        }
    }

    std::variant<std::monostate, qint64, double, QString, QByteArray> number()
    {
        static const QRegularExpression pattern(QStringLiteral("[+-]?(?:(\\d+)(\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?"));
        // Anchored at the cursor, since an ordinary match would search ahead and could pick up a
        // later number.
        const QRegularExpressionMatch m
            = pattern.match(s_, pos_, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedLength() == 0)
            fail(QStringLiteral("a value is not a literal"));
        const QString digits = m.captured(0);
        pos_ += m.capturedLength();
        // A number runs into the next delimiter, not into letters ("12abc").
        if (!at_end() && !s_.at(pos_).isSpace() && s_.at(pos_) != QLatin1Char(',') && s_.at(pos_) != QLatin1Char(')'))
            fail(QStringLiteral("a value is not a literal"));
        bool ok = false;
        const bool integral = !digits.contains(QLatin1Char('.')) && !digits.contains(QLatin1Char('e'))
            && !digits.contains(QLatin1Char('E'));
        // Only plain digits with an optional sign become integers: 12 does, while 12. and 1e3
        // become reals. An integer beyond 64 bits, such as 9223372036854775808, fails toLongLong
        // and falls through to a real, so integer() gives none for it.
        if (integral) {
            const qint64 i = digits.toLongLong(&ok);
            if (ok)
                return i;
        }
        const double d = digits.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("a number is out of range"));
        return d;
    }

    QString s_;
    qsizetype pos_ = 0;
    int line_number_;
};

// Accepts a single word after the dashes: "-- clients" is a header, while "-- list of clients" is
// an ordinary comment and leaves the current block in force.
const QRegularExpression& header_pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^--\\s*([A-Za-z0-9_]+)\\s*$"));
    return pattern;
}

// The counterpart of StatementReader::fail for statements that are already parsed. It only builds
// the error; the caller has to throw it.
SeedFormatError value_error(const SeedStatement& statement, const QString& why)
{
    return SeedFormatError(QStringLiteral("Malformed seed statement (line %1: %2): %3")
                               .arg(statement.line)
                               .arg(why, statement.text.left(120)));
}

// The restore reads values by position; a statement whose columns are in another order would be read wrongly,
// so it is refused.
void require_column(const SeedStatement& statement, qsizetype index, const char* column)
{
    // The lower bound matters for callers that pass columns.size() - 1, which is -1 for a
    // statement without columns.
    if (index < 0 || index >= statement.columns.size()
        || statement.columns.at(index).compare(QLatin1String(column), Qt::CaseInsensitive) != 0)
        throw value_error(
            statement,
            QStringLiteral("expected the column %1 at position %2").arg(QLatin1String(column)).arg(index + 1));
}

} // namespace

void require_seed_column(const SeedStatement& statement, qsizetype index, const char* column)
{
    require_column(statement, index, column);
}

SeedStatement parse_seed_statement(const QString& line, int line_number)
{
    StatementReader r(line, line_number);
    SeedStatement statement;
    statement.line = line_number;
    statement.text = line;
    r.expect_keyword("INSERT");
    r.expect_keyword("INTO");
    statement.table = r.identifier();
    r.expect_char(QLatin1Char('('));
    // The first name is read before any comma is looked for, so an empty list "()" is refused, and
    // so is a trailing comma. The values below work the same way.
    do
        statement.columns << r.identifier();
    while (r.take_char(QLatin1Char(',')));
    r.expect_char(QLatin1Char(')'));
    r.expect_keyword("VALUES");
    r.expect_char(QLatin1Char('('));
    do
        statement.values << r.literal();
    while (r.take_char(QLatin1Char(',')));
    r.expect_char(QLatin1Char(')'));
    // The semicolon is optional, so the result is ignored.
    r.take_char(QLatin1Char(';'));
    r.skip_space();
    if (!r.at_end())
        r.fail(QStringLiteral("text after the statement"));
    // Equal counts let later code use an index into columns for values as well.
    if (statement.values.size() != statement.columns.size())
        r.fail(QStringLiteral("%1 columns but %2 values").arg(statement.columns.size()).arg(statement.values.size()));
    return statement;
}

QString read_seed_sql()
{
    const QString path = resource_path(QStringLiteral("assets/seed_data.sql"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SeedFormatError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error. Without this check, a partly read asset
    // could pass for a shorter one.
    if (file.error() != QFileDevice::NoError)
        throw SeedFormatError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(bytes);
}

SeedBlocks load_seed_blocks(const QString& source)
{
    QString text = source;
    // Left in place, the mark would precede the dashes of a header on the first line, which would
    // then not be recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // The pair \r\n is tried first, so it counts as one break and the line numbers in error
    // messages stay right.
    static const QRegularExpression line_break(QStringLiteral("\\r\\n|\\n|\\r"));
    const QStringList lines = text.split(line_break);
    SeedBlocks blocks;
    QString current;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        const QRegularExpressionMatch header = header_pattern().match(line);
        if (header.hasMatch()) {
            // The key keeps the header's spelling, and map lookups respect case, so readers asking
            // for "clients" would not find a block headed "Clients". A header that appears again
            // continues the existing block.
            current = header.captured(1);
            (void)blocks[current]; // a block with no statements still exists
            continue;
        }
        // Skips blank lines, comments and other SQL, as well as anything before the first header.
        // A line that does begin with INSERT must parse in full, so INSERT OR IGNORE or a
        // statement spread over several lines raises an error.
        if (current.isEmpty() || !line.startsWith(QLatin1String("INSERT "), Qt::CaseInsensitive))
            continue;
        SeedStatement statement = parse_seed_statement(line, i + 1);
        if (statement.table.compare(current, Qt::CaseInsensitive) != 0)
            throw value_error(statement,
                              QStringLiteral("an INSERT INTO %1 under the header of %2").arg(statement.table, current));
        blocks[current].append(std::move(statement));
    }
    return blocks;
}

// A missing block gives an empty list, while a NULL name is an error.
QStringList default_review_types(const SeedBlocks& blocks)
{
    QStringList names;
    for (const SeedStatement& statement : blocks.value(QStringLiteral("review_types"))) {
        require_column(statement, 1, "review_type");
        const std::optional<QString> name = statement.values.at(1).text();
        if (!name)
            throw value_error(statement, QStringLiteral("a review type needs its name as the second value"));
        names << *name;
    }
    return names;
}

QList<DefaultDeviationList> default_deviation_lists(const SeedBlocks& blocks)
{
    // Counted in a first pass over the deviations, so each list can take its total below: three
    // deviations with list id 4 give counts[4] = 3.
    QHash<qint64, int> counts;
    for (const SeedStatement& statement : blocks.value(QStringLiteral("deviations"))) {
        require_column(statement, 1, "list_id");
        const std::optional<qint64> list_id = statement.values.at(1).integer();
        if (!list_id)
            throw value_error(statement, QStringLiteral("a deviation needs its list id as the second value"));
        ++counts[*list_id];
    }
    QList<DefaultDeviationList> lists;
    for (const SeedStatement& statement : blocks.value(QStringLiteral("deviation_lists"))) {
        require_column(statement, 0, "id");
        require_column(statement, 1, "name");
        require_column(statement, 2, "review_type");
        const std::optional<qint64> id = statement.values.at(0).integer();
        const std::optional<QString> name = statement.values.at(1).text();
        if (!id || !name)
            throw value_error(statement, QStringLiteral("a deviation list needs its id, name and review type"));
        // The review type may be NULL and is then none. A list without deviations is absent from
        // counts and gets 0.
        lists.append({*id, *name, statement.values.at(2).text(), counts.value(*id)});
    }
    return lists;
}

} // namespace tolvane
