#pragma once
#include <string>

#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// A Comment operation without operands that carries a text to the output. A subclass may keep
// what the text says instead and make it only when something prints it.
class CommentNode : public Operation {
public:
    explicit CommentNode(std::string comment) : CommentNode() { comment_ = std::move(comment); }

    virtual std::string Comment() const { return comment_; }

protected:
    CommentNode() : Operation(Instruction::Comment, nullptr, {}) { SetKind(NodeKind::Comment); }

private:
    std::string comment_;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
