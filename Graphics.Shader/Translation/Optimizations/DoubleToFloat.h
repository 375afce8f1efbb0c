#pragma once
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/Translation/IDoubleConversionFunctions.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

// Computes doubles as floats for hosts without float64: every double operation takes its float
// form, and packing or unpacking a double's two words calls a generated conversion function.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::DoubleToFloat {

void RunPass(IDoubleConversionFunctions& functions, IntermediateRepresentation::BasicBlock* block);

// Rewrites the operation at node; returns the node that now stands in its place.
Utils::NodeIterator InsertSoftFloat64(IDoubleConversionFunctions& functions,
                                      IntermediateRepresentation::BasicBlock* block, Utils::NodeIterator node);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::DoubleToFloat
