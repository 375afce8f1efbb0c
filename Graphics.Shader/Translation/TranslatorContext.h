#pragma once
#include <cstdint>
#include <memory>

#include "Common/Arena.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/Translation/IoUsage.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/TranslationOptions.h"

namespace Ferrow::Graphics::Shader::Translation {

// One decoded shader, ready to be translated. It owns the arena that holds the decoded
// program and everything the translation makes later.
class TranslatorContext {
public:
    TranslatorContext(std::unique_ptr<Common::Arena> arena, ShaderDefinitions definitions, IGpuAccessor& gpuAccessor,
                      uint64_t address, int32_t localMemorySize, int32_t size, Decoders::DecodedProgram program,
                      TranslationOptions options);

    TranslatorContext(const TranslatorContext&) = delete;
    TranslatorContext& operator=(const TranslatorContext&) = delete;

    ShaderDefinitions Definitions;
    IGpuAccessor* GpuAccessor;
    // Where the shader (its header, for graphics) starts.
    uint64_t Address;
    int32_t LocalMemorySize;
    // Code size in bytes, the header included.
    int32_t Size;
    Decoders::DecodedProgram Program;
    // The previous stage is taken to write every user location and nothing else.
    IoUsage PreviousStageOutput{FeatureFlags::None, 0, 0xFFFFFFFFu};
    TranslationOptions Options;

    Common::Arena& Arena() { return *arena_; }

    // The definitions, or compute definitions of a 32 x 32 x 1 workgroup when run as compute.
    ShaderDefinitions GetDefinitions(bool asCompute) const;

    // The bindings reserved ahead of the resource manager and the vertex record layout of the
    // inputs (as the previous stage writes them) and of the outputs.
    ResourceReservations GetResourceReservations() const;

    // The general register that holds a fragment shader's depth output.
    int32_t GetDepthRegister() const;

    // Transform feedback is refused when a shader is decoded, so it is never emulated.
    bool IsTransformFeedbackEmulated() const { return false; }

private:
    std::unique_ptr<Common::Arena> arena_;
};

} // namespace Ferrow::Graphics::Shader::Translation
