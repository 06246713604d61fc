#pragma once

#include "frequency_dictionary.h"
#include "hunspell_checker.h"
#include "suggestion_trie.h"
#include "word_table.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

// The loaded checker behind the spell engine: the word-frequency list in a hash table and a trie,
// the words learnt during the run, and Hunspell for words the list does not have. A word is known
// when any of them knows it. Every verdict that needed Hunspell is cached in the table, so the
// steady state of knows() is one hash probe. Words are compared in lower case.
class SpellChecker
{
public:
    explicit SpellChecker(const QStringList& hunspell_dictionaries);

    // Reads the word-frequency data file and learns the seed terms; nullptr and *error on failure.
    static std::unique_ptr<SpellChecker> load(const QString& frequency_file, const QStringList& hunspell_dictionaries,
                                              QString* error);

    bool knows(QStringView word);
    void learn(QStringView word);
    // Known words within edit distance 2 of the word, the word itself left out, most frequent first
    // (equal counts: nearer first, then alphabetical); in lower case. Seed terms and the user's
    // words have no frequency and come after the listed words. The first call builds the search
    // trie, which the known-word test does not need.
    QStringList suggestions(QStringView word, int n);
    // How often the word occurs in the frequency list; 0 when it is not listed.
    quint32 frequency(QStringView word) const;

    size_t listed_count() const { return listed_; }
    HunspellChecker& hunspell() { return hunspell_; }

private:
    static std::string _key(QStringView word);
    bool _knows_key(std::string_view key, quint64 hash, int depth);
    bool _judge(std::string_view key, quint64 hash, int depth);

    WordTable table_;
    FrequencyDictionary dictionary_; // kept only until the trie is built from it
    SuggestionTrie trie_;
    bool trie_built_ = false;
    HunspellChecker hunspell_;
    std::vector<std::string> learnt_; // seed terms and user words, for suggestions
    size_t listed_ = 0;
    size_t rejected_cached_ = 0;
};

} // namespace tolvane
