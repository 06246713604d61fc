#include "spell_tokenizer.h"

namespace tolvane {

namespace {

bool is_ascii_letter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_ascii_lower(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

} // namespace

QList<SpellToken> tokenize_spelling(const QString& text)
{
    QList<SpellToken> tokens;
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (!is_ascii_letter(data[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        bool has_lower = false;
        while (i < size && (is_ascii_letter(data[i].unicode()) || data[i] == u'\'')) {
            has_lower = has_lower || is_ascii_lower(data[i].unicode());
            ++i;
        }
        // Digits cannot occur inside a run, so only length and capitals remain to be filtered.
        if (i - start >= 2 && has_lower)
            tokens.append(SpellToken{start, i, text.mid(start, i - start)});
    }
    return tokens;
}

bool is_checkable_word(QStringView word)
{
    if (word.size() < 2)
        return false;
    bool has_letter = false;
    bool has_lower = false;
    for (const QChar c : word) {
        if (c.isDigit())
            return false;
        if (c.isLetter()) {
            has_letter = true;
            has_lower = has_lower || c.isLower();
        }
    }
    // Acronyms and tag names (PSV, DON'T) are never checked, nor is something without a lower-case
    // letter at all.
    return has_letter && has_lower;
}

} // namespace tolvane
