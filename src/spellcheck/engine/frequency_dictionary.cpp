/*
 * Writes and reads the binary word-frequency file. Writing sorts and checks the entries, builds
 * the whole file in memory and only then touches the disk. Reading loads all bytes and hands them
 * to the parser, which checks the header and then walks the entries once, recording offset, length
 * and count for each. The words are not copied: lookups return views into the retained file bytes,
 * so those bytes and the item list are replaced and cleared together.
 */
#include "frequency_dictionary.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

constexpr char magic[] = "TLVFREQ\n";
// Leaves out the terminating zero of the literal, which is not stored. The magic is 8 bytes, and
// three 4-byte numbers bring the header to 20.
constexpr qsizetype magic_size = sizeof(magic) - 1;
constexpr qsizetype header_size = magic_size + 3 * 4;

// Writer and reader share this test, so a word accepted by one passes the other. It compares bytes
// directly and does not depend on the locale.
bool is_word_byte(char c)
{
    return (c >= 'a' && c <= 'z') || c == '\'';
}

void put_u32(QByteArray& out, quint32 value)
{
    // Shifting puts the low byte first whatever the byte order of the machine: 258 becomes 02 01
    // 00 00.
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xffu));
}

quint32 get_u32(const char* p)
{
    quint32 value = 0;
    // The cast to unsigned char matters where char is signed: without it a byte of 0x80 or more
    // would be sign-extended and set the higher bits.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<quint32>(static_cast<unsigned char>(p[i])) << (8 * i);
    return value;
}

// Seven bits per byte, lowest group first, with the top bit set while more follow. 300 becomes AC
// 02, and a 32-bit value takes at most five bytes.
void put_varint(QByteArray& out, quint32 value)
{
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7fu) | 0x80u));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

} // namespace

bool FrequencyDictionary::write(const QString& path, std::vector<FrequencyEntry> entries, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Strings compare as unsigned bytes, the same order the parser insists on. The vector was
    // taken by value, so the caller's list keeps its order.
    std::sort(entries.begin(), entries.end(),
              [](const FrequencyEntry& a, const FrequencyEntry& b) { return a.word < b.word; });
    QByteArray body;
    body.reserve(static_cast<qsizetype>(entries.size()) * 12);
    for (size_t i = 0; i < entries.size(); ++i) {
        const FrequencyEntry& e = entries[i];
        const QString shown = QString::fromStdString(e.word);
        if (e.word.empty() || e.word.size() > static_cast<size_t>(max_word_length))
            return fail(QStringLiteral("word of unsupported length: \"%1\"").arg(shown));
        if (!std::all_of(e.word.begin(), e.word.end(), is_word_byte))
            return fail(QStringLiteral("word with a character outside a-z and apostrophe: \"%1\"").arg(shown));
        if (e.count == 0)
            return fail(QStringLiteral("word with a zero count: \"%1\"").arg(shown));
        // Sorting has put equal words side by side, so checking the previous entry finds every
        // duplicate.
        if (i > 0 && entries[i - 1].word == e.word)
            return fail(QStringLiteral("duplicate word: \"%1\"").arg(shown));
        body.append(static_cast<char>(e.word.size()));
        body.append(e.word.data(), static_cast<qsizetype>(e.word.size()));
        put_varint(body, e.count);
    }
    QByteArray file(magic, magic_size);
    put_u32(file, format_version);
    put_u32(file, static_cast<quint32>(entries.size()));
    put_u32(file, static_cast<quint32>(body.size()));
    file.append(body);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
    // A failed write needs no check of its own: QSaveFile remembers it and commit() then returns
    // false, leaving an existing file as it was.
    out.write(file);
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
    return true;
}

bool FrequencyDictionary::read(const QString& path, QString* error)
{
    // Cleared before opening, so a file that cannot be opened also leaves the dictionary empty.
    data_.clear();
    items_.clear();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, in.errorString());
        return false;
    }
    const QByteArray bytes = in.readAll();
    QString why;
    if (!parse(bytes, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

bool FrequencyDictionary::parse(const QByteArray& bytes, QString* error)
{
    data_.clear();
    items_.clear();
    // Entries may already have been stored when a later one proves bad, so each failure drops them
    // all.
    auto fail = [&](const QString& why) {
        data_.clear();
        items_.clear();
        if (error)
            *error = why;
        return false;
    };
    if (bytes.size() < header_size || std::memcmp(bytes.constData(), magic, magic_size) != 0)
        return fail(QStringLiteral("not a word-frequency data file"));
    const char* p = bytes.constData() + magic_size;
    const quint32 version = get_u32(p);
    const quint32 entry_count = get_u32(p + 4);
    const quint32 body_size = get_u32(p + 8);
    if (version != format_version)
        return fail(QStringLiteral("unsupported format version %1").arg(version));
    if (static_cast<qsizetype>(body_size) != bytes.size() - header_size)
        return fail(QStringLiteral("truncated or oversized file"));
    // Each entry takes at least three bytes, which bounds the count before anything is allocated.
    if (static_cast<quint64>(entry_count) * 3 > body_size)
        return fail(QStringLiteral("entry count does not fit the file"));

    // Offsets count from the start of the file, header included: the first length byte is at 20
    // and the first word at 21.
    data_ = bytes;
    items_.reserve(entry_count);
    const char* base = data_.constData();
    qsizetype pos = header_size;
    const qsizetype end = data_.size();
    std::string_view previous;
    for (quint32 n = 0; n < entry_count; ++n) {
        if (pos >= end)
            return fail(QStringLiteral("entry %1 is cut off").arg(n));
        const auto length = static_cast<unsigned char>(base[pos++]);
        // Comparing with the bytes that remain keeps the word inside the buffer before a view of
        // it is made.
        if (length == 0 || end - pos < length)
            return fail(QStringLiteral("entry %1 has a bad length").arg(n));
        const std::string_view word(base + pos, length);
        if (!std::all_of(word.begin(), word.end(), is_word_byte))
            return fail(QStringLiteral("entry %1 has a character outside a-z and apostrophe").arg(n));
        // Strictly ascending order rules out repeats as well, so index order is byte order.
        if (n > 0 && !(previous < word))
            return fail(QStringLiteral("entry %1 is out of order or repeated").arg(n));
        const auto offset = static_cast<quint32>(pos);
        pos += length;
        quint64 count = 0;
        int shift = 0;
        for (;;) {
            // Shifts 0 to 28 allow five bytes; a sixth is refused. Five groups hold 35 bits, hence
            // the 64-bit sum and the range check after the loop.
            if (pos >= end || shift > 28)
                return fail(QStringLiteral("entry %1 has a bad count").arg(n));
            const auto byte = static_cast<unsigned char>(base[pos++]);
            count |= static_cast<quint64>(byte & 0x7fu) << shift;
            shift += 7;
            if (!(byte & 0x80u))
                break;
        }
        if (count == 0 || count > 0xffffffffu)
            return fail(QStringLiteral("entry %1 has a bad count").arg(n));
        items_.push_back(Item{offset, static_cast<quint32>(count), length});
        previous = word;
    }
    if (pos != end)
        return fail(QStringLiteral("unexpected bytes after the last entry"));
    return true;
}

// The index must lie between 0 and size() - 1; it is not checked. The view is valid only until the
// next read or parse, or until the dictionary is destroyed.
std::string_view FrequencyDictionary::word(qsizetype index) const
{
    const Item& item = items_[static_cast<size_t>(index)];
    return std::string_view(data_.constData() + item.offset, item.length);
}

} // namespace tolvane
