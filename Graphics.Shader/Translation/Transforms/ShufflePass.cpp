/*
 * Replaces the four shuffle instructions with calls to helper functions requested for the host's
 * subgroup size. An instruction is first mapped to a helper name; then the call takes the
 * shuffle's first dest as its result and receives the second dest, the validity flag, as its last
 * argument. The pass depends on the shuffle feature flag alone, not on stage or target.
 */
#include "Graphics.Shader/Translation/Transforms/ShufflePass.h"

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

namespace {

// On false the name is left unset, so callers may read it only after true.
bool TryGetHelperName(Instruction inst, HelperFunctionName& name) {
    switch (inst) {
    case Instruction::Shuffle: name = HelperFunctionName::Shuffle; return true;
    case Instruction::ShuffleDown: name = HelperFunctionName::ShuffleDown; return true;
    case Instruction::ShuffleUp: name = HelperFunctionName::ShuffleUp; return true;
    case Instruction::ShuffleXor: name = HelperFunctionName::ShuffleXor; return true;
    default: return false;
    }
}

} // namespace

bool ShufflePass::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags usedFeatures) {
    return Common::HasFlag(usedFeatures, FeatureFlags::Shuffle);
}

NodeIterator ShufflePass::RunPass(TransformContext& context, BasicBlock* block, NodeIterator node) {
    Operation* operation = AsOperation(*node);
    HelperFunctionName name;
    if (!TryGetHelperName(operation->Inst(), name)) return node;
    // Guards the fixed positions read below; a shuffle of another shape stays in the block
    // unchanged.
    if (operation->SourcesCount() != 3 || operation->DestsCount() != 2) return node;

    int32_t id = context.Hfm->GetOrCreateShuffleFunctionId(name, context.GpuAccessor->QueryHostSubgroupSize());

    // Both dests are fetched before SetDest detaches the shuffle from its result, which the call
    // then defines.
    Operand* result = operation->GetDest(0);
    Operand* inRange = operation->GetDest(1);
    operation->SetDest(nullptr);
    // The in-range flag is the callee's output argument.
    Operation* call =
        Common::Arena::Current().New<Operation>(Instruction::Call, result,
                                                OperandList{OperandHelper::Constant(id), operation->GetSource(0),
                                                            operation->GetSource(1), operation->GetSource(2), inRange});
    NodeIterator callNode = block->Operations().insert(node, call);
    Optimizations::Utils::DeleteNode(block, node);
    return callNode;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
