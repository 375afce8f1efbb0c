// Calls, returns, loop exits, discards, vertex emission, barriers, interlock and the subgroup
// operations.
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/InstructionGenerators.h"
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/CodeGen/Spirv/IoMap.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::Capability;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IoDefinition;
using Translation::AggregateType;
using SpvInstruction = Spv::Generator::Instruction;

namespace {

// SPIR-V takes scopes and memory semantics as the ids of constant instructions, not as literals,
// so these numbers pass through ConstantU32 before use.
constexpr uint32_t ScopeDevice = 1;
constexpr uint32_t ScopeWorkgroup = 2;
constexpr uint32_t ScopeSubgroup = 3;
constexpr uint32_t ScopeInvocation = 4;
// WorkgroupMemory | AcquireRelease.
constexpr uint32_t SemanticsWorkgroup = 0x100 | 0x8;
// ImageMemory | AtomicCounterMemory | WorkgroupMemory | UniformMemory | AcquireRelease.
constexpr uint32_t SemanticsAllMemory = 0x800 | 0x400 | 0x100 | 0x40 | 0x8;

} // namespace

// Loads a built-in input as a value. The variable must already be in context.Inputs under the key
// built here, with location 0 and component 0; nothing is declared on demand, and an absent key
// throws.
SpvInstruction* Instructions::GetScalarInput(CodeGenContext& context, IoVariable variable) {
    AggregateType type = IoMap::GetSpirvBuiltIn(variable).Type;
    IoDefinition definition{StorageKind::Input, variable, 0, 0};
    SpvInstruction** input = context.Inputs.Find(definition);
    if (input == nullptr) {
        throw Common::KeyNotFoundException("The given key '" + definition.ToString() +
                                           "' was not present in the dictionary.");
    }
    SpvInstruction* spvType = context.GetType(type, 1);
    return context.Load(spvType, *input);
}

