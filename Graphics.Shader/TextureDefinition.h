#pragma once
#include <cstdint>
#include <string>

#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/TextureFormat.h"
#include "Graphics.Shader/TextureUsageFlags.h"

namespace Ferrow::Graphics::Shader {

// The declaration of a texture or image that the back ends emit.
struct TextureDefinition {
    std::string Name;
    int32_t Set = 0;
    int32_t Binding = 0;
    int32_t ArrayLength = 1;
    SamplerType Type = SamplerType::None;
    TextureFormat Format = TextureFormat::Unknown;
    TextureUsageFlags Flags = TextureUsageFlags::None;
    // A texture without a combined sampler.
    bool Separate = false;
};

} // namespace Ferrow::Graphics::Shader
