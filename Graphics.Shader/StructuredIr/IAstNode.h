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
    virtual AstBlock* Parent() const = 0;
    virtual void SetParent(AstBlock* parent) = 0;
    // The node's entry in its parent's list; meaningful only while Parent is set.
    virtual AstNodeList::iterator LLNode() const = 0;
    virtual void SetLLNode(AstNodeList::iterator entry) = 0;

protected:
    explicit IAstNode(NodeKind kind) : kind_(kind) {}
    // Nodes live in the translation's arena and are never deleted through this class; a trivial
    // destructor spares the arena a record per node and the teardown a call per node.
    ~IAstNode() = default;

private:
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
