/*
 * Maps a tessellation patch type to its GLSL layout word; values outside the enumeration also give
 * "triangles".
 */
#include "Graphics.Shader/TessPatchType.h"

namespace Ferrow::Graphics::Shader {

std::string TessPatchTypeExtensions::Glsl(TessPatchType type) {
    switch (type) {
    case TessPatchType::Isolines: return "isolines";
    case TessPatchType::Quads: return "quads";
    default: return "triangles";
    }
}

} // namespace Ferrow::Graphics::Shader
