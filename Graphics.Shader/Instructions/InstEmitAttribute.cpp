// Attribute loads and stores (ALD, AST, AL2P, IPA, ISBERD) and the geometry stream (OUT).
#include "Graphics.Shader/Instructions/InstEmitAttribute.h"

#include <string>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/AttributeType.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Instructions/AttributeMap.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/InstructionComment.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::OperandListView;
using IntermediateRepresentation::Operation;
using IntermediateRepresentation::StorageKind;
using OperandForms::Const;
using OperandForms::Gpr;
using Translation::ShaderDefinitions;
namespace Insts = Translation::EmitterContextInsts;

namespace {

// As an address or vertex register this index means that none is given; as a destination it ends a
// load.
constexpr int32_t RegisterZero = 255;
// User attributes take 16 bytes each, four words of 4 bytes, so the range up to the exclusive end
// holds 0x200 / 16 = 32 locations.
constexpr int32_t UserAttributeBase = 0x80;
constexpr int32_t UserAttributeEnd = 0x280;
constexpr int32_t PrimitiveIdOffset = 0x060;
constexpr int32_t PositionXOffset = 0x070;
constexpr int32_t PositionYOffset = 0x074;
constexpr int32_t TessCoordXOffset = 0x2F0;
constexpr int32_t TessCoordYOffset = 0x2F4;
constexpr int32_t InstanceIdOffset = 0x2F8;
constexpr int32_t VertexIdOffset = 0x2FC;

// Support-buffer fields the fragment position is corrected with.
constexpr int32_t SupportBufferBinding = 0;
// Field numbers are the first index of a support-buffer load; the second picks the element, 0 for
// the render scale and 1 for the viewport height.
constexpr int32_t ViewportSizeField = 3;
constexpr int32_t RenderScaleField = 5;

// Dereferences TranslatorContext, so the emitters that call it need a context that has one.
const ShaderDefinitions& Definitions(const EmitterContext& context) { return context.TranslatorContext->Definitions; }

// Appends an operation with neither destination nor sources, as EmitVertex and EndPrimitive need.
// It is allocated from the current arena, so nothing here deletes it.
void AppendEmpty(EmitterContext& context, Instruction inst) {
    context.Append(Common::Arena::Current().New<Operation>(inst, nullptr, OperandListView{}));
}

// IPA reads one word.
constexpr int32_t IpaWord = 0;

// The user location and component of a register-held attribute address, word i of the access.
struct IndexedAddress {
    Operand* Location;
    Operand* Component;
};

// Computes register - 0x80 + 4 * word at run time, then splits it into a 16-byte location and a
// word within it. A register holding 0x94 with word 1 gives 0x18: location 1, component 2. The
// register must hold a user attribute address, since the shifts are unsigned and a smaller one
// would wrap to a huge location.
IndexedAddress GetIndexedAddress(EmitterContext& context, int32_t addressRegister, int32_t word) {
    Operand* address = Insts::ISubtract(context, Gpr(addressRegister), Const(UserAttributeBase - 4 * word));
    Operand* location = Insts::ShiftRightU32(context, address, Const(4));
    Operand* shifted = Insts::ShiftRightU32(context, address, Const(2));
    Operand* component = Insts::BitwiseAnd(context, shifted, Const(3));
    return {location, component};
}

// Scaled vertex formats the host cannot fetch arrive as integers and become floats here.
Operand* ConvertScaledAttribute(EmitterContext& context, int32_t offset, Operand* value) {
    const ShaderDefinitions& definitions = Definitions(context);
    // Running as compute, the conversion is done even if the host supports scaled vertex formats.
    if (definitions.SupportsScaledVertexFormats && !context.AsCompute) return value;
    // The offset must lie in the user attribute range, which Ald checks before calling, because
    // the location indexes the attribute type table. Offset 0x94 gives location 1.
    int32_t location = (offset - UserAttributeBase) / 16;
    AttributeType type = definitions.GraphicsState.AttributeTypes[static_cast<size_t>(location)];
    if (type == AttributeType::Sscaled) return Insts::IConvertS32ToFP32(context, value);
    if (type == AttributeType::Uscaled) return Insts::IConvertU32ToFP32(context, value);
    return value;
}

void LogTranslator(Translation::TranslatorContext& translator, const std::string& message) {
    // Without a GpuAccessor the message is dropped.
    if (translator.GpuAccessor != nullptr) translator.GpuAccessor->Log(message);
}

} // namespace

