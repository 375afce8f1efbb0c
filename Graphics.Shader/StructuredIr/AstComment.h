#pragma once
#include <string>
#include <utility>

#include "Graphics.Shader/StructuredIr/AstNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A comment carried to the output.
class AstComment : public AstNode {
public:
    explicit AstComment(std::string comment) : AstNode(NodeKind::Comment), comment_(std::move(comment)) {}

    const std::string& Comment() const { return comment_; }

private:
    std::string comment_;
};

inline AstComment* AsComment(IAstNode* node) {
    return node != nullptr && node->Kind() == IAstNode::NodeKind::Comment ? static_cast<AstComment*>(node) : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
