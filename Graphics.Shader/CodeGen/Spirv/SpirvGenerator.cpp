/*
 * Turns a structured program into the bytes of a SPIR-V module. The public entry borrows two pools
 * and drives one CodeGenContext in a fixed order: capabilities, global declarations, function
 * headers, then bodies. A body is a walk over its block tree, in which the enter and leave
 * handlers emit labels, merges and branches, while the nodes between them become stores or go to
 * Instructions::Generate. The handlers share LoopTargets and the label state of each block, and
 * they agree on a merge label only as long as the parent is not re-entered in between.
 */
#include "Graphics.Shader/CodeGen/Spirv/SpirvGenerator.h"

#include <string>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/Declarations.h"
#include "Graphics.Shader/CodeGen/Spirv/EnumConversion.h"
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlockVisitor.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::Capability;
using Spv::Generator::ExecutionMode;
using Spv::Generator::Instruction;
using Spv::Generator::LiteralInteger;
using Spv::Generator::StorageClass;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::AstBlockVisitor;
using StructuredIr::IAstNode;
using StructuredIr::IoDefinition;
using StructuredIr::StructuredFunction;
using StructuredIr::StructuredProgramInfo;
using StructuredIr::UsedHelperFlags;
using Translation::AggregateType;
using IrInstruction = IntermediateRepresentation::Instruction;

