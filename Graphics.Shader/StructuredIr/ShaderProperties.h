#pragma once
#include <cstdint>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/SetBindingPair.h"
#include "Graphics.Shader/StructuredIr/BufferDefinition.h"
#include "Graphics.Shader/StructuredIr/MemoryDefinition.h"
#include "Graphics.Shader/TextureDefinition.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The declarations the back ends emit. Every map walks in insertion order, because the back
// ends declare in that order.
class ShaderProperties {
public:
    using BufferMap = Common::OrderedMap<int32_t, BufferDefinition>;
    using TextureMap = Common::OrderedMap<SetBindingPair, TextureDefinition>;
    using MemoryMap = Common::OrderedMap<int32_t, MemoryDefinition>;

    // Keyed by binding.
    const BufferMap& ConstantBuffers() const { return constantBuffers_; }
    const BufferMap& StorageBuffers() const { return storageBuffers_; }
    const TextureMap& Textures() const { return textures_; }
    const TextureMap& Images() const { return images_; }
    // Keyed by memory id.
    const MemoryMap& LocalMemories() const { return localMemories_; }
    const MemoryMap& SharedMemories() const { return sharedMemories_; }

    // Stored under the definition's binding, replacing an entry with that binding.
    void AddOrUpdateConstantBuffer(BufferDefinition definition);
    void AddOrUpdateStorageBuffer(BufferDefinition definition);
    // Stored under (set, binding), replacing an entry with that pair.
    void AddOrUpdateTexture(TextureDefinition definition);
    void AddOrUpdateImage(TextureDefinition definition);
    // Stored under the next id (the map's size); returns that id.
    int32_t AddLocalMemory(MemoryDefinition definition);
    int32_t AddSharedMemory(MemoryDefinition definition);

    // The format a bound image is declared with for formatted loads and stores: always Unknown,
    // as the host loads formatted images without one.
    static TextureFormat GetTextureFormat(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot);
    // The format of an image used by an atomic: R32Uint or R32Sint as the accessor answers;
    // any other answer is logged and read as DefaultAtomicFormat.
    static TextureFormat GetTextureFormatAtomic(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot);
    // The formats an image atomic runs on, and the one it takes when its image's own format is
    // unknown or not one of them.
    static bool IsAtomicFormat(TextureFormat format);
    static constexpr TextureFormat DefaultAtomicFormat = TextureFormat::R32Sint;

private:
    BufferMap constantBuffers_;
    BufferMap storageBuffers_;
    TextureMap textures_;
    TextureMap images_;
    MemoryMap localMemories_;
    MemoryMap sharedMemories_;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
