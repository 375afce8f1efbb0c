#pragma once
// A map that walks its entries in insertion order, so output built from it is deterministic.
// Replacing a value keeps the key's position; removing shifts the later entries down. Small maps
// search their entries linearly; a hash index is built once they grow past IndexedFrom entries.
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Exceptions.h"

namespace Ferrow::Common {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool Contains(const K& key) const { return Position(key) != npos; }

    // The i-th entry in insertion order.
    const value_type& EntryAt(size_t i) const { return entries_.at(i); }

    V* Find(const K& key) {
        size_t position = Position(key);
        return position == npos ? nullptr : &entries_[position].second;
    }
    const V* Find(const K& key) const {
        size_t position = Position(key);
        return position == npos ? nullptr : &entries_[position].second;
    }

    bool TryGetValue(const K& key, V& value) const {
        const V* found = Find(key);
        if (found == nullptr) return false;
        value = *found;
        return true;
    }

    V& At(const K& key) {
        V* found = Find(key);
        if (found == nullptr) throw KeyNotFoundException("The given key was not present in the dictionary.");
        return *found;
    }
    const V& At(const K& key) const {
        const V* found = Find(key);
        if (found == nullptr) throw KeyNotFoundException("The given key was not present in the dictionary.");
        return *found;
    }

    // Adds a default value for a missing key.
    V& operator[](const K& key) {
        size_t position = Position(key);
        if (position != npos) return entries_[position].second;
        return Append(key, V{});
    }

    // Returns false and leaves the map alone when the key exists.
    bool TryAdd(const K& key, V value) {
        if (Contains(key)) return false;
        Append(key, std::move(value));
        return true;
    }

    void Add(const K& key, V value) {
        if (!TryAdd(key, std::move(value))) {
            throw ArgumentException("An item with the same key has already been added.");
        }
    }

    // Replaces the value in place, or appends a new entry.
    V& Set(const K& key, V value) {
        size_t position = Position(key);
        if (position != npos) {
            entries_[position].second = std::move(value);
            return entries_[position].second;
        }
        return Append(key, std::move(value));
    }

    bool Remove(const K& key) {
        size_t position = Position(key);
        if (position == npos) return false;
        // The key may live in the entry itself, so it leaves the index before the entry goes.
        if (!index_.empty()) index_.erase(key);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
        if (!index_.empty()) {
            for (size_t i = position; i < entries_.size(); i++) {
                index_[entries_[i].first] = i;
            }
        }
        return true;
    }

    void Clear() {
        entries_.clear();
        index_.clear();
    }

private:
    static constexpr size_t IndexedFrom = 16;
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t Position(const K& key) const {
        if (!index_.empty()) {
            auto it = index_.find(key);
            return it == index_.end() ? npos : it->second;
        }
        Eq eq;
        for (size_t i = 0; i < entries_.size(); i++) {
            if (eq(entries_[i].first, key)) return i;
        }
        return npos;
    }

    V& Append(const K& key, V value) {
        if (!index_.empty()) {
            index_.emplace(key, entries_.size());
        } else if (entries_.size() + 1 >= IndexedFrom) {
            for (size_t i = 0; i < entries_.size(); i++) index_.emplace(entries_[i].first, i);
            index_.emplace(key, entries_.size());
        }
        entries_.emplace_back(key, std::move(value));
        return entries_.back().second;
    }

    std::vector<value_type> entries_;
    std::unordered_map<K, size_t, Hash, Eq> index_; // empty while the map is small
};

} // namespace Ferrow::Common
