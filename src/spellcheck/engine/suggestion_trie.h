#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class FrequencyDictionary;

// A trie of the word-frequency list that finds every listed word within a small edit distance of a
// query, walking only the branches whose prefix is still close enough. The distance is the
// restricted Damerau-Levenshtein one (optimal string alignment): insertions, deletions,
// substitutions and transpositions of two neighbouring characters each cost 1.
class SuggestionTrie
{
public:
    struct Match
    {
        std::string word;
        quint32 count;
        int distance;
    };

    // The dictionary's words are in ascending byte order, which lets the trie be built in one pass.
    void build(const FrequencyDictionary& dictionary);

    // Every word within max_distance of the query (bytes; anything outside the list's alphabet simply
    // never matches), in no particular order.
    std::vector<Match> within(std::string_view query, int max_distance) const;

    size_t node_count() const { return nodes_.size(); }

private:
    struct Node
    {
        quint32 first_child = 0; // 0: none (the root is node 0 and is nobody's child)
        quint32 next_sibling = 0;
        quint32 count = 0;       // non-zero for the end of a word
        char letter = 0;
    };

    struct Search;
    void _visit(Search& search, quint32 node, int depth) const;

    std::vector<Node> nodes_;
    int max_depth_ = 0;
};

} // namespace tolvane
