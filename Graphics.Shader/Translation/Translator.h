#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/ShaderHeader.h"
#include "Graphics.Shader/Translation/TranslationOptions.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Translation {

// The front half of a translation: definitions, decoding and, later, emission.
class Translator {
public:
    // Reads the program header of a graphics shader (compute shaders have none), decodes the
    // code after it and returns the context that translates it.
    static std::unique_ptr<TranslatorContext> DecodeShader(uint64_t address, IGpuAccessor& gpuAccessor,
                                                           const TranslationOptions& options);

    static ShaderDefinitions CreateComputeDefinitions(IGpuAccessor& gpuAccessor);
    static ShaderDefinitions CreateGraphicsDefinitions(IGpuAccessor& gpuAccessor, const ShaderHeader& header);

    struct TransformFeedbackInfo {
        std::optional<std::vector<TransformFeedbackOutput>> Outputs;
        uint64_t VecMap = 0;
    };
    static TransformFeedbackInfo GetTransformFeedbackOutputs(IGpuAccessor& gpuAccessor);

    static int32_t GetLocalMemorySize(const ShaderHeader& header);
};

} // namespace Ferrow::Graphics::Shader::Translation
