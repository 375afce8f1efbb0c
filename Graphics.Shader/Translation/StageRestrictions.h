#pragma once
// The operations and built-in variables that only some stages' modules can hold. The IR builder
// refuses the rest as they are appended, when the instruction that asks for them is still known;
// emitters and passes that have a sound replacement ask here before choosing it.
#include <string>

#include "Graphics.Shader/Instructions/AttributeMap.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/ShaderStage.h"

namespace Ferrow::Graphics::Shader::Translation::StageRestrictions {

using Instructions::StagesMask;

// The stages that can hold the operation, as its stage property in the IR table says; every
// stage for one without.
StagesMask StagesOf(IntermediateRepresentation::Instruction inst);

// The stages that have the variable in that storage (an input or output kind, per vertex or per
// patch); every stage for any other kind.
StagesMask StagesOf(IntermediateRepresentation::StorageKind kind, IntermediateRepresentation::IoVariable variable);

inline bool Holds(ShaderStage stage, IntermediateRepresentation::Instruction inst) {
    return (StagesOf(inst) & Instructions::StageBit(stage)) != StagesMask::None;
}

inline bool Holds(ShaderStage stage, IntermediateRepresentation::StorageKind kind,
                  IntermediateRepresentation::IoVariable variable) {
    return (StagesOf(kind, variable) & Instructions::StageBit(stage)) != StagesMask::None;
}

// "vertex", "tessellation control", ...: how refusals name a stage.
std::string StageText(ShaderStage stage);

} // namespace Ferrow::Graphics::Shader::Translation::StageRestrictions
