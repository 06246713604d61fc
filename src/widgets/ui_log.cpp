/*
 * Keeps one process-wide connection, which the setter replaces and the logging functions write
 * through.
 */
#include "widgets/ui_log.h"

#include "core/error_log.h"

namespace tolvane {

namespace {

Connection& shared_connection()
{
    // Built on first use, so it already exists for calls made during static initialisation.
    static Connection connection;
    return connection;
}

} // namespace

void set_ui_log_connection(const Connection& connection)
{
    shared_connection() = connection;
}

Connection ui_log_connection()
{
    return shared_connection();
}

void log_ui_error(const QString& unit, const QString& function, const QString& message)
{
    log_error(shared_connection(), unit, function, message);
}

void log_delegate_error(const char* function, const std::exception& error)
{
    log_ui_error(QString::fromLatin1(DELEGATES_LOG_UNIT), QString::fromLatin1(function), error_text(error));
}

} // namespace tolvane
