#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "Graphics.Shader/StructuredIr/AstOperand.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The local variables of one function, walked in the order they were added. A member keeps its
// slot in the list on the operand itself, so adding, removing and testing need no hash lookup; a
// removed member leaves a stale slot that the walk skips.
class LocalVariableSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = AstOperand*;
        using difference_type = std::ptrdiff_t;
        using pointer = AstOperand* const*;
        using reference = AstOperand* const&;

        const_iterator() = default;
        reference operator*() const { return set_->items_[slot_]; }
        const_iterator& operator++() {
            slot_++;
            SkipStale();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return slot_ == other.slot_; }

    private:
        friend class LocalVariableSet;
        const_iterator(const LocalVariableSet* set, size_t slot) : set_(set), slot_(slot) { SkipStale(); }
        void SkipStale() {
            while (slot_ < set_->items_.size() && !set_->Holds(slot_)) slot_++;
        }

        const LocalVariableSet* set_ = nullptr;
        size_t slot_ = 0;
    };

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, items_.size()); }
    size_t size() const { return count_; }
    // One more than the highest slot a member can hold.
    size_t SlotCount() const { return items_.size(); }
    bool empty() const { return count_ == 0; }

    bool Contains(const AstOperand* local) const {
        int32_t slot = local->LocalSlot();
        return slot >= 0 && static_cast<size_t>(slot) < items_.size() && items_[static_cast<size_t>(slot)] == local;
    }

    // Returns false when the local was already a member; a local belongs to one set at a time.
    bool Add(AstOperand* local) {
        if (Contains(local)) return false;
        local->SetLocalSlot(static_cast<int32_t>(items_.size()));
        items_.push_back(local);
        count_++;
        return true;
    }

    bool Remove(AstOperand* local) {
        if (!Contains(local)) return false;
        local->SetLocalSlot(-1);
        count_--;
        return true;
    }

private:
    bool Holds(size_t slot) const { return items_[slot]->LocalSlot() == static_cast<int32_t>(slot); }

    std::vector<AstOperand*> items_;
    size_t count_ = 0;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
