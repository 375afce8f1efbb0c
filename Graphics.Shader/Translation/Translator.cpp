/*
 * Turns the shader code at an address into a TranslatorContext, and a decoded program into lists
 * of IR operations. DecodeShader builds the definitions, from the header for graphics or from the
 * accessor's answers for compute, then decodes and hands arena, definitions and program to the new
 * context. EmitShader numbers the regular functions by address, gives each an EmitterContext and
 * sends its blocks through EmitOps, which puts branches round guarded instructions and calls their
 * emitters. Output defaults and sync selectors are emitted before the first block, so that the
 * shader's own writes come later and win.
 */
#include "Graphics.Shader/Translation/Translator.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

#include "Common/ArenaPool.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Decoder.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Instructions/InstEmitFlowHelper.h"
#include "Graphics.Shader/Instructions/InstEmitterTable.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/FunctionMatch.h"
#include "Graphics.Shader/Translation/InstructionComment.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Translation {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::Operation;
using IntermediateRepresentation::StorageKind;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

void MarkLabel(EmitterContext& context, Operand* label) {
    context.Append(Common::Arena::Current().New<Operation>(IntermediateRepresentation::Instruction::MarkLabel, label,
                                                           IntermediateRepresentation::OperandList{}));
}

// The comment that shows where an instruction's IR comes from.
void EmitDebugComment(EmitterContext& context, const Decoders::InstOp& op) {
    // Stays empty for an encoding that was not recognised; the comment node is still added, with
    // the address and the raw opcode.
    std::optional<Decoders::InstName> name;
    if (op.Emitter == Decoders::InstForm::None) {
        context.TranslatorContext->GpuAccessor->Log("Invalid instruction at 0x" +
                                                    InstructionComment::Hex(op.Address, 6) + " (0x" +
                                                    InstructionComment::Hex(op.OpCode, 16) + ").");
    } else {
        name = op.Name;
    }
    // The structured program's comments read these nodes after the rest of the IR is gone.
    context.Append(context.TranslatorContext->Arena().New<InstructionComment>(op.Address, op.OpCode, name));
}

// Whether the emitter applies the guard predicate itself: a pop with at most one target puts
// it on its own branch, and so do branches and the forms without a predicate.
bool EmitterHandlesPredicate(const Decoders::InstOp& op, const Decoders::Block& block) {
    // A pop with several targets does not qualify here, so unless its form has no predicate
    // EmitOps puts one jump round the whole of it.
    if (Decoders::Decoder::IsPopBranch(op.Name) && block.SyncTargets.size() <= 1) {
        return true;
    }
    return Common::HasFlag(op.Props, Decoders::InstProps::NoPred) || op.Name == Decoders::InstName::Bra;
}

// Takes the largest block end, since neither functions nor blocks need to be in address order.
// Ends count from the first instruction, so the header is added on top: an end of 0x100 with an
// 80-byte header gives 336. A program without blocks has just the header's size.
int32_t CodeSize(const Decoders::DecodedProgram& program, uint64_t headerSize) {
    uint64_t size = 0;
    for (const Decoders::DecodedFunction* function : program) {
        for (const Decoders::Block* block : function->Blocks()) {
            size = std::max(size, block->EndAddress);
        }
    }
    size += headerSize;
    // Checked while the sum is still 64 bits wide, because the cast below would silently change a
    // larger value.
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        throw Common::OverflowException("The shader code is larger than 2 GiB.");
    }
    return static_cast<int32_t>(size);
}

// The header must be whole before it is read: the code after it starts at address + 80.
void CheckHeader(IGpuAccessor& gpuAccessor, uint64_t address) {
    // Without this test, address + 80 could wrap round to a small address, and DecodeShader would
    // go on to decode from there.
    if (address > std::numeric_limits<uint64_t>::max() - ShaderHeader::SizeInBytes) {
        throw Common::IndexOutOfRangeException("The program header address is outside the code.");
    }
    std::span<const uint64_t> code = gpuAccessor.GetCode(address, ShaderHeader::SizeInBytes);
    // The span holds 8-byte words, so a whole header is ten of them; nine make 72 bytes and are
    // refused.
    if (code.size() * 8 < static_cast<uint64_t>(ShaderHeader::SizeInBytes)) {
        throw Common::IndexOutOfRangeException("The program header is cut short: the code has " +
                                               std::to_string(code.size() * 8) + " of its 80 bytes.");
    }
}

} // namespace

