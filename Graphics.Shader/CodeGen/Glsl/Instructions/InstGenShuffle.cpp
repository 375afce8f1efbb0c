#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenShuffle.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenShuffle {

using StructuredIr::AstOperation;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

// readInvocationARB would need the same index in every invocation; a shuffle takes one per
// invocation, which is what the IR operation means.
std::string Shuffle(CodeGenContext& context, const AstOperation& operation) {
    std::string value = InstGen::GetSourceExpr(context, operation.GetSource(0), AggregateType::FP32);
    std::string index = InstGen::GetSourceExpr(context, operation.GetSource(1), AggregateType::U32);
    return "subgroupShuffle(" + value + ", " + index + ")";
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenShuffle
