#include "spell_checker.h"

#include "frequency_dictionary.h"
#include "hazop_terms.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {

// Cached "unknown" verdicts stop growing past this many, so a huge pasted text of gibberish cannot
// make the table grow without bound; such words are simply judged again.
constexpr size_t max_cached_rejections = 500000;
constexpr qsizetype stack_key_size = 64;
constexpr int max_distance = 2;

// Restricted Damerau-Levenshtein distance, or limit + 1 as soon as it must exceed the limit.
int bounded_osa_distance(std::string_view a, std::string_view b, int limit)
{
    const auto n = static_cast<int>(a.size());
    const auto m = static_cast<int>(b.size());
    if (std::abs(n - m) > limit)
        return limit + 1;
    std::vector<int> two_back(static_cast<size_t>(m) + 1), previous(static_cast<size_t>(m) + 1), current(static_cast<size_t>(m) + 1);
    for (int j = 0; j <= m; ++j)
        previous[static_cast<size_t>(j)] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        int row_min = current[0];
        for (int j = 1; j <= m; ++j) {
            const auto uj = static_cast<size_t>(j);
            const int cost = a[static_cast<size_t>(i - 1)] == b[uj - 1] ? 0 : 1;
            int d = std::min({previous[uj] + 1, current[uj - 1] + 1, previous[uj - 1] + cost});
            if (i > 1 && j > 1 && a[static_cast<size_t>(i - 1)] == b[uj - 2] && a[static_cast<size_t>(i - 2)] == b[uj - 1])
                d = std::min(d, two_back[uj - 2] + 1);
            current[uj] = d;
            row_min = std::min(row_min, d);
        }
        if (row_min > limit)
            return limit + 1;
        std::swap(two_back, previous);
        std::swap(previous, current);
    }
    return previous[static_cast<size_t>(m)];
}

} // namespace

SpellChecker::SpellChecker(const QStringList& hunspell_dictionaries)
    : hunspell_(hunspell_dictionaries)
{
}

std::unique_ptr<SpellChecker> SpellChecker::load(const QString& frequency_file, const QStringList& hunspell_dictionaries,
                                                 QString* error)
{
    FrequencyDictionary dictionary;
    if (!dictionary.read(frequency_file, error))
        return nullptr;
    if (dictionary.size() == 0) {
        if (error)
            *error = QStringLiteral("%1: the word list is empty").arg(frequency_file);
        return nullptr;
    }
    auto checker = std::make_unique<SpellChecker>(hunspell_dictionaries);
    size_t key_bytes = 0;
    for (qsizetype i = 0; i < dictionary.size(); ++i)
        key_bytes += dictionary.word(i).size();
    // Room for the seed terms and a first batch of cached verdicts too.
    checker->table_.reserve(static_cast<size_t>(dictionary.size()) + HAZOP_TERMS.size() + 4096, key_bytes + 65536);
    for (qsizetype i = 0; i < dictionary.size(); ++i)
        checker->table_.add(dictionary.word(i), WordTable::Listed, dictionary.count(i));
    checker->listed_ = static_cast<size_t>(dictionary.size());
    checker->dictionary_ = std::move(dictionary);
    for (const char* term : HAZOP_TERMS)
        checker->learn(QString::fromLatin1(term));
    return checker;
}

// Lower-case UTF-8; for ASCII words this is just the lower-case bytes.
std::string SpellChecker::_key(QStringView word)
{
    return word.toString().toLower().toStdString();
}

bool SpellChecker::knows(QStringView word)
{
    const qsizetype size = word.size();
    if (size == 0)
        return false;
    if (size <= stack_key_size) {
        // The hot path: lower-case and hash in one pass into a stack buffer, then one probe.
        char buffer[stack_key_size];
        quint64 hash = WordTable::offset_basis;
        qsizetype i = 0;
        for (; i < size; ++i) {
            char16_t c = word[i].unicode();
            if (c >= 0x80)
                break;
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c + (u'a' - u'A'));
            buffer[i] = static_cast<char>(c);
            hash = WordTable::mix(hash, static_cast<unsigned char>(c));
        }
        if (i == size)
            return _knows_key(std::string_view(buffer, static_cast<size_t>(size)), hash, 0);
    }
    const std::string key = _key(word);
    return _knows_key(key, WordTable::hash(key), 0);
}

