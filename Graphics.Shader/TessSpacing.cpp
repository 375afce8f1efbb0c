/*
 * Maps a tessellation spacing to its GLSL layout word; Equal and values outside the enumeration
 * give "equal_spacing".
 */
#include "Graphics.Shader/TessSpacing.h"

namespace Ferrow::Graphics::Shader {

std::string TessSpacingExtensions::Glsl(TessSpacing spacing) {
    switch (spacing) {
    case TessSpacing::FractionalEven: return "fractional_even_spacing";
    case TessSpacing::FractionalOdd: return "fractional_odd_spacing";
    default: return "equal_spacing";
    }
}

} // namespace Ferrow::Graphics::Shader
