/*
 * Answers whether a word is misspelt and what to offer instead, building the checker behind it
 * only when a question first needs it. That first use picks the data files, loads the frequency
 * list, learns the process terms and the user's words, and then starts Hunspell on a worker
 * thread. Until Hunspell is ready, words without a verdict pass as correct, and a queued call on
 * the event loop then tells the owner that text can be checked again. The database connection may
 * arrive later than the engine, and user words are learnt once both it and the checker exist.
 */
#include "spell_engine.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/db_operations/settings.h"
#include "core/db_operations/user_dictionary.h"
#include "core/error_log.h"
#include "core/paths.h"
#include "spell_checker.h"
#include "spell_tokenizer.h"
#include "word_list_file.h"

#include <QFileInfo>

#include <algorithm>

namespace tolvane {

namespace {

const QString unit = QStringLiteral("SpellEngine");
const QString data_file = QStringLiteral("assets/dictionaries/en_frequency.dat");
const QString terms_file = QStringLiteral("assets/spelling/process_terms.txt");

} // namespace

SpellEngine::Sources SpellEngine::Sources::standard()
{
    Sources sources;
    sources.frequency_files << resource_path(data_file);
#if defined(TOLVANE_SPELL_DATA_FILE)
    sources.frequency_files << QStringLiteral(TOLVANE_SPELL_DATA_FILE);
#endif
    QStringList folders{resource_path(QStringLiteral("assets/dictionaries"))};
#if defined(TOLVANE_HUNSPELL_DIR)
    folders << QStringLiteral(TOLVANE_HUNSPELL_DIR);
#endif
    // Each language is searched for separately, so en_US may come from the first folder and en_GB
    // from the second. A folder counts only if it holds both files of the pair.
    for (const char* name : {"en_US", "en_GB"}) {
        QString chosen;
        for (const QString& folder : folders) {
            const QString base = folder + QLatin1Char('/') + QLatin1String(name);
            if (QFileInfo(base + QStringLiteral(".aff")).isFile() && QFileInfo(base + QStringLiteral(".dic")).isFile()) {
                chosen = base;
                break;
            }
        }
        if (!chosen.isEmpty())
            sources.hunspell_dictionaries << chosen;
    }
    sources.term_files << resource_path(terms_file);
    return sources;
}

SpellEngine::SpellEngine(const Connection& connection)
    : connection_(connection)
{
}

// Sources given here are used as they are; the other constructor leaves them empty, which makes
// the first use fall back to the standard ones.
SpellEngine::SpellEngine(const Connection& connection, Sources sources)
    : connection_(connection)
    , sources_(std::move(sources))
{
}

SpellEngine::~SpellEngine() = default;

void SpellEngine::set_db(const Connection& connection)
{
    // Without a checker there is nothing to teach yet: _ensure_checker() reads the user's words
    // itself once it has built one.
    connection_ = connection;
    if (checker_)
        reload_user_dict();
}

QList<SpellToken> SpellEngine::tokenize(const QString& text)
{
    return tokenize_spelling(text);
}

bool SpellEngine::_ensure_checker()
{
    if (checker_)
        return true;
    // Resolved at first use, not at construction, so the asset folder in force then is the one used.
    if (!sources_)
        sources_ = Sources::standard();

    // The first existing candidate wins. When none exists, nothing is remembered as failed, so a
    // file installed later is found by the next call.
    QString file;
    for (const QString& candidate : sources_->frequency_files) {
        if (QFileInfo(candidate).isFile()) {
            file = candidate;
            break;
        }
    }
    QString error;
    if (file.isEmpty()) {
        error = QStringLiteral("Spelling dictionary not found (looked for %1); spell checking is off until it is "
                               "installed")
                    .arg(sources_->frequency_files.join(QStringLiteral(", ")));
    } else {
        const QFileInfo info(file);
        // A file that failed to load is not parsed again for every word; a changed size or
        // modification time earns it another try.
        const bool unchanged_failure =
            file == failed_file_ && info.size() == failed_size_ && info.lastModified() == failed_modified_;
        if (unchanged_failure)
            return false;
        checker_ = SpellChecker::load(file, sources_->hunspell_dictionaries, &error);
        if (!checker_) {
            failed_file_ = file;
            failed_size_ = info.size();
            failed_modified_ = info.lastModified();
            error = QStringLiteral("Spelling dictionary could not be loaded: %1").arg(error);
        }
    }
    if (!checker_) {
        // Checks come word by word, so the failure is logged once, not for each of them.
        if (!failure_logged_) {
            failure_logged_ = true;
            log_error(connection_, unit, QStringLiteral("_ensure_checker"), error);
        }
        return false;
    }
    _learn_term_files();
    if (!connection_.is_null())
        reload_user_dict();
    // Hunspell widens the known words; it loads on a worker thread, which reports back through the
    // event loop (when there is one) so that nothing typed meanwhile stays unchecked.
    if (QCoreApplication::instance()) {
        std::weak_ptr<int> alive = alive_;
        // Must be set before start_loading(), which copies the callback for the worker thread.
        checker_->hunspell().set_ready_callback([this, alive] {
            // The worker calls this while holding the loader's lock, which is_loaded() also takes,
            // so the work is queued instead of done here. The engine may be gone by the time it
            // runs, hence the alive test.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive] {
                    if (!alive.expired())
                        _dictionaries_ready();
                },
                Qt::QueuedConnection);
        });
    }
    checker_->hunspell().start_loading();
    return true;
}

