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

// Translates image instructions by collecting one ordered source list and passing it to an image
// load, store or atomic operation. The templates serve many encodings: compile-time probes find
// which fields a view has, and small accessors supply a neutral value for a missing one.
// ReadAddress must run first, because it puts the handle and coordinates at the front of the list;
// data values are appended after it. Format, flags and binding are then worked out, and loads and
// SUATOM deliver results to registers. An emitter that meets an unsupported dimension or atomic
// size returns before emitting its image operation.
constexpr int32_t ZeroRegister = 255;

// The image and its coordinates as every surface instruction addresses them.
struct SurfaceAddress {
    // Describes the image as it is accessed, which can differ from the encoded dimension:
    // ReadAddress turns one-dimensional images into two-dimensional ones.
    SamplerType Type = SamplerType::None;
    // The order is fixed: the handle if bindless, the coordinates, the array index, then the data
    // to store or combine.
    std::vector<Operand*> Sources;
};

// What a form's view lacks is known at compile time: a bindless form has no handle and takes it
// from register C, a form with a component mask is formatted, a form without a size is 32-bit,
// without a byte-address flag addresses elements, without an operation (the compare-and-swap
// forms) swaps.
template <class View>
constexpr bool IsBindless = View::Bindless;

// Detected from the view's members, so a view that gains or loses Handle() changes category
// without an edit here.
template <class View>
constexpr bool HasHandle = requires(const View& view) {
    view.Handle();
};

template <class View>
constexpr bool IsFormatted = requires(const View& view) {
    view.Rgba();
};

template <class View>
constexpr bool IsCompareAndSwap = !requires(const View& view) {
    view.Op();
};

template <class View>
int32_t HandleOf(const View& op) {
    // Requires exactly one of the two: a view with both a handle field and the bindless mark, or
    // with neither, does not compile.
    static_assert(IsBindless<View> != HasHandle<View>, "a bound surface form reads its handle field");
    if constexpr (IsBindless<View>) {
        // A placeholder. Binding, FormattedFormat and AtomicFormat test for bindless before they
        // would use the handle.
        return 0;
    } else {
        return op.Handle();
    }
}

template <class View>
int32_t MaskOf(const View& op) {
    if constexpr (IsFormatted<View>) {
        return op.Rgba();
    } else {
        // An unformatted form must not be taken for one with an empty mask, so EmitSuld tests the
        // mask only together with its formatted flag.
        return 0;
    }
}

template <class View>
int32_t SizeOf(const View& op) {
    if constexpr (requires { op.Size(); }) {
        return op.Size();
    } else {
        return 0;
    }
}

template <class View>
bool IsByteAddress(const View& op) {
    if constexpr (requires { op.Ba(); }) {
        return op.Ba();
    } else {
        return false;
    }
}

template <class View>
int32_t AtomicOpOf(const View& op) {
    if constexpr (IsCompareAndSwap<View>) {
        // EmitSuatom picks the CAS flag for these forms and does not use this value. The function
        // is still needed, because both arms of that choice are compiled and the view has no Op().
        return 0;
    } else {
        return op.Op();
    }
}

// Reads the handle (bindless), the coordinates and the array index; false, after a diagnostic,
// for a dimension without an image type.
template <class View>
bool ReadAddress(EmitterContext& context, const View& op, RegisterCursor& a, int32_t sizeLog2,
                 SurfaceAddress& address) {
    int32_t dim = op.Dim();
    address.Type = ConvertSurfaceType(dim);
    if (address.Type == SamplerType::None) {
        OperandForms::Log(context, "Invalid surface dimensions \"" + std::to_string(dim) + "\".");
        return false;
    }
    constexpr bool bindless = IsBindless<View>;
    if constexpr (bindless) {
        // Register C is copied to a new operand, and that copy heads the list. It shifts the x
        // coordinate to index 1.
        Operand* handle = Insts::Copy(context, Gpr(op.Rc()));
        address.Sources.push_back(handle);
    }
    int32_t dims = SamplerTypeExtensions::Dimensions(address.Type);
    for (int32_t i = 0; i < dims; i++) address.Sources.push_back(a.Next());
    bool array = Common::HasFlag(address.Type, SamplerType::Array);
    // One-dimensional images are addressed as two-dimensional with y = 0. The zero has to come
    // before the array index: an arrayed image with x in the first register and its layer in the
    // second gives x, 0, layer. The Array flag survives the change of type.
    if ((address.Type & SamplerType::Mask) == SamplerType::Texture1D) {
        address.Sources.push_back(Const(0));
        address.Type = SamplerType::Texture2D | (address.Type & SamplerType::Array);
    }
    if (array) address.Sources.push_back(a.Next());
    if (IsByteAddress(op)) {
        // Only x is scaled, from bytes to elements. With sizeLog2 = 2, byte offset 64 becomes
        // element 16. The arithmetic shift keeps a negative offset negative, where a logical one
        // would make it a large positive coordinate. The reference into the vector stays valid
        // because nothing is appended after it.
        Operand*& x = address.Sources[bindless ? 1 : 0];
        x = Insts::ShiftRightS32(context, x, Const(sizeLog2));
    }
    return true;
}

