#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <variant>

namespace tolvane {

// The seed asset could not be read, or one of its statements is not of the form the restore relies on.
// Nothing is restored from such an asset.
class SeedFormatError : public std::runtime_error
{
public:
    explicit SeedFormatError(const QString& message);
};

// One SQL literal of a seed statement.
struct SeedValue
{
    // NULL, an integer, a real, a text or a blob (X'..').
    std::variant<std::monostate, qint64, double, QString, QByteArray> value;
    QString raw; // as written

    bool is_null() const { return std::holds_alternative<std::monostate>(value); }
    // NULL gives none, a string its content, anything else its raw text.
    std::optional<QString> text() const;
    std::optional<qint64> integer() const;
};

// `INSERT INTO <table> (<columns>) VALUES (<literals>);` on one line of the asset.
struct SeedStatement
{
    int line = 0; // from 1
    QString text; // the trimmed line
    QString table;
    QStringList columns;
    QList<SeedValue> values;
};

// Block name (the table of its header line) to its statements in asset order.
using SeedBlocks = QMap<QString, QList<SeedStatement>>;

struct DefaultDeviationList
{
    qint64 list_id = 0;
    QString name;
    std::optional<QString> review_type;
    int deviation_count = 0;
};

// The text of assets/seed_data.sql; raises SeedFormatError when it is missing or unreadable.
QString read_seed_sql();

// Splits the asset into its blocks. Header lines ("-- name") start or continue a block; within a block each
// line beginning with "INSERT " is one statement. Every statement must be an INSERT INTO the block's own
// table with one literal per column (NULL, numbers, '..' strings with doubled quotes, X'..' blobs); the first
// that is not raises SeedFormatError naming its line, so a damaged asset yields nothing at all. A leading
// byte-order mark and CRLF line ends are accepted.
SeedBlocks load_seed_blocks(const QString& text);

// Parses one statement line (trimmed); raises SeedFormatError.
SeedStatement parse_seed_statement(const QString& line, int line_number = 0);

// Raises SeedFormatError unless the statement's column at `index` (from 0) is `column`.
void require_seed_column(const SeedStatement& statement, qsizetype index, const char* column);

// The review type names of the review_types block, in asset order.
QStringList default_review_types(const SeedBlocks& blocks);
// One per statement of the deviation_lists block, with the number of its deviations.
QList<DefaultDeviationList> default_deviation_lists(const SeedBlocks& blocks);

} // namespace tolvane
