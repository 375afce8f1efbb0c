/*
 * Declares the resources, memories, parameters and locals that the generated code refers to, and
 * records each variable in the context under the key by which generators look it up. DeclareAll
 * handles module-level declarations, while DeclareParameters and DeclareLocals run for each
 * function after StartFunction has emptied their tables. Resource declarations follow one path:
 * build the type, add the capabilities it needs, make a pointer and a variable, then decorate and
 * register it. Descriptor arrays share helpers that treat length 1 as a single resource and length
 * 0 or less as a runtime array.
 */
#include "Graphics.Shader/CodeGen/Spirv/Declarations.h"

#include <unordered_set>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Declarations {

using Spv::Generator::Capability;
using Spv::Generator::Decoration;
using Spv::Generator::Dim;
using Spv::Generator::ImageFormat;
using Spv::Generator::Instruction;
using Spv::Generator::StorageClass;
using Translation::AggregateType;

namespace {

// Buffers of this layout have their fields rounded up to 16 bytes, all others to 4.
constexpr int32_t Std140Layout = 0;

// Vulkan-style targets keep the resource's set; the others bind everything in set 0.
int32_t DescriptorSet(const CodeGenContext& context, int32_t set) { return context.TargetApi == 1 ? set : 0; }

// Expects a non-negative value and a positive alignment: 12 to 16 gives 27 / 16 * 16 = 16, and a
// value already aligned, such as 32, stays.
int32_t RoundUp(int32_t value, int32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

bool HasArray(AggregateType type) { return (type & AggregateType::Array) != AggregateType::Invalid; }

// The pointer to a variable of `length` elements of `declared`: a single one, a runtime array
// (length 0) or a fixed array.
Instruction* ArrayVariablePointer(CodeGenContext& context, Instruction* declared, int32_t length,
                                  Instruction* elementPointer) {
    // A single resource is not wrapped in an array of one, so its variable can be used without an
    // index.
    if (length == 1) return elementPointer;
    if (length <= 0) {
        Instruction* runtimeArray = context.TypeRuntimeArray(declared);
        return context.TypePointer(StorageClass::UniformConstant, runtimeArray);
    }
    // The element count is passed as a constant's id, so it must be declared before the array type
    // that refers to it.
    Instruction* count = context.Constant(context.TypeU32(), static_cast<uint32_t>(length));
    Instruction* array = context.TypeArray(declared, count);
    return context.TypePointer(StorageClass::UniformConstant, array);
}

void NameAndBind(CodeGenContext& context, Instruction* variable, const TextureDefinition& definition) {
    context.Name(variable, definition.Name);
    // When DescriptorSet folds all sets into 0, the binding number alone tells resources apart.
    context.Decorate(variable, Decoration::DescriptorSet, DescriptorSet(context, definition.Set));
    context.Decorate(variable, Decoration::Binding, definition.Binding);
}

// A descriptor array without a length needs runtime-array support.
void RequireRuntimeDescriptorArray(CodeGenContext& context) {
    // Called for each unsized array; the Once methods keep a second one from repeating the
    // declarations.
    context.AddExtensionOnce("SPV_EXT_descriptor_indexing");
    context.AddCapabilityOnce(Capability::RuntimeDescriptorArrayEXT);
}

} // namespace

void DeclareAll(CodeGenContext& context, StructuredIr::StructuredProgramInfo& info) {
    // Properties is known to be non-null, because the context's constructor rejects parameters
    // without it.
    const StructuredIr::ShaderProperties& properties = *context.Properties;
    DeclareBuffers(context, properties.ConstantBuffers(), false);
    DeclareBuffers(context, properties.StorageBuffers(), true);
    DeclareMemories(context, properties.LocalMemories(), context.LocalMemories, StorageClass::Private);
    DeclareMemories(context, properties.SharedMemories(), context.SharedMemories, StorageClass::Workgroup);
    DeclareSamplers(context, properties.Textures());
    DeclareImages(context, properties.Images());
    DeclareInputsAndOutputs(context, info);
}

void DeclareParameters(CodeGenContext& context, const StructuredIr::StructuredFunction& function) {
    int32_t index = 0;
    // The index runs on from the in arguments to the out arguments: with two in and one out they
    // are 0, 1 and 2. Argument operands use these numbers, so swapping the lists would make
    // GetArgument load the wrong parameter.
    for (const std::vector<AggregateType>* list : {&function.InArguments(), &function.OutArguments()}) {
        for (AggregateType type : *list) {
            // In arguments are pointers too, hence the load in GetArgument. The parameters emitted
            // here must agree in number, type and order with the function's OpFunctionType.
            Instruction* pointerType = context.GetPointerType(StorageClass::Function, type);
            Instruction* parameter = context.FunctionParameter(pointerType);
            context.Arguments.Set(index++, parameter);
        }
    }
}

void DeclareLocals(CodeGenContext& context, const StructuredIr::StructuredFunction& function) {
    // Replaces the whole table, sized by slot count rather than by number of locals. A slot
    // without a local keeps the null pair, which GetLocalVariable rejects.
    context.Locals.assign(function.Locals().SlotCount(), {nullptr, nullptr});
    for (StructuredIr::AstOperand* local : function.Locals()) {
        Instruction* pointerType = context.GetPointerType(StorageClass::Function, local->VarType());
        Instruction* variable = context.Variable(pointerType, StorageClass::Function);
        // SPIR-V requires a function's variables at the start of its first block, so they are all
        // declared up front and not at their first use.
        context.AddLocalVariable(variable);
        context.Locals[static_cast<size_t>(local->LocalSlot())] = {local, variable};
    }
}

// Serves both the per-invocation memories (Private) and those shared by a workgroup (Workgroup);
// the storage class must be the same on the pointer and on the variable.
void DeclareMemories(CodeGenContext& context, const StructuredIr::ShaderProperties::MemoryMap& memories,
                     CodeGenContext::VariableMap& target, StorageClass storageClass) {
    for (const auto& [id, definition] : memories) {
        Instruction* type = context.GetType(definition.Type, definition.ArrayLength);
        // Built directly, since GetPointerType would take an array type at length 1 and lose the
        // definition's length.
        Instruction* pointerType = context.TypePointer(storageClass, type);
        Instruction* variable = context.Variable(pointerType, storageClass);
        context.AddGlobalVariable(variable);
        target.Set(id, variable);
    }
}

// Lays out each buffer as a struct with explicit offsets, one variable per binding. Fields are
// placed one after another, each size rounded up to the layout's alignment: at alignment 16, a
// 12-byte field followed by another puts the second at offset 16, while at alignment 4 it lands at
// 12.
void DeclareBuffers(CodeGenContext& context, const StructuredIr::ShaderProperties::BufferMap& buffers, bool isBuffer) {
    // Merged types come back as new objects with the id of the first, so decorated types are
    // told apart by id.
    std::unordered_set<uint32_t> decoratedTypes;

    for (const auto& [binding, definition] : buffers) {
        int32_t alignment = definition.Layout == Std140Layout ? 16 : 4;
        const std::vector<StructuredIr::StructureField>& fields = definition.Type.Fields();
        std::vector<Instruction*> fieldTypes;
        std::vector<int32_t> fieldOffsets;
        fieldTypes.reserve(fields.size());
        fieldOffsets.reserve(fields.size());
        int32_t offset = 0;

        for (const StructuredIr::StructureField& field : fields) {
            // For an array field this is the size of one element and becomes the stride: 4-byte
            // elements at alignment 16 lie 16 bytes apart, and ten of them move the offset by 160.
            int32_t size = RoundUp(Translation::AggregateTypeExtensions::GetSizeInBytes(field.Type), alignment);
            Instruction* type = context.GetType(field.Type, field.ArrayLength);
            fieldTypes.push_back(type);
            fieldOffsets.push_back(offset);
            if (HasArray(field.Type)) {
                // Equal array types share one id, and repeating the stride on it would decorate
                // the same type twice.
                if (decoratedTypes.insert(type->Id).second) context.Decorate(type, Decoration::ArrayStride, size);
                // A runtime array of length 0 adds nothing, so a field after it would get the same
                // offset. Such an array belongs at the end of the struct.
                offset += size * field.ArrayLength;
            } else {
                offset += size;
            }
        }

        Instruction* structType = context.TypeStruct(false, fieldTypes);
        // Two buffers with equal structs share the type's id, so the block decoration and the
        // member offsets are written only for the first of them.
        if (decoratedTypes.insert(structType->Id).second) {
            // Both kinds use the Uniform storage class, so this decoration is what marks the
            // struct as a storage buffer (BufferBlock) or a uniform buffer (Block).
            context.Decorate(structType, isBuffer ? Decoration::BufferBlock : Decoration::Block);
            for (size_t i = 0; i < fieldOffsets.size(); i++) {
                context.MemberDecorate(structType, static_cast<int32_t>(i), Decoration::Offset, fieldOffsets[i]);
            }
        }

        Instruction* pointerType = context.TypePointer(StorageClass::Uniform, structType);
        // Unlike the struct, the variable is new for each binding, so its name, set and binding
        // are decorated without a check.
        Instruction* variable = context.Variable(pointerType, StorageClass::Uniform);
        context.Name(variable, definition.Name);
        context.Decorate(variable, Decoration::DescriptorSet, DescriptorSet(context, definition.Set));
        context.Decorate(variable, Decoration::Binding, definition.Binding);
        context.AddGlobalVariable(variable);

        (isBuffer ? context.StorageBuffers : context.ConstantBuffers).Set(binding, variable);
    }
}

// Makes one variable per texture entry, which may be a combined image and sampler, an image alone,
// a texel buffer or a sampler alone. The type chosen for the variable also goes into
// SamplerDeclaration, so that later loads can use the same type as the declaration.
void DeclareSamplers(CodeGenContext& context, const StructuredIr::ShaderProperties::TextureMap& textures) {
    for (const auto& [key, definition] : textures) {
        Instruction* imageType;
        Instruction* sampledImageType;
        bool texelBuffer = false;
        if (definition.Type != SamplerType::None) {
            // The mask leaves just the base shape; array, shadow and multisample are flags tested
            // separately below.
            SamplerType kind = definition.Type & SamplerType::Mask;
            Dim dim;
            switch (kind) {
            case SamplerType::Texture1D: dim = Dim::Dim1D; break;
            case SamplerType::TextureBuffer: dim = Dim::Buffer; break;
            case SamplerType::Texture2D: dim = Dim::Dim2D; break;
            case SamplerType::Texture3D: dim = Dim::Dim3D; break;
            case SamplerType::TextureCube: dim = Dim::Cube; break;
            default:
                throw Common::InvalidOperationException("Invalid sampler type \"" + Common::ToString(kind) + "\".");
            }
            texelBuffer = dim == Dim::Buffer;
            // A buffer has no layers, samples or depth comparison, whatever flags came with it.
            bool arrayed = !texelBuffer && Common::HasFlag(definition.Type, SamplerType::Array);
            bool shadow = !texelBuffer && Common::HasFlag(definition.Type, SamplerType::Shadow);
            bool multisample = !texelBuffer && Common::HasFlag(definition.Type, SamplerType::Multisample);
            // One-dimensional and cube-array images are optional in SPIR-V, and a module that
            // declares their types must name the matching capability.
            if (dim == Dim::Dim1D) context.AddCapabilityOnce(Capability::Sampled1D);
            if (dim == Dim::Cube && arrayed) context.AddCapabilityOnce(Capability::SampledCubeArray);

            Instruction* floatType = context.TypeFloat(32);
            // The 1 before the format says that the image is used with sampling operations;
            // DeclareImages passes 2 for storage access. The format is Unknown because sampled
            // images do not need one.
            imageType = context.TypeImage(floatType, dim, shadow ? 1 : 0, arrayed ? 1 : 0, multisample ? 1 : 0, 1,
                                          ImageFormat::Unknown);
            // Vulkan binds a buffer's texels as a uniform texel buffer, which holds no sampler:
            // the image is declared and fetched from on its own.
            sampledImageType = texelBuffer ? imageType : context.TypeSampledImage(imageType);
        } else {
            // An entry without an image type is a bare sampler. Both variables get the same type,
            // so the Separate choice below makes no difference for it.
            imageType = context.TypeSampler();
            sampledImageType = imageType;
        }

        // A separate texture is declared as the plain image, and a sampler has to be combined with
        // it at the point of use.
        Instruction* declaredType = definition.Separate ? imageType : sampledImageType;
        Instruction* elementPointer = context.TypePointer(StorageClass::UniformConstant, declaredType);
        if (definition.ArrayLength <= 0) RequireRuntimeDescriptorArray(context);
        Instruction* variablePointer =
            ArrayVariablePointer(context, declaredType, definition.ArrayLength, elementPointer);
        Instruction* variable = context.Variable(variablePointer, StorageClass::UniformConstant);

        // The array flag is true for fixed and runtime arrays alike, as anything but length 1
        // needs an index to reach an element. The element pointer is the type of such an access.
        context.Samplers.Set(key, SamplerDeclaration{imageType, sampledImageType, elementPointer, variable,
                                                     definition.ArrayLength != 1, texelBuffer});
        // Stores the type with all its flags, including those ignored above for a texel buffer.
        context.SamplersTypes.Set(key, definition.Type);
        NameAndBind(context, variable, definition);
        context.AddGlobalVariable(variable);
    }
}

// The storage counterpart of DeclareSamplers: no sampler types are involved, but the format
// matters, both for the capabilities and for the component type of what is read and written.
void DeclareImages(CodeGenContext& context, const StructuredIr::ShaderProperties::TextureMap& images) {
    for (const auto& [key, definition] : images) {
        Dim dim = GetDim(definition.Type);
        // A storage texel buffer has no layers or samples.
        bool arrayed = dim != Dim::Buffer && Common::HasFlag(definition.Type, SamplerType::Array);
        bool multisample = dim != Dim::Buffer && Common::HasFlag(definition.Type, SamplerType::Multisample);
        // Storage images have capabilities of their own: Image1D and ImageCubeArray here
        // correspond to Sampled1D and SampledCubeArray for sampled ones.
        if (dim == Dim::Dim1D) context.AddCapabilityOnce(Capability::Image1D);
        if (dim == Dim::Cube && arrayed) context.AddCapabilityOnce(Capability::ImageCubeArray);
        if (multisample) context.AddCapabilityOnce(Capability::StorageImageMultisample);
        // Multisampled storage arrays need this on top of StorageImageMultisample, so both lines
        // apply to them.
        if (multisample && arrayed) context.AddCapabilityOnce(Capability::ImageMSArray);
        if (definition.Format == TextureFormat::Unknown) {
            // Loads of an image without format need this as much as stores do.
            context.AddCapabilityOnce(Capability::StorageImageReadWithoutFormat);
            // The write capability is added only when the shader stores to the image, unlike the
            // read one above.
            if (Common::HasFlag(definition.Flags, TextureUsageFlags::ImageStore)) {
                context.AddCapabilityOnce(Capability::StorageImageWriteWithoutFormat);
            }
        }

        ImageFormat imageFormat = GetImageFormat(definition.Format);
        // An R8Unorm image maps to R8 and brings the capability in, whereas R32Float maps to R32f
        // and does not.
        if (IsExtendedStorageFormat(imageFormat)) context.AddCapabilityOnce(Capability::StorageImageExtendedFormats);

        // SPIR-V wants the sampled type to agree with the image format, so an unsigned format
        // needs an unsigned component type and not the float used for samplers.
        AggregateType componentType = TextureFormatExtensions::GetComponentType(definition.Format);
        Instruction* sampledType = context.GetType(componentType);
        // The 2 marks the image for reads and writes without a sampler.
        Instruction* imageType = context.TypeImage(
            sampledType, dim, dim != Dim::Buffer && Common::HasFlag(definition.Type, SamplerType::Shadow) ? 1 : 0,
            arrayed ? 1 : 0, multisample ? 1 : 0, 2, imageFormat);
        Instruction* elementPointer = context.TypePointer(StorageClass::UniformConstant, imageType);
        if (definition.ArrayLength <= 0) RequireRuntimeDescriptorArray(context);
        Instruction* variablePointer = ArrayVariablePointer(context, imageType, definition.ArrayLength, elementPointer);
        Instruction* variable = context.Variable(variablePointer, StorageClass::UniformConstant);

        context.Images.Set(key, ImageDeclaration{imageType, elementPointer, variable, definition.ArrayLength != 1});
        NameAndBind(context, variable, definition);
        // Coherent goes on the variable and not on the image type, so images of equal type can
        // differ in it.
        if (Common::HasFlag(definition.Flags, TextureUsageFlags::ImageCoherent)) {
            context.Decorate(variable, Decoration::Coherent);
        }
        context.AddGlobalVariable(variable);
    }
}

// Flags are masked off before the switch, so a 2D array and a plain 2D image both give Dim2D. The
// error text shows the unmasked type.
Dim GetDim(SamplerType type) {
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D: return Dim::Dim1D;
    case SamplerType::TextureBuffer: return Dim::Buffer;
    case SamplerType::Texture2D: return Dim::Dim2D;
    case SamplerType::Texture3D: return Dim::Dim3D;
    case SamplerType::TextureCube: return Dim::Cube;
    default: throw Common::ArgumentException("Invalid sampler type \"" + Common::ToString(type) + "\".");
    }
}