std::unique_ptr<TranslatorContext> Translator::DecodeShader(uint64_t address, IGpuAccessor& gpuAccessor,
                                                            const TranslationOptions& options) {
    // The arena is current while decoding runs and is then moved into the context, which keeps it
    // alive for as long as the decoded program needs it. If something throws before that, the
    // local pointer still owns it.
    std::unique_ptr<Common::Arena> arena = Common::ArenaPool::Take();
    Common::ArenaScope scope(*arena);

    bool isCompute = Common::HasFlag(options.Flags, TranslationFlags::Compute);
    // Optional because the two branches build the definitions in different ways; both fill it
    // before it is read.
    std::optional<ShaderDefinitions> definitions;
    int32_t localMemorySize;
    uint64_t codeAddress = address;
    if (isCompute) {
        definitions.emplace(CreateComputeDefinitions(gpuAccessor));
        localMemorySize = gpuAccessor.QueryComputeLocalMemorySize();
    } else {
        CheckHeader(gpuAccessor, address);
        ShaderHeader header(gpuAccessor, address);
        definitions.emplace(CreateGraphicsDefinitions(gpuAccessor, header));
        localMemorySize = GetLocalMemorySize(header);
        codeAddress = address + ShaderHeader::SizeInBytes;
    }

    // Decoding and measuring both have to come before the return statement, which moves the
    // definitions and the program away.
    Decoders::DecodedProgram program = Decoders::Decoder::Decode(*definitions, gpuAccessor, codeAddress);
    // The context receives the header's address, not codeAddress, so for graphics the size must
    // cover the header as well. Compute code has none.
    int32_t size = CodeSize(program, isCompute ? 0 : ShaderHeader::SizeInBytes);

    return std::make_unique<TranslatorContext>(std::move(arena), std::move(*definitions), gpuAccessor, address,
                                               localMemorySize, size, std::move(program), options);
}

// Compute code has no header to read, so the workgroup size comes from the accessor.
ShaderDefinitions Translator::CreateComputeDefinitions(IGpuAccessor& gpuAccessor) {
    int32_t x = gpuAccessor.QueryWorkgroupSizeX();
    int32_t y = gpuAccessor.QueryWorkgroupSizeY();
    int32_t z = gpuAccessor.QueryWorkgroupSizeZ();
    return ShaderDefinitions(ShaderStage::Compute, x, y, z);
}

ShaderDefinitions Translator::CreateGraphicsDefinitions(IGpuAccessor& gpuAccessor, const ShaderHeader& header) {
    TransformFeedbackInfo transformFeedback = GetTransformFeedbackOutputs(gpuAccessor);
    GpuGraphicsState graphicsState = gpuAccessor.QueryGraphicsState();
    // The passthrough bit of the header counts for geometry shaders alone; for other stages it is
    // ignored.
    bool passthrough = header.Stage == ShaderStage::Geometry && header.GeometryPassthrough;
    bool supportsScaledVertexFormats = gpuAccessor.QueryHostSupportsScaledVertexFormats();
    return ShaderDefinitions(header.Stage, graphicsState, passthrough, header.ThreadsPerInputPrimitive,
                             header.OutputTopology, header.MaxOutputVertexCount, header.ImapTypes, header.OmapTargets,
                             header.OmapSampleMask, header.OmapDepth, supportsScaledVertexFormats,
                             transformFeedback.VecMap, std::move(transformFeedback.Outputs));
}

Translator::TransformFeedbackInfo Translator::GetTransformFeedbackOutputs(IGpuAccessor& gpuAccessor) {
    if (gpuAccessor.QueryTransformFeedbackEnabled()) {
        // The accessor has no way to describe the outputs, so a shader that needs them cannot be
        // translated.
        throw Common::NotSupportedException("Transform feedback is not supported.");
    }
    return TransformFeedbackInfo{};
}

// The return stack's share is an integer division that drops the remainder: sizes of 256, 0 and
// 2048 give 256 + 0 + 64 = 320.
int32_t Translator::GetLocalMemorySize(const ShaderHeader& header) {
    return header.LocalMemoryLowSize + header.LocalMemoryHighSize + header.ReturnStackSize / 32;
}

