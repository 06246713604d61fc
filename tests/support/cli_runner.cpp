/*
 * Runs a command in process and flushes both streams, so the returned strings hold all its output.
 */
#include "cli_runner.h"

#include "cli/cli_commands.h"

#include <QTextStream>

namespace tolvane::test {

CliResult run_cli(const QStringList& args)
{
    CliResult r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = cli::run(args, out, err);
    out.flush();
    err.flush();
    return r;
}

} // namespace tolvane::test
