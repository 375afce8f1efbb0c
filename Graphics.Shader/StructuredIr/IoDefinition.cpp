/*
 * Packs an input or output definition into a hash code and prints it as dotted text.
 */
#include "Graphics.Shader/StructuredIr/IoDefinition.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

int32_t IoDefinition::GetHashCode() const {
    uint32_t hash = static_cast<uint32_t>(Common::ToUnderlying(StorageKind)) |
                    static_cast<uint32_t>(Common::ToUnderlying(IoVariable)) << 8 |
                    static_cast<uint32_t>(Location) << 16 | static_cast<uint32_t>(Component) << 24;
    // Location 3 with component 1 contributes 0x01030000. Locations from 256 up reach the
    // component's bits, so unequal definitions can collide.
    return static_cast<int32_t>(hash);
}

std::string IoDefinition::ToString() const {
    return Common::ToString(StorageKind) + "." + Common::ToString(IoVariable) + "." + std::to_string(Location) + "." +
           std::to_string(Component);
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
