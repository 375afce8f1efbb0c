#pragma once
#include "Spv.Generator/Instruction.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

// A declared texture or separate sampler. For a separate sampler both types are the sampler type;
// for a texel buffer both are the image type, as it is bound and read without a sampler.
struct SamplerDeclaration {
    Spv::Generator::Instruction* ImageType = nullptr;
    Spv::Generator::Instruction* SampledImageType = nullptr;
    // Points to one element, also when the variable is an array.
    Spv::Generator::Instruction* SampledImagePointerType = nullptr;
    Spv::Generator::Instruction* Image = nullptr;
    // The variable is an array (of fixed or runtime length) and needs an index.
    bool IsIndexed = false;
    bool IsTexelBuffer = false;
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
