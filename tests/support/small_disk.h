#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tolvane::test {

// A file system of its own with little room (a tmpfs mounted on a temporary folder), for the
// full-disk cases. Mounting needs rights a test run may lack: callers skip when it is not mounted.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes = 1024 * 1024);
    ~SmallDisk();
    Q_DISABLE_COPY_MOVE(SmallDisk)

    bool mounted() const { return mounted_; }
    QString path(const QString& relative) const;
    // Writes a filler file until the disk takes no more; true when it is full.
    bool fill();
    // Frees the filler again.
    void empty();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

} // namespace tolvane::test
