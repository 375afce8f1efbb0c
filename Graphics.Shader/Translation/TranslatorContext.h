#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/ShaderProgram.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/IoUsage.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/TranslationOptions.h"

namespace Ferrow::Graphics::Shader::Translation {

class ResourceManager;

// One decoded shader, ready to be translated. It owns the arena that holds the decoded
// program and everything the translation makes later, and a second one for the IR, which goes
// as soon as the structured program is built: the back end runs without it.
class TranslatorContext {
public:
    TranslatorContext(std::unique_ptr<Common::Arena> arena, ShaderDefinitions definitions, IGpuAccessor& gpuAccessor,
                      uint64_t address, int32_t localMemorySize, int32_t size, Decoders::DecodedProgram program,
                      TranslationOptions options);

    // The arena goes back to the pool for the next translation, emptied.
    ~TranslatorContext();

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
    // Where emission and the passes make the IR: its own arena until the structured program is
    // built, the context's arena after.
    Common::Arena& IrArena() { return irArena_ != nullptr ? *irArena_ : *arena_; }

    // The definitions, or compute definitions of a 32 x 32 x 1 workgroup when run as compute.
    ShaderDefinitions GetDefinitions(bool asCompute) const;

    // The bindings reserved ahead of the resource manager and the vertex record layout of the
    // inputs (as the previous stage writes them) and of the outputs.
    ResourceReservations GetResourceReservations() const;

    // The general register that holds a fragment shader's depth output.
    int32_t GetDepthRegister() const;

    // Emits, optimises and generates the whole shader. As compute, a vertex or geometry shader
    // becomes a compute shader. Call once: the IR and the resource manager stay in the arena.
    ShaderProgram Translate(bool asCompute);

    // The back half from the emitted operations of every function, entry first.
    ShaderProgram Translate(std::span<const std::vector<IntermediateRepresentation::Operation*>> code,
                            ResourceManager& resourceManager, FeatureFlags usedFeatures, uint8_t clipDistancesWritten,
                            bool asCompute);

    // Structures the functions and runs the back end of the options' language.
    ShaderProgram Generate(std::span<IntermediateRepresentation::Function* const> functions,
                           const AttributeUsage& attributeUsage, const ShaderDefinitions& definitions,
                           const ShaderDefinitions& originalDefinitions, ResourceManager& resourceManager,
                           FeatureFlags usedFeatures, uint8_t clipDistancesWritten);

    // A resource manager in the arena, with the buffers and textures that the generated code
    // needs besides the game's own already declared.
    ResourceManager& CreateResourceManager(bool asCompute);

    // Transform feedback is refused when a shader is decoded, so it is never emulated.
    bool IsTransformFeedbackEmulated() const { return false; }

private:
    std::unique_ptr<Common::Arena> arena_;
    std::unique_ptr<Common::Arena> irArena_;
};

} // namespace Ferrow::Graphics::Shader::Translation
