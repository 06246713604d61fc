// Spell engine benchmark on a long generated text. Prints:
//   - the first-use load time of the dictionary (the first is_misspelled call of a new engine), the
//     one-off cost of Hunspell, loaded on a worker thread from the first use, and of the
//     search trie, built on the first suggestions call;
//   - is_misspelled throughput over every token of the text, beside a raw hash-set probe of the
//     same (lower-cased) words in a QSet holding the same vocabulary: the ratio is the figure;
//   - the median and worst suggestions() latency over 200 misspelled words;
//   - quality over the fixture lists of tests/spell/data: how many misspellings are flagged and how
//     often the correction comes first or among the first five, and how many correctly spelt words
//     are flagged; for ours, for the earlier rules (every listed word known, suggestions by raw
//     frequency, recomputed here) and for Hunspell's own checker and suggester.
// Targets on a 2-core machine: first load < 150 ms, ratio < 3, median suggestions < 20 ms; every
// misspelling flagged, top-1 at least Hunspell's, top-5 at least 97%, no more false alarms than the
// earlier rules.
//   spell_bench [--words N] [--seed S] [--fixtures DIR] [--verbose] [--no-reference]
#include "spellcheck/engine/frequency_dictionary.h"
#include "spellcheck/engine/hazop_terms.h"
#include "spellcheck/engine/spell_engine.h"
#include "spellcheck/engine/suggestion_trie.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#if defined(TOLVANE_HAVE_HUNSPELL)
#include <hunspell.hxx>
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ctime>
#include <vector>

using namespace tolvane;

