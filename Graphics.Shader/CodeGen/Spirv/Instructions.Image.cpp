// Storage images: loads, stores and atomics, and the non-uniform marking of bindless indices.
#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/InstructionGenerators.h"
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::TextureFlags;
using Spv::Generator::Capability;
using Spv::Generator::Decoration;
using Spv::Generator::ImageOperandsMask;
using Spv::Generator::StorageClass;
using StructuredIr::AstOperation;
using StructuredIr::AstTextureOperation;
using Translation::AggregateType;
using SpvInstruction = Spv::Generator::Instruction;

// Marks an id as one that may differ between invocations. The extension and the capabilities are
// declared the first time, guarded by NonUniformDeclared, while the decoration is added for each
// id passed in. Without host support nothing is emitted and the id stays unmarked.
void Instructions::MarkNonUniform(CodeGenContext& context, SpvInstruction* id) {
    if (!context.HostCapabilities.SupportsNonUniformIndexing) {
        return;
    }
    if (!context.NonUniformDeclared) {
        context.AddExtensionOnce("SPV_EXT_descriptor_indexing");
        context.AddCapabilityOnce(Capability::ShaderNonUniform);
        context.AddCapabilityOnce(Capability::SampledImageArrayNonUniformIndexing);
        context.AddCapabilityOnce(Capability::StorageImageArrayNonUniformIndexing);
    }
    context.Decorate(id, Decoration::NonUniform);
    context.NonUniformDeclared = true;
}

