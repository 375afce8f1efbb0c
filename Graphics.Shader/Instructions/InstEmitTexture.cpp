// Texture sampling, fetch, gather, derivative sampling and the level-of-detail and size
// queries (TEX, TEXS, TLD, TLDS, TLD4, TLD4S, TXD, TMML, TXQ and their bindless and half forms).
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Graphics.Shader/Decoders/TexQuery.h"
#include "Graphics.Shader/Decoders/TexsType.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitTexture.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using Decoders::TexDim;
using Decoders::TexQuery;
using Decoders::TexsType;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::TextureFlags;
using OperandForms::Const;
using OperandForms::Gpr;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;

namespace {

// Destination fields equal to this index mean that no result is wanted, and the emitters return
// early on it. Destinations also stops here, so no result is ever assigned to an index of 255 or
// above.
constexpr int32_t ZeroRegister = 255;

// Short-form component masks: row by whether the second destination is used, column by the
// write mask.
constexpr std::array<std::array<int32_t, 8>, 2> TexsMasks{{
    {0x1, 0x2, 0x4, 0x8, 0x3, 0x9, 0xa, 0xc},
    {0x7, 0xb, 0xd, 0xe, 0xf, 0x0, 0x0, 0x0},
}};

// Strips modifier flags such as Array and Shadow, so that a type can be compared with a base type.
// Comparing the full type with Texture1D would miss a 1D array.
SamplerType LowType(SamplerType type) { return type & SamplerType::Mask; }
bool IsArray(SamplerType type) { return Common::HasFlag(type, SamplerType::Array); }

// A 1D texture is read as a 2D one whose second coordinate is 0.
SamplerType As2d(SamplerType type) { return SamplerType::Texture2D | (type & SamplerType::Array); }

// Results are packed: each mask bit that is set takes the next register from rd, whatever its
// component number. Mask 0xa with rd 4 gives R4 for component 1 and R5 for component 3. The list
// ends early at the zero register, so rd 254 with mask 0xf yields R254 alone.
std::vector<Operand*> Destinations(int32_t mask, int32_t rd) {
    std::vector<Operand*> dests;
    for (int32_t c = 0, reg = rd; c < 4; c++) {
        if ((mask & (1 << c)) == 0) continue;
        if (reg >= ZeroRegister) break;
        dests.push_back(Gpr(reg++));
    }
    return dests;
}

// A depth comparison gives one value: it goes to the first component the mask writes.
int32_t CompareMask(SamplerType type, TextureFlags flags, int32_t mask) {
    if (!Common::HasFlag(type, SamplerType::Shadow) || Common::HasFlag(flags, TextureFlags::Gather)) return mask;
    // Keeps the lowest set bit only, so 0xc becomes 0x4, and a mask of 0 stays 0.
    return mask & -mask;
}

// Appends count signed offsets taken from one packed register, field i starting at bit i * step.
// With step 4 and width 4, a packed value of 0x2f gives -1 for x and 2 for y, because the
// extraction sign-extends.
void AddOffsets(EmitterContext& context, std::vector<Operand*>& sources, Operand* packed, int32_t count, int32_t step,
                int32_t width) {
    for (int32_t i = 0; i < count; i++) {
        Operand* offset = Insts::BitfieldExtractS32(context, packed, Const(i * step), Const(width));
        sources.push_back(offset);
    }
}

// Common last step of the sampling emitters. The sources must already be in their final order
// here, since they are passed on unchanged.
void EmitTextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, int32_t handle, int32_t mask,
                       const std::vector<Operand*>& dests, const std::vector<Operand*>& sources) {
    // A mask that writes no register leaves nothing to do, and no component to pick a result from.
    if (dests.empty()) return;
    // A bindless access keeps the pair 0, 0, because its handle travels as the first source
    // instead. A bound access asks the resource manager, and does so after the empty check, so an
    // instruction without results requests no binding.
    SetBindingPair binding{0, 0};
    if (!Common::HasFlag(flags, TextureFlags::Bindless)) {
        binding = TextureResources(context).GetTextureOrImageBinding(Instruction::TextureSample, type,
                                                                     TextureFormat::Unknown, flags, -1, handle);
    }
    Insts::TextureSample(context, type, flags, binding, mask, dests, sources);
}

SamplerType QuerySamplerType(EmitterContext& context, int32_t handle) {
    return TextureAccessor(context).QuerySamplerType(handle, -1);
}

// What a form gives its shared emitter, by name: a swapped flag or register cannot compile
// unnoticed. Forms without a handle (bindless) give 0.
struct TexFields {
    TextureFlags Flags;
    TexDim Dim;
    int32_t LodMode;
    int32_t Handle;
    int32_t Mask;
    int32_t Ra;
    int32_t Rb;
    int32_t Rd;
    bool Multisample;
    bool Dc;
    bool HasOffsets;
};

