#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"

// Copies and phis whose sources all agree: their readers read the source instead.
namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

void Optimizer::PropagateCopy(Operation* copyOp) { Utils::ReplaceUses(copyOp->Dest(), copyOp->GetSource(0)); }

bool Optimizer::PropagatePhi(PhiNode* phi) {
    if (phi->SourcesCount() == 0 || !Utils::AreAllSourcesTheSameOperand(phi)) return false;
    if (phi->Dest() != nullptr) Utils::ReplaceUses(phi->Dest(), phi->GetSource(0));
    return true;
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
