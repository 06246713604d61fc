#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

// Hunspell dictionaries consulted in order. Loading both takes a few hundred milliseconds on a busy
// machine, so they load on a worker thread started by start_loading(); until they are ready knows()
// cannot tell, and typing never waits for them. Without Hunspell in the build, or without its
// files, it knows nothing.
class HunspellChecker
{
public:
    // Each entry is a dictionary's path without extension (".aff" and ".dic" are added).
    explicit HunspellChecker(const QStringList& dictionaries);
    ~HunspellChecker();
    HunspellChecker(const HunspellChecker&) = delete;
    HunspellChecker& operator=(const HunspellChecker&) = delete;

    // Called on the worker thread once the dictionaries are loaded; set it before start_loading().
    void set_ready_callback(std::function<void()> callback) { ready_callback_ = std::move(callback); }
    // Starts loading every dictionary on a worker thread; later calls do nothing.
    void start_loading();
    // Blocks until the dictionaries are loaded (tools and tests that need settled verdicts).
    void wait_until_loaded();
    bool is_loaded();

    // How a dictionary accepts a word.
    enum class Form {
        Unknown,     // in no form
        AsWritten,   // exactly as given
        Capitalised, // only with a capital first letter (proper nouns: "monday" is known as "Monday")
    };

    // The first dictionary's answer that accepts the word as written or, failing that, capitalised;
    // nullopt while the dictionaries are still loading.
    std::optional<Form> lookup(const QString& word);

    // Dictionaries whose files could not be loaded.
    QStringList failures() const { return failures_; }
    int loaded_count() const;

private:
    struct Dictionary;
    struct Loader;
    static bool _load(Dictionary& dictionary);
    static void _drop_ready_callbacks();
    void _take_loaded();

    QStringList bases_;
    std::vector<std::unique_ptr<Dictionary>> dictionaries_;
    // Shared with the loading thread, which is never waited for when the checker goes: a program
    // closed while the dictionaries still load ends at once.
    std::shared_ptr<Loader> loader_;
    std::function<void()> ready_callback_;
    bool started_ = false;
    bool loaded_ = false;
    QStringList failures_;
};

} // namespace tolvane
