#pragma once
#include "Graphics.Shader/StructuredIr/IAstNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// Holds the place of a node in its parent block.
class AstNode : public IAstNode {
public:
    AstBlock* Parent() const override { return parent_; }
    void SetParent(AstBlock* parent) override { parent_ = parent; }
    AstNodeList::iterator LLNode() const override { return llNode_; }
    void SetLLNode(AstNodeList::iterator entry) override { llNode_ = entry; }

protected:
    explicit AstNode(NodeKind kind) : IAstNode(kind) {}

private:
    AstBlock* parent_ = nullptr;
    AstNodeList::iterator llNode_{};
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
