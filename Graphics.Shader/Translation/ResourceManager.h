#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/OrderedMap.h"
#include "Common/OrderedSet.h"
#include "Graphics.Shader/BufferDescriptor.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/SetBindingPair.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Graphics.Shader/TextureDescriptor.h"
#include "Graphics.Shader/TextureFormat.h"
#include "Graphics.Shader/TextureUsageFlags.h"
#include "Graphics.Shader/Translation/AggregateType.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"

namespace Ferrow::Graphics::Shader::Translation {

// Names and binding numbers of one translation's buffers, textures, images and memories. The
// numbers come from the accessor, asked once per slot or key; only binding 0, the support
// buffer's, is fixed here. Everything only grows, and every map walks in insertion order,
// because the descriptor order is part of the contract with the renderer.
class ResourceManager {
public:
    static constexpr int32_t ConstantBufferSlots = 18;
    static constexpr int32_t StorageBufferSlots = 16;
    // The largest local or shared memory a job may ask for.
    static constexpr int64_t MaxMemorySize = 65536;

    // The key of a texture or image use.
    struct TextureInfo {
        // Negative when the handle does not come from a constant buffer.
        int32_t CbufSlot = 0;
        int32_t Handle = 0;
        int32_t ArrayLength = 1;
        bool Separate = false;
        // None unless the array length is above 1.
        SamplerType Type = SamplerType::None;
        // Unknown for textures.
        TextureFormat Format = TextureFormat::Unknown;

        bool operator==(const TextureInfo&) const = default;
        std::string ToString() const;

        struct Hash {
            size_t operator()(const TextureInfo& info) const noexcept;
        };
    };

    struct TextureMeta {
        int32_t Set = 0;
        // First binding of the run.
        int32_t Binding = 0;
        // Type comes from an instruction that is not a texture query.
        bool ExactType = false;
        SamplerType Type = SamplerType::None;
        TextureUsageFlags UsageFlags = TextureUsageFlags::None;
    };

    using TextureUseMap = Common::OrderedMap<TextureInfo, TextureMeta, TextureInfo::Hash>;

    ResourceManager(ShaderStage stage, IGpuAccessor& accessor, ResourceReservations reservations);

    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    static std::string GetShaderStagePrefix(ShaderStage stage);

    IGpuAccessor& Accessor() const { return *accessor_; }
    const std::string& StagePrefix() const { return stagePrefix_; }
    ShaderStage Stage() const { return stage_; }
    StructuredIr::ShaderProperties& Properties() { return properties_; }
    const StructuredIr::ShaderProperties& Properties() const { return properties_; }
    const ResourceReservations& Reservations() const { return reservations_; }

    const TextureUseMap& TextureUses() const { return textureUses_; }
    const TextureUseMap& ImageUses() const { return imageUses_; }
    const Common::OrderedSet<int32_t>& ReferencedConstantBuffers() const { return referencedConstantBuffers_; }
    uint32_t WrittenStorageBufferMask() const { return writtenStorageBufferMask_; }

    // -1 when the shader has none.
    int32_t LocalMemoryId() const { return localMemoryId_; }
    int32_t SharedMemoryId() const { return sharedMemoryId_; }

    // Local memories of a vertex or geometry stage run as compute; 0 until declared.
    int32_t VertexDataMemoryId() const { return vertexDataMemoryId_; }
    int32_t TopologyRemapMemoryId() const { return topologyRemapMemoryId_; }
    int32_t VertexIndexVrMemoryId() const { return vertexIndexVrMemoryId_; }
    int32_t VertexIndexIrMemoryId() const { return vertexIndexIrMemoryId_; }
    int32_t GeometryOutputVertexMemoryId() const { return geometryOutputVertexMemoryId_; }
    int32_t GeometryOutputIndexMemoryId() const { return geometryOutputIndexMemoryId_; }

    // The size comes from the job or the program header; a negative size or one above
    // MaxMemorySize is an ArgumentOutOfRangeException when the memory is used.
    void SetCurrentLocalMemory(int32_t size, bool isUsed);
    void SetCurrentSharedMemory(int32_t size, bool isUsed);

