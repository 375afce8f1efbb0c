/*
 * Replaces AtomicMinS32 and AtomicMaxS32 on shared memory with a call to a helper function
 * obtained from the function manager. The call goes in front of the atomic, takes over its dest
 * and becomes the node the walk continues from. The pass runs for compute shaders that use shared
 * memory when the target is not SPIR-V.
 */
#include "Graphics.Shader/Translation/Transforms/SharedAtomicSignedCas.h"

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

bool SharedAtomicSignedCas::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage target,
                                      FeatureFlags usedFeatures) {
    return target != TargetLanguage::Spirv && stage == ShaderStage::Compute &&
           Common::HasFlag(usedFeatures, FeatureFlags::SharedMemory);
}

NodeIterator SharedAtomicSignedCas::RunPass(TransformContext& context, BasicBlock* block, NodeIterator node) {
    Operation* operation = AsOperation(*node);
    bool isMax = operation->Inst() == Instruction::AtomicMaxS32;
    if ((!isMax && operation->Inst() != Instruction::AtomicMinS32) ||
        operation->StorageKind() != StorageKind::SharedMemory) {
        return node;
    }
    // Sources 0 to 2 are read below, so a shorter list stops here with an exception.
    if (operation->SourcesCount() < 3) throw Common::IndexOutOfRangeException();

    HelperFunctionName name = isMax ? HelperFunctionName::SharedAtomicMaxS32 : HelperFunctionName::SharedAtomicMinS32;
    // The memory's id goes into the choice of helper, so the call itself passes just the two
    // remaining sources.
    int32_t id = context.Hfm->GetOrCreateFunctionId(name, operation->GetSource(0)->Value());

    Operand* dest = operation->Dest();
    Operation* call = Common::Arena::Current().New<Operation>(
        Instruction::Call, dest,
        OperandList{OperandHelper::Constant(id), operation->GetSource(1), operation->GetSource(2)});
    NodeIterator callNode = block->Operations().insert(node, call);
    Optimizations::Utils::DeleteNode(block, node);
    return callNode;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
