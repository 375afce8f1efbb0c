/*
 * Hands out bindings for the resources a shader translation touches and declares each of them in
 * properties_ as it is first requested. Requests for buffers, textures and images look up a table,
 * reserve a number through the accessor on a miss, then add the matching definition. Later
 * requests reuse the stored entry and, for textures and storage buffers, widen what is known about
 * its use. Descriptor getters read those same tables, so they belong after the requests whose
 * results they should list. Constant buffers also need MarkConstantBufferUsed before they show up
 * there.
 */
#include "Graphics.Shader/Translation/ResourceManager.h"

#include <charconv>
#include <iterator>
#include <string>
#include <utility>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/SupportBuffer.h"

namespace Ferrow::Graphics::Shader::Translation {

using IntermediateRepresentation::Instruction;
namespace InstructionExtensions = IntermediateRepresentation::InstructionExtensions;
using IntermediateRepresentation::TextureFlags;
using StructuredIr::BufferDefinition;
using StructuredIr::MemoryDefinition;
using StructuredIr::StructureField;
using StructuredIr::StructureType;

namespace {

// Both defaults are in bytes and stand in for a size of 0: 128 bytes become 32 words, 4096 bytes
// become 1024 words.
constexpr int32_t DefaultLocalMemorySize = 128;
constexpr int32_t DefaultSharedMemorySize = 4096;
// Counted in four-float vectors of 16 bytes, so each constant buffer is declared as 4096 * 16 =
// 65536 bytes.
constexpr int32_t ConstantBufferArrayLength = 4096;

// The cast to unsigned prints a negative value as its two's complement, so -1 gives FFFFFFFF. A
// 32-bit value needs at most 8 hex digits, which is why the 8-character buffer is enough.
std::string UpperHex(int32_t value) {
    char text[8];
    auto result = std::to_chars(text, text + sizeof(text), static_cast<uint32_t>(value), 16);
    std::string hex(text, result.ptr);
    // std::to_chars writes hex letters in lower case, so they are raised here; digits pass through
    // unchanged.
    for (char& c : hex) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return hex;
}

// Where a handle named in a message was read from; nothing for one that came from no buffer.
std::string OfConstantBuffer(int32_t cbufSlot) {
    return cbufSlot >= 0 ? " of constant buffer " + std::to_string(cbufSlot) : "";
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

// What a declaration's image type takes from a sampler type: the depth flag is not part of it,
// as a host samples one image with and without comparison.
SamplerType Shape(SamplerType type) {
    return type & (SamplerType::Mask | SamplerType::Array | SamplerType::Multisample);
}

// Serves the message about conflicting uses. A kind beyond the table is printed by number instead
// of indexing past its end.
std::string ShapeText(SamplerType type) {
    static const char* const names[] = {"none", "1D", "buffer", "2D", "3D", "cube"};
    auto kind = static_cast<size_t>(type & SamplerType::Mask);
    std::string text = kind < std::size(names) ? names[kind] : "kind " + std::to_string(kind);
    if (Common::HasFlag(type, SamplerType::Multisample)) text += " multisample";
    if (Common::HasFlag(type, SamplerType::Array)) text += " array";
    return text;
}

// The word count of a memory of `size` bytes, in 64 bits so that no size from the job can
// overflow; sizes outside 0..MaxMemorySize are refused.
int32_t MemoryWordCount(int32_t size, int32_t defaultSize, const char* what) {
    int64_t bytes = size;
    if (bytes < 0 || bytes > ResourceManager::MaxMemorySize) {
        throw Common::ArgumentOutOfRangeException(std::string(what) + " size " + std::to_string(size) +
                                                      " is outside 0 to " +
                                                      std::to_string(ResourceManager::MaxMemorySize) + " bytes.",
                                                  "size");
    }
    // The range check comes first, so a negative size is refused and only an exact 0 selects the
    // default.
    if (bytes == 0) bytes = defaultSize;
    // Rounds up to whole 32-bit words so that a partial last word is still covered: 5 bytes give
    // (5 + 3) / 4 = 2 words.
    return static_cast<int32_t>((bytes + 3) / 4);
}

} // namespace

std::string ResourceManager::TextureInfo::ToString() const {
    return "TextureInfo { CbufSlot = " + std::to_string(CbufSlot) + ", Handle = " + std::to_string(Handle) +
           ", ArrayLength = " + std::to_string(ArrayLength) + ", Separate = " + BoolText(Separate) +
           ", Type = " + Common::ToString(Type) + ", Format = " + Common::ToString(Format) + " }";
}

// Mixes the same six fields that the defaulted equality compares, so equal keys hash alike. A
// field added to TextureInfo joins the equality by itself but has to be added here by hand, or
// keys that differ only in it will collide.
size_t ResourceManager::TextureInfo::Hash::operator()(const TextureInfo& info) const noexcept {
    size_t hash = static_cast<uint32_t>(info.CbufSlot);
    // Multiplying before each addition makes the result depend on field order, so a slot and a
    // handle with swapped values normally hash differently.
    auto mix = [&hash](uint64_t value) { hash = hash * 0x9E3779B97F4A7C15ull + static_cast<size_t>(value); };
    mix(static_cast<uint32_t>(info.Handle));
    mix(static_cast<uint32_t>(info.ArrayLength));
    mix(info.Separate ? 1 : 0);
    mix(static_cast<uint32_t>(Common::ToUnderlying(info.Type)));
    mix(static_cast<uint32_t>(Common::ToUnderlying(info.Format)));
    return hash;
}

// The accessor is kept as a pointer and not owned, so it must outlive this object.
ResourceManager::ResourceManager(ShaderStage stage, IGpuAccessor& accessor, ResourceReservations reservations)
    : accessor_(&accessor),
      stage_(stage),
      stagePrefix_(GetShaderStagePrefix(stage)),
      reservations_(std::move(reservations)) {
    // A binding of -1 marks a slot that has not been reserved yet. The request methods and
    // descriptor getters test for a negative binding, so zero-filled pairs would look like slots
    // already bound to 0.
    constantBufferBindings_.fill(SetBindingPair{-1, -1});
    storageBufferBindings_.fill(SetBindingPair{-1, -1});

    properties_.AddOrUpdateConstantBuffer(
        BufferDefinition{"support_buffer", SupportBuffer::GetStructureType(), 0, 0, 0});
}

// The prefix opens the names of buffers, textures and images, for example "fp_c3" for constant
// buffer slot 3 of a fragment shader.
std::string ResourceManager::GetShaderStagePrefix(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Compute: return "cp";
    case ShaderStage::Vertex: return "vp";
    case ShaderStage::TessellationControl: return "tcp";
    case ShaderStage::TessellationEvaluation: return "tep";
    case ShaderStage::Geometry: return "gp";
    case ShaderStage::Fragment: return "fp";
    default: return "invalid";
    }
}

void ResourceManager::SetCurrentLocalMemory(int32_t size, bool isUsed) {
    // An unused memory skips the size check, so a bad size matters only when the shader really
    // uses the memory.
    if (!isUsed) {
        localMemoryId_ = -1;
        return;
    }
    int32_t length = MemoryWordCount(size, DefaultLocalMemorySize, "Local memory");
    localMemoryId_ =
        properties_.AddLocalMemory(MemoryDefinition{"local_memory", AggregateType::Array | AggregateType::U32, length});
}

void ResourceManager::SetCurrentSharedMemory(int32_t size, bool isUsed) {
    if (!isUsed) {
        sharedMemoryId_ = -1;
        return;
    }
    // Follows the same steps as local memory but with the larger default, and the id refers to the
    // shared memories in properties_, not the local ones.
    int32_t length = MemoryWordCount(size, DefaultSharedMemorySize, "Shared memory");
    sharedMemoryId_ = properties_.AddSharedMemory(
        MemoryDefinition{"shared_memory", AggregateType::Array | AggregateType::U32, length});
}

// The stage to emulate is passed in and is independent of stage_. Ids belonging to the branch not
// taken keep their initial 0, unlike the local and shared memory ids, which use -1 for absence.
void ResourceManager::SetVertexAsComputeLocalMemories(ShaderStage stage, InputTopology inputTopology) {
    vertexDataMemoryId_ =
        AddMemoryDefinition("local_vertex_data", AggregateType::Array | AggregateType::FP32, reservations_.OutputSize);

    if (stage == ShaderStage::Vertex) {
        vertexIndexVrMemoryId_ = AddMemoryDefinition("local_vertex_index_vr", AggregateType::U32, 1);
        vertexIndexIrMemoryId_ = AddMemoryDefinition("local_vertex_index_ir", AggregateType::U32, 1);
    } else if (stage == ShaderStage::Geometry) {
        // One entry per input vertex of the topology, so the array length follows the primitive
        // type; the two geometry output memories below are single words.
        topologyRemapMemoryId_ = AddMemoryDefinition("local_topology_remap", AggregateType::Array | AggregateType::U32,
                                                     InputTopologyExtensions::InputVertexCount(inputTopology));
        geometryOutputVertexMemoryId_ = AddMemoryDefinition("local_geometry_output_vertex", AggregateType::U32, 1);
        geometryOutputIndexMemoryId_ = AddMemoryDefinition("local_geometry_output_index", AggregateType::U32, 1);
    }
}

int32_t ResourceManager::AddMemoryDefinition(const std::string& name, AggregateType type, int32_t arrayLength) {
    return properties_.AddLocalMemory(MemoryDefinition{name, type, arrayLength});
}

// Reserves on first request and returns the stored number afterwards. Asking for a binding does
// not mark the buffer as used, so a slot that is only requested stays out of
// GetConstantBufferDescriptors.
int32_t ResourceManager::GetConstantBufferBinding(int32_t slot) {
    if (slot < 0 || slot >= ConstantBufferSlots) {
        throw Common::IndexOutOfRangeException("Constant buffer slot " + std::to_string(slot) + " is outside 0 to " +
                                               std::to_string(ConstantBufferSlots - 1) + ".");
    }
    // Taken by reference because the assignment below must reach the table; with a copy, every
    // call would reserve another binding.
    SetBindingPair& pair = constantBufferBindings_[static_cast<size_t>(slot)];
    if (pair.Binding >= 0) return pair.Binding;

    int32_t binding = accessor_->ReserveConstantBufferBinding();
    pair = SetBindingPair{0, binding};
    AddNewConstantBuffer(0, binding, stagePrefix_ + "_c" + std::to_string(slot));
    return binding;
}

bool ResourceManager::TryGetStorageBufferBinding(int32_t cbufSlot, int32_t byteOffset, bool write, int32_t& binding) {
    // Packs the address into one integer: slot 2 with offset 0x110 gives 0x20110.
    // GetStorageBufferDescriptors unpacks it with the same shift and mask, so both places must
    // change together.
    int32_t key = static_cast<int32_t>((static_cast<uint32_t>(cbufSlot) & 0xFF) << 16 |
                                       (static_cast<uint32_t>(byteOffset) & 0xFFFF));
    int32_t storageSlot = 0;
    if (!storageBufferSlots_.TryGetValue(key, storageSlot)) {
        // Entries are not removed, so the map's size is the next free slot and slots follow the
        // order of first use.
        storageSlot = static_cast<int32_t>(storageBufferSlots_.size());
        // Tested before the insertion, so a refused address leaves no entry behind. Addresses
        // already known still succeed when all 16 slots are taken.
        if (storageSlot >= StorageBufferSlots) {
            binding = 0;
            return false;
        }
        storageBufferSlots_.Add(key, storageSlot);
    }

    SetBindingPair& pair = storageBufferBindings_[static_cast<size_t>(storageSlot)];
    // Kept apart from the insertion above: if the reservation throws, the key remains with a
    // binding of -1, and a later request for that address tries again.
    if (pair.Binding < 0) {
        int32_t reserved = accessor_->ReserveStorageBufferBinding();
        pair = SetBindingPair{0, reserved};
        AddNewStorageBuffer(0, reserved, stagePrefix_ + "_s" + std::to_string(storageSlot));
    }

    // The bit is only ever set, so a read after a write leaves the buffer marked as written. Slot
    // 3, for instance, sets bit value 8.
    if (write) writtenStorageBufferMask_ |= 1u << storageSlot;

    binding = pair.Binding;
    return true;
}

// Reverse lookup over all slots. On failure the slot is set to 0, which is also a valid slot, so
// callers have to check the return value.
bool ResourceManager::TryGetConstantBufferSlot(int32_t binding, int32_t& slot) const {
    for (int32_t i = 0; i < ConstantBufferSlots; i++) {
        if (constantBufferBindings_[static_cast<size_t>(i)].Binding == binding) {
            slot = i;
            return true;
        }
    }
    slot = 0;
    return false;
}

// Derives the access properties from the instruction, then passes them to the explicit overload,
// which does the lookup and declaration.
SetBindingPair ResourceManager::GetTextureOrImageBinding(Instruction inst, SamplerType type, TextureFormat format,
                                                         TextureFlags flags, int32_t cbufSlot, int32_t handle,
                                                         int32_t arrayLength, bool separate) {
    // Removes the modifier bits so that the comparisons below see the bare operation.
    Instruction op = inst & Instruction::Mask;
    bool isImage = InstructionExtensions::IsImage(op);
    bool write = InstructionExtensions::IsImageStore(op);
    // A query does not fix the image type, so its type stays provisional until a real access
    // supplies one.
    bool exactType = !InstructionExtensions::IsTextureQuery(op);
    bool intCoords = isImage || Common::HasFlag(flags, TextureFlags::IntCoords) || op == Instruction::TextureQuerySize;
    bool coherent = Common::HasFlag(flags, TextureFlags::Coherent);

    // Format is part of the key. Clearing it for textures lets all uses of one handle share a
    // binding, while an image handle used with two formats gets two.
    if (!isImage) format = TextureFormat::Unknown;
    // The binding is declared with the atomic's format, and a texel pointer exists only into a
    // 32-bit integer image.
    if (op == Instruction::ImageAtomic && !StructuredIr::ShaderProperties::IsAtomicFormat(format)) {
        throw Common::NotSupportedException("Image handle 0x" + UpperHex(handle) + OfConstantBuffer(cbufSlot) +
                                            " has the format " + Common::ToString(format) +
                                            ", which an image atomic cannot use: it needs R32Uint or R32Sint.");
    }

    return GetTextureOrImageBinding(cbufSlot, handle, arrayLength, type, format, isImage, intCoords, write, exactType,
                                    coherent, separate);
}

bool ResourceManager::StageSupportsRenderScale() const {
    return stage_ == ShaderStage::Compute || stage_ == ShaderStage::Vertex || stage_ == ShaderStage::Fragment;
}

// Looks up the use, merges with it or reserves a binding, and then declares the merged result
// again. Textures and images have separate maps, so one handle used both ways gets a binding for
// each.
SetBindingPair ResourceManager::GetTextureOrImageBinding(int32_t cbufSlot, int32_t handle, int32_t arrayLength,
                                                         SamplerType type, TextureFormat format, bool isImage,
                                                         bool intCoords, bool write, bool exactType, bool coherent,
                                                         bool separate) {
    // None is handled here because Dimensions refuses it; the resulting 0 also fails the
    // two-dimensional test below.
    int dimensions = type == SamplerType::None ? 0 : SamplerTypeExtensions::Dimensions(type);
    TextureUseMap& uses = isImage ? imageUses_ : textureUses_;

    TextureUsageFlags usageFlags = TextureUsageFlags::None;
    if (intCoords) {
        usageFlags |= TextureUsageFlags::NeedsScaleValue;
        // Scaling is left possible only for a non-writing access to a single two-dimensional
        // resource in a supporting stage. A 2D integer fetch in a fragment shader gets
        // NeedsScaleValue alone; the same fetch in a geometry shader also gets
        // ResScaleUnsupported.
        if (!StageSupportsRenderScale() || arrayLength != 1 || write || dimensions != 2) {
            usageFlags |= TextureUsageFlags::ResScaleUnsupported;
        }
    }
    if (write) usageFlags |= TextureUsageFlags::ImageStore;
    if (coherent) usageFlags |= TextureUsageFlags::ImageCoherent;

    // The type enters the key only for arrays. A single handle used as 2D and as cube therefore
    // meets the same entry, where the conflict is detected, while arrays of different types get
    // bindings of their own.
    TextureInfo key{cbufSlot, handle, arrayLength, separate, arrayLength > 1 ? type : SamplerType::None, format};
    // Set and binding are placeholders, filled in on a miss or taken from the stored entry by the
    // merge.
    TextureMeta meta{0, 0, exactType, type, usageFlags};

    int32_t setIndex;
    int32_t binding;
    SamplerType declared = type;
    if (TextureMeta* stored = uses.Find(key)) {
        // One binding has one image type: two uses whose coordinates need different shapes cannot
        // share it. Queries adapt to whatever is declared.
        if (exactType && stored->ExactType && Shape(type) != Shape(stored->Type) && type != SamplerType::None &&
            stored->Type != SamplerType::None) {
            throw Common::NotSupportedException(std::string(isImage ? "Image" : "Texture") + " handle 0x" +
                                                UpperHex(key.Handle) + OfConstantBuffer(key.CbufSlot) +
                                                " is used as both " + ShapeText(stored->Type) + " and " +
                                                ShapeText(type) + ", which one binding cannot declare.");
        }
        setIndex = stored->Set;
        binding = stored->Binding;
        *stored = MergeTextureMeta(meta, *stored);
        // The declaration serves every use: a load after a store must not drop the store's flags,
        // nor a query the type of a sample.
        usageFlags = stored->UsageFlags;
        declared = stored->Type;
    } else {
        // The array length is passed on because an array takes a run of bindings; the number kept
        // is the first of that run.
        binding = isImage ? accessor_->ReserveImageBinding(arrayLength) : accessor_->ReserveTextureBinding(arrayLength);
        setIndex = 0;
        meta.Set = setIndex;
        meta.Binding = binding;
        uses.Add(key, meta);
    }

    // Built on every request, not just the first, so that flags and type gathered from later uses
    // reach the declaration.
    TextureDefinition definition{TextureOrImageName(stagePrefix_, key, declared, isImage),
                                 setIndex,
                                 binding,
                                 arrayLength,
                                 declared,
                                 format,
                                 usageFlags,
                                 separate};
    if (isImage) {
        properties_.AddOrUpdateImage(std::move(definition));
    } else {
        properties_.AddOrUpdateTexture(std::move(definition));
    }

    return SetBindingPair{setIndex, binding};
}

// For handle 0x1A of constant buffer 2 in a fragment shader, a single 2D texture is named
// "fp_t_cb2_1A", one of type None "fp_s_cb2_1A", and a handle from no buffer "fp_t_tcb_1A". Arrays
// add the short type name and images the format, since those parts of the key lead to separate
// bindings.
std::string ResourceManager::TextureOrImageName(const std::string& stagePrefix, const TextureInfo& key,
                                                SamplerType type, bool isImage) {
    std::string prefix = isImage ? "i" : "t";
    if (key.ArrayLength != 1 && type != SamplerType::None) {
        prefix += SamplerTypeExtensions::ShortTypeName(type);
    }
    std::string handle = UpperHex(key.Handle);
    bool fromCbuf = key.CbufSlot >= 0;
    std::string where = fromCbuf ? "_cb" + std::to_string(key.CbufSlot) + "_" : std::string("_tcb_");

    std::string suffix;
    if (isImage) {
        suffix = prefix + where + handle + "_" + TextureFormatExtensions::ToGlslFormat(key.Format);
    } else if (type == SamplerType::None) {
        suffix = "s" + where + handle;
    } else {
        suffix = prefix + where + handle;
    }
    return stagePrefix + "_" + suffix;
}

// Keeps the stored binding and unites the flags. A stored exact type wins; otherwise the new type
// replaces it. If a 2D query is followed by a cube sample, the entry becomes an exact cube, and a
// further 2D query leaves it so.
ResourceManager::TextureMeta ResourceManager::MergeTextureMeta(const TextureMeta& meta, const TextureMeta& stored) {
    TextureMeta merged = meta;
    merged.Set = stored.Set;
    merged.Binding = stored.Binding;
    merged.UsageFlags = meta.UsageFlags | stored.UsageFlags;
    if (stored.ExactType) {
        merged.ExactType = true;
        merged.Type = stored.Type;
    }
    return merged;
}

// Adds flags to the stored texture use, from which GetDescriptors reads them. Images are not
// searched, and an unknown binding changes nothing.
void ResourceManager::SetUsageFlagsForTextureQuery(int32_t binding, SamplerType type) {
    for (auto& [key, meta] : textureUses_) {
        if (meta.Binding != binding) continue;
        meta.UsageFlags |= TextureUsageFlags::NeedsScaleValue;
        // The type must be a real one here; None is refused by Dimensions.
        if (!StageSupportsRenderScale() || key.ArrayLength != 1 || SamplerTypeExtensions::Dimensions(type) != 2) {
            meta.UsageFlags |= TextureUsageFlags::ResScaleUnsupported;
        }
        return;
    }
}

// Takes the binding number returned by GetConstantBufferBinding, not the slot.
void ResourceManager::MarkConstantBufferUsed(int32_t binding) { referencedConstantBuffers_.Add(binding); }

std::vector<BufferDescriptor> ResourceManager::GetConstantBufferDescriptors() const {
    std::vector<BufferDescriptor> descriptors;
    // Walks the slots in ascending order, so the result does not depend on the order in which the
    // bindings were reserved.
    for (int32_t slot = 0; slot < ConstantBufferSlots; slot++) {
        const SetBindingPair& pair = constantBufferBindings_[static_cast<size_t>(slot)];
        if (pair.Binding < 0 || !referencedConstantBuffers_.Contains(pair.Binding)) continue;
        descriptors.push_back(BufferDescriptor{pair.SetIndex, pair.Binding, static_cast<uint8_t>(slot), 0, 0, 0});
    }
    return descriptors;
}

std::vector<BufferDescriptor> ResourceManager::GetStorageBufferDescriptors() const {
    std::vector<BufferDescriptor> descriptors;
    for (const auto& [key, storageSlot] : storageBufferSlots_) {
        const SetBindingPair& pair = storageBufferBindings_[static_cast<size_t>(storageSlot)];
        // Skips an address whose reservation did not complete.
        if (pair.Binding < 0) continue;
        uint8_t flags = static_cast<uint8_t>((writtenStorageBufferMask_ >> storageSlot) & 1);
        // Undoes the key packing: 0x20110 yields constant buffer slot 2 and byte offset 0x110.
        descriptors.push_back(BufferDescriptor{pair.SetIndex, pair.Binding, static_cast<uint8_t>(storageSlot),
                                               static_cast<uint8_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF),
                                               flags});
    }
    return descriptors;
}

