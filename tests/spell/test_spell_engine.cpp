// The spell engine: tokenising, the known-word test, suggestions, learnt words, the user dictionary,
// the enabled flag and setting, and how it copes with missing or damaged dictionary data.
#include "core/connection.h"
#include "core/db_operations/settings.h"
#include "core/db_operations/user_dictionary.h"
#include "spellcheck/engine/frequency_dictionary.h"
#include "spellcheck/engine/hazop_terms.h"
#include "spellcheck/engine/hunspell_checker.h"
#include "spellcheck/engine/spell_checker.h"
#include "spellcheck/engine/spell_engine.h"
#include "spellcheck/engine/suggestion_trie.h"
#include "spellcheck/engine/typo_model.h"
#include "spellcheck/engine/word_table.h"
#include "test_main.h"
#include "test_support.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>

using namespace tolvane;

namespace {

// A small word-frequency list with counts chosen so that frequency order is easy to state.
const std::map<std::string, quint32> fixture_words = {
    {"below", 900},    {"blow", 400},   {"blown", 300},    {"clock", 120},   {"down", 5000},
    {"flaw", 50},      {"floe", 5},     {"flow", 700},     {"flows", 200},   {"fly", 1500},
    {"glow", 80},      {"known", 2500}, {"low", 3000},     {"operator", 90}, {"operators", 40},
    {"pressure", 600}, {"pump", 250},   {"pumps", 60},     {"slow", 1200},   {"stop", 4000},
    {"the", 90000},    {"valve", 110},  {"well", 8000},    {"a", 100000},    {"i", 95000},
};

// The map iterates in ascending byte order and holds each word once, so the entries are sorted and
// free of duplicates however the table above is arranged. "a" comes first, and the damaged-file
// cases overwrite the bytes of that word.
std::vector<FrequencyEntry> fixture_entries()
{
    std::vector<FrequencyEntry> entries;
    for (const auto& [word, count] : fixture_words)
        entries.push_back(FrequencyEntry{word, count});
    return entries;
}

// A failure ends the whole run through qFatal. QVERIFY is no alternative here, as it expands to a
// plain return and this function has to return a path.
QString write_fixture(const QTemporaryDir& dir, const QString& name = QStringLiteral("words.dat"))
{
    const QString path = dir.filePath(name);
    QString error;
    if (!FrequencyDictionary::write(path, fixture_entries(), &error))
        qFatal("cannot write the fixture dictionary: %s", qPrintable(error));
    return path;
}

// An engine on the fixture list alone: no Hunspell, so the verdicts depend only on the fixture.
SpellEngine::Sources fixture_sources(const QString& path)
{
    return SpellEngine::Sources{QStringList{path}, QStringList{}};
}

// Writes tokens as "start-end:word" with the end exclusive, joined by spaces: "don't stop" becomes
// "0-5:don't 6-10:stop". No tokens give an empty string, which the data rows use for text with
// nothing to check.
QString describe(const QList<SpellToken>& tokens)
{
    QStringList parts;
    for (const SpellToken& t : tokens)
        parts << QStringLiteral("%1-%2:%3").arg(t.start).arg(t.end).arg(t.word);
    return parts.join(QLatin1Char(' '));
}

// A query that yields no value counts as -1, so it can't be mistaken for an empty log.
qint64 spell_log_rows(const Connection& c)
{
    return scalar_int(c, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'SpellEngine'")).value_or(-1);
}

// Why the dictionaries of a real installation cannot be used here, or empty when they can.
QString missing_shipped_data(const SpellEngine::Sources& sources)
{
    // One existing frequency file is enough. An empty list of files also counts as missing,
    // because none_of is true for an empty range.
    if (std::none_of(sources.frequency_files.begin(), sources.frequency_files.end(),
                     [](const QString& f) { return QFileInfo::exists(f); }))
        return QStringLiteral("the word-frequency data file was not built (npm data absent)");
    // Both dictionaries are required, since the rows for the shipped data hold spellings such as
    // "colour" beside common English words.
    if (sources.hunspell_dictionaries.size() < 2)
        return QStringLiteral("Hunspell's en_US and en_GB dictionaries are not installed");
    return {};
}

// A frequency list of the given words, written into the folder.
QString write_list(const QTemporaryDir& dir, const QString& name, const std::map<std::string, quint32>& words)
{
    std::vector<FrequencyEntry> entries;
    for (const auto& [word, count] : words)
        entries.push_back(FrequencyEntry{word, count});
    const QString path = dir.filePath(name);
    QString error;
    if (!FrequencyDictionary::write(path, entries, &error))
        qFatal("cannot write a fixture dictionary: %s", qPrintable(error));
    return path;
}

// A tiny Hunspell dictionary (no affixes) in the folder; returns its path without extension.
QString write_hunspell(const QTemporaryDir& dir, const QStringList& words)
{
    // The base name is fixed, so a later call in the same folder replaces the earlier dictionary.
    // Hunspell's two files differ only in their extension, which is why the common base is what
    // gets returned.
    const QString base = dir.filePath(QStringLiteral("en_fixture"));
    QFile aff(base + QStringLiteral(".aff"));
    QFile dic(base + QStringLiteral(".dic"));
    if (!aff.open(QIODevice::WriteOnly | QIODevice::Truncate) || !dic.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the fixture Hunspell dictionary");
    // The encoding line is needed because the word file is written in UTF-8 and may hold words
    // such as "naïve". The second line makes the apostrophe part of a word, as in "don't".
    aff.write("SET UTF-8\nWORDCHARS '\n");
    // A Hunspell word file begins with its number of entries, so four words are written as "4"
    // followed by four lines.
    dic.write(QByteArray::number(words.size()) + '\n' + words.join(QLatin1Char('\n')).toUtf8() + '\n');
    return base;
}

// The spelling fixture lists shared with bench/spell_bench: lines of fields, comments left out.
QList<QStringList> read_spelling_fixture(const QString& name)
{
    QList<QStringList> lines;
    QFile file(QStringLiteral(TOLVANE_SOURCE_DIR "/tests/spell/data/") + name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read the spelling fixture %s", qPrintable(name));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The line is trimmed before this test, so an indented "#" starts a comment too. Several
        // spaces between two fields yield no empty field, and "recieve  receive" still splits into
        // two.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            lines << line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return lines;
}

// The restricted Damerau-Levenshtein distance, computed plainly, to check the trie against.
int osa_distance(const std::string& a, const std::string& b)
{
    // d[i][j] is the least number of edits that turns the first i bytes of a into the first j
    // bytes of b. Row 0 and column 0 are the pure insertions and deletions. The full table is
    // affordable because the random words have at most ten letters.
    const size_t n = a.size();
    const size_t m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours cost one edit. For "pmup" and "pump", i = 3 and j = 3 find
            // "mu" against "um" and take d[1][1] + 1 = 1; without this step the distance would be
            // 2. The bounds come first because the indexes are unsigned and i - 2 would wrap
            // around.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds each test from the slot of the
// same name ending in _data. The tests build their own engines, apart from the one on get_engine,
// so words learnt in one do not leak into another.
class TestSpellEngine final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void tokenize_data();
    void tokenize();
    void tokenize_huge_text();
    void words_of_any_script_are_looked_up_as_typed_data();
    void words_of_any_script_are_looked_up_as_typed();
    void learnt_words_of_any_script_are_suggested();

    void process_terms_are_known_data();
    void process_terms_are_known();
    void missing_process_terms_file_is_logged_once();
    void shipped_process_terms_data();
    void shipped_process_terms();
    void shipped_process_term_list_is_well_formed();

    void is_misspelled_data();
    void is_misspelled();
    void is_misspelled_with_the_shipped_dictionaries_data();
    void is_misspelled_with_the_shipped_dictionaries();
    void known_words_with_hunspell_data();
    void known_words_with_hunspell();
    void shipped_list_ranks_suggestions_by_usage();
    void shipped_dictionaries_flag_and_correct_data();
    void shipped_dictionaries_flag_and_correct();
    void every_fixture_misspelling_is_flagged();
    void odd_words_never_fail();

    void suggestions_are_the_known_words_within_two_edits();
    void suggestion_order_data();
    void suggestion_order();
    void typing_errors_are_priced_by_likelihood_data();
    void typing_errors_are_priced_by_likelihood();
    void typing_error_cost_of_odd_words();
    void suggestions_limits_data();
    void suggestions_limits();
    void trie_finds_exactly_the_words_within_distance_two();

    void add_word_is_learnt_at_once_and_stored_once();
    void user_dictionary_is_loaded_when_built_and_on_handover();
    void main_database_without_user_dictionary();

    void disabling_silences_checks_but_not_suggestions();
    void spellcheck_enabled_setting_data();
    void spellcheck_enabled_setting();
    void nothing_is_loaded_before_first_use();
    void get_engine_is_one_per_process();

    void missing_dictionary_file_is_logged_once_and_retried();
    void damaged_dictionary_files_are_refused_data();
    void damaged_dictionary_files_are_refused();
    void word_table_keeps_every_word_through_growth();

private:
    // Lives as long as the test object, so files stay behind from one test or data row to the
    // next. A test that needs a file to be absent has to remove it or pick a name that is not
    // written.
    QTemporaryDir dir_;
};

void TestSpellEngine::init()
{
    QVERIFY(dir_.isValid());
}

// Expected values are in the format of describe(). Positions are QString indexes, that is UTF-16
// units, so a combining accent takes one place and a letter beyond the basic plane takes two.
void TestSpellEngine::tokenize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only separators") << QStringLiteral(" \t\n-.,;123") << QString();
    QTest::newRow("apostrophes join") << QStringLiteral("don't stop at o'clock")
                                      << QStringLiteral("0-5:don't 6-10:stop 11-13:at 14-21:o'clock");
    QTest::newRow("hyphen splits") << QStringLiteral("well-known") << QStringLiteral("0-4:well 5-10:known");
    QTest::newRow("digits end a word") << QStringLiteral("Pump101 failed") << QStringLiteral("0-4:Pump 8-14:failed");
    QTest::newRow("word after digits") << QStringLiteral("101Pump") << QStringLiteral("3-7:Pump");
    // Each piece drops out for its own reason: "HAZOP" and "PSV" are all capitals, "101" has no
    // letters, "A", "x" and "I" are single letters, and "P&ID" falls apart into the single letter
    // "P" and the capitals "ID".
    QTest::newRow("never checked") << QStringLiteral("HAZOP PSV-101 A x P&ID I") << QString();
    QTest::newRow("capitals with apostrophe") << QStringLiteral("DON'T panic") << QStringLiteral("6-11:panic");
    QTest::newRow("mixed case is checked") << QStringLiteral("MiXeD CASe") << QStringLiteral("0-5:MiXeD 6-10:CASe");
    QTest::newRow("leading apostrophe is not a letter") << QStringLiteral("'tis") << QStringLiteral("1-4:tis");
    QTest::newRow("trailing apostrophe stays") << QStringLiteral("the boys' toys")
                                               << QStringLiteral("0-3:the 4-9:boys' 10-14:toys");
    QTest::newRow("accented letters are letters")
        << QStringLiteral("café naïve") << QStringLiteral("0-4:café 5-10:naïve");
    QTest::newRow("capital with umlaut starts a word")
        << QStringLiteral("Überdruck im Behälter") << QStringLiteral("0-9:Überdruck 10-12:im 13-21:Behälter");
    QTest::newRow("combining accent stays in the word")
        << QStringLiteral("cafe\u0301 ok") << QStringLiteral("0-5:cafe\u0301 6-8:ok");
    QTest::newRow("one letter with its accent is one character")
        << QStringLiteral("e\u0301 ok") << QStringLiteral("3-5:ok");
    QTest::newRow("Greek and Cyrillic") << QStringLiteral("Πίεση давление")
                                        << QStringLiteral("0-5:Πίεση 6-14:давление");
    QTest::newRow("capitals of any script are not checked") << QStringLiteral("ΠΙΕΣΗ ÜBER ÅS") << QString();
    QTest::newRow("no letter case, not checked") << QStringLiteral("压力 high") << QStringLiteral("3-7:high");
    // Each of the two letters is a surrogate pair, so together they span indexes 0 to 4 and count
    // as a word of two letters. The "x" behind them is a single letter and is dropped.
    QTest::newRow("letters beyond the basic plane")
        << QStringLiteral("\U00010428\U00010429 x") << QStringLiteral("0-4:\U00010428\U00010429");
    QTest::newRow("digits end an accented word")
        << QStringLiteral("Überdruck1 ok") << QStringLiteral("0-9:Überdruck 11-13:ok");
    QTest::newRow("surrogate pairs count as two indexes") << QStringLiteral("\U0001F600pump")
                                                          << QStringLiteral("2-6:pump");
    // The typographic mark splits the text into "don" and "t", and the single "t" is dropped.
    QTest::newRow("typographic apostrophe ends a word") << QStringLiteral("don\u2019t") << QStringLiteral("0-3:don");
    QTest::newRow("one-letter pieces dropped") << QStringLiteral("x2y a-b") << QString();
}

void TestSpellEngine::tokenize()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QList<SpellToken> tokens = SpellEngine::tokenize(text);
    QCOMPARE(describe(tokens), expected);
    // The positions must cut exactly the reported word out of the text; code that marks or
    // replaces a word by its positions depends on that.
    for (const SpellToken& t : tokens)
        QCOMPARE(text.mid(t.start, t.end - t.start), t.word);
}

void TestSpellEngine::tokenize_huge_text()
{
    // 1 MB of text mixing checkable words, acronyms, numbers and non-ASCII letters.
    const QString unit = QStringLiteral("Pump PSV-101 trips é well-known DON'T o'clock ");
    QString text;
    // Whole units are appended until the size reaches 1 MB, so the text is an exact number of
    // repeats and the division below leaves no remainder.
    while (text.size() < 1024 * 1024)
        text += unit;
    // The rest of the unit yields nothing: "PSV" and "DON'T" are all capitals, "101" is a number
    // and "é" is a single letter.
    const qsizetype repeats = text.size() / unit.size();
    const QList<SpellToken> tokens = SpellEngine::tokenize(text);
    // Per repeat: Pump, trips, well, known, o'clock.
    QCOMPARE(tokens.size(), repeats * 5);
    const SpellToken& last = tokens.last();
    QCOMPARE(last.word, QStringLiteral("o'clock"));
    // The unit ends with a space, so the last word stops one place before the end of the text.
    QCOMPARE(last.end, text.size() - 1);

    // A megabyte without any separator must come back as one token; the tokeniser neither splits
    // nor drops a word for its length.
    const QString one_word(1024 * 1024, QLatin1Char('a'));
    const QList<SpellToken> single = SpellEngine::tokenize(one_word);
    QCOMPARE(single.size(), 1);
    QCOMPARE(single.first().end, one_word.size());
}

// The verdicts rest on the four words of the small Hunspell dictionary in the test and on the
// fixture list. "naive" is flagged because only "naïve" is listed and accents are not folded,
// whereas the capital of "Behälter" may be left out.
void TestSpellEngine::words_of_any_script_are_looked_up_as_typed_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("misspelled");
    QTest::newRow("accented word Hunspell knows") << QStringLiteral("naïve") << false;
    QTest::newRow("capitalised") << QStringLiteral("Naïve") << false;
    QTest::newRow("noun written with a capital") << QStringLiteral("Behälter") << false;
    QTest::newRow("the same noun in lower case") << QStringLiteral("behälter") << false;
    QTest::newRow("accents are not dropped") << QStringLiteral("naive") << true;
    QTest::newRow("unknown accented word") << QStringLiteral("Überdruck") << true;
    QTest::newRow("Greek word") << QStringLiteral("πίεση") << false;
    QTest::newRow("unknown Greek word") << QStringLiteral("πιεσης") << true;
}

void TestSpellEngine::words_of_any_script_are_looked_up_as_typed()
{
    QFETCH(QString, word);
    QFETCH(bool, misspelled);
    const QString hunspell = write_hunspell(dir_,
                                            {QStringLiteral("naïve"), QStringLiteral("Behälter"),
                                             QStringLiteral("πίεση"), QStringLiteral("pump")});
    // A probe on the same dictionary tells whether Hunspell is available in this build. If it
    // loaded nothing, the rows would fail for want of a dictionary and not for a wrong verdict, so
    // they are skipped.
    HunspellChecker probe({hunspell});
    probe.wait_until_loaded();
    if (probe.loaded_count() == 0)
        QSKIP("built without Hunspell");
    SpellEngine engine(Connection(), SpellEngine::Sources{QStringList{write_fixture(dir_)}, QStringList{hunspell}});
    // A verdict asked before the Hunspell dictionaries are in place could miss their words, so the
    // test waits for them first.
    engine.wait_for_dictionaries();
    // The word as the tokeniser finds it in a sentence, whole.
    const QList<SpellToken> tokens = SpellEngine::tokenize(QStringLiteral("(") + word + QStringLiteral(").."));
    QCOMPARE(tokens.size(), 1);
    QCOMPARE(tokens.first().word, word);
    QCOMPARE(engine.is_misspelled(word), misspelled);
    // Asked again because the first verdict may be remembered; the repeated answer has to be the
    // same.
    QCOMPARE(engine.is_misspelled(word), misspelled);
}

void TestSpellEngine::learnt_words_of_any_script_are_suggested()
{
    SpellEngine engine(Connection(), fixture_sources(write_fixture(dir_)));
    engine.add_word(QStringLiteral("Überdruck"));
    QVERIFY(!engine.is_misspelled(QStringLiteral("überdruck")));
    QVERIFY(!engine.is_misspelled(QStringLiteral("Überdruck")));
    // Letter case is ignored for a learnt word, but the umlaut is not: "ü" in place of "u" makes a
    // different, unknown word.
    QVERIFY(engine.is_misspelled(QStringLiteral("Überdrück")));
    // Offered as it was learnt, in lower case, with its umlaut: one edit away.
    QCOMPARE(engine.suggestions(QStringLiteral("Überdrück")).value(0), QStringLiteral("überdruck"));
    // The generous limit of 50 keeps the word from being cut off by others, and the count of
    // exactly 1 also rules out that it is offered twice.
    QCOMPARE(engine.suggestions(QStringLiteral("uberdruck"), 50).count(QStringLiteral("überdruck")), 1);
}

// The rows refer to the term file the test writes. "setpoints" and "reboiler's" are not in it and
// are accepted through their base words; "deadleg" stands there only behind a "#", so it stays
// unknown.
void TestSpellEngine::process_terms_are_known_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("misspelled");
    QTest::newRow("listed") << QStringLiteral("barg") << false;
    QTest::newRow("listed, other case") << QStringLiteral("Barg") << false;
    QTest::newRow("listed in mixed case") << QStringLiteral("degC") << false;
    QTest::newRow("mixed-case entry typed in lower case") << QStringLiteral("degc") << false;
    QTest::newRow("plural of a listed word") << QStringLiteral("setpoints") << false;
    QTest::newRow("possessive of a listed word") << QStringLiteral("reboiler's") << false;
    QTest::newRow("entry with an accent") << QStringLiteral("Überdruck") << false;
    QTest::newRow("entry after blank lines and spaces") << QStringLiteral("blowby") << false;
    QTest::newRow("commented out") << QStringLiteral("deadleg") << true;
    QTest::newRow("a line of two words is no entry") << QStringLiteral("knock out") << true;
    QTest::newRow("typo of a listed word") << QStringLiteral("setpiont") << true;
}