// Emits one FunctionCode for each regular function, at the index equal to its Id. The program is
// changed on the way: ids are assigned and FunctionsWithId is filled, so that list must be empty
// on entry for index and Id to agree.
std::vector<Translator::FunctionCode> Translator::EmitShader(TranslatorContext& context,
                                                             ResourceManager& resourceManager,
                                                             Decoders::DecodedProgram& program, bool vertexAsCompute,
                                                             bool initializeOutputs,
                                                             int32_t& initializationOperations) {
    // Operations created below come from this arena, so the returned code is usable only as long
    // as the arena keeps them.
    Common::ArenaScope scope(context.IrArena());
    initializationOperations = 0;

    FunctionMatch::RunPass(program);

    std::vector<Decoders::DecodedFunction*> functions;
    for (Decoders::DecodedFunction* function : program) {
        if (function->Kind == Decoders::FunctionKind::Regular) {
            functions.push_back(function);
        }
    }
    // The regular function with the lowest address becomes number 0, which is emitted as the main
    // function; the others are subroutines. A stable sort keeps the order of equal addresses, so
    // the numbering is repeatable.
    std::stable_sort(functions.begin(), functions.end(),
                     [](const auto* a, const auto* b) { return a->Address < b->Address; });
    for (size_t i = 0; i < functions.size(); i++) {
        functions[i]->Id = static_cast<int32_t>(i);
        program.FunctionsWithId.push_back(functions[i]);
    }

    std::vector<FunctionCode> code;
    code.reserve(functions.size());
    for (size_t i = 0; i < functions.size(); i++) {
        EmitterContext emitter;
        emitter.TranslatorContext = &context;
        emitter.ResourceManager = &resourceManager;
        emitter.DecodedProgram = &program;
        emitter.AsCompute = vertexAsCompute;
        emitter.IsSubroutine = i != 0;
        emitter.EmitStart();

        // Only the main function sets the defaults; doing it in a subroutine would overwrite
        // outputs already written by its caller.
        if (initializeOutputs && i == 0) {
            EmitOutputsInitialization(emitter, program.AttributeUsage, *context.GpuAccessor, context.Definitions.Stage);
            // This is the length of the whole list so far, so it includes anything EmitStart
            // appended. The selector initialisation that follows is not counted.
            initializationOperations = static_cast<int32_t>(emitter.Operations().size());
        }
        // Every pop that can go several ways reads its selector; no path may read it unwritten.
        Instructions::InstEmit::InitializeSyncSelectors(emitter, *functions[i]);

        for (const Decoders::Block* block : functions[i]->Blocks()) {
            // Set before the block is entered and its instructions emitted, so that code working
            // from the context sees the right block.
            emitter.CurrentBlock = block;
            emitter.EnterBlock(block->Address);
            EmitOps(emitter, *block);
        }
        code.push_back(FunctionCode{emitter.Operations()});
    }
    return code;
}

void Translator::EmitOps(EmitterContext& context, const Decoders::Block& block) {
    bool debugMode = Common::HasFlag(context.TranslatorContext->Options.Flags, TranslationFlags::DebugMode);
    for (size_t index = 0; index < block.OpCodes.size(); index++) {
        const Decoders::InstOp& op = block.OpCodes[index];
        // Comes before the guard is examined, so an instruction that is dropped as never executed
        // still shows up in the comments.
        if (debugMode) {
            EmitDebugComment(context, op);
        }

        Decoders::InstLayout guard(op.OpCode);
        int32_t predicate = guard.Pred();
        bool inverted = guard.PredInv();
        // In a form without a predicate, the bits read as a guard above do not guard anything, so
        // they must not cause the instruction to be dropped.
        bool noPred = Common::HasFlag(op.Props, Decoders::InstProps::NoPred);
        if (!noPred && predicate == Decoders::PT && inverted) {
            continue; // never executed
        }

        // Stays null when no jump is needed or when the jump goes to the next block's label; a
        // label is marked after the instruction only if one was created here.
        Operand* skipLabel = nullptr;
        if (predicate != Decoders::PT && !EmitterHandlesPredicate(op, block)) {
            Operand* target;
            bool isLast = index + 1 == block.OpCodes.size();
            if (isLast && block.HasNext() && !block.Successors.empty()) {
                // Skipping the last instruction is falling through.
                target = context.EnsureBlockLabel(block.Successors[0]->Address).Label;
            } else {
                skipLabel = OperandHelper::Label();
                target = skipLabel;
            }
            Operand* condition = OperandHelper::Register(predicate, Decoders::RegisterType::Predicate);
            // The branch skips the instruction, so it tests the opposite of the guard: one guarded
            // by P0 is skipped when P0 is false, one guarded by !P0 when P0 is true.
            if (inverted) {
                EmitterContextInsts::BranchIfTrue(context, target, condition);
            } else {
                EmitterContextInsts::BranchIfFalse(context, target, condition);
            }
        }

        // Emitters receive only the context, so the instruction has to be stored there before the
        // call.
        context.CurrentOp = op;
        Instructions::InstEmitter emitter = Instructions::InstEmitterTable::Get(op.Emitter);
        // An instruction without an emitter adds no operations, but its skip label is still marked
        // below, so the branch already emitted has a target.
        if (emitter != nullptr) {
            emitter(context);
        }

        if (skipLabel != nullptr) {
            MarkLabel(context, skipLabel);
        }
    }
}

