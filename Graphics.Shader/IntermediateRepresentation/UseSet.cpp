#include "Graphics.Shader/IntermediateRepresentation/UseSet.h"

#include <bit>
#include <cstddef>

#include "Common/Arena.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

namespace {

// Marks a table entry whose member was removed; no node lives at this address.
INode* const Removed = reinterpret_cast<INode*>(alignof(std::max_align_t));

size_t Hash(const INode* node) {
    // Nodes are arena objects of at least 16 bytes; the multiplication spreads the address bits.
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(node) >> 4) * 0x9E3779B97F4A7C15ull);
}

} // namespace

INode* UseSet::At(size_t i) const {
    if (i >= live_) throw std::out_of_range("UseSet::At");
    if (live_ == slots_.size()) return slots_[i];
    const_iterator it = begin();
    std::advance(it, static_cast<std::ptrdiff_t>(i));
    return *it;
}

bool UseSet::Add(INode* node) {
    if (Contains(node)) return false;
    Append(node);
    return true;
}

bool UseSet::Remove(INode* node) {
    uint32_t slot = Find(node);
    if (slot == NotFound) return false;
    Vacate(slot);
    return true;
}

void UseSet::MoveToBack(INode* node) {
    uint32_t slot = Find(node);
    if (slot != NotFound) {
        if (slot + 1 == slots_.size()) return;
        Vacate(slot);
    }
    Append(node);
}

void UseSet::Clear() {
    slots_.clear();
    live_ = 0;
    index_ = nullptr;
    indexCapacity_ = 0;
    indexUsed_ = 0;
}

uint32_t UseSet::Find(INode* node) const {
    if (node == nullptr) return NotFound;
    if (index_ != nullptr) {
        Entry* entry = IndexEntry(node);
        return entry->Node == node ? entry->Slot : NotFound;
    }
    for (size_t i = 0; i < slots_.size(); i++) {
        if (slots_[i] == node) return static_cast<uint32_t>(i);
    }
    return NotFound;
}

void UseSet::Append(INode* node) {
    slots_.push_back(node);
    live_++;
    if (index_ != nullptr) {
        IndexInsert(node, static_cast<uint32_t>(slots_.size() - 1));
    } else if (slots_.size() > LinearLimit) {
        BuildIndex();
    }
}

void UseSet::Vacate(uint32_t slot) {
    INode* node = slots_[slot];
    slots_[slot] = nullptr;
    live_--;
    if (index_ != nullptr) IndexEntry(node)->Node = Removed;
    // Squeezing out the holes costs as much as the removals that made them, so each removal
    // stays constant time on average.
    size_t holes = slots_.size() - live_;
    if (holes > live_ || (index_ == nullptr && slot + 1 == slots_.size())) Compact();
}

void UseSet::Compact() {
    size_t kept = 0;
    for (size_t i = 0; i < slots_.size(); i++) {
        if (slots_[i] != nullptr) slots_[kept++] = slots_[i];
    }
    slots_.truncate(kept);
    index_ = nullptr;
    indexCapacity_ = 0;
    indexUsed_ = 0;
    if (slots_.size() > LinearLimit) BuildIndex();
}

void UseSet::BuildIndex() {
    // At most a quarter full after the build, so probes stay short until the next one.
    indexCapacity_ = std::bit_ceil(static_cast<uint32_t>(slots_.size()) * 4);
    index_ = static_cast<Entry*>(Common::Arena::Current().Allocate(indexCapacity_ * sizeof(Entry), alignof(Entry)));
    for (uint32_t i = 0; i < indexCapacity_; i++) index_[i] = Entry{nullptr, 0};
    indexUsed_ = 0;
    for (size_t i = 0; i < slots_.size(); i++) {
        if (slots_[i] != nullptr) IndexInsert(slots_[i], static_cast<uint32_t>(i));
    }
}

void UseSet::IndexInsert(INode* node, uint32_t slot) {
    if ((indexUsed_ + 1) * 2 > indexCapacity_) {
        // Removed entries are dropped by the rebuild, which also indexes `node` in its new slot.
        BuildIndex();
        return;
    }
    size_t mask = indexCapacity_ - 1;
    for (size_t i = Hash(node) & mask;; i = (i + 1) & mask) {
        if (index_[i].Node == nullptr) {
            index_[i] = Entry{node, slot};
            indexUsed_++;
            return;
        }
    }
}

// The entry holding `node`, or the empty entry where its search ends.
UseSet::Entry* UseSet::IndexEntry(INode* node) const {
    size_t mask = indexCapacity_ - 1;
    for (size_t i = Hash(node) & mask;; i = (i + 1) & mask) {
        if (index_[i].Node == node || index_[i].Node == nullptr) return &index_[i];
    }
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
