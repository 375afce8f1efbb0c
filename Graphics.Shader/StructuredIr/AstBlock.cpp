/*
 * Keeps a block's ordered child list in step with the parent and list position stored in each
 * child, and moves the block's use when its condition changes. An insertion checks that the node
 * is detached, puts it in the list and then records both links through Add; Remove undoes all of
 * it.
 */
#include "Graphics.Shader/StructuredIr/AstBlock.h"

#include <array>
#include <iterator>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;

AstBlock::AstBlock(AstBlockType type, IAstNode* condition)
    : AstNode(NodeKind::Block), type_(type), condition_(condition) {
    AstHelper::AddUse(condition_, this);
}

void AstBlock::SetCondition(IAstNode* condition) {
    // Removing comes first: if both conditions are the same operand, the reverse order would leave
    // it without this use.
    AstHelper::RemoveUse(condition_, this);
    AstHelper::AddUse(condition, this);
    condition_ = condition;
}

void AstBlock::RequireDetached(IAstNode* node) {
    if (node->Parent() != nullptr) throw Common::ArgumentException("Node already belongs to a block.");
}

void AstBlock::Add(IAstNode* node, AstNodeList::iterator entry) {
    node->SetParent(this);
    node->SetLLNode(entry);
}

AstNodeList::iterator AstBlock::PositionOf(IAstNode* existing) {
    if (existing->Parent() != this) throw Common::InvalidOperationException("The node does not belong to this block.");
    return existing->LLNode();
}

void AstBlock::AddFirst(IAstNode* node) {
    RequireDetached(node);
    Add(node, nodes_.insert(nodes_.begin(), node));
}

void AstBlock::AddLast(IAstNode* node) {
    RequireDetached(node);
    Add(node, nodes_.insert(nodes_.end(), node));
}

void AstBlock::AddBefore(IAstNode* existing, IAstNode* node) {
    RequireDetached(node);
    Add(node, nodes_.insert(PositionOf(existing), node));
}

void AstBlock::AddAfter(IAstNode* existing, IAstNode* node) {
    RequireDetached(node);
    // The list inserts before a position, hence the step past existing; after the last child that
    // position is the end.
    Add(node, nodes_.insert(std::next(PositionOf(existing)), node));
}

void AstBlock::Remove(IAstNode* node) {
    // PositionOf needs the parent and the stored position, so the erase must come before they are
    // cleared.
    nodes_.erase(PositionOf(node));
    node->SetParent(nullptr);
    node->SetLLNode({});
}

void AstBlock::AndCondition(IAstNode* cond) {
    // The operation captures the old condition before SetCondition replaces it, and the block then
    // stops being a direct user of the old one.
    SetCondition(Common::Arena::Current().New<AstOperation>(Instruction::LogicalAnd,
                                                            std::array<IAstNode*, 2>{condition_, cond}));
}

void AstBlock::OrCondition(IAstNode* cond) {
    SetCondition(
        Common::Arena::Current().New<AstOperation>(Instruction::LogicalOr, std::array<IAstNode*, 2>{condition_, cond}));
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
