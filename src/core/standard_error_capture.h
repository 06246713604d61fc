#pragma once

#include <QByteArray>

#include <cstdio>

namespace tolvane {

// While it lives, what the process writes to standard error (file descriptor 2, C libraries
// included) goes to a temporary file instead; finish() puts standard error back and gives what was
// written. For libraries that print their failures there rather than returning them. Without a
// temporary file nothing is captured and standard error stays as it is.
class StandardErrorCapture
{
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    QByteArray finish();

private:
    std::FILE* capture_ = nullptr;
    int saved_ = -1;
};

} // namespace tolvane
