/*
 * Builds the operation list of one shader function and wraps the translated code in the prologue
 * and epilogue its stage needs. Operations go through Append, which asks RequireStageHolds to
 * refuse what the stage lacks unless the context is bare or runs as compute. EmitStart belongs
 * before the translated code, EnterBlock at the start of a block, and PrepareForReturn before a
 * return operation. For a vertex or geometry shader run as compute, prologue and epilogue
 * communicate through local memory: the prologue fills in indices and counters, and the epilogue
 * copies results to storage buffers.
 */
#include "Graphics.Shader/Translation/EmitterContext.h"

#include <bit>
#include <cctype>
#include <string>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/InstructionComment.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/StageRestrictions.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Translation {

using namespace EmitterContextInsts;
using Decoders::RegisterType;
using IntermediateRepresentation::OperandListView;
using IntermediateRepresentation::Operation;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

// Constant operands carry an int32_t, so floats are given as their bit patterns.
constexpr int32_t MinusOne = static_cast<int32_t>(0xBF800000); // -1.0f
constexpr int32_t Eight = 0x41000000;                          // 8.0f
// Four bits per alpha level: which pixels of a 2 x 2 quad survive.
constexpr int32_t DitherPattern = static_cast<int32_t>(0xFBB99110);
// The 32-bit pattern has room for eight levels of four bits, numbered 0 to 7.
constexpr int32_t MaxAlphaLevel = 7;
// All bits set; the geometry epilogue fills unused index slots with it.
constexpr int32_t IndexRestart = -1;
// The set of both buffer textures the compute prologue reads: the index buffer and the topology
// remap buffer.
constexpr int32_t AsComputeTextureSet = 2;

// Support-buffer fields and components read here.
constexpr int32_t SupportBufferBinding = 0;
// Per-axis factors in components 0 and 1, multiplied with position x and y in
// PrepareForVertexReturn.
constexpr int32_t ViewportInverseField = 2;
constexpr int32_t PointSizeField = 8;
// Vertex-information buffer fields.
constexpr int32_t VertexCountsField = 0;
// Component 0 bounds the invocations of a geometry shader, and component 3 offsets the index fetch
// of a vertex shader.
constexpr int32_t GeometryCountsField = 1;

Operand* Const(int32_t value) { return OperandHelper::Constant(value); }

Operand* Gpr(int32_t index) { return OperandHelper::Register(index, RegisterType::Gpr); }

// The comparison that keeps a fragment under an alpha-test op of 2..7.
Instruction AlphaTestComparison(AlphaTestOp op) {
    switch (op) {
    case AlphaTestOp::Less: return Instruction::CompareLess;
    case AlphaTestOp::Equal: return Instruction::CompareEqual;
    case AlphaTestOp::LessOrEqual: return Instruction::CompareLessOrEqual;
    case AlphaTestOp::Greater: return Instruction::CompareGreater;
    case AlphaTestOp::NotEqual: return Instruction::CompareNotEqual;
    case AlphaTestOp::GreaterOrEqual: return Instruction::CompareGreaterOrEqual;
    // Ops without a comparison give the zero value, which EmitFragmentOutputs takes to mean that
    // there is no test to emit.
    default: return Instruction{};
    }
}

} // namespace

// These three accessors need a TranslatorContext. EmitStart, PrepareForReturn and Append test for
// one before they get here, because a bare context has none.
const ShaderDefinitions& EmitterContext::Definitions() const { return TranslatorContext->Definitions; }

IGpuAccessor& EmitterContext::GpuAccessor() const { return *TranslatorContext->GpuAccessor; }

const TranslationOptions& EmitterContext::Options() const { return TranslatorContext->Options; }

// The map holds pointers to arena entries, so a returned reference stays valid when later calls
// add labels. EnterBlock relies on this: it still reads its own entry after asking for the next
// candidate's.
EmitterContext::BlockLabel& EmitterContext::EnsureBlockLabel(uint64_t address) {
    if (BlockLabel** found = blockLabels_.Find(address)) return **found;
    BlockLabel* entry = Common::Arena::Current().New<BlockLabel>();
    entry->Label = OperandHelper::Label();
    blockLabels_.Add(address, entry);
    return *entry;
}

