#include "hunspell_checker.h"

#include <QFileInfo>

#if defined(TOLVANE_HAVE_HUNSPELL)
#include <hunspell.hxx>
#endif

#include <string>

namespace tolvane {

struct HunspellChecker::Dictionary
{
    QString base;
#if defined(TOLVANE_HAVE_HUNSPELL)
    std::unique_ptr<Hunspell> speller;
    bool utf8 = true;
#endif
};

HunspellChecker::HunspellChecker(const QStringList& dictionaries) : bases_(dictionaries) {}

HunspellChecker::~HunspellChecker()
{
    // The worker owns nothing of ours; let it finish so its dictionaries are freed with us.
    if (loading_.valid())
        loading_.wait();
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
    const QStringList bases = bases_;
    loading_ = std::async(std::launch::async, [bases, ready = ready_callback_] {
        std::vector<std::unique_ptr<Dictionary>> loaded;
        for (const QString& base : bases) {
            auto d = std::make_unique<Dictionary>();
            d->base = base;
            _load(*d);
            loaded.push_back(std::move(d));
        }
        if (ready)
            ready();
        return loaded;
    });
}

void HunspellChecker::_take_loaded()
{
    dictionaries_ = loading_.get();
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
    if (!started_ || loading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    _take_loaded();
    return true;
}

void HunspellChecker::wait_until_loaded()
{
    start_loading();
    if (!loaded_)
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