// The registers are read in one order and the sources are listed in another. A holds the array
// index, then the coordinates; B holds the bindless handle, level, packed offsets, compare value
// and sample index, each only if used. The sources run handle, coordinates, array index, compare
// value, sample index or level, offsets, bias. Moving a Next call shifts every later operand of
// that register.
void EmitTex(EmitterContext& context, const TexFields& fields) {
    TextureFlags flags = fields.Flags;
    int32_t lodMode = fields.LodMode;
    int32_t mask = fields.Mask;
    bool hasOffsets = fields.HasOffsets;
    if (fields.Rd == ZeroRegister) return;
    RegisterCursor a(context, fields.Ra);
    RegisterCursor b(context, fields.Rb);
    std::vector<Operand*> sources;

    SamplerType type = ConvertSamplerType(fields.Dim);
    bool array = IsArray(type);
    bool bindless = Common::HasFlag(flags, TextureFlags::Bindless);
    // The array index comes first in A but follows the coordinates in the sources, so it is read
    // now and pushed later.
    Operand* arrayIndex = array ? a.Next() : nullptr;
    if (bindless) sources.push_back(b.Next());

    // Exact comparison works because no other flag has been added yet: TexFieldsOf sets at most
    // IntCoords and Bindless, and the level and offset flags come further down.
    bool fetch = flags == TextureFlags::IntCoords || flags == (TextureFlags::IntCoords | TextureFlags::Bindless);
    // A plain 1D fetch may really address a buffer texture. This has to be settled before the
    // coordinates are read, because a buffer keeps its type, gets no padding y coordinate and
    // takes no level source.
    if (type == SamplerType::Texture1D && fetch && !fields.Dc && !hasOffsets && !fields.Multisample &&
        (lodMode == 0 || lodMode == 1 || lodMode == 3)) {
        if (bindless && lodMode != 3) {
            type = SamplerType::TextureBuffer;
        } else if (QuerySamplerType(context, bindless ? 0 : fields.Handle) == SamplerType::TextureBuffer) {
            type = SamplerType::TextureBuffer;
        }
    }

    // The instruction is dropped after logging, so its destination registers keep their old
    // values.
    if (Common::HasFlag(flags, TextureFlags::IntCoords) && LowType(type) == SamplerType::TextureCube) {
        OperandForms::Log(context, "Invalid TLD on a cube texture.");
        return;
    }
    // Taken before a 1D type is widened to 2D, so that only the registers the instruction really
    // has are read. The same count later limits the offset fields: a 1D texture has one, followed
    // by a constant zero.
    int32_t dims = SamplerTypeExtensions::Dimensions(type);
    for (int32_t i = 0; i < dims; i++) sources.push_back(a.Next());
    bool is1d = LowType(type) == SamplerType::Texture1D;
    if (is1d) {
        sources.push_back(Const(0));
        type = As2d(type);
    }
    if (array) sources.push_back(arrayIndex);

    // Modes above 1 take a level or bias from B, while modes 0 and 1 use no register. The read
    // must come before those of the offsets and the compare value, even though the level is pushed
    // after them or not at all.
    Operand* level = lodMode > 1 ? b.Next() : Const(0);
    Operand* packedOffsets = hasOffsets ? b.Next() : nullptr;
    if (hasOffsets && LowType(type) == SamplerType::TextureCube) {
        // Vulkan offsets no cube sample; the offset register still holds its place among B's.
        OperandForms::Log(context, "Texel offsets on a cube texture are ignored.");
        hasOffsets = false;
    }
    // Shadow is set before CompareMask runs, since that function tests for it. The reduced mask
    // then also drives Destinations, so mask 0xc becomes 0x4 and the one result lands in Rd.
    if (fields.Dc) {
        sources.push_back(b.Next());
        type |= SamplerType::Shadow;
        if (LowType(type) == SamplerType::Texture3D) {
            OperandForms::Log(context, "Invalid depth compare on a 3D texture.");
            return;
        }
        mask = CompareMask(type, flags, mask);
    }
    // The sample index of a multisample fetch takes the level's place, where the consumers read it.
    if (fields.Multisample) {
        sources.push_back(b.Next());
        // Modes 1, 3 and 7 sample at an explicit level; in mode 1 that level is the constant 0
        // chosen above. Mode 0 adds neither a source nor a flag.
        type |= SamplerType::Multisample;
    } else if ((lodMode == 1 || lodMode == 3 || lodMode == 7) && type != SamplerType::TextureBuffer) {
        sources.push_back(level);
        flags |= TextureFlags::LodLevel;
    }
    // Offsets follow the level in the source list. Cube textures have had hasOffsets cleared by
    // now, but their offset register was still consumed, so the compare value was read from the
    // right place.
    if (hasOffsets) {
        AddOffsets(context, sources, packedOffsets, dims, 4, 4);
        if (is1d) sources.push_back(Const(0));
        flags |= TextureFlags::Offset;
    }
    // A bias goes last, behind the offsets, unlike an explicit level. Modes 2 and 6 are absent
    // from the level test above, so one operand is never pushed as both.
    if (lodMode == 2 || lodMode == 6) {
        sources.push_back(level);
        flags |= TextureFlags::LodBias;
    }
    EmitTextureSample(context, type, flags, bindless ? 0 : fields.Handle, mask, Destinations(mask, fields.Rd), sources);
}

// What a short form's target gives: the sampler type, the flags and the coordinate sources.
struct TargetSources {
    // Type and Flags tell how to read Sources: the same third operand may be a level, a compare
    // value or a z coordinate. The three must therefore be changed together.
    SamplerType Type;
    TextureFlags Flags;
    std::vector<Operand*> Sources;
};

