#pragma once
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

class INode;

// The nodes that read one value, in the order they started reading it. A value is read by a
// handful of nodes, so a linear search beats hashing, and the storage lives in the arena.
class UseSet {
public:
    using const_iterator = INode* const*;

    const_iterator begin() const { return nodes_.begin(); }
    const_iterator end() const { return nodes_.end(); }
    size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }

    bool Contains(INode* node) const { return Find(node) != nodes_.size(); }

    // The i-th member in insertion order.
    INode* At(size_t i) const {
        if (i >= nodes_.size()) throw std::out_of_range("UseSet::At");
        return nodes_[i];
    }

    // The members in insertion order, as a copy that later changes of the set do not touch.
    std::vector<INode*> Items() const { return std::vector<INode*>(begin(), end()); }

    // Returns false when the node was already a member.
    bool Add(INode* node) {
        if (Contains(node)) return false;
        nodes_.push_back(node);
        return true;
    }

    bool Remove(INode* node) {
        size_t position = Find(node);
        if (position == nodes_.size()) return false;
        nodes_.erase(position);
        return true;
    }

    // The same as Remove followed by Add, without shifting the members twice.
    void MoveToBack(INode* node) {
        size_t position = Find(node);
        if (position == nodes_.size()) {
            nodes_.push_back(node);
            return;
        }
        for (size_t i = position; i + 1 < nodes_.size(); i++) nodes_[i] = nodes_[i + 1];
        nodes_[nodes_.size() - 1] = node;
    }

    void Clear() { nodes_.clear(); }

private:
    size_t Find(INode* node) const {
        for (size_t i = 0; i < nodes_.size(); i++) {
            if (nodes_[i] == node) return i;
        }
        return nodes_.size();
    }

    SmallArenaVector<INode*, 2> nodes_;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
