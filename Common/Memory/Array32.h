#pragma once
#include <array>

namespace Ferrow::Common::Memory {

// A fixed-length inline array of 32 values.
template <class T>
using Array32 = std::array<T, 32>;

} // namespace Ferrow::Common::Memory
