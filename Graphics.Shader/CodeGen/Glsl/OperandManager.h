#pragma once
#include <string>
#include <unordered_map>

#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/IAstNode.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

// Names the locals of a program and gives the text and the type of leaf values.
class OperandManager {
public:
    // "temp_" and the count of names given so far; ArgumentException for a local named before.
    std::string DeclareLocal(const StructuredIr::AstOperand* operand);

    // KeyNotFoundException for a local never declared; ArgumentException for operand kinds that
    // have no text (constant buffers, labels, registers).
    std::string GetExpression(const StructuredIr::AstOperand* operand) const;

    // The type the node yields, before any conversion to what its consumer wants.
    static Translation::AggregateType GetNodeDestType(const CodeGenContext& context,
                                                      const StructuredIr::IAstNode* node);

private:
    std::unordered_map<const StructuredIr::AstOperand*, std::string> localNames_;
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
