#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "Common/NullSkippingIterator.h"
#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

class INode;

// The nodes that read one value, in the order they started reading it. Most values have one
// reader, kept inside the set itself; a set that grows beyond that moves to storage in the
// translation's arena and is searched linearly while it has a handful of members. A value that
// many nodes read (an address base, a thread index) gets a hash index, so adding, finding and
// removing a member take constant time whatever the shader's size. A removed member leaves a hole
// that iteration skips; the holes are squeezed out once they outnumber the members.
class UseSet {
public:
    using const_iterator = Common::NullSkippingIterator<INode>;

    UseSet() = default;
    UseSet(const UseSet&) = delete;
    UseSet& operator=(const UseSet&) = delete;

    const_iterator begin() const {
        return members_ ? const_iterator(Slots().begin(), Slots().end()) : const_iterator(&single_, &single_ + 1);
    }
    const_iterator end() const {
        return members_ ? const_iterator(Slots().end(), Slots().end()) : const_iterator(&single_ + 1, &single_ + 1);
    }
    size_t size() const { return members_ ? members_->Live : single_ != nullptr; }
    bool empty() const { return size() == 0; }

    bool Contains(INode* node) const {
        if (members_ == nullptr) return node != nullptr && node == single_;
        return Find(node) != NotFound;
    }

    // The i-th member in insertion order.
    INode* At(size_t i) const;

    // The members in insertion order, as a copy that later changes of the set do not touch.
    std::vector<INode*> Items() const { return std::vector<INode*>(begin(), end()); }

    // Returns false when the node was already a member (or is null).
    bool Add(INode* node) {
        if (members_ == nullptr && single_ == nullptr && node != nullptr) {
            single_ = node;
            return true;
        }
        return AddToMembers(node);
    }
    bool Remove(INode* node) {
        if (members_ != nullptr) return RemoveFromMembers(node);
        if (node == nullptr || node != single_) return false;
        single_ = nullptr;
        return true;
    }
    // The same as Remove followed by Add.
    void MoveToBack(INode* node) {
        // The only member is already the last.
        if (members_ == nullptr && node == single_) return;
        MoveToBackOfMembers(node);
    }
    void Clear();

private:
    static constexpr uint32_t NotFound = UINT32_MAX;
    // Up to this many slots a linear search is faster than hashing.
    static constexpr size_t LinearLimit = 16;

    struct Entry {
        INode* Node;
        uint32_t Slot;
    };

    struct Members {
        SmallArenaVector<INode*, 2> Slots;
        uint32_t Live = 0;
        // Open addressing over a power-of-two table; null when the set is small.
        Entry* Index = nullptr;
        uint32_t IndexCapacity = 0;
        // Entries in the table, removed ones included until the next rebuild.
        uint32_t IndexUsed = 0;
    };

    const SmallArenaVector<INode*, 2>& Slots() const { return members_->Slots; }
    bool AddToMembers(INode* node);
    bool RemoveFromMembers(INode* node);
    void MoveToBackOfMembers(INode* node);
    uint32_t Find(INode* node) const;
    void Append(INode* node);
    void Vacate(uint32_t slot);
    void Compact();
    void BuildIndex();
    void IndexInsert(INode* node, uint32_t slot);
    Entry* IndexEntry(INode* node) const;

    // The only member while members_ is null; unused once the set has moved to the arena.
    INode* single_ = nullptr;
    Members* members_ = nullptr;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
