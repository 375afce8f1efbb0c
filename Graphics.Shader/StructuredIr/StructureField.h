#pragma once
#include <cstdint>
#include <string>

#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// One member of a buffer block.
struct StructureField {
    Translation::AggregateType Type = Translation::AggregateType::Invalid;
    std::string Name;
    // 0 for an array of unbounded length.
    int32_t ArrayLength = 1;

    bool operator==(const StructureField&) const = default;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
