#pragma once

#include "core/connection.h"

#include <QString>

#include <exception>

namespace tolvane {

// Where failures inside shared widgets (delegates, table helpers) are logged: the main database.
// The main window hands its connection over at start-up; until then, or with a null connection,
// log lines go to standard output.
void set_ui_log_connection(const Connection& connection);
Connection ui_log_connection();

// Writes one error-log row into the main database under `unit` and `function`.
void log_ui_error(const QString& unit, const QString& function, const QString& message);

// The unit of every delegate failure.
inline constexpr const char* DELEGATES_LOG_UNIT = "delegates";
void log_delegate_error(const char* function, const std::exception& error);

} // namespace tolvane
