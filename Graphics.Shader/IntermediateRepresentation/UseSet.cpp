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
    if (i >= size()) throw std::out_of_range("UseSet::At");
    if (members_ == nullptr) return single_;
    if (members_->Live == members_->Slots.size()) return members_->Slots[i];
    const_iterator it = begin();
    std::advance(it, static_cast<std::ptrdiff_t>(i));
    return *it;
}

bool UseSet::AddToMembers(INode* node) {
    if (node == nullptr || Contains(node)) return false;
    Append(node);
    return true;
}

bool UseSet::RemoveFromMembers(INode* node) {
    uint32_t slot = Find(node);
    if (slot == NotFound) return false;
    Vacate(slot);
    return true;
}

void UseSet::MoveToBackOfMembers(INode* node) {
    if (node == nullptr) return;
    uint32_t slot = Find(node);
    if (slot != NotFound) {
        if (slot + 1 == members_->Slots.size()) return;
        Vacate(slot);
    }
    Append(node);
}

void UseSet::Clear() {
    single_ = nullptr;
    if (members_ == nullptr) return;
    members_->Slots.clear();
    members_->Live = 0;
    members_->Index = nullptr;
    members_->IndexCapacity = 0;
    members_->IndexUsed = 0;
}

uint32_t UseSet::Find(INode* node) const {
    // Only a set that has moved to the arena has slots to search; the callers check the single member.
    if (node == nullptr || members_ == nullptr) return NotFound;
    if (members_->Index != nullptr) {
        Entry* entry = IndexEntry(node);
        return entry->Node == node ? entry->Slot : NotFound;
    }
    const SmallArenaVector<INode*, 2>& slots = members_->Slots;
    for (size_t i = 0; i < slots.size(); i++) {
        if (slots[i] == node) return static_cast<uint32_t>(i);
    }
    return NotFound;
}

void UseSet::Append(INode* node) {
    if (members_ == nullptr) {
        if (single_ == nullptr) {
            single_ = node;
            return;
        }
        members_ = Common::Arena::Current().New<Members>();
        members_->Slots.push_back(single_);
        members_->Live = 1;
        single_ = nullptr;
    }
    members_->Slots.push_back(node);
    members_->Live++;
    if (members_->Index != nullptr) {
        IndexInsert(node, static_cast<uint32_t>(members_->Slots.size() - 1));
    } else if (members_->Slots.size() > LinearLimit) {
        BuildIndex();
    }
}

void UseSet::Vacate(uint32_t slot) {
    Members& m = *members_;
    INode* node = m.Slots[slot];
    m.Slots[slot] = nullptr;
    m.Live--;
    if (m.Index != nullptr) IndexEntry(node)->Node = Removed;
    // Squeezing out the holes costs as much as the removals that made them, so each removal
    // stays constant time on average.
    size_t holes = m.Slots.size() - m.Live;
    if (holes > m.Live || (m.Index == nullptr && slot + 1 == m.Slots.size())) Compact();
}

void UseSet::Compact() {
    Members& m = *members_;
    size_t kept = 0;
    for (size_t i = 0; i < m.Slots.size(); i++) {
        if (m.Slots[i] != nullptr) m.Slots[kept++] = m.Slots[i];
    }
    m.Slots.truncate(kept);
    m.Index = nullptr;
    m.IndexCapacity = 0;
    m.IndexUsed = 0;
    if (m.Slots.size() > LinearLimit) BuildIndex();
}

void UseSet::BuildIndex() {
    // At most a quarter full after the build, so probes stay short until the next one.
    Members& m = *members_;
    m.IndexCapacity = std::bit_ceil(static_cast<uint32_t>(m.Slots.size()) * 4);
    m.Index = static_cast<Entry*>(Common::Arena::Current().Allocate(m.IndexCapacity * sizeof(Entry), alignof(Entry)));
    for (uint32_t i = 0; i < m.IndexCapacity; i++) m.Index[i] = Entry{nullptr, 0};
    m.IndexUsed = 0;
    for (size_t i = 0; i < m.Slots.size(); i++) {
        if (m.Slots[i] != nullptr) IndexInsert(m.Slots[i], static_cast<uint32_t>(i));
    }
}

void UseSet::IndexInsert(INode* node, uint32_t slot) {
    Members& m = *members_;
    if ((m.IndexUsed + 1) * 2 > m.IndexCapacity) {
        // Removed entries are dropped by the rebuild, which also indexes `node` in its new slot.
        BuildIndex();
        return;
    }
    size_t mask = m.IndexCapacity - 1;
    for (size_t i = Hash(node) & mask;; i = (i + 1) & mask) {
        if (m.Index[i].Node == nullptr) {
            m.Index[i] = Entry{node, slot};
            m.IndexUsed++;
            return;
        }
    }
}

// The entry holding `node`, or the empty entry where its search ends.
UseSet::Entry* UseSet::IndexEntry(INode* node) const {
    const Members& m = *members_;
    size_t mask = m.IndexCapacity - 1;
    for (size_t i = Hash(node) & mask;; i = (i + 1) & mask) {
        if (m.Index[i].Node == node || m.Index[i].Node == nullptr) return &m.Index[i];
    }
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
