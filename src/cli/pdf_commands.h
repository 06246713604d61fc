#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// `pdf flatten|rotate|split ...` and `export-annotated ...`; `arguments` follow the command word.
// Exit codes: 0 done, 1 refused input or failed job, 2 bad usage.
int command_pdf(const QStringList& arguments, QTextStream& out, QTextStream& err);
int command_export_annotated(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tolvane::cli
