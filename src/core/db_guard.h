#pragma once

#include "connection.h"
#include "error_log.h"

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tolvane {

// The text of the most recent failure a guarded operation caught on this thread, so that a caller
// told "not stored" can say why. Empty until the first failure.
QString last_db_error();
void set_last_db_error(const QString& text);

// A write that did not store, raised by require_stored for handlers that report failures.
class NotStoredError : public std::runtime_error
{
public:
    explicit NotStoredError(const QString& message);
};

// For page handlers: turns a write's "not stored" answer into a raised NotStoredError carrying the
// caught failure's text, so the handler's own failure message names it.
void require_stored(bool stored);
template <class T>
T require_stored(const std::optional<T>& value)
{
    require_stored(value.has_value());
    return *value;
}

// The data layer's one try/catch: runs body, and on failure logs the error under `unit` and
// `function` into `log_to` and gives the neutral value. Allowed-column refusals are raised, since
// they are programming errors rather than data faults.
template <class F, class R = std::invoke_result_t<F>>
R guarded(const Connection& log_to, const char* function, F&& body, R neutral = R{},
          const char* unit = "db_operations")
{
    try {
        return std::forward<F>(body)();
    } catch (const InvalidFieldError&) {
        throw;
    } catch (const std::exception& e) {
        set_last_db_error(error_text(e));
        log_error(log_to, QString::fromLatin1(unit), QString::fromLatin1(function), error_text(e));
        return neutral;
    }
}

// A guarded write: true when the body ran to its end, false (logged) when it failed.
template <class F>
bool guarded_write(const Connection& log_to, const char* function, F&& body, const char* unit = "db_operations")
{
    return guarded(
        log_to, function,
        [&] {
            std::forward<F>(body)();
            return true;
        },
        false, unit);
}

template <class F>
void guarded_void(const Connection& log_to, const char* function, F&& body, const char* unit = "db_operations")
{
    (void)guarded_write(log_to, function, std::forward<F>(body), unit);
}

} // namespace tolvane
