#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// `restore-defaults [--all] [--deviation-lists] [--review-types] [--client] [--risk-ranking] [--no-backup]`
// on the main database, and `clear STUDY.db --categories K,... [--no-backup]`; `arguments` follow the command
// word. Exit codes: 0 done, 1 refused input or failed job (nothing changed), 2 bad usage.
int command_restore_defaults(const QStringList& arguments, QTextStream& out, QTextStream& err);
int command_clear(const QStringList& arguments, QTextStream& out, QTextStream& err);
// `example [--reset]`: builds the worked example study where the program keeps it (rebuilt from scratch with
// --reset) and prints the file's path.
int command_example(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tolvane::cli
