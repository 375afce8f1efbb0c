#pragma once
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation::InstructionExtensions {

// Each test looks at the operation only (the low 16 bits), so a value flagged FP32 or FP64
// answers like the bare one.

constexpr bool IsAtomic(Instruction inst) {
    Instruction op = inst & Instruction::Mask;
    return op >= Instruction::AtomicAdd && op <= Instruction::AtomicXor;
}

constexpr bool IsComparison(Instruction inst) {
    Instruction op = inst & Instruction::Mask;
    return op >= Instruction::CompareEqual && op <= Instruction::CompareNotEqual;
}

constexpr bool IsTextureQuery(Instruction inst) {
    Instruction op = inst & Instruction::Mask;
    return op == Instruction::Lod || op == Instruction::TextureQuerySamples || op == Instruction::TextureQuerySize;
}

constexpr bool IsImage(Instruction inst) {
    Instruction op = inst & Instruction::Mask;
    return op == Instruction::ImageLoad || op == Instruction::ImageStore || op == Instruction::ImageAtomic;
}

constexpr bool IsImageStore(Instruction inst) {
    Instruction op = inst & Instruction::Mask;
    return op == Instruction::ImageStore || op == Instruction::ImageAtomic;
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation::InstructionExtensions
