#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Graphics.Shader/Decoders/Block.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/ShaderHeader.h"
#include "Graphics.Shader/Translation/TranslationOptions.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Translation {

class EmitterContext;
class ResourceManager;

// The front half of a translation: definitions, decoding and emission of IR.
class Translator {
public:
    // The IR of one function in emission order.
    struct FunctionCode {
        std::vector<IntermediateRepresentation::Operation*> Code;
    };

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

    // Lets the known-function matcher mark the program's functions, numbers the regular ones by
    // address and emits each of them; the entry function is function 0. When asked, the entry
    // function first puts default values into the shader's outputs, and initializationOperations
    // gets the number of operations up to there, the prologue included.
    static std::vector<FunctionCode> EmitShader(TranslatorContext& context, ResourceManager& resourceManager,
                                                Decoders::DecodedProgram& program, bool vertexAsCompute,
                                                bool initializeOutputs, int32_t& initializationOperations);

    // Emits the instructions of one block. Guard predicates are applied here, not by the emitters.
    static void EmitOps(EmitterContext& context, const Decoders::Block& block);

    static void EmitOutputsInitialization(EmitterContext& context, const AttributeUsage& attributeUsage,
                                          IGpuAccessor& gpuAccessor, ShaderStage stage);
    static void InitializeVertexOutputs(EmitterContext& context);
    static void InitializeOutputComponent(EmitterContext& context, int32_t location, int32_t component,
                                          bool isPerPatch);
};

} // namespace Ferrow::Graphics::Shader::Translation
