/*
 * Maps byte strings to flags and counts by linear probing. The low bits of a hash choose the first
 * slot and its upper half is kept as a tag that spares most key comparisons. Slots refer to their
 * keys by arena offset, not pointer, so the arena may reallocate freely.
 */
#include "word_table.h"

#include <cstring>

namespace tolvane {

namespace {

quint32 tag_of(quint64 hash)
{
    return static_cast<quint32>(hash >> 32);
}

} // namespace

quint64 WordTable::hash(std::string_view key)
{
    quint64 h = offset_basis;
    for (const char c : key)
        h = mix(h, static_cast<unsigned char>(c));
    return h;
}

void WordTable::reserve(size_t words, size_t key_bytes)
{
    size_t capacity = 16;
    // Capacity stays a power of two, as the mask needs: 100 words get 256 slots, because 128 would
    // take only 96.
    while (capacity * 3 < words * 4)
        capacity *= 2;
    if (capacity > slots_.size())
        _grow(capacity);
    arena_.reserve(key_bytes);
}

// The slot holding the key, or the empty slot where it would go. Requires a non-empty table.
size_t WordTable::_slot_of(std::string_view key, quint64 hash) const
{
    const quint32 tag = tag_of(hash);
    size_t i = static_cast<size_t>(hash) & mask_;
    // Ends because the load limit always leaves an empty slot.
    for (;;) {
        const Slot& s = slots_[i];
        if (s.length == 0)
            return i;
        if (s.tag == tag && s.length == key.size() && std::memcmp(arena_.data() + s.offset, key.data(), key.size()) == 0)
            return i;
        i = (i + 1) & mask_;
    }
}

std::optional<WordTable::Value> WordTable::find(std::string_view key, quint64 hash) const
{
    if (slots_.empty() || key.empty() || key.size() > max_key_length)
        return std::nullopt;
    const Slot& s = slots_[_slot_of(key, hash)];
    if (s.length == 0)
        return std::nullopt;
    return Value{s.count, s.flags};
}

bool WordTable::add(std::string_view key, quint64 hash, quint8 flags, quint32 count)
{
    if (key.empty() || key.size() > max_key_length || arena_.size() + key.size() > 0xffffffffu)
        return false;
    // Must come before the slot is looked up, since growing replaces the slots. With 16 slots, the
    // 13th word doubles the table.
    if ((size_ + 1) * 4 > slots_.size() * 3)
        _grow(slots_.empty() ? 16 : slots_.size() * 2);
    Slot& s = slots_[_slot_of(key, hash)];
    if (s.length == 0) {
        s.tag = tag_of(hash);
        s.offset = static_cast<quint32>(arena_.size());
        s.length = static_cast<quint16>(key.size());
        arena_.append(key);
        ++size_;
    }
    s.flags |= flags;
    if (flags & known_flags)
        s.flags &= static_cast<quint8>(~Rejected);
    if (count != 0)
        s.count = count;
    return true;
}

void WordTable::_grow(size_t capacity)
{
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& s : old) {
        if (s.length == 0)
            continue;
        const std::string_view key(arena_.data() + s.offset, s.length);
        // The hash is computed again because a slot keeps only its upper half, while the position
        // depends on the low bits.
        slots_[_slot_of(key, hash(key))] = s;
    }
}

} // namespace tolvane
