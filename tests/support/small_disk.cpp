/*
 * Mounts a size-limited tmpfs over a temporary folder on Linux, where fill() uses up the space and
 * empty() frees it by removing the same file; elsewhere nothing is mounted and fill() returns
 * false.
 */
#include "small_disk.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

namespace tolvane::test {

namespace {

const QString FILLER = QStringLiteral("filler");

} // namespace

SmallDisk::SmallDisk(qint64 bytes)
{
#ifdef Q_OS_LINUX
    if (!dir_.isValid())
        return;
    const QByteArray target = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(bytes);
    mounted_ = ::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
#else
    Q_UNUSED(bytes)
#endif
}

SmallDisk::~SmallDisk()
{
#ifdef Q_OS_LINUX
    // This body runs before dir_ is destroyed, so the unmount precedes the folder's removal;
    // MNT_DETACH works even while files are open.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
#endif
}

QString SmallDisk::path(const QString& relative) const
{
    return QDir(dir_.path()).filePath(relative);
}

bool SmallDisk::fill()
{
    if (!mounted_)
        return false;
    QFile filler(path(FILLER));
    // Unbuffered, so a full disk shows in write()'s result at once.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // Whatever room is left is smaller than a block: take it byte by byte.
    while (filler.write("x", 1) == 1) {
    }
    return true;
}

void SmallDisk::empty()
{
    QFile::remove(path(FILLER));
}

} // namespace tolvane::test
