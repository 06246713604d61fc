#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// check-study STUDY.db [--json]: what a reviewer of the study would flag, read-only.
// Exit codes: 0 done (findings or not), 1 refused or unreadable file, 2 bad usage.
int command_check_study(const QStringList& arguments, QTextStream& out, QTextStream& err);
// search STUDY.db TEXT [--json]: the records whose text holds TEXT (case and accents ignored).
// Exit codes: 0 done (hits or not), 1 refused or unreadable file, 2 bad usage.
int command_search(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tolvane::cli
