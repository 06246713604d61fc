/*
 * Keeps one failure text per thread: guarded() sets it when it catches an error, and
 * require_stored raises it as a NotStoredError when a write reports false.
 */
#include "db_guard.h"

namespace tolvane {

namespace {

thread_local QString last_error;

} // namespace

QString last_db_error()
{
    return last_error;
}

void set_last_db_error(const QString& text)
{
    last_error = text;
}

NotStoredError::NotStoredError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

void require_stored(bool stored)
{
    if (stored)
        return;
    const QString reason = last_db_error();
    throw NotStoredError(reason.isEmpty() ? QStringLiteral("the change was not stored in the file") : reason);
}

} // namespace tolvane