void TestSpellEngine::process_terms_are_known()
{
    QFETCH(QString, word);
    QFETCH(bool, misspelled);
    const QString terms = dir_.filePath(QStringLiteral("terms.txt"));
    QFile file(terms);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text mixes what a hand-edited list may contain: blank lines, padding, a comment, an
    // entry of two words, one with a digit, and a Windows line end. The literal is broken after
    // the bytes of "Ü" because the letters "be" that follow are hexadecimal digits and would be
    // read as part of the escape.
    file.write("# Units\nbarg\ndegC\n\n   blowby  \n#deadleg\nsetpoint\nreboiler\n"
               "knock out\nm3/h\n\xc3\x9c"
               "berdruck\r\n");
    file.close();
    // The first term file does not exist. The second must still be read, so one missing list does
    // not cost the words of the others.
    SpellEngine engine(Connection(),
                       SpellEngine::Sources{QStringList{write_fixture(dir_)}, QStringList{},
                                            QStringList{dir_.filePath(QStringLiteral("none.txt")), terms}});
    QCOMPARE(engine.is_misspelled(word), misspelled);
    // Offered as a correction, though not as an everyday word.
    if (word == QStringLiteral("setpiont"))
        QVERIFY(engine.suggestions(word).contains(QStringLiteral("setpoint")));
}

