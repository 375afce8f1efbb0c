#pragma once
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/TransformContext.h"

// The driver of the per-function transform passes. A pass is a struct with two static members:
//   static bool IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags usedFeatures);
//   static Utils::NodeIterator RunPass(TransformContext&, BasicBlock*, Utils::NodeIterator node);
// RunPass gets a node holding an Operation and returns the node after which the walk goes on.
namespace Ferrow::Graphics::Shader::Translation::Transforms::TransformPasses {

template <class Pass>
void RunPass(TransformContext& context) {
    if (!Pass::IsEnabled(*context.GpuAccessor, context.Stage, context.TargetLanguage, context.UsedFeatures)) return;
    for (IntermediateRepresentation::BasicBlock* block : context.Blocks) {
        auto& operations = block->Operations();
        // Nodes a pass inserts after the returned node are visited too; those before it are not.
        for (auto node = operations.begin(); node != operations.end(); ++node) {
            if (IntermediateRepresentation::AsOperation(*node) != nullptr) node = Pass::RunPass(context, block, node);
        }
    }
}

// Every transform of the function, in their fixed order.
void RunPasses(TransformContext& context);

} // namespace Ferrow::Graphics::Shader::Translation::Transforms::TransformPasses