// Lists single resources first and arrays after them, each group in insertion order. Uses A, B and
// C with B an array come out as A, C, B, or as A, C when arrays are excluded.
std::vector<TextureDescriptor> ResourceManager::GetDescriptors(const TextureUseMap& uses, bool includeArrays) {
    std::vector<TextureDescriptor> descriptors;
    bool hasArrays = false;
    auto append = [&descriptors](const TextureInfo& key, const TextureMeta& meta) {
        descriptors.push_back(TextureDescriptor{meta.Set, meta.Binding, meta.Type, key.Format, key.CbufSlot, key.Handle,
                                                key.ArrayLength, key.Separate, meta.UsageFlags});
    };

    for (const auto& [key, meta] : uses) {
        if (key.ArrayLength > 1) {
            hasArrays = true;
            continue;
        }
        append(key, meta);
    }

    if (hasArrays && includeArrays) {
        for (const auto& [key, meta] : uses) {
            if (key.ArrayLength > 1) append(key, meta);
        }
    }
    return descriptors;
}

// Finds an array only by the first binding of its run. The zeros written on failure could also be
// real values, so the return value decides.
bool ResourceManager::TryGetCbufSlotAndHandleForTexture(int32_t binding, int32_t& cbufSlot, int32_t& handle) const {
    for (const auto& [key, meta] : textureUses_) {
        if (meta.Binding == binding) {
            cbufSlot = key.CbufSlot;
            handle = key.Handle;
            return true;
        }
    }
    cbufSlot = 0;
    handle = 0;
    return false;
}

