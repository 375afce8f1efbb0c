/*
 * Makes a name usable as a hash table key, with a hash that is the same in every run.
 */
#pragma once
// Finds an imported extended instruction set again by its name (ordinal comparison).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Spv.Generator/DeterministicHashCode.h"

namespace Spv::Generator {

class DeterministicStringKey {
public:
    explicit DeterministicStringKey(std::string_view name) : name_(name) {}

    bool operator==(const DeterministicStringKey& other) const { return name_ == other.name_; }
    // Computed anew on each call by walking the whole name; nothing is cached.
    int32_t GetHashCode() const { return DeterministicHashCode::GetHashCode(name_); }
    const std::string& Name() const { return name_; }

    struct Hash {
        size_t operator()(const DeterministicStringKey& key) const { return static_cast<uint32_t>(key.GetHashCode()); }
    };

private:
    // The key's own copy, so the view given to the constructor need not outlive it.
    std::string name_;
};

} // namespace Spv::Generator
