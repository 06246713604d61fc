/*
 * Wraps SQLite, through SQLiteCpp, in Qt types and turns its exceptions into DbError. Copies of a
 * Connection share one State, so closing one closes them all. A Query compiles one statement
 * against that state; values are bound first, next() steps to a row, and only then can columns be
 * read. A Transaction begins on construction and rolls back on destruction unless commit()
 * succeeded.
 */
#include "connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace tolvane {

// A null `db` means closed; `path` is kept, so a closed connection can still tell which file it
// had.
struct Connection::State
{
    std::unique_ptr<SQLite::Database> db;
    QString path;
};

namespace {

[[noreturn]] void raise_closed()
{
    throw DbError(QStringLiteral("connection is closed"), SQLITE_MISUSE, SQLITE_MISUSE);
}

// Carries over both codes, so callers can still tell a busy file from a broken constraint.
[[noreturn]] void rethrow(const SQLite::Exception& e)
{
    throw DbError(QString::fromUtf8(e.what()), e.getErrorCode(), e.getExtendedErrorCode());
}

} // namespace

DbError::DbError(const QString& message, int code, int extended_code)
    : std::runtime_error(message.toStdString()), code_(code), extended_code_(extended_code)
{
}

// The primary code covers unique, foreign key and not-null violations alike; the extended code
// tells them apart.
bool DbError::is_constraint() const noexcept
{
    return code_ == SQLITE_CONSTRAINT;
}

InvalidFieldError::InvalidFieldError(const QString& message) : std::invalid_argument(message.toStdString()) {}

// what() holds UTF-8 for the errors defined here, since their constructors use toStdString().
QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

Connection Connection::open(const QString& path, OpenMode mode)
{
    // The default may create a missing file; the two modes below fail on one.
    int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
    if (mode == OpenMode::ReadWrite)
        flags = SQLite::OPEN_READWRITE;
    else if (mode == OpenMode::ReadOnly)
        flags = SQLite::OPEN_READONLY;
    Connection c;
    c.state_ = std::make_shared<State>();
    try {
        // Another program writing the file makes us wait a little, rather than fail at once.
        c.state_->db = std::make_unique<SQLite::Database>(path.toStdString(), flags, BUSY_TIMEOUT_MS);
        c.state_->path = path;
        // SQLite keeps this setting per connection and usually starts with it off, so it is needed
        // at every open for foreign keys to be enforced.
        c.state_->db->exec("PRAGMA foreign_keys = ON");
    } catch (const SQLite::Exception& e) {
        rethrow(e);
    }
    return c;
}

bool Connection::is_open() const
{
    return state_ && state_->db;
}

void Connection::close() noexcept
{
    // Drops the database but not the State, which is how the other copies see the closing.
    if (state_)
        state_->db.reset();
}

QString Connection::path() const
{
    return state_ ? state_->path : QString();
}

sqlite3* Connection::handle() const
{
    if (!is_open())
        raise_closed();
    return state_->db->getHandle();
}

void Connection::execute_script(const QString& sql)
{
    if (!is_open())
        raise_closed();
    try {
        state_->db->exec(sql.toStdString());
    } catch (const SQLite::Exception& e) {
        rethrow(e);
    }
}

qint64 Connection::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(handle());
}

int Connection::changes() const
{
    return sqlite3_changes(handle());
}

bool Connection::in_transaction() const
{
    // SQLite leaves autocommit mode between BEGIN and COMMIT. It also returns to it when an error
    // makes it roll back by itself, and then this is false.
    return is_open() && sqlite3_get_autocommit(state_->db->getHandle()) == 0;
}

void Connection::commit()
{
    // Does nothing outside a transaction, where a bare COMMIT would be an error.
    if (in_transaction())
        execute_script(QStringLiteral("COMMIT"));
}