bool HasPrimitiveVertex(int32_t offset) {
    return offset != PrimitiveIdOffset && offset != TessCoordXOffset && offset != TessCoordYOffset;
}

// Sorts the offset into one of three groups and hands it on with that group's base and first slot;
// slots are 16 bytes apart. Offsets from 0x280 cover four slots and those from 0x300 cover ten, so
// the groups never share a slot.
int32_t FixedFuncToUserAttribute(Translation::TranslatorContext& translator, int32_t offset, bool isOutput) {
    // Slot 0 is the fog coordinate, 1..4 the colours, 5..14 the texture coordinates.
    constexpr int32_t FogSlot = 0;
    constexpr int32_t ColourSlot = 1;
    constexpr int32_t TexCoordSlot = 5;
    if (offset == 0x2E8) return FixedFuncToUserAttribute(translator, offset, 0x2E8, FogSlot, isOutput);
    if (offset >= 0x280 && offset < 0x2C0) {
        return FixedFuncToUserAttribute(translator, offset, 0x280, ColourSlot, isOutput);
    }
    if (offset >= 0x300 && offset < 0x3A0) {
        return FixedFuncToUserAttribute(translator, offset, 0x300, TexCoordSlot, isOutput);
    }
    return offset;
}

int32_t FixedFuncToUserAttribute(Translation::TranslatorContext& translator, int32_t offset, int32_t baseOffset,
                                 int32_t baseIndex, bool isOutput) {
    // The slot number selects among the free user attributes and the low four bits of the offset
    // carry over. Offset 0x314 has slot 1 + 5 = 6; if the free attribute returned is 9, the result
    // is 0x80 + 0x90 + 4 = 0x114. The fog offset 0x2E8 keeps its 8 and so lands in component 2.
    int32_t slot = (offset - baseOffset) / 16 + baseIndex;
    int32_t index = translator.Program.AttributeUsage.GetFreeUserAttribute(isOutput, slot);
    // Only indices 0 to 15 are accepted; any other result falls through to the log message and the
    // original offset.
    if (index >= 0 && index < 16) {
        return UserAttributeBase + index * 16 + (offset & 0xF);
    }
    LogTranslator(translator,
                  "No enough user attributes for fixed attribute offset 0x" + AttributeMap::Hex(offset) + ".");
    return offset;
}

// Ipa uses the result to decide whether the multiplier in Rb applies. True is returned even if no
// user attribute was free, in which case the load uses the original offset.
bool TryFixedFuncToUserAttributeIpa(EmitterContext& context, int32_t offset, Operand*& value) {
    if ((offset >= 0x280 && offset < 0x2A0) || offset == 0x2E8 || (offset >= 0x300 && offset < 0x3A0)) {
        int32_t userOffset = FixedFuncToUserAttribute(*context.TranslatorContext, offset, AttributeMap::Input);
        value = AttributeMap::GenerateAttributeLoad(context, nullptr, userOffset, AttributeMap::Input,
                                                    AttributeMap::NotPerPatch);
        return true;
    }
    // Bits 2 and 3 of the offset are the component: 0x2AC gives 3, the alpha, and so 1.0, while
    // 0x2A0 to 0x2A8 give 0.0.
    if (offset >= 0x2A0 && offset < 0x2C0) {
        // Back colours are not interpolated by the host: opaque black.
        value = IntermediateRepresentation::OperandHelper::Constant(((offset >> 2) & 3) == 3 ? 1.0f : 0.0f);
        return true;
    }
    return false;
}

