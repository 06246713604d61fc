#pragma once

#include <QStringList>

namespace tolvane {

class Connection;

// Every word, ordered case-insensitively; empty on failure.
QStringList get_user_dictionary(const Connection& connection);
// A word already present in any letter case is left as it is.
bool add_user_dictionary_word(const Connection& connection, const QString& word);

} // namespace tolvane
