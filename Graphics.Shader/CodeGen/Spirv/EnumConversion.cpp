/*
 * Maps each shader stage to the SPIR-V execution model an entry point is declared with, through
 * one switch that keeps no state.
 */
#include "Graphics.Shader/CodeGen/Spirv/EnumConversion.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv::EnumConversion {

using Spv::Generator::ExecutionModel;

ExecutionModel Convert(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Compute: return ExecutionModel::GLCompute;
    case ShaderStage::Vertex: return ExecutionModel::Vertex;
    case ShaderStage::TessellationControl: return ExecutionModel::TessellationControl;
    case ShaderStage::TessellationEvaluation: return ExecutionModel::TessellationEvaluation;
    case ShaderStage::Geometry: return ExecutionModel::Geometry;
    case ShaderStage::Fragment: return ExecutionModel::Fragment;
    // A value with no case above, such as one cast from a stray integer, leaves the switch here
    // and ends in the throw.
    default: break;
    }
    throw Common::ArgumentException("Invalid shader stage \"" + Common::ToString(stage) + "\".");
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::EnumConversion
