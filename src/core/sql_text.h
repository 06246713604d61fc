#pragma once

#include <QString>

namespace tolvane {

// An SQL condition that holds when the column (a fixed expression from our own code, never user
// input) has text other than white space. SQL's TRIM alone strips only spaces: a text of a line
// break or a tab would count as written. This strips every white-space character QString::trimmed
// strips, so the database and the screens agree on what is blank. NULL counts as blank.
QString sql_has_text(const QString& column);

} // namespace tolvane
