#pragma once
// Enumerations with C#-style names. One X-macro list per enumeration gives its members, values
// and name table, so the three never drift apart:
//
//   #define FERROW_STAGE_MEMBERS(X) X(Compute, 0) X(Vertex, 1)
//   FERROW_ENUM(ShaderStage, uint8_t, FERROW_STAGE_MEMBERS)
//
// FERROW_FLAGS also defines the bitwise operators and prints combined values as C# does
// ("Array, Shadow"; a value that the members do not cover prints in decimal).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Ferrow::Common {

struct EnumEntry {
    std::string_view name;
    int64_t value;
};

namespace Detail {
std::string FormatEnum(int64_t value, const EnumEntry* entries, size_t count, bool isFlags, bool isUnsigned64);
std::optional<int64_t> ParseEnum(std::string_view text, const EnumEntry* entries, size_t count, bool ignoreCase);
} // namespace Detail

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
    EnumTable(e);
};

template <class E>
constexpr bool IsFlagsEnum() {
    if constexpr (requires(E e) { EnumIsFlags(e); }) {
        return EnumIsFlags(E{});
    } else {
        return false;
    }
}

template <NamedEnum E>
std::string ToString(E value) {
    constexpr auto table = EnumTable(E{});
    using U = std::underlying_type_t<E>;
    return Detail::FormatEnum(static_cast<int64_t>(static_cast<U>(value)), table.data(), table.size(), IsFlagsEnum<E>(),
                              std::is_same_v<U, uint64_t>);
}

// The member name of the value, or nothing when no single member has it.
template <NamedEnum E>
std::optional<std::string_view> MemberName(E value) {
    using U = std::underlying_type_t<E>;
    for (const EnumEntry& entry : EnumTable(E{})) {
        if (entry.value == static_cast<int64_t>(static_cast<U>(value))) return entry.name;
    }
    return std::nullopt;
}

// Parses a single member name.
template <NamedEnum E>
std::optional<E> TryParseEnum(std::string_view text, bool ignoreCase = false) {
    constexpr auto table = EnumTable(E{});
    auto value = Detail::ParseEnum(text, table.data(), table.size(), ignoreCase);
    if (!value) return std::nullopt;
    return static_cast<E>(static_cast<std::underlying_type_t<E>>(*value));
}

template <class E>
constexpr auto ToUnderlying(E value) {
    return static_cast<std::underlying_type_t<E>>(value);
}

template <class E>
constexpr bool HasFlag(E value, E flag) {
    return (ToUnderlying(value) & ToUnderlying(flag)) == ToUnderlying(flag);
}

} // namespace Ferrow::Common

#define FERROW_ENUM_MEMBER_(name, value) name = (value),
#define FERROW_ENUM_ENTRY_(name, value) ::Ferrow::Common::EnumEntry{#name, static_cast<int64_t>(value)},

#define FERROW_ENUM(Name, Underlying, MEMBERS)                     \
    enum class Name : Underlying { MEMBERS(FERROW_ENUM_MEMBER_) }; \
    constexpr auto EnumTable(Name) { return std::to_array<::Ferrow::Common::EnumEntry>({MEMBERS(FERROW_ENUM_ENTRY_)}); }

// Bitwise operators only, for enumerations that carry bit fields but print as plain enumerations
// (C# enums without [Flags]).
#define FERROW_ENUM_BIT_OPERATORS(Name)                                                                  \
    constexpr Name operator|(Name a, Name b) {                                                           \
        return static_cast<Name>(::Ferrow::Common::ToUnderlying(a) | ::Ferrow::Common::ToUnderlying(b)); \
    }                                                                                                    \
    constexpr Name operator&(Name a, Name b) {                                                           \
        return static_cast<Name>(::Ferrow::Common::ToUnderlying(a) & ::Ferrow::Common::ToUnderlying(b)); \
    }                                                                                                    \
    constexpr Name operator^(Name a, Name b) {                                                           \
        return static_cast<Name>(::Ferrow::Common::ToUnderlying(a) ^ ::Ferrow::Common::ToUnderlying(b)); \
    }                                                                                                    \
    constexpr Name operator~(Name a) { return static_cast<Name>(~::Ferrow::Common::ToUnderlying(a)); }   \
    constexpr Name& operator|=(Name& a, Name b) { return a = a | b; }                                    \
    constexpr Name& operator&=(Name& a, Name b) { return a = a & b; }                                    \
    constexpr Name& operator^=(Name& a, Name b) { return a = a ^ b; }

#define FERROW_ENUM_FLAG_OPERATORS(Name)              \
    constexpr bool EnumIsFlags(Name) { return true; } \
    FERROW_ENUM_BIT_OPERATORS(Name)

#define FERROW_FLAGS(Name, Underlying, MEMBERS) \
    FERROW_ENUM(Name, Underlying, MEMBERS)      \
    FERROW_ENUM_FLAG_OPERATORS(Name)