void SpellEngine::_learn_term_files()
{
    if (sources_->term_files.isEmpty())
        return;
    const auto file = std::find_if(sources_->term_files.cbegin(), sources_->term_files.cend(),
                                   [](const QString& f) { return QFileInfo(f).isFile(); });
    QString error;
    std::optional<QStringList> words;
    if (file == sources_->term_files.cend())
        error = QStringLiteral("Process word list not found (looked for %1); its words are flagged as misspelt")
                    .arg(sources_->term_files.join(QStringLiteral(", ")));
    else
        words = read_word_list_file(*file, &error);
    // A missing or unreadable term list is logged but leaves the checker in use.
    if (!words) {
        log_error(connection_, unit, QStringLiteral("_learn_term_files"), error);
        return;
    }
    for (const QString& word : *words)
        checker_->learn_term(word);
}

void SpellEngine::_dictionaries_ready()
{
    // is_loaded() also moves the finished dictionaries into the checker.
    if (!checker_ || !checker_->hunspell().is_loaded())
        return;
    if (on_dictionaries_loaded_)
        on_dictionaries_loaded_();
}

void SpellEngine::wait_for_dictionaries()
{
    if (_ensure_checker())
        checker_->hunspell().wait_until_loaded();
}

bool SpellEngine::is_misspelled(const QString& word)
{
    // These tests come first so that switched-off checking or an uncheckable word never triggers
    // loading.
    if (!enabled_ || word.isEmpty())
        return false;
    if (!is_checkable_word(word))
        return false;
    if (!_ensure_checker())
        return false;
    return !checker_->knows(word);
}

QStringList SpellEngine::suggestions(const QString& word, int n)
{
    if (word.isEmpty() || n <= 0)
        return {};
    if (!_ensure_checker())
        return {};
    return checker_->suggestions(word, n);
}

void SpellEngine::add_word(const QString& word)
{
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty())
        return;
    if (!_ensure_checker())
        return;
    // The checker keeps the word in lower case, while the database call gets it as typed. Without
    // a connection it is known only as long as this checker lives.
    checker_->learn(trimmed);
    if (!connection_.is_null())
        add_user_dictionary_word(connection_, trimmed);
}

void SpellEngine::reload_user_dict()
{
    if (!checker_ || connection_.is_null())
        return;
    // This only adds words, and learning one again does no harm.
    for (const QString& word : get_user_dictionary(connection_))
        checker_->learn(word);
}

SpellEngine& get_engine(const Connection& connection)
{
    static SpellEngine engine(connection);
    // The first real connection is adopted and later ones are ignored here; changing it afterwards
    // takes set_db().
    if (!connection.is_null() && engine.connection().is_null())
        engine.set_db(connection);
    return engine;
}

bool read_spellcheck_enabled(const Connection& connection)
{
    if (connection.is_null())
        return true;
    // Only the exact text "0" switches checking off; any other value, an empty one included, reads
    // as on.
    return get_setting(connection, QStringLiteral("spellcheck_enabled")) != QStringLiteral("0");
}

void store_spellcheck_enabled(const Connection& connection, bool enabled)
{
    set_setting(connection, QStringLiteral("spellcheck_enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace tolvane
