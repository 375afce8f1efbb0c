#pragma once
#include "Graphics.Shader/StructuredIr/StructuredProgramContext.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// Folds single-use expressions into their users, drops dead assignments and empty if and else
// blocks of the context's current function. In debug mode only the empty blocks go.
class AstOptimizer {
public:
    static void Optimize(StructuredProgramContext& context);

    // Replaces every use of v by e (block conditions, operation sources, assignment sources).
    static void PropagateExpression(AstOperand* v, IAstNode* e);
    static void RemoveEmptyBlocks(AstBlock* mainBlock);
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
