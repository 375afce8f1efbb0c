#pragma once
#include <cstdint>
#include <list>
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"

// Walking helpers shared by the optimizations and the transform passes.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::Utils {

using NodeIterator = IntermediateRepresentation::NodeList::iterator;

// The operation that writes the operand, or null (a phi, or nothing).
IntermediateRepresentation::Operation* DefiningOperation(const IntermediateRepresentation::Operand* operand);

bool IsInputLoad(const IntermediateRepresentation::INode* node);
bool IsInputLoad(const IntermediateRepresentation::INode* node, IntermediateRepresentation::IoVariable variable,
                 int component);

// Constants and constant-buffer words compare by value, everything else by identity.
bool IsSameOperand(const IntermediateRepresentation::Operand* a, const IntermediateRepresentation::Operand* b);
bool AreAllSourcesEqual(const IntermediateRepresentation::Operation* x, const IntermediateRepresentation::Operation* y);
bool AreAllSourcesTheSameOperand(const IntermediateRepresentation::INode* node);

// The conditional branch of a predecessor that falls through into block, or null.
IntermediateRepresentation::Operation* FindBranchSource(IntermediateRepresentation::BasicBlock* block);
bool IsSameCondition(const IntermediateRepresentation::Operand* a, const IntermediateRepresentation::Operand* b);
bool BlockConditionsMatch(IntermediateRepresentation::BasicBlock* current,
                          IntermediateRepresentation::BasicBlock* query);

// The value that reaches block through a chain of phis, or source itself when no single one does.
IntermediateRepresentation::Operand* FindLastOperation(IntermediateRepresentation::Operand* source,
                                                       IntermediateRepresentation::BasicBlock* block,
                                                       bool recurse = true);

bool IsConstant(const IntermediateRepresentation::Operand* operand, int32_t value);

// Rewriting a use changes the use set, so a walk over the uses runs over a copy; a value has few
// uses, so the copy seldom outgrows its inline part.
using UseSnapshot = IntermediateRepresentation::SmallArenaVector<IntermediateRepresentation::INode*, 8>;

void TakeUses(const IntermediateRepresentation::Operand* operand, UseSnapshot& snapshot);

// Visits (index, source) of every source; an operation answers from its array instead of through
// the checked virtual accessors. The visit may set sources but not add or remove them.
template <class Visit>
void ForEachSource(IntermediateRepresentation::INode* node, Visit visit) {
    if (node->IsOperation()) {
        std::span<IntermediateRepresentation::Operand* const> sources =
            static_cast<IntermediateRepresentation::Operation*>(node)->Sources();
        for (size_t i = 0; i < sources.size(); i++) visit(static_cast<int>(i), sources[i]);
        return;
    }
    for (int i = 0; i < node->SourcesCount(); i++) visit(i, node->GetSource(i));
}

// Every reader of from reads to instead.
void ReplaceUses(IntermediateRepresentation::Operand* from, IntermediateRepresentation::Operand* to);

// Unlinks the operation at node and drops its operands; its destination keeps its defining node.
// Returns the node that followed it.
NodeIterator DeleteNode(IntermediateRepresentation::BasicBlock* block, NodeIterator node);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::Utils
