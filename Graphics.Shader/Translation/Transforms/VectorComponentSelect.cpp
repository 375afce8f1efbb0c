/*
 * Expands a constant-buffer load whose last index is computed into one load per component, each
 * with a constant index, and picks the wanted value at run time. The new operations go in front of
 * the original load, which then becomes a copy of the chosen value, so code that reads its result
 * stays as it is. Loads that do not fit the pattern pass through untouched.
 */
#include "Graphics.Shader/Translation/Transforms/VectorComponentSelect.h"

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/AggregateType.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

bool VectorComponentSelect::IsEnabled(IGpuAccessor& accessor, ShaderStage, TargetLanguage, FeatureFlags) {
    return accessor.QueryHostNeedsVectorComponentSelect();
}

NodeIterator VectorComponentSelect::RunPass(TransformContext& context, BasicBlock* block, NodeIterator node) {
    Operation* operation = AsOperation(*node);
    // With two sources there is only a binding and a field, so no component index to replace.
    if (operation->Inst() != Instruction::Load || operation->StorageKind() != StorageKind::ConstantBuffer ||
        operation->SourcesCount() <= 2) {
        return node;
    }
    Operand* binding = operation->GetSource(0);
    Operand* field = operation->GetSource(1);
    Operand* index = operation->GetSource(operation->SourcesCount() - 1);
    if (binding->Type() != OperandType::Constant || field->Type() != OperandType::Constant ||
        index->Type() == OperandType::Constant) {
        return node;
    }

    // The number of components comes from the field's declared type, so an unknown binding or a
    // field outside the structure leaves the load alone.
    const auto* buffer = context.ResourceManager->Properties().ConstantBuffers().Find(binding->Value());
    if (buffer == nullptr) return node;
    const auto& fields = buffer->Type.Fields();
    if (field->Value() < 0 || static_cast<size_t>(field->Value()) >= fields.size()) return node;
    AggregateType type = fields[static_cast<size_t>(field->Value())].Type;
    int32_t count = static_cast<int32_t>((type & AggregateType::ElementCountMask)) >>
                    static_cast<int32_t>(AggregateType::ElementCountShift);
    // The type stores the count less one: 3 stands for four components, and 0 means there is
    // nothing to select.
    if (count == 0) return node;
    int32_t components = count + 1;

    auto& arena = Common::Arena::Current();
    auto& operations = block->Operations();
    Operand* selected = nullptr;
    // Component 0 is the starting value and each later component replaces it when the index
    // matches. With index 2 of three, the chain goes v0, v0, v2; an index that matches none, such
    // as 7, yields v0.
    for (int32_t i = 0; i < components; i++) {
        OperandList sources(operation->Sources().begin(), operation->Sources().end());
        sources.back() = OperandHelper::Constant(i);
        Operand* value = OperandHelper::Local();
        operations.insert(node, arena.New<Operation>(Instruction::Load, StorageKind::ConstantBuffer, value, sources));
        if (i == 0) {
            selected = value;
            continue;
        }
        Operand* isComponent = OperandHelper::Local();
        operations.insert(node, arena.New<Operation>(Instruction::CompareEqual, isComponent,
                                                     OperandList{index, OperandHelper::Constant(i)}));
        Operand* select = OperandHelper::Local();
        operations.insert(node, arena.New<Operation>(Instruction::ConditionalSelect, select,
                                                     OperandList{isComponent, value, selected}));
        selected = select;
    }
    operation->TurnInto(Instruction::Copy, selected);
    return node;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