namespace {

constexpr int PoolChunkCountHint = 1000;
constexpr int PoolChunkSize = 200;
// At most one idle pool of each kind is kept between translations.
constexpr int IdlePoolsKept = 1;

// The key has 0 in its last two fields, the same form in which Generate adds SubgroupLaneId.
bool HasDefinition(const StructuredProgramInfo& info, StorageKind kind, IoVariable variable) {
    return info.IoDefinitions.Contains(IoDefinition{kind, variable, 0, 0});
}

// The instruction of the block's last child when that is an operation, else 0.
IrInstruction LastInstruction(const AstBlock* block) {
    StructuredIr::AstOperation* last = StructuredIr::AsOperation(block->Last());
    return last != nullptr ? last->Inst() : static_cast<IrInstruction>(0);
}

// Looks only at the direct last child. A block whose last child is an If with a Return in both
// arms does not count as ending in Return.
bool EndsIn(const AstBlock* block, std::initializer_list<IrInstruction> terminators) {
    IrInstruction last = LastInstruction(block);
    for (IrInstruction terminator : terminators) {
        if (last == terminator) return true;
    }
    return false;
}

// The label the block will carry when it is next entered. A parent is entered again after a child
// is left, so it needs a fresh label each time; asking twice without an entry in between gives the
// same label, which lets a branch be emitted before its target.
Instruction* NextLabel(CodeGenContext& context, AstBlock* block) {
    CodeGenContext::BlockState& state = context.GetBlockStateLazy(block);
    return state.GetLabel(context, state.EntryCount);
}

// The checks on input and output definitions here must match what is declared later, since SPIR-V
// rejects a built-in or mode whose capability is absent.
void AddCapabilities(CodeGenContext& context, StructuredProgramInfo& info) {
    const Translation::ShaderDefinitions& definitions = *context.Definitions;
    const Translation::HostCapabilities& host = context.HostCapabilities;

    context.AddCapabilityOnce(Capability::Shader);
    context.SetMemoryModel(Spv::Generator::AddressingModel::Logical, Spv::Generator::MemoryModel::GLSL450);

    // These are added for every stage, whether or not the program uses them.
    for (Capability capability : {Capability::GroupNonUniformBallot, Capability::GroupNonUniformShuffle,
                                  Capability::GroupNonUniformVote, Capability::ImageBuffer,
                                  Capability::ImageGatherExtended, Capability::ImageQuery, Capability::SampledBuffer}) {
        context.AddCapabilityOnce(capability);
    }
    if (host.SupportsShaderFloat64) context.AddCapabilityOnce(Capability::Float64);
    // The same condition guards the Xfb execution mode in AddExecutionModes, which SPIR-V permits
    // only with this capability, so the two must change together.
    if (definitions.TransformFeedbackEnabled && definitions.EndsVertexPipeline) {
        context.AddCapabilityOnce(Capability::TransformFeedback);
    }

    switch (definitions.Stage) {
    case ShaderStage::Fragment:
        // SPIR-V ties the Layer and PrimitiveId built-ins to capabilities such as Geometry, even
        // when a fragment shader merely reads them.
        if (HasDefinition(info, StorageKind::Input, IoVariable::Layer) ||
            HasDefinition(info, StorageKind::Input, IoVariable::PrimitiveId)) {
            context.AddCapabilityOnce(Capability::Geometry);
        }
        // Depends on the host alone, not on use; the interlock execution mode is added later only
        // if the program also needs it.
        if (host.SupportsFragmentShaderInterlock) {
            context.AddCapabilityOnce(Capability::FragmentShaderPixelInterlockEXT);
            context.AddExtensionOnce("SPV_EXT_fragment_shader_interlock");
        }
        break;
    case ShaderStage::Geometry:
        context.AddCapabilityOnce(Capability::Geometry);
        // Passthrough needs both the program to ask for it and the host to support it; otherwise
        // the stage is declared as a plain geometry shader.
        if (definitions.GeometryPassthrough && host.SupportsGeometryShaderPassthrough) {
            context.AddExtensionOnce("SPV_NV_geometry_shader_passthrough");
            context.AddCapabilityOnce(Capability::GeometryShaderPassthroughNV);
        }
        break;
    case ShaderStage::TessellationControl:
    case ShaderStage::TessellationEvaluation: context.AddCapabilityOnce(Capability::Tessellation); break;
    case ShaderStage::Vertex: context.AddCapabilityOnce(Capability::DrawParameters); break;
    default: break;
    }

    // Writing the layer or viewport index from a stage ahead of the geometry stage is not in core
    // SPIR-V 1.3 and takes this extension.
    if (definitions.Stage == ShaderStage::Vertex || definitions.Stage == ShaderStage::TessellationControl ||
        definitions.Stage == ShaderStage::TessellationEvaluation) {
        if (HasDefinition(info, StorageKind::Output, IoVariable::Layer) ||
            HasDefinition(info, StorageKind::Output, IoVariable::ViewportIndex)) {
            context.AddExtensionOnce("SPV_EXT_shader_viewport_index_layer");
            context.AddCapabilityOnce(Capability::ShaderViewportIndexLayerEXT);
        }
    }
    if (HasDefinition(info, StorageKind::Output, IoVariable::ViewportMask)) {
        context.AddExtensionOnce("SPV_NV_viewport_array2");
        context.AddCapabilityOnce(Capability::ShaderViewportMaskNV);
    }
}

// Creates the header of each function before any body is generated, so a body can refer to a
// function with a higher index. The headers are only stored here; they join the module when their
// body is generated.
void DeclareFunctions(CodeGenContext& context, StructuredProgramInfo& info) {
    for (size_t index = 0; index < info.Functions.size(); index++) {
        StructuredFunction* function = info.Functions[index];
        if (function == nullptr || function->MainBlock() == nullptr) {
            throw Common::ArgumentException("Function " + std::to_string(index) + " of the program has no body.");
        }
        Instruction* returnType = context.GetType(function->ReturnType());
        std::vector<Instruction*> parameterTypes;
        // The in arguments come first and the out arguments follow, so with two in and one out the
        // out argument is parameter 2. All are passed as pointers to Function storage, which lets
        // assignments to arguments be plain stores.
        for (const std::vector<AggregateType>* list : {&function->InArguments(), &function->OutArguments()}) {
            for (AggregateType type : *list) {
                parameterTypes.push_back(context.GetPointerType(StorageClass::Function, type));
            }
        }
        Instruction* functionType = context.TypeFunction(returnType, parameterTypes);
        Instruction* spvFunction =
            context.Function(returnType, Spv::Generator::FunctionControlMask::MaskNone, functionType);
        context.Functions.Set(static_cast<int32_t>(index), CodeGenContext::FunctionEntry{function, spvFunction});
    }
}

// Modes apply to the entry point, so this runs once, for function 0. An unknown geometry topology
// throws, while an unknown patch type or spacing just adds no mode.
void AddExecutionModes(CodeGenContext& context, StructuredProgramInfo& info, Instruction* entry) {
    const Translation::ShaderDefinitions& definitions = *context.Definitions;
    const GpuGraphicsState& state = definitions.GraphicsState;
    auto literal = [](int32_t value) -> Spv::Generator::IOperand* { return LiteralInteger::Create(value); };

    switch (definitions.Stage) {
    case ShaderStage::Compute:
        context.AddExecutionMode(entry, ExecutionMode::LocalSize,
                                 {literal(definitions.ComputeLocalSizeX), literal(definitions.ComputeLocalSizeY),
                                  literal(definitions.ComputeLocalSizeZ)});
        break;
    case ShaderStage::TessellationControl:
        // The same field gives the output vertex count here and the invocation count for a
        // geometry shader below.
        context.AddExecutionMode(entry, ExecutionMode::OutputVertices, {literal(definitions.ThreadsPerInputPrimitive)});
        break;
    case ShaderStage::TessellationEvaluation:
        switch (state.TessellationPatchType) {
        case TessPatchType::Isolines: context.AddExecutionMode(entry, ExecutionMode::Isolines); break;
        case TessPatchType::Triangles: context.AddExecutionMode(entry, ExecutionMode::Triangles); break;
        case TessPatchType::Quads: context.AddExecutionMode(entry, ExecutionMode::Quads); break;
        default: break;
        }
        switch (state.TessellationSpacing) {
        case TessSpacing::Equal: context.AddExecutionMode(entry, ExecutionMode::SpacingEqual); break;
        case TessSpacing::FractionalEven: context.AddExecutionMode(entry, ExecutionMode::SpacingFractionalEven); break;
        case TessSpacing::FractionalOdd: context.AddExecutionMode(entry, ExecutionMode::SpacingFractionalOdd); break;
        default: break;
        }
        // The Vulkan-style target flips the winding, as its viewport is upside down.
        if (context.TargetApi == 1) {
            // With TargetApi 1 a clockwise patch gets VertexOrderCcw; with another target it gets
            // VertexOrderCw.
            context.AddExecutionMode(
                entry, state.TessellationClockwise ? ExecutionMode::VertexOrderCcw : ExecutionMode::VertexOrderCw);
        } else {
            context.AddExecutionMode(
                entry, state.TessellationClockwise ? ExecutionMode::VertexOrderCw : ExecutionMode::VertexOrderCcw);
        }
        break;
    case ShaderStage::Geometry: {
        // There is no usable default: a geometry entry point must state its input primitive, so an
        // unmatched topology throws before the variable is read.
        ExecutionMode inputMode;
        switch (state.Topology) {
        case InputTopology::Points: inputMode = ExecutionMode::InputPoints; break;
        case InputTopology::Lines: inputMode = ExecutionMode::InputLines; break;
        case InputTopology::LinesAdjacency: inputMode = ExecutionMode::InputLinesAdjacency; break;
        // SPIR-V has one Triangles mode for both tessellation and geometry input, hence no Input
        // prefix as in the other cases.
        case InputTopology::Triangles: inputMode = ExecutionMode::Triangles; break;
        case InputTopology::TrianglesAdjacency: inputMode = ExecutionMode::InputTrianglesAdjacency; break;
        default:
            throw Common::InvalidOperationException("Invalid input topology \"" + Common::ToString(state.Topology) +
                                                    "\".");
        }
        context.AddExecutionMode(entry, inputMode);
        context.AddExecutionMode(entry, ExecutionMode::Invocations, {literal(definitions.ThreadsPerInputPrimitive)});
        ExecutionMode outputMode;
        switch (definitions.OutputTopology) {
        case OutputTopology::PointList: outputMode = ExecutionMode::OutputPoints; break;
        case OutputTopology::LineStrip: outputMode = ExecutionMode::OutputLineStrip; break;
        case OutputTopology::TriangleStrip: outputMode = ExecutionMode::OutputTriangleStrip; break;
        default:
            throw Common::InvalidOperationException("Invalid output topology \"" +
                                                    Common::ToString(definitions.OutputTopology) + "\".");
        }
        context.AddExecutionMode(entry, outputMode);
        context.AddExecutionMode(entry, ExecutionMode::OutputVertices, {literal(definitions.MaxOutputVertices)});
        break;
    }
    case ShaderStage::Fragment:
        // Vulkan knows only the upper-left origin; the lower one is for the other targets.
        context.AddExecutionMode(entry, state.OriginUpperLeft || context.TargetApi == 1
                                            ? ExecutionMode::OriginUpperLeft
                                            : ExecutionMode::OriginLowerLeft);
        // SPIR-V requires this mode of a fragment shader that writes its depth; without it the
        // written value may not take effect.
        if (HasDefinition(info, StorageKind::Output, IoVariable::FragmentOutputDepth)) {
            context.AddExecutionMode(entry, ExecutionMode::DepthReplacing);
        }
        if (state.EarlyFragmentTests) context.AddExecutionMode(entry, ExecutionMode::EarlyFragmentTests);
        // The host test repeats the one in AddCapabilities, as the mode is valid only with the
        // interlock capability added there.
        if (Common::HasFlag(info.UsedHelpers, UsedHelperFlags::FragmentShaderInterlock) &&
            context.HostCapabilities.SupportsFragmentShaderInterlock) {
            context.AddExecutionMode(entry, ExecutionMode::PixelInterlockOrderedEXT);
        }
        break;
    default: break;
    }

    if (definitions.TransformFeedbackEnabled && definitions.EndsVertexPipeline) {
        context.AddExecutionMode(entry, ExecutionMode::Xfb);
    }
}

// The final return of a function whose body does not end in one. A function with a result
// returns the undefined (zero) value of its type.
void AddFinalReturn(CodeGenContext& context, const StructuredFunction& function) {
    // SPIR-V demands a terminator at the end of each block, so the last open block needs a return
    // even if control can't reach it.
    if (function.ReturnType() == AggregateType::Void) {
        context.Return();
    } else {
        Instruction* value = context.GetUndefined(function.ReturnType());
        context.ReturnValue(value);
    }
}

// Ends the block being written with the branch into the new one, then opens the new one.
// Everything up to EnterBlock, the condition included, still lands in the preceding block or in a
// loop header.
void OnBlockEntered(CodeGenContext& context, AstBlock* block) {
    AstBlock* parent = block->Parent();
    if (block->Type() == AstBlockType::If) {
        AstBlock* elseBlock = StructuredIr::AsBlock(StructuredIr::AstHelper::Next(block));
        // Without an Else sibling the false edge goes to the parent. Its label is then the merge
        // label itself, as the parent's entry count has not moved between the two calls.
        AstBlock* elseTarget = elseBlock != nullptr && elseBlock->Type() == AstBlockType::Else ? elseBlock : parent;
        // The condition has to be computed first, because SPIR-V allows nothing between a merge
        // instruction and the branch that ends the block.
        Instruction* condition = context.Get(AggregateType::Bool, block->Condition());
        Instruction* mergeLabel = NextLabel(context, parent);
        Instruction* trueLabel = NextLabel(context, block);
        Instruction* falseLabel = NextLabel(context, elseTarget);
        context.SelectionMerge(mergeLabel, Spv::Generator::SelectionControlMask::MaskNone);
        context.BranchConditional(condition, trueLabel, falseLabel);
    } else if (block->Type() == AstBlockType::DoWhile) {
        // Only created here; OnBlockLeft places it after the body, where the loop condition is
        // tested.
        Instruction* continueLabel = context.Label();
        // The back edge must lead to the block that holds the loop merge, so the header is a block
        // of its own with just the merge and a branch to the body.
        Instruction* header = context.NewBlock();
        context.LoopTargets[block] = CodeGenContext::LoopTarget{header, continueLabel};
        Instruction* mergeLabel = NextLabel(context, parent);
        context.LoopMerge(mergeLabel, continueLabel, Spv::Generator::LoopControlMask::MaskNone);
        // Entry 0 is the body's first label, which the EnterBlock call below is to place. Later
        // entries of the body, after nested blocks, take further labels.
        Instruction* bodyLabel = context.GetBlockStateLazy(block).GetLabel(context, 0);
        context.Branch(bodyLabel);
    }
    context.EnterBlock(block);
}

// Closes the block's control flow and reopens the parent, so that the nodes after the block have
// somewhere to go.
void OnBlockLeft(CodeGenContext& context, AstBlock* block) {
    AstBlock* parent = block->Parent();
    // The main block has no parent to branch to; its ending is left to AddFinalReturn.
    if (parent == nullptr) return;

    // A block that already ends in a terminator gets no branch after it.
    bool terminated = EndsIn(
        block, {IrInstruction::Discard, IrInstruction::LoopBreak, IrInstruction::LoopContinue, IrInstruction::Return});
    if (block->Type() != AstBlockType::DoWhile) {
        // Both arms of an If reach this with the parent not yet re-entered, so both get the merge
        // label that OnBlockEntered named.
        if (!terminated) context.Branch(NextLabel(context, parent));
    } else {
        auto target = context.LoopTargets.find(block);
        if (target == context.LoopTargets.end()) {
            throw Common::InvalidOperationException("A loop was left that was never entered.");
        }
        auto [header, continueLabel] = target->second;
        if (!terminated) context.Branch(continueLabel);
        // Placed even when the body ends in a terminator, since the loop merge already names this
        // label.
        context.AddLabel(continueLabel);
        // Must come after the continue label, so that the condition is evaluated afresh on each
        // round, whether the body ran to its end or continued early.
        Instruction* condition = context.Get(AggregateType::Bool, block->Condition());
        Instruction* mergeLabel = NextLabel(context, parent);
        // A true condition repeats the loop through the header; a false one leaves it for the same
        // label the loop merge named.
        context.BranchConditional(condition, header, mergeLabel);
    }

    AstBlock* next = StructuredIr::AsBlock(StructuredIr::AstHelper::Next(block));
    // When an Else follows, re-entering the parent waits until that Else is left. Entering it now
    // would open the merge block too early and give the second arm a different label to branch to.
    if (next == nullptr || (next->Type() != AstBlockType::Else && next->Type() != AstBlockType::ElseIf)) {
        context.EnterBlock(parent);
    }
}

// Only locals and arguments can be assigned here; another kind of destination throws. The source
// is fetched in the destination's type, so that the stored value matches what the pointer refers
// to.
void GenerateAssignment(CodeGenContext& context, StructuredIr::AstAssignment* assignment) {
    StructuredIr::AstOperand* destination = StructuredIr::AsOperand(assignment->Destination());
    if (destination == nullptr) {
        throw Common::InvalidCastException("An assignment's destination is not an operand.");
    }
    switch (destination->Type()) {
    case OperandType::LocalVariable: {
        // Locals registered as shadow spread views are stored by their own routine and never reach
        // the plain store below.
        if (!context.ShadowSpreadViews.empty() && context.ShadowSpreadViews.contains(destination)) {
            Instructions::StoreShadowSpreadLocal(context, destination, assignment->Source());
            break;
        }
        Instruction* value = context.Get(destination->VarType(), assignment->Source());
        Instruction* variable = context.GetLocalVariable(destination);
        context.Store(variable, value);
        break;
    }
    case OperandType::Argument: {
        // The parameter points to the argument's own type.
        AggregateType type = context.CurrentFunction->GetArgumentType(destination->Value());
        Instruction* value = context.Get(type, assignment->Source());
        context.Store(context.Arguments.At(destination->Value()), value);
        break;
    }
    default: throw Common::NotImplementedException(Common::ToString(destination->Type()));
    }
}

} // namespace

