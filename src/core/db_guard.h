#pragma once

#include "connection.h"
#include "error_log.h"

#include <type_traits>
#include <utility>

namespace tolvane {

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
        log_error(log_to, QString::fromLatin1(unit), QString::fromLatin1(function), error_text(e));
        return neutral;
    }
}

template <class F>
void guarded_void(const Connection& log_to, const char* function, F&& body, const char* unit = "db_operations")
{
    try {
        std::forward<F>(body)();
    } catch (const InvalidFieldError&) {
        throw;
    } catch (const std::exception& e) {
        log_error(log_to, QString::fromLatin1(unit), QString::fromLatin1(function), error_text(e));
    }
}

} // namespace tolvane