namespace {

double ms_since(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Processor time of this process: on a machine shared with other work, wall times of one-off steps
// swing widely while this stays put.
double cpu_ms()
{
    return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

QString first_existing(const QStringList& files)
{
    for (const QString& f : files) {
        if (QFileInfo(f).isFile())
            return f;
    }
    return {};
}

// A word changed by one or two random edits (substitution, deletion, insertion, transposition).
QString misspell(QString word, QRandomGenerator& random)
{
    const int edits = random.bounded(1, 3);
    for (int e = 0; e < edits; ++e) {
        const int kind = random.bounded(4);
        const auto letter = QChar(u'a' + random.bounded(26));
        const qsizetype at = random.bounded(static_cast<int>(word.size()));
        if (kind == 0)
            word[at] = letter;
        else if (kind == 1 && word.size() > 3)
            word.remove(at, 1);
        else if (kind == 2)
            word.insert(at, letter);
        else if (at + 1 < word.size())
            std::swap(word[at], word[at + 1]);
        else
            word.insert(at, letter);
    }
    return word;
}

struct Pair
{
    QString typo;
    QString correction;
};

// The fixture files: one entry a line, "#" starts a comment line.
QList<QStringList> read_fixture(const QString& path)
{
    QList<QStringList> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        lines << line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return lines;
}

struct Quality
{
    int flagged = 0;
    int top1 = 0;
    int top5 = 0;
};

double percent(int part, qsizetype whole)
{
    return whole == 0 ? 0.0 : 100.0 * part / static_cast<double>(whole);
}

void score(Quality& q, bool flagged, const QStringList& suggested, const QString& correction)
{
    q.flagged += flagged ? 1 : 0;
    const auto matches = [&](const QString& s) { return s.compare(correction, Qt::CaseInsensitive) == 0; };
    if (!suggested.isEmpty() && matches(suggested.first()))
        ++q.top1;
    if (std::any_of(suggested.begin(), suggested.begin() + std::min<qsizetype>(5, suggested.size()), matches))
        ++q.top5;
}

// Restricted Damerau-Levenshtein distance.
int osa_distance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The earlier suggestions: every listed word and seed term within two edits, by raw frequency.
QStringList raw_frequency_order(const SuggestionTrie& trie, const QSet<QString>& listed, const QString& word)
{
    const std::string query = word.toLower().toStdString();
    std::vector<SuggestionTrie::Match> matches = trie.within(query, 2);
    for (const char* term : HAZOP_TERMS) {
        const QString lower = QString::fromLatin1(term).toLower();
        if (listed.contains(lower))
            continue;
        const int distance = osa_distance(query, lower.toStdString());
        if (distance <= 2)
            matches.push_back({lower.toStdString(), 0, distance});
    }
    std::erase_if(matches, [&](const SuggestionTrie::Match& m) { return m.word == query; });
    std::sort(matches.begin(), matches.end(), [](const SuggestionTrie::Match& a, const SuggestionTrie::Match& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.word < b.word;
    });
    QStringList out;
    for (size_t i = 0; i < std::min<size_t>(5, matches.size()); ++i)
        out << QString::fromStdString(matches[i].word);
    return out;
}

#if defined(TOLVANE_HAVE_HUNSPELL)
// Hunspell's own verdicts and suggestions, en_US first, then what en_GB adds.
class HunspellReference
{
public:
    explicit HunspellReference(const QStringList& bases)
    {
        for (const QString& base : bases) {
            spellers_.push_back(std::make_unique<Hunspell>(QFile::encodeName(base + QStringLiteral(".aff")).constData(),
                                                           QFile::encodeName(base + QStringLiteral(".dic")).constData()));
        }
    }
    bool usable() const { return !spellers_.empty(); }
    bool knows(const QString& word) const
    {
        const std::string w = word.toStdString();
        return std::any_of(spellers_.begin(), spellers_.end(), [&](const auto& h) { return h->spell(w); });
    }
    QStringList suggest(const QString& word) const
    {
        QStringList out;
        for (const auto& h : spellers_) {
            for (const std::string& s : h->suggest(word.toStdString())) {
                const QString q = QString::fromStdString(s);
                if (!out.contains(q, Qt::CaseInsensitive))
                    out << q;
            }
        }
        return out;
    }

private:
    std::vector<std::unique_ptr<Hunspell>> spellers_;
};
#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int text_words = 300000;
    quint32 seed = 20260915;
#if defined(TOLVANE_SPELL_FIXTURES)
    QString fixtures = QStringLiteral(TOLVANE_SPELL_FIXTURES);
#else
    QString fixtures;
#endif
    bool verbose = false;
    bool reference_wanted = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--verbose"))
            verbose = true;
        if (args[i] == QStringLiteral("--no-reference"))
            reference_wanted = false;
        if (i + 1 >= args.size())
            continue;
        if (args[i] == QStringLiteral("--words"))
            text_words = std::max(1000, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--seed"))
            seed = args[i + 1].toUInt();
        else if (args[i] == QStringLiteral("--fixtures"))
            fixtures = args[i + 1];
    }

    const SpellEngine::Sources sources = SpellEngine::Sources::standard();
    const QString data_file = first_existing(sources.frequency_files);
    if (data_file.isEmpty()) {
        std::fprintf(stderr, "spell_bench: no word-frequency data file (looked for %s); run scripts/setup.sh\n",
                     qPrintable(sources.frequency_files.join(QStringLiteral(", "))));
        return 1;
    }
    std::printf("data file      %s (%.0f KiB)\n", qPrintable(data_file), static_cast<double>(QFileInfo(data_file).size()) / 1024.0);
    std::printf("hunspell       %s\n", qPrintable(sources.hunspell_dictionaries.join(QStringLiteral(", "))));

    // First use, before anything else has read the data file: a new engine builds its checker on the
    // first look-up.
    SpellEngine engine(Connection(), sources);
    QElapsedTimer timer;
    double cpu = cpu_ms();
    timer.start();
    engine.is_misspelled(QStringLiteral("Pressure"));
    const double load_ms = ms_since(timer);
    const double load_cpu_ms = cpu_ms() - cpu;
    if (!engine.is_loaded()) {
        std::fprintf(stderr, "spell_bench: the dictionary did not load (see the log line above)\n");
        return 1;
    }
    cpu = cpu_ms();
    timer.restart();
    // Hunspell loads on a worker thread from the first use; wait for it to measure its cost.
    engine.wait_for_dictionaries();
    const double hunspell_ms = ms_since(timer);
    const double hunspell_cpu_ms = cpu_ms() - cpu;

    // The vocabulary the text is drawn from, in the list's own frequency proportions.
    FrequencyDictionary dictionary;
    QString error;
    if (!dictionary.read(data_file, &error)) {
        std::fprintf(stderr, "spell_bench: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<QString> vocabulary;
    std::vector<quint64> cumulative;
    quint64 total = 0;
    for (qsizetype i = 0; i < dictionary.size(); ++i) {
        const std::string_view w = dictionary.word(i);
        vocabulary.push_back(QString::fromLatin1(w.data(), static_cast<qsizetype>(w.size())));
        total += dictionary.count(i);
        cumulative.push_back(total);
    }
    QRandomGenerator random(seed);
    const auto draw = [&]() -> const QString& {
        const quint64 r = random.bounded(static_cast<quint64>(total));
        const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), r);
        return vocabulary[static_cast<size_t>(it - cumulative.begin())];
    };

    // The text: frequency-weighted words, some capitalised, some misspelled, with tags, acronyms,
    // numbers and punctuation in between, as study text has them.
    QString text;
    text.reserve(static_cast<qsizetype>(text_words) * 7);
    for (int i = 0; i < text_words; ++i) {
        QString word = draw();
        const int roll = random.bounded(100);
        if (roll < 3 && word.size() >= 4)
            word = misspell(word, random);
        else if (roll < 13)
            word[0] = word[0].toUpper();
        else if (roll < 14)
            word = QStringLiteral("PSV-%1").arg(random.bounded(100, 999));
        text += word;
        text += (i % 17 == 16) ? QStringLiteral(". ") : QStringLiteral(" ");
    }

    QElapsedTimer tokenize_timer;
    tokenize_timer.start();
    const QList<SpellToken> tokens = SpellEngine::tokenize(text);
    const double tokenize_ms = ms_since(tokenize_timer);
    std::vector<QString> words;
    std::vector<QString> lowered;
    words.reserve(static_cast<size_t>(tokens.size()));
    for (const SpellToken& t : tokens) {
        words.push_back(t.word);
        lowered.push_back(t.word.toLower());
    }

    // Warm-up pass: every word of the text gets its verdict (Hunspell is asked about the words the
    // frequency list does not have, once each); afterwards each look-up is a probe.
    qsizetype flagged = 0;
    timer.restart();
    for (const QString& w : words)
        flagged += engine.is_misspelled(w) ? 1 : 0;
    const double warm_ms = ms_since(timer);

    QSet<QString> baseline_set;
    baseline_set.reserve(dictionary.size());
    for (const QString& w : vocabulary)
        baseline_set.insert(w);

    // Alternate the two loops several times and keep each one's best, to damp the noise of a shared
    // machine.
    const int rounds = 7;
    double engine_best = 1e300;
    double baseline_best = 1e300;
    qsizetype sink = 0;
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        qsizetype n = 0;
        for (const QString& w : words)
            n += engine.is_misspelled(w) ? 1 : 0;
        engine_best = std::min(engine_best, ms_since(timer));
        sink += n;
        timer.restart();
        qsizetype m = 0;
        for (const QString& w : lowered)
            m += baseline_set.contains(w) ? 0 : 1;
        baseline_best = std::min(baseline_best, ms_since(timer));
        sink += m;
    }
    const double count = static_cast<double>(words.size());

    // 200 misspelled words of varied length that the engine does flag.
    std::vector<QString> typos;
    while (typos.size() < 200) {
        const QString& base = vocabulary[static_cast<size_t>(random.bounded(static_cast<int>(vocabulary.size())))];
        if (base.size() < 3 || base.size() > 14)
            continue;
        const QString typo = misspell(base, random);
        if (engine.is_misspelled(typo))
            typos.push_back(typo);
    }
    // The first request builds the search trie; it is reported apart from the steady latencies.
    cpu = cpu_ms();
    timer.restart();
    engine.suggestions(QStringLiteral("presure"));
    const double first_suggestions_ms = ms_since(timer);
    const double first_suggestions_cpu_ms = cpu_ms() - cpu;

    std::vector<double> latencies;
    qsizetype suggested = 0;
    for (const QString& typo : typos) {
        timer.restart();
        suggested += engine.suggestions(typo).size();
        latencies.push_back(ms_since(timer));
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = (latencies[99] + latencies[100]) / 2.0;
    const double worst = latencies.back();

    std::printf("text           %.1f MB, %lld tokens, %lld flagged (tokenised in %.1f ms)\n",
                static_cast<double>(text.size()) * 2.0 / 1e6, static_cast<long long>(tokens.size()),
                static_cast<long long>(flagged), tokenize_ms);
    std::printf("first load     %.1f ms, %.1f ms processor time   (target < 150 ms)\n", load_ms, load_cpu_ms);
    std::printf("hunspell load  %.1f ms, %.1f ms processor time   (background thread, waited for here; both en_US "
                "and en_GB)\n",
                hunspell_ms, hunspell_cpu_ms);
    std::printf("first request  %.1f ms, %.1f ms processor time   (first suggestions call; builds the search trie)\n",
                first_suggestions_ms, first_suggestions_cpu_ms);
    std::printf("warm-up pass   %.1f ms   (verdicts for every word of the text, Hunspell included)\n", warm_ms);
    std::printf("is_misspelled  %.1f M words/s  (%.1f ns/word)\n", count / engine_best / 1e3, engine_best * 1e6 / count);
    std::printf("raw QSet probe %.1f M words/s  (%.1f ns/word)\n", count / baseline_best / 1e3,
                baseline_best * 1e6 / count);
    std::printf("ratio          %.2fx     (target < 3x)\n", engine_best / baseline_best);
    std::printf("suggestions    median %.2f ms, worst %.2f ms over %zu misspelled words, %.1f each on average "
                "(target median < 20 ms)\n",
                median, worst, typos.size(), static_cast<double>(suggested) / static_cast<double>(typos.size()));

    // Quality over the fixture lists.
    QList<Pair> pairs;
    for (const QStringList& fields : read_fixture(fixtures + QStringLiteral("/misspellings.txt"))) {
        if (fields.size() == 2)
            pairs << Pair{fields[0], fields[1]};
    }
    QStringList correct;
    for (const QStringList& fields : read_fixture(fixtures + QStringLiteral("/correct_words.txt"))) {
        if (fields.size() == 1)
            correct << fields[0];
    }
    if (pairs.isEmpty() || correct.isEmpty()) {
        std::fprintf(stderr, "spell_bench: no fixture lists under %s (--fixtures DIR)\n", qPrintable(fixtures));
        return 1;
    }
    Quality ours;
    std::vector<double> pair_latencies;
    QStringList misses;
    for (const Pair& p : pairs) {
        const bool flagged = engine.is_misspelled(p.typo);
        timer.restart();
        const QStringList suggested = engine.suggestions(p.typo, 5);
        pair_latencies.push_back(ms_since(timer));
        const int before = ours.top1;
        score(ours, flagged, suggested, p.correction);
        if (ours.top1 == before || !flagged)
            misses << QStringLiteral("  %1%2 -> %3: %4")
                          .arg(p.typo, flagged ? QString() : QStringLiteral(" (not flagged)"), p.correction,
                               suggested.join(QStringLiteral(", ")));
    }
    std::sort(pair_latencies.begin(), pair_latencies.end());
    QStringList false_alarms;
    for (const QString& w : correct) {
        if (engine.is_misspelled(w))
            false_alarms << w;
    }
    const auto n = pairs.size();
    std::printf("\nquality over %lld misspellings (%s/misspellings.txt) and %lld correct words\n",
                static_cast<long long>(n), qPrintable(fixtures), static_cast<long long>(correct.size()));
#if defined(TOLVANE_HAVE_HUNSPELL)
    HunspellReference reference(sources.hunspell_dictionaries);
    // The earlier rules, for comparison: every listed word known, suggestions by raw frequency.
    QSet<QString> seed_terms;
    for (const char* term : HAZOP_TERMS)
        seed_terms.insert(QString::fromLatin1(term).toLower());
    const auto known_before = [&](const QString& word) {
        QString lower = word.toLower();
        if (lower.endsWith(QStringLiteral("'s")))
            lower.chop(2);
        else if (lower.endsWith(QLatin1Char('\'')))
            lower.chop(1);
        QString capitalised = lower;
        capitalised[0] = capitalised[0].toUpper();
        return baseline_set.contains(lower) || seed_terms.contains(lower) || reference.knows(lower) ||
               reference.knows(capitalised);
    };
    SuggestionTrie trie;
    trie.build(dictionary);
    Quality before;
    int before_false_alarms = 0;
    for (const Pair& p : pairs)
        score(before, !known_before(p.typo), raw_frequency_order(trie, baseline_set, p.typo), p.correction);
    for (const QString& w : correct)
        before_false_alarms += known_before(w) ? 0 : 1;

    Quality hun;
    int hun_false_alarms = 0;
    std::vector<double> hun_latencies;
    if (reference_wanted && reference.usable()) {
        for (const Pair& p : pairs) {
            timer.restart();
            const QStringList suggested = reference.suggest(p.typo);
            hun_latencies.push_back(ms_since(timer));
            score(hun, !reference.knows(p.typo), suggested, p.correction);
        }
        for (const QString& w : correct)
            hun_false_alarms += reference.knows(w) ? 0 : 1;
        std::sort(hun_latencies.begin(), hun_latencies.end());
    }
    const auto row = [&](const char* label, int a, int b, int c, qsizetype whole, const char* target) {
        std::printf("%-14s %4d (%5.1f%%)   %4d (%5.1f%%)   %4d (%5.1f%%)   %s\n", label, a, percent(a, whole), b,
                    percent(b, whole), c, percent(c, whole), target);
    };
    std::printf("               ours            before          hunspell suggest\n");
    row("flagged", ours.flagged, before.flagged, hun.flagged, n, "(target: all)");
    row("top-1", ours.top1, before.top1, hun.top1, n, "(target: ours >= hunspell)");
    row("top-5", ours.top5, before.top5, hun.top5, n, "(target: ours >= 97%)");
    row("false alarms", static_cast<int>(false_alarms.size()), before_false_alarms, hun_false_alarms, correct.size(),
        "(correct words flagged; target: ours <= before)");
    std::printf("median latency %.2f ms                         %.2f ms\n", pair_latencies[pair_latencies.size() / 2],
                hun_latencies.empty() ? 0.0 : hun_latencies[hun_latencies.size() / 2]);
    std::printf("(before: every listed word known, suggestions by raw frequency; hunspell: en_US, then what en_GB adds%s)\n",
                reference_wanted ? "" : "; not run, --no-reference");
#else
    std::printf("flagged %d/%lld, top-1 %d, top-5 %d, false alarms %lld/%lld (built without Hunspell: no reference)\n",
                ours.flagged, static_cast<long long>(n), ours.top1, ours.top5,
                static_cast<long long>(false_alarms.size()), static_cast<long long>(correct.size()));
#endif
    std::printf("false alarms: %s\n", qPrintable(false_alarms.join(QStringLiteral(", "))));
    if (verbose)
        std::printf("not first or not flagged:\n%s\n", qPrintable(misses.join(QLatin1Char('\n'))));
    return sink == -1 ? 2 : 0;
}