bool SpellChecker::_knows_key(std::string_view key, quint64 hash, int depth)
{
    if (const auto value = table_.find(key, hash)) {
        if (value->flags & WordTable::known_flags)
            return true;
        if (value->flags & WordTable::Rejected)
            return false;
    }
    return _judge(key, hash, depth);
}

// The slow path for a word the table has no verdict on yet: possessives of known words, then
// Hunspell. The verdict is cached.
bool SpellChecker::_judge(std::string_view key, quint64 hash, int depth)
{
    bool known = false;
    // "operator's" and "operators'" are known when "operator" and "operators" are.
    if (depth == 0 && key.size() > 2) {
        if (key.ends_with("'s")) {
            const std::string_view stem = key.substr(0, key.size() - 2);
            known = _knows_key(stem, WordTable::hash(stem), depth + 1);
        } else if (key.ends_with('\'')) {
            const std::string_view stem = key.substr(0, key.size() - 1);
            known = _knows_key(stem, WordTable::hash(stem), depth + 1);
        }
    }
    if (!known) {
        const auto verdict = hunspell_.knows(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        // While Hunspell is still loading, a word the list lacks is not flagged and not cached:
        // better no underline for a moment than a false alarm.
        if (!verdict)
            return true;
        known = *verdict;
    }
    if (known) {
        table_.add(key, hash, WordTable::Accepted);
    } else if (rejected_cached_ < max_cached_rejections) {
        if (table_.add(key, hash, WordTable::Rejected))
            ++rejected_cached_;
    }
    return known;
}

void SpellChecker::learn(QStringView word)
{
    const std::string key = _key(word);
    if (table_.add(key, WordTable::Learnt))
        learnt_.push_back(key);
}

quint32 SpellChecker::frequency(QStringView word) const
{
    const auto value = table_.find(_key(word));
    return value && (value->flags & WordTable::Listed) ? value->count : 0;
}

QStringList SpellChecker::suggestions(QStringView word, int n)
{
    if (word.isEmpty() || n <= 0)
        return {};
    if (!trie_built_) {
        trie_.build(dictionary_);
        dictionary_ = FrequencyDictionary();
        trie_built_ = true;
    }
    // The list is lower-case ASCII: any other character is mapped to a byte that matches nothing,
    // so it costs one edit like any wrong letter.
    std::string query;
    query.reserve(static_cast<size_t>(word.size()));
    for (const QChar qc : word) {
        const char16_t c = qc.toLower().unicode();
        query.push_back(c < 0x80 ? static_cast<char>(c) : '\x80');
    }
    std::vector<SuggestionTrie::Match> matches = trie_.within(query, max_distance);
    // The few learnt words are compared directly; listed ones are already among the matches.
    for (const std::string& learnt : learnt_) {
        if (frequency(QString::fromLatin1(learnt.data(), static_cast<qsizetype>(learnt.size()))) > 0)
            continue;
        const int distance = bounded_osa_distance(query, learnt, max_distance);
        if (distance <= max_distance)
            matches.push_back({learnt, 0, distance});
    }
    std::erase_if(matches, [&](const SuggestionTrie::Match& m) { return m.word == query; });
    const auto by_frequency = [](const SuggestionTrie::Match& a, const SuggestionTrie::Match& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.word < b.word;
    };
    const size_t keep = std::min(matches.size(), static_cast<size_t>(n));
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(keep), matches.end(), by_frequency);
    QStringList out;
    out.reserve(static_cast<qsizetype>(keep));
    for (size_t i = 0; i < keep; ++i)
        out << QString::fromLatin1(matches[i].word.data(), static_cast<qsizetype>(matches[i].word.size()));
    return out;
}

} // namespace tolvane
