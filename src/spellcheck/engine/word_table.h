#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// An open-addressing hash table (linear probing, at most three quarters full) from lower-case words
// (UTF-8 bytes) to what the spell checker knows about them. Keys live in one arena and slots are 16
// bytes, so a look-up is one hash and, as a rule, one cache line. Words are only ever added.
class WordTable
{
public:
    enum Flag : quint8 {
        Listed = 1, // in the word-frequency list (count > 0); not by itself a known word
        Learnt = 2, // a seed term, a user-dictionary word or a word added during the run
        Accepted = 4, // judged known by the slower checks (Hunspell, possessives, the list), cached
        Rejected = 8, // judged unknown by the slower checks, cached
        Proper = 16, // accepted by Hunspell only with a capital first letter (a name)
        Term = 32, // in the shipped process-industry word list
    };
    static constexpr quint8 known_flags = Learnt | Accepted | Term;
    static constexpr size_t max_key_length = 0xffff;

    struct Value
    {
        quint32 count = 0;
        quint8 flags = 0;
    };

    // FNV-1a over the bytes; incremental use: h = mix(h, byte) from offset_basis.
    static constexpr quint64 offset_basis = 14695981039346656037ull;
    static constexpr quint64 mix(quint64 h, unsigned char byte) { return (h ^ byte) * 1099511628211ull; }
    static quint64 hash(std::string_view key);

    // Room for this many words holding this many key bytes in all, without growing.
    void reserve(size_t words, size_t key_bytes = 0);
    // The hash must be hash(key).
    std::optional<Value> find(std::string_view key, quint64 hash) const;
    std::optional<Value> find(std::string_view key) const { return find(key, hash(key)); }
    // Adds the key when absent and ORs the flags in; a known flag clears Rejected, and a non-zero
    // count replaces the stored one. Keys that are empty or longer than max_key_length are refused.
    bool add(std::string_view key, quint64 hash, quint8 flags, quint32 count = 0);
    bool add(std::string_view key, quint8 flags, quint32 count = 0) { return add(key, hash(key), flags, count); }

    size_t size() const { return size_; }

private:
    struct Slot
    {
        quint32 tag = 0;    // the upper half of the hash, compared before the key
        quint32 offset = 0; // of the key in the arena
        quint32 count = 0;
        quint16 length = 0; // 0 marks an empty slot (keys are never empty)
        quint8 flags = 0;
    };

    size_t _slot_of(std::string_view key, quint64 hash) const;
    void _grow(size_t capacity);

    std::vector<Slot> slots_;
    std::string arena_;
    size_t size_ = 0;
    size_t mask_ = 0;
};

} // namespace tolvane
