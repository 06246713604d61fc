#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// A reviewable list of words shipped as a text file (assets/spelling/process_terms.txt): one word
// per line in UTF-8, blank lines and lines starting with # ignored. A line that is not one word of
// letters and apostrophes (the only words the checker ever asks about) is left out. nullopt, with
// *error, when the file cannot be read or is too large to be such a list.
std::optional<QStringList> read_word_list_file(const QString& path, QString* error);

} // namespace tolvane
