#pragma once
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"
#include "Graphics.Shader/Translation/TransformContext.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

// Adapts texture accesses to the host: integer coordinates and queried sizes follow the render
// scale of 2D textures, gathers may get a coordinate bias, and offsets that are not constants
// are applied to the coordinates by hand.
struct TexturePass {
    static bool IsEnabled(IGpuAccessor& accessor, ShaderStage stage, TargetLanguage target, FeatureFlags usedFeatures);
    static Optimizations::Utils::NodeIterator RunPass(TransformContext& context,
                                                      IntermediateRepresentation::BasicBlock* block,
                                                      Optimizations::Utils::NodeIterator node);
};

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
