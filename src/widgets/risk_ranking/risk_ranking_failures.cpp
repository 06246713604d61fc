/*
 * Turns a caught exception into text, logs it first and then shows it to the user.
 */
#include "widgets/risk_ranking/risk_ranking_failures.h"

#include "core/connection.h"
#include "core/error_log.h"
#include "widgets/message_box.h"

namespace tolvane {

void report_risk_ranking_failure(QWidget* parent, const Connection& log_to, const char* unit, const char* function,
                                 const QString& title, const QString& text, const std::exception& error)
{
    const QString message = error_text(error);
    // The log gets the bare error text, while the box puts the caller's text in front of it.
    log_error(log_to, QString::fromLatin1(unit), QString::fromLatin1(function), message);
    message_box::critical(parent, title, text + message);
}

} // namespace tolvane
