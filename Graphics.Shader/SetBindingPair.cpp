/*
 * Formats a set and binding pair as text, both numbers in signed decimal.
 */
#include "Graphics.Shader/SetBindingPair.h"

namespace Ferrow::Graphics::Shader {

std::string SetBindingPair::ToString() const {
    return "SetBindingPair { SetIndex = " + std::to_string(SetIndex) + ", Binding = " + std::to_string(Binding) + " }";
}

} // namespace Ferrow::Graphics::Shader