void EmitterContext::EnterBlock(uint64_t address) {
    BlockLabel& entry = EnsureBlockLabel(address);
    MarkLabel(entry.Label);

    // The candidates form a chain of tests. With values 0x40 and then 0x80, a computed target of
    // 0x80 fails at the first block, jumps to the label of the second and matches there, so the
    // body of the first is never entered.
    if (entry.IndirectTarget != nullptr) {
        BlockLabel& next = EnsureBlockLabel(entry.NextCandidate);
        Operand* selected = ICompareEqual(*this, entry.IndirectTarget, Const(entry.IndirectTargetValue));
        BranchIfFalse(*this, next.Label, selected);
    }
}

// Goes through Append like the single-destination builders, so the stage check covers these
// operations too.
EmitterContext::OperandPair EmitterContext::Add(Instruction inst, OperandPair dests, OperandListView sources) {
    Append(Common::Arena::Current().New<Operation>(inst, 0, OperandListView{dests.first, dests.second}, sources));
    return dests;
}

// Tests three things in turn: the operation itself, then the shape of a texture operation, then
// the variable of an input or output access. Anything that passes returns early, so reaching the
// end means that needed names what is missing.
void EmitterContext::RequireStageHolds(Operation& operation) const {
    using IntermediateRepresentation::IoVariable;
    using IntermediateRepresentation::StorageKind;
    ShaderStage stage = Definitions().Stage;
    // Type bits such as FP32 are combined into the instruction, and the stage lookup wants the
    // bare operation.
    Instruction inst = operation.Inst() & Instruction::Mask;
    std::string needed;
    const IntermediateRepresentation::TextureOperation* texture =
        IntermediateRepresentation::AsTextureOperation(&operation);
    if (!StageRestrictions::Holds(stage, inst)) {
        needed = Common::ToString(inst);
    } else if (texture != nullptr) {
        // No host stage has a 3D array texture.
        SamplerType shape = texture->Type() & (SamplerType::Mask | SamplerType::Array);
        // Both bits must be present: a plain 3D texture or an array of another shape passes. Flags
        // outside the mask have no influence on the comparison.
        if (shape != (SamplerType::Texture3D | SamplerType::Array)) return;
        needed = "a 3D array texture";
    } else if (inst == Instruction::Load || inst == Instruction::Store) {
        StorageKind kind = operation.StorageKind();
        bool io = kind == StorageKind::Input || kind == StorageKind::InputPerPatch || kind == StorageKind::Output ||
                  kind == StorageKind::OutputPerPatch;
        // Buffers and local memory are not tied to a stage variable, so these accesses pass.
        if (!io || operation.SourcesCount() == 0) return;
        const Operand* id = operation.GetSource(0);
        // Source 0 names the variable as a constant; with any other operand there is no variable
        // to look up during translation.
        if (id->Type() != IntermediateRepresentation::OperandType::Constant) return;
        auto variable = static_cast<IoVariable>(id->Value());
        if (StageRestrictions::Holds(stage, kind, variable)) return;
        bool output = kind == StorageKind::Output || kind == StorageKind::OutputPerPatch;
        bool perPatch = kind == StorageKind::InputPerPatch || kind == StorageKind::OutputPerPatch;
        needed =
            std::string(perPatch ? "per-patch " : "") + (output ? "output " : "input ") + Common::ToString(variable);
    } else {
        return;
    }
    RefuseInStage(needed);
}

