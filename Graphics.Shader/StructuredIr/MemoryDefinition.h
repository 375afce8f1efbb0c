#pragma once
#include <cstdint>
#include <string>

#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A local or shared memory array declaration.
struct MemoryDefinition {
    std::string Name;
    Translation::AggregateType Type = Translation::AggregateType::Invalid;
    int32_t ArrayLength = 0;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
