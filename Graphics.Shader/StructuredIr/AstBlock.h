#pragma once
#include "Graphics.Shader/StructuredIr/AstBlockType.h"
#include "Graphics.Shader/StructuredIr/AstNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A block of child nodes: the main block, an if, an else or a do-while. The condition of an if
// is tested on entry; the condition of a do-while decides whether the loop runs again.
class AstBlock : public AstNode {
public:
    AstBlock(AstBlockType type, IAstNode* condition = nullptr);

    AstBlockType Type() const { return type_; }
    void SetType(AstBlockType type) { type_ = type; }

    IAstNode* Condition() const { return condition_; }
    // Moves the block's use from the old condition to the new one.
    void SetCondition(IAstNode* condition);

    const AstNodeList& Nodes() const { return nodes_; }
    IAstNode* First() const { return nodes_.empty() ? nullptr : nodes_.front(); }
    IAstNode* Last() const { return nodes_.empty() ? nullptr : nodes_.back(); }
    bool Empty() const { return nodes_.empty(); }
    AstNodeList::const_iterator begin() const { return nodes_.begin(); }
    AstNodeList::const_iterator end() const { return nodes_.end(); }

    // Each fails with ArgumentException when the node already belongs to a block.
    void AddFirst(IAstNode* node);
    void AddLast(IAstNode* node);
    void AddBefore(IAstNode* existing, IAstNode* node);
    void AddAfter(IAstNode* existing, IAstNode* node);
    void Remove(IAstNode* node);

    // The condition becomes LogicalAnd (or LogicalOr) of the old condition and cond.
    void AndCondition(IAstNode* cond);
    void OrCondition(IAstNode* cond);

private:
    void Add(IAstNode* node, AstNodeList::iterator entry);
    AstNodeList::iterator PositionOf(IAstNode* existing);
    static void RequireDetached(IAstNode* node);

    AstBlockType type_;
    IAstNode* condition_;
    AstNodeList nodes_;
};

inline AstBlock* AsBlock(IAstNode* node) {
    return node != nullptr && node->Kind() == IAstNode::NodeKind::Block ? static_cast<AstBlock*>(node) : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
