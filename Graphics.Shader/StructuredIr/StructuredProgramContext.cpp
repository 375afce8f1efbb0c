/*
 * Keeps track of where the next tree node belongs while blocks are visited in index order, and
 * recovers nesting from branch targets. A backward edge opens a do-while, a forward branch inside
 * the current scope opens an if, and the remaining jumps are recorded with a boolean temporary for
 * later elimination. Enclosing scopes wait on a stack with their end indices. EnterFunction must
 * come first, EnterBlock before a block's operations, and LeaveFunction last.
 */
#include "Graphics.Shader/StructuredIr/StructuredProgramContext.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using namespace IntermediateRepresentation;
using Translation::AggregateType;

namespace {

template <class T, class... Args>
T* New(Args&&... args) {
    return Common::Arena::Current().New<T>(std::forward<Args>(args)...);
}

AstOperand* Const(int32_t value) { return New<AstOperand>(OperandType::Constant, value); }

// Returns null for an empty block, which GetBranchCond treats as an unconditional branch.
Operation* LastOperation(BasicBlock* block) {
    INode* last = block->GetLastOp();
    Operation* operation = AsOperation(last);
    if (last != nullptr && operation == nullptr) {
        throw Common::InvalidCastException("A phi node is left at the end of block " + std::to_string(block->Index()) +
                                           ".");
    }
    return operation;
}

} // namespace

StructuredProgramContext::StructuredProgramContext(const Translation::AttributeUsage& attributeUsage,
                                                   const Translation::ShaderDefinitions& definitions,
                                                   Translation::ResourceManager& resourceManager, bool debugMode)
    : Info(New<StructuredProgramInfo>()),
      Definitions(definitions),
      ResourceManager(resourceManager),
      DebugMode(debugMode) {
    // A passthrough geometry stage gets its inputs declared up front from the attribute mask,
    // without needing loads that mention them. Mask 0b101 declares locations 0 and 2, followed by
    // the three built-in variables.
    if (definitions.Stage == ShaderStage::Geometry && definitions.GeometryPassthrough) {
        uint32_t mask = attributeUsage.PassthroughAttributeMask;
        for (int32_t location = 0; location < 32; location++) {
            if ((mask >> location & 1) == 0) continue;
            Info->IoDefinitions.Add(IoDefinition{StorageKind::Input, IoVariable::UserDefined, location, 0});
        }
        Info->IoDefinitions.Add(IoDefinition{StorageKind::Input, IoVariable::Position, 0, 0});
        Info->IoDefinitions.Add(IoDefinition{StorageKind::Input, IoVariable::PointSize, 0, 0});
        Info->IoDefinitions.Add(IoDefinition{StorageKind::Input, IoVariable::ClipDistance, 0, 0});
    }
}

// Resets everything that belongs to one function, while Info carries on across all of them.
void StructuredProgramContext::EnterFunction(int32_t blockCount, std::string name, AggregateType returnType,
                                             std::vector<AggregateType> inArguments,
                                             std::vector<AggregateType> outArguments) {
    AstBlock* mainBlock = New<AstBlock>(AstBlockType::Main);
    CurrentFunction = New<StructuredFunction>(mainBlock, std::move(name), returnType, std::move(inArguments),
                                              std::move(outArguments));
    CurrentBlock = mainBlock;
    // End indices are exclusive. The main scope ends one past the last block, so no block index
    // ever closes it.
    CurrentEndIndex = blockCount;
    LoopEndIndex = blockCount;
    BlockStack.clear();
    LoopTailBlocks.clear();
    LocalOperands.Clear();
    GotoTempAssignments.clear();
    Gotos.clear();
}

void StructuredProgramContext::LeaveFunction() { Info->Functions.push_back(CurrentFunction); }