void EmitterContext::RefuseInStage(const std::string& needed) const {
    std::string form = "The shader's prologue";
    // No instruction has been decoded while the prologue is being emitted, so there is no name or
    // address to report.
    if (CurrentOp.Name != Decoders::InstName::Invalid) {
        form = Common::ToString(CurrentOp.Name);
        // The cast to unsigned char is required because toupper is undefined for negative values
        // other than EOF.
        for (char& c : form) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        form += " at 0x" + InstructionComment::Hex(CurrentOp.Address, 1);
    }
    throw Common::NotSupportedException(form + " is not supported in a " +
                                        StageRestrictions::StageText(Definitions().Stage) + " shader: it needs " +
                                        needed + ", which that stage does not have.");
}

void EmitterContext::MarkLabel(Operand* label) {
    Append(Common::Arena::Current().New<Operation>(Instruction::MarkLabel, label, OperandListView{}));
}

void EmitterContext::AppendEmpty(Instruction inst) {
    Append(Common::Arena::Current().New<Operation>(inst, nullptr, OperandListView{}));
}

// Emits nothing for a bare context, whose Options could not be read, nor for a shader flagged
// VertexA. That makes the order of the first two tests matter.
void EmitterContext::EmitStart() {
    if (TranslatorContext == nullptr) return;
    if (Common::HasFlag(Options().Flags, TranslationFlags::VertexA)) return;

    ShaderStage stage = Definitions().Stage;
    if (stage == ShaderStage::Vertex) {
        Operand* pointSize = Load(*this, StorageKind::ConstantBuffer, SupportBufferBinding, Const(PointSizeField));
        Store(*this, StorageKind::Output, IoVariable::PointSize, nullptr, pointSize);
    }

    if (AsCompute) EmitComputePrologue(stage);
}

// Ends invocations that lie outside the counts in the vertex-information buffer, then fetches the
// indices for the rest. For a vertex shader, global id X is the vertex within the draw and Y the
// instance; for a geometry shader, X is the input primitive.
void EmitterContext::EmitComputePrologue(ShaderStage stage) {
    const ResourceReservations& reservations = ResourceManager->Reservations();
    int32_t vertexInfo = reservations.VertexInfoConstantBufferBinding;

    Operand* globalIdX = Load(*this, StorageKind::Input, IoVariable::GlobalId, Const(0));
    int32_t countsField = stage == ShaderStage::Vertex ? VertexCountsField : GeometryCountsField;
    Operand* count = Load(*this, StorageKind::ConstantBuffer, vertexInfo, Const(countsField), Const(0));
    Operand* outOfRangeX = ICompareGreaterOrEqualUnsigned(*this, globalIdX, count);
    Operand* inRangeX = OperandHelper::Label();
    BranchIfFalse(*this, inRangeX, outOfRangeX);
    // Appended directly instead of through Return, which would emit the epilogue and write output
    // for an invocation that has none.
    AppendEmpty(Instruction::Return);
    MarkLabel(inRangeX);

    Operand* globalIdY = Load(*this, StorageKind::Input, IoVariable::GlobalId, Const(1));
    // The use below gives the components their meaning: Y bounds the instances, Z is added to a
    // fetched vertex index and W to the instance number.
    Operand* vertexCountY = Load(*this, StorageKind::ConstantBuffer, vertexInfo, Const(VertexCountsField), Const(1));
    Operand* vertexCountZ = Load(*this, StorageKind::ConstantBuffer, vertexInfo, Const(VertexCountsField), Const(2));
    Operand* vertexCountW = Load(*this, StorageKind::ConstantBuffer, vertexInfo, Const(VertexCountsField), Const(3));
    Operand* geometryCountW =
        Load(*this, StorageKind::ConstantBuffer, vertexInfo, Const(GeometryCountsField), Const(3));
    Operand* outOfRangeY = ICompareGreaterOrEqualUnsigned(*this, globalIdY, vertexCountY);
    Operand* inRangeY = OperandHelper::Label();
    BranchIfFalse(*this, inRangeY, outOfRangeY);
    AppendEmpty(Instruction::Return);
    MarkLabel(inRangeY);

    if (stage == ShaderStage::Vertex) {
        Operand* index = OperandHelper::Local();
        // The geometry counts' W is the first element of the draw in the index buffer. With W = 6
        // and X = 2, element 8 is fetched; if it holds 5 and the vertex counts' Z is 100, the
        // vertex index becomes 105.
        Operand* element = IAdd(*this, geometryCountW, globalIdX);
        Operand* dests[] = {index};
        Operand* sources[] = {element};
        TextureSample(*this, SamplerType::TextureBuffer, TextureFlags::IntCoords,
                      SetBindingPair{AsComputeTextureSet, reservations.IndexBufferTextureBinding}, 1, dests, sources);

        Operand* vertexIndex = IAdd(*this, vertexCountZ, index);
        Store(*this, StorageKind::LocalMemory, ResourceManager->VertexIndexVrMemoryId(), vertexIndex);
        // The instance index is not fetched from a buffer: with W = 10 and Y = 3 it is 13.
        Operand* instanceIndex = IAdd(*this, vertexCountW, globalIdY);
        Store(*this, StorageKind::LocalMemory, ResourceManager->VertexIndexIrMemoryId(), instanceIndex);
    } else if (stage == ShaderStage::Geometry) {
        int32_t vertices = InputTopologyExtensions::InputVertexCount(Definitions().GraphicsState.Topology);
        // Each primitive owns a run of consecutive remap elements. With three vertices per
        // primitive, X = 4 reads elements 12, 13 and 14.
        Operand* base = IMultiply(*this, globalIdX, Const(vertices));
        // The loop runs during translation, so the shader gets one fetch and one store per vertex
        // and no branch.
        for (int32_t i = 0; i < vertices; i++) {
            Operand* vertex = OperandHelper::Local();
            Operand* element = IAdd(*this, base, Const(i));
            Operand* dests[] = {vertex};
            Operand* sources[] = {element};
            TextureSample(*this, SamplerType::TextureBuffer, TextureFlags::IntCoords,
                          SetBindingPair{AsComputeTextureSet, reservations.TopologyRemapBufferTextureBinding}, 1, dests,
                          sources);
            Store(*this, StorageKind::LocalMemory, ResourceManager->TopologyRemapMemoryId(), Const(i), vertex);
        }
        // Both counters must start at zero before the shader's own code runs; the epilogue reads
        // the index counter to find where padding begins.
        Store(*this, StorageKind::LocalMemory, ResourceManager->GeometryOutputVertexMemoryId(), Const(0));
        Store(*this, StorageKind::LocalMemory, ResourceManager->GeometryOutputIndexMemoryId(), Const(0));
    }
}

