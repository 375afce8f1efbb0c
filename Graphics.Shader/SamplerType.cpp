/*
 * Builds the GLSL and short names of sampler types and counts their coordinates. Each name
 * function picks a base word from its own table by the low byte, then appends suffixes in the
 * fixed order multisample, array, shadow. A dimensionality that the table or switch does not cover
 * ends in an ArgumentException.
 */
#include "Graphics.Shader/SamplerType.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader {

using Translation::AggregateType;

namespace {

[[noreturn]] void ThrowInvalid(const char* what, SamplerType type) {
    throw Common::ArgumentException(std::string("Invalid ") + what + " type \"" + Common::ToString(type) + "\".");
}

// Base name for each dimensionality, indexed by the low byte (None first).
struct BaseNames {
    // Null when None has no name in this table, which makes BaseName throw for it.
    const char* none;
    const char* names[5];
};

std::string BaseName(SamplerType type, const BaseNames& table, const char* what) {
    // The mask drops the flags: Texture2D with Array is 3 + 256 = 259, and 259 & 0xff is 3, which
    // picks names[2].
    int dimension = Common::ToUnderlying(type & SamplerType::Mask);
    if (dimension == 0 && table.none != nullptr) return table.none;
    if (dimension < 1 || dimension > 5) ThrowInvalid(what, type);
    return table.names[dimension - 1];
}

void AppendSuffixes(std::string& name, SamplerType type, const char* ms, const char* array, const char* shadow) {
    if (Common::HasFlag(type, SamplerType::Multisample)) name += ms;
    if (Common::HasFlag(type, SamplerType::Array)) name += array;
    if (shadow != nullptr && Common::HasFlag(type, SamplerType::Shadow)) name += shadow;
}

} // namespace

// An array layer is not counted: Texture2D with Array still gives 2.
int SamplerTypeExtensions::Dimensions(SamplerType type) {
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D:
    case SamplerType::TextureBuffer: return 1;
    case SamplerType::Texture2D: return 2;
    case SamplerType::Texture3D:
    case SamplerType::TextureCube: return 3;
    default: ThrowInvalid("sampler", type);
    }
}

std::string SamplerTypeExtensions::ShortTypeName(SamplerType type) {
    static constexpr BaseNames names{nullptr, {"1d", "b", "2d", "3d", "cube"}};
    std::string name = BaseName(type, names, "sampler");
    AppendSuffixes(name, type, "ms", "a", "s");
    return name;
}

std::string SamplerTypeExtensions::GlslSamplerTypeName(SamplerType type) {
    static constexpr BaseNames names{"sampler",
                                     {"sampler1D", "samplerBuffer", "sampler2D", "sampler3D", "samplerCube"}};
    std::string name = BaseName(type, names, "sampler");
    // Texture2D with Array and Shadow becomes "sampler2DArrayShadow".
    AppendSuffixes(name, type, "MS", "Array", "Shadow");
    return name;
}

std::string SamplerTypeExtensions::GlslTextureTypeName(SamplerType type) {
    static constexpr BaseNames names{nullptr, {"texture1D", "textureBuffer", "texture2D", "texture3D", "textureCube"}};
    std::string name = BaseName(type, names, "texture");
    // The null suffix ignores Shadow, so the name is the same with or without that flag.
    AppendSuffixes(name, type, "MS", "Array", nullptr);
    return name;
}

std::string SamplerTypeExtensions::GetGlslImageTypeName(SamplerType type, AggregateType componentType) {
    static constexpr BaseNames names{nullptr, {"image1D", "imageBuffer", "image2D", "image3D", "imageCube"}};
    std::string name = BaseName(type, names, "sampler");
    AppendSuffixes(name, type, "MS", "Array", nullptr);
    // Only S32 and U32 add a prefix, as in "iimage2D"; other component types get the plain name.
    if (componentType == AggregateType::S32) return "i" + name;
    if (componentType == AggregateType::U32) return "u" + name;
    return name;
}

} // namespace Ferrow::Graphics::Shader
