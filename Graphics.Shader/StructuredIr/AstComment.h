#pragma once
#include <string>
#include <utility>

#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/StructuredIr/AstNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A comment carried to the output. One made from an IR comment makes its text from it only when
// something prints it.
class AstComment : public AstNode {
public:
    explicit AstComment(std::string comment) : AstNode(NodeKind::Comment), comment_(std::move(comment)) {}
    explicit AstComment(const IntermediateRepresentation::CommentNode* source)
        : AstNode(NodeKind::Comment), source_(source) {}

    std::string Comment() const { return source_ != nullptr ? source_->Comment() : comment_; }

private:
    std::string comment_;
    const IntermediateRepresentation::CommentNode* source_ = nullptr;
};

inline AstComment* AsComment(IAstNode* node) {
    return node != nullptr && node->Kind() == IAstNode::NodeKind::Comment ? static_cast<AstComment*>(node) : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
