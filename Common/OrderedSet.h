#pragma once
// A set that walks its members in insertion order (C#'s HashSet order when nothing is removed).
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Ferrow::Common {

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class OrderedSet {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool Contains(const T& item) const { return index_.find(item) != index_.end(); }
    const T& At(size_t i) const { return items_.at(i); }
    const std::vector<T>& Items() const { return items_; }

    // Returns false when the item was already a member.
    bool Add(const T& item) {
        if (!index_.emplace(item, items_.size()).second) return false;
        items_.push_back(item);
        return true;
    }

    bool Remove(const T& item) {
        auto it = index_.find(item);
        if (it == index_.end()) return false;
        size_t position = it->second;
        index_.erase(it);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
        for (size_t i = position; i < items_.size(); i++) {
            index_[items_[i]] = i;
        }
        return true;
    }

    void Clear() {
        items_.clear();
        index_.clear();
    }

private:
    std::vector<T> items_;
    std::unordered_map<T, size_t, Hash, Eq> index_;
};

} // namespace Ferrow::Common
