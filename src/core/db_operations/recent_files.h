#pragma once

#include <QStringList>

namespace tolvane {

class Connection;

inline constexpr int RECENT_FILES_LIMIT = 10;

// Up to ten absolute paths, most recently opened first.
QStringList get_recent_files(const Connection& connection);
void add_recent_file(const Connection& connection, const QString& path);
void remove_recent_file(const Connection& connection, const QString& path);
void clear_recent_files(const Connection& connection);

} // namespace tolvane