bool EmitterContext::PrepareForReturn() {
    // Called functions and the bodies built in a bare context (helper functions, passes) have no
    // shader epilogue.
    if (IsSubroutine || TranslatorContext == nullptr) return true;

    const ShaderDefinitions& definitions = Definitions();
    ShaderStage stage = definitions.Stage;
    bool vertexA = Common::HasFlag(Options().Flags, TranslationFlags::VertexA);

    // The position is converted here just for a stage that ends the vertex pipeline, so a vertex
    // shader followed by another vertex-processing stage passes its position on unchanged.
    if (definitions.EndsVertexPipeline &&
        (stage == ShaderStage::Vertex || stage == ShaderStage::TessellationEvaluation) && !vertexA) {
        PrepareForVertexReturn();
    } else if (stage == ShaderStage::Fragment) {
        // False travels up to Return, which then appends no return operation after the discard.
        if (!EmitFragmentOutputs()) return false;
    }

    // Comes after the position change because it copies the finished vertex out.
    if (AsCompute) EmitComputeEpilogue(stage);
    return true;
}

bool EmitterContext::EmitFragmentOutputs() {
    const ShaderDefinitions& definitions = Definitions();

    // Placed ahead of the stores, so a fragment rejected by the dither leaves before any output is
    // written.
    GenerateAlphaToCoverageDitherDiscard();

    if (definitions.OmapDepth) {
        Operand* depth = Gpr(TranslatorContext->GetDepthRegister());
        Store(*this, StorageKind::Output, IoVariable::FragmentOutputDepth, nullptr, depth);
    }

    AlphaTestOp alphaTest = definitions.GraphicsState.AlphaTestCompare;
    // Target masks use bit target * 4 + component, so 8 is component 3, the alpha of target 0.
    // When it is set, register 3 holds that alpha; otherwise the register could hold something
    // else, and the alpha test is skipped.
    bool target0WritesAlpha = (definitions.OmapTargets & 8) != 0;
    if (alphaTest == AlphaTestOp::Never) {
        AppendEmpty(Instruction::Discard);
    } else if (Instruction comparison = AlphaTestComparison(alphaTest);
               comparison != Instruction{} && target0WritesAlpha) {
        Operand* passes = OperandHelper::Local();
        Operand* reference = Const(std::bit_cast<int32_t>(definitions.GraphicsState.AlphaTestReference));
        Operand* alpha = Gpr(3);
        // Alpha is the left operand: Less keeps a fragment whose alpha is below the reference.
        Append(Common::Arena::Current().New<Operation>(comparison | Instruction::FP32, passes,
                                                       OperandListView{alpha, reference}));
        Operand* keep = OperandHelper::Label();
        BranchIfTrue(*this, keep, passes);
        AppendEmpty(Instruction::Discard);
        MarkLabel(keep);
    }

    // The discard is unconditional in this case, so colour stores would have no effect.
    if (alphaTest == AlphaTestOp::Never) return false;

    // Registers are packed by enabled target. With a mask of 0x70F, target 0 takes registers 0 to
    // 3, target 1 is off and takes none, and target 2 takes registers 4 to 6.
    int32_t regIndex = 0;
    for (int32_t target = 0; target < 8; target++) {
        for (int32_t component = 0; component < 4; component++) {
            if ((definitions.OmapTargets & (1 << (target * 4 + component))) == 0) continue;
            Operand* value = Gpr(regIndex + component);
            Store(*this, StorageKind::Output, IoVariable::FragmentOutputColor, nullptr, Const(target), Const(component),
                  value);
        }
        // A target with any component enabled uses up four registers, even if some components are
        // off; a disabled target uses none.
        if ((definitions.OmapTargets & (0xF << (target * 4))) != 0) regIndex += 4;
    }
    return true;
}