void TestSpellEngine::missing_process_terms_file_is_logged_once()
{
    test::TempEnvironment env;
    const Connection main = env.main_db();
    SpellEngine engine(main,
                       SpellEngine::Sources{QStringList{write_fixture(dir_)}, QStringList{},
                                            QStringList{dir_.filePath(QStringLiteral("none.txt"))}});
    // Spelling goes on without the list's words.
    QVERIFY(engine.is_misspelled(QStringLiteral("barg")));
    QVERIFY(!engine.is_misspelled(QStringLiteral("pump")));
    QVERIFY(engine.is_misspelled(QStringLiteral("degC")));
    // Three look-ups have passed by now and still only one row is allowed. The query names the
    // function and the file, so unrelated log entries of the engine do not disturb the count.
    QCOMPARE(scalar_int(main,
                        QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE unit = 'SpellEngine' AND "
                                       "function = '_learn_term_files' AND message LIKE '%none.txt%'")),
             std::optional<qint64>(1));
}

// The second column lists the flagged words in text order, joined by single spaces, and is
// compared as a whole. A correct word that gets flagged therefore fails a row just as a missed
// typo does.
void TestSpellEngine::shipped_process_terms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flagged"); // the misspelt words of the text, space-separated
    QTest::newRow("pressure units") << QStringLiteral("Relief set at 62 barg (900 psig, 6200 kPa)") << QString();
    QTest::newRow("temperature unit") << QStringLiteral("Outlet at 40 degC") << QString();
    // "m3/h" leaves only the single letters "m" and "h", which the tokeniser drops. The unit
    // passes without being in any word list.
    QTest::newRow("units with digits") << QStringLiteral("Flow of 12 m3/h") << QString();
    QTest::newRow("process terms") << QStringLiteral("Controller setpoint and flowrate; gas blowby via a deadleg "
                                                     "into the reboiler and the knock-out drum")
                                   << QString();
    QTest::newRow("plural and joined spelling") << QStringLiteral("Setpoints of the knockout drums") << QString();
    QTest::newRow("misspelt words are still found")
        << QStringLiteral("Presure at the reboilr setpiont") << QStringLiteral("Presure reboilr setpiont");
    // English knows "naïve"; the German words are unknown to it and each is flagged whole.
    QTest::newRow("accented words, whole")
        << QStringLiteral("A naïve view of Überdruck im Behälter") << QStringLiteral("Überdruck im Behälter");
}

void TestSpellEngine::shipped_process_terms()
{
    QFETCH(QString, text);
    QFETCH(QString, flagged);
    const SpellEngine::Sources sources = SpellEngine::Sources::standard();
    // Without the built word list or the two Hunspell dictionaries the expected verdicts can't
    // hold, so the row is skipped with the reason and does not fail.
    if (const QString missing = missing_shipped_data(sources); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    SpellEngine engine(Connection(), sources);
    engine.wait_for_dictionaries();
    QStringList found;
    // Tokens come first and verdicts second, so a word the tokeniser filters out never reaches the
    // engine and can't show up as flagged.
    for (const SpellToken& token : SpellEngine::tokenize(text))
        if (engine.is_misspelled(token.word))
            found << token.word;
    QCOMPARE(found.join(QLatin1Char(' ')), flagged);
}

void TestSpellEngine::shipped_process_term_list_is_well_formed()
{
    const QString path = test::source_dir() + QStringLiteral("/assets/spelling/process_terms.txt");
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(path));
    // Offending entries are collected and reported together after the loop, so one run names them
    // all.
    QStringList entries;
    QStringList odd;
    QSet<QString> seen;
    QStringList repeated;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        entries << line;
        // Every entry is a word the checker asks about, whole: anything else would never be used.
        const QList<SpellToken> tokens = SpellEngine::tokenize(line);
        // "m3/h" would give no token and "knock out" two, so both count as odd. A token that
        // covers just part of the line is refused as well.
        if (tokens.size() != 1 || tokens.first().word != line)
            odd << line;
        // Terms are matched without regard to case, so "degC" and "degc" would be the same entry
        // twice.
        if (seen.contains(line.toLower()))
            repeated << line;
        seen.insert(line.toLower());
    }
    // Guards the checks below, which an empty or badly shortened file would pass.
    QVERIFY(entries.size() >= 100);
    QVERIFY2(odd.isEmpty(), qPrintable(odd.join(QLatin1Char(' '))));
    QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QLatin1Char(' '))));
    // The seed terms are built in; the list adds to them.
    QStringList seeded;
    for (const char* term : HAZOP_TERMS)
        if (seen.contains(QString::fromLatin1(term).toLower()))
            seeded << QString::fromLatin1(term);
    QVERIFY2(seeded.isEmpty(), qPrintable(seeded.join(QLatin1Char(' '))));
}

