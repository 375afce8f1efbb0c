// Surface loads, stores and atomics (SULD, SUST, SUATOM, SURED) in their formatted, sized,
// bound and bindless forms.
#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/InstEmitTexture.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::TextureFlags;
using OperandForms::Const;
using OperandForms::Gpr;
using StructuredIr::ShaderProperties;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;

namespace {

constexpr int32_t ZeroRegister = 255;

// The image and its coordinates as every surface instruction addresses them.
struct SurfaceAddress {
    SamplerType Type = SamplerType::None;
    std::vector<Operand*> Sources;
};

// Reads the handle (bindless), the coordinates and the array index; false, after a diagnostic,
// for a dimension without an image type.
bool ReadAddress(EmitterContext& context, int32_t dim, RegisterCursor& a, int32_t rc, bool bindless, bool byteAddress,
                 int32_t sizeLog2, SurfaceAddress& address) {
    address.Type = ConvertSurfaceType(dim);
    if (address.Type == SamplerType::None) {
        OperandForms::Log(context, "Invalid surface dimensions \"" + std::to_string(dim) + "\".");
        return false;
    }
    if (bindless) {
        Operand* handle = Insts::Copy(context, Gpr(rc));
        address.Sources.push_back(handle);
    }
    int32_t dims = SamplerTypeExtensions::Dimensions(address.Type);
    for (int32_t i = 0; i < dims; i++) address.Sources.push_back(a.Next());
    bool array = Common::HasFlag(address.Type, SamplerType::Array);
    if ((address.Type & SamplerType::Mask) == SamplerType::Texture1D) {
        address.Sources.push_back(Const(0));
        address.Type = SamplerType::Texture2D | (address.Type & SamplerType::Array);
    }
    if (array) address.Sources.push_back(a.Next());
    if (byteAddress) {
        Operand*& x = address.Sources[bindless ? 1 : 0];
        x = Insts::ShiftRightS32(context, x, Const(sizeLog2));
    }
    return true;
}

TextureFlags AccessFlags(int32_t cacheOp, bool bindless) {
    TextureFlags flags = bindless ? TextureFlags::Bindless : TextureFlags::None;
    if (cacheOp == 1) flags |= TextureFlags::Coherent;
    return flags;
}

SetBindingPair Binding(EmitterContext& context, Instruction inst, SamplerType type, TextureFormat format,
                       TextureFlags flags, int32_t handle) {
    if (Common::HasFlag(flags, TextureFlags::Bindless)) return SetBindingPair{0, 0};
    return TextureResources(context).GetTextureOrImageBinding(inst, type, format, flags, -1, handle);
}

TextureFormat FormattedFormat(EmitterContext& context, int32_t handle, bool bindless) {
    return bindless ? TextureFormat::Unknown : ShaderProperties::GetTextureFormat(TextureAccessor(context), handle, -1);
}

// Only 32-bit integer texels have atomics here: float and 64-bit forms would make integer
// atomics on float texels or silently 32-bit ones.
bool SupportedAtomicSize(EmitterContext& context, int32_t size) {
    if (size == 0 || size == 1 || size == 6) return true;
    OperandForms::Log(context, "Unsupported surface atomic size \"" + std::to_string(size) + "\".");
    return false;
}

TextureFormat AtomicFormat(EmitterContext& context, int32_t size, int32_t handle, bool bindless) {
    if (size == 6 || size == 7) {
        return bindless ? TextureFormat::Unknown
                        : ShaderProperties::GetTextureFormatAtomic(TextureAccessor(context), handle, -1);
    }
    return GetSuatomTextureFormat(size);
}

void EmitSuld(EmitterContext& context, int32_t cacheOp, int32_t dim, int32_t size, int32_t handle, int32_t mask,
              int32_t ra, int32_t rd, int32_t rc, bool formatted, bool byteAddress, bool bindless) {
    // A formatted load without components has no value to return.
    if (rd == ZeroRegister || (formatted && mask == 0)) return;
    RegisterCursor a(context, ra);
    SurfaceAddress address;
    if (!ReadAddress(context, dim, a, rc, bindless, byteAddress && !formatted, GetSuComponentSizeInBytesLog2(size),
                     address)) {
        return;
    }
    TextureFlags flags = AccessFlags(cacheOp, bindless);
    int32_t components = formatted ? 4 : GetSuComponents(size);
    int32_t loadMask = formatted ? mask : (1 << components) - 1;
    std::vector<Operand*> dests;
    for (int32_t c = 0, reg = rd; c < 4; c++) {
        if ((loadMask & (1 << c)) == 0) continue;
        if (reg >= ZeroRegister) break;
        dests.push_back(Gpr(reg++));
    }
    TextureFormat format = formatted ? FormattedFormat(context, handle, bindless) : GetSuTextureFormat(size);
    SetBindingPair binding = Binding(context, Instruction::ImageLoad, address.Type, format, flags, handle);
    Insts::ImageLoad(context, address.Type, format, flags, binding, loadMask, dests, address.Sources);
    if (formatted) return;

    Operand* first = dests[0];
    Operand* value = nullptr;
    switch (size) {
    case 0: value = InstEmitHelper::ZeroExtendTo32(context, first, 8); break;
    case 1: value = Insts::BitfieldExtractS32(context, first, Const(0), Const(8)); break;
    case 2: value = InstEmitHelper::ZeroExtendTo32(context, first, 16); break;
    case 3: value = Insts::BitfieldExtractS32(context, first, Const(0), Const(16)); break;
    default: return;
    }
    Insts::Copy(context, first, value);
}

void EmitSust(EmitterContext& context, int32_t cacheOp, int32_t dim, int32_t size, int32_t handle, int32_t mask,
              int32_t ra, int32_t rv, int32_t rc, bool formatted, bool byteAddress, bool bindless) {
    RegisterCursor a(context, ra);
    SurfaceAddress address;
    if (!ReadAddress(context, dim, a, rc, bindless, byteAddress && !formatted, GetSuComponentSizeInBytesLog2(size),
                     address)) {
        return;
    }
    TextureFlags flags = AccessFlags(cacheOp, bindless);
    RegisterCursor values(context, rv);
    TextureFormat format;
    if (formatted) {
        // Values come from consecutive registers but go to their own component: the channels
        // below the highest written one that the mask leaves out get 0.
        int32_t top = 0;
        for (int32_t c = 0; c < 4; c++) {
            if ((mask & (1 << c)) != 0) top = c + 1;
        }
        for (int32_t c = 0; c < top; c++) {
            address.Sources.push_back((mask & (1 << c)) != 0 ? values.Next() : Const(0));
        }
        format = FormattedFormat(context, handle, bindless);
    } else {
        for (int32_t i = 0; i < GetSuComponents(size); i++) address.Sources.push_back(values.Next());
        format = GetSuTextureFormat(size);
    }
    SetBindingPair binding = Binding(context, Instruction::ImageStore, address.Type, format, flags, handle);
    Insts::ImageStore(context, address.Type, format, flags, binding, address.Sources);
}

void EmitSuatom(EmitterContext& context, int32_t dim, int32_t op, int32_t size, int32_t handle, int32_t ra, int32_t rb,
                int32_t rc, int32_t rd, bool byteAddress, bool bindless, bool cas) {
    if (ConvertSurfaceType(dim) != SamplerType::None && !SupportedAtomicSize(context, size)) return;
    RegisterCursor a(context, ra);
    SurfaceAddress address;
    if (!ReadAddress(context, dim, a, rc, bindless, byteAddress, GetSuatomComponentSizeInBytesLog2(size), address)) {
        return;
    }
    TextureFormat format = AtomicFormat(context, size, handle, bindless);
    RegisterCursor b(context, rb);
    if (cas) address.Sources.push_back(b.Next());
    address.Sources.push_back(b.Next());
    TextureFlags flags = cas ? TextureFlags::CAS : GetAtomicOpFlags(op);
    if (bindless) flags |= TextureFlags::Bindless;
    SetBindingPair binding = Binding(context, Instruction::ImageAtomic, address.Type, format, flags, handle);
    Operand* result = Insts::ImageAtomic(context, address.Type, format, flags, binding, address.Sources);
    Insts::Copy(context, Gpr(rd), result);
}

void EmitSured(EmitterContext& context, int32_t dim, int32_t op, int32_t size, int32_t handle, int32_t ra, int32_t rv,
               int32_t rc, bool byteAddress, bool bindless) {
    if (ConvertSurfaceType(dim) != SamplerType::None && !SupportedAtomicSize(context, size)) return;
    RegisterCursor a(context, ra);
    SurfaceAddress address;
    if (!ReadAddress(context, dim, a, rc, bindless, byteAddress, GetSuatomComponentSizeInBytesLog2(size), address)) {
        return;
    }
    TextureFormat format = AtomicFormat(context, size, handle, bindless);
    RegisterCursor values(context, rv);
    address.Sources.push_back(values.Next());
    TextureFlags flags = GetAtomicOpFlags(op);
    if (bindless) flags |= TextureFlags::Bindless;
    SetBindingPair binding = Binding(context, Instruction::ImageAtomic, address.Type, format, flags, handle);
    Insts::ImageAtomic(context, address.Type, format, flags, binding, address.Sources);
}

} // namespace

