#pragma once
#include "Graphics.Shader/Translation/AggregateType.h"
#include "Spv.Generator/Instruction.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

// What one instruction generator produced: the id holding the value and its type. Statements
// give Invalid with no value.
struct OperationResult {
    Translation::AggregateType Type = Translation::AggregateType::Invalid;
    Spv::Generator::Instruction* Value = nullptr;

    static constexpr OperationResult Invalid() { return {}; }
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
