#pragma once
// The definitions or the uses of one local variable, walked in the order they were added.
// Most locals are written once and read once or twice, so the first members sit in the set
// itself; more move to a block of the translation's arena, and past IndexedFrom members a hash
// index (in the arena too) keeps lookups constant. The set owns no heap memory, needs no
// destructor and takes three words. Removing keeps the order: a small set closes the gap at
// once, an indexed one leaves a hole (a null slot) that compaction closes once half the slots
// are holes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Arena.h"
#include "Common/ArenaAllocator.h"
#include "Common/Exceptions.h"
#include "Common/NullSkippingIterator.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

class IAstNode;

class AstNodeSet {
public:
    using const_iterator = Common::NullSkippingIterator<IAstNode>;

    AstNodeSet() = default;
    AstNodeSet(const AstNodeSet&) = delete;
    AstNodeSet& operator=(const AstNodeSet&) = delete;

    const_iterator begin() const { return const_iterator(Data(), Data() + slots_); }
    const_iterator end() const { return const_iterator(Data() + slots_, Data() + slots_); }

    size_t size() const { return slots_ - Holes(); }
    bool empty() const { return size() == 0; }

    bool Contains(const IAstNode* node) const {
        if (Index* index = IndexOrNull()) return index->contains(const_cast<IAstNode*>(node));
        return FindLinear(node) != slots_;
    }

    // The i-th member in insertion order.
    IAstNode* At(size_t i) const {
        if (Holes() == 0) {
            if (i >= slots_) throw std::out_of_range("AstNodeSet::At");
            return Data()[i];
        }
        for (IAstNode* node : *this) {
            if (i-- == 0) return node;
        }
        throw std::out_of_range("AstNodeSet::At");
    }

    // The members in insertion order, as a copy that later changes of the set do not touch.
    std::vector<IAstNode*> Items() const { return std::vector<IAstNode*>(begin(), end()); }

    // Returns false when the node was already a member. A member is never null.
    bool Add(IAstNode* node) {
        if (node == nullptr) throw Common::ArgumentNullException("Value cannot be null.", "node");
        if (Index* index = IndexOrNull()) {
            if (!index->emplace(node, slots_).second) return false;
        } else {
            if (FindLinear(node) != slots_) return false;
            if (slots_ + 1 >= IndexedFrom) BuildIndex(node);
        }
        if (slots_ == capacity_) Grow();
        Data()[slots_++] = node;
        return true;
    }

    bool Remove(const IAstNode* node) {
        IAstNode** items = Data();
        Index* index = IndexOrNull();
        if (index == nullptr) {
            uint32_t position = FindLinear(node);
            if (position == slots_) return false;
            for (uint32_t i = position + 1; i < slots_; i++) items[i - 1] = items[i];
            slots_--;
            return true;
        }
        auto it = index->find(const_cast<IAstNode*>(node));
        if (it == index->end()) return false;
        uint32_t position = it->second;
        index->erase(it);
        items[position] = nullptr;
        uint32_t& holes = spill_->Holes;
        holes++;
        // The last slot always holds a member, so end() needs no skipping back.
        while (slots_ > 0 && items[slots_ - 1] == nullptr) {
            slots_--;
            holes--;
        }
        if (holes * 2 > slots_) Compact();
        return true;
    }

private:
    static constexpr uint32_t InlineCapacity = 2;
    static constexpr uint32_t IndexedFrom = 16;

    using Index = std::unordered_map<IAstNode*, uint32_t, std::hash<IAstNode*>, std::equal_to<IAstNode*>,
                                     Common::ArenaAllocator<std::pair<IAstNode* const, uint32_t>>>;

    // A spilled set's members follow this header in one arena block; only such a set gets an
    // index or holes, so a small set is just its inline members and two counts.
    struct Spill {
        Index* IndexOrNull;
        uint32_t Holes;
        IAstNode** Items() { return reinterpret_cast<IAstNode**>(this + 1); }
    };
    static_assert(sizeof(Spill) % alignof(IAstNode*) == 0);

    bool Spilled() const { return capacity_ > InlineCapacity; }
    IAstNode** Data() { return Spilled() ? spill_->Items() : inline_; }
    IAstNode* const* Data() const { return Spilled() ? spill_->Items() : inline_; }
    Index* IndexOrNull() const { return Spilled() ? spill_->IndexOrNull : nullptr; }
    uint32_t Holes() const { return Spilled() ? spill_->Holes : 0; }

    uint32_t FindLinear(const IAstNode* node) const {
        IAstNode* const* items = Data();
        for (uint32_t i = 0; i < slots_; i++) {
            if (items[i] == node) return i;
        }
        return slots_;
    }

    // Indexes the current members and the one about to be appended.
    void BuildIndex(IAstNode* next) {
        if (!Spilled()) Grow();
        Index* index = Common::Arena::Current().New<Index>();
        index->reserve(IndexedFrom * 2);
        IAstNode** items = Data();
        for (uint32_t i = 0; i < slots_; i++) index->emplace(items[i], i);
        index->emplace(next, slots_);
        spill_->IndexOrNull = index;
    }

    // The old block stays in the arena: doubling bounds what is left behind to what is in use.
    void Grow() {
        if (capacity_ > UINT32_MAX / 4) throw Common::InvalidOperationException("A set of nodes is too large.");
        uint32_t capacity = capacity_ * 2;
        void* block = Common::Arena::Current().Allocate(sizeof(Spill) + sizeof(IAstNode*) * capacity, alignof(Spill));
        auto* spill = ::new (block) Spill{IndexOrNull(), Holes()};
        IAstNode* const* old = Data();
        for (uint32_t i = 0; i < slots_; i++) spill->Items()[i] = old[i];
        spill_ = spill;
        capacity_ = capacity;
    }

    void Compact() {
        IAstNode** items = Data();
        uint32_t kept = 0;
        for (uint32_t i = 0; i < slots_; i++) {
            if (items[i] == nullptr) continue;
            items[kept] = items[i];
            (*spill_->IndexOrNull)[items[kept]] = kept;
            kept++;
        }
        slots_ = kept;
        spill_->Holes = 0;
    }

    union {
        IAstNode* inline_[InlineCapacity] = {};
        Spill* spill_;
    };
    uint32_t slots_ = 0; // holes included
    uint32_t capacity_ = InlineCapacity;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
