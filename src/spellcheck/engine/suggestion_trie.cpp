#include "suggestion_trie.h"

#include "frequency_dictionary.h"

#include <algorithm>

namespace tolvane {

struct SuggestionTrie::Search
{
    std::string_view query;
    int max_distance;
    int columns;            // query length + 1
    std::vector<int> rows;  // one row of the distance table per depth
    std::string path;       // the letters from the root to the current node
    std::vector<Match> matches;

    int* row(int depth) { return rows.data() + static_cast<size_t>(depth) * static_cast<size_t>(columns); }
};

void SuggestionTrie::build(const FrequencyDictionary& dictionary)
{
    nodes_.clear();
    nodes_.reserve(static_cast<size_t>(dictionary.size()) * 3);
    nodes_.push_back(Node{});
    max_depth_ = 0;
    // path[d] is the node at depth d of the previous word; last_child[d] the last child added under it.
    std::vector<quint32> path{0};
    std::vector<quint32> last_child{0};
    std::string_view previous;
    for (qsizetype i = 0; i < dictionary.size(); ++i) {
        const std::string_view word = dictionary.word(i);
        size_t common = 0;
        while (common < word.size() && common < previous.size() && word[common] == previous[common])
            ++common;
        path.resize(common + 1);
        last_child.resize(common + 1);
        for (size_t d = common; d < word.size(); ++d) {
            const auto index = static_cast<quint32>(nodes_.size());
            nodes_.push_back(Node{0, 0, 0, word[d]});
            const quint32 parent = path[d];
            if (last_child[d] == 0)
                nodes_[parent].first_child = index;
            else
                nodes_[last_child[d]].next_sibling = index;
            last_child[d] = index;
            path.push_back(index);
            last_child.push_back(0);
        }
        nodes_[path[word.size()]].count = dictionary.count(i);
        max_depth_ = std::max(max_depth_, static_cast<int>(word.size()));
        previous = word;
    }
}

std::vector<SuggestionTrie::Match> SuggestionTrie::within(std::string_view query, int max_distance) const
{
    if (nodes_.size() <= 1 || max_distance < 0)
        return {};
    // No word is longer than the deepest branch, so a much longer query cannot come close.
    if (static_cast<int>(query.size()) > max_depth_ + max_distance)
        return {};
    Search search{query, max_distance, static_cast<int>(query.size()) + 1, {}, {}, {}};
    search.rows.resize(static_cast<size_t>(max_depth_ + 1) * static_cast<size_t>(search.columns));
    int* root = search.row(0);
    for (int j = 0; j < search.columns; ++j)
        root[j] = j;
    search.path.reserve(static_cast<size_t>(max_depth_));
    for (quint32 child = nodes_[0].first_child; child != 0; child = nodes_[child].next_sibling)
        _visit(search, child, 1);
    return std::move(search.matches);
}

void SuggestionTrie::_visit(Search& search, quint32 node, int depth) const
{
    const Node& n = nodes_[node];
    const char letter = n.letter;
    const std::string_view q = search.query;
    const int* above = search.row(depth - 1);
    const int* above2 = depth >= 2 ? search.row(depth - 2) : nullptr;
    const char previous_letter = depth >= 2 ? search.path.back() : 0;
    int* row = search.row(depth);
    row[0] = depth;
    int best = row[0];
    for (int j = 1; j < search.columns; ++j) {
        const char qj = q[static_cast<size_t>(j - 1)];
        int d = std::min(above[j] + 1, row[j - 1] + 1);
        d = std::min(d, above[j - 1] + (qj == letter ? 0 : 1));
        if (above2 && j >= 2 && qj == previous_letter && q[static_cast<size_t>(j - 2)] == letter)
            d = std::min(d, above2[j - 2] + 1);
        row[j] = d;
        best = std::min(best, d);
    }
    search.path.push_back(letter);
    if (n.count != 0 && row[search.columns - 1] <= search.max_distance)
        search.matches.push_back(Match{search.path, n.count, row[search.columns - 1]});
    // A row's smallest entry never decreases further down (a transposition can only match a value
    // already reachable by a substitution), so the branch is done once it exceeds the limit.
    if (best <= search.max_distance) {
        for (quint32 child = n.first_child; child != 0; child = nodes_[child].next_sibling)
            _visit(search, child, depth + 1);
    }
    search.path.pop_back();
}

} // namespace tolvane