bool TryConvertIdToIndexForVulkan(EmitterContext& context, int32_t offset, Operand*& value) {
    if (context.TranslatorContext->Options.TargetApi != 1) return false;
    // Only a vertex shader has the indices; elsewhere the ids are no attribute of the stage.
    if (Definitions(context).Stage != ShaderStage::Vertex) return false;
    if (offset == InstanceIdOffset) {
        // Vulkan's InstanceIndex includes the first instance of the draw, so the base is taken off
        // to count from zero: index 12 with base 10 gives 2.
        Operand* instanceIndex = Insts::Load(context, StorageKind::Input, IoVariable::InstanceIndex);
        Operand* baseInstance = Insts::Load(context, StorageKind::Input, IoVariable::BaseInstance);
        value = Insts::ISubtract(context, instanceIndex, baseInstance);
        return true;
    }
    if (offset == VertexIdOffset) {
        // No base is subtracted here, unlike for the instance: VertexIndex is used with the draw's
        // vertex offset included.
        value = Insts::Load(context, StorageKind::Input, IoVariable::VertexIndex);
        return true;
    }
    return false;
}

// Loads Size + 1 consecutive words into consecutive registers from Rd. A register-held address
// becomes a location and component at run time; an immediate one is remapped and resolved during
// translation, where ids, scaled formats and a halved primitive id get their corrections.
void Ald(EmitterContext& context) {
    InstAld op = context.GetOp<InstAld>();
    const ShaderDefinitions& definitions = Definitions(context);
    bool perPatch = op.P();
    int32_t immediate = op.Imm11();
    // An immediate of 0 with a real address register marks the indexed form; a per-patch access is
    // never treated as indexed.
    bool indexed = !perPatch && immediate == 0 && op.Ra() != RegisterZero;
    bool useVertex = AttributeMap::HasPrimitiveVertex(definitions.Stage, op.O()) && !perPatch &&
                     (indexed || HasPrimitiveVertex(immediate));
    // The vertex index is copied before the loop because its register may also be a destination;
    // read later, it could already hold a loaded word.
    Operand* vertex = useVertex ? Insts::Copy(context, Gpr(op.Vertex())) : nullptr;

    for (int32_t i = 0; i <= op.Size(); i++) {
        int32_t rd = op.Rd() + i;
        // Reaching register 255 ends the instruction, so the remaining words are not loaded at
        // all.
        if (rd == RegisterZero) break;
        Operand* value = nullptr;
        if (indexed) {
            // An output of a tessellation-control shader is the invocation's own vertex, as the
            // indexed store writes it.
            Operand* indexVertex = vertex;
            if (op.O() && definitions.Stage == ShaderStage::TessellationControl) {
                indexVertex = Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
            }
            IndexedAddress address = GetIndexedAddress(context, op.Ra(), i);
            StorageKind kind = op.O() ? StorageKind::Output : StorageKind::Input;
            // The vertex index, where there is one, goes before location and component; without it
            // the variable is addressed as a plain per-location array.
            if (indexVertex != nullptr) {
                value = Insts::Load(context, kind, IoVariable::UserDefined, indexVertex, address.Location,
                                    address.Component);
            } else {
                value = Insts::Load(context, kind, IoVariable::UserDefined, address.Location, address.Component);
            }
        } else {
            // The remap is done for each word, since one access can cross into another slot: 0x28C
            // and 0x290 belong to different colours.
            int32_t offset = FixedFuncToUserAttribute(*context.TranslatorContext, immediate + 4 * i, op.O());
            // The tessellation coordinate is read as an input even when the instruction names the
            // output space.
            bool isOutput = op.O() && offset != TessCoordXOffset && offset != TessCoordYOffset;
            if (op.Vertex() == RegisterZero || perPatch) {
                // The order of the tests matters: per-patch and output accesses must not be turned
                // into ids. When the conversion succeeds, value is already final and the
                // corrections below are skipped.
                if (perPatch || isOutput || !TryConvertIdToIndexForVulkan(context, offset, value)) {
                    value = AttributeMap::GenerateAttributeLoad(context, vertex, offset, isOutput, perPatch);
                    // The range check also keeps the type table lookup in ConvertScaledAttribute
                    // within the user locations.
                    if (definitions.Stage == ShaderStage::Vertex && !isOutput && offset >= UserAttributeBase &&
                        offset < UserAttributeEnd) {
                        value = ConvertScaledAttribute(context, offset, value);
                    } else if (offset == PrimitiveIdOffset && definitions.GraphicsState.PrimitiveIdHalved) {
                        // Two successive ids fold into one: 6 and 7 both give 3.
                        value = Insts::ShiftRightS32(context, value, Const(1));
                    }
                }
            } else if (isOutput || !TryConvertIdToIndexForVulkan(context, offset, value)) {
                // The host has no vertex or instance id, whatever vertex register a vertex shader names.
                value = AttributeMap::GenerateAttributeLoad(context, vertex, offset, isOutput, perPatch);
            }
        }
        Insts::Copy(context, Gpr(rd), value);
    }
}

