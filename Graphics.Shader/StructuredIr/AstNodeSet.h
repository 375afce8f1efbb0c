#pragma once
// The definitions or the uses of one local variable, walked in the order they were added.
// Most locals are written once and read once or twice, so the first members sit in the set
// itself; more move to a block of the translation's arena, and past IndexedFrom members a hash
// index (in the arena too) keeps lookups constant. The set owns no heap memory and needs no
// destructor. Removing keeps the order: a small set closes the gap at once, an indexed one
// leaves a hole (a null slot) that compaction closes once half the slots are holes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Arena.h"
#include "Common/ArenaAllocator.h"
#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

class IAstNode;

class AstNodeSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = IAstNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = IAstNode* const*;
        using reference = IAstNode* const&;

        const_iterator() = default;
        reference operator*() const { return *item_; }
        const_iterator& operator++() {
            ++item_;
            SkipHoles();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return item_ == other.item_; }

    private:
        friend class AstNodeSet;
        const_iterator(IAstNode* const* item, IAstNode* const* end) : item_(item), end_(end) { SkipHoles(); }
        void SkipHoles() {
            while (item_ != end_ && *item_ == nullptr) ++item_;
        }

        IAstNode* const* item_ = nullptr;
        IAstNode* const* end_ = nullptr;
    };

    AstNodeSet() = default;
    AstNodeSet(const AstNodeSet&) = delete;
    AstNodeSet& operator=(const AstNodeSet&) = delete;

    const_iterator begin() const { return const_iterator(items_, items_ + slots_); }
    const_iterator end() const { return const_iterator(items_ + slots_, items_ + slots_); }

    size_t size() const { return slots_ - holes_; }
    bool empty() const { return size() == 0; }

    bool Contains(const IAstNode* node) const {
        if (index_ != nullptr) return index_->contains(const_cast<IAstNode*>(node));
        return FindLinear(node) != slots_;
    }

    // The i-th member in insertion order.
    IAstNode* At(size_t i) const {
        if (holes_ == 0) {
            if (i >= slots_) throw std::out_of_range("AstNodeSet::At");
            return items_[i];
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
        if (index_ != nullptr) {
            if (!index_->emplace(node, slots_).second) return false;
        } else {
            if (FindLinear(node) != slots_) return false;
            if (slots_ + 1 >= IndexedFrom) BuildIndex(node);
        }
        if (slots_ == capacity_) Grow();
        items_[slots_++] = node;
        return true;
    }

    bool Remove(const IAstNode* node) {
        if (index_ == nullptr) {
            uint32_t position = FindLinear(node);
            if (position == slots_) return false;
            for (uint32_t i = position + 1; i < slots_; i++) items_[i - 1] = items_[i];
            slots_--;
            return true;
        }
        auto it = index_->find(const_cast<IAstNode*>(node));
        if (it == index_->end()) return false;
        uint32_t position = it->second;
        index_->erase(it);
        items_[position] = nullptr;
        holes_++;
        // The last slot always holds a member, so end() needs no skipping back.
        while (slots_ > 0 && items_[slots_ - 1] == nullptr) {
            slots_--;
            holes_--;
        }
        if (holes_ * 2 > slots_) Compact();
        return true;
    }

private:
    static constexpr uint32_t InlineCapacity = 2;
    static constexpr uint32_t IndexedFrom = 16;

    using Index = std::unordered_map<IAstNode*, uint32_t, std::hash<IAstNode*>, std::equal_to<IAstNode*>,
                                     Common::ArenaAllocator<std::pair<IAstNode* const, uint32_t>>>;

    uint32_t FindLinear(const IAstNode* node) const {
        for (uint32_t i = 0; i < slots_; i++) {
            if (items_[i] == node) return i;
        }
        return slots_;
    }

    // Indexes the current members and the one about to be appended.
    void BuildIndex(IAstNode* next) {
        index_ = Common::Arena::Current().New<Index>();
        index_->reserve(IndexedFrom * 2);
        for (uint32_t i = 0; i < slots_; i++) index_->emplace(items_[i], i);
        index_->emplace(next, slots_);
    }

    // The old block stays in the arena: doubling bounds what is left behind to what is in use.
    void Grow() {
        if (capacity_ > UINT32_MAX / 2) throw Common::InvalidOperationException("A set of nodes is too large.");
        uint32_t capacity = capacity_ * 2;
        auto* items = static_cast<IAstNode**>(
            Common::Arena::Current().Allocate(sizeof(IAstNode*) * capacity, alignof(IAstNode*)));
        for (uint32_t i = 0; i < slots_; i++) items[i] = items_[i];
        items_ = items;
        capacity_ = capacity;
    }

    void Compact() {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < slots_; i++) {
            if (items_[i] == nullptr) continue;
            items_[kept] = items_[i];
            (*index_)[items_[kept]] = kept;
            kept++;
        }
        slots_ = kept;
        holes_ = 0;
    }

    IAstNode** items_ = inline_;
    uint32_t slots_ = 0; // holes included
    uint32_t capacity_ = InlineCapacity;
    uint32_t holes_ = 0;
    Index* index_ = nullptr; // null while the set is small
    IAstNode* inline_[InlineCapacity] = {};
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
