/*
 * Points the descriptor behind stderr at a temporary file and later points it back, through small
 * wrappers over the Windows and POSIX calls. The constructor keeps a duplicate of the old
 * descriptor, which finish() needs to restore it before reading the file.
 */
#include "standard_error_capture.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tolvane {

namespace {

#ifdef Q_OS_WIN
int fd_of(std::FILE* file) { return _fileno(file); }
int fd_dup(int fd) { return _dup(fd); }
int fd_dup2(int from, int to) { return _dup2(from, to); }
int fd_close(int fd) { return _close(fd); }
#else
int fd_of(std::FILE* file) { return fileno(file); }
int fd_dup(int fd) { return dup(fd); }
int fd_dup2(int from, int to) { return dup2(from, to); }
int fd_close(int fd) { return close(fd); }
#endif

} // namespace

StandardErrorCapture::StandardErrorCapture()
{
    std::fflush(stderr);
    capture_ = std::tmpfile();
    if (!capture_)
        return;
    saved_ = fd_dup(fd_of(stderr));
    // If either step fails, all is undone and capture_ is null, so finish() returns empty text.
    if (saved_ < 0 || fd_dup2(fd_of(capture_), fd_of(stderr)) < 0) {
        if (saved_ >= 0)
            fd_close(saved_);
        saved_ = -1;
        std::fclose(capture_);
        capture_ = nullptr;
    }
}

StandardErrorCapture::~StandardErrorCapture()
{
    (void)finish();
}

QByteArray StandardErrorCapture::finish()
{
    QByteArray text;
    if (!capture_)
        return text;
    // Text still buffered must reach the file before the descriptor is switched back.
    std::fflush(stderr);
    fd_dup2(saved_, fd_of(stderr));
    fd_close(saved_);
    saved_ = -1;
    std::rewind(capture_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture_)) > 0;)
        text.append(buffer, static_cast<qsizetype>(n));
    std::fclose(capture_);
    // Makes a second call, such as the destructor's, do nothing.
    capture_ = nullptr;
    return text;
}

} // namespace tolvane
