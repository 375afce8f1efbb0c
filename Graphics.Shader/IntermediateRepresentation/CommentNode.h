#pragma once
#include <string>

#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// A Comment operation without operands that carries a text to the output.
class CommentNode : public Operation {
public:
    explicit CommentNode(std::string comment)
        : Operation(Instruction::Comment, nullptr, {}), comment_(std::move(comment)) {
        SetKind(NodeKind::Comment);
    }

    const std::string& Comment() const { return comment_; }

private:
    std::string comment_;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
