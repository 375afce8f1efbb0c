#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <iterator>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"
#include "Graphics.Shader/Translation/Optimizations/BranchElimination.h"
#include "Graphics.Shader/Translation/Optimizations/ConstantFolding.h"
#include "Graphics.Shader/Translation/Optimizations/DoubleToFloat.h"
#include "Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"
#include "Graphics.Shader/Translation/Optimizations/Simplification.h"
#include "Graphics.Shader/Translation/Optimizations/XmadOptimizer.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/TransformContext.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

constexpr int32_t ShuffleXorSwizzle = 0x1c03;
constexpr int32_t SwizzleAddDdy = 0xa5;
constexpr int32_t SwizzleAddDdx = 0x99;

bool IsConstant(const Operand* operand, int32_t value) {
    return operand->Type() == OperandType::Constant && operand->Value() == value;
}

// Rewriting a use changes the use set, so the walk runs over a copy; a value has few uses, so
// the copy seldom outgrows its inline part.
using UseSnapshot = SmallArenaVector<INode*, 8>;

void TakeUses(const Operand* operand, UseSnapshot& snapshot) {
    snapshot.assign(std::span<INode* const>(operand->Uses().begin(), operand->Uses().end()));
}

// Visits (index, source) of every source; an operation answers from its array instead of through
// the checked virtual accessors. The visit may set sources but not add or remove them.
template <class Visit>
void ForEachSource(INode* node, Visit visit) {
    if (node->IsOperation()) {
        std::span<Operand* const> sources = static_cast<Operation*>(node)->Sources();
        for (size_t i = 0; i < sources.size(); i++) visit(static_cast<int>(i), sources[i]);
        return;
    }
    for (int i = 0; i < node->SourcesCount(); i++) visit(i, node->GetSource(i));
}

void ReplaceUses(Operand* from, Operand* to) {
    UseSnapshot uses;
    TakeUses(from, uses);
    for (INode* use : uses) {
        ForEachSource(use, [&](int i, Operand* source) {
            if (source == from) use->SetSource(i, to);
        });
    }
}

bool IsWrittenByInputLoad(const Operand* operand) {
    return Utils::IsInputLoad(operand->DefiningNode());
}

bool IsFragmentCoordW(const Operand* operand) {
    return Utils::IsInputLoad(operand->DefiningNode(), IoVariable::FragmentCoord, 3);
}

template <class Visit>
void ForEachLocalDest(std::span<BasicBlock* const> blocks, Visit visit) {
    for (BasicBlock* block : blocks) {
        for (const INode* node : block->Operations()) {
            for (int i = 0; i < node->DestsCount(); i++) {
                const Operand* dest = node->GetDest(i);
                if (dest != nullptr && dest->Type() == OperandType::LocalVariable) visit(node, dest);
            }
        }
    }
}

// Locals that several nodes write (the reconvergence selectors of the flow-control emitters) are
// not in SSA form: propagating one of their copies would silently drop the others. Sorted by
// address: the list is only searched, never walked.
std::vector<const Operand*> MultiplyDefinedLocals(std::span<BasicBlock* const> blocks) {
    // Of the nodes writing a local, at most one is its defining node, so only locals seen from
    // another writer can have several; those few are counted.
    std::vector<const Operand*> candidates;
    ForEachLocalDest(blocks, [&](const INode* node, const Operand* dest) {
        if (dest->DefiningNode() != node) candidates.push_back(dest);
    });
    if (candidates.empty()) return candidates;
    std::sort(candidates.begin(), candidates.end(), std::less<>());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<int> writers(candidates.size(), 0);
    ForEachLocalDest(blocks, [&](const INode*, const Operand* dest) {
        auto it = std::lower_bound(candidates.begin(), candidates.end(), dest, std::less<>());
        if (it != candidates.end() && *it == dest) writers[static_cast<size_t>(it - candidates.begin())]++;
    });
    std::vector<const Operand*> multiple;
    for (size_t i = 0; i < candidates.size(); i++) {
        if (writers[i] > 1) multiple.push_back(candidates[i]);
    }
    return multiple;
}

bool IsMultiplyDefined(std::span<const Operand* const> multiplyDefined, const Operand* local) {
    return std::binary_search(multiplyDefined.begin(), multiplyDefined.end(), local, std::less<>());
}

} // namespace

