/*
 * Prints a function call by looking the callee up from a constant id and reading the arguments as
 * the types its parameters declare.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenCall.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenCall {

using StructuredIr::AstOperation;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

std::string Call(CodeGenContext& context, const AstOperation& operation) {
    const auto* callee = StructuredIr::AsOperand(operation.GetSource(0));
    // GLSL has no function pointers, so the callee must be known while the text is being
    // generated.
    if (callee == nullptr || callee->Type() != IntermediateRepresentation::OperandType::Constant) {
        throw Common::InvalidOperationException("First input of Call must be a constant operand.");
    }
    const StructuredIr::StructuredFunction* function = context.GetFunction(callee->Value());
    std::string text = context.FunctionName(*function) + "(";
    // Sources run one ahead of parameters: source 1 is read as the type of argument 0. A call with
    // source 0 alone prints an empty argument list.
    for (int32_t i = 1; i < operation.SourcesCount(); i++) {
        if (i > 1) text += ", ";
        text += InstGen::GetSourceExpr(context, operation.GetSource(i), function->GetArgumentType(i - 1));
    }
    return text + ")";
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenCall
