#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// Exit codes: 0 done / healthy, 1 the file was refused, is unhealthy or the work failed (one line on
// standard error says why), 2 bad usage.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

int command_new(const QString& file, QTextStream& out, QTextStream& err);
int command_check(const QString& file, QTextStream& out, QTextStream& err);
int command_upgrade(const QString& file, bool backup, QTextStream& out, QTextStream& err);
// The actions register as the actions page lists it; as a JSON array with `json`.
int command_actions(const QString& file, bool json, QTextStream& out, QTextStream& err);

} // namespace tolvane::cli