// A word counts as correct for one of two reasons: it is known, or it is of a kind that is not
// checked at all. "QWRTZ" is in no list and passes only because it is all capitals.
void TestSpellEngine::is_misspelled_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("misspelled");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one letter") << QStringLiteral("x") << false;
    QTest::newRow("capital letter") << QStringLiteral("A") << false;
    QTest::newRow("acronym") << QStringLiteral("HAZOP") << false;
    QTest::newRow("unknown acronym") << QStringLiteral("QWRTZ") << false;
    QTest::newRow("tag with digits") << QStringLiteral("PSV-101") << false;
    // A digit anywhere exempts the word. The tokeniser would have passed on only "Pump", but the
    // engine can be asked about a whole string directly.
    QTest::newRow("digit inside") << QStringLiteral("Pump101") << false;
    QTest::newRow("capitals with apostrophe") << QStringLiteral("DON'T") << false;
    QTest::newRow("no letter") << QStringLiteral("''") << false;
    QTest::newRow("listed") << QStringLiteral("pump") << false;
    QTest::newRow("listed, capitalised") << QStringLiteral("Pump") << false;
    QTest::newRow("listed, mixed case") << QStringLiteral("pUMP") << false;
    QTest::newRow("seed term") << QStringLiteral("hazop") << false;
    QTest::newRow("seed term capitalised") << QStringLiteral("Blowdown") << false;
    // The lower-case tail keeps this from being treated as an acronym, so the verdict depends on
    // the seed term itself.
    QTest::newRow("seed term with lower-case tail") << QStringLiteral("PFDavg") << false;
    QTest::newRow("misspelled") << QStringLiteral("Blowdwn") << true;
    QTest::newRow("near a listed word") << QStringLiteral("pumpz") << true;
    QTest::newRow("possessive of a listed word") << QStringLiteral("operator's") << false;
    QTest::newRow("plural possessive") << QStringLiteral("operators'") << false;
    // The small "s" takes the word out of the all-capitals exemption. It is accepted because the
    // part before the apostrophe is a known term; the same ending does not rescue "pumpz's".
    QTest::newRow("possessive of a seed term") << QStringLiteral("HAZOP's") << false;
    QTest::newRow("possessive of an unknown word") << QStringLiteral("pumpz's") << true;
    QTest::newRow("unknown contraction") << QStringLiteral("pump'd'x") << true;
    QTest::newRow("non-ASCII unknown") << QStringLiteral("Pümpe") << true;
    QTest::newRow("non-ASCII capitals") << QStringLiteral("ÜBER") << false;
}

void TestSpellEngine::is_misspelled()
{
    QFETCH(QString, word);
    QFETCH(bool, misspelled);
    // No connection and no Hunspell, so a word can be known only through the fixture list or the
    // seed terms.
    SpellEngine engine(Connection(), fixture_sources(write_fixture(dir_)));
    QCOMPARE(engine.is_misspelled(word), misspelled);
    // The second answer comes from the cached verdict and must agree.
    QCOMPARE(engine.is_misspelled(word), misspelled);
}

void TestSpellEngine::is_misspelled_with_the_shipped_dictionaries_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("misspelled");

    QTest::newRow("seed term") << QStringLiteral("hazop") << false;
    QTest::newRow("misspelled seed term") << QStringLiteral("Blowdwn") << true;
    QTest::newRow("common word") << QStringLiteral("Pump") << false;
    QTest::newRow("contraction") << QStringLiteral("don't") << false;
    QTest::newRow("o'clock") << QStringLiteral("o'clock") << false;
    QTest::newRow("British spelling") << QStringLiteral("colour") << false;
    // The missing capital of a name is not reported as a spelling error.
    QTest::newRow("proper noun in lower case") << QStringLiteral("london") << false;
    QTest::newRow("transposed letters") << QStringLiteral("recieve") << true;
    QTest::newRow("typo") << QStringLiteral("presure") << true;
}

void TestSpellEngine::is_misspelled_with_the_shipped_dictionaries()
{
    QFETCH(QString, word);
    QFETCH(bool, misspelled);
    const SpellEngine::Sources sources = SpellEngine::Sources::standard();
    if (const QString missing = missing_shipped_data(sources); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    SpellEngine engine(Connection(), sources);
    engine.wait_for_dictionaries();
    QCOMPARE(engine.is_misspelled(word), misspelled);
    QCOMPARE(engine.is_misspelled(word), misspelled);
    // A flagged word must also get help: at least one suggestion, and no more than the default
    // limit of five.
    if (misspelled) {
        const QStringList suggested = engine.suggestions(word);
        QVERIFY(!suggested.isEmpty());
        QVERIFY(suggested.size() <= 5);
    }
}

// Hunspell's word is decisive, and the frequency list alone counts only from a certain usage
// upwards. The rows walk along that border with words that occur in one source, in both or in
// neither.
void TestSpellEngine::known_words_with_hunspell_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("misspelled");

    QTest::newRow("Hunspell word") << QStringLiteral("pump") << false;
    QTest::newRow("Hunspell word capitalised") << QStringLiteral("Pump") << false;
    // Accepted because the capitalised form "Monday" is listed. The same leniency does not help
    // "iphone" below, since "Iphone" is not how the dictionary writes it.
    QTest::newRow("name in lower case") << QStringLiteral("monday") << false;
    QTest::newRow("name") << QStringLiteral("Monday") << false;
    QTest::newRow("mixed case as typed") << QStringLiteral("iPhone") << false;
    QTest::newRow("mixed case otherwise") << QStringLiteral("iPHone") << true;
    QTest::newRow("mixed case lowered") << QStringLiteral("iphone") << true;
    // The list holds this word one count short of the floor, so it is treated as a typo that
    // merely occurs often in real text. "wellbeing" sits exactly on the floor and is accepted.
    QTest::newRow("list only, below the floor") << QStringLiteral("untill") << true;
    QTest::newRow("list only, below the floor, capitalised") << QStringLiteral("Untill") << true;
    QTest::newRow("list only, at the floor") << QStringLiteral("wellbeing") << false;
    // Its count is three times the floor, so frequency alone would let it pass. It is flagged all
    // the same, as Hunspell knows the form with the apostrophe.
    QTest::newRow("list only, missing apostrophe") << QStringLiteral("dont") << true;
    QTest::newRow("apostrophe in place") << QStringLiteral("don't") << false;
    QTest::newRow("in neither") << QStringLiteral("pumpz") << true;
    QTest::newRow("seed term") << QStringLiteral("blowdown") << false;
    QTest::newRow("plural of a seed term") << QStringLiteral("HAZOPs") << false;
    QTest::newRow("plural of a seed acronym") << QStringLiteral("PSVs") << false;
    // Only one plural "s" is taken off, and only from a term that is not already a plural;
    // otherwise any number of them would be accepted.
    QTest::newRow("second s on a plural seed term") << QStringLiteral("interlockss") << true;
    QTest::newRow("possessive of a list-only word") << QStringLiteral("wellbeing's") << false;
    QTest::newRow("possessive below the floor") << QStringLiteral("untill's") << true;
}

void TestSpellEngine::known_words_with_hunspell()
{
    QFETCH(QString, word);
    QFETCH(bool, misspelled);
    // The counts are derived from the checker's own floor, so the rows keep testing the exact
    // border if that constant is changed.
    const std::map<std::string, quint32> words = {
        {"dont", SpellChecker::listed_floor * 3}, {"pump", 500},
        {"untill", SpellChecker::listed_floor - 1}, {"wellbeing", SpellChecker::listed_floor},
    };
    const QString list = write_list(dir_, QStringLiteral("known.dat"), words);
    const QString hunspell =
        write_hunspell(dir_, {QStringLiteral("pump"), QStringLiteral("Monday"), QStringLiteral("iPhone"),
                              QStringLiteral("don't"), QStringLiteral("until")});
    HunspellChecker probe({hunspell});
    probe.wait_until_loaded();
    if (probe.loaded_count() == 0)
        QSKIP("built without Hunspell");
    SpellEngine engine(Connection(), SpellEngine::Sources{QStringList{list}, QStringList{hunspell}});
    engine.wait_for_dictionaries();
    QCOMPARE(engine.is_misspelled(word), misspelled);
    QCOMPARE(engine.is_misspelled(word), misspelled);
    // Only known words are offered: the list's "untill" never is.
    QVERIFY(!engine.suggestions(QStringLiteral("untll"), 50).contains(QStringLiteral("untill")));
}