// A bindless form has no handle field: it reads the handle from a register.
template <class View>
int32_t HandleOf(const View& op) {
    // Detects at compile time whether the view has a Handle method. The assertion below then
    // rejects both mismatches: a bindless view that has the field and a bound view that lacks it.
    constexpr bool hasHandle = requires { op.Handle(); };
    static_assert(View::Bindless != hasHandle, "a bound texture form reads its handle field");
    if constexpr (View::Bindless) {
        // A placeholder only: with the Bindless flag set, EmitTextureSample does not look at the
        // handle.
        return 0;
    } else {
        return op.Handle();
    }
}

// A fetch has no depth compare and reads its level when Lod is set; a sample has no
// multisample index. A bindless form has no handle.
template <class View>
TexFields TexFieldsOf(const View& op) {
    // Starts from neutral values, so that whatever a form does not have stays off in the shared
    // emitter.
    TexFields fields{.Flags = TextureFlags::None,
                     .Dim = op.Dim(),
                     .LodMode = 0,
                     .Handle = 0,
                     .Mask = op.WMask(),
                     .Ra = op.Ra(),
                     .Rb = op.Rb(),
                     .Rd = op.Rd(),
                     .Multisample = false,
                     .Dc = false,
                     .HasOffsets = false};
    if constexpr (View::Fetch) {
        fields.Flags |= TextureFlags::IntCoords;
        // Turns the single Lod bit into the mode numbers of the sampling forms: 3 reads the level
        // from B, 1 uses level 0. Both make the shared emitter pass an explicit level, unless the
        // texture is multisampled or a buffer.
        fields.LodMode = op.Lod() ? 3 : 1;
        fields.Multisample = op.Ms();
        fields.HasOffsets = op.Toff();
    } else {
        fields.LodMode = op.Lod();
        fields.Dc = op.Dc();
        // The bindless and bound views name their offset bit differently, so the choice has to be
        // made at compile time.
        if constexpr (View::Bindless) {
            fields.HasOffsets = op.Aoffib();
        } else {
            fields.HasOffsets = op.Aoffi();
        }
    }
    if constexpr (View::Bindless) fields.Flags |= TextureFlags::Bindless;
    fields.Handle = HandleOf(op);
    return fields;
}

// Only the field extraction depends on the view type. The work itself is done by the overload
// above that takes TexFields, so all these forms share one body.
template <class View>
void EmitTex(EmitterContext& context) {
    TexFields fields = TexFieldsOf(context.GetOp<View>());
    EmitTex(context, fields);
}

// The TEXS targets: type, LodLevel, and the source list of each; none for a target without one.
std::optional<TargetSources> TexsSources(int32_t target, RegisterCursor& a, RegisterCursor& b) {
    // An unknown target number converts to None and is rejected before any register is read,
    // leaving the caller to log it.
    SamplerType type = ConvertSamplerType(TexsTarget(target));
    if (type == SamplerType::None) return std::nullopt;
    TargetSources res{type, ConvertTextureFlags(TexsTarget(target)), {}};
    std::vector<Operand*>& sources = res.Sources;
    // Each list runs coordinates, array index, compare value, level, with absent parts left out.
    // It must agree with the type and flags of the same target: a level is present exactly where
    // ConvertTextureFlags gives LodLevel. Braced lists are evaluated left to right, so the cursors
    // advance in the order written.
    switch (target) {
    // The first zero is the y coordinate of a 1D texture, which EmitTexs later widens to 2D; the
    // second is the level.
    case 0: sources = {a.Next(), Const(0), Const(0)}; break;
    case 1: sources = {a.Next(), b.Next()}; break;
    case 2: sources = {a.Next(), b.Next(), Const(0)}; break;
    // These four share one register layout but not one meaning: B gives the level for target 3,
    // the compare value for 4, and the z coordinate for 10 and 12.
    case 3:
    case 4:
    case 10:
    case 12: {
        Operand* x = a.Next();
        Operand* y = a.Next();
        sources = {x, y, b.Next()};
        break;
    }
    case 5:
    case 6:
    case 11:
    case 13: {
        Operand* x = a.Next();
        Operand* y = a.Next();
        Operand* z = b.Next();
        // Targets 6 and 11 sample at level 0 without using a register, while 5 and 13 read the
        // level from B. The third operand is the compare value for 5 and 6, and z for 11 and 13.
        Operand* level = target == 6 || target == 11 ? Const(0) : b.Next();
        sources = {x, y, z, level};
        break;
    }
    default: { // 7, 8, 9: array index first from A.
        Operand* index = a.Next();
        Operand* x = a.Next();
        Operand* y = b.Next();
        sources = {x, y, index};
        // Target 9 reads its compare value from B after y, and it must precede the level. Target 7
        // alone gets no level, matching its lack of the LodLevel flag.
        if (target == 9) sources.push_back(b.Next());
        if (target != 7) sources.push_back(Const(0));
        break;
    }
    }
    return res;
}