// Used by loads and stores. The atomic emitters build their flags from the operation instead and
// add Bindless themselves.
TextureFlags AccessFlags(int32_t cacheOp, bool bindless) {
    TextureFlags flags = bindless ? TextureFlags::Bindless : TextureFlags::None;
    if (cacheOp == 1) flags |= TextureFlags::Coherent;
    return flags;
}

SetBindingPair Binding(EmitterContext& context, Instruction inst, SamplerType type, TextureFormat format,
                       TextureFlags flags, int32_t handle) {
    // A bindless image is found through the handle in the source list, so no binding is reserved
    // for it.
    if (Common::HasFlag(flags, TextureFlags::Bindless)) return SetBindingPair{0, 0};
    return TextureResources(context).GetTextureOrImageBinding(inst, type, format, flags, -1, handle);
}

TextureFormat FormattedFormat(EmitterContext& context, int32_t handle, bool bindless) {
    // The texel format is looked up through the handle, which a bindless form does not know during
    // translation, hence Unknown.
    return bindless ? TextureFormat::Unknown : ShaderProperties::GetTextureFormat(TextureAccessor(context), handle, -1);
}

// Only 32-bit integer texels have atomics here: float and 64-bit forms would make integer
// atomics on float texels or silently 32-bit ones.
bool SupportedAtomicSize(EmitterContext& context, int32_t size) {
    if (size == 0 || size == 1 || size == 6) return true;
    OperandForms::Log(context, "Unsupported surface atomic size \"" + std::to_string(size) + "\".");
    return false;
}

// Sizes 6 and 7 take their format from the bound image; the others have a fixed one.
// SupportedAtomicSize has already turned 7 away when the emitters call this with a valid
// dimension.
TextureFormat AtomicFormat(EmitterContext& context, int32_t size, int32_t handle, bool bindless) {
    if (size == 6 || size == 7) {
        return bindless ? TextureFormat::Unknown
                        : ShaderProperties::GetTextureFormatAtomic(TextureAccessor(context), handle, -1);
    }
    return GetSuatomTextureFormat(size);
}

