/*
 * Records errors as rows of the errorlogs table and falls back to one diagnostic line when no row
 * can be written. Both logging functions go through the same insert helper and turn a
 * std::exception from it into such a line, so a failed insert does not disturb the caller's own
 * error handling. Lines go to a replaceable sink or to standard output, and one mutex covers both
 * replacing the sink and writing.
 */
#include "error_log.h"

#include "connection.h"
#include "paths.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace tolvane {

namespace {

// Local time in ISO 8601 with microseconds, such as 2025-11-15T14:03:27.512034.
QString timestamp_with_microseconds()
{
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // One clock reading feeds both the seconds and the fraction, so the two cannot disagree:
    // 1700000000123456 gives 1700000000123 milliseconds here and the fraction 123456 below. A
    // fraction of 42 is padded to 000042.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) + QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

void insert_log_row(const Connection& connection, const QString& unit, const QString& function, const QString& message)
{
    exec(connection, QStringLiteral("INSERT INTO errorlogs (timestamp, unit, function, message) VALUES (?, ?, ?, ?)"),
         timestamp_with_microseconds(), unit, function, message);
}

std::mutex& sink_mutex()
{
    static std::mutex mutex;
    return mutex;
}

DiagnosticSink& sink()
{
    static DiagnosticSink current;
    return current;
}

} // namespace

DiagnosticSink set_diagnostic_sink(DiagnosticSink replacement)
{
    const std::lock_guard lock(sink_mutex());
    // After the swap the parameter holds the previous sink, which is what goes back to the caller.
    std::swap(sink(), replacement);
    return replacement;
}

void write_diagnostic_line(const QString& line)
{
    // Held while the sink runs, which keeps lines whole. A sink must therefore not call back into
    // this function or set_diagnostic_sink, since std::mutex cannot be locked twice by one thread.
    const std::lock_guard lock(sink_mutex());
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void log_error(const Connection& connection, const QString& unit, const QString& function, const QString& message)
{
    if (connection.is_null()) {
        write_diagnostic_line(QStringLiteral("Error logging failed - no database connection: %1.%2: %3")
                              .arg(unit, function, message));
        return;
    }
    try {
        insert_log_row(connection, unit, function, message);
        // Inside a caller's open transaction the row is written with it; the caller decides.
    } catch (const std::exception& e) {
        write_diagnostic_line(QStringLiteral("Failed to log error: %1").arg(error_text(e)));
    }
}

void log_error_to_main_db(const QString& unit, const QString& function, const QString& message)
{
    try {
        // Opening is inside the try as well, so a main database that cannot be opened also ends as
        // a diagnostic line.
        Connection main = Connection::open(main_db_path(), Connection::OpenMode::ReadWrite);
        insert_log_row(main, unit, function, message);
        main.close();
    } catch (const std::exception& e) {
        write_diagnostic_line(QStringLiteral("Failed to log error in %1: %2").arg(function, error_text(e)));
    }
}

} // namespace tolvane