// The TLDS targets, fetches by integer coordinates; a 1D fetch from a buffer texture has no level.
std::optional<TargetSources> TldsSources(EmitterContext& context, int32_t target, int32_t handle, RegisterCursor& a,
                                         RegisterCursor& b) {
    SamplerType type = ConvertSamplerType(TldsTarget(target));
    if (type == SamplerType::None) return std::nullopt;
    // IntCoords is added for every target here, since the conversion table only supplies the level
    // and offset flags.
    TargetSources res{type, ConvertTextureFlags(TldsTarget(target)) | TextureFlags::IntCoords, {}};
    std::vector<Operand*>& sources = res.Sources;
    switch (target) {
    case 0:
        // A buffer texture takes a single coordinate, so both the padding y and the level are left
        // out, and LodLevel is cleared to match. Leaving the flag set would announce a source that
        // is not in the list.
        if (QuerySamplerType(context, handle) == SamplerType::TextureBuffer) {
            res.Type = SamplerType::TextureBuffer;
            res.Flags &= ~TextureFlags::LodLevel;
            sources = {a.Next()};
        } else {
            sources = {a.Next(), Const(0), Const(0)};
        }
        break;
    // The level from B goes behind the padding zero for y; both target 0 without a buffer and
    // target 1 therefore end up with the operands of a 2D fetch.
    case 1: sources = {a.Next(), Const(0), b.Next()}; break;
    case 2: sources = {a.Next(), b.Next(), Const(0)}; break;
    case 4: {
        Operand* x = a.Next();
        sources = {x, a.Next(), Const(0)};
        break;
    }
    // The last operand is the level for targets 5 and 12, and the sample index for the
    // multisampled target 6.
    case 5:
    case 6:
    case 12: {
        Operand* x = a.Next();
        Operand* y = a.Next();
        sources = {x, y, b.Next()};
        break;
    }
    case 7: {
        Operand* x = a.Next();
        Operand* y = a.Next();
        sources = {x, y, b.Next(), Const(0)};
        break;
    }
    // The array index is the only value taken from A. Both coordinates come from B, and the index
    // is placed after them, followed by level 0.
    default: { // 8
        Operand* index = a.Next();
        Operand* x = b.Next();
        sources = {x, b.Next(), index, Const(0)};
        break;
    }
    }
    // Only targets 4 and 12 carry this flag and both are 2D, hence the fixed count of two. The
    // packed register follows the level in B for target 12, so it must be read after the switch.
    if (Common::HasFlag(res.Flags, TextureFlags::Offset)) {
        Operand* packed = b.Next();
        AddOffsets(context, sources, packed, 2, 4, 4);
    }
    return res;
}

// TLD4S has no mask field: its mask picks two registers, or four with the second destination.
template <class View>
int32_t WriteMaskOf(const View& op) {
    if constexpr (requires { op.WMask(); }) {
        return op.WMask();
    } else {
        // Column 4 of TexsMasks holds 0x3 in the first row and 0xf in the second, which gives the
        // two or four components.
        return 4;
    }
}

template <class View>
std::optional<TargetSources> ShortSources(EmitterContext& context, const View& op, RegisterCursor& a,
                                          RegisterCursor& b) {
    // The branch is picked at compile time, because the views differ in their fields: Target is
    // read for TEXS and TLDS only, and TexComp for TLD4S only. An empty result has already been
    // logged here, so the caller just returns.
    if constexpr (View::ShortForm == TexsType::Texs) {
        std::optional<TargetSources> res = TexsSources(op.Target(), a, b);
        if (!res) OperandForms::Log(context, "Invalid TEXS target " + std::to_string(op.Target()) + ".");
        return res;
    } else if constexpr (View::ShortForm == TexsType::Tlds) {
        std::optional<TargetSources> res = TldsSources(context, op.Target(), op.Handle(), a, b);
        if (!res) OperandForms::Log(context, "Invalid TLDS target " + std::to_string(op.Target()) + ".");
        return res;
    } else {
        static_assert(View::ShortForm == TexsType::Tld4s, "a short texture form without its sources");
        TargetSources res{SamplerType::Texture2D, TextureFlags::Gather, {}};
        std::vector<Operand*>& sources = res.Sources;
        // Without a compare value or offsets, y comes from B. When either is present B is needed
        // for them, and both coordinates come from A.
        if (!op.Dc() && !op.Aoffi()) {
            Operand* x = a.Next();
            sources = {x, b.Next()};
        } else {
            Operand* x = a.Next();
            sources = {x, a.Next()};
        }
        // B holds the offsets before the compare value, while the sources want the compare value
        // first. The register is therefore read here and unpacked further down.
        Operand* packed = op.Aoffi() ? b.Next() : nullptr;
        if (op.Dc()) sources.push_back(b.Next());
        if (op.Aoffi()) {
            // The gather offsets are 6-bit fields on byte boundaries, x at bit 0 and y at bit 8,
            // unlike the adjacent 4-bit fields of the other forms.
            AddOffsets(context, sources, packed, 2, 8, 6);
            res.Flags |= TextureFlags::Offset;
        }
        if (op.Dc()) {
            res.Type = SamplerType::Texture2D | SamplerType::Shadow;
        } else {
            // The component to gather is the last source, and only for a gather without depth
            // comparison.
            sources.push_back(Const(op.TexComp()));
        }
        return res;
    }
}