void TestSpellEngine::shipped_list_ranks_suggestions_by_usage()
{
    const SpellEngine::Sources sources = SpellEngine::Sources::standard();
    if (const QString missing = missing_shipped_data(sources); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    SpellEngine engine(Connection(), sources);
    QCOMPARE(engine.suggestions(QStringLiteral("Teh")).value(0), QStringLiteral("the"));
    // Seed terms are offered too, after the listed words.
    QVERIFY(engine.suggestions(QStringLiteral("Blowdwn"), 50).contains(QStringLiteral("blowdown")));
    QVERIFY(engine.suggestions(QStringLiteral("presure")).contains(QStringLiteral("pressure")));
    // Case variants of the list are merged, and one-letter fragments other than "a" and "I" are gone.
    QStringList near_x = engine.suggestions(QStringLiteral("xq"), 100);
    // Both letters of "xq" can be edited, one removed and one replaced, so every single-letter
    // word in the list is within reach. "a" and "i" must turn up, and the absence of "t" and "s"
    // shows that they are not in the list.
    QVERIFY(near_x.contains(QStringLiteral("a")));
    QVERIFY(near_x.contains(QStringLiteral("i")));
    QVERIFY(!near_x.contains(QStringLiteral("t")));
    QVERIFY(!near_x.contains(QStringLiteral("s")));
    // removeDuplicates returns how many entries it took out, so 0 means there were none. It
    // changes the list, which is why it comes last.
    QCOMPARE(near_x.removeDuplicates(), 0);
}

void TestSpellEngine::shipped_dictionaries_flag_and_correct_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("correction");

    QTest::newRow("accomodate") << QStringLiteral("accomodate") << QStringLiteral("accommodate");
    QTest::newRow("untill") << QStringLiteral("untill") << QStringLiteral("until");
    QTest::newRow("wierd") << QStringLiteral("wierd") << QStringLiteral("weird");
    QTest::newRow("immediatly") << QStringLiteral("immediatly") << QStringLiteral("immediately");
    QTest::newRow("succesful") << QStringLiteral("succesful") << QStringLiteral("successful");
    QTest::newRow("refered") << QStringLiteral("refered") << QStringLiteral("referred");
    QTest::newRow("recieve") << QStringLiteral("recieve") << QStringLiteral("receive");
    QTest::newRow("presure") << QStringLiteral("presure") << QStringLiteral("pressure");
    QTest::newRow("vlave") << QStringLiteral("vlave") << QStringLiteral("valve");
    QTest::newRow("levle") << QStringLiteral("levle") << QStringLiteral("level");
    // The correction comes from the seed terms and is offered in lower case although the typed
    // word has a capital.
    QTest::newRow("Blowdwn") << QStringLiteral("Blowdwn") << QStringLiteral("blowdown");
}

void TestSpellEngine::shipped_dictionaries_flag_and_correct()
{
    QFETCH(QString, typed);
    QFETCH(QString, correction);
    const SpellEngine::Sources sources = SpellEngine::Sources::standard();
    if (const QString missing = missing_shipped_data(sources); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    SpellEngine engine(Connection(), sources);
    engine.wait_for_dictionaries();
    QVERIFY(engine.is_misspelled(typed));
    QVERIFY(!engine.is_misspelled(correction));
    // value(0) gives an empty string when there are no suggestions, so that case fails the
    // comparison and does not run into an invalid index.
    QCOMPARE(engine.suggestions(typed).value(0), correction);
}

// Each line of the fixture is a misspelling followed by its correction. Three things are required
// of a pair: the first word is flagged, the second is not, and the first is not offered as its own
// correction.
void TestSpellEngine::every_fixture_misspelling_is_flagged()
{
    const SpellEngine::Sources sources = SpellEngine::Sources::standard();
    if (const QString missing = missing_shipped_data(sources); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    SpellEngine engine(Connection(), sources);
    engine.wait_for_dictionaries();
    const QList<QStringList> pairs = read_spelling_fixture(QStringLiteral("misspellings.txt"));
    // A missing part of the file would otherwise go unnoticed, since fewer pairs are easier to
    // satisfy.
    QVERIFY(pairs.size() >= 150);
    QStringList unflagged;
    QStringList unknown_corrections;
    QStringList self_suggested;
    for (const QStringList& pair : pairs) {
        QCOMPARE(pair.size(), 2);
        if (!engine.is_misspelled(pair[0]))
            unflagged << pair[0];
        // The counterpart of the check before it: an engine that flagged everything would catch
        // each misspelling and fail here.
        if (engine.is_misspelled(pair[1]))
            unknown_corrections << pair[1];
        if (engine.suggestions(pair[0]).contains(pair[0]))
            self_suggested << pair[0];
    }
    QVERIFY2(unflagged.isEmpty(), qPrintable(unflagged.join(QLatin1Char(' '))));
    QVERIFY2(unknown_corrections.isEmpty(), qPrintable(unknown_corrections.join(QLatin1Char(' '))));
    QVERIFY2(self_suggested.isEmpty(), qPrintable(self_suggested.join(QLatin1Char(' '))));
}

void TestSpellEngine::odd_words_never_fail()
{
    SpellEngine engine(Connection(), fixture_sources(write_fixture(dir_)));
    const QString huge(1024 * 1024, QLatin1Char('q'));
    QVERIFY(engine.is_misspelled(huge));
    QVERIFY(engine.suggestions(huge).isEmpty());
    // Half a million "é" take two bytes each in UTF-8, so this word exceeds a megabyte once
    // encoded, and its length in bytes differs from its length in characters.
    const QString huge_unicode = QString(512 * 1024, QChar(0x00e9)) + QStringLiteral("x");
    QVERIFY(engine.is_misspelled(huge_unicode));
    QVERIFY(engine.suggestions(huge_unicode).isEmpty());
    // QStringLiteral keeps the embedded null character, so the engine gets a word of three
    // characters and may not stop at the first.
    QVERIFY(engine.is_misspelled(QStringLiteral("a\u0000b")));
    // The tokeniser does not produce a word with a space in it, but a direct caller can pass one.
    // It is looked up whole and is unknown even if its parts were not.
    QVERIFY(engine.is_misspelled(QStringLiteral("two words")));
    // A character outside the list's alphabet costs one edit like any wrong letter.
    QCOMPARE(engine.suggestions(QStringLiteral("pümp")).value(0), QStringLiteral("pump"));
    engine.add_word(huge);
    // Adding the giant word must not make a shorter piece of it known. A hundred times "q" is
    // still no word.
    QVERIFY(engine.is_misspelled(huge.left(100)));
}

void TestSpellEngine::suggestions_are_the_known_words_within_two_edits()
{
    SpellEngine engine(Connection(), fixture_sources(write_fixture(dir_)));
    // Everything within two edits of "flow" except itself, in some order of likelihood.
    const QStringList all = engine.suggestions(QStringLiteral("flow"), 50);
    // The candidates are compared in sorted order, so this check fixes which words are offered and
    // leaves their ranking to the tests on order and cost. "flow" itself is in the list and must
    // not appear.
    QStringList sorted = all;
    sorted.sort();
    const QStringList expected{QStringLiteral("below"), QStringLiteral("blow"), QStringLiteral("blown"),
                               QStringLiteral("flaw"),  QStringLiteral("floe"), QStringLiteral("flows"),
                               QStringLiteral("fly"),   QStringLiteral("glow"), QStringLiteral("low"),
                               QStringLiteral("slow")};
    QCOMPARE(sorted, expected);
    // The call without a number returns the first five of the longer list. A limit only cuts the
    // ranking short and does not change it.
    QCOMPARE(engine.suggestions(QStringLiteral("flow")), all.mid(0, 5));
    // Typed in capitals, the same candidates come back in lower case.
    QCOMPARE(engine.suggestions(QStringLiteral("FLOW"), 3), all.mid(0, 3));
    // Learnt words are candidates too, and count as everyday words.
    engine.add_word(QStringLiteral("flowz"));
    const QStringList with_learnt = engine.suggestions(QStringLiteral("flowx"), 50);
    QCOMPARE(with_learnt.count(QStringLiteral("flowz")), 1);
    QCOMPARE(with_learnt.value(0), QStringLiteral("flowz"));
}

// Each rival is more frequent than the word that was meant, so ranking by frequency alone would
// fail. "presure" is one edit from "pressure" with a count of 2709 and two edits from "pleasure"
// with 4118; the nearer word has to win.
void TestSpellEngine::suggestion_order_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("rival"); // more frequent in the list, offered later

    QTest::newRow("one edit before a frequent two-edit word") << QStringLiteral("presure") << QStringLiteral("pressure")
                                                              << QStringLiteral("pleasure");
    QTest::newRow("ie for ei") << QStringLiteral("recieve") << QStringLiteral("receive") << QStringLiteral("believe");
    QTest::newRow("transposition") << QStringLiteral("vlave") << QStringLiteral("valve") << QStringLiteral("have");
    QTest::newRow("transposition at the end") << QStringLiteral("levle") << QStringLiteral("level")
                                              << QStringLiteral("love");
    QTest::newRow("doubled letter") << QStringLiteral("untill") << QStringLiteral("until") << QStringLiteral("still");
    QTest::newRow("wrong vowel") << QStringLiteral("seperate") << QStringLiteral("separate")
                                 << QStringLiteral("desperate");
    QTest::newRow("capitalised") << QStringLiteral("Presure") << QStringLiteral("pressure") << QStringLiteral("pleasure");
    // "blowdown" is not in the test's list and has no count there, yet one edit must put it ahead
    // of "blown", which is two edits away and listed with 811.
    QTest::newRow("seed term") << QStringLiteral("blowdwn") << QStringLiteral("blowdown") << QStringLiteral("blown");
    QTest::newRow("user word") << QStringLiteral("nozzelset") << QStringLiteral("nozzleset") << QString();
}

void TestSpellEngine::suggestion_order()
{
    QFETCH(QString, typed);
    QFETCH(QString, first);
    QFETCH(QString, rival);
    // Counts in the proportions of the shipped list: each rival is far more common than the word meant.
    const std::map<std::string, quint32> words = {
        {"believe", 31882}, {"blown", 811},      {"desperate", 1497}, {"have", 314232},  {"level", 2633},
        {"love", 56864},    {"lowdown", 55},     {"pleasure", 4118},  {"pressure", 2709}, {"receive", 992},
        {"separate", 700},  {"slowdown", 15},    {"still", 30000},    {"until", 15426},  {"valve", 247},
    };
    SpellEngine engine(Connection(), fixture_sources(write_list(dir_, QStringLiteral("order.dat"), words)));
    // Learnt for each row but needed by the last one, where "nozzelset" has two letters swapped.
    // The suggestion comes back in lower case though the word was added with a capital.
    engine.add_word(QStringLiteral("Nozzleset"));
    QVERIFY(engine.is_misspelled(typed));
    const QStringList suggested = engine.suggestions(typed);
    QCOMPARE(suggested.value(0), first);
    if (!rival.isEmpty()) {
        // The larger limit shows that the rival really is a candidate that lost, even if it ranks
        // below the first five.
        QVERIFY2(engine.suggestions(typed, 50).contains(rival), qPrintable(suggested.join(QLatin1Char(' '))));
        // Seed and learnt words are missing from the map, and their count is taken as 0. The rival
        // is read with at(), so a rival in the data rows must be one of the words above.
        const auto first_count = words.find(first.toStdString());
        QVERIFY(words.at(rival.toStdString()) > (first_count == words.end() ? 0 : first_count->second));
    }
}

// Each row has one typed word and two possible intentions, of which the first must cost less.
// Frequency plays no part here; only the kind and place of the error do.
void TestSpellEngine::typing_errors_are_priced_by_likelihood_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("likelier");
    QTest::addColumn<QString>("rarer");

    QTest::newRow("transposition before two edits") << QStringLiteral("thier") << QStringLiteral("their")
                                                    << QStringLiteral("the");
    QTest::newRow("transposition before an unrelated letter") << QStringLiteral("flwo") << QStringLiteral("flow")
                                                              << QStringLiteral("flaw");
    QTest::newRow("dropped doubled letter before dropped letter") << QStringLiteral("presure")
                                                                  << QStringLiteral("pressure")
                                                                  << QStringLiteral("presumer");
    // Dropping the second "l" of "untill" must be cheaper than replacing "t" by "w", although each
    // is a single edit.
    QTest::newRow("doubled letter before added letter") << QStringLiteral("untill") << QStringLiteral("until")
                                                        << QStringLiteral("unwill");
    QTest::newRow("vowel for vowel before consonant") << QStringLiteral("seperate") << QStringLiteral("separate")
                                                      << QStringLiteral("sederate");
    // "b" and "v" lie side by side on the keyboard, "b" and "k" do not, so the same kind of error
    // gets two prices.
    QTest::newRow("neighbouring key before distant key") << QStringLiteral("valbe") << QStringLiteral("valve")
                                                         << QStringLiteral("valke");
    // The replaced pair is "p" and "o" in both cases, so nothing but the position can make the
    // difference.
    QTest::newRow("first letter is dearer") << QStringLiteral("pump") << QStringLiteral("pumo")
                                            << QStringLiteral("oump");
}

