#pragma once

#include <QString>

namespace tolvane {

class Connection;

// Writes one row to the connection's errorlogs table. With a null or closed connection, or when the
// write fails, one line goes to standard output instead. Never raises.
void log_error(const Connection& connection, const QString& unit, const QString& function, const QString& message);

// Logs into the main database through a short-lived connection of its own (the set-up operations
// of project files use this so their failures land in one place).
void log_error_to_main_db(const QString& unit, const QString& function, const QString& message);

// The line written when logging itself is impossible.
void write_stdout_line(const QString& line);

} // namespace tolvane
