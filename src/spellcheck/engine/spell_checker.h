#pragma once

#include "frequency_dictionary.h"
#include "hunspell_checker.h"
#include "suggestion_trie.h"
#include "word_table.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

// The loaded checker behind the spell engine. A word is known when Hunspell accepts it (as typed or
// capitalised), when it is a seed term, a word of the process-industry list or a user word (or the
// plural or possessive of one), or when
// the word-frequency list has it often enough: the list comes from film subtitles and carries their
// typing errors at low counts. Every verdict is cached in one hash table, so the steady state of
// knows() is one probe. Suggestions are the known words within edit distance 2, ranked by how likely
// the user meant them: how common the word is times how likely the typing error is.
class SpellChecker
{
public:
    // List words that Hunspell rejects count as known from this many occurrences in the list's 51
    // million words (about two per million). Below it they are mostly the corpus's own typing errors
    // ("untill", "accidently", "belive"); above it mostly names, interjections and new words.
    static constexpr quint32 listed_floor = 100;
    // How common a seed term or user word counts as when the list has it rarer or not at all: a
    // word of the trade, or one the user chose to add, is an everyday word here.
    static constexpr quint32 learnt_count = 2000;

    explicit SpellChecker(const QStringList& hunspell_dictionaries);

    // Reads the word-frequency data file and learns the seed terms; nullptr and *error on failure.
    static std::unique_ptr<SpellChecker> load(const QString& frequency_file, const QStringList& hunspell_dictionaries,
                                              QString* error);

    bool knows(QStringView word);
    // A seed term or a user's word: known, and offered as an everyday word.
    void learn(QStringView word);
    // A word of the shipped process-industry list: known, and offered only as often as the
    // frequency list says it is used, so that short units and abbreviations do not crowd out the
    // corrections of everyday words.
    void learn_term(QStringView word);
    // Known words within edit distance 2 of the word, the word itself left out, most likely first
    // (equal scores alphabetical); at most n, in lower case. The first call builds the search trie,
    // which the known-word test does not need.
    QStringList suggestions(QStringView word, int n);
    // How often the word occurs in the frequency list; 0 when it is not listed.
    quint32 frequency(QStringView word) const;

    size_t listed_count() const { return listed_; }
    HunspellChecker& hunspell() { return hunspell_; }

private:
    static std::string _key(QStringView word);
    bool _knows_key(std::string_view key, quint64 hash, int depth);
    bool _judge(std::string_view key, quint64 hash, int depth);
    bool _knows_as_typed(QStringView word);
    bool _missing_apostrophe(std::string_view key);
    bool _is_learnt(std::string_view key) const;
    void _remember(const std::string& key, quint8 flag);

    WordTable table_;
    FrequencyDictionary dictionary_; // kept only until the trie is built from it
    SuggestionTrie trie_;
    bool trie_built_ = false;
    HunspellChecker hunspell_;
    std::vector<std::string> learnt_; // seed terms, list terms and user words, for suggestions
    // Verdicts on mixed-case words ("iPhone", "McDonald") that only Hunspell's exact form knows.
    QHash<QString, bool> as_typed_;
    size_t listed_ = 0;
    size_t rejected_cached_ = 0;
};

} // namespace tolvane
