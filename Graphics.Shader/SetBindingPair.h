#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Ferrow::Graphics::Shader {

// A descriptor set and binding number; the key of textures and images.
struct SetBindingPair {
    int32_t SetIndex = 0;
    int32_t Binding = 0;

    constexpr bool operator==(const SetBindingPair&) const = default;

    // "SetBindingPair { SetIndex = 0, Binding = 3 }"
    std::string ToString() const;
};

} // namespace Ferrow::Graphics::Shader

template <>
struct std::hash<Ferrow::Graphics::Shader::SetBindingPair> {
    size_t operator()(const Ferrow::Graphics::Shader::SetBindingPair& pair) const noexcept {
        return std::hash<uint64_t>{}(static_cast<uint64_t>(static_cast<uint32_t>(pair.SetIndex)) << 32 |
                                     static_cast<uint32_t>(pair.Binding));
    }
};
