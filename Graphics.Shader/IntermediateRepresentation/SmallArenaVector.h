#pragma once
// A growable array of plain values for IR nodes: the first InlineCount elements live inside the
// node, more move to storage in the translation's arena. It has no destructor, so the nodes that
// hold one need none either, and the arena does not have to visit them when it is dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "Common/Arena.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

template <class T, size_t InlineCount>
class SmallArenaVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    SmallArenaVector() = default;
    // Points into itself, so it is neither copied nor moved.
    SmallArenaVector(const SmallArenaVector&) = delete;
    SmallArenaVector& operator=(const SmallArenaVector&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t index) { return data_[index]; }
    const T& operator[](size_t index) const { return data_[index]; }
    T& back() { return data_[size_ - 1]; }
    operator std::span<T>() { return {data_, size_}; }
    operator std::span<T const>() const { return {data_, size_}; }

    void clear() { size_ = 0; }
    // Keeps the first `count` elements (count <= size()).
    void truncate(size_t count) { size_ = static_cast<uint32_t>(count); }

    void push_back(const T& value) {
        if (size_ == capacity_) Grow(size_ + 1);
        data_[size_++] = value;
    }

    void assign(std::span<const T> values) {
        if (values.size() > capacity_) Grow(values.size());
        std::copy(values.begin(), values.end(), data_);
        size_ = static_cast<uint32_t>(values.size());
    }

    void insert(size_t index, const T& value) {
        if (size_ == capacity_) Grow(size_ + 1);
        std::copy_backward(data_ + index, data_ + size_, data_ + size_ + 1);
        data_[index] = value;
        size_++;
    }

    void erase(size_t index) {
        std::copy(data_ + index + 1, data_ + size_, data_ + index);
        size_--;
    }

private:
    void Grow(size_t needed) {
        size_t capacity = std::max<size_t>(needed, size_t{capacity_} * 2);
        T* storage = static_cast<T*>(Common::Arena::Current().Allocate(capacity * sizeof(T), alignof(T)));
        if (size_ != 0) std::memcpy(storage, data_, size_ * sizeof(T));
        // The old storage stays in the arena until the translation ends.
        data_ = storage;
        capacity_ = static_cast<uint32_t>(capacity);
    }

    T inline_[InlineCount];
    T* data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = InlineCount;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
