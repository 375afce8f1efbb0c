#pragma once
#include <cstdint>
#include <span>

#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/FeatureFlags.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"

namespace Ferrow::Graphics::Shader::Translation {

class HelperFunctionManager;
class ResourceManager;

// What the optimizer and each transform pass receive for one function. Everything is owned by
// the translation; passes may add to the used features.
struct TransformContext {
    HelperFunctionManager* Hfm;
    std::span<IntermediateRepresentation::BasicBlock* const> Blocks;
    const ShaderDefinitions* Definitions;
    Translation::ResourceManager* ResourceManager;
    IGpuAccessor* GpuAccessor;
    FeatureFlags& UsedFeatures;
    int32_t TargetApi;
    Translation::TargetLanguage TargetLanguage;
    ShaderStage Stage;
};

} // namespace Ferrow::Graphics::Shader::Translation
