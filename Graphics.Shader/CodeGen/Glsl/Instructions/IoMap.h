#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/AggregateType.h"
#include "Graphics.Shader/Translation/HostCapabilities.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"

// How the IR's input and output variables appear in GLSL: a built-in or a declared attribute.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::IoMap {

// An empty name with type Invalid for a variable GLSL has no name for.
struct GlslVariable {
    std::string Name;
    Translation::AggregateType Type = Translation::AggregateType::Invalid;
};

GlslVariable GetGlslVariable(const Translation::ShaderDefinitions& definitions,
                             const Translation::HostCapabilities& hostCapabilities,
                             IntermediateRepresentation::IoVariable ioVariable, int32_t location, int32_t component,
                             bool isOutput, bool isPerPatch);

// Built-ins reached through gl_in[] or gl_out[] in the stage.
bool IsPerVertexBuiltIn(ShaderStage stage, IntermediateRepresentation::IoVariable ioVariable, bool isOutput);

GlslVariable GetFragmentOutputColorVariableName(const Translation::ShaderDefinitions& definitions, int32_t location);
GlslVariable GetPrimitiveIdVariableName(ShaderStage stage, bool isOutput);
// comparison: "Eq", "Ge", "Gt", "Le" or "Lt".
GlslVariable GetSubgroupMaskVariableName(bool isArb, std::string_view comparison);
GlslVariable GetSubgroupInvocationIdVariableName(bool isArb);
GlslVariable GetUserDefinedVariableName(const Translation::ShaderDefinitions& definitions, int32_t location,
                                        int32_t component, bool isOutput, bool isPerPatch);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::IoMap