void TestSpellEngine::typing_errors_are_priced_by_likelihood()
{
    QFETCH(QString, typed);
    QFETCH(QString, likelier);
    QFETCH(QString, rarer);
    const std::string t = typed.toStdString();
    // The typed word is the first argument and the intended one the second. An added and a dropped
    // letter are different errors, so the order matters.
    const double likely = typing_error_cost(t, likelier.toStdString());
    const double rare = typing_error_cost(t, rarer.toStdString());
    QVERIFY2(likely < rare, qPrintable(QStringLiteral("%1 vs %2").arg(likely).arg(rare)));
    QVERIFY(likely > 0);
    // Identical words cost exactly nothing, while the check above demands that a real error costs
    // something.
    QCOMPARE(typing_error_cost(t, t), 0.0);
}

void TestSpellEngine::typing_error_cost_of_odd_words()
{
    QCOMPARE(typing_error_cost("", ""), 0.0);
    // Each further letter adds to the cost even when the other word is empty, in both directions.
    QVERIFY(typing_error_cost("", "ab") > typing_error_cost("", "a"));
    QVERIFY(typing_error_cost("ab", "") > typing_error_cost("a", ""));
    // Outside the alphabet a character is simply a wrong one.
    QVERIFY(typing_error_cost("p\x80mp", "pump") < typing_error_cost("p\x80\x80p", "pump"));
    // Very long words are compared in time and memory proportional to their length.
    std::string long_word(200000, 'a');
    // Sets a "b" at each multiple of 7. Index 1001 is 7 * 143 and holds a "b" while 1000 holds an
    // "a", so the swap below really changes the word.
    for (size_t i = 0; i < long_word.size(); i += 7)
        long_word[i] = 'b';
    std::string swapped = long_word;
    std::swap(swapped[1000], swapped[1001]);
    const double cost = typing_error_cost(swapped, long_word);
    // One swap among 200000 letters must stay a small amount, so equal letters may not add to the
    // cost. A full comparison table would need 40 billion cells.
    QVERIFY(cost > 0 && cost < 10);
}

void TestSpellEngine::suggestions_limits_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty word") << QString() << 5 << QStringList();
    // Eight letters that no fixture word comes near: more than two edits would be needed for each
    // of them.
    QTest::newRow("nothing near") << QStringLiteral("zzzzzzzz") << 5 << QStringList();
    QTest::newRow("n = 0") << QStringLiteral("flow") << 0 << QStringList();
    // "pumps" is a candidate as well, as the last row shows; the limit of 1 leaves just the better
    // "pump".
    QTest::newRow("n = 1") << QStringLiteral("pmup") << 1 << QStringList{QStringLiteral("pump")};
    QTest::newRow("fewer than n") << QStringLiteral("valvs") << 5 << QStringList{QStringLiteral("valve")};
    QTest::newRow("transposition is one edit") << QStringLiteral("pmup") << 5
                                               << QStringList{QStringLiteral("pump"), QStringLiteral("pumps")};
}

void TestSpellEngine::suggestions_limits()
{
    QFETCH(QString, word);
    QFETCH(int, n);
    QFETCH(QStringList, expected);
    SpellEngine engine(Connection(), fixture_sources(write_fixture(dir_)));
    QCOMPARE(engine.suggestions(word, n), expected);
}