void Optimizer::RunPass(TransformContext& context) {
    for (BasicBlock* block : context.Blocks) {
        XmadOptimizer::RunPass(block);
    }

    RunOptimizationPasses(context.Blocks, context.ResourceManager);

    GlobalToStorage::RunPass(*context.Hfm, context.Blocks, *context.ResourceManager, *context.GpuAccessor,
                             context.TargetLanguage);

    bool hostSupportsFloat64 = context.GpuAccessor->QueryHostSupportsShaderFloat64();

    for (BasicBlock* block : context.Blocks) {
        // BindlessToArray::RunPass (RunPassOgl for target API 0) and BindlessElimination::RunPass go
        // here once they exist.
        if (context.Stage == ShaderStage::Fragment) EliminateMultiplyByFragmentCoordW(block);
        if (!hostSupportsFloat64) DoubleToFloat::RunPass(*context.Hfm, block);
    }

    RunOptimizationPasses(context.Blocks, context.ResourceManager);
}

bool Optimizer::HasSideEffects(const INode* node) {
    const Operation* operation = AsOperation(const_cast<INode*>(node));
    return operation != nullptr && InstructionProperties::HasUnflagged(operation->Inst(), InstructionProperty::SideEffects);
}

namespace {

// Every node of every block is asked about its destinations on each sweep; an operation answers
// from its array instead of through the checked virtual accessors.
template <class Visit>
bool AllDests(const INode* node, Visit visit) {
    if (node->IsOperation()) {
        for (const Operand* dest : static_cast<const Operation*>(node)->Dests()) {
            if (!visit(dest)) return false;
        }
        return true;
    }
    for (int i = 0; i < node->DestsCount(); i++) {
        if (!visit(node->GetDest(i))) return false;
    }
    return true;
}

} // namespace

bool Optimizer::DestIsLocalVar(const INode* node) {
    if (node->DestsCount() == 0) return false;
    return AllDests(node, [](const Operand* dest) { return dest == nullptr || dest->Type() == OperandType::LocalVariable; });
}

bool Optimizer::DestHasNoUses(const INode* node) {
    return AllDests(node, [](const Operand* dest) { return dest == nullptr || dest->Uses().empty(); });
}

bool Optimizer::IsUnused(const INode* node) {
    return !HasSideEffects(node) && DestIsLocalVar(node) && DestHasNoUses(node);
}

void Optimizer::RemoveNode(BasicBlock* block, Utils::NodeIterator node) {
    // A first-in first-out queue; a chain of dead definitions seldom outgrows the inline part.
    SmallArenaVector<INode*, 16> queue;
    queue.push_back(*node);
    block->Operations().erase(node);

    for (size_t head = 0; head < queue.size(); head++) {
        INode* current = queue[head];
        ForEachSource(current, [&](int, Operand* source) {
            if (source == nullptr || source->Type() != OperandType::LocalVariable) return;
            if (!source->Uses().Remove(current) || !source->Uses().empty()) return;
            // A definition with several results stays whole while any of them is still read.
            INode* definition = source->DefiningNode();
            if (definition != nullptr && IsUnused(definition)) queue.push_back(definition);
        });
    }
}

void Optimizer::PropagateCopy(Operation* copyOp) {
    ReplaceUses(copyOp->Dest(), copyOp->GetSource(0));
}

bool Optimizer::PropagatePhi(PhiNode* phi) {
    if (phi->SourcesCount() == 0 || !Utils::AreAllSourcesTheSameOperand(phi)) return false;
    if (phi->Dest() != nullptr) ReplaceUses(phi->Dest(), phi->GetSource(0));
    return true;
}

bool Optimizer::PropagatePack(Operation* packOp) {
    if (packOp->SourcesCount() < 2) return false;
    Operand* dest = packOp->Dest();
    Operand* lo = packOp->GetSource(0);
    Operand* hi = packOp->GetSource(1);
    bool changed = false;
    UseSnapshot uses;
    TakeUses(dest, uses);
    for (INode* use : uses) {
        Operation* unpack = AsOperation(use);
        if (unpack == nullptr || unpack->Inst() != Instruction::UnpackHalf2x16) continue;
        if (unpack->SourcesCount() < 1 || unpack->GetSource(0) != dest) continue;
        unpack->TurnInto(Instruction::Copy, unpack->Index() == 1 ? hi : lo);
        changed = true;
    }
    return changed;
}

