#pragma once
#include <cstdint>

#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/TextureFormat.h"
#include "Graphics.Shader/TextureUsageFlags.h"

namespace Ferrow::Graphics::Shader {

// One texture or image binding of a translated shader.
struct TextureDescriptor {
    int32_t Set = 0;
    int32_t Binding = 0;
    SamplerType Type = SamplerType::None;
    TextureFormat Format = TextureFormat::Unknown;
    // The constant-buffer slot and word offset of the handle in the console program.
    int32_t CbufSlot = 0;
    int32_t Handle = 0;
    int32_t ArrayLength = 1;
    // Used with a separate sampler.
    bool Separate = false;
    TextureUsageFlags Flags = TextureUsageFlags::None;
};

} // namespace Ferrow::Graphics::Shader