// Stores Size + 1 consecutive words from the registers starting at Rb2. Unlike the destination of
// Ald, register 255 is still accepted as a source; the loop ends only past it.
void Ast(EmitterContext& context) {
    InstAst op = context.GetOp<InstAst>();
    const ShaderDefinitions& definitions = Definitions(context);
    bool indexed = !op.P() && op.Imm11() == 0 && op.Ra() != RegisterZero;
    for (int32_t i = 0; i <= op.Size() && op.Rb2() + i <= RegisterZero; i++) {
        Operand* value = Gpr(op.Rb2() + i);
        if (indexed) {
            Operand* vertex = nullptr;
            if (definitions.Stage == ShaderStage::TessellationControl) {
                // A tessellation-control invocation may write only its own output vertex, so the
                // invocation id is the vertex index.
                vertex = Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
            }
            IndexedAddress address = GetIndexedAddress(context, op.Ra(), i);
            Insts::Store(context, StorageKind::Output, IoVariable::UserDefined, vertex, address.Location,
                         address.Component, value);
            continue;
        }
        int32_t offset = op.Imm11() + 4 * i;
        // The test uses the offset before the remap, and the first unused attribute ends the whole
        // instruction, not just this word.
        if (!context.TranslatorContext->Program.AttributeUsage.IsUsedOutputAttribute(offset)) return;
        int32_t userOffset = FixedFuncToUserAttribute(*context.TranslatorContext, offset, AttributeMap::Output);
        AttributeMap::GenerateAttributeStore(context, userOffset, op.P(), value);
    }
}

// Produces a byte address in a register, the form GetIndexedAddress takes apart. Ra = 0x10 with an
// immediate of 0x80 gives 0x90, which an indexed access reads as location 1, component 0.
void Al2p(EmitterContext& context) {
    InstAl2p op = context.GetOp<InstAl2p>();
    Operand* result = Insts::IAdd(context, Gpr(op.Ra()), Const(op.Imm11()));
    Insts::Copy(context, Gpr(op.Rd()), result);
}

// Passes the index in Ra through unchanged; no buffer is read, so Rd ends up with the same number.
void Isberd(EmitterContext& context) {
    InstIsberd op = context.GetOp<InstIsberd>();
    Insts::Copy(context, Gpr(op.Rd()), Gpr(op.Ra()));
}