// One lock guards both object pools. The local static is set up once, on first use, even if
// several threads arrive together.
std::mutex& SpirvGenerator::PoolLock() {
    static std::mutex lock;
    return lock;
}

Common::ObjectPool<SpirvGenerator::InstructionGeneratorPool>& SpirvGenerator::InstructionPool() {
    static Common::ObjectPool<InstructionGeneratorPool> pool(
        [] { return std::make_unique<InstructionGeneratorPool>(PoolChunkCountHint, PoolChunkSize); }, IdlePoolsKept);
    return pool;
}

Common::ObjectPool<SpirvGenerator::IntegerGeneratorPool>& SpirvGenerator::IntegerPool() {
    static Common::ObjectPool<IntegerGeneratorPool> pool(
        [] { return std::make_unique<IntegerGeneratorPool>(PoolChunkCountHint, PoolChunkSize); }, IdlePoolsKept);
    return pool;
}

std::vector<uint8_t> SpirvGenerator::Generate(StructuredProgramInfo& info, const CodeGenParameters& parameters) {
    std::unique_ptr<InstructionGeneratorPool> instPool;
    std::unique_ptr<IntegerGeneratorPool> integerPool;
    {
        // The lock covers only the hand-over. Afterwards the pools belong to this call alone, so
        // translations on several threads can build their modules at the same time.
        std::lock_guard<std::mutex> guard(PoolLock());
        instPool = InstructionPool().Allocate();
        integerPool = IntegerPool().Allocate();
    }

    // A failure below drops both pools with the unfinished module; the object pools make new
    // ones when next asked.
    std::vector<uint8_t> bytes;
    {
        // The context works with raw pointers to the pools, so this scope ends its life before
        // they are given back for another translation to use.
        CodeGenContext context(info, parameters, instPool.get(), integerPool.get());
        AddCapabilities(context, info);

        if (Common::HasFlag(info.UsedHelpers, UsedHelperFlags::SwizzleAdd)) {
            // Changes the caller's info, and has to happen before DeclareAll so that the input is
            // declared along with the rest.
            info.IoDefinitions.Add(IoDefinition{StorageKind::Input, IoVariable::SubgroupLaneId, 0, 0});
        }

        Declarations::DeclareAll(context, info);
        DeclareFunctions(context, info);
        // Needs all headers from DeclareFunctions to be in place, as each step looks its function
        // up by index.
        for (size_t index = 0; index < info.Functions.size(); index++) {
            Generate(context, info, static_cast<int32_t>(index));
        }
        bytes = context.Generate();
    }

    {
        std::lock_guard<std::mutex> guard(PoolLock());
        InstructionPool().Release(std::move(instPool));
        IntegerPool().Release(std::move(integerPool));
    }
    return bytes;
}

