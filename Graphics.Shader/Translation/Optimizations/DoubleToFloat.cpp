/*
 * Lowers double-precision work in a block to single precision. Packing two words into a double and
 * unpacking one become calls to conversion functions, whose ids come from the functions object;
 * other operations are switched over in place by TurnDoubleIntoFloat. Each step returns the
 * iterator of the node now standing at that position, from which the walk goes on.
 */
#include "Graphics.Shader/Translation/Optimizations/DoubleToFloat.h"

#include <iterator>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// The call goes in before the old node is deleted, because that node marks the position. The
// returned iterator points at the call, so the caller's increment moves on to the operation that
// followed.
Utils::NodeIterator ReplaceWithCall(BasicBlock* block, Utils::NodeIterator node, OperandList dests,
                                    OperandList sources) {
    Operation* call =
        Common::Arena::Current().New<Operation>(Instruction::Call, 0, std::move(dests), std::move(sources));
    auto callNode = block->Operations().insert(node, call);
    Utils::DeleteNode(block, node);
    return callNode;
}

} // namespace

void DoubleToFloat::RunPass(IDoubleConversionFunctions& functions, BasicBlock* block) {
    auto& operations = block->Operations();
    for (auto node = operations.begin(); node != operations.end(); ++node) {
        // The assignment is needed: after a replacement the old iterator refers to a deleted node.
        if (AsOperation(*node) != nullptr) node = InsertSoftFloat64(functions, block, node);
    }
}

Utils::NodeIterator DoubleToFloat::InsertSoftFloat64(IDoubleConversionFunctions& functions, BasicBlock* block,
                                                     Utils::NodeIterator node) {
    Operation* operation = AsOperation(*node);
    if (operation->Inst() == Instruction::PackDouble2x32 && operation->SourcesCount() >= 2) {
        int32_t id = functions.GetConvertDoubleToFloatId();
        Operand* dest = operation->Dest();
        // The result is detached from the old operation before the call takes it over, so that the
        // two do not both define it.
        operation->SetDest(nullptr);
        OperandList dests;
        // With no destination the call is still made, with an empty result list.
        if (dest != nullptr) dests.push_back(dest);
        return ReplaceWithCall(block, node, std::move(dests),
                               {OperandHelper::Constant(id), operation->GetSource(0), operation->GetSource(1)});
    }
    if (operation->Inst() == Instruction::UnpackDouble2x32 && operation->SourcesCount() >= 1) {
        int32_t id = functions.GetConvertFloatToDoubleId();
        Operand* dest = operation->Dest();
        // The call writes both words through out-arguments; the word not read gets a fresh local.
        Operand* low = operation->Index() == 0 && dest != nullptr ? dest : OperandHelper::Local();
        // Index 1 puts dest here and a fresh local in low; index 0 does the reverse. With no
        // destination both words go to fresh locals.
        Operand* high = operation->Index() == 1 && dest != nullptr ? dest : OperandHelper::Local();
        operation->SetDest(nullptr);
        // Both words are passed as sources and the result list is empty, so dest appears among the
        // call's operands and not as its destination.
        return ReplaceWithCall(block, node, {}, {OperandHelper::Constant(id), operation->GetSource(0), low, high});
    }
    operation->TurnDoubleIntoFloat();
    return node;
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