// Builds the value in a fixed order: load, correction by kind of attribute, the multiplier in Rb,
// then saturation. Each step works on the result of the one before, so they cannot be swapped.
void Ipa(EmitterContext& context) {
    InstIpa op = context.GetOp<InstIpa>();
    const ShaderDefinitions& definitions = Definitions(context);
    // Interpolated inputs are a fragment's alone: elsewhere inputs are per vertex or not there.
    if (definitions.Stage != ShaderStage::Fragment) context.RefuseInStage("interpolated inputs");
    Operand* value = nullptr;
    bool fixedFunction = false;
    if (op.Idx()) {
        IndexedAddress address = GetIndexedAddress(context, op.Ra(), IpaWord);
        Operand* attribute =
            Insts::Load(context, StorageKind::Input, IoVariable::UserDefined, address.Location, address.Component);
        // Component 3 of the fragment coordinate is 1/w. The location is known only at run time,
        // so the interpolation table cannot be consulted and the factor is applied to every
        // indexed input.
        Operand* w = Insts::Load(context, StorageKind::Input, IoVariable::FragmentCoord, Const(3));
        value = Insts::FPMultiply(context, attribute, w, Instruction::FP32);
    } else {
        int32_t offset = op.Imm10();
        fixedFunction = TryFixedFuncToUserAttributeIpa(context, offset, value);
        if (!fixedFunction) {
            value = AttributeMap::GenerateAttributeLoad(context, nullptr, offset, AttributeMap::Input,
                                                        AttributeMap::NotPerPatch);
        }
        // This tests the offset as encoded, so a fixed-function input that was moved to a user
        // location does not enter this branch.
        if (offset >= UserAttributeBase && offset < UserAttributeEnd) {
            size_t location = static_cast<size_t>((offset - UserAttributeBase) / 16);
            if (definitions.ImapTypes[location].GetFirstUsedType() == Translation::PixelImap::Perspective) {
                // The host has already undone the perspective division; multiplying by 1/w brings
                // back the divided value. An input of 6 at w = 2 becomes 3, and a shader whose Rb
                // holds w gets 6 again from the multiplier below.
                Operand* w = Insts::Load(context, StorageKind::Input, IoVariable::FragmentCoord, Const(3));
                value = Insts::FPMultiply(context, value, w, Instruction::FP32);
            }
        } else if (offset == PositionXOffset || offset == PositionYOffset) {
            // The host position is in scaled pixels: 1000 at a render scale of 2 becomes 500.
            Operand* scale = Insts::Load(context, StorageKind::ConstantBuffer, SupportBufferBinding,
                                         Const(RenderScaleField), Const(0));
            value = Insts::FPDivide(context, value, scale, Instruction::FP32);
            // The flip applies to y alone and after the division, so it mirrors the unscaled
            // coordinate: height 720 and y 100 give 620.
            if (offset == PositionYOffset && context.TranslatorContext->Options.TargetApi != 0 &&
                definitions.GraphicsState.ViewportFlipY) {
                Operand* height = Insts::Load(context, StorageKind::ConstantBuffer, SupportBufferBinding,
                                              Const(ViewportSizeField), Const(1));
                value = Insts::FPSubtract(context, height, value, Instruction::FP32);
            }
        } else if (offset == PrimitiveIdOffset && definitions.GraphicsState.PrimitiveIdHalved) {
            // The same halving as in Ald, so both instructions give the same primitive id.
            value = Insts::ShiftRightS32(context, value, Const(1));
        }
    }
    // Operation 1 multiplies by Rb. Values supplied by the fixed-function path are left as they
    // are, since they were not multiplied by 1/w above.
    if (op.IpaOp() == 1 && !fixedFunction) {
        value = Insts::FPMultiply(context, value, Gpr(op.Rb()), Instruction::FP32);
    }
    // Saturation comes last so that the clamp to 0 to 1 covers the multiplied value.
    if (op.Sat()) {
        value = Insts::FPSaturate(context, value, Instruction::FP32);
    }
    Insts::Copy(context, Gpr(op.Rd()), value);
}

// Appends EmitVertex and EndPrimitive as the flags say.
template <class View>
void EmitOut(EmitterContext& context) {
    // View is the decoded form of the instruction and has to provide Emit() and Cut().
    auto op = context.GetOp<View>();
    bool emit = op.Emit();
    bool cut = op.Cut();
    // With neither flag there is nothing to append, so the instruction only leaves a log message.
    if (!emit && !cut) {
        OperandForms::Log(context, "Out instruction without emit or cut.");
        return;
    }
    if (emit) {
        if (Definitions(context).EndsVertexPipeline) {
            Operand* x = nullptr;
            Operand* y = nullptr;
            Operand* z = nullptr;
            // The operands start as null and receive the components to put back after the vertex;
            // one that stays null needs no restoring and is skipped below.
            context.PrepareForVertexReturn(x, y, z);
            AppendEmpty(context, Instruction::EmitVertex);
            // The next vertex starts from the position the shader wrote, not the adjusted one.
            Operand* components[] = {x, y, z};
            for (int32_t index = 0; index < 3; index++) {
                if (components[index] == nullptr) continue;
                // Without this store, a following vertex that does not rewrite its position would
                // have the adjustment applied twice.
                Insts::Store(context, StorageKind::Output, IoVariable::Position, nullptr, Const(index),
                             components[index]);
            }
        } else {
            AppendEmpty(context, Instruction::EmitVertex);
        }
    }
    // The cut follows the emit, so when both flags are set the new vertex still belongs to the
    // primitive being ended.
    if (cut) {
        AppendEmpty(context, Instruction::EndPrimitive);
    }
}

#include "Graphics.Shader/Instructions/Forms/EmitOut.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
