#pragma once
#include <cstdint>

namespace Ferrow::Graphics::Shader::Translation {

// Where one 32-bit output word goes in the transform-feedback buffers. This system's caller never
// supplies any; the type keeps the transform-feedback queries complete.
struct TransformFeedbackOutput {
    bool Valid = false;
    int32_t Buffer = 0;
    int32_t Offset = 0;
    int32_t Stride = 0;

    constexpr TransformFeedbackOutput() = default;
    constexpr TransformFeedbackOutput(int32_t buffer, int32_t offset, int32_t stride)
        : Valid(true), Buffer(buffer), Offset(offset), Stride(stride) {}

    friend constexpr bool operator==(const TransformFeedbackOutput&, const TransformFeedbackOutput&) = default;
};

} // namespace Ferrow::Graphics::Shader::Translation