// For a vertex shader, copies the vertex from local memory into its slot of the output buffer. For
// a geometry shader, fills the unused rest of the invocation's index region with restart indices,
// so leftovers there are not taken for primitives.
void EmitterContext::EmitComputeEpilogue(ShaderStage stage) {
    const ResourceReservations& reservations = ResourceManager->Reservations();
    int32_t vertexInfo = reservations.VertexInfoConstantBufferBinding;

    if (stage == ShaderStage::Vertex) {
        int32_t outputSize = reservations.OutputSize;
        Operand* vertexCountX =
            Load(*this, StorageKind::ConstantBuffer, vertexInfo, Const(VertexCountsField), Const(0));
        Operand* globalIdX = Load(*this, StorageKind::Input, IoVariable::GlobalId, Const(0));
        Operand* globalIdY = Load(*this, StorageKind::Input, IoVariable::GlobalId, Const(1));
        // Instances are laid out as rows of vertexCountX vertices. With 100 vertices per row, Y =
        // 2 and X = 5 give vertex 205; an output size of 12 then places it at elements 2460 to
        // 2471.
        Operand* rowStart = IMultiply(*this, globalIdY, vertexCountX);
        Operand* vertex = IAdd(*this, rowStart, globalIdX);
        Operand* base = IMultiply(*this, vertex, Const(outputSize));
        for (int32_t i = 0; i < outputSize; i++) {
            Operand* element = IAdd(*this, base, Const(i));
            Operand* value = Load(*this, StorageKind::LocalMemory, ResourceManager->VertexDataMemoryId(), Const(i));
            Store(*this, StorageKind::StorageBuffer, reservations.VertexOutputStorageBufferBinding, Const(0), element,
                  value);
        }
    } else if (stage == ShaderStage::Geometry) {
        // Unlike the unrolled vertex copy, this is a loop in the shader itself, because the number
        // of indices written is known only at run time. Its counter lives in local memory and is
        // loaded again on every round.
        int32_t indexMemory = ResourceManager->GeometryOutputIndexMemoryId();
        Operand* loop = OperandHelper::Label();
        Operand* exit = OperandHelper::Label();
        MarkLabel(loop);

        Operand* written = Load(*this, StorageKind::LocalMemory, indexMemory);
        int32_t stride = Definitions().GetGeometryOutputIndexBufferStridePerInstance();
        // Tested before the first store, so a full region gets no padding. With a stride of 8 and
        // 5 indices written, slots 5, 6 and 7 are filled.
        Operand* full = ICompareGreaterOrEqualUnsigned(*this, written, Const(stride));
        BranchIfTrue(*this, exit, full);

        Operand* globalIdX = Load(*this, StorageKind::Input, IoVariable::GlobalId, Const(0));
        Operand* globalIdY = Load(*this, StorageKind::Input, IoVariable::GlobalId, Const(1));
        Operand* globalIdZ = Load(*this, StorageKind::Input, IoVariable::GlobalId, Const(2));
        Operand* vertexCountX =
            Load(*this, StorageKind::ConstantBuffer, vertexInfo, Const(VertexCountsField), Const(0));
        Operand* rowStart = IMultiply(*this, globalIdY, vertexCountX);
        Operand* primitive = IAdd(*this, rowStart, globalIdX);
        // The product wraps like the 32-bit arithmetic the buffers are sized with.
        int32_t primitiveStride = static_cast<int32_t>(static_cast<uint32_t>(stride) *
                                                       static_cast<uint32_t>(Definitions().ThreadsPerInputPrimitive));
        // A primitive owns one region of stride indices per thread, and global id Z picks the
        // region. With stride 8, two threads, primitive 3, Z = 1 and 5 written, the offset is 3 *
        // 16 + 1 * 8 + 5 = 61.
        Operand* primitiveOffset = IMultiply(*this, primitive, Const(primitiveStride));
        Operand* instanceOffset = IMultiply(*this, globalIdZ, Const(stride));
        Operand* regionStart = IAdd(*this, primitiveOffset, instanceOffset);
        Operand* offset = IAdd(*this, regionStart, written);
        Store(*this, StorageKind::StorageBuffer, reservations.GeometryIndexOutputStorageBufferBinding, Const(0), offset,
              Const(IndexRestart));
        Operand* next = IAdd(*this, written, Const(1));
        // The loop ends only because the incremented counter is stored back for the next test.
        Store(*this, StorageKind::LocalMemory, indexMemory, next);

        Append(Common::Arena::Current().New<Operation>(Instruction::Branch, loop, OperandListView{}));
        MarkLabel(exit);
    }
}

