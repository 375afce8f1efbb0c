#pragma once
#include <cstddef>
#include <type_traits>

#include "Common/Arena.h"

namespace Ferrow::Common {

// A standard-library allocator drawing from the current translation's arena. Nothing is given
// back one by one: the memory goes when the arena does, so containers of translation nodes cost
// no heap traffic while they grow and none while they are torn down.
template <class T>
class ArenaAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    ArenaAllocator() = default;
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>&) {}

    T* allocate(size_t count) { return static_cast<T*>(Arena::Current().Allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) {}

    template <class U>
    bool operator==(const ArenaAllocator<U>&) const {
        return true;
    }
};

} // namespace Ferrow::Common
