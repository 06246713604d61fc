#pragma once

#include <QString>

#include <optional>

namespace tolvane {

class Connection;

// The settings table of either database. Reads give nullopt when the key is absent or on failure.
std::optional<QString> get_setting(const Connection& connection, const QString& key);
bool set_setting(const Connection& connection, const QString& key, const QString& value);
std::optional<QString> get_version(const Connection& connection);

} // namespace tolvane
