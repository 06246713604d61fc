#include "spell_tokenizer.h"

namespace tolvane {

namespace {

// The character at `i`, a surrogate pair taken whole.
struct CodePoint
{
    char32_t value = 0;
    qsizetype size = 1; // in UTF-16 units
};

CodePoint code_point_at(const QChar* data, qsizetype size, qsizetype i)
{
    const QChar c = data[i];
    if (c.isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, data[i + 1]), 2};
    return {c.unicode(), 1};
}

bool is_letter(char32_t c)
{
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return QChar::isLetter(c);
}

bool is_lower(char32_t c)
{
    if (c < 0x80)
        return c >= U'a' && c <= U'z';
    return QChar::isLower(c);
}

// Combining marks belong to the letter before them: "e" typed with a combining acute is one letter.
bool is_mark(char32_t c)
{
    return c >= 0x300 && QChar::isMark(c);
}

} // namespace

QList<SpellToken> tokenize_spelling(const QString& text)
{
    QList<SpellToken> tokens;
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        CodePoint c = code_point_at(data, size, i);
        if (!is_letter(c.value)) {
            i += c.size;
            continue;
        }
        const qsizetype start = i;
        int characters = 0;
        bool has_lower = false;
        while (i < size) {
            c = code_point_at(data, size, i);
            const bool letter = is_letter(c.value);
            if (!letter && c.value != U'\'' && !is_mark(c.value))
                break;
            if (!is_mark(c.value))
                ++characters;
            has_lower = has_lower || (letter && is_lower(c.value));
            i += c.size;
        }
        // Digits cannot occur inside a run, so only length and capitals remain to be filtered.
        if (characters >= 2 && has_lower)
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
    // letter at all (which includes words of scripts without letter case).
    return has_letter && has_lower;
}

} // namespace tolvane