void EmitterContext::PrepareForVertexReturn() {
    const GpuGraphicsState& state = Definitions().GraphicsState;

    // Each axis becomes position * factor - 1. With a factor of 2/1920, x = 960 maps to 0 and x =
    // 1920 to 1. Position is read back from the output, so the shader must have stored it before
    // this point.
    if (state.ViewportTransformDisable) {
        Operand* x = Load(*this, StorageKind::Output, IoVariable::Position, Const(0));
        Operand* y = Load(*this, StorageKind::Output, IoVariable::Position, Const(1));
        Operand* scaleX =
            Load(*this, StorageKind::ConstantBuffer, SupportBufferBinding, Const(ViewportInverseField), Const(0));
        Operand* scaleY =
            Load(*this, StorageKind::ConstantBuffer, SupportBufferBinding, Const(ViewportInverseField), Const(1));
        Operand* minusOne = Const(MinusOne);

        Operand* clipX = FPFusedMultiplyAdd(*this, x, scaleX, minusOne, Instruction::FP32);
        Store(*this, StorageKind::Output, IoVariable::Position, nullptr, Const(0), clipX);
        Operand* clipY = FPFusedMultiplyAdd(*this, y, scaleY, minusOne, Instruction::FP32);
        Store(*this, StorageKind::Output, IoVariable::Position, nullptr, Const(1), clipY);
    }

    // Depth is left to the host when it can transform it, which every supported host can; the
    // answer decides nothing else yet.
    if (state.DepthTransform) GpuAccessor().QueryHostSupportsDepthTransform();
}

