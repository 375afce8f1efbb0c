#pragma once
#include <cstdint>

namespace Ferrow::Graphics::Shader {

// One constant or storage buffer of a translated shader.
struct BufferDescriptor {
    int32_t Set = 0;
    int32_t Binding = 0;
    // The constant-buffer slot, or for a storage buffer its storage-buffer index.
    uint8_t Slot = 0;
    // For a storage buffer: where the program keeps the buffer's base address, as the constant
    // buffer slot and the 32-bit word index inside it. Both 0 for constant buffers.
    uint8_t CbSlot = 0;
    uint16_t CbOffset = 0;
    // Bit 0: the shader writes the buffer.
    uint8_t Flags = 0;
};

} // namespace Ferrow::Graphics::Shader