void Connection::rollback() noexcept
{
    try {
        if (in_transaction())
            execute_script(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // a failed rollback leaves nothing more we could do
    }
}

bool Connection::has_table(const QString& table)
{
    // The name is compared with case, although SQLite ignores case when it looks up a table.
    return scalar_int(*this, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                      table)
               .value_or(0)
        > 0;
}

bool Connection::has_column(const QString& table, const QString& column)
{
    // pragma_table_info takes the table name as a bound value, so no name is spliced into SQL.
    return scalar_int(*this, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?"), table, column)
               .value_or(0)
        > 0;
}

QStringList Connection::table_names()
{
    QStringList names;
    Query q(*this, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                  "ORDER BY name"));
    while (q.next())
        names << q.text(0);
    return names;
}

Query::Query(const Connection& connection, const QString& sql) : connection_(connection)
{
    // Must precede the use of the database below, which is a null pointer once closed.
    if (!connection_.is_open())
        raise_closed();
    try {
        statement_ = std::make_unique<SQLite::Statement>(*connection_.state()->db, sql.toStdString());
    } catch (const SQLite::Exception& e) {
        rethrow(e);
    }
}

// Defined here because destroying the unique_ptr needs the complete SQLite::Statement type.
Query::~Query() = default;

// Runs one SQLiteCpp call and converts its exception. The do-while form makes it a single
// statement that takes a semicolon.
#define TOLVANE_GUARD(expr)                                                                                            \
    do {                                                                                                               \
        try {                                                                                                          \
            expr;                                                                                                      \
        } catch (const SQLite::Exception& e) {                                                                         \
            rethrow(e);                                                                                                \
        }                                                                                                              \
    } while (false)

// Binding with an index alone sets NULL. Parameter indexes start at 1, whereas the column indexes
// of the readers start at 0.
Query& Query::bind(int index, std::nullptr_t)
{
    TOLVANE_GUARD(statement_->bind(index));
    return *this;
}

Query& Query::bind(int index, int value)
{
    return bind(index, qint64(value));
}

Query& Query::bind(int index, qint64 value)
{
    // qint64 and int64_t can be different types of the same size; the cast picks the right
    // overload.
    TOLVANE_GUARD(statement_->bind(index, static_cast<int64_t>(value)));
    return *this;
}

Query& Query::bind(int index, double value)
{
    TOLVANE_GUARD(statement_->bind(index, value));
    return *this;
}

Query& Query::bind(int index, bool value)
{
    return bind(index, qint64(value ? 1 : 0));
}

// Without this overload a string literal would convert to bool rather than to QString.
Query& Query::bind(int index, const char* value)
{
    return bind(index, QString::fromUtf8(value));
}

Query& Query::bind(int index, const QString& value)
{
    // SQLiteCpp copies the text, so the temporary string need not outlive the call.
    TOLVANE_GUARD(statement_->bind(index, value.toStdString()));
    return *this;
}

Query& Query::bind(int index, const QByteArray& value)
{
    // An empty blob stays a blob (zero length), never NULL.
    static const char empty = 0;
    // SQLite binds a null pointer as NULL, so an empty value gets a real address with length 0.
    const char* data = value.isEmpty() ? &empty : value.constData();
    TOLVANE_GUARD(statement_->bind(index, static_cast<const void*>(data), static_cast<int>(value.size())));
    return *this;
}

Query& Query::bind(int index, const std::optional<QString>& value)
{
    return value ? bind(index, *value) : bind(index, nullptr);
}

Query& Query::bind(int index, const std::optional<qint64>& value)
{
    return value ? bind(index, *value) : bind(index, nullptr);
}

Query& Query::bind(int index, const std::optional<QByteArray>& value)
{
    return value ? bind(index, *value) : bind(index, nullptr);
}

bool Query::next()
{
    if (!connection_.is_open())
        raise_closed();
    // Once this has given false, reset() is needed before stepping again.
    TOLVANE_GUARD(has_row_ = statement_->executeStep());
    return has_row_;
}

void Query::run()
{
    while (next()) {
    }
}

// Bound values survive a reset, so a loop has to rebind only those that change.
void Query::reset()
{
    TOLVANE_GUARD(statement_->reset());
    has_row_ = false;
}

int Query::column_count() const
{
    return statement_->getColumnCount();
}

// Guards the column readers: there must be a current row, and with three columns only 0 to 2 are
// accepted.
void Query::check_row(int column) const
{
    if (!has_row_)
        throw DbError(QStringLiteral("no current row"), SQLITE_MISUSE, SQLITE_MISUSE);
    if (column < 0 || column >= statement_->getColumnCount())
        throw DbError(QStringLiteral("column index out of range: %1").arg(column), SQLITE_RANGE, SQLITE_RANGE);
}

bool Query::is_null(int column) const
{
    check_row(column);
    return statement_->getColumn(column).isNull();
}

qint64 Query::int64(int column) const
{
    check_row(column);
    return statement_->getColumn(column).getInt64();
}

// int64() reads NULL as 0; use this where the two must be told apart.
std::optional<qint64> Query::opt_int64(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return int64(column);
}

double Query::real(int column) const
{
    check_row(column);
    return statement_->getColumn(column).getDouble();
}

QString Query::text(int column) const
{
    check_row(column);
    // The text is fetched before its byte count, since fetching may convert the value. Passing the
    // count keeps any embedded zero characters, and NULL gives an empty text.
    const auto col = statement_->getColumn(column);
    const char* data = col.getText("");
    return QString::fromUtf8(data, col.getBytes());
}

std::optional<QString> Query::opt_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return text(column);
}

QByteArray Query::blob(int column) const
{
    check_row(column);
    const auto col = statement_->getColumn(column);
    const void* data = col.getBlob();
    const int size = col.getBytes();
    // NULL and a zero-length blob both end here as an empty but non-null array; opt_blob tests for
    // NULL first to separate them.
    if (!data || size <= 0)
        return QByteArray("");
    return QByteArray(static_cast<const char*>(data), size);
}

std::optional<QByteArray> Query::opt_blob(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return blob(column);
}

Transaction::Transaction(const Connection& connection) : connection_(connection)
{
    // execute_script is not const, so it is called on a temporary copy, which reaches the same
    // database. BEGIN fails if a transaction is already open, so these do not nest.
    Connection(connection_).execute_script(QStringLiteral("BEGIN"));
}

Transaction::~Transaction()
{
    // rollback() never throws, so this may run while another exception is unwinding.
    if (!done_)
        connection_.rollback();
}

void Transaction::commit()
{
    Connection(connection_).execute_script(QStringLiteral("COMMIT"));
    // Set only after COMMIT succeeded; if it raises, the destructor still rolls back.
    done_ = true;
}

} // namespace tolvane