namespace Generators {

namespace {

// What the three generators share: the image (or, for atomics, its pointer), its coordinates and
// the cursor just past them.
struct ImageAccess {
    AstTextureOperation* Texture = nullptr;
    // Points to the entry in context.Images; the access does not own it.
    const ImageDeclaration* Declaration = nullptr;
    // After a load this holds the loaded image and no longer a pointer; for atomics it stays a
    // pointer.
    SpvInstruction* Pointer = nullptr;
    SpvInstruction* Coordinates = nullptr;
    AggregateType ComponentType = AggregateType::Invalid;
    // Number of the next source to read. The array index, the coordinates and the texel values are
    // taken in that order, so a read out of turn shifts all that follow.
    int32_t Cursor = 0;
};

// Consumes the leading sources of the operation. For a 2D array image whose variable is indexed,
// source 0 is the index, sources 1 to 3 are the coordinates, and Cursor comes back as 4, at the
// first texel value.
ImageAccess BeginImageAccess(CodeGenContext& context, AstOperation* operation, bool load) {
    ImageAccess access;
    access.Texture = StructuredIr::AsTextureOperation(operation);
    if (access.Texture == nullptr) {
        throw Common::InvalidOperationException(Common::ToString(operation->Inst()) + " must be a texture operation.");
    }
    SetBindingPair key = access.Texture->GetTextureSetAndBinding();
    access.Declaration = context.Images.Find(key);
    if (access.Declaration == nullptr) {
        throw Common::KeyNotFoundException("The given key '" + key.ToString() + "' was not present in the dictionary.");
    }
    access.ComponentType = TextureFormatExtensions::GetComponentType(access.Texture->Format());

    access.Pointer = access.Declaration->Image;
    if (access.Declaration->IsIndexed) {
        SpvInstruction* index = Read(context, operation, access.Cursor++, AggregateType::S32);
        access.Pointer = context.AccessChain(access.Declaration->ImagePointerType, access.Declaration->Image, index);
        Instructions::MarkNonUniform(context, access.Pointer);
    }
    // Image reads and writes take the loaded image, and the load gives it a new id, which needs a
    // mark of its own besides the pointer's. Atomics work through the pointer and skip this.
    if (load) {
        access.Pointer = context.Load(access.Declaration->ImageType, access.Pointer);
        if (access.Declaration->IsIndexed) Instructions::MarkNonUniform(context, access.Pointer);
    }

    SamplerType type = access.Texture->Type();
    // The layer of an array image counts as one more coordinate, so a 2D array has 2 + 1 = 3.
    int32_t count = SamplerTypeExtensions::Dimensions(type) + (Common::HasFlag(type, SamplerType::Array) ? 1 : 0);
    // A single coordinate stays a scalar, because a SPIR-V vector has at least two components.
    if (count == 1) {
        access.Coordinates = Read(context, operation, access.Cursor++, AggregateType::S32);
    } else {
        std::vector<SpvInstruction*> components;
        for (int32_t i = 0; i < count; i++) {
            components.push_back(Read(context, operation, access.Cursor++, AggregateType::S32));
        }
        // A vector type carries its component count less one from bit 8 up: three coordinates give
        // S32 | 0x200.
        AggregateType vectorType = AggregateType::S32 | static_cast<AggregateType>((count - 1) << 8);
        access.Coordinates = context.CompositeConstruct(context.GetType(vectorType), components);
    }
    return access;
}

} // namespace

OperationResult GenerateImageLoad(CodeGenContext& context, AstOperation* operation) {
    ImageAccess access = BeginImageAccess(context, operation, true);
    // The read asks for four components whatever the operation uses; GetSwizzledResult then brings
    // them to the vector type and components the operation wants.
    SpvInstruction* texelType = context.GetType(access.ComponentType | AggregateType::Vector4);
    SpvInstruction* texel =
        context.ImageRead(texelType, access.Pointer, access.Coordinates, ImageOperandsMask::MaskNone, {});
    AggregateType vectorType = operation->GetVectorType(access.ComponentType);
    return {vectorType, Instructions::GetSwizzledResult(context, texel, vectorType, operation->Index())};
}

OperationResult GenerateImageStore(CodeGenContext& context, AstOperation* operation) {
    ImageAccess access = BeginImageAccess(context, operation, true);
    std::vector<SpvInstruction*> components;
    for (int32_t i = 0; i < 4; i++) {
        // When the sources run out before four components, the rest are zeros of the component
        // type, alpha included: a store with the single value r writes (r, 0, 0, 0).
        components.push_back(access.Cursor < operation->SourcesCount()
                                 ? Read(context, operation, access.Cursor++, access.ComponentType)
                                 : context.GetScalarConstant(access.ComponentType, 0));
    }
    SpvInstruction* texel =
        context.CompositeConstruct(context.GetType(access.ComponentType | AggregateType::Vector4), components);
    context.ImageWrite(access.Pointer, access.Coordinates, texel, ImageOperandsMask::MaskNone, {});
    return OperationResult::Invalid();
}

OperationResult GenerateImageAtomic(CodeGenContext& context, AstOperation* operation) {
    ImageAccess access = BeginImageAccess(context, operation, false);
    AggregateType componentType = access.ComponentType;
    SpvInstruction* type = context.GetType(componentType, 1);
    SpvInstruction* texelPointerType = context.TypePointer(StorageClass::Image, type);
    // The first value after the coordinates is the operand of the atomic or, for CAS, the
    // comparator.
    SpvInstruction* value = Read(context, operation, access.Cursor++, componentType);
    SpvInstruction* sample = ConstantU32(context, 0);
    // Atomics act on a pointer to one texel, which SPIR-V forms from the pointer to the image, so
    // the image must not be loaded first. Sample 0 is what an image without multisampling
    // requires.
    SpvInstruction* texelPointer =
        context.ImageTexelPointer(texelPointerType, access.Pointer, access.Coordinates, sample);
    // Device scope with semantics 0 makes the access atomic but orders no other memory around it.
    SpvInstruction* scope = ConstantU32(context, 1);
    SpvInstruction* semantics = ConstantU32(context, 0);
    // Signedness matters only to minimum and maximum: the bits of -1 are below 1 when signed and
    // the largest value when unsigned.
    bool isSigned = componentType == AggregateType::S32;

    SpvInstruction* result;
    switch (access.Texture->Flags() & TextureFlags::AtomicMask) {
    case TextureFlags::Minimum:
        result = isSigned ? context.AtomicSMin(type, texelPointer, scope, semantics, value)
                          : context.AtomicUMin(type, texelPointer, scope, semantics, value);
        break;
    case TextureFlags::Maximum:
        result = isSigned ? context.AtomicSMax(type, texelPointer, scope, semantics, value)
                          : context.AtomicUMax(type, texelPointer, scope, semantics, value);
        break;
    case TextureFlags::Increment: result = context.AtomicIIncrement(type, texelPointer, scope, semantics); break;
    case TextureFlags::Decrement: result = context.AtomicIDecrement(type, texelPointer, scope, semantics); break;
    case TextureFlags::BitwiseAnd: result = context.AtomicAnd(type, texelPointer, scope, semantics, value); break;
    case TextureFlags::BitwiseOr: result = context.AtomicOr(type, texelPointer, scope, semantics, value); break;
    case TextureFlags::BitwiseXor: result = context.AtomicXor(type, texelPointer, scope, semantics, value); break;
    case TextureFlags::Swap: result = context.AtomicExchange(type, texelPointer, scope, semantics, value); break;
    case TextureFlags::CAS: {
        // The cursor now stands at the replacement value. The builder takes it ahead of the
        // comparator, and the two semantics are for the equal and the unequal outcome.
        SpvInstruction* newValue = Read(context, operation, access.Cursor++, componentType);
        result = context.AtomicCompareExchange(type, texelPointer, scope, semantics, semantics, newValue, value);
        break;
    }
    // Add has no case of its own and is the fallback, so a masked flag value that matches none of
    // the cases also adds.
    default: result = context.AtomicIAdd(type, texelPointer, scope, semantics, value); break;
    }
    // SPIR-V atomics yield the value the texel held before the operation.
    return {componentType, result};
}

} // namespace Generators

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