void EmitterContext::PrepareForVertexReturn(Operand*& x, Operand*& y, Operand*& z) {
    x = nullptr;
    y = nullptr;
    z = nullptr;

    if (Definitions().GraphicsState.ViewportTransformDisable) {
        // The copies have to come before the call at the end, which overwrites Position; x and y
        // keep the values the shader wrote.
        Operand* copyX = OperandHelper::Local();
        Operand* positionX = Load(*this, StorageKind::Output, IoVariable::Position, Const(0));
        Copy(*this, copyX, positionX);
        Operand* copyY = OperandHelper::Local();
        Operand* positionY = Load(*this, StorageKind::Output, IoVariable::Position, Const(1));
        Copy(*this, copyY, positionY);
        x = copyX;
        y = copyY;
    }

    PrepareForVertexReturn();
}

void EmitterContext::GenerateAlphaToCoverageDitherDiscard() {
    const ShaderDefinitions& definitions = Definitions();
    const GpuGraphicsState& state = definitions.GraphicsState;
    // Register 3 is read as the alpha of target 0 below, which holds only when that component is
    // enabled.
    if (!state.AlphaToCoverageEnable || !state.AlphaToCoverageDitherEnable || (definitions.OmapTargets & 8) == 0) {
        return;
    }

    Operand* fragX = Load(*this, StorageKind::Input, IoVariable::FragmentCoord, Const(0));
    Operand* fragY = Load(*this, StorageKind::Input, IoVariable::FragmentCoord, Const(1));

    // The conversion drops the fraction, and the lowest bit then gives the place within the 2 x 2
    // quad. Pixel (11, 6) has x bit 1 and y bit 0, so its quad index is 1.
    Operand* pixelX = FP32ConvertToU32(*this, fragX);
    Operand* quadX = BitwiseAnd(*this, pixelX, Const(1));
    Operand* pixelY = FP32ConvertToU32(*this, fragY);
    Operand* quadY = BitwiseAnd(*this, pixelY, Const(1));
    Operand* quadYShifted = ShiftLeft(*this, quadY, Const(1));
    Operand* quadIndex = BitwiseOr(*this, quadX, quadYShifted);

    // Saturating first keeps the scaled value between 0 and 8. An alpha of 0.4 gives 3.2 and thus
    // level 3; an alpha of 1.0 gives 8, which the minimum brings back to 7, the last level in the
    // pattern.
    Operand* alpha = FPSaturate(*this, Gpr(3), Instruction::FP32);
    Operand* scaled = FPMultiply(*this, alpha, Const(Eight), Instruction::FP32);
    Operand* level = FP32ConvertToU32(*this, scaled);
    Operand* clampedLevel = IMinimumU32(*this, level, Const(MaxAlphaLevel));

    // The bit index is level * 4 + quad index; the OR works as an addition because the shift
    // leaves the low two bits clear. Level 3 selects the nibble 9, binary 1001, so quad indices 0
    // and 3 survive and 1 and 2 are discarded.
    Operand* nibble = ShiftLeft(*this, clampedLevel, Const(2));
    Operand* bitIndex = BitwiseOr(*this, nibble, quadIndex);
    Operand* pattern = ShiftRightU32(*this, Const(DitherPattern), bitIndex);
    Operand* keep = BitwiseAnd(*this, pattern, Const(1));

    Operand* kept = OperandHelper::Label();
    BranchIfTrue(*this, kept, keep);
    AppendEmpty(Instruction::Discard);
    MarkLabel(kept);
}

} // namespace Ferrow::Graphics::Shader::Translation