void TestSpellEngine::trie_finds_exactly_the_words_within_distance_two()
{
    // Random words over a small alphabet, so that many lie close to one another.
    QRandomGenerator random(20260915);
    // The generator above has a fixed seed, so the words and queries are the same on each run and
    // a failure can be repeated.
    std::map<std::string, quint32> words;
    // The upper bound of bounded() is exclusive, hence the + 1. A minimum of 0, as used for the
    // queries, can produce the empty word.
    const auto random_word = [&](int min_length, int max_length) {
        std::string w;
        const int length = random.bounded(min_length, max_length + 1);
        for (int i = 0; i < length; ++i)
            w.push_back("abcde'"[random.bounded(6)]);
        return w;
    };
    // A word drawn twice only gets a new count, so the loop goes on until there are 1500 different
    // ones.
    while (words.size() < 1500)
        words[random_word(1, 8)] = random.bounded(1, 1000);
    std::vector<FrequencyEntry> entries;
    for (const auto& [w, c] : words)
        entries.push_back(FrequencyEntry{w, c});
    // The words take the way through a written file and back, so the trie is built from what the
    // dictionary reads. The size check after it makes sure that no word was lost before the search
    // is tested.
    const QString path = dir_.filePath(QStringLiteral("random.dat"));
    QString error;
    QVERIFY2(FrequencyDictionary::write(path, entries, &error), qPrintable(error));
    FrequencyDictionary dictionary;
    QVERIFY2(dictionary.read(path, &error), qPrintable(error));
    QCOMPARE(dictionary.size(), static_cast<qsizetype>(words.size()));
    SuggestionTrie trie;
    trie.build(dictionary);

    for (int q = 0; q < 150; ++q) {
        const std::string query = random_word(0, 10);
        std::vector<std::string> expected;
        // The expected matches come from measuring the distance to each word, without any
        // shortcut. The map iterates in byte order, so this list is already sorted.
        for (const auto& [w, c] : words) {
            if (osa_distance(query, w) <= 2)
                expected.push_back(w);
        }
        std::vector<std::string> found;
        for (const SuggestionTrie::Match& m : trie.within(query, 2)) {
            QCOMPARE(m.distance, osa_distance(query, m.word));
            // at() throws for a word that was not put in, so an invented match can't slip by.
            QCOMPARE(m.count, words.at(m.word));
            found.push_back(m.word);
        }
        // The trie's matches may come in any order; sorted by bytes they line up with the expected
        // list. Comparing whole lists then catches missing, surplus and repeated words, and the
        // message names the query.
        std::sort(found.begin(), found.end());
        QVERIFY2(found == expected, query.c_str());
    }
}

void TestSpellEngine::add_word_is_learnt_at_once_and_stored_once()
{
    test::TempEnvironment env;
    const Connection db = env.main_db();
    SpellEngine engine(db, fixture_sources(write_fixture(dir_)));
    QVERIFY(engine.is_misspelled(QStringLiteral("Nozzleset")));
    // The surrounding spaces are removed, but the capital is kept for storage: the table later
    // holds "Nozzleset" as it was first typed.
    engine.add_word(QStringLiteral("  Nozzleset "));
    QVERIFY(!engine.is_misspelled(QStringLiteral("nozzleset")));
    QVERIFY(!engine.is_misspelled(QStringLiteral("Nozzleset")));
    QVERIFY(!engine.is_misspelled(QStringLiteral("NOZZLESET")));
    // None of the next four calls may store anything: two are the known word in another case, one
    // is blank and one is empty.
    engine.add_word(QStringLiteral("nozzleset"));
    engine.add_word(QStringLiteral("NOZZLESET"));
    engine.add_word(QStringLiteral("   "));
    engine.add_word(QString());
    QCOMPARE(get_user_dictionary(db), QStringList{QStringLiteral("Nozzleset")});
    QCOMPARE(test::count_rows(db, QStringLiteral("user_dictionary")), 1);
    // Known words are not touched by adding them, and nothing is ever removed.
    engine.add_word(QStringLiteral("Pump"));
    QVERIFY(!engine.is_misspelled(QStringLiteral("pump")));
    // "pump" was already known from the list, yet adding "Pump" stores it beside "Nozzleset",
    // which makes two rows.
    QCOMPARE(get_user_dictionary(db).size(), 2);
}

void TestSpellEngine::user_dictionary_is_loaded_when_built_and_on_handover()
{
    test::TempEnvironment env;
    const Connection db = env.main_db();
    // Stored before an engine exists, so these words can reach it only by being read from the
    // database.
    add_user_dictionary_word(db, QStringLiteral("Flangeset"));
    add_user_dictionary_word(db, QStringLiteral("tieback"));
    const QString path = write_fixture(dir_);

    SpellEngine with_db(db, fixture_sources(path));
    QVERIFY(!with_db.is_misspelled(QStringLiteral("flangeset")));
    QVERIFY(!with_db.is_misspelled(QStringLiteral("Tieback")));

    // Built without a connection, then handed one: its words are known at once.
    SpellEngine later(Connection(), fixture_sources(path));
    // This look-up comes before the handover on purpose of the sequence: a verdict of "unknown"
    // given now has to give way once the database supplies the word.
    QVERIFY(later.is_misspelled(QStringLiteral("Flangeset")));
    later.set_db(db);
    QVERIFY(!later.is_misspelled(QStringLiteral("Flangeset")));
    // Words stored behind the engine's back arrive with an explicit reload.
    add_user_dictionary_word(db, QStringLiteral("Spoolpiece"));
    // The engine does not watch the table, so the new word is still unknown. As with the handover,
    // the negative answer given here must not survive the reload.
    QVERIFY(later.is_misspelled(QStringLiteral("Spoolpiece")));
    later.reload_user_dict();
    QVERIFY(!later.is_misspelled(QStringLiteral("Spoolpiece")));
}

