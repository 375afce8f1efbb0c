#pragma once
#include <span>

#include "Graphics.Shader/StructuredIr/GotoStatement.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// Removes the gotos of one function: each is moved through the tree until it is a sibling of
// its label, then the statements it skips are wrapped in an if (forward) or a do-while
// (backward) on the goto temp. Blocks it crosses test the temp too, so control flow is kept.
class GotoElimination {
public:
    // Processes the gotos from the last recorded to the first.
    static void Eliminate(std::span<GotoStatement> gotos);
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
