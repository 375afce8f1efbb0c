#pragma once
// A read-only view of the list arguments of the builders: binds to a braced list, a vector or a
// span alike. A view of a braced list lives until the end of the call's full expression.
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

namespace Spv::Generator {

template <class T>
class ArgList {
public:
    ArgList() = default;
    ArgList(std::initializer_list<T> items) : items_(items.begin(), items.size()) {}
    ArgList(std::span<const T> items) : items_(items) {}
    ArgList(const std::vector<T>& items) : items_(items) {}

    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T& operator[](size_t i) const { return items_[i]; }

private:
    std::span<const T> items_;
};

} // namespace Spv::Generator
