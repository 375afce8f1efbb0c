#pragma once
#include <cstdint>
#include <string>

#include "Graphics.Shader/StructuredIr/StructureType.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A constant or storage buffer declaration.
struct BufferDefinition {
    std::string Name;
    StructureType Type;
    // 0 uniform-block (std140) layout, 1 storage-block (std430) layout.
    int32_t Layout = 0;
    int32_t Set = 0;
    int32_t Binding = 0;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
