#pragma once
#include "Spv.Generator/Instruction.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

// A declared storage image.
struct ImageDeclaration {
    Spv::Generator::Instruction* ImageType = nullptr;
    // Points to one element, also when the variable is an array.
    Spv::Generator::Instruction* ImagePointerType = nullptr;
    Spv::Generator::Instruction* Image = nullptr;
    // The variable is an array (of fixed or runtime length) and needs an index.
    bool IsIndexed = false;
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
