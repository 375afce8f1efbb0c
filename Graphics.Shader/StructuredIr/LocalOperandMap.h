#pragma once
// The structured operand of each IR local of the function being structured. Nearly every
// operation defines a local and reads one or two, so the map is an open-addressing table in the
// translation's arena: a lookup is a hash and a short probe, and adding needs no node of its own.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

class LocalOperandMap {
public:
    LocalOperandMap() = default;
    LocalOperandMap(const LocalOperandMap&) = delete;
    LocalOperandMap& operator=(const LocalOperandMap&) = delete;

    size_t size() const { return count_; }

    // Forgets every entry; the table's memory stays with the arena.
    void Clear() {
        entries_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }

    // Makes room for count entries at once, so the table is not rebuilt as it fills.
    void Reserve(size_t count) {
        if (count > MaxLoad(mask_ + 1)) Rehash(CapacityFor(count));
    }

    // The entry of the IR operand, or null.
    AstOperand* Find(const IntermediateRepresentation::Operand* key) const {
        if (entries_ == nullptr) return nullptr;
        for (size_t slot = Home(key);; slot = (slot + 1) & mask_) {
            if (entries_[slot].Key == key) return entries_[slot].Value;
            if (entries_[slot].Key == nullptr) return nullptr;
        }
    }

    // The key must not be in the map yet.
    void Add(const IntermediateRepresentation::Operand* key, AstOperand* value) {
        if (key == nullptr) throw Common::ArgumentNullException("Value cannot be null.", "key");
        if (count_ + 1 > MaxLoad(mask_ + 1)) Rehash(CapacityFor(count_ + 1));
        Insert(key, value);
        count_++;
    }

private:
    struct Entry {
        const IntermediateRepresentation::Operand* Key;
        AstOperand* Value;
    };

    static constexpr size_t MinCapacity = 16;

    // At most three quarters full, so probes stay short.
    static size_t MaxLoad(size_t capacity) { return capacity / 4 * 3; }
    static size_t CapacityFor(size_t count) {
        return std::bit_ceil(count / 3 * 4 + 4 > MinCapacity ? count / 3 * 4 + 4 : MinCapacity);
    }

    size_t Home(const IntermediateRepresentation::Operand* key) const {
        // Fibonacci hashing spreads the aligned addresses over every slot.
        uint64_t hash = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(hash >> 32) & mask_;
    }

    void Insert(const IntermediateRepresentation::Operand* key, AstOperand* value) {
        size_t slot = Home(key);
        while (entries_[slot].Key != nullptr) slot = (slot + 1) & mask_;
        entries_[slot] = Entry{key, value};
    }

    void Rehash(size_t capacity) {
        Entry* old = entries_;
        size_t oldCapacity = old == nullptr ? 0 : mask_ + 1;
        entries_ = static_cast<Entry*>(Common::Arena::Current().Allocate(sizeof(Entry) * capacity, alignof(Entry)));
        for (size_t i = 0; i < capacity; i++) entries_[i] = Entry{nullptr, nullptr};
        mask_ = capacity - 1;
        for (size_t i = 0; i < oldCapacity; i++) {
            if (old[i].Key != nullptr) Insert(old[i].Key, old[i].Value);
        }
    }

    Entry* entries_ = nullptr;
    size_t mask_ = 0;
    size_t count_ = 0;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
