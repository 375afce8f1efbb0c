#pragma once
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/StructuredIr/AstNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A comment carried to the output. One made from an IR comment makes its text from it only when
// something prints it; a text given here is copied into the translation's arena, so the node
// needs no destructor (a shader can hold a comment for every instruction).
class AstComment : public AstNode {
public:
    explicit AstComment(std::string_view comment) : AstNode(NodeKind::Comment), text_(CopyToArena(comment)) {}
    explicit AstComment(const IntermediateRepresentation::CommentNode* source)
        : AstNode(NodeKind::Comment), source_(source) {}

    std::string Comment() const { return source_ != nullptr ? source_->Comment() : std::string(text_); }

private:
    static std::string_view CopyToArena(std::string_view text) {
        if (text.empty()) return {};
        auto* copy = static_cast<char*>(Common::Arena::Current().Allocate(text.size(), 1));
        std::memcpy(copy, text.data(), text.size());
        return {copy, text.size()};
    }

    std::string_view text_;
    const IntermediateRepresentation::CommentNode* source_ = nullptr;
};

static_assert(std::is_trivially_destructible_v<AstComment>);

inline AstComment* AsComment(IAstNode* node) {
    return node != nullptr && node->Kind() == IAstNode::NodeKind::Comment ? static_cast<AstComment*>(node) : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
