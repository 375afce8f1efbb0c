/*
 * Keeps an open-addressed hash table from locals to their variables. Set grows the table before it
 * probes, and Find follows the same probe path from Home. Entries are never removed singly, only
 * all at once by Clear, so a free slot reliably ends a search.
 */
#include "Graphics.Shader/CodeGen/Spirv/LocalVariableMap.h"

#include <algorithm>
#include <bit>

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

namespace {

constexpr size_t MinimumCapacity = 16;

} // namespace

size_t LocalVariableMap::Home(const AstOperand* local) const {
    // Fibonacci hashing: the multiply spreads the address's middle bits, which differ between
    // arena neighbours, into the top bits kept by the shift.
    uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(local));
    // Keeps the top log2(capacity) bits: with 16 slots shift_ is 60, giving 0 to 15. Must not run
    // before the first Rehash, as shifting by the initial 64 is undefined.
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
}

void LocalVariableMap::Reserve(size_t count) {
    // The extra third keeps the load under three quarters: 13 entries ask for 18 slots and get 32.
    size_t capacity = std::bit_ceil(std::max(MinimumCapacity, count + count / 3 + 1));
    if (capacity > slots_.size()) Rehash(capacity);
}

void LocalVariableMap::Set(AstOperand* local, Instruction* variable) {
    if (local == nullptr) throw Common::ArgumentNullException("Value cannot be null.", "local");
    // With 16 slots the 13th entry doubles the table, as 52 exceeds 48. An empty table goes to 16
    // here.
    if (4 * (size_ + 1) > 3 * slots_.size()) Rehash(std::max(MinimumCapacity, 2 * slots_.size()));
    size_t mask = slots_.size() - 1;
    for (size_t i = Home(local);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.Local == local) {
            slot.Variable = variable;
            return;
        }
        if (slot.Local == nullptr) {
            slot = Slot{local, variable};
            size_++;
            return;
        }
    }
}

LocalVariableMap::Instruction* LocalVariableMap::Find(const AstOperand* local) const {
    if (slots_.empty() || local == nullptr) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = Home(local);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.Local == local) return slot.Variable;
        if (slot.Local == nullptr) return nullptr;
    }
}

void LocalVariableMap::Clear() {
    // The capacity stays, so shift_ remains valid for reuse.
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
}

void LocalVariableMap::Rehash(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    // Must precede the Home calls below, which need the new shift.
    shift_ = static_cast<uint32_t>(64 - std::countr_zero(capacity));
    size_t mask = capacity - 1;
    for (const Slot& entry : old) {
        if (entry.Local == nullptr) continue;
        // Keys are already unique, so the first free slot will do.
        size_t i = Home(entry.Local);
        while (slots_[i].Local != nullptr) i = (i + 1) & mask;
        slots_[i] = entry;
    }
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
