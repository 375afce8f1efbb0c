#pragma once
#include <cstdint>
#include <list>

#include "Common/ArenaAllocator.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

class AstBlock;
class IAstNode;

// The children of a block, in order. The list's entries come from the translation's arena, so
// adding a statement costs no heap allocation.
using AstNodeList = std::list<IAstNode*, Common::ArenaAllocator<IAstNode*>>;

// A node of the structured program's tree.
class IAstNode {
public:
    // Lets walkers tell the node classes apart without RTTI.
    enum class NodeKind : uint8_t { Block, Operand, Operation, TextureOperation, Assignment, Comment };

    IAstNode(const IAstNode&) = delete;
    IAstNode& operator=(const IAstNode&) = delete;

    NodeKind Kind() const { return kind_; }

    // The block that holds the node; null while it is detached.
    AstBlock* Parent() const { return parent_; }
    void SetParent(AstBlock* parent) { parent_ = parent; }
    // The node's entry in its parent's list; meaningful only while Parent is set.
    AstNodeList::iterator LLNode() const { return llNode_; }
    void SetLLNode(AstNodeList::iterator entry) { llNode_ = entry; }

protected:
    explicit IAstNode(NodeKind kind) : kind_(kind) {}
    // Nodes live in the translation's arena and are never deleted through this class; a trivial
    // destructor spares the arena a record per node and the teardown a call per node.
    ~IAstNode() = default;

private:
    // Every node class keeps its place the same way, so the place lives here and needs no
    // virtual call, and a node carries no table pointer.
    AstBlock* parent_ = nullptr;
    AstNodeList::iterator llNode_{};
    // Last, so the node classes' own small fields fill the padding after it.
    NodeKind kind_;
};

// The class name of a node kind, for messages.
constexpr const char* NodeClassName(IAstNode::NodeKind kind) {
    switch (kind) {
    case IAstNode::NodeKind::Block: return "AstBlock";
    case IAstNode::NodeKind::Operand: return "AstOperand";
    case IAstNode::NodeKind::Operation: return "AstOperation";
    case IAstNode::NodeKind::TextureOperation: return "AstTextureOperation";
    case IAstNode::NodeKind::Assignment: return "AstAssignment";
    case IAstNode::NodeKind::Comment: return "AstComment";
    }
    return "IAstNode";
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
