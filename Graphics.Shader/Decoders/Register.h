#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "Graphics.Shader/Decoders/RegisterType.h"

namespace Ferrow::Graphics::Shader::Decoders {

// The zero register: it reads as 0 and writes to it are dropped.
inline constexpr int32_t RZ = 255;
// The always-true predicate.
inline constexpr int32_t PT = 7;

// A machine register: an index of a register type.
struct Register {
    int32_t Index = 0;
    RegisterType Type = RegisterType::Flag;

    constexpr Register() = default;
    constexpr Register(int32_t index, RegisterType type) : Index(index), Type(type) {}

    constexpr bool operator==(const Register&) const = default;

    constexpr int32_t GetHashCode() const {
        uint32_t type = static_cast<uint32_t>(Common::ToUnderlying(Type));
        return static_cast<int32_t>((static_cast<uint32_t>(Index) & 0xffff) | (type & 0xffff) << 16);
    }
};

} // namespace Ferrow::Graphics::Shader::Decoders

template <>
struct std::hash<Ferrow::Graphics::Shader::Decoders::Register> {
    size_t operator()(const Ferrow::Graphics::Shader::Decoders::Register& reg) const noexcept {
        return static_cast<size_t>(static_cast<uint32_t>(reg.GetHashCode()));
    }
};
