#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;

namespace SQLite {
class Statement;
}

namespace tolvane {

// Every failure of the storage layer surfaces as a DbError carrying SQLite's result codes.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& message, int code = 1, int extended_code = 1);
    int code() const noexcept { return code_; }
    int extended_code() const noexcept { return extended_code_; }
    bool is_constraint() const noexcept;

private:
    int code_;
    int extended_code_;
};

// Raised by the allowed-column checks of the update_<entity>_field operations; never swallowed.
class InvalidFieldError : public std::invalid_argument
{
public:
    explicit InvalidFieldError(const QString& message);
};

QString error_text(const std::exception& e);

// How long a statement waits for another connection's write lock before it fails as "locked".
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// A cheap, shared handle to one SQLite database. Copies share the same database; close() closes it
// for every holder, after which any use raises DbError("connection is closed") instead of touching
// freed memory. Runs in autocommit mode with foreign keys enforced.
class Connection
{
public:
    enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

    Connection() = default; // the null connection
    static Connection open(const QString& path, OpenMode mode = OpenMode::ReadWriteCreate);

    bool is_null() const { return !state_; }
    bool is_open() const;
    void close() noexcept;
    QString path() const;
    bool same_database(const Connection& other) const { return state_ == other.state_; }

    // Runs a script of one or more statements.
    void execute_script(const QString& sql);
    // Runs one statement; values are bound in order. Returns the number of rows changed.
    qint64 last_insert_rowid() const;
    int changes() const;

    bool in_transaction() const;
    // Ends an open transaction, if any (writes outside a transaction are already committed).
    void commit();
    void rollback() noexcept;

    bool has_table(const QString& table);
    bool has_column(const QString& table, const QString& column);
    QStringList table_names();

    sqlite3* handle() const; // raises when closed
    struct State;
    std::shared_ptr<State> state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// One prepared statement. Parameters are 1-based, result columns 0-based.
class Query
{
public:
    Query(const Connection& connection, const QString& sql);
    ~Query();
    Q_DISABLE_COPY_MOVE(Query)

    Query& bind(int index, std::nullptr_t);
    Query& bind(int index, int value);
    Query& bind(int index, qint64 value);
    Query& bind(int index, double value);
    Query& bind(int index, bool value);
    Query& bind(int index, const char* value);
    Query& bind(int index, const QString& value);
    Query& bind(int index, const QByteArray& value);
    Query& bind(int index, const std::optional<QString>& value);
    Query& bind(int index, const std::optional<qint64>& value);
    Query& bind(int index, const std::optional<QByteArray>& value);

    template <class... Args>
    Query& bind_all(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    bool next();  // steps; true while a row is available
    void run();   // steps to completion
    void reset();

    int column_count() const;
    bool is_null(int column) const;
    qint64 int64(int column) const;
    std::optional<qint64> opt_int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<QString> opt_text(int column) const;
    QByteArray blob(int column) const;
    std::optional<QByteArray> opt_blob(int column) const;

private:
    void check_row(int column) const;

    Connection connection_;
    std::unique_ptr<SQLite::Statement> statement_;
    bool has_row_ = false;
};

// Runs one statement with its values bound in order; gives the number of rows changed.
template <class... Args>
int exec(const Connection& connection, const QString& sql, const Args&... args)
{
    Query query(connection, sql);
    query.bind_all(args...);
    query.run();
    return connection.changes();
}

// Reads the first column of the first row, or nullopt when there is no row or it is null.
template <class... Args>
std::optional<qint64> scalar_int(const Connection& connection, const QString& sql, const Args&... args)
{
    Query query(connection, sql);
    query.bind_all(args...);
    if (!query.next())
        return std::nullopt;
    return query.opt_int64(0);
}

template <class... Args>
std::optional<QString> scalar_text(const Connection& connection, const QString& sql, const Args&... args)
{
    Query query(connection, sql);
    query.bind_all(args...);
    if (!query.next())
        return std::nullopt;
    return query.opt_text(0);
}

// RAII transaction: BEGIN on construction, ROLLBACK on destruction unless commit() was called.
class Transaction
{
public:
    explicit Transaction(const Connection& connection);
    ~Transaction();
    Q_DISABLE_COPY_MOVE(Transaction)
    void commit();

private:
    Connection connection_;
    bool done_ = false;
};

} // namespace tolvane
