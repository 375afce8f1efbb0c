#pragma once
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/AggregateType.h"
#include "Spv.Generator/Enumerations.h"

// How the IR's input and output variables appear in SPIR-V.
namespace Ferrow::Graphics::Shader::CodeGen::Spirv::IoMap {

struct BuiltInInfo {
    Spv::Generator::BuiltIn BuiltIn;
    Translation::AggregateType Type;
};

// The built-in and value type of a variable; (0, Invalid) for one that is no built-in.
BuiltInInfo GetSpirvBuiltIn(IntermediateRepresentation::IoVariable ioVariable);
int32_t GetSpirvBuiltInArrayLength(IntermediateRepresentation::IoVariable ioVariable);
// Inputs of the stages after the vertex stage that come one per vertex of the primitive.
bool IsPerVertex(IntermediateRepresentation::IoVariable ioVariable, ShaderStage stage, bool isOutput);
bool IsPerVertexArrayBuiltIn(IntermediateRepresentation::StorageKind storageKind, ShaderStage stage);
// The member of the gl_PerVertex block; ArgumentException for other variables.
int32_t GetPerVertexStructFieldIndex(IntermediateRepresentation::IoVariable ioVariable);

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::IoMap