void StructuredProgramContext::EnterBlock(BasicBlock* block) {
    // Several scopes can end at the same block, such as an if that is the last thing in an outer
    // if, so they are popped until the end index differs.
    while (CurrentEndIndex == block->Index() && !BlockStack.empty()) {
        BlockScope scope = BlockStack.back();
        BlockStack.pop_back();
        CurrentBlock = scope.Block;
        CurrentEndIndex = scope.EndIndex;
        LoopEndIndex = scope.LoopEndIndex;
    }
    // An earlier forward jump may have asked for a temporary for this block. Its reset is placed
    // before a loop is opened, so it stays outside that loop.
    auto reset = GotoTempAssignments.find(block->Index());
    if (reset != GotoTempAssignments.end()) AddGotoTempReset(block, reset->second);
    LookForDoWhileStatements(block);
}

void StructuredProgramContext::LookForDoWhileStatements(BasicBlock* block) {
    std::vector<BasicBlock*> predecessors = block->Predecessors();
    // Highest index first, so the loop opened is the one that reaches furthest, and the scan can
    // stop at the first predecessor that lies before the block.
    std::stable_sort(predecessors.begin(), predecessors.end(),
                     [](BasicBlock* a, BasicBlock* b) { return a->Index() > b->Index(); });
    bool opened = false;
    for (BasicBlock* predecessor : predecessors) {
        if (predecessor->Index() < block->Index()) break;
        // Only one loop can start at a block, and it must fit in the current scope. With back
        // edges from blocks 5 and 4 to block 2, the loop spans 2 to 5 and the edge from 4 becomes
        // a recorded jump, whose temporary is reset here.
        if (predecessor->Index() >= CurrentEndIndex || opened) {
            AddGotoTempReset(block, GetGotoTempAsg(block->Index()));
            break;
        }
        // The condition is usually computed in a block not visited yet. LocalOperands makes its
        // later definition use the same node as this read.
        IAstNode* condition = GetBranchCond(AstBlockType::DoWhile, LastOperation(predecessor));
        AstBlock* loop = New<AstBlock>(AstBlockType::DoWhile, condition);
        AddNode(loop);
        PushBlock(loop);
        CurrentEndIndex = predecessor->Index() + 1;
        LoopEndIndex = CurrentEndIndex;
        // The loop condition now expresses this block's branch, so LookForIfStatements must not
        // record it again.
        LoopTailBlocks.insert(predecessor);
        opened = true;
    }
}

void StructuredProgramContext::LookForIfStatements(BasicBlock* block, Operation* branch) {
    if (block->Branch() == nullptr) return;
    int32_t target = block->Branch()->Index();
    // A target equal to the scope's end is fine while still inside the loop. In an if ending at 6,
    // a branch to 6 nests when the loop ends at 9, but leaves the loop when that ends at 6 too,
    // and so becomes a jump.
    bool inRange = target < CurrentEndIndex || (target == CurrentEndIndex && target < LoopEndIndex);
    bool forward = target > block->Index();
    if (inRange && forward) {
        NewBlock(AstBlockType::If, GetBranchCond(AstBlockType::If, branch), target);
        return;
    }
    if (LoopTailBlocks.contains(block)) return;

    AstAssignment* reset = GetGotoTempAsg(target);
    IAstNode* taken = GetBranchCond(AstBlockType::DoWhile, branch);
    // The temporary records whether the jump is taken, just before the bare branch node that marks
    // its place.
    AddNode(New<AstAssignment>(reset->Destination(), taken));
    AstOperation* jump = New<AstOperation>(branch->Inst(), std::span<IAstNode* const>{});
    AddNode(jump);
    Gotos.push_back(GotoStatement{jump, reset, !forward});
}

// All jumps to one block share one temporary. The reset has no parent until AddGotoTempReset
// places it.
AstAssignment* StructuredProgramContext::GetGotoTempAsg(int32_t blockIndex) {
    auto found = GotoTempAssignments.find(blockIndex);
    if (found != GotoTempAssignments.end()) return found->second;
    AstOperand* temp = NewTemp(AggregateType::Bool);
    AstAssignment* reset = New<AstAssignment>(temp, Const(0));
    GotoTempAssignments.emplace(blockIndex, reset);
    return reset;
}