template <class View>
void EmitSuld(EmitterContext& context) {
    View op = context.GetOp<View>();
    constexpr bool formatted = IsFormatted<View>;
    constexpr bool bindless = IsBindless<View>;
    int32_t size = SizeOf(op);
    int32_t mask = MaskOf(op);
    int32_t handle = HandleOf(op);
    // Register 255 as destination discards the value, so the whole load is dropped before any
    // operand is read.
    int32_t rd = op.Rd();
    // A formatted load without components has no value to return.
    if (rd == ZeroRegister || (formatted && mask == 0)) return;
    RegisterCursor a(context, op.Ra());
    SurfaceAddress address;
    if (!ReadAddress(context, op, a, GetSuComponentSizeInBytesLog2(size), address)) return;
    TextureFlags flags = AccessFlags(op.CacheOp(), bindless);
    int32_t components = formatted ? 4 : GetSuComponents(size);
    // An unformatted load asks for its components from the lowest up: size 5 has two components,
    // giving (1 << 2) - 1 = 3.
    int32_t loadMask = formatted ? mask : (1 << components) - 1;
    std::vector<Operand*> dests;
    // Destinations are packed: the register number advances only for components in the mask. A
    // mask of 0b1010 puts component 1 in rd and component 3 in rd + 1. The loop stops before
    // register 255, so it is never used as a destination.
    for (int32_t c = 0, reg = rd; c < 4; c++) {
        if ((loadMask & (1 << c)) == 0) continue;
        if (reg >= ZeroRegister) break;
        dests.push_back(Gpr(reg++));
    }
    TextureFormat format = formatted ? FormattedFormat(context, handle, bindless) : GetSuTextureFormat(size);
    SetBindingPair binding = Binding(context, Instruction::ImageLoad, address.Type, format, flags, handle);
    Insts::ImageLoad(context, address.Type, format, flags, binding, loadMask, dests, address.Sources);
    if constexpr (formatted) return;

    // The list cannot be empty here: rd is below 255, and an unformatted mask has bit 0 set.
    Operand* first = dests[0];
    Operand* value = nullptr;
    // Sizes 0 to 3 are narrower than a register, so the value is widened in place, with zeros for
    // the even codes and with the sign for the odd ones. A signed byte 0x80 becomes 0xFFFFFF80.
    // Larger sizes already fill their registers.
    switch (size) {
    case 0: value = InstEmitHelper::ZeroExtendTo32(context, first, 8); break;
    case 1: value = Insts::BitfieldExtractS32(context, first, Const(0), Const(8)); break;
    case 2: value = InstEmitHelper::ZeroExtendTo32(context, first, 16); break;
    case 3: value = Insts::BitfieldExtractS32(context, first, Const(0), Const(16)); break;
    default: return;
    }
    Insts::Copy(context, first, value);
}

