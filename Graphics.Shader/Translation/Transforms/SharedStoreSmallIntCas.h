#pragma once
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"
#include "Graphics.Shader/Translation/TransformContext.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

// Turns 8- and 16-bit shared-memory stores into calls of a compare-and-swap loop on the
// containing word: the host has no sub-word shared stores.
struct SharedStoreSmallIntCas {
    static bool IsEnabled(IGpuAccessor& accessor, ShaderStage stage, TargetLanguage target, FeatureFlags usedFeatures);
    static Optimizations::Utils::NodeIterator RunPass(TransformContext& context,
                                                      IntermediateRepresentation::BasicBlock* block,
                                                      Optimizations::Utils::NodeIterator node);
};

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
