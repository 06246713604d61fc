#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// import-workbook STUDY.db BOOK.xlsx [--sheet NAME] [--header-row N] [--column KEY=LETTERS]...
//                 [--create-risk-ranking] [--dry-run] [--json]
// The workbook import of the program. A refusal or a dry run leaves the study file byte for byte as it
// was; only an import stores the column settings it used.
int command_import_workbook(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace tolvane::cli
