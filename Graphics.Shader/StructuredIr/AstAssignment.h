#pragma once
#include "Graphics.Shader/StructuredIr/AstNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// Destination = Source. The assignment defines its destination and uses its source.
class AstAssignment : public AstNode {
public:
    AstAssignment(IAstNode* destination, IAstNode* source);

    IAstNode* Destination() const { return destination_; }
    IAstNode* Source() const { return source_; }
    // Moves the assignment's use from the old source to the new one.
    void SetSource(IAstNode* source);

private:
    IAstNode* destination_;
    IAstNode* source_;
};

inline AstAssignment* AsAssignment(IAstNode* node) {
    return node != nullptr && node->Kind() == IAstNode::NodeKind::Assignment ? static_cast<AstAssignment*>(node)
                                                                             : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
