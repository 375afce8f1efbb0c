#pragma once
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

// Computes doubles as floats for hosts without float64: every double operation takes its float
// form, and packing or unpacking a double's two words calls a generated conversion function.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::DoubleToFloat {

// Where the lowering gets the ids of the two generated conversion functions: the helper function
// manager's GetOrCreateFunctionId for ConvertDoubleToFloat and ConvertFloatToDouble, which makes
// each function on first request.
class IDoubleConversionFunctions {
public:
    virtual ~IDoubleConversionFunctions() = default;
    // (low word, high word) -> float.
    virtual int32_t GetConvertDoubleToFloatId() = 0;
    // float -> low word and high word as out-arguments.
    virtual int32_t GetConvertFloatToDoubleId() = 0;
};

void RunPass(IDoubleConversionFunctions& functions, IntermediateRepresentation::BasicBlock* block);

// Rewrites the operation at node; returns the node that now stands in its place.
Utils::NodeIterator InsertSoftFloat64(IDoubleConversionFunctions& functions,
                                      IntermediateRepresentation::BasicBlock* block, Utils::NodeIterator node);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::DoubleToFloat