// The half forms pack the results two to a register, Rd then Rd2.
template <class View>
void EmitTexs(EmitterContext& context) {
    View op = context.GetOp<View>();
    int32_t rd = op.Rd();
    int32_t rd2 = op.Rd2();
    // One unused destination is not enough to skip the instruction, since the other may still
    // receive results.
    if (rd == ZeroRegister && rd2 == ZeroRegister) return;
    RegisterCursor a(context, op.Ra());
    RegisterCursor b(context, op.Rb());
    std::optional<TargetSources> target = ShortSources(context, op, a, b);
    if (!target) return;
    SamplerType type = target->Type;

    // Only the type changes here: the 1D source lists already contain the zero y coordinate.
    if (LowType(type) == SamplerType::Texture1D) type = As2d(type);
    // The second destination selects the row and the write mask the column. Without Rd2, write
    // mask 5 gives 0x9, that is components x and w; with Rd2, write mask 1 gives 0xb. The & 7
    // keeps the index inside the row.
    int32_t mask = CompareMask(type, target->Flags, TexsMasks[rd2 != ZeroRegister ? 1 : 0][WriteMaskOf(op) & 7]);
    int32_t count = std::popcount(static_cast<uint32_t>(mask));
    // Reached through the zero entries that end the second row of the table.
    if (count == 0) return;
    std::vector<Operand*> dests;
    for (int32_t k = 0; k < count; k++) {
        // Half results cannot go straight to registers, because two of them share one. They are
        // collected in temporaries and packed after the sample.
        if constexpr (View::Half) {
            dests.push_back(IntermediateRepresentation::OperandHelper::Local());
        } else {
            // The first two results go to Rd and Rd + 1, the next two to Rd2 and Rd2 + 1. Mask 0x7
            // with Rd 4 and Rd2 8 fills R4, R5 and R8. A zero register is repeated instead of
            // incremented, which keeps one destination per component without passing index 255.
            int32_t base = k < 2 ? rd : rd2;
            dests.push_back(Gpr(base == ZeroRegister ? ZeroRegister : base + (k & 1)));
        }
    }
    EmitTextureSample(context, type, target->Flags, op.Handle(), mask, dests, target->Sources);
    if constexpr (View::Half) {
        // Components the mask did not produce are packed as zero, so a single result still gives a
        // complete register with a zero upper half.
        auto component = [&](int32_t k) { return k < count ? dests[k] : Const(0); };
        Operand* low = Insts::PackHalf2x16(context, component(0), component(1));
        Insts::Copy(context, Gpr(rd), low);
        Operand* high = Insts::PackHalf2x16(context, component(2), component(3));
        Insts::Copy(context, Gpr(rd2), high);
    }
}

template <class View>
void EmitTld4(EmitterContext& context) {
    // A is read as array index, then coordinates; B as bindless handle, offset registers, compare
    // value. The sources end with the offsets and, if there is no comparison, the component to
    // gather.
    View op = context.GetOp<View>();
    if (op.Rd() == ZeroRegister) return;
    RegisterCursor a(context, op.Ra());
    RegisterCursor b(context, op.Rb());
    std::vector<Operand*> sources;

    SamplerType type = ConvertSamplerType(op.Dim());
    // Vulkan gathers from 2D and cube textures only, and offsets none of a cube's.
    int32_t offsetMode = op.TexOffset();
    // Mode 1 has one offset for the whole gather and mode 2 has one for each of the four texels.
    // Any other value means no offsets.
    int32_t vectors = offsetMode == 1 ? 1 : offsetMode == 2 ? 4 : 0;
    if (LowType(type) == SamplerType::Texture3D) {
        OperandForms::Log(context, "Invalid TLD4 on a 3D texture.");
        return;
    }
    if (LowType(type) == SamplerType::TextureCube && vectors != 0) {
        OperandForms::Log(context, "Invalid TLD4 offsets on a cube texture.");
        return;
    }
    bool array = IsArray(type);
    Operand* arrayIndex = array ? a.Next() : nullptr;
    TextureFlags flags = TextureFlags::Gather;
    if constexpr (View::Bindless) {
        sources.push_back(b.Next());
        flags |= TextureFlags::Bindless;
    }
    int32_t dims = SamplerTypeExtensions::Dimensions(type);
    for (int32_t i = 0; i < dims; i++) sources.push_back(a.Next());
    bool is1d = LowType(type) == SamplerType::Texture1D;
    if (is1d) {
        sources.push_back(Const(0));
        type = As2d(type);
    }
    if (array) sources.push_back(arrayIndex);

    // One register holds four fields. Four 2D vectors need eight, hence the second register. It is
    // also consumed for a 1D texture, whose four fields fit in the first, so that the compare
    // value after it is read from the right place.
    std::array<Operand*, 2> offsetRegs{};
    if (vectors != 0) offsetRegs[0] = b.Next();
    if (vectors == 4) offsetRegs[1] = b.Next();
    if (op.Dc()) {
        sources.push_back(b.Next());
        type |= SamplerType::Shadow;
    }
    if (vectors != 0) {
        // Four signed 6-bit fields per register, vector after vector; a 1D texture's zero y
        // offsets are interleaved so that every vector has two components.
        for (int32_t v = 0; v < vectors; v++) {
            for (int32_t c = 0; c < dims; c++) {
                // Numbers the fields across both registers. For a 2D texture, vector 2 and
                // component 1 give i = 5, which is the second register at bit 8.
                int32_t i = v * dims + c;
                Operand* offset =
                    Insts::BitfieldExtractS32(context, offsetRegs[(i >> 2) & 1], Const((i & 3) * 8), Const(6));
                sources.push_back(offset);
            }
            if (is1d) sources.push_back(Const(0));
        }
        flags |= vectors == 1 ? TextureFlags::Offset : TextureFlags::Offsets;
    }
    if (!op.Dc()) sources.push_back(Const(op.TexComp()));
    // The write mask is used in full even with a depth comparison, because a gather compares four
    // texels and returns four values.
    EmitTextureSample(context, type, flags, HandleOf(op), op.WMask(), Destinations(op.WMask(), op.Rd()), sources);
}

