#pragma once
#include "Spv.Generator/Instruction.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

// A declared texture or separate sampler. For a separate sampler both types are the sampler type.
struct SamplerDeclaration {
    Spv::Generator::Instruction* ImageType = nullptr;
    Spv::Generator::Instruction* SampledImageType = nullptr;
    // Points to one element, also when the variable is an array.
    Spv::Generator::Instruction* SampledImagePointerType = nullptr;
    Spv::Generator::Instruction* Image = nullptr;
    // The variable is an array (of fixed or runtime length) and needs an index.
    bool IsIndexed = false;
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
