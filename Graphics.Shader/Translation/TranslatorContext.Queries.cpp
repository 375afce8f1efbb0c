#include "Graphics.Shader/Translation/TranslatorContext.h"

#include "Common/ArenaPool.h"

#include <bit>
#include <utility>

// The fields and queries the IR builder and the emitters read while a translation runs; the
// pipeline that drives the translation is in TranslatorContext.cpp, a layer above them.
namespace Ferrow::Graphics::Shader::Translation {

TranslatorContext::TranslatorContext(std::unique_ptr<Common::Arena> arena, ShaderDefinitions definitions,
                                     IGpuAccessor& gpuAccessor, uint64_t address, int32_t localMemorySize, int32_t size,
                                     Decoders::DecodedProgram program, TranslationOptions options)
    : Definitions(std::move(definitions)),
      GpuAccessor(&gpuAccessor),
      Address(address),
      LocalMemorySize(localMemorySize),
      Size(size),
      Program(std::move(program)),
      Options(options),
      arena_(std::move(arena)),
      irArena_(Common::ArenaPool::Take()) {}

TranslatorContext::~TranslatorContext() {
    // The IR was made after the context's objects and may point at them, not the other way.
    Common::ArenaPool::Give(std::move(irArena_));
    Common::ArenaPool::Give(std::move(arena_));
}

ShaderDefinitions TranslatorContext::GetDefinitions(bool asCompute) const {
    if (asCompute) {
        return ShaderDefinitions(ShaderStage::Compute, 32, 32, 1);
    }
    return Definitions;
}

ResourceReservations TranslatorContext::GetResourceReservations() const {
    IoUsage ioUsage = Program.GetIoUsage();
    if (Definitions.GeometryPassthrough) {
        ioUsage = ioUsage.Combine(PreviousStageOutput);
    }
    // Every translation reserves the vertex-as-compute bindings.
    ResourceReservations reservations(IsTransformFeedbackEmulated(), true);
    reservations.InputSize =
        reservations.FillIoOffsetMap(*GpuAccessor, IntermediateRepresentation::StorageKind::Input, PreviousStageOutput);
    reservations.OutputSize =
        reservations.FillIoOffsetMap(*GpuAccessor, IntermediateRepresentation::StorageKind::Output, ioUsage);
    return reservations;
}

int32_t TranslatorContext::GetDepthRegister() const {
    return std::popcount(static_cast<uint32_t>(Definitions.OmapTargets)) + 1;
}

} // namespace Ferrow::Graphics::Shader::Translation