template <class View>
void EmitTmml(EmitterContext& context) {
    // The level query uses the same coordinate layout as a sample, but emits one query per
    // component written instead of one instruction with several destinations.
    View op = context.GetOp<View>();
    if (op.Rd() == ZeroRegister) return;
    RegisterCursor a(context, op.Ra());
    RegisterCursor b(context, op.Rb());
    std::vector<Operand*> sources;
    TextureFlags flags = TextureFlags::None;
    if constexpr (View::Bindless) {
        sources.push_back(b.Next());
        flags = TextureFlags::Bindless;
    }
    SamplerType type = ConvertSamplerType(op.Dim());
    bool array = IsArray(type);
    Operand* arrayIndex = array ? a.Next() : nullptr;
    int32_t dims = SamplerTypeExtensions::Dimensions(type);
    for (int32_t i = 0; i < dims; i++) sources.push_back(a.Next());
    if (LowType(type) == SamplerType::Texture1D) {
        sources.push_back(Const(0));
        type = As2d(type);
    }
    if (array) sources.push_back(arrayIndex);

    SetBindingPair binding{0, 0};
    // The binding is requested once, under the Lod instruction and with the type already widened
    // to 2D, and is then shared by the queries in the loop.
    if constexpr (!View::Bindless) {
        binding = TextureResources(context).GetTextureOrImageBinding(Instruction::Lod, type, TextureFormat::Unknown,
                                                                     flags, -1, HandleOf(op));
    }
    // Registers are packed as in Destinations. Mask 0x2 with Rd 3 writes component 1 to R3, and
    // that value comes from the query's component 0.
    for (int32_t c = 0, reg = op.Rd(); c < 4; c++) {
        if ((op.WMask() & (1 << c)) == 0) continue;
        if (reg >= ZeroRegister) break;
        Operand* dest = Gpr(reg++);
        if (c < 2) {
            // R gets the query's component 1 and G its component 0, fixed point with 8 fraction bits.
            Operand* lod = Insts::Lod(context, type, flags, binding, c ^ 1, sources);
            // Multiplying before the integer conversion keeps the fraction: a level of 2.5 becomes
            // 640.
            Operand* scaled = Insts::FPMultiply(
                context, lod, IntermediateRepresentation::OperandHelper::Constant(256.0f), Instruction::FP32);
            Operand* fixed = Insts::FP32ConvertToS32(context, scaled);
            Insts::Copy(context, dest, fixed);
        } else {
            // Comments live in the translation's arena: the structured program reads them after the
            // IR's own arena is gone.
            context.Append(context.TranslatorContext->Arena().New<IntermediateRepresentation::CommentNode>(
                "Unsupported component z or w found"));
            // The unsupported component still takes its register and gets a defined value of zero.
            Insts::Copy(context, dest, Const(0));
        }
    }
}

template <class View>
void EmitTxd(EmitterContext& context) {
    // A holds the bindless handle, the coordinates and one packed register; B holds nothing but
    // the derivatives. The handle comes from A here, whereas the other sampling forms take it from
    // B.
    View op = context.GetOp<View>();
    bool hasOffsets = op.Toff();
    if (op.Rd() == ZeroRegister) return;
    RegisterCursor a(context, op.Ra());
    RegisterCursor b(context, op.Rb());
    std::vector<Operand*> sources;
    TextureFlags flags = TextureFlags::Derivatives;
    if constexpr (View::Bindless) {
        sources.push_back(a.Next());
        flags |= TextureFlags::Bindless;
    }
    SamplerType type = ConvertSamplerType(op.Dim());
    int32_t dims = SamplerTypeExtensions::Dimensions(type);
    for (int32_t i = 0; i < dims; i++) sources.push_back(a.Next());
    bool is1d = LowType(type) == SamplerType::Texture1D;
    if (is1d) {
        sources.push_back(Const(0));
        type = As2d(type);
    }
    // One register serves two purposes: the array index in the low 16 bits and the texel offsets
    // above them. It follows the coordinates in A, so it can only be read after them.
    Operand* packed = a.Next();
    if (IsArray(type)) {
        Operand* index = Insts::BitwiseAnd(context, packed, Const(0xffff));
        sources.push_back(index);
    }
    // Reads one derivative per dimension for each of the two screen directions. For a 1D texture a
    // zero follows each value, giving the sequence d0, 0, d1, 0, so both derivatives have two
    // components like the widened coordinate.
    for (int32_t i = 0; i < dims * 2; i++) {
        sources.push_back(b.Next());
        if (is1d) sources.push_back(Const(0));
    }
    if (hasOffsets && LowType(type) == SamplerType::TextureCube) {
        OperandForms::Log(context, "Texel offsets on a cube texture are ignored.");
        hasOffsets = false;
    }
    if (hasOffsets) {
        for (int32_t i = 0; i < dims; i++) {
            // The offsets sit above the array index: x in bits 16 to 19, y in bits 20 to 23, z in
            // bits 24 to 27.
            Operand* offset = Insts::BitfieldExtractS32(context, packed, Const(16 + 4 * i), Const(4));
            sources.push_back(offset);
        }
        if (is1d) sources.push_back(Const(0));
        flags |= TextureFlags::Offset;
    }
    EmitTextureSample(context, type, flags, HandleOf(op), op.WMask(), Destinations(op.WMask(), op.Rd()), sources);
}

