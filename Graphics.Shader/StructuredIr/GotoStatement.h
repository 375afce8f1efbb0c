#pragma once
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A branch that did not nest, kept while a function is structured. The jump is taken when the
// target block's goto temp (the destination of Label) is true.
struct GotoStatement {
    // The Branch, BranchIfTrue or BranchIfFalse left at the branch site, without sources.
    AstOperation* Goto;
    // The reset of the goto temp at the target: temp = false.
    AstAssignment* Label;
    // A backward jump.
    bool IsLoop;

    IAstNode* Condition() const { return Label->Destination(); }
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
