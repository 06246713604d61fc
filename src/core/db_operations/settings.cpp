/*
 * Reads and writes single rows of the key-value settings table, each call run through a db_guard
 * wrapper; the version read here is the stamp that set-up writes and the upgrade runner compares.
 */
#include "settings.h"

#include "core/db_guard.h"

namespace tolvane {

std::optional<QString> get_setting(const Connection& connection, const QString& key)
{
    return guarded(connection, "get_setting", [&] {
        return scalar_text(connection, QStringLiteral("SELECT value FROM settings WHERE key = ?"), key);
    });
}

bool set_setting(const Connection& connection, const QString& key, const QString& value)
{
    return guarded_write(connection, "set_setting", [&] {
        // The key is the table's primary key, so REPLACE overwrites the old value.
        exec(connection, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"), key, value);
    });
}

std::optional<QString> get_version(const Connection& connection)
{
    return guarded(connection, "get_version", [&] {
        return scalar_text(connection, QStringLiteral("SELECT value FROM settings WHERE key = 'version'"));
    });
}

} // namespace tolvane