// The bindless form reads its handle from register A.
template <class View>
void EmitTxq(EmitterContext& context) {
    // Handles two kinds of query. A size query writes one register per mask bit, while a texture
    // type query here yields only the sample count, under mask bit 2.
    View op = context.GetOp<View>();
    constexpr bool bindless = View::Bindless;
    int32_t handle = HandleOf(op);
    TexQuery query = op.Query();
    int32_t mask = op.WMask();
    int32_t rd = op.Rd();
    if (rd == ZeroRegister) return;
    if (query != TexQuery::TexHeaderDimension && query != TexQuery::TexHeaderTextureType) {
        OperandForms::Log(context, "Invalid or unsupported query type \"" + Common::ToString(query) + "\".");
        return;
    }
    RegisterCursor a(context, op.Ra());
    std::vector<Operand*> sources;
    if (bindless) sources.push_back(a.Next());
    // One further register of A is passed on for both queries. In the bindless form it is the
    // register after the handle.
    sources.push_back(a.Next());

    SamplerType type;
    TextureFlags flags = TextureFlags::None;
    // A bound texture's real type can be asked for. A bindless one has none to ask, so a type is
    // chosen to suit the query: multisampled 2D for the sample count, and for a size 3D if the
    // mask wants z, otherwise 2D.
    if (!bindless) {
        type = QuerySamplerType(context, handle);
    } else {
        flags = TextureFlags::Bindless;
        if (query == TexQuery::TexHeaderTextureType) {
            type = SamplerType::Texture2D | SamplerType::Multisample;
        } else {
            type = (mask & 4) != 0 ? SamplerType::Texture3D : SamplerType::Texture2D;
        }
    }

    // Defers the request, because the instruction passed to the resource manager depends on the
    // query. It captures by reference and so must be called after type and flags are set.
    auto binding = [&](Instruction inst) {
        if (bindless) return SetBindingPair{0, 0};
        return TextureResources(context).GetTextureOrImageBinding(inst, type, TextureFormat::Unknown, flags, -1,
                                                                  handle);
    };
    if (query == TexQuery::TexHeaderDimension) {
        SetBindingPair pair = binding(Instruction::TextureQuerySize);
        // The size has 2 components for a cube, else one per dimension, plus the layers of an
        // array; an axis the texture lacks has size 1. Component 3 is the level count.
        int32_t components = LowType(type) == SamplerType::TextureCube ? 2 : SamplerTypeExtensions::Dimensions(type);
        if (IsArray(type)) components++;
        for (int32_t c = 0, reg = rd; c < 4; c++) {
            if ((mask & (1 << c)) == 0) continue;
            if (reg >= ZeroRegister) break;
            // A bound cube has two components, so mask 0x7 with rd 0 writes the queried size to R0
            // and R1 and the constant 1 to R2. Bindless textures skip this, since their type was
            // only assumed above, and query every component.
            if (!bindless && c < 3 && c >= components) {
                Insts::Copy(context, Gpr(reg++), Const(1));
                continue;
            }
            Operand* size = Insts::TextureQuerySize(context, type, flags, pair, c, sources);
            Insts::Copy(context, Gpr(reg++), size);
        }
    } else {
        // No register is written without bit 2. The returned pair is dropped, so for a bound
        // texture the call matters only for what it does in the resource manager.
        if ((mask & 4) == 0) {
            binding(Instruction::TextureQuerySamples);
            return;
        }
        // Skips the registers that belong to components 0 and 1 when the mask selects them,
        // without writing them. With rd 4, mask 0x7 puts the count in R6 and mask 0x4 puts it in
        // R4.
        int32_t reg = rd + (mask & 1) + ((mask >> 1) & 1);
        if (reg >= ZeroRegister) return;
        // A texture that is not multisampled has one sample; only multisampled ones can be asked.
        if (!Common::HasFlag(type, SamplerType::Multisample)) {
            Insts::Copy(context, Gpr(reg), Const(1));
            return;
        }
        SetBindingPair pair = binding(Instruction::TextureQuerySamples);
        Operand* samples = Insts::TextureQuerySamples(context, type, flags, pair, sources);
        Insts::Copy(context, Gpr(reg), samples);
    }
}

} // namespace

