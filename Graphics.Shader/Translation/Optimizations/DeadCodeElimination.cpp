#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/Optimizations/Worklist.h"

// Dead code: definitions nobody reads and that have no effect of their own.
namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

bool Optimizer::HasSideEffects(const INode* node) {
    const Operation* operation = AsOperation(const_cast<INode*>(node));
    return operation != nullptr && InstructionExtensions::HasSideEffects(operation->Inst());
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
    return AllDests(node,
                    [](const Operand* dest) { return dest == nullptr || dest->Type() == OperandType::LocalVariable; });
}

bool Optimizer::DestHasNoUses(const INode* node) {
    return AllDests(node, [](const Operand* dest) { return dest == nullptr || dest->Uses().empty(); });
}

bool Optimizer::IsUnused(const INode* node) {
    return !HasSideEffects(node) && DestIsLocalVar(node) && DestHasNoUses(node);
}

void Optimizer::RemoveNode(BasicBlock* block, Utils::NodeIterator node, Worklist* worklist) {
    // A first-in first-out queue; a chain of dead definitions seldom outgrows the inline part.
    SmallArenaVector<INode*, 16> queue;
    queue.push_back(*node);
    if (worklist != nullptr) worklist->Removing(*node);
    block->Operations().erase(node);

    for (size_t head = 0; head < queue.size(); head++) {
        INode* current = queue[head];
        Utils::ForEachSource(current, [&](int, Operand* source) {
            if (source == nullptr || source->Type() != OperandType::LocalVariable) return;
            if (!source->Uses().Remove(current)) return;
            if (worklist != nullptr) worklist->UseRemoved(source);
            if (!source->Uses().empty()) return;
            // A definition with several results stays whole while any of them is still read.
            INode* definition = source->DefiningNode();
            if (definition != nullptr && IsUnused(definition)) queue.push_back(definition);
        });
    }
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