    void SetVertexAsComputeLocalMemories(ShaderStage stage, InputTopology inputTopology);

    // Returns the id of the new local memory.
    int32_t AddMemoryDefinition(const std::string& name, AggregateType type, int32_t arrayLength);

    // IndexOutOfRangeException for a slot outside 0..17.
    int32_t GetConstantBufferBinding(int32_t slot);

    // False, with binding 0 and nothing changed, for a seventeenth distinct address.
    bool TryGetStorageBufferBinding(int32_t cbufSlot, int32_t byteOffset, bool write, int32_t& binding);

    bool TryGetConstantBufferSlot(int32_t binding, int32_t& slot) const;

    SetBindingPair GetTextureOrImageBinding(IntermediateRepresentation::Instruction inst, SamplerType type,
                                            TextureFormat format, IntermediateRepresentation::TextureFlags flags,
                                            int32_t cbufSlot, int32_t handle, int32_t arrayLength = 1,
                                            bool separate = false);

    SetBindingPair GetTextureOrImageBinding(int32_t cbufSlot, int32_t handle, int32_t arrayLength, SamplerType type,
                                            TextureFormat format, bool isImage, bool intCoords, bool write,
                                            bool exactType, bool coherent, bool separate);

    static TextureMeta MergeTextureMeta(const TextureMeta& meta, const TextureMeta& stored);

    void SetUsageFlagsForTextureQuery(int32_t binding, SamplerType type);

    void MarkConstantBufferUsed(int32_t binding);

    std::vector<BufferDescriptor> GetConstantBufferDescriptors() const;
    std::vector<BufferDescriptor> GetStorageBufferDescriptors() const;

    static std::vector<TextureDescriptor> GetDescriptors(const TextureUseMap& uses, bool includeArrays);

    bool TryGetCbufSlotAndHandleForTexture(int32_t binding, int32_t& cbufSlot, int32_t& handle) const;

    static int32_t FindDescriptorIndex(const std::vector<TextureDescriptor>& descriptors, int32_t binding);

    bool IsArrayOfTexturesOrImages(int32_t binding, bool isImage) const;

    void AddNewConstantBuffer(int32_t setIndex, int32_t binding, const std::string& name);
    void AddNewStorageBuffer(int32_t setIndex, int32_t binding, const std::string& name);

private:
    // Stages whose integer-coordinate accesses can be rescaled.
    bool StageSupportsRenderScale() const;

    // Named after the request's type, which the key keeps only for arrays.
    static std::string TextureOrImageName(const std::string& stagePrefix, const TextureInfo& key, SamplerType type,
                                          bool isImage);

    IGpuAccessor* accessor_;
    ShaderStage stage_;
    std::string stagePrefix_;

    std::array<SetBindingPair, ConstantBufferSlots> constantBufferBindings_;
    std::array<SetBindingPair, StorageBufferSlots> storageBufferBindings_;
    // (cbuf slot & 0xFF) << 16 | (byte offset & 0xFFFF) -> storage-buffer slot.
    Common::OrderedMap<int32_t, int32_t> storageBufferSlots_;
    Common::OrderedSet<int32_t> referencedConstantBuffers_;

    TextureUseMap textureUses_;
    TextureUseMap imageUses_;

    StructuredIr::ShaderProperties properties_;
    ResourceReservations reservations_;

    uint32_t writtenStorageBufferMask_ = 0;

    int32_t localMemoryId_ = -1;
    int32_t sharedMemoryId_ = -1;

    int32_t vertexDataMemoryId_ = 0;
    int32_t topologyRemapMemoryId_ = 0;
    int32_t vertexIndexVrMemoryId_ = 0;
    int32_t vertexIndexIrMemoryId_ = 0;
    int32_t geometryOutputVertexMemoryId_ = 0;
    int32_t geometryOutputIndexMemoryId_ = 0;
};

} // namespace Ferrow::Graphics::Shader::Translation
