#pragma once
#include "Graphics.Shader/StructuredIr/IAstNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The base of every node class; the place of a node in its parent block is kept by IAstNode.
class AstNode : public IAstNode {
protected:
    explicit AstNode(NodeKind kind) : IAstNode(kind) {}
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
