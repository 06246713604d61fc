#include "hunspell_checker.h"

#include <QCoreApplication>
#include <QFileInfo>

#if defined(TOLVANE_HAVE_HUNSPELL)
#include <hunspell.hxx>
#endif

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tolvane {

struct HunspellChecker::Dictionary
{
    QString base;
#if defined(TOLVANE_HAVE_HUNSPELL)
    std::unique_ptr<Hunspell> speller;
    bool utf8 = true;
#endif
};

// What the loading thread and the checker share. The thread hands its dictionaries over and calls
// the ready callback under the lock, so once the checker has let go (abandoned) nothing reaches it.
struct HunspellChecker::Loader
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    std::vector<std::unique_ptr<Dictionary>> loaded;
    std::function<void()> ready;
};

namespace {

// Loaders whose ready callback may still run. Ready callbacks post to the application object, so
// they are dropped as soon as the application begins to go down, before it is gone.
std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::weak_ptr<void>>& registry()
{
    static std::vector<std::weak_ptr<void>> loaders;
    return loaders;
}

} // namespace

HunspellChecker::HunspellChecker(const QStringList& dictionaries) : bases_(dictionaries) {}

HunspellChecker::~HunspellChecker()
{
    // The loading thread finishes on its own and frees what it loaded; nobody waits for it.
    if (loader_) {
        const std::lock_guard lock(loader_->mutex);
        loader_->abandoned = true;
        loader_->ready = nullptr;
    }
}

void HunspellChecker::_drop_ready_callbacks()
{
    const std::lock_guard registry_lock(registry_mutex());
    for (const std::weak_ptr<void>& entry : registry())
        if (const auto loader = std::static_pointer_cast<Loader>(entry.lock())) {
            const std::lock_guard lock(loader->mutex);
            loader->ready = nullptr;
        }
    registry().clear();
}

void HunspellChecker::start_loading()
{
    if (started_)
        return;
    started_ = true;
    if (bases_.isEmpty()) {
        loaded_ = true; // nothing to wait for
        return;
    }
    loader_ = std::make_shared<Loader>();
    loader_->ready = ready_callback_;
    if (ready_callback_ && QCoreApplication::instance()) {
        const std::lock_guard registry_lock(registry_mutex());
        std::vector<std::weak_ptr<void>>& loaders = registry();
        if (loaders.empty())
            qAddPostRoutine(&HunspellChecker::_drop_ready_callbacks);
        std::erase_if(loaders, [](const std::weak_ptr<void>& entry) { return entry.expired(); });
        loaders.push_back(loader_);
    }
    std::thread([loader = loader_, bases = bases_] {
        std::vector<std::unique_ptr<Dictionary>> loaded;
        for (const QString& base : bases) {
            auto d = std::make_unique<Dictionary>();
            d->base = base;
            _load(*d);
            loaded.push_back(std::move(d));
        }
        const std::lock_guard lock(loader->mutex);
        if (loader->abandoned)
            return; // freed here, with `loaded`
        loader->loaded = std::move(loaded);
        loader->done = true;
        loader->finished.notify_all();
        if (loader->ready)
            loader->ready();
    }).detach();
}

void HunspellChecker::_take_loaded()
{
    dictionaries_ = std::move(loader_->loaded);
    loaded_ = true;
    for (const auto& d : dictionaries_) {
#if defined(TOLVANE_HAVE_HUNSPELL)
        if (!d->speller)
            failures_ << d->base;
#else
        failures_ << d->base;
#endif
    }
}

bool HunspellChecker::is_loaded()
{
    if (loaded_)
        return true;
    if (!started_)
        return false;
    const std::lock_guard lock(loader_->mutex);
    if (!loader_->done)
        return false;
    _take_loaded();
    return true;
}

void HunspellChecker::wait_until_loaded()
{
    start_loading();
    if (loaded_)
        return;
    std::unique_lock lock(loader_->mutex);
    loader_->finished.wait(lock, [this] { return loader_->done; });
    _take_loaded();
}

int HunspellChecker::loaded_count() const
{
    int n = 0;
#if defined(TOLVANE_HAVE_HUNSPELL)
    for (const auto& d : dictionaries_)
        n += d->speller ? 1 : 0;
#endif
    return n;
}

bool HunspellChecker::_load(Dictionary& dictionary)
{
#if defined(TOLVANE_HAVE_HUNSPELL)
    const QString aff = dictionary.base + QStringLiteral(".aff");
    const QString dic = dictionary.base + QStringLiteral(".dic");
    // Hunspell itself only complains on standard error about missing files.
    if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile())
        return false;
    dictionary.speller = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    const QString encoding = QString::fromStdString(dictionary.speller->get_dict_encoding()).toUpper();
    dictionary.utf8 = encoding == QStringLiteral("UTF-8") || encoding == QStringLiteral("UTF8");
    return true;
#else
    Q_UNUSED(dictionary);
    return false;
#endif
}

std::optional<HunspellChecker::Form> HunspellChecker::lookup(const QString& word)
{
    start_loading();
    if (!is_loaded())
        return std::nullopt;
#if defined(TOLVANE_HAVE_HUNSPELL)
    if (word.isEmpty())
        return Form::Unknown;
    QString capitalised = word;
    capitalised[0] = capitalised[0].toUpper();
    bool ascii = true;
    for (const QChar c : word)
        ascii = ascii && c.unicode() < 0x80;
    const std::string written = word.toStdString();
    const std::string upper_first = capitalised.toStdString();
    bool proper = false;
    for (const auto& d : dictionaries_) {
        if (!d->speller)
            continue;
        // Dictionaries in a legacy 8-bit encoding are only asked about plain ASCII words.
        if (!d->utf8 && !ascii)
            continue;
        if (d->speller->spell(written))
            return Form::AsWritten;
        if (!proper && capitalised != word && d->speller->spell(upper_first))
            proper = true;
    }
    return proper ? Form::Capitalised : Form::Unknown;
#else
    Q_UNUSED(word);
    return Form::Unknown;
#endif
}

} // namespace tolvane
