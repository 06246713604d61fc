#pragma once

#include <QStringList>
#include <QTextStream>

namespace tolvane::cli {

// `export-excel STUDY.db --out BOOK.xlsx [--sections K,...] [--pdfs]`: the workbook of File > Export >
// Excel, every section unless chosen, PDFs only when asked. `progress` receives the per-unit
// messages (the command line passes standard error when it is a terminal). Exit codes: 0 written,
// 1 refused or failed (one line saying why), 2 bad usage.
int command_export_excel(const QStringList& arguments, QTextStream& out, QTextStream& err,
                         QTextStream* progress = nullptr);

} // namespace tolvane::cli
