#pragma once

#include "core/connection.h"
#include "spell_token.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class SpellChecker;

// The process-wide spell engine behind every spell-checking widget: splits text into checkable
// words, tells misspelled words, proposes corrections and learns words the user adds. Hunspell, the
// seed terms, the shipped process-industry word list, the user dictionary of the main database and
// the commoner words of the English word-frequency list count as known words; suggestions are ranked by how likely the
// user meant them. The checker is built on first use, never at start-up. GUI thread only.
class SpellEngine final
{
public:
    // Where the dictionaries come from. Each frequency file is tried in order; each Hunspell entry is
    // a dictionary path without extension. The first of the term files that exists is a word list of
    // the trade, learnt beside the seed terms.
    struct Sources
    {
        QStringList frequency_files;
        QStringList hunspell_dictionaries;
        QStringList term_files{};

        // The installed data file, then the one in the build tree; Hunspell's en_US and en_GB from
        // the program's assets or the system; the process-industry word list from the assets.
        static Sources standard();
    };

    explicit SpellEngine(const Connection& connection = Connection());
    SpellEngine(const Connection& connection, Sources sources);
    ~SpellEngine();
    Q_DISABLE_COPY_MOVE(SpellEngine)

    const Connection& connection() const { return connection_; }
    // Takes the connection; with the checker built, its user words are loaded at once.
    void set_db(const Connection& connection);

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool is_loaded() const { return checker_ != nullptr; }
    // Builds the checker if needed and waits for the dictionaries that load in the background, for
    // callers that need settled verdicts (tools, tests). Interactive code never waits.
    void wait_for_dictionaries();
    // Called on the GUI thread when the dictionaries that load in the background are ready, so that
    // words typed meanwhile can be checked again (the main window re-highlights everything).
    void set_on_dictionaries_loaded(std::function<void()> callback) { on_dictionaries_loaded_ = std::move(callback); }

    static QList<SpellToken> tokenize(const QString& text);
    bool is_misspelled(const QString& word);
    QStringList suggestions(const QString& word, int n = 5);
    void add_word(const QString& word);
    void reload_user_dict();

private:
    bool _ensure_checker();
    void _learn_term_files();
    void _dictionaries_ready();

    Connection connection_;
    std::optional<Sources> sources_;
    std::unique_ptr<SpellChecker> checker_;
    bool enabled_ = true;
    bool failure_logged_ = false;
    std::function<void()> on_dictionaries_loaded_;
    // Lets a notification queued by the loading thread notice that this engine is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The data file that last failed to load and its state then, so an unchanged broken file is not
    // parsed again on every call.
    QString failed_file_;
    qint64 failed_size_ = -1;
    QDateTime failed_modified_;
};

// The engine of the process, created on the first call. A later call with a connection while the
// engine has none hands the connection over; calls without one leave the engine as it is.
SpellEngine& get_engine(const Connection& connection = Connection());

// The main database's "spellcheck_enabled" setting: on unless it is exactly "0".
bool read_spellcheck_enabled(const Connection& connection);
void store_spellcheck_enabled(const Connection& connection, bool enabled);

} // namespace tolvane
