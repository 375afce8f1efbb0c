/*
 * Turns enumeration values into names and back, using the entry tables that the templates in the
 * header pass in as 64-bit values. FormatEnum tries an exact member first, then splits a flags
 * value into members, and falls back to decimal. ParseEnum accepts one member name, not a number
 * or a comma-separated list.
 */
#include "Common/EnumNames.h"

#include <algorithm>
#include <vector>

namespace Ferrow::Common::Detail {

namespace {

std::string Decimal(int64_t value, bool isUnsigned64) {
    // A uint64_t value above the int64_t range arrives negative; the cast back prints
    // 18446744073709551615 rather than -1.
    return isUnsigned64 ? std::to_string(static_cast<uint64_t>(value)) : std::to_string(value);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

std::string FormatEnum(int64_t value, const EnumEntry* entries, size_t count, bool isFlags, bool isUnsigned64) {
    for (size_t i = 0; i < count; i++) {
        if (entries[i].value == value) return std::string(entries[i].name);
    }
    if (!isFlags || value == 0) return Decimal(value, isUnsigned64);

    // Largest members first, as C# does; members are then listed in ascending value order.
    std::vector<const EnumEntry*> sorted;
    for (size_t i = 0; i < count; i++) sorted.push_back(&entries[i]);
    std::stable_sort(sorted.begin(), sorted.end(), [](const EnumEntry* a, const EnumEntry* b) {
        // Compared unsigned, so a member with the top bit set counts as the largest.
        return static_cast<uint64_t>(a->value) > static_cast<uint64_t>(b->value);
    });
    uint64_t remaining = static_cast<uint64_t>(value);
    std::vector<std::string_view> names;
    for (const EnumEntry* entry : sorted) {
        uint64_t bits = static_cast<uint64_t>(entry->value);
        // With A=1, B=2, AB=3 and C=4, the value 7 takes C, then AB, which leaves nothing for B
        // and A; the text is "AB, C". The value 9 takes A, keeps 8 uncovered and prints "9".
        if (bits != 0 && (remaining & bits) == bits) {
            remaining &= ~bits;
            names.push_back(entry->name);
        }
    }
    if (remaining != 0) return Decimal(value, isUnsigned64);

    std::string text;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!text.empty()) text += ", ";
        text += *it;
    }
    return text;
}

std::optional<int64_t> ParseEnum(std::string_view text, const EnumEntry* entries, size_t count, bool ignoreCase) {
    for (size_t i = 0; i < count; i++) {
        if (ignoreCase ? EqualsIgnoreCase(entries[i].name, text) : entries[i].name == text) return entries[i].value;
    }
    return std::nullopt;
}

} // namespace Ferrow::Common::Detail
