#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One word of the English word-frequency list with the number of times it occurs in the corpus.
struct FrequencyEntry
{
    std::string word;
    quint32 count = 0;
};

// The compact data file of the word-frequency list ("en_frequency.dat"), written at build time and
// read on the spell checker's first use. Layout, little-endian:
//   "TLVFREQ\n", u32 format version (1), u32 entry count, u32 byte size of the entries that follow;
//   per entry, in strictly ascending byte order of the words: u8 length, the word (lower-case
//   ASCII letters and apostrophes), the count as an unsigned LEB128 number (at least 1).
// The reader checks every field, so a damaged or truncated file is refused rather than half-used.
class FrequencyDictionary
{
public:
    static constexpr quint32 format_version = 1;
    static constexpr qsizetype max_word_length = 255;

    // Sorts the entries and writes them; refuses duplicates, empty or over-long words, characters
    // outside [a-z'] and zero counts. The file is replaced atomically.
    static bool write(const QString& path, std::vector<FrequencyEntry> entries, QString* error);

    // Loads a whole file; on failure the dictionary is left empty and *error says why.
    bool read(const QString& path, QString* error);
    bool parse(const QByteArray& bytes, QString* error);

    qsizetype size() const { return static_cast<qsizetype>(items_.size()); }
    std::string_view word(qsizetype index) const;
    quint32 count(qsizetype index) const { return items_[static_cast<size_t>(index)].count; }

private:
    struct Item
    {
        quint32 offset;
        quint32 count;
        quint8 length;
    };

    QByteArray data_;
    std::vector<Item> items_;
};

} // namespace tolvane
