/*
 * Sends the halves given to a pack directly to the unpacks that read it, leaving the pack itself
 * in place for the caller to remove once unread.
 */
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"

// A half unpacked from a pack of two halves is the packed half itself.
namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

bool Optimizer::PropagatePack(Operation* packOp) {
    if (packOp->SourcesCount() < 2) return false;
    Operand* dest = packOp->Dest();
    Operand* lo = packOp->GetSource(0);
    Operand* hi = packOp->GetSource(1);
    bool changed = false;
    Utils::UseSnapshot uses;
    // TurnInto changes what an unpack reads, and with it the uses of dest, so the loop walks a
    // copy.
    Utils::TakeUses(dest, uses);
    for (INode* use : uses) {
        Operation* unpack = AsOperation(use);
        if (unpack == nullptr || unpack->Inst() != Instruction::UnpackHalf2x16) continue;
        if (unpack->SourcesCount() < 1 || unpack->GetSource(0) != dest) continue;
        unpack->TurnInto(Instruction::Copy, unpack->Index() == 1 ? hi : lo);
        changed = true;
    }
    return changed;
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
