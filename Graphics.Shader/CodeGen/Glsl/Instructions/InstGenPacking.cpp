/*
 * Builds GLSL pack and unpack calls as text, converting every source to the type its instruction
 * declares before placing it in the call.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenPacking.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenPacking {

using StructuredIr::AstOperation;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

namespace {

// The wanted type comes from the instruction's table entry for this source position, so index must
// be a valid source of the operation.
std::string Source(CodeGenContext& context, const AstOperation& operation, int32_t index) {
    AggregateType wanted = InstructionInfo::GetSrcVarType(operation.Inst(), index);
    return InstGen::GetSourceExpr(context, operation.GetSource(index), wanted);
}

// The bound check matters because index 2 would otherwise append the literal's terminating null
// character.
std::string Mask(int32_t index) {
    if (index < 0 || index > 1) throw Common::ArgumentOutOfRangeException::ForParam("index");
    return std::string(".") + "xy"[index];
}

} // namespace

std::string PackDouble2x32(CodeGenContext& context, const AstOperation& operation) {
    // Separate statements fix the order in which the sources are generated; operands of + have no
    // fixed order. Source 0 becomes the low 32 bits.
    std::string low = Source(context, operation, 0);
    std::string high = Source(context, operation, 1);
    return "packDouble2x32(uvec2(" + low + ", " + high + "))";
}

std::string PackHalf2x16(CodeGenContext& context, const AstOperation& operation) {
    std::string x = Source(context, operation, 0);
    std::string y = Source(context, operation, 1);
    return "packHalf2x16(vec2(" + x + ", " + y + "))";
}

std::string UnpackDouble2x32(CodeGenContext& context, const AstOperation& operation) {
    // Each operation yields one half, chosen by its Index: 0 gives .x, the low word, and 1 gives
    // .y.
    return "unpackDouble2x32(" + Source(context, operation, 0) + ")" + Mask(operation.Index());
}

std::string UnpackHalf2x16(CodeGenContext& context, const AstOperation& operation) {
    return "unpackHalf2x16(" + Source(context, operation, 0) + ")" + Mask(operation.Index());
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenPacking
