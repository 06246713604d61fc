#pragma once

#include "connection.h"

#include <QString>

#include <optional>

namespace tolvane {

// Builds a new project file, with the defaults of a new project, under a temporary name beside its
// target and moves it into place only once it is complete: a failure at any point leaves the file
// that was at the target as it was.
class NewProjectFileBuilder final
{
public:
    // Builds the file; raises on failure, leaving nothing behind.
    NewProjectFileBuilder(const Connection& main, const QString& target);
    // Removes the built file unless it was installed.
    ~NewProjectFileBuilder();
    Q_DISABLE_COPY_MOVE(NewProjectFileBuilder)

    // Why the report defaults or the default client could not be given, when they could not; the
    // file is a usable project without them.
    const std::optional<QString>& defaults_error() const { return defaults_error_; }
    // Replaces the target (which must not be open) with the built file. Raises on failure, leaving
    // the target as it was.
    void install();

private:
    QString target_;
    QString built_;
    std::optional<QString> defaults_error_;
    bool installed_ = false;
};

} // namespace tolvane
