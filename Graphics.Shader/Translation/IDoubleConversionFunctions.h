#pragma once
#include <cstdint>

namespace Ferrow::Graphics::Shader::Translation {

// Where the lowering of doubles to floats gets the ids of the two generated conversion functions:
// the helper function manager's GetOrCreateFunctionId for ConvertDoubleToFloat and
// ConvertFloatToDouble, which makes each function on first request.
class IDoubleConversionFunctions {
public:
    virtual ~IDoubleConversionFunctions() = default;
    // (low word, high word) -> float.
    virtual int32_t GetConvertDoubleToFloatId() = 0;
    // float -> low word and high word as out-arguments.
    virtual int32_t GetConvertFloatToDoubleId() = 0;
};

} // namespace Ferrow::Graphics::Shader::Translation
