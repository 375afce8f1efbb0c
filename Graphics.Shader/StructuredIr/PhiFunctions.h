#pragma once
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

namespace Ferrow::Graphics::Shader::StructuredIr::PhiFunctions {

// Leaves SSA form: each phi becomes a fresh local copied from every source at the end of its
// block (before the block's final control flow) and copied into the phi's destination where the
// phi stood. The structured program then needs no phi.
void Remove(std::span<IntermediateRepresentation::BasicBlock* const> blocks);

} // namespace Ferrow::Graphics::Shader::StructuredIr::PhiFunctions