template <class View>
void EmitSust(EmitterContext& context) {
    View op = context.GetOp<View>();
    constexpr bool bindless = IsBindless<View>;
    int32_t size = SizeOf(op);
    int32_t mask = MaskOf(op);
    int32_t handle = HandleOf(op);
    RegisterCursor a(context, op.Ra());
    SurfaceAddress address;
    // The address has to be complete before a value is appended, since the store takes both from
    // one list.
    if (!ReadAddress(context, op, a, GetSuComponentSizeInBytesLog2(size), address)) return;
    TextureFlags flags = AccessFlags(op.CacheOp(), bindless);
    // The values to store start at register D.
    RegisterCursor values(context, op.Rd());
    TextureFormat format;
    if constexpr (IsFormatted<View>) {
        // Values come from consecutive registers but go to their own component: the channels
        // below the highest written one that the mask leaves out get 0.
        int32_t top = 0;
        // Ends as one more than the highest component in the mask, or 0 for an empty mask, which
        // adds no values.
        for (int32_t c = 0; c < 4; c++) {
            if ((mask & (1 << c)) != 0) top = c + 1;
        }
        // For a mask of 0b1010, top is 4 and the appended sources are 0, D, 0, D + 1. A mask of
        // 0b0100 gives 0, 0, D, and nothing is added for the fourth channel.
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

template <class View>
void EmitSuatom(EmitterContext& context) {
    View op = context.GetOp<View>();
    constexpr bool bindless = IsBindless<View>;
    constexpr bool cas = IsCompareAndSwap<View>;
    int32_t size = op.Size();
    int32_t handle = HandleOf(op);
    // The size is checked only for a valid dimension. A bad dimension is left for ReadAddress to
    // report, so one instruction does not log both problems. After either failure Rd is left
    // unwritten.
    if (ConvertSurfaceType(op.Dim()) != SamplerType::None && !SupportedAtomicSize(context, size)) return;
    RegisterCursor a(context, op.Ra());
    SurfaceAddress address;
    if (!ReadAddress(context, op, a, GetSuatomComponentSizeInBytesLog2(size), address)) return;
    TextureFormat format = AtomicFormat(context, size, handle, bindless);
    RegisterCursor b(context, op.Rb());
    // Compare-and-swap takes two values from consecutive registers starting at B, while the other
    // operations take one. The cursor advances with each call, so these two pushes must keep their
    // order.
    if constexpr (cas) address.Sources.push_back(b.Next());
    address.Sources.push_back(b.Next());
    TextureFlags flags = cas ? TextureFlags::CAS : GetAtomicOpFlags(AtomicOpOf(op));
    // Added after the operation is chosen and before Binding is called, since Binding reads this
    // flag to decide whether to reserve a slot.
    if (bindless) flags |= TextureFlags::Bindless;
    SetBindingPair binding = Binding(context, Instruction::ImageAtomic, address.Type, format, flags, handle);
    Operand* result = Insts::ImageAtomic(context, address.Type, format, flags, binding, address.Sources);
    Insts::Copy(context, Gpr(op.Rd()), result);
}

template <class View>
void EmitSured(EmitterContext& context) {
    View op = context.GetOp<View>();
    constexpr bool bindless = IsBindless<View>;
    int32_t size = op.Size();
    int32_t handle = HandleOf(op);
    // Same order as in EmitSuatom: a bad dimension gets its message from ReadAddress and not from
    // the size check.
    if (ConvertSurfaceType(op.Dim()) != SamplerType::None && !SupportedAtomicSize(context, size)) return;
    RegisterCursor a(context, op.Ra());
    SurfaceAddress address;
    if (!ReadAddress(context, op, a, GetSuatomComponentSizeInBytesLog2(size), address)) return;
    TextureFormat format = AtomicFormat(context, size, handle, bindless);
    // The value to combine is in register D.
    RegisterCursor values(context, op.Rd());
    address.Sources.push_back(values.Next());
    TextureFlags flags = GetAtomicOpFlags(op.Op());
    if (bindless) flags |= TextureFlags::Bindless;
    SetBindingPair binding = Binding(context, Instruction::ImageAtomic, address.Type, format, flags, handle);
    // The returned operand is dropped. This form changes the image and writes no register, unlike
    // EmitSuatom.
    Insts::ImageAtomic(context, address.Type, format, flags, binding, address.Sources);
}

} // namespace

// None marks a dimension that cannot be handled, and callers must test for it before using the
// type.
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

// Has to agree with the size and format tables below. Size 5, for example, means 2 components, 1
// << 3 = 8 bytes and R32G32Uint.
int32_t GetSuComponents(int32_t size) {
    if (size == 5) return 2;
    return size >= 6 ? 4 : 1;
}

// The result covers the whole texel, not one channel: size 6 gives 4, which is 16 bytes for four
// 32-bit channels. ReadAddress uses it as the shift for byte addresses.
int32_t GetSuComponentSizeInBytesLog2(int32_t size) {
    constexpr int32_t table[] = {0, 0, 1, 1, 2, 3, 4, 4};
    return table[size & 7];
}

// For the sizes that SupportedAtomicSize accepts (0, 1 and 6) this is 2, so byte addresses are
// divided by 4.
int32_t GetSuatomComponentSizeInBytesLog2(int32_t size) { return size == 2 || size == 5 || size == 7 ? 3 : 2; }

TextureFormat GetSuTextureFormat(int32_t size) {
    constexpr TextureFormat table[] = {TextureFormat::R8Uint,           TextureFormat::R8Sint,
                                       TextureFormat::R16Uint,          TextureFormat::R16Sint,
                                       TextureFormat::R32Uint,          TextureFormat::R32G32Uint,
                                       TextureFormat::R32G32B32A32Uint, TextureFormat::R32G32B32A32Uint};
    // Masking with 7 keeps the index inside the eight entries.
    return table[size & 7];
}

// EmitSuatom and EmitSured get here only with size 0 or 1, because size 6 takes its format from
// the image and the rest are rejected.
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
    // The range test guards the nine-entry table. An operation outside 0..8, negative ones
    // included, is treated as Add without a diagnostic.
    return op >= 0 && op < 9 ? table[op] : TextureFlags::Add;
}

#include "Graphics.Shader/Instructions/Forms/EmitSuatom.inc"
#include "Graphics.Shader/Instructions/Forms/EmitSuld.inc"
#include "Graphics.Shader/Instructions/Forms/EmitSured.inc"
#include "Graphics.Shader/Instructions/Forms/EmitSust.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
