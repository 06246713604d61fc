#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// `render TEMPLATE.docx CONTEXT.json --out OUT.docx`, `check-template TEMPLATE.docx [--report KIND]
// [--json]` and `report KIND STUDY.db --out DIR`; `arguments` follow the command word.
// Exit codes: 0 done (a clean template), 1 refused input, failed job or findings, 2 bad usage.
int command_render(const QStringList& arguments, QTextStream& out, QTextStream& err);
int command_check_template(const QStringList& arguments, QTextStream& out, QTextStream& err);
int command_report(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tolvane::cli
