#include "spell_checker.h"

#include "frequency_dictionary.h"
#include "hazop_terms.h"
#include "typo_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {

// Cached "unknown" verdicts stop growing past this many, so a huge pasted text of gibberish cannot
// make the table grow without bound; such words are simply judged again.
constexpr size_t max_cached_rejections = 500000;
constexpr qsizetype stack_key_size = 64;
constexpr int max_distance = 2;
// A name offered for a word typed in lower case is this much (natural log) less likely.
constexpr double proper_noun_penalty = 3.0;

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

bool is_ascii(std::string_view key)
{
    return std::all_of(key.begin(), key.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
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
    bool known = false;
    bool mixed_case = false;
    if (size <= stack_key_size) {
        // The hot path: lower-case and hash in one pass into a stack buffer, then one probe.
        char buffer[stack_key_size];
        quint64 hash = WordTable::offset_basis;
        qsizetype i = 0;
        for (; i < size; ++i) {
            char16_t c = word[i].unicode();
            if (c >= 0x80)
                break;
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c + (u'a' - u'A'));
                mixed_case = mixed_case || i > 0;
            }
            buffer[i] = static_cast<char>(c);
            hash = WordTable::mix(hash, static_cast<unsigned char>(c));
        }
        if (i == size) {
            known = _knows_key(std::string_view(buffer, static_cast<size_t>(size)), hash, 0);
            return known || !mixed_case ? known : _knows_as_typed(word);
        }
    }
    const std::string key = _key(word);
    known = _knows_key(key, WordTable::hash(key), 0);
    if (known)
        return true;
    const QString tail = word.mid(1).toString();
    return tail == tail.toLower() ? false : _knows_as_typed(word);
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

bool SpellChecker::_is_learnt(std::string_view key) const
{
    const auto value = table_.find(key);
    return value && (value->flags & (WordTable::Learnt | WordTable::Term));
}

// The slow path for a word the table has no verdict on yet, in lower case. The verdict is cached.
bool SpellChecker::_judge(std::string_view key, quint64 hash, int depth)
{
    bool known = false;
    bool proper = false;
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
        const auto form = hunspell_.lookup(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        // While Hunspell is still loading nothing is flagged and nothing cached: better no underline
        // for a moment than a false alarm.
        if (!form)
            return true;
        known = *form != HunspellChecker::Form::Unknown;
        proper = *form == HunspellChecker::Form::Capitalised;
    }
    // Plurals of seed terms and user words: "HAZOPs", "PSVs" (not a second "s" on a plural).
    if (!known && key.size() > 3 && key.ends_with('s') && key[key.size() - 2] != 's')
        known = _is_learnt(key.substr(0, key.size() - 1));
    if (!known) {
        // Without any Hunspell dictionary the list is the only authority left.
        const auto value = table_.find(key, hash);
        const quint32 count = value && (value->flags & WordTable::Listed) ? value->count : 0;
        if (count > 0 && hunspell_.loaded_count() == 0)
            known = true;
        else if (count >= listed_floor)
            known = !_missing_apostrophe(key);
    }
    if (known) {
        table_.add(key, hash, static_cast<quint8>(WordTable::Accepted | (proper ? WordTable::Proper : 0)));
    } else if (rejected_cached_ < max_cached_rejections) {
        if (table_.add(key, hash, WordTable::Rejected))
            ++rejected_cached_;
    }
    return known;
}

// "dont", "thats", "youre": common in the list, yet a contraction without its apostrophe.
bool SpellChecker::_missing_apostrophe(std::string_view key)
{
    if (key.find('\'') != std::string_view::npos)
        return false;
    for (size_t i = 1; i < key.size(); ++i) {
        std::string with(key);
        with.insert(i, 1, '\'');
        const auto form = hunspell_.lookup(QString::fromStdString(with));
        if (form && *form != HunspellChecker::Form::Unknown)
            return true;
    }
    return false;
}

// Mixed-case words whose lower-case form is unknown: Hunspell may know the exact form ("iPhone").
bool SpellChecker::_knows_as_typed(QStringView word)
{
    const QString typed = word.toString();
    if (const auto it = as_typed_.constFind(typed); it != as_typed_.constEnd())
        return it.value();
    const auto form = hunspell_.lookup(typed);
    if (!form)
        return true;
    const bool known = *form == HunspellChecker::Form::AsWritten;
    if (static_cast<size_t>(as_typed_.size()) < max_cached_rejections)
        as_typed_.insert(typed, known);
    return known;
}

void SpellChecker::learn(QStringView word)
{
    _remember(_key(word), WordTable::Learnt);
}

void SpellChecker::learn_term(QStringView word)
{
    _remember(_key(word), WordTable::Term);
}

// Each word is compared for suggestions once, however often and however it was learnt.
void SpellChecker::_remember(const std::string& key, quint8 flag)
{
    const auto before = table_.find(key);
    const bool remembered = before && (before->flags & (WordTable::Learnt | WordTable::Term));
    if (table_.add(key, flag) && !remembered)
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
    // Learnt words may hold any letters: those that do are compared with the word as typed, in UTF-8.
    const std::string typed_key = _key(word);
    // Typed in lower case, a word is seldom meant to be a name.
    const bool typed_lower = word.toString() == word.toString().toLower();

    std::vector<SuggestionTrie::Match> matches = trie_.within(query, max_distance);
    // The few learnt words are compared directly; listed ones are already among the matches.
    for (const std::string& learnt : learnt_) {
        const auto value = table_.find(learnt);
        if (value && (value->flags & WordTable::Listed))
            continue;
        const int distance = bounded_osa_distance(is_ascii(learnt) ? query : typed_key, learnt, max_distance);
        if (distance <= max_distance)
            matches.push_back({learnt, 0, distance});
    }

    struct Scored
    {
        double score;
        const std::string* word;
    };
    std::vector<Scored> scored;
    scored.reserve(matches.size());
    for (const SuggestionTrie::Match& m : matches) {
        if (m.word == query || m.word == typed_key)
            continue;
        const quint64 hash = WordTable::hash(m.word);
        // Only known words are offered: the list's own misspellings are not.
        if (!_knows_key(m.word, hash, 0))
            continue;
        const auto value = table_.find(m.word, hash);
        const quint8 flags = value ? value->flags : 0;
        quint32 count = m.count;
        if (flags & WordTable::Learnt)
            count = std::max(count, learnt_count);
        double score = std::log(static_cast<double>(count) + 1.0) -
            typing_error_cost(is_ascii(m.word) ? query : typed_key, m.word);
        if (typed_lower && (flags & WordTable::Proper))
            score -= proper_noun_penalty;
        scored.push_back({score, &m.word});
    }
    const auto more_likely = [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return *a.word < *b.word;
    };
    const size_t keep = std::min(scored.size(), static_cast<size_t>(n));
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(), more_likely);
    QStringList out;
    out.reserve(static_cast<qsizetype>(keep));
    for (size_t i = 0; i < keep; ++i)
        out << QString::fromUtf8(scored[i].word->data(), static_cast<qsizetype>(scored[i].word->size()));
    return out;
}

} // namespace tolvane
