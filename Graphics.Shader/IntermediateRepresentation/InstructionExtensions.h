#pragma once
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation::InstructionExtensions {

// Each test looks at the operation only (the low 16 bits), so a value flagged FP32 or FP64
// answers like the bare one. The answers come from the operation table's property masks.

constexpr bool IsAtomic(Instruction inst) { return InstructionProperties::Has(inst, InstructionProperty::Atomic); }

// A value carrying a type flag is no branch and has no side effects.
constexpr bool IsBranch(Instruction inst) {
    return InstructionProperties::HasUnflagged(inst, InstructionProperty::Branch);
}

constexpr bool HasSideEffects(Instruction inst) {
    return InstructionProperties::HasUnflagged(inst, InstructionProperty::SideEffects);
}

constexpr bool IsComparison(Instruction inst) {
    return InstructionProperties::Has(inst, InstructionProperty::Comparison);
}

constexpr bool IsTextureQuery(Instruction inst) {
    return InstructionProperties::Has(inst, InstructionProperty::TextureQuery);
}

constexpr bool IsImage(Instruction inst) { return InstructionProperties::Has(inst, InstructionProperty::Image); }

constexpr bool IsImageStore(Instruction inst) {
    return InstructionProperties::Has(inst, InstructionProperty::ImageWrite);
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation::InstructionExtensions