bool Optimizer::MatchDdxOrDdy(Operation* operation) {
    if (operation->SourcesCount() < 3) return false;
    Operand* value = operation->GetSource(0);
    const Operand* laneMask = operation->GetSource(1);
    if (laneMask->Type() != OperandType::Constant || (laneMask->Value() != 1 && laneMask->Value() != 2)) return false;
    if (!IsConstant(operation->GetSource(2), ShuffleXorSwizzle)) return false;

    Operand* dest = operation->Dest();
    bool changed = false;
    UseSnapshot uses;
    TakeUses(dest, uses);
    for (INode* use : uses) {
        Operation* swizzleAdd = AsOperation(use);
        if (swizzleAdd == nullptr || swizzleAdd->Inst() != Instruction::SwizzleAdd) continue;
        if (swizzleAdd->SourcesCount() < 3) continue;
        if (swizzleAdd->GetSource(0) != dest || swizzleAdd->GetSource(1) != value) continue;
        const Operand* swizzle = swizzleAdd->GetSource(2);
        if (swizzle->Type() != OperandType::Constant) continue;
        if (laneMask->Value() == 2 && swizzle->Value() == SwizzleAddDdy) {
            swizzleAdd->TurnInto(Instruction::Ddy, value);
            changed = true;
        } else if (laneMask->Value() == 1 && swizzle->Value() == SwizzleAddDdx) {
            swizzleAdd->TurnInto(Instruction::Ddx, value);
            changed = true;
        }
    }
    return changed;
}

void Optimizer::EliminateMultiplyByFragmentCoordW(BasicBlock* block) {
    for (INode* node : block->Operations()) {
        if (Operation* operation = AsOperation(node)) EliminateMultiplyByFragmentCoordW(operation);
    }
}

void Optimizer::EliminateMultiplyByFragmentCoordW(Operation* operation) {
    // An interpolated input multiplied by W and then by 1/W is the input itself.
    constexpr Instruction MultiplyF = Instruction::Multiply | Instruction::FP32;
    constexpr Instruction DivideF = Instruction::Divide | Instruction::FP32;
    if (operation->Inst() != MultiplyF || operation->SourcesCount() < 2) return;

    Operation* timesW = Utils::DefiningOperation(operation->GetSource(0));
    if (timesW == nullptr || timesW->Inst() != MultiplyF || timesW->SourcesCount() < 2) return;
    if (!IsWrittenByInputLoad(timesW->GetSource(0)) || !IsFragmentCoordW(timesW->GetSource(1))) return;

    Operation* reciprocalW = Utils::DefiningOperation(operation->GetSource(1));
    if (reciprocalW == nullptr || reciprocalW->Inst() != DivideF || reciprocalW->SourcesCount() < 2) return;
    const Operand* one = reciprocalW->GetSource(0);
    if (one->Type() != OperandType::Constant || std::bit_cast<float>(one->Value()) != 1.0f) return;
    if (!IsFragmentCoordW(reciprocalW->GetSource(1))) return;

    operation->TurnInto(Instruction::Copy, timesW->GetSource(0));
}

void Optimizer::RunOptimizationPasses(std::span<BasicBlock* const> blocks, ResourceManager* resourceManager) {
    const std::vector<const Operand*> multiplyDefined = MultiplyDefinedLocals(blocks);
    bool modified;
    do {
        modified = false;
        for (BasicBlock* block : blocks) {
            auto& operations = block->Operations();
            for (auto node = operations.begin(); node != operations.end();) {
                auto next = std::next(node);
                // IsUnused spelled out, keeping the destination test for below: folding and
                // simplifying never change an operation's destinations.
                bool destIsLocalVar = DestIsLocalVar(*node);
                bool isUnused = destIsLocalVar && !HasSideEffects(*node) && DestHasNoUses(*node);
                Operation* operation = AsOperation(*node);

                if (operation == nullptr || isUnused) {
                    if (!isUnused) isUnused = PropagatePhi(AsPhi(*node));
                    if (isUnused) {
                        RemoveNode(block, node);
                        modified = true;
                    }
                    node = next;
                    continue;
                }

                ConstantFolding::RunPass(resourceManager, operation);
                Simplification::RunPass(operation);

                if (destIsLocalVar) {
                    if (operation->Inst() == Instruction::Copy && operation->SourcesCount() >= 1 &&
                        !IsMultiplyDefined(multiplyDefined, operation->Dest())) {
                        PropagateCopy(operation);
                        RemoveNode(block, node);
                        modified = true;
                    } else if ((operation->Inst() == Instruction::PackHalf2x16 && PropagatePack(operation)) ||
                               (operation->Inst() == Instruction::ShuffleXor && MatchDdxOrDdy(operation))) {
                        if (DestHasNoUses(operation)) RemoveNode(block, node);
                        modified = true;
                    }
                }
                node = next;
            }

            if (BranchElimination::RunPass(block)) {
                RemoveNode(block, std::prev(operations.end()));
                modified = true;
            }
        }
    } while (modified);
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
