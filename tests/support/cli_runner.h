#pragma once

#include <QString>
#include <QStringList>

namespace tolvane::test {

// What one tolvane-cli command printed and returned, run in process.
struct CliResult
{
    int code = 0;
    QString out;
    QString err;
};

CliResult run_cli(const QStringList& args);

} // namespace tolvane::test
