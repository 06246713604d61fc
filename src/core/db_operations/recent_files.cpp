/*
 * Keeps a short list of opened file paths in the recent_files table, newest first. Adding and
 * removing both turn the path into an absolute one first, so that one file maps to one row. An add
 * replaces the file's row and then trims the table to RECENT_FILES_LIMIT, both in one transaction.
 */
#include "recent_files.h"

#include "core/db_guard.h"

#include <QDateTime>
#include <QFileInfo>

namespace tolvane {

namespace {

// A relative path is resolved against the current working directory. The file need not exist, so a
// deleted file can still be taken off the list.
QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

QStringList get_recent_files(const Connection& connection)
{
    return guarded(connection, "get_recent_files", [&] {
        QStringList paths;
        // Rows opened within the same second keep their order through the id, which a replace renews.
        Query q(connection, QStringLiteral("SELECT file_path FROM recent_files ORDER BY last_opened DESC, id DESC "
                                           "LIMIT ?"));
        q.bind_all(RECENT_FILES_LIMIT);
        while (q.next())
            paths << q.text(0);
        return paths;
    });
}

void add_recent_file(const Connection& connection, const QString& path)
{
    guarded_void(connection, "add_recent_file", [&] {
        // This fixed-width form sorts as text in time order, which the ORDER BY clauses here rely
        // on.
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        Transaction transaction(connection);
        exec(connection, QStringLiteral("INSERT OR REPLACE INTO recent_files (file_path, last_opened) VALUES (?, ?)"),
             absolute(path), now);
        exec(connection,
             QStringLiteral("DELETE FROM recent_files WHERE id NOT IN (SELECT id FROM recent_files "
                            "ORDER BY last_opened DESC, id DESC LIMIT ?)"),
             RECENT_FILES_LIMIT);
        transaction.commit();
    });
}

void remove_recent_file(const Connection& connection, const QString& path)
{
    guarded_void(connection, "remove_recent_file", [&] {
        exec(connection, QStringLiteral("DELETE FROM recent_files WHERE file_path = ?"), absolute(path));
    });
}

void clear_recent_files(const Connection& connection)
{
    guarded_void(connection, "clear_recent_files",
                 [&] { exec(connection, QStringLiteral("DELETE FROM recent_files")); });
}

} // namespace tolvane
