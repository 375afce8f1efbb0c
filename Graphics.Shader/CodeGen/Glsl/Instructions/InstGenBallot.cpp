/*
 * Prints the read of one 32-bit word of a subgroup ballot, through the ARB function where the host
 * supports it and subgroupBallot otherwise.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenBallot.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenBallot {

using StructuredIr::AstOperation;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

std::string Ballot(CodeGenContext& context, const AstOperation& operation) {
    AggregateType wanted = InstructionInfo::GetSrcVarType(operation.Inst(), 0);
    std::string value = InstGen::GetSourceExpr(context, operation.GetSource(0), wanted);
    int32_t index = operation.Index();
    // The index selects the word by letter, so 2 gives ".z". It is checked first because it also
    // indexes the literal below.
    if (index < 0 || index > 3) throw Common::IndexOutOfRangeException();
    char letter = "xyzw"[index];
    // ballotARB returns a single 64-bit integer that has to be unpacked into words, while
    // subgroupBallot already returns a uvec4.
    if (context.HostCapabilities.SupportsShaderBallot) {
        return "unpackUint2x32(ballotARB(" + value + "))." + letter;
    }
    return "subgroupBallot(" + value + ")." + letter;
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenBallot
