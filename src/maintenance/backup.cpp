#include "maintenance/backup.h"

#include "core/connection.h"
#include "core/project_files.h"

#include <QFileInfo>

namespace tolvane {

QString maintenance_backup_path(const QString& database_path)
{
    const QString path = timestamped_backup_path(database_path);
    return QFileInfo(database_path).suffix().isEmpty() ? path + QStringLiteral(".db") : path;
}

QString back_up_database(const Connection& connection, const QString& database_path)
{
    // Whatever is pending must be in the file before it is copied.
    Connection(connection).commit();
    const QString backup = QFileInfo(maintenance_backup_path(database_path)).absoluteFilePath();
    copy_file_replacing(database_path, backup);
    return backup;
}

} // namespace tolvane
