/*
 * Records which nodes use or define a local variable, and steps between the children of a block.
 * The recording functions share one filter, so callers can pass an operand without first checking
 * its kind. The sibling functions rely on the parent and list position that AstBlock stores in
 * each child.
 */
#include "Graphics.Shader/StructuredIr/AstHelper.h"

#include <array>
#include <iterator>

#include "Common/Arena.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::StructuredIr::AstHelper {

namespace {

AstOperand* LocalOf(IAstNode* node) {
    AstOperand* operand = AsOperand(node);
    return operand != nullptr && operand->IsLocal() ? operand : nullptr;
}

} // namespace

void AddUse(IAstNode* operand, IAstNode* user) {
    if (AstOperand* local = LocalOf(operand)) local->Uses().Add(user);
}

void AddDef(IAstNode* operand, IAstNode* definer) {
    if (AstOperand* local = LocalOf(operand)) local->Defs().Add(definer);
}

void RemoveUse(IAstNode* operand, IAstNode* user) {
    if (AstOperand* local = LocalOf(operand)) local->Uses().Remove(user);
}

IAstNode* InverseCond(IAstNode* cond) {
    return Common::Arena::Current().New<AstOperation>(IntermediateRepresentation::Instruction::LogicalNot,
                                                      std::array<IAstNode*, 1>{cond});
}

IAstNode* Next(IAstNode* node) {
    AstBlock* parent = node->Parent();
    // A detached node has no list position to step from, so the parent is tested before LLNode()
    // is used.
    if (parent == nullptr) return nullptr;
    auto next = std::next(node->LLNode());
    // For the last child the step lands on the end, which must not be dereferenced.
    return next == parent->Nodes().end() ? nullptr : *next;
}

IAstNode* Previous(IAstNode* node) {
    AstBlock* parent = node->Parent();
    if (parent == nullptr) return nullptr;
    auto entry = node->LLNode();
    // The first child has nothing before it, so std::prev may run only after this test.
    return entry == parent->Nodes().begin() ? nullptr : *std::prev(entry);
}

} // namespace Ferrow::Graphics::Shader::StructuredIr::AstHelper
