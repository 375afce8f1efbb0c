#pragma once
#include <cstddef>
#include <iterator>

namespace Ferrow::Common {

// Walks an array of pointers in order and steps over the null slots that removals leave, for the
// sets that keep insertion order by marking a removed member instead of moving the rest.
template <class T>
class NullSkippingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T* const&;

    NullSkippingIterator() = default;
    NullSkippingIterator(T* const* at, T* const* end) : at_(at), end_(end) { SkipHoles(); }

    reference operator*() const { return *at_; }
    NullSkippingIterator& operator++() {
        ++at_;
        SkipHoles();
        return *this;
    }
    NullSkippingIterator operator++(int) {
        NullSkippingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const NullSkippingIterator& other) const { return at_ == other.at_; }

private:
    void SkipHoles() {
        while (at_ != end_ && *at_ == nullptr) ++at_;
    }

    T* const* at_ = nullptr;
    T* const* end_ = nullptr;
};

} // namespace Ferrow::Common
