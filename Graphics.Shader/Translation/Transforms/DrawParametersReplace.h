#pragma once
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"
#include "Graphics.Shader/Translation/TransformContext.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

// Adds the DrawParameters feature when a vertex shader reads the draw parameters from
// constant buffer 0 (words 400 to 402), so the back end declares them.
struct DrawParametersReplace {
    static bool IsEnabled(IGpuAccessor& accessor, ShaderStage stage, TargetLanguage target, FeatureFlags usedFeatures);
    static Optimizations::Utils::NodeIterator RunPass(TransformContext& context,
                                                      IntermediateRepresentation::BasicBlock* block,
                                                      Optimizations::Utils::NodeIterator node);
    static bool HasConstantBufferDrawParameters(const IntermediateRepresentation::Operation* operation);
};

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