SamplerType ConvertSurfaceType(int32_t dim) {
    switch (dim) {
    case 0: return SamplerType::Texture1D;
    case 1: return SamplerType::TextureBuffer;
    case 2: return SamplerType::Texture1D | SamplerType::Array;
    case 3: return SamplerType::Texture2D;
    case 4: return SamplerType::Texture2D | SamplerType::Array;
    case 5: return SamplerType::Texture3D;
    default: return SamplerType::None;
    }
}

int32_t GetSuComponents(int32_t size) {
    if (size == 5) return 2;
    return size >= 6 ? 4 : 1;
}

int32_t GetSuComponentSizeInBytesLog2(int32_t size) {
    constexpr int32_t table[] = {0, 0, 1, 1, 2, 3, 4, 4};
    return table[size & 7];
}

int32_t GetSuatomComponentSizeInBytesLog2(int32_t size) { return size == 2 || size == 5 || size == 7 ? 3 : 2; }

TextureFormat GetSuTextureFormat(int32_t size) {
    constexpr TextureFormat table[] = {TextureFormat::R8Uint,           TextureFormat::R8Sint,
                                       TextureFormat::R16Uint,          TextureFormat::R16Sint,
                                       TextureFormat::R32Uint,          TextureFormat::R32G32Uint,
                                       TextureFormat::R32G32B32A32Uint, TextureFormat::R32G32B32A32Uint};
    return table[size & 7];
}