// Since GetDescriptors puts arrays last, the index of a single texture is the same whether or not
// the list includes them.
int32_t ResourceManager::FindDescriptorIndex(const std::vector<TextureDescriptor>& descriptors, int32_t binding) {
    for (size_t i = 0; i < descriptors.size(); i++) {
        if (descriptors[i].Binding == binding) return static_cast<int32_t>(i);
    }
    return -1;
}

// The caller must say which map to search; a binding not found there counts as no array.
bool ResourceManager::IsArrayOfTexturesOrImages(int32_t binding, bool isImage) const {
    const TextureUseMap& uses = isImage ? imageUses_ : textureUses_;
    for (const auto& [key, meta] : uses) {
        if (meta.Binding == binding) return key.ArrayLength != 1;
    }
    return false;
}

// Only adds the declaration. The binding table is left alone, so a direct call creates a buffer
// that the descriptor getters do not list.
void ResourceManager::AddNewConstantBuffer(int32_t setIndex, int32_t binding, const std::string& name) {
    StructureType type({StructureField{AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32, "data",
                                       ConstantBufferArrayLength}});
    properties_.AddOrUpdateConstantBuffer(BufferDefinition{name, std::move(type), 0, setIndex, binding});
}

void ResourceManager::AddNewStorageBuffer(int32_t setIndex, int32_t binding, const std::string& name) {
    // Storage is declared as an array of 32-bit unsigned words, unlike the float vectors of
    // constant buffers.
    StructureType type({StructureField{AggregateType::Array | AggregateType::U32, "data", 0}});
    properties_.AddOrUpdateStorageBuffer(BufferDefinition{name, std::move(type), 1, setIndex, binding});
}

} // namespace Ferrow::Graphics::Shader::Translation
