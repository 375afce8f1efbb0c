#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

class INode;

// The nodes that read one value, in the order they started reading it. Most values have a
// handful of readers, searched linearly; a value that many nodes read (an address base, a thread
// index) gets a hash index, so adding, finding and removing a member take constant time whatever
// the shader's size. A removed member leaves a hole that iteration skips; the holes are squeezed
// out once they outnumber the members. All storage lives in the translation's arena.
class UseSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = INode*;
        using difference_type = std::ptrdiff_t;
        using pointer = INode* const*;
        using reference = INode* const&;

        const_iterator() = default;
        const_iterator(INode* const* at, INode* const* end) : at_(at), end_(end) { SkipHoles(); }

        reference operator*() const { return *at_; }
        const_iterator& operator++() {
            ++at_;
            SkipHoles();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        void SkipHoles() {
            while (at_ != end_ && *at_ == nullptr) ++at_;
        }

        INode* const* at_ = nullptr;
        INode* const* end_ = nullptr;
    };

    UseSet() = default;
    UseSet(const UseSet&) = delete;
    UseSet& operator=(const UseSet&) = delete;

    const_iterator begin() const { return {slots_.begin(), slots_.end()}; }
    const_iterator end() const { return {slots_.end(), slots_.end()}; }
    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    bool Contains(INode* node) const { return Find(node) != NotFound; }

    // The i-th member in insertion order.
    INode* At(size_t i) const;

    // The members in insertion order, as a copy that later changes of the set do not touch.
    std::vector<INode*> Items() const { return std::vector<INode*>(begin(), end()); }

    // Returns false when the node was already a member.
    bool Add(INode* node);
    bool Remove(INode* node);
    // The same as Remove followed by Add.
    void MoveToBack(INode* node);
    void Clear();

private:
    static constexpr uint32_t NotFound = UINT32_MAX;
    // Up to this many slots a linear search is faster than hashing.
    static constexpr size_t LinearLimit = 16;

    struct Entry {
        INode* Node;
        uint32_t Slot;
    };

    uint32_t Find(INode* node) const;
    void Append(INode* node);
    void Vacate(uint32_t slot);
    void Compact();
    void BuildIndex();
    void IndexInsert(INode* node, uint32_t slot);
    Entry* IndexEntry(INode* node) const;

    SmallArenaVector<INode*, 2> slots_;
    uint32_t live_ = 0;
    // Open addressing over a power-of-two table; null when the set is small.
    Entry* index_ = nullptr;
    uint32_t indexCapacity_ = 0;
    // Entries in the table, removed ones included until the next rebuild.
    uint32_t indexUsed_ = 0;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