RegisterCursor::RegisterCursor(EmitterContext& context, int32_t start) : context_(context), index_(start) {}

// Each call emits a copy and moves on, so callers must call it once per operand, in register
// order. The copy also matters where destinations overlap the sources: the TMML and TXQ loops
// write a result register and then use the same sources again.
Operand* RegisterCursor::Next() {
    // Index 255 itself still goes through Gpr. Beyond it the cursor stops and gives constant
    // zeros, so starting at 254 yields R254, R255, 0, 0.
    if (index_ > ZeroRegister) return Const(0);
    Operand* value = Insts::Copy(context_, Gpr(index_));
    index_++;
    return value;
}

// Turns a missing resource manager into an exception, so that callers can use the reference
// without a check of their own.
Translation::ResourceManager& TextureResources(EmitterContext& context) {
    if (context.ResourceManager == nullptr) {
        throw Common::InvalidOperationException("The emitter context has no resource manager.");
    }
    return *context.ResourceManager;
}

// Both links of the pointer chain are tested, in order, before the accessor is dereferenced.
IGpuAccessor& TextureAccessor(EmitterContext& context) {
    if (context.TranslatorContext == nullptr || context.TranslatorContext->GpuAccessor == nullptr) {
        throw Common::InvalidOperationException("The emitter context has no GPU accessor.");
    }
    return *context.TranslatorContext->GpuAccessor;
}

// Unlike the target overloads, which return None for an unknown number, this one throws, so its
// callers do not test the result.
SamplerType ConvertSamplerType(TexDim dim) {
    switch (dim) {
    case TexDim::_1d: return SamplerType::Texture1D;
    case TexDim::Array1d: return SamplerType::Texture1D | SamplerType::Array;
    case TexDim::_2d: return SamplerType::Texture2D;
    case TexDim::Array2d: return SamplerType::Texture2D | SamplerType::Array;
    case TexDim::_3d: return SamplerType::Texture3D;
    case TexDim::Array3d: return SamplerType::Texture3D | SamplerType::Array;
    case TexDim::Cube: return SamplerType::TextureCube;
    case TexDim::ArrayCube: return SamplerType::TextureCube | SamplerType::Array;
    }
    throw Common::ArgumentException("Invalid texture dimensions \"" + Common::ToString(dim) + "\".");
}

// Numbers outside 0 to 13 give None, which TexsSources uses as its validity test. A new target
// needs an entry here, in ConvertTextureFlags and in the source switch.
SamplerType ConvertSamplerType(TexsTarget target) {
    switch (static_cast<int32_t>(target)) {
    case 0: return SamplerType::Texture1D;
    case 1:
    case 2:
    case 3: return SamplerType::Texture2D;
    case 4:
    case 5:
    case 6: return SamplerType::Texture2D | SamplerType::Shadow;
    case 7:
    case 8: return SamplerType::Texture2D | SamplerType::Array;
    case 9: return SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow;
    case 10:
    case 11: return SamplerType::Texture3D;
    case 12:
    case 13: return SamplerType::TextureCube;
    default: return SamplerType::None;
    }
}

// LodLevel marks the targets whose source list ends with a level, whether it is read from B or is
// the constant 0. Targets 1, 4, 7, 10 and 12 have no such operand.
TextureFlags ConvertTextureFlags(TexsTarget target) {
    switch (static_cast<int32_t>(target)) {
    case 0:
    case 2:
    case 3:
    case 5:
    case 6:
    case 8:
    case 9:
    case 11:
    case 13: return TextureFlags::LodLevel;
    default: return TextureFlags::None;
    }
}

// Target 3 and those from 9 to 11 are not assigned and give None, as does anything above 12.
// Target 0 is only provisionally 1D: TldsSources may change it to a buffer.
SamplerType ConvertSamplerType(TldsTarget target) {
    switch (static_cast<int32_t>(target)) {
    case 0:
    case 1: return SamplerType::Texture1D;
    case 2:
    case 4:
    case 5:
    case 12: return SamplerType::Texture2D;
    case 6: return SamplerType::Texture2D | SamplerType::Multisample;
    case 7: return SamplerType::Texture3D;
    case 8: return SamplerType::Texture2D | SamplerType::Array;
    default: return SamplerType::None;
    }
}

// Every valid target fetches at an explicit level, so LodLevel is set throughout. Offset makes
// TldsSources read one more register from B, so it may only be given to targets that have it.
TextureFlags ConvertTextureFlags(TldsTarget target) {
    switch (static_cast<int32_t>(target)) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8: return TextureFlags::LodLevel;
    case 4:
    case 12: return TextureFlags::LodLevel | TextureFlags::Offset;
    default: return TextureFlags::None;
    }
}

#include "Graphics.Shader/Instructions/Forms/EmitTex.inc"
#include "Graphics.Shader/Instructions/Forms/EmitTexs.inc"
#include "Graphics.Shader/Instructions/Forms/EmitTld4.inc"
#include "Graphics.Shader/Instructions/Forms/EmitTmml.inc"
#include "Graphics.Shader/Instructions/Forms/EmitTxd.inc"
#include "Graphics.Shader/Instructions/Forms/EmitTxq.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
