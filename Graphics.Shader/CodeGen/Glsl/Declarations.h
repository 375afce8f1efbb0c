#pragma once
#include <string>
#include <string_view>

#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

// Everything a GLSL shader holds before its functions, and the GLSL names of value types.
namespace Declarations {

// Locations of the user attribute arrays a shader with indexed attributes declares.
constexpr int32_t MaxAttributes = 16;

// Version, extensions, resources, stage layout, attributes and the helper functions used.
void Declare(CodeGenContext& context, const StructuredIr::StructuredProgramInfo& info);

// "float", "uvec3", "precise vec4", ...; precise is dropped under reduced precision.
// ArgumentException for Invalid, arrays and Void vectors.
std::string GetVarTypeName(const CodeGenContext& context, Translation::AggregateType type, bool precise = true);

// Per-vertex arrays: outputs of tessellation control, inputs of the tessellation and geometry
// stages.
bool IsArrayAttributeGlsl(ShaderStage stage, bool isOutput);

// Inserts a stored helper function; InvalidOperationException naming the path when it is not
// stored.
void AppendHelperFunction(CodeGenContext& context, std::string_view path);

} // namespace Declarations

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
