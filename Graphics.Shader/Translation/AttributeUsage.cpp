/*
 * Records the user attributes a program reads and writes as bit masks, and finds locations that
 * are still free.
 */
#include "Graphics.Shader/Translation/AttributeUsage.h"

#include <bit>

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::Translation {

namespace {

constexpr int32_t UserAttributeCount = 32;

// The highest valid pair, location 31 and component 3, is bit 127, the last one of
// InputComponents. If both arguments are bad, the location is reported.
void CheckLocation(int32_t location, int32_t component) {
    if (location < 0 || location >= UserAttributeCount || component < 0 || component > 3) {
        throw Common::ArgumentOutOfRangeException::ForParam(
            location < 0 || location >= UserAttributeCount ? "location" : "component");
    }
}

} // namespace

void AttributeUsage::SetInputUserAttribute(int32_t location, int32_t component) {
    CheckLocation(location, component);
    InputLocations |= 1u << location;
    DirectInputLocations |= 1u << location;
    InputComponents.set(static_cast<size_t>(location * 4 + component));
}

void AttributeUsage::SetAllInputUserAttributes() {
    // Marks locations 0 to 15 with their 64 components, but leaves DirectInputLocations alone, so
    // GetFreeUserAttribute still counts them as free.
    InputLocations |= 0xffffu;
    for (size_t bit = 0; bit < 64; bit++) InputComponents.set(bit);
}

void AttributeUsage::SetAllOutputUserAttributes() { OutputLocations |= 0xffffu; }

int32_t AttributeUsage::GetFreeUserAttribute(bool isOutput, int32_t index) const {
    uint32_t mask = isOutput ? 0u : DirectInputLocations;
    if (mask == 0xffffffffu) return -1;

    int32_t bit = -1;
    for (int32_t found = 0; mask != 0xffffffffu; found++) {
        bit = std::countr_one(mask);
        // The lowest clear bit is taken and then set, so the next round finds the one above it.
        // With mask 0b101, index 0 gives 1 and index 1 gives 3.
        mask |= 1u << bit;
        if (found == index) return bit;
    }
    return bit;
}

} // namespace Ferrow::Graphics::Shader::Translation
