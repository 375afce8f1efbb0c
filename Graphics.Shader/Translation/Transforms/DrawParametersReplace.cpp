/*
 * Scans a vertex shader's operations for constant buffer operands holding draw parameters and
 * records the matching feature flag. IsEnabled limits the pass to the vertex stage, and RunPass
 * then tests one node at a time.
 */
#include "Graphics.Shader/Translation/Transforms/DrawParametersReplace.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

bool DrawParametersReplace::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage, FeatureFlags) {
    return stage == ShaderStage::Vertex;
}

// Changes no IR: the same node is returned, and setting the flag again on later matches has no
// further effect.
NodeIterator DrawParametersReplace::RunPass(TransformContext& context, BasicBlock*, NodeIterator node) {
    if (HasConstantBufferDrawParameters(AsOperation(*node))) context.UsedFeatures |= FeatureFlags::DrawParameters;
    return node;
}

// One matching source is enough. Slot 0 word 401 matches, while slot 0 word 403 and slot 1 word
// 401 do not.
bool DrawParametersReplace::HasConstantBufferDrawParameters(const Operation* operation) {
    for (const Operand* source : operation->Sources()) {
        if (source == nullptr || source->Type() != OperandType::ConstantBuffer) continue;
        // Base vertex, base instance and draw index sit in words 400 to 402 of slot 0.
        int32_t word = source->GetCbufOffset();
        if (source->GetCbufSlot() == 0 && word >= 400 && word <= 402) return true;
    }
    return false;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