void TestSpellEngine::main_database_without_user_dictionary()
{
    test::TempEnvironment env;
    Connection db = env.main_db();
    // With the table gone, both reading the stored words and adding a new one fail, while the
    // error log in the same database stays usable.
    db.execute_script(QStringLiteral("DROP TABLE user_dictionary"));
    SpellEngine engine(db, fixture_sources(write_fixture(dir_)));
    QVERIFY(engine.is_misspelled(QStringLiteral("Flangex")));
    engine.add_word(QStringLiteral("Flangex"));
    // Learnt for the run even though it could not be stored; both failures are logged.
    QVERIFY(!engine.is_misspelled(QStringLiteral("Flangex")));
    // One add means exactly one failed store. Reading the table may be tried more than once, so
    // the second check only asks for at least one entry.
    QVERIFY(scalar_int(db, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE function = 'add_user_dictionary_word'"))
                .value_or(0) == 1);
    QVERIFY(scalar_int(db, QStringLiteral("SELECT COUNT(*) FROM errorlogs WHERE function = 'get_user_dictionary'"))
                .value_or(0) >= 1);
}

void TestSpellEngine::disabling_silences_checks_but_not_suggestions()
{
    SpellEngine engine(Connection(), fixture_sources(write_fixture(dir_)));
    QVERIFY(engine.enabled());
    QVERIFY(engine.is_misspelled(QStringLiteral("Blowdwn")));
    engine.set_enabled(false);
    QVERIFY(!engine.is_misspelled(QStringLiteral("Blowdwn")));
    QVERIFY(!engine.is_misspelled(QStringLiteral("pumpz")));
    QVERIFY(engine.suggestions(QStringLiteral("pumpz")).contains(QStringLiteral("pump")));
    engine.set_enabled(true);
    // The word is flagged again, so the "correct" answers given while checking was off were not
    // remembered as verdicts.
    QVERIFY(engine.is_misspelled(QStringLiteral("Blowdwn")));
}

// Only a stored "0" turns checking off. An absent setting and an unexpected text such as "off"
// both leave it on.
void TestSpellEngine::spellcheck_enabled_setting_data()
{
    QTest::addColumn<QString>("stored"); // null: no row
    QTest::addColumn<bool>("enabled");

    QTest::newRow("absent") << QString() << true;
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("anything else") << QStringLiteral("off") << true;
}

void TestSpellEngine::spellcheck_enabled_setting()
{
    QFETCH(QString, stored);
    QFETCH(bool, enabled);
    test::TempEnvironment env;
    const Connection db = env.main_db();
    // Removes whatever value the new database may have, so that the row without a stored value
    // really tests the absent setting.
    exec(db, QStringLiteral("DELETE FROM settings WHERE key = 'spellcheck_enabled'"));
    if (!stored.isNull())
        set_setting(db, QStringLiteral("spellcheck_enabled"), stored);
    QCOMPARE(read_spellcheck_enabled(db), enabled);

    // Writing the opposite of what was just read makes sure that the stored value has to change,
    // and the text read back shows that it is kept as "1" or "0".
    store_spellcheck_enabled(db, !enabled);
    QCOMPARE(get_setting(db, QStringLiteral("spellcheck_enabled")),
             std::optional<QString>(enabled ? QStringLiteral("0") : QStringLiteral("1")));
    QCOMPARE(read_spellcheck_enabled(db), !enabled);
}

void TestSpellEngine::nothing_is_loaded_before_first_use()
{
    SpellEngine engine(Connection(), fixture_sources(write_fixture(dir_)));
    QVERIFY(!engine.is_loaded());
    engine.set_enabled(false);
    engine.tokenize(QStringLiteral("some words here"));
    // Filtered and disabled look-ups need no dictionary.
    engine.is_misspelled(QStringLiteral("HAZOP"));
    // The same misspelling is asked twice in this test. With checking off, the answer is given
    // without loading; after it is switched on, the look-up needs the words and loads them.
    engine.is_misspelled(QStringLiteral("Blowdwn"));
    QVERIFY(!engine.is_loaded());
    engine.set_enabled(true);
    engine.is_misspelled(QStringLiteral("Blowdwn"));
    QVERIFY(engine.is_loaded());
}

void TestSpellEngine::get_engine_is_one_per_process()
{
    test::TempEnvironment env;
    const Connection db = env.main_db();
    SpellEngine& first = get_engine();
    // Holds only while nothing earlier in the process has given the shared engine a connection;
    // the other tests here build engines of their own for that reason.
    QVERIFY(first.connection().is_null());
    SpellEngine& second = get_engine(db);
    // Addresses are compared, so it must be the very same engine and not an equal one.
    QCOMPARE(&second, &first);
    QVERIFY(first.connection().same_database(db));
    // Another connection later does not replace the one it has; no connection changes nothing.
    test::TempEnvironment other_env;
    const Connection other = other_env.main_db();
    QCOMPARE(&get_engine(other), &first);
    QVERIFY(first.connection().same_database(db));
    QCOMPARE(&get_engine(), &first);
    QVERIFY(first.connection().same_database(db));
    // Being created and given a database is not a first use; no word has been asked about, so no
    // dictionary was read.
    QVERIFY(!first.is_loaded());
}

void TestSpellEngine::missing_dictionary_file_is_logged_once_and_retried()
{
    test::TempEnvironment env;
    const Connection db = env.main_db();
    const QString path = dir_.filePath(QStringLiteral("later.dat"));
    // The folder is shared by the whole test object, so a file of this name is removed before its
    // absence is tested.
    QFile::remove(path);
    SpellEngine engine(db, fixture_sources(path));
    // Nine calls find no dictionary, and each must fail quietly: nothing is flagged, nothing is
    // suggested and nothing is learnt. One log row for all of them keeps a missing file from
    // flooding the log.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!engine.is_misspelled(QStringLiteral("Blowdwn")));
        QVERIFY(engine.suggestions(QStringLiteral("pumpz")).isEmpty());
        engine.add_word(QStringLiteral("Nozzleset"));
    }
    QVERIFY(!engine.is_loaded());
    QCOMPARE(spell_log_rows(db), 1);
    // Adding was skipped altogether: nothing was stored.
    QCOMPARE(test::count_rows(db, QStringLiteral("user_dictionary")), 0);

    // Once the file is there, the next call builds the checker.
    QCOMPARE(write_fixture(dir_, QStringLiteral("later.dat")), path);
    // The same word was reported as correct three times while there was no dictionary. Now it is
    // flagged, so those answers were not kept.
    QVERIFY(engine.is_misspelled(QStringLiteral("Blowdwn")));
    QVERIFY(engine.is_loaded());
    QCOMPARE(spell_log_rows(db), 1);
}

void TestSpellEngine::damaged_dictionary_files_are_refused_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A valid file is written first and then spoilt in one place per variant, so each refusal has
    // a single cause. The offsets follow the file's layout: version at 8, number of entries at 12,
    // and the first word's length byte at 20 with its letter at 21.
    const QString good_path = write_fixture(dir_, QStringLiteral("good.dat"));
    QFile good_file(good_path);
    QVERIFY(good_file.open(QIODevice::ReadOnly));
    const QByteArray good = good_file.readAll();
    QByteArray wrong_version = good;
    wrong_version[8] = 2;
    QByteArray wrong_count = good;
    // The header no longer agrees with the 25 words that follow.
    wrong_count[12] = static_cast<char>(good[12] + 1);
    QByteArray bad_letter = good;
    bad_letter[21] = 'Z'; // the first word ("a"), right after its length byte
    QByteArray zero_length = good;
    zero_length[20] = 0;

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not ours") << QByteArray("[{\"word\": \"you\", \"count\": 1}]");
    // Three bytes short, so the file ends inside its last entries. The next row is the opposite
    // case, where all entries are intact and one byte is left over.
    QTest::newRow("truncated") << good.left(good.size() - 3);
    QTest::newRow("trailing bytes") << good + QByteArray("x");
    QTest::newRow("wrong version") << wrong_version;
    QTest::newRow("wrong entry count") << wrong_count;
    QTest::newRow("character outside the alphabet") << bad_letter;
    QTest::newRow("zero-length word") << zero_length;
}

void TestSpellEngine::damaged_dictionary_files_are_refused()
{
    QFETCH(QByteArray, bytes);
    FrequencyDictionary dictionary;
    QString error;
    QVERIFY(!dictionary.parse(bytes, &error));
    QVERIFY(!error.isEmpty());
    // A refused file leaves the dictionary empty, even when the damage comes after entries that
    // could be read.
    QCOMPARE(dictionary.size(), 0);

    // The engine on such a file: nothing misspelled, one log line, no crash.
    test::TempEnvironment env;
    const Connection db = env.main_db();
    // The same bytes now go through a file on disk, to test the engine's response to the refusal
    // as well as the parser's.
    const QString path = dir_.filePath(QStringLiteral("damaged.dat"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    SpellEngine engine(db, fixture_sources(path));
    QVERIFY(!engine.is_misspelled(QStringLiteral("Blowdwn")));
    QVERIFY(!engine.is_misspelled(QStringLiteral("pumpz")));
    // Three calls have met the damaged file by now, and the log may still hold only one row.
    QVERIFY(engine.suggestions(QStringLiteral("pumpz")).isEmpty());
    QCOMPARE(spell_log_rows(db), 1);
}

void TestSpellEngine::word_table_keeps_every_word_through_growth()
{
    WordTable table;
    // Each word gets its own count, from 1 to 20000, so the check below notices a value that ended
    // up with the wrong word while the table grew.
    for (int i = 0; i < 20000; ++i)
        QVERIFY(table.add(QStringLiteral("w%1").arg(i).toStdString(), WordTable::Listed, static_cast<quint32>(i + 1)));
    QCOMPARE(table.size(), size_t(20000));
    for (int i = 0; i < 20000; ++i) {
        const auto value = table.find(QStringLiteral("w%1").arg(i).toStdString());
        QVERIFY(value.has_value());
        QCOMPARE(value->count, static_cast<quint32>(i + 1));
    }
    // The first number that was not added. The empty word is no entry either: it can't be found,
    // and add() refuses it.
    QVERIFY(!table.find("w20000").has_value());
    QVERIFY(!table.find("").has_value());
    QVERIFY(!table.add("", WordTable::Learnt));
    // A cached "unknown" verdict gives way when the word is learnt.
    QVERIFY(table.add("zzq", WordTable::Rejected));
    QCOMPARE(table.find("zzq")->flags, quint8(WordTable::Rejected));
    QVERIFY(table.add("zzq", WordTable::Learnt));
    // The flags must equal Learnt exactly, so the rejection is replaced and not merely joined by
    // the new flag.
    QCOMPARE(table.find("zzq")->flags, quint8(WordTable::Learnt));
    // The 20000 words and "zzq", which counts once although it was added twice.
    QCOMPARE(table.size(), size_t(20001));
}

TOLVANE_TEST_GUILESS_MAIN(TestSpellEngine)
#include "test_spell_engine.moc"
