#pragma once
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"
#include "Graphics.Shader/Translation/TransformContext.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

// A vertex shader run as a compute shader: attributes are read from the vertex buffers' buffer
// textures as vb_info describes them, and the outputs go to the invocation's record, which the
// epilogue copies to the vertex output buffer.
struct VertexToCompute {
    static bool IsEnabled(IGpuAccessor& accessor, ShaderStage stage, TargetLanguage target, FeatureFlags usedFeatures);
    static Optimizations::Utils::NodeIterator RunPass(TransformContext& context,
                                                      IntermediateRepresentation::BasicBlock* block,
                                                      Optimizations::Utils::NodeIterator node);
};

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