// Gives outputs a defined value before the shader's own code runs, so that components it leaves
// unwritten do not hold garbage. What is set depends on the stage; compute has no such outputs.
void Translator::EmitOutputsInitialization(EmitterContext& context, const AttributeUsage& attributeUsage,
                                           IGpuAccessor& gpuAccessor, ShaderStage stage) {
    if (stage == ShaderStage::Compute) {
        return;
    }
    if (stage == ShaderStage::Fragment) {
        // Location 1 is the second source of dual-source blending, which the game may leave unwritten.
        if (gpuAccessor.QueryGraphicsState().DualSourceBlendEnable) {
            for (int32_t component = 0; component < 4; component++) {
                EmitterContextInsts::Store(context, StorageKind::Output, IoVariable::FragmentOutputColor, nullptr,
                                           OperandHelper::Constant(1), OperandHelper::Constant(component),
                                           OperandHelper::Constant(0.0f));
            }
        }
        // Fragment shaders end here: their other colour outputs get no default, and the location
        // loop below is for the remaining stages.
        return;
    }
    if (stage == ShaderStage::Vertex) {
        InitializeVertexOutputs(context);
    }
    // Each set bit is a location in use. The loop takes the lowest bit and clears it: 0b1010
    // handles location 1, then 3, and then stops at zero. Each location gets the default (0, 0, 0,
    // 1).
    uint32_t locations = attributeUsage.OutputLocations;
    while (locations != 0) {
        int32_t location = std::countr_zero(locations);
        locations &= locations - 1;
        for (int32_t component = 0; component < 4; component++) {
            InitializeOutputComponent(context, location, component, false);
        }
    }
}

// The position defaults to (0, 0, 0, 1), with w at 1 as for an ordinary point.
void Translator::InitializeVertexOutputs(EmitterContext& context) {
    for (int32_t component = 0; component < 4; component++) {
        float value = component == 3 ? 1.0f : 0.0f;
        EmitterContextInsts::Store(context, StorageKind::Output, IoVariable::Position, nullptr,
                                   OperandHelper::Constant(component), OperandHelper::Constant(value));
    }
    // One written clip distance is enough for all eight to be zeroed; if none is written, no store
    // is emitted and the output stays unused here.
    if (context.DecodedProgram != nullptr && context.DecodedProgram->ClipDistancesWritten != 0) {
        for (int32_t index = 0; index < 8; index++) {
            EmitterContextInsts::Store(context, StorageKind::Output, IoVariable::ClipDistance, nullptr,
                                       OperandHelper::Constant(index), OperandHelper::Constant(0.0f));
        }
    }
}

// Stores one component's default, 1 for the fourth and 0 for the others. The form of the store has
// to match how the outputs are declared: OutputsIndexed selects array indexing, and perVertex adds
// the invocation's own vertex as an index.
void Translator::InitializeOutputComponent(EmitterContext& context, int32_t location, int32_t component,
                                           bool isPerPatch) {
    StorageKind kind = isPerPatch ? StorageKind::OutputPerPatch : StorageKind::Output;
    Operand* value = OperandHelper::Constant(component == 3 ? 1.0f : 0.0f);
    const ShaderDefinitions& definitions = context.TranslatorContext->Definitions;
    // Each invocation of a tessellation-control shader initialises its own output vertex, with the
    // index order of the attribute stores.
    bool perVertex = definitions.Stage == ShaderStage::TessellationControl && !isPerPatch;

    if (definitions.OutputsIndexed) {
        if (perVertex) {
            Operand* vertex = EmitterContextInsts::Load(context, StorageKind::Input, IoVariable::InvocationId);
            EmitterContextInsts::Store(context, kind, IoVariable::UserDefined, vertex,
                                       OperandHelper::Constant(location), OperandHelper::Constant(component), value);
        } else if (isPerPatch) {
            // Per-patch outputs use one flat index here, four to a location: location 3, component
            // 2 is 3 * 4 + 2 = 14.
            EmitterContextInsts::Store(context, kind, IoVariable::UserDefined, nullptr,
                                       OperandHelper::Constant(location * 4 + component), value);
        } else {
            // The indexed output array holds vectors: location, then component, as the attribute stores index it.
            EmitterContextInsts::Store(context, kind, IoVariable::UserDefined, nullptr,
                                       OperandHelper::Constant(location), OperandHelper::Constant(component), value);
        }
        return;
    }
    if (perVertex) {
        Operand* vertex = EmitterContextInsts::Load(context, StorageKind::Input, IoVariable::InvocationId);
        // The location comes first here; the array-index slot of the store only places it.
        EmitterContextInsts::Store(context, kind, IoVariable::UserDefined, OperandHelper::Constant(location), vertex,
                                   OperandHelper::Constant(component), value);
    } else {
        EmitterContextInsts::Store(context, kind, IoVariable::UserDefined, nullptr, OperandHelper::Constant(location),
                                   OperandHelper::Constant(component), value);
    }
}

} // namespace Ferrow::Graphics::Shader::Translation