namespace Generators {

namespace {

// The innermost do-while block around the current block.
AstBlock* FindLoop(CodeGenContext& context, AstOperation* operation) {
    // The walk starts at the current block itself and stops at the nearest loop, so a break inside
    // an if steps from the if block up to the do-while around it. When no parent is left, the
    // throw below names the operation.
    for (AstBlock* block = context.CurrentBlock; block != nullptr; block = block->Parent()) {
        if (block->Type() == AstBlockType::DoWhile) {
            return block;
        }
    }
    throw Common::InvalidOperationException(Common::ToString(operation->Inst()) + " outside of a loop.");
}

// Calls need the operand itself, for its number or its variable, so a source that is a nested
// operation is rejected here, not evaluated.
AstOperand* RequireOperand(StructuredIr::IAstNode* node) {
    AstOperand* operand = StructuredIr::AsOperand(node);
    if (operand == nullptr) {
        throw Common::InvalidCastException("Unable to cast object to type 'AstOperand'.");
    }
    return operand;
}

// Takes the emitted instruction only so that the emitting call can stand in a return expression.
// Such instructions give the IR no value, hence the Invalid result.
OperationResult Statement(SpvInstruction*) { return OperationResult::Invalid(); }

} // namespace

OperationResult GenerateDiscard(CodeGenContext& context, AstOperation*) { return Statement(context.Kill()); }

OperationResult GenerateEmitVertex(CodeGenContext& context, AstOperation*) { return Statement(context.EmitVertex()); }

OperationResult GenerateEndPrimitive(CodeGenContext& context, AstOperation*) {
    return Statement(context.EndPrimitive());
}

// Without interlock support on the host this emits nothing. Begin and end test the same
// capability, so the two are emitted or dropped together.
OperationResult GenerateFSIBegin(CodeGenContext& context, AstOperation*) {
    if (context.HostCapabilities.SupportsFragmentShaderInterlock) {
        context.BeginInvocationInterlockEXT();
    }
    return OperationResult::Invalid();
}

OperationResult GenerateFSIEnd(CodeGenContext& context, AstOperation*) {
    if (context.HostCapabilities.SupportsFragmentShaderInterlock) {
        context.EndInvocationInterlockEXT();
    }
    return OperationResult::Invalid();
}

// Covers the same kinds of memory as GenerateMemoryBarrier, 0xD48 in all, but orders them only as
// seen within the workgroup.
OperationResult GenerateGroupMemoryBarrier(CodeGenContext& context, AstOperation*) {
    SpvInstruction* scope = ConstantU32(context, ScopeWorkgroup);
    SpvInstruction* semantics = ConstantU32(context, SemanticsAllMemory);
    return Statement(context.MemoryBarrier(scope, semantics));
}

// Device scope extends the ordering to invocations outside the workgroup. It orders memory only:
// no invocation waits for another here, unlike in GenerateBarrier.
OperationResult GenerateMemoryBarrier(CodeGenContext& context, AstOperation*) {
    SpvInstruction* scope = ConstantU32(context, ScopeDevice);
    SpvInstruction* semantics = ConstantU32(context, SemanticsAllMemory);
    return Statement(context.MemoryBarrier(scope, semantics));
}

// Without divergent-barrier support only a barrier that every invocation surely reaches is kept:
// at the top level of the entry function, before any return. A tessellation control shader has
// no workgroup memory: its barrier orders the patch's invocations, and with them their outputs.
OperationResult GenerateBarrier(CodeGenContext& context, AstOperation*) {
    // GenerateReturn sets MayHaveReturned as it is generated, so a return emitted earlier, even
    // inside a branch, makes the flow count as not uniform. A null current block does so too. If
    // the host also lacks support, the barrier is dropped and no instruction takes its place.
    bool uniformFlow = context.CurrentBlock != nullptr && context.CurrentBlock->Type() == AstBlockType::Main &&
                       !context.MayHaveReturned && context.IsMainFunction;
    if (context.HostCapabilities.SupportsBarrierInDivergentFlow || uniformFlow) {
        SpvInstruction* scope = ConstantU32(context, ScopeWorkgroup);
        if (context.Definitions->Stage == ShaderStage::TessellationControl) {
            // The execution scope stays the workgroup, while memory scope Invocation with
            // semantics 0 names no class of memory to order.
            SpvInstruction* invocation = ConstantU32(context, ScopeInvocation);
            SpvInstruction* none = ConstantU32(context, 0);
            context.ControlBarrier(scope, invocation, none);
        } else {
            // Here the workgroup is both the execution and the memory scope: its invocations wait
            // for each other, and writes to shared memory before the barrier can be seen after it.
            // The semantics are 0x108, which names neither buffers nor images.
            SpvInstruction* semantics = ConstantU32(context, SemanticsWorkgroup);
            context.ControlBarrier(scope, scope, semantics);
        }
    }
    return OperationResult::Invalid();
}

// A value-returning function must return a value on every path, so a bare return in one gives
// the return type's zero.
OperationResult GenerateReturn(CodeGenContext& context, AstOperation* operation) {
    // Set ahead of the three return forms below, so that each of them leaves the mark
    // GenerateBarrier looks for.
    context.MayHaveReturned = true;
    AggregateType returnType = context.CurrentFunction->ReturnType();
    if (operation->SourcesCount() != 0) {
        // Reading the source as the declared return type keeps the returned id in step with the
        // function's type, whatever type the source has in the IR.
        SpvInstruction* value = Read(context, operation, 0, returnType);
        return Statement(context.ReturnValue(value));
    }
    if (returnType != AggregateType::Void) {
        SpvInstruction* zero = context.GetUndefined(returnType);
        return Statement(context.ReturnValue(zero));
    }
    return Statement(context.Return());
}

OperationResult GenerateLoopBreak(CodeGenContext& context, AstOperation* operation) {
    AstBlock* loop = FindLoop(context, operation);
    CodeGenContext::BlockState& parentState = context.GetBlockStateLazy(loop->Parent());
    // The label comes from the state of the loop's parent, not of the loop, because the code that
    // follows the loop belongs to the parent. The parent's current entry count selects it, so that
    // count must not have moved on while the body is generated.
    SpvInstruction* mergeLabel = parentState.GetLabel(context, parentState.EntryCount);
    return Statement(context.Branch(mergeLabel));
}

OperationResult GenerateLoopContinue(CodeGenContext& context, AstOperation* operation) {
    AstBlock* loop = FindLoop(context, operation);
    // The loop needs its entry in LoopTargets before its body is generated; the second label of
    // the pair is the one a continue branches to.
    auto target = context.LoopTargets.find(loop);
    if (target == context.LoopTargets.end()) {
        throw Common::KeyNotFoundException("The given key was not present in the dictionary.");
    }
    return Statement(context.Branch(target->second.second));
}

// Source 0 is the callee's number and the sources from 1 on are the arguments in order, so a call
// with three sources passes two arguments.
OperationResult GenerateCall(CodeGenContext& context, AstOperation* operation) {
    AstOperand* callee = RequireOperand(Source(operation, 0));
    CodeGenContext::FunctionEntry* entry = context.Functions.Find(callee->Value());
    if (entry == nullptr) {
        throw Common::KeyNotFoundException("The given key '" + std::to_string(callee->Value()) +
                                           "' was not present in the dictionary.");
    }
    std::vector<SpvInstruction*> arguments;
    for (int32_t i = 1; i < operation->SourcesCount(); i++) {
        AstOperand* argument = RequireOperand(Source(operation, i));
        // Arguments go through GetLocalVariable and not Read, so each must be an operand that has
        // a local variable; a nested operation has already been refused by RequireOperand.
        arguments.push_back(context.GetLocalVariable(argument));
    }
    AggregateType returnType = entry->first->ReturnType();
    SpvInstruction* spvReturnType = context.GetType(returnType, 1);
    return {returnType, context.FunctionCall(spvReturnType, entry->second, arguments)};
}

// The ballot gathers the predicates of the subgroup's invocations in a mask of four words, and the
// operation's index picks the word to return. A word covers 32 invocations: index 1 gives
// invocations 32 to 63, with invocation 37 in bit 5.
OperationResult GenerateBallot(CodeGenContext& context, AstOperation* operation) {
    SpvInstruction* predicate = Read(context, operation, 0, AggregateType::Bool);
    SpvInstruction* scope = ConstantU32(context, ScopeSubgroup);
    SpvInstruction* u32 = context.TypeU32();
    SpvInstruction* maskType = context.TypeVector(u32, 4);
    SpvInstruction* mask = context.GroupNonUniformBallot(maskType, scope, predicate);
    return {AggregateType::U32, context.CompositeExtract(u32, mask, {operation->Index()})};
}

namespace {

using VoteBuilder = SpvInstruction* (Spv::Generator::Module::*)(SpvInstruction*, SpvInstruction*, SpvInstruction*);

// The three votes differ only in the module method, which comes in as a member pointer and is
// called with the result type, the scope and the predicate in that order.
OperationResult Vote(CodeGenContext& context, AstOperation* operation, VoteBuilder builder) {
    SpvInstruction* predicate = Read(context, operation, 0, AggregateType::Bool);
    SpvInstruction* scope = ConstantU32(context, ScopeSubgroup);
    SpvInstruction* boolType = context.GetType(AggregateType::Bool);
    return {AggregateType::Bool, (context.*builder)(boolType, scope, predicate)};
}

using ShuffleBuilder = SpvInstruction* (Spv::Generator::Module::*)(SpvInstruction*, SpvInstruction*, SpvInstruction*,
                                                                   SpvInstruction*);

// The value is read and returned as FP32. The second source is U32, and the builder decides its
// meaning: an invocation number, a mask to XOR with the own number, or a distance.
OperationResult Shuffle(CodeGenContext& context, AstOperation* operation, ShuffleBuilder builder) {
    SpvInstruction* value = Read(context, operation, 0, AggregateType::FP32);
    SpvInstruction* index = Read(context, operation, 1, AggregateType::U32);
    SpvInstruction* scope = ConstantU32(context, ScopeSubgroup);
    SpvInstruction* floatType = context.GetType(AggregateType::FP32);
    return {AggregateType::FP32, (context.*builder)(floatType, scope, value, index)};
}

} // namespace

OperationResult GenerateVoteAll(CodeGenContext& context, AstOperation* operation) {
    return Vote(context, operation, &Spv::Generator::Module::GroupNonUniformAll);
}

// Holds when the predicate is the same across the subgroup, so it is also true when the predicate
// is false everywhere, where GenerateVoteAll gives false.
OperationResult GenerateVoteAllEqual(CodeGenContext& context, AstOperation* operation) {
    return Vote(context, operation, &Spv::Generator::Module::GroupNonUniformAllEqual);
}

OperationResult GenerateVoteAny(CodeGenContext& context, AstOperation* operation) {
    return Vote(context, operation, &Spv::Generator::Module::GroupNonUniformAny);
}

OperationResult GenerateShuffle(CodeGenContext& context, AstOperation* operation) {
    return Shuffle(context, operation, &Spv::Generator::Module::GroupNonUniformShuffle);
}

OperationResult GenerateShuffleXor(CodeGenContext& context, AstOperation* operation) {
    return Shuffle(context, operation, &Spv::Generator::Module::GroupNonUniformShuffleXor);
}

// Relative shuffles have a capability of their own, declared when one is used.
OperationResult GenerateShuffleDown(CodeGenContext& context, AstOperation* operation) {
    context.AddCapabilityOnce(Capability::GroupNonUniformShuffleRelative);
    return Shuffle(context, operation, &Spv::Generator::Module::GroupNonUniformShuffleDown);
}

OperationResult GenerateShuffleUp(CodeGenContext& context, AstOperation* operation) {
    context.AddCapabilityOnce(Capability::GroupNonUniformShuffleRelative);
    return Shuffle(context, operation, &Spv::Generator::Module::GroupNonUniformShuffleUp);
}

// Each lane of a quad picks, by its two bits of the mask, one of x + y, -x + y, x - y and y.
OperationResult GenerateSwizzleAdd(CodeGenContext& context, AstOperation* operation) {
    SpvInstruction* x = Read(context, operation, 0, AggregateType::FP32);
    SpvInstruction* y = Read(context, operation, 1, AggregateType::FP32);
    SpvInstruction* mask = Read(context, operation, 2, AggregateType::U32);

    SpvInstruction* f32 = context.GetType(AggregateType::FP32);
    SpvInstruction* u32 = context.TypeU32();
    SpvInstruction* vec4 = context.TypeVector(f32, 4);
    SpvInstruction* one = context.Constant(f32, 1.0f);
    SpvInstruction* minusOne = context.Constant(f32, -1.0f);
    SpvInstruction* zero = context.Constant(f32, 0.0f);
    // Taken column by column, the two vectors hold the factors for x and y: selector 0 gives (1,
    // 1), 1 gives (-1, 1), 2 gives (1, -1) and 3 gives (0, 1).
    SpvInstruction* xFactors = context.ConstantComposite(vec4, {one, minusOne, one, zero});
    SpvInstruction* yFactors = context.ConstantComposite(vec4, {one, one, minusOne, one});

    SpvInstruction* three = ConstantU32(context, 3);
    SpvInstruction* oneU = ConstantU32(context, 1);
    SpvInstruction* lane = Instructions::GetScalarInput(context, IoVariable::SubgroupLaneId);
    // The low two bits of the lane number are its place in the quad; doubled, they are the offset
    // of its field in the mask. Lane 6 has place 2 and shift 4, so a mask of 0xE4 becomes 0xE, the
    // selector is 2 and the result is x - y.
    SpvInstruction* quadLane = context.BitwiseAnd(u32, lane, three);
    SpvInstruction* shift = context.ShiftLeftLogical(u32, quadLane, oneU);
    SpvInstruction* shifted = context.ShiftRightLogical(u32, mask, shift);
    // Without this step the fields of the higher lanes would stay in the selector, and it could
    // index past the four factors.
    SpvInstruction* selector = context.BitwiseAnd(u32, shifted, three);

    SpvInstruction* xFactor = context.VectorExtractDynamic(f32, xFactors, selector);
    SpvInstruction* xTerm = context.FMul(f32, x, xFactor);
    SpvInstruction* yFactor = context.VectorExtractDynamic(f32, yFactors, selector);
    SpvInstruction* yTerm = context.FMul(f32, y, yFactor);
    return {AggregateType::FP32, context.FAdd(f32, xTerm, yTerm)};
}

} // namespace Generators

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
