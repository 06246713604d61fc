#pragma once

#include <QString>

#include <functional>

namespace tolvane {

class Connection;

// Writes one row to the connection's errorlogs table. With a null or closed connection, or when the
// write fails, one diagnostic line goes out instead (see write_diagnostic_line). Never raises.
void log_error(const Connection& connection, const QString& unit, const QString& function, const QString& message);

// Logs into the main database through a short-lived connection of its own (the set-up operations
// of project files use this so their failures land in one place).
void log_error_to_main_db(const QString& unit, const QString& function, const QString& message);

// Where the lines go that cannot be logged into a database. By default standard output (the
// program's place for them); tolvane-cli sends them to standard error, so that its standard output
// carries only the command's output. The sink may be called from any thread, one line at a time.
using DiagnosticSink = std::function<void(const QString& line)>;
// Replaces the sink (an empty one restores standard output); gives the previous one.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);
// The line written when logging itself is impossible.
void write_diagnostic_line(const QString& line);

} // namespace tolvane
