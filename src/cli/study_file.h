#pragma once

#include "core/connection.h"

#include <QString>
#include <QTextStream>

#include <optional>

namespace tolvane::cli {

// How a command uses a study: reads it only, or writes into it.
enum class StudyAccess { Read, Write };

// Opens a study the same way for every command, or gives nullopt after one line on `err` saying why
// (the command then exits 1). Refused: the main database, a missing file, a file that is not a
// project file, one that needs an upgrade first; for writing, one marked read-only. `lead` begins
// the command's own refusals ("Cannot import into"). The connection may write only for Write.
std::optional<Connection> open_study(const QString& file, StudyAccess access, const QString& lead, QTextStream& err);

// The checks before a command reads or writes a study it opened: a damaged file (PRAGMA
// quick_check) is refused for writing and read with a warning; a file from a newer version is
// written after a warning. False when refused (one line on `err` said why).
bool vet_study(const Connection& study, const QString& file, StudyAccess access, const QString& lead,
               QTextStream& err);

} // namespace tolvane::cli
