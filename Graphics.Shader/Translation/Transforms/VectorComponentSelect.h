#pragma once
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"
#include "Graphics.Shader/Translation/TransformContext.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

// Replaces a constant-buffer load with a computed component index by loads of every
// component and a chain of selects, for hosts that cannot index vector components.
struct VectorComponentSelect {
    static bool IsEnabled(IGpuAccessor& accessor, ShaderStage stage, TargetLanguage target, FeatureFlags usedFeatures);
    static Optimizations::Utils::NodeIterator RunPass(TransformContext& context,
                                                      IntermediateRepresentation::BasicBlock* block,
                                                      Optimizations::Utils::NodeIterator node);
};

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
