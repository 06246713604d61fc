#pragma once

#include "spell_token.h"

#include <QList>
#include <QStringView>

namespace tolvane {

// The checkable words of a text, in order. A word starts with an ASCII letter and runs on over ASCII
// letters and apostrophes; everything else (digits, hyphens, non-ASCII letters) ends it. Words of one
// character and words written all in capitals are left out. Linear in the length of the text.
QList<SpellToken> tokenize_spelling(const QString& text);

// The same filters for a word handed over on its own (from a widget's word selection, say): false
// for words of fewer than two characters, with a digit, without any letter, or all in capitals.
bool is_checkable_word(QStringView word);

} // namespace tolvane
