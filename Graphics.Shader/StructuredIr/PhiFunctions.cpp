/*
 * Replaces the phis of a function's blocks with plain copies through a temporary, editing each
 * operation list while walking it.
 */
#include "Graphics.Shader/StructuredIr/PhiFunctions.h"

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Ferrow::Graphics::Shader::StructuredIr::PhiFunctions {

using namespace IntermediateRepresentation;

void Remove(std::span<BasicBlock* const> blocks) {
    Common::Arena& arena = Common::Arena::Current();
    for (BasicBlock* block : blocks) {
        auto& operations = block->Operations();
        for (auto it = operations.begin(); it != operations.end();) {
            PhiNode* phi = AsPhi(*it);
            if (phi == nullptr) {
                ++it;
                continue;
            }
            // One temp per phi keeps phis that read each other's results correct: for a = phi(b)
            // and b = phi(a), both old values reach their temps before either destination is
            // written.
            Operand* temp = OperandHelper::Local();
            for (const PhiNode::PhiSource& source : phi->Sources()) {
                source.Block->Append(arena.New<Operation>(Instruction::Copy, temp, OperandListView{source.Operand}));
                // The phi is about to leave the block, so it must not stay among the local's uses.
                if (source.Operand->Type() == OperandType::LocalVariable) source.Operand->Uses().Remove(phi);
            }
            Operation* copy = arena.New<Operation>(Instruction::Copy, phi->Dest(), OperandListView{temp});
            // Inserted before the erase, which would invalidate the iterator marking the place.
            auto copyPosition = operations.insert(std::next(it), copy);
            operations.erase(it);
            it = std::next(copyPosition);
        }
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr::PhiFunctions
