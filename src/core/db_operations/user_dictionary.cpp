/*
 * Reads and extends the user's word list through the db_guard wrappers.
 */
#include "user_dictionary.h"

#include "core/db_guard.h"

namespace tolvane {

QStringList get_user_dictionary(const Connection& connection)
{
    return guarded(connection, "get_user_dictionary", [&] {
        QStringList words;
        Query q(connection, QStringLiteral("SELECT word FROM user_dictionary ORDER BY word COLLATE NOCASE"));
        while (q.next())
            words << q.text(0);
        return words;
    });
}

bool add_user_dictionary_word(const Connection& connection, const QString& word)
{
    return guarded_write(connection, "add_user_dictionary_word", [&] {
        // The word column is a NOCASE primary key, so with "valve" stored, adding "Valve"
        // conflicts and IGNORE drops it without an error.
        exec(connection, QStringLiteral("INSERT OR IGNORE INTO user_dictionary (word) VALUES (?)"), word);
    });
}

} // namespace tolvane
