#pragma once
#include <array>

namespace Ferrow::Common::Memory {

// A fixed-length inline array of 8 values.
template <class T>
using Array8 = std::array<T, 8>;

} // namespace Ferrow::Common::Memory
