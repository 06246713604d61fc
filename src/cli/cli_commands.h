#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// Exit codes: 0 done / healthy, 1 the file is unhealthy or the work failed, 2 bad usage or input.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

int command_new(const QString& file, QTextStream& out, QTextStream& err);
int command_check(const QString& file, QTextStream& out, QTextStream& err);
int command_upgrade(const QString& file, bool backup, QTextStream& out, QTextStream& err);

} // namespace tolvane::cli
