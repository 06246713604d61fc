#pragma once

#include <QString>

namespace tolvane {

class Connection;

// The name of a backup made before a risky change: the database's path without its extension, then "_bk_" and
// the local time as YYYYMMDD_HHMMSS, then the extension (".db" when the path has none).
QString maintenance_backup_path(const QString& database_path);

// Commits the connection and copies its file to maintenance_backup_path. Gives the backup's full path; raises
// with the reason when the copy could not be made (no half-written backup remains).
QString back_up_database(const Connection& connection, const QString& database_path);

} // namespace tolvane