void SpirvGenerator::Generate(CodeGenContext& context, StructuredProgramInfo& info, int32_t functionIndex) {
    // Throws or succeeds on the entry DeclareFunctions stored, so the index must be one of the
    // program's functions.
    auto [function, spvFunction] = context.Functions.At(functionIndex);
    context.CurrentFunction = function;
    context.AddFunction(spvFunction);
    context.StartFunction(functionIndex == 0);

    Declarations::DeclareParameters(context, *function);
    // The main block is opened before the locals are declared, because SPIR-V wants a function's
    // variables at the start of its first block.
    context.EnterBlock(function->MainBlock());
    Declarations::DeclareLocals(context, *function);
    Instructions::DeclareShadowSpreadViews(context, *function);

    Generate(context, function->MainBlock());

    // If the body's last child is a nested block, a return is added even when all paths inside
    // returned: leaving that block reopened the main block, which then still lacks a terminator.
    if (!EndsIn(function->MainBlock(), {IrInstruction::Return, IrInstruction::Discard})) {
        AddFinalReturn(context, *function);
    }
    context.FunctionEnd();

    // Functions other than the first are plain callees, with no entry point or modes.
    if (functionIndex != 0) return;

    std::vector<Instruction*> interface = context.GetMainInterface();
    context.AddEntryPoint(EnumConversion::Convert(context.Definitions->Stage), spvFunction, "main", interface);
    AddExecutionModes(context, info, spvFunction);
}

void SpirvGenerator::Generate(CodeGenContext& context, AstBlock* block) {
    // Loop labels belong to one function, so none may carry over from the previous body.
    context.LoopTargets.clear();

    AstBlockVisitor visitor(block);
    visitor.BlockEntered.push_back([&context](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& args) {
        OnBlockEntered(context, args.Block);
    });
    visitor.BlockLeft.push_back([&context](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& args) {
        OnBlockLeft(context, args.Block);
    });

    // Relies on the handlers firing as the walk crosses a block's borders, so that each node is
    // emitted into the block that was opened last.
    for (IAstNode* node : visitor.Visit()) {
        if (StructuredIr::AstAssignment* assignment = StructuredIr::AsAssignment(node)) {
            GenerateAssignment(context, assignment);
        } else if (StructuredIr::AstOperation* operation = StructuredIr::AsOperation(node)) {
            Instructions::Generate(context, operation);
        }
    }
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