void StructuredProgramContext::AddGotoTempReset(BasicBlock* block, AstAssignment* assignment) {
    // Already placed, so a second request for the same block changes nothing.
    if (assignment->Parent() != nullptr) return;
    AddNode(assignment);
    // Defines the temp on every path, also where no jump to the block was taken.
    if (block->Index() != 0) {
        CurrentFunction->MainBlock()->AddFirst(New<AstAssignment>(assignment->Destination(), Const(0)));
    }
}

void StructuredProgramContext::NewBlock(AstBlockType type, IAstNode* condition, int32_t endIndex) {
    AstBlock* block = New<AstBlock>(type, condition);
    // The block is added to its parent before PushBlock makes it current, and PushBlock saves the
    // old end indices before they are overwritten below.
    AddNode(block);
    PushBlock(block);
    CurrentEndIndex = endIndex;
    if (type == AstBlockType::DoWhile) LoopEndIndex = endIndex;
}

void StructuredProgramContext::PushBlock(AstBlock* block) {
    BlockStack.push_back(BlockScope{CurrentBlock, CurrentEndIndex, LoopEndIndex});
    CurrentBlock = block;
}

// An if holds the code a branch skips, so BranchIfTrue is inverted there, whereas a do-while
// repeats when the branch is taken, so BranchIfFalse is. Unconditional branches give constant
// false (0) for an if and constant true (-1) for a loop.
IAstNode* StructuredProgramContext::GetBranchCond(AstBlockType type, Operation* branch) {
    if (branch == nullptr || branch->Inst() == Instruction::Branch) {
        return Const(type == AstBlockType::If ? 0 : -1);
    }
    IAstNode* condition = GetOperand(branch->GetSource(0));
    bool invert = (branch->Inst() == Instruction::BranchIfTrue && type == AstBlockType::If) ||
                  (branch->Inst() == Instruction::BranchIfFalse && type == AstBlockType::DoWhile);
    return invert ? AstHelper::InverseCond(condition) : condition;
}

AstOperand* StructuredProgramContext::NewTemp(AggregateType type) {
    AstOperand* temp = New<AstOperand>(OperandType::LocalVariable);
    temp->SetVarType(type);
    CurrentFunction->Locals().Add(temp);
    return temp;
}

// Each IR local maps to a single node per function, so a type set at its definition is seen by
// every read. Other operands get a new node each time.
AstOperand* StructuredProgramContext::GetOperand(Operand* operand) {
    if (operand == nullptr) return nullptr;
    if (operand->Type() != OperandType::LocalVariable) return New<AstOperand>(*operand);
    if (AstOperand* found = LocalOperands.Find(operand)) return found;
    AstOperand* local = New<AstOperand>(*operand);
    LocalOperands.Add(operand, local);
    CurrentFunction->Locals().Add(local);
    return local;
}

IAstNode* StructuredProgramContext::GetOperandOrCbLoad(Operand* operand) {
    if (operand == nullptr || operand->Type() != OperandType::ConstantBuffer) return GetOperand(operand);
    int32_t slot = operand->GetCbufSlot();
    int32_t offset = operand->GetCbufOffset();
    int32_t binding = ResourceManager.GetConstantBufferBinding(slot);
    MarkConstantBufferUsed(binding);
    // The offset is split into a vector index and a component: offset 7 gives 1 and 3.
    return New<AstOperation>(Instruction::Load, StorageKind::ConstantBuffer, false,
                             std::array<IAstNode*, 4>{Const(binding), Const(0), Const(offset >> 2), Const(offset & 3)},
                             4);
}

// Takes a binding, not a slot; GetOperandOrCbLoad converts its slot first.
void StructuredProgramContext::MarkConstantBufferUsed(int32_t binding) {
    ResourceManager.MarkConstantBufferUsed(binding);
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
