/*
 * Replaces a Store to 8-bit or 16-bit shared memory with a call to a helper chosen by width and
 * memory id. Other stores and shared loads pass through untouched. The call is inserted before the
 * store, which is then deleted, and the call's node is returned in its place.
 */
#include "Graphics.Shader/Translation/Transforms/SharedStoreSmallIntCas.h"

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

bool SharedStoreSmallIntCas::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage, FeatureFlags usedFeatures) {
    return stage == ShaderStage::Compute && Common::HasFlag(usedFeatures, FeatureFlags::SharedMemory);
}

NodeIterator SharedStoreSmallIntCas::RunPass(TransformContext& context, BasicBlock* block, NodeIterator node) {
    const Operation* operation = AsOperation(*node);
    StorageKind kind = operation->StorageKind();
    if (operation->Inst() != Instruction::Store ||
        (kind != StorageKind::SharedMemory8 && kind != StorageKind::SharedMemory16)) {
        return node;
    }
    // Checked before anything is inserted, so a failure leaves the block as it was.
    if (operation->SourcesCount() < 3) throw Common::IndexOutOfRangeException();

    Operand* memoryId = operation->GetSource(0);
    HelperFunctionName name =
        kind == StorageKind::SharedMemory8 ? HelperFunctionName::SharedStore8 : HelperFunctionName::SharedStore16;
    // The id is read from the operand at translation time, hence its absence from the call's
    // sources.
    int32_t id = context.Hfm->GetOrCreateFunctionId(name, memoryId->Value());

    // The dest is null because a store yields nothing to read.
    Operation* call = Common::Arena::Current().New<Operation>(
        Instruction::Call, nullptr,
        OperandList{OperandHelper::Constant(id), operation->GetSource(1), operation->GetSource(2)});
    NodeIterator callNode = block->Operations().insert(node, call);
    Optimizations::Utils::DeleteNode(block, node);
    return callNode;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
