/*
 * Turns relative names into clean absolute paths under two roots, one for read-only assets and one
 * for writable files. A root is its override when that is not empty, otherwise the default worked
 * out from where the executable lies. Nothing is cached, so a changed override counts from the
 * next lookup.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tolvane {

namespace {

QString g_resource_root;
QString g_data_root;

QString executable_dir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Qt knows the directory only once an application object exists. Until then the process link
    // is resolved and its last part cut off: /opt/x/bin/app gives /opt/x/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

// A binary that runs from inside our own build tree resolves everything against the source tree.
QString default_root()
{
    const QString exe = QDir::cleanPath(executable_dir());
#if defined(TOLVANE_SOURCE_DIR) && defined(TOLVANE_BINARY_DIR)
    const QString binary = QDir::cleanPath(QStringLiteral(TOLVANE_BINARY_DIR));
    // The added slash keeps a sibling such as /src/build2 from matching /src/build.
    if (exe == binary || exe.startsWith(binary + QLatin1Char('/')))
        return QDir::cleanPath(QStringLiteral(TOLVANE_SOURCE_DIR));
#endif
    return exe;
}

QString join(const QString& root, const QString& relative)
{
    // An absolute argument comes back under its own path, not below the root.
    return QDir::cleanPath(QDir(root).absoluteFilePath(relative));
}

} // namespace

QString resource_root()
{
    return g_resource_root.isEmpty() ? default_root() : g_resource_root;
}

QString data_root()
{
    return g_data_root.isEmpty() ? default_root() : g_data_root;
}

QString resource_path(const QString& relative)
{
    return join(resource_root(), relative);
}

QString data_path(const QString& relative)
{
    return join(data_root(), relative);
}

QString main_db_path()
{
    return data_path(QStringLiteral("data/tolvane.db"));
}

void set_resource_root(const QString& root)
{
    g_resource_root = root;
}

void set_data_root(const QString& root)
{
    g_data_root = root;
}

} // namespace tolvane