TextureFormat GetSuatomTextureFormat(int32_t size) {
    constexpr TextureFormat table[] = {TextureFormat::R32Uint,  TextureFormat::R32Sint,     TextureFormat::R32G32Uint,
                                       TextureFormat::R32Float, TextureFormat::R16G16Float, TextureFormat::R32G32Uint,
                                       TextureFormat::R32Uint,  TextureFormat::R32G32Uint};
    return table[size & 7];
}

TextureFlags GetAtomicOpFlags(int32_t op) {
    constexpr TextureFlags table[] = {TextureFlags::Add,       TextureFlags::Minimum,    TextureFlags::Maximum,
                                      TextureFlags::Increment, TextureFlags::Decrement,  TextureFlags::BitwiseAnd,
                                      TextureFlags::BitwiseOr, TextureFlags::BitwiseXor, TextureFlags::Swap};
    return op >= 0 && op < 9 ? table[op] : TextureFlags::Add;
}

void SuldD(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuldD>();
    EmitSuld(context, op.CacheOp(), op.Dim(), op.Size(), op.Handle(), 0, op.Ra(), op.Rd(), 0, false, op.Ba(), false);
}

void SuldDB(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuldDB>();
    EmitSuld(context, op.CacheOp(), op.Dim(), op.Size(), 0, 0, op.Ra(), op.Rd(), op.Rc(), false, op.Ba(), true);
}

void Suld(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuld>();
    EmitSuld(context, op.CacheOp(), op.Dim(), 0, op.Handle(), op.Rgba(), op.Ra(), op.Rd(), 0, true, false, false);
}

void SuldB(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuldB>();
    EmitSuld(context, op.CacheOp(), op.Dim(), 0, 0, op.Rgba(), op.Ra(), op.Rd(), op.Rc(), true, false, true);
}

void SustD(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSustD>();
    EmitSust(context, op.CacheOp(), op.Dim(), op.Size(), op.Handle(), 0, op.Ra(), op.Rd(), 0, false, op.Ba(), false);
}

void SustDB(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSustDB>();
    EmitSust(context, op.CacheOp(), op.Dim(), op.Size(), 0, 0, op.Ra(), op.Rd(), op.Rc(), false, op.Ba(), true);
}

void Sust(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSust>();
    EmitSust(context, op.CacheOp(), op.Dim(), 0, op.Handle(), op.Rgba(), op.Ra(), op.Rd(), 0, true, false, false);
}

void SustB(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSustB>();
    EmitSust(context, op.CacheOp(), op.Dim(), 0, 0, op.Rgba(), op.Ra(), op.Rd(), op.Rc(), true, false, true);
}

void Suatom(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuatom>();
    EmitSuatom(context, op.Dim(), op.Op(), op.Size(), op.Handle(), op.Ra(), op.Rb(), 0, op.Rd(), op.Ba(), false, false);
}

void SuatomB(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuatomB>();
    EmitSuatom(context, op.Dim(), op.Op(), op.Size(), 0, op.Ra(), op.Rb(), op.Rc(), op.Rd(), op.Ba(), true, false);
}

void SuatomB2(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuatomB2>();
    EmitSuatom(context, op.Dim(), op.Op(), op.Size(), 0, op.Ra(), op.Rb(), op.Rc(), op.Rd(), op.Ba(), true, false);
}

void SuatomCas(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuatomCas>();
    EmitSuatom(context, op.Dim(), 0, op.Size(), op.Handle(), op.Ra(), op.Rb(), 0, op.Rd(), op.Ba(), false, true);
}

void SuatomCasB(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuatomCasB>();
    EmitSuatom(context, op.Dim(), 0, op.Size(), 0, op.Ra(), op.Rb(), op.Rc(), op.Rd(), op.Ba(), true, true);
}

void Sured(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSured>();
    EmitSured(context, op.Dim(), op.Op(), op.Size(), op.Handle(), op.Ra(), op.Rd(), 0, op.Ba(), false);
}

void SuredB(EmitterContext& context) {
    auto op = context.GetOp<Decoders::InstSuredB>();
    EmitSured(context, op.Dim(), op.Op(), op.Size(), 0, op.Ra(), op.Rd(), op.Rc(), op.Ba(), true);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
