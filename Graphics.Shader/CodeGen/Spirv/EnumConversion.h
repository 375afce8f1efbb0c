#pragma once
#include "Graphics.Shader/ShaderStage.h"
#include "Spv.Generator/Enumerations.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv::EnumConversion {

// The execution model of a stage; ArgumentException for a value that is no stage.
Spv::Generator::ExecutionModel Convert(ShaderStage stage);

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::EnumConversion
