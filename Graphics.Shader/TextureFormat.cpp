/*
 * Answers two questions about an image format: its GLSL qualifier, read from a table by number,
 * and the type of its components, chosen by a switch. The table depends on the numbering of the
 * enumeration, the switch only on the names.
 */
#include "Graphics.Shader/TextureFormat.h"

#include <array>
#include <string_view>

namespace Ferrow::Graphics::Shader {

using Translation::AggregateType;

namespace {

// Indexed by the format value; entry 0 is Unknown.
constexpr std::array<std::string_view, 40> GlslFormats = {
    "",         "r8",      "r8_snorm",    "r8ui",       "r8i",     "r16f",     "r16",        "r16_snorm",
    "r16ui",    "r16i",    "r32f",        "r32ui",      "r32i",    "rg8",      "rg8_snorm",  "rg8ui",
    "rg8i",     "rg16f",   "rg16",        "rg16_snorm", "rg16ui",  "rg16i",    "rg32f",      "rg32ui",
    "rg32i",    "rgba8",   "rgba8_snorm", "rgba8ui",    "rgba8i",  "rgba16f",  "rgba16",     "rgba16_snorm",
    "rgba16ui", "rgba16i", "rgba32f",     "rgba32ui",   "rgba32i", "rgb10_a2", "rgb10_a2ui", "r11f_g11f_b10f",
};

} // namespace

std::string TextureFormatExtensions::ToGlslFormat(TextureFormat format) {
    auto index = Common::ToUnderlying(format);
    // The signed test comes first, since a negative value cast to size_t would turn into a huge
    // index. R11G11B10Float is 39, the last of the 40 entries, so 40 and up give an empty string.
    if (index < 0 || static_cast<size_t>(index) >= GlslFormats.size()) return "";
    return std::string(GlslFormats[static_cast<size_t>(index)]);
}

AggregateType TextureFormatExtensions::GetComponentType(TextureFormat format) {
    switch (format) {
    case TextureFormat::R8Uint:
    case TextureFormat::R16Uint:
    case TextureFormat::R32Uint:
    case TextureFormat::R8G8Uint:
    case TextureFormat::R16G16Uint:
    case TextureFormat::R32G32Uint:
    case TextureFormat::R8G8B8A8Uint:
    case TextureFormat::R16G16B16A16Uint:
    case TextureFormat::R32G32B32A32Uint:
    case TextureFormat::R10G10B10A2Uint: return AggregateType::U32;
    case TextureFormat::R8Sint:
    case TextureFormat::R16Sint:
    case TextureFormat::R32Sint:
    case TextureFormat::R8G8Sint:
    case TextureFormat::R16G16Sint:
    case TextureFormat::R32G32Sint:
    case TextureFormat::R8G8B8A8Sint:
    case TextureFormat::R16G16B16A16Sint:
    case TextureFormat::R32G32B32A32Sint: return AggregateType::S32;
    // Float, Unorm and Snorm formats all land here, because normalized texels are read and written
    // as floats in GLSL; Unknown does too.
    default: return AggregateType::FP32;
    }
}

} // namespace Ferrow::Graphics::Shader