bool IsExtendedStorageFormat(ImageFormat format) {
    // The formats every Vulkan device stores to without the extended-formats capability.
    switch (format) {
    // Unknown is no extended format; the without-format capabilities cover it in DeclareImages. A
    // format missing from this list costs an additional capability, so a new entry must be one
    // that needs none.
    case ImageFormat::Unknown:
    case ImageFormat::Rgba32f:
    case ImageFormat::Rgba16f:
    case ImageFormat::R32f:
    case ImageFormat::Rgba8:
    case ImageFormat::Rgba8Snorm:
    case ImageFormat::Rgba32i:
    case ImageFormat::Rgba16i:
    case ImageFormat::Rgba8i:
    case ImageFormat::R32i:
    case ImageFormat::Rgba32ui:
    case ImageFormat::Rgba16ui:
    case ImageFormat::Rgba8ui:
    case ImageFormat::R32ui: return false;
    default: return true;
    }
}

// A one-to-one mapping in which unsigned normalized formats have no suffix in SPIR-V, while ui, i
// and f mark the integer and float ones. A format without an entry throws, so adding a storage
// format means adding it here and checking IsExtendedStorageFormat as well.
ImageFormat GetImageFormat(TextureFormat format) {
    switch (format) {
    case TextureFormat::Unknown: return ImageFormat::Unknown;
    case TextureFormat::R8Unorm: return ImageFormat::R8;
    case TextureFormat::R8Snorm: return ImageFormat::R8Snorm;
    case TextureFormat::R8Uint: return ImageFormat::R8ui;
    case TextureFormat::R8Sint: return ImageFormat::R8i;
    case TextureFormat::R16Float: return ImageFormat::R16f;
    case TextureFormat::R16Unorm: return ImageFormat::R16;
    case TextureFormat::R16Snorm: return ImageFormat::R16Snorm;
    case TextureFormat::R16Uint: return ImageFormat::R16ui;
    case TextureFormat::R16Sint: return ImageFormat::R16i;
    case TextureFormat::R32Float: return ImageFormat::R32f;
    case TextureFormat::R32Uint: return ImageFormat::R32ui;
    case TextureFormat::R32Sint: return ImageFormat::R32i;
    case TextureFormat::R8G8Unorm: return ImageFormat::Rg8;
    case TextureFormat::R8G8Snorm: return ImageFormat::Rg8Snorm;
    case TextureFormat::R8G8Uint: return ImageFormat::Rg8ui;
    case TextureFormat::R8G8Sint: return ImageFormat::Rg8i;
    case TextureFormat::R16G16Float: return ImageFormat::Rg16f;
    case TextureFormat::R16G16Unorm: return ImageFormat::Rg16;
    case TextureFormat::R16G16Snorm: return ImageFormat::Rg16Snorm;
    case TextureFormat::R16G16Uint: return ImageFormat::Rg16ui;
    case TextureFormat::R16G16Sint: return ImageFormat::Rg16i;
    case TextureFormat::R32G32Float: return ImageFormat::Rg32f;
    case TextureFormat::R32G32Uint: return ImageFormat::Rg32ui;
    case TextureFormat::R32G32Sint: return ImageFormat::Rg32i;
    case TextureFormat::R8G8B8A8Unorm: return ImageFormat::Rgba8;
    case TextureFormat::R8G8B8A8Snorm: return ImageFormat::Rgba8Snorm;
    case TextureFormat::R8G8B8A8Uint: return ImageFormat::Rgba8ui;
    case TextureFormat::R8G8B8A8Sint: return ImageFormat::Rgba8i;
    case TextureFormat::R16G16B16A16Float: return ImageFormat::Rgba16f;
    case TextureFormat::R16G16B16A16Unorm: return ImageFormat::Rgba16;
    case TextureFormat::R16G16B16A16Snorm: return ImageFormat::Rgba16Snorm;
    case TextureFormat::R16G16B16A16Uint: return ImageFormat::Rgba16ui;
    case TextureFormat::R16G16B16A16Sint: return ImageFormat::Rgba16i;
    case TextureFormat::R32G32B32A32Float: return ImageFormat::Rgba32f;
    case TextureFormat::R32G32B32A32Uint: return ImageFormat::Rgba32ui;
    case TextureFormat::R32G32B32A32Sint: return ImageFormat::Rgba32i;
    case TextureFormat::R10G10B10A2Unorm: return ImageFormat::Rgb10A2;
    case TextureFormat::R10G10B10A2Uint: return ImageFormat::Rgb10a2ui;
    case TextureFormat::R11G11B10Float: return ImageFormat::R11fG11fB10f;
    default: throw Common::ArgumentException("Invalid texture format \"" + Common::ToString(format) + "\".");
    }
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Declarations
