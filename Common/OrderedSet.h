#pragma once
// A set that walks its members in insertion order (C#'s HashSet order when nothing is removed).
// Most sets in a translation hold a handful of members (the uses of one value), so a small set
// is a plain vector searched linearly; past IndexedFrom members a hash index takes over, and
// removal leaves a hole that later compaction closes, so removing is O(1) however large the set.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Ferrow::Common {

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class OrderedSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return *item_; }
        pointer operator->() const { return item_; }
        const_iterator& operator++() {
            ++item_;
            SkipHoles();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return item_ == other.item_; }

    private:
        friend class OrderedSet;
        const_iterator(const T* item, const T* end, const T* first, const uint8_t* holes)
            : item_(item), end_(end), first_(first), holes_(holes) {
            SkipHoles();
        }
        void SkipHoles() {
            if (holes_ == nullptr) return;
            while (item_ != end_ && holes_[item_ - first_]) ++item_;
        }

        const T* item_ = nullptr;
        const T* end_ = nullptr;
        const T* first_ = nullptr;
        const uint8_t* holes_ = nullptr;
    };

    const_iterator begin() const { return MakeIterator(items_.data()); }
    const_iterator end() const { return MakeIterator(items_.data() + items_.size()); }

    size_t size() const { return items_.size() - holeCount_; }
    bool empty() const { return size() == 0; }

    bool Contains(const T& item) const {
        if (Indexed()) return index_.find(item) != index_.end();
        return FindLinear(item) != items_.size();
    }

    // The i-th member in insertion order.
    const T& At(size_t i) const {
        if (holeCount_ == 0) return items_.at(i);
        for (const T& item : *this) {
            if (i-- == 0) return item;
        }
        throw std::out_of_range("OrderedSet::At");
    }

    // The members in insertion order, as a copy that later changes of the set do not touch.
    std::vector<T> Items() const { return std::vector<T>(begin(), end()); }

    // Returns false when the item was already a member.
    bool Add(const T& item) {
        if (Indexed()) {
            if (!index_.emplace(item, items_.size()).second) return false;
        } else {
            if (FindLinear(item) != items_.size()) return false;
            if (items_.size() + 1 >= IndexedFrom) BuildIndex(item);
        }
        items_.push_back(item);
        if (!holes_.empty()) holes_.push_back(0);
        return true;
    }

    bool Remove(const T& item) {
        if (!Indexed()) {
            size_t position = FindLinear(item);
            if (position == items_.size()) return false;
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
            return true;
        }
        auto it = index_.find(item);
        if (it == index_.end()) return false;
        size_t position = it->second;
        index_.erase(it);
        if (position + 1 == items_.size()) {
            items_.pop_back();
            if (!holes_.empty()) holes_.pop_back();
            TrimHoles();
            return true;
        }
        if (holes_.empty()) holes_.assign(items_.size(), 0);
        holes_[position] = 1;
        holeCount_++;
        if (holeCount_ * 2 > items_.size()) Compact();
        return true;
    }

    void Clear() {
        items_.clear();
        holes_.clear();
        holeCount_ = 0;
        index_.clear();
    }

private:
    static constexpr size_t IndexedFrom = 16;

    bool Indexed() const { return !index_.empty(); }

    const_iterator MakeIterator(const T* at) const {
        return const_iterator(at, items_.data() + items_.size(), items_.data(),
                              holes_.empty() ? nullptr : holes_.data());
    }

    size_t FindLinear(const T& item) const {
        Eq eq;
        for (size_t i = 0; i < items_.size(); i++) {
            if (eq(items_[i], item)) return i;
        }
        return items_.size();
    }

    // Indexes the current members and the one about to be appended.
    void BuildIndex(const T& next) {
        index_.reserve(IndexedFrom * 2);
        for (size_t i = 0; i < items_.size(); i++) index_.emplace(items_[i], i);
        index_.emplace(next, items_.size());
    }

    // Drops holes at the end, so the last member is always live.
    void TrimHoles() {
        while (!items_.empty() && !holes_.empty() && holes_.back()) {
            items_.pop_back();
            holes_.pop_back();
            holeCount_--;
        }
        if (holeCount_ == 0) holes_.clear();
        if (items_.empty()) index_.clear();
    }

    void Compact() {
        size_t kept = 0;
        for (size_t i = 0; i < items_.size(); i++) {
            if (holes_[i]) continue;
            if (kept != i) items_[kept] = std::move(items_[i]);
            index_[items_[kept]] = kept;
            kept++;
        }
        items_.resize(kept);
        holes_.clear();
        holeCount_ = 0;
        if (items_.empty()) index_.clear();
    }

    std::vector<T> items_;
    std::vector<uint8_t> holes_; // empty while there are none
    size_t holeCount_ = 0;
    std::unordered_map<T, size_t, Hash, Eq> index_; // empty while the set is small
};

} // namespace Ferrow::Common
