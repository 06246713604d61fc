#pragma once

#include "spell_token.h"

#include <QList>
#include <QStringView>

namespace tolvane {

// The checkable words of a text, in order. A word starts with a letter of any script and runs on over
// letters, combining marks and apostrophes; everything else (digits, hyphens, punctuation, spaces)
// ends it. Words of one character and words without a lower-case letter (written all in capitals,
// or in a script without letter case) are left out. Linear in the length of the text.
QList<SpellToken> tokenize_spelling(const QString& text);

// The same filters for a word handed over on its own (from a widget's word selection, say): false
// for words of fewer than two characters, with a digit, without any letter, or all in capitals.
bool is_checkable_word(QStringView word);

} // namespace tolvane
