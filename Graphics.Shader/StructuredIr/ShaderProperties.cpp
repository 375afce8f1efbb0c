/*
 * Collects the resources a shader declares and decides the formats reported for its textures.
 * Constant and storage buffers are keyed by binding, textures and images by set and binding, and
 * declaring a key again replaces its definition. Local and shared memories have no binding, so
 * adding one returns a new id instead.
 */
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"

#include <string>
#include <utility>

namespace Ferrow::Graphics::Shader::StructuredIr {

namespace {

int32_t AddMemory(ShaderProperties::MemoryMap& map, MemoryDefinition definition) {
    // The count before the insertion is the id: 0 for the first memory, 1 for the second. Local
    // and shared memories use separate maps, so an id is unique only within its own kind.
    int32_t id = static_cast<int32_t>(map.size());
    map.Add(id, std::move(definition));
    return id;
}

} // namespace

void ShaderProperties::AddOrUpdateConstantBuffer(BufferDefinition definition) {
    // Read before the call, since the move in the argument list may empty the definition first.
    int32_t binding = definition.Binding;
    constantBuffers_.Set(binding, std::move(definition));
}

void ShaderProperties::AddOrUpdateStorageBuffer(BufferDefinition definition) {
    int32_t binding = definition.Binding;
    storageBuffers_.Set(binding, std::move(definition));
}

void ShaderProperties::AddOrUpdateTexture(TextureDefinition definition) {
    SetBindingPair key{definition.Set, definition.Binding};
    textures_.Set(key, std::move(definition));
}

void ShaderProperties::AddOrUpdateImage(TextureDefinition definition) {
    SetBindingPair key{definition.Set, definition.Binding};
    images_.Set(key, std::move(definition));
}

int32_t ShaderProperties::AddLocalMemory(MemoryDefinition definition) {
    return AddMemory(localMemories_, std::move(definition));
}

int32_t ShaderProperties::AddSharedMemory(MemoryDefinition definition) {
    return AddMemory(sharedMemories_, std::move(definition));
}

TextureFormat ShaderProperties::GetTextureFormat(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot) {
    (void)accessor;
    (void)handle;
    (void)cbufSlot;
    return TextureFormat::Unknown;
}

TextureFormat ShaderProperties::GetTextureFormatAtomic(IGpuAccessor& accessor, int32_t handle, int32_t cbufSlot) {
    TextureFormat format = accessor.QueryTextureFormat(handle, cbufSlot);
    // Only the two single-channel 32-bit integer formats pass. Any other answer is logged and
    // replaced by the default, so the caller gets a usable format and no exception from this
    // check.
    if (IsAtomicFormat(format)) return format;
    accessor.Log("Unsupported format for texture " + std::to_string(handle) + ": " + Common::ToString(format) + ".");
    return DefaultAtomicFormat;
}

bool ShaderProperties::IsAtomicFormat(TextureFormat format) {
    return format == TextureFormat::R32Uint || format == TextureFormat::R32Sint;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
