/*
 * Replaces the input loads and output accesses of a vertex shader with operations that work in a
 * compute shader. RunPass takes one node at a time: input loads go to RewriteInput, which gets
 * built-in values from the vertex info buffer, the global id and local memory and leaves
 * attributes to AttributeReader, while outputs go to ComputeIo. The replacement of a load writes
 * the same destination, so its users need no change, and the old node is deleted afterwards. The
 * indices in local memory must be stored before the rewritten code reads them.
 */
#include "Graphics.Shader/Translation/Transforms/VertexToCompute.h"

#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/Transforms/ComputeIo.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

namespace {

constexpr int32_t AttributeTextureSet = 2;
constexpr int32_t Attributes = 32;

Operand* C(int32_t value) { return OperandHelper::Constant(value); }

// Sets value only on success, for a constant from 0 up to but not including limit; computed
// operands are refused because the location and component must be known during translation.
bool ConstantIn(const Operand* operand, int32_t limit, int32_t& value) {
    if (operand->Type() != OperandType::Constant || operand->Value() < 0 || operand->Value() >= limit) return false;
    value = operand->Value();
    return true;
}

// Emits the operations that read one component of one attribute location. It keeps references to
// the context and the inserter, so it must not outlive the rewrite of the load it was made for.
class AttributeReader {
public:
    AttributeReader(TransformContext& context, OperationInserter& inserter, int32_t location)
        : context_(context), inserter_(inserter), resources_(*context.ResourceManager), location_(location) {}

    // vertex_offsets[L].x + index * vertex_strides[L].x (+ c), the index at instance rate when
    // vertex_offsets[L].y says so.
    Operand* Element(int32_t component) {
        // Offsets and strides count texels, not bytes: offset 4, stride 3, index 5 and component 2
        // give element 4 + 5 * 3 + 2 = 21.
        Operand* offset =
            ComputeIo::LoadVertexInfoElement(inserter_, resources_, ComputeIo::VertexOffsetsField, location_, 0);
        Operand* stride =
            ComputeIo::LoadVertexInfoElement(inserter_, resources_, ComputeIo::VertexStridesField, location_, 0);
        Operand* instanceRate =
            ComputeIo::LoadVertexInfoElement(inserter_, resources_, ComputeIo::VertexOffsetsField, location_, 1);
        Operand* instanceIndex =
            inserter_.Value(Instruction::Load, StorageKind::LocalMemory, {C(resources_.VertexIndexIrMemoryId())});
        Operand* vertexIndex =
            inserter_.Value(Instruction::Load, StorageKind::LocalMemory, {C(resources_.VertexIndexVrMemoryId())});
        // A nonzero instanceRate picks the instance index, zero the vertex index. Both are loaded
        // beforehand, as the select chooses between values and does not branch.
        Operand* index = inserter_.Value(Instruction::ConditionalSelect, {instanceRate, instanceIndex, vertexIndex});
        Operand* scaled = inserter_.Value(Instruction::Multiply, {index, stride});
        Operand* element = inserter_.Value(Instruction::Add, {offset, scaled});
        if (component == 0) return element;
        return inserter_.Value(Instruction::Add, {element, C(component)});
    }

    // Fetches from the buffer texture of this location, with the element as an integer texel
    // index. There is one destination, so the mask must have a single bit set.
    void Sample(int32_t mask, Operand* element, Operand* dest) {
        int32_t binding = resources_.Reservations().VertexBufferTextureBaseBinding + location_;
        inserter_.Insert(Common::Arena::Current().New<TextureOperation>(
            Instruction::TextureSample, SamplerType::TextureBuffer, TextureFormat::Unknown, TextureFlags::IntCoords,
            AttributeTextureSet, binding, mask, OperandList{dest}, OperandList{element}));
    }

    void Read(int32_t component, Operand* dest) {
        const ShaderDefinitions& definitions = *context_.Definitions;
        // The signed 10-10-10-2 form is packed too, whether or not the plain flag is set.
        if (definitions.IsAttributePacked(location_) || definitions.IsAttributePackedRgb10A2Signed(location_)) {
            ReadPacked(component, dest);
            return;
        }
        // One texel a component.
        Operand* element = Element(component);
        // The first component is written straight to dest, without the stride test that the other
        // components get below.
        if (component == 0) {
            Sample(1, element, dest);
            return;
        }
        Operand* texel = OperandHelper::Local();
        Sample(1, element, texel);
        // A component the attribute does not have has stride 0: 0, or 1 for the fourth, as an
        // integer for integer attributes.
        Operand* present = ComputeIo::LoadVertexInfoElement(inserter_, resources_, ComputeIo::VertexStridesField,
                                                            location_, component);
        // The select copies raw bits, so the default must already have the attribute's type: an
        // integer 1 and a float 1.0 are different bit patterns.
        bool integer = definitions.IsAttributeSint(location_) || definitions.IsAttributeUint(location_);
        Operand* absent = component != 3 ? C(0) : integer ? C(1) : OperandHelper::Constant(1.0f);
        inserter_.Value(Instruction::ConditionalSelect, {present, texel, absent}, dest);
    }

private:
    // Here the whole attribute is one texel, so the element is that of component 0 and the
    // component is picked by the mask instead: component 2 samples with mask 4.
    void ReadPacked(int32_t component, Operand* dest) {
        const ShaderDefinitions& definitions = *context_.Definitions;
        Operand* element = Element(0);
        if (!definitions.IsAttributePackedRgb10A2Signed(location_)) {
            Sample(1 << component, element, dest);
            return;
        }
        // The signed field's bits are sign-extended, then normalized unless the attribute is an
        // integer one.
        Operand* texel = OperandHelper::Local();
        Sample(1 << component, element, texel);
        int32_t bits = component == 3 ? 2 : 10;
        // Moves the field's sign bit up to bit 31 so that the arithmetic shift back copies it
        // downwards. For a 10-bit field the shift is 22: 0x3FF becomes 0xFFC00000 and then -1.
        Operand* high = inserter_.Value(Instruction::ShiftLeft, {texel, C(32 - bits)});
        if (definitions.IsAttributeSint(location_)) {
            inserter_.Value(Instruction::ShiftRightS32, {high, C(32 - bits)}, dest);
            return;
        }
        Operand* value = inserter_.Value(Instruction::ShiftRightS32, {high, C(32 - bits)});
        Operand* asFloat = inserter_.I2f(value);
        float scale = 1.0f / static_cast<float>(1 << (bits - 1));
        inserter_.Value(Instruction::Multiply | Instruction::FP32, {asFloat, OperandHelper::Constant(scale)}, dest);
    }

    TransformContext& context_;
    OperationInserter& inserter_;
    const ResourceManager& resources_;
    int32_t location_;
};

// Returns true once the replacement is in place. The paths that return false do so before
// inserting anything, so the caller can keep the original load as it stands.
bool RewriteInput(TransformContext& context, OperationInserter& inserter, Operation* load) {
    const ResourceManager& resources = *context.ResourceManager;
    IoVariable variable = ComputeIo::VariableOf(load);
    Operand* dest = load->Dest();
    // A load without a destination has nowhere to put a value, and inputs that a compute shader
    // has itself need no replacement.
    if (dest == nullptr || ComputeIo::IsComputeInput(variable)) return false;

    switch (variable) {
    case IoVariable::BaseVertex:
        ComputeIo::LoadVertexInfo(inserter, resources, ComputeIo::VertexCountsField, 2, dest);
        return true;
    case IoVariable::BaseInstance:
        ComputeIo::LoadVertexInfo(inserter, resources, ComputeIo::VertexCountsField, 3, dest);
        return true;
    case IoVariable::VertexId:
    case IoVariable::VertexIndex:
        // The prologue's vertex index already includes the base vertex.
        inserter.Value(Instruction::Load, StorageKind::LocalMemory, {C(resources.VertexIndexVrMemoryId())}, dest);
        return true;
    case IoVariable::InstanceId: ComputeIo::LoadGlobalId(inserter, 1, dest); return true;
    case IoVariable::InstanceIndex: {
        // The instance index is the global id's second component plus the base instance: base 10
        // and id 3 give 13. InstanceId above is the same id without the base.
        Operand* baseInstance = ComputeIo::LoadVertexInfo(inserter, resources, ComputeIo::VertexCountsField, 3);
        Operand* instance = ComputeIo::LoadGlobalId(inserter, 1);
        inserter.Value(Instruction::Add, {baseInstance, instance}, dest);
        return true;
    }
    case IoVariable::UserDefined: {
        int32_t location = 0;
        int32_t component = 0;
        // An attribute load needs exactly three sources, with a constant location below 32 and a
        // constant component below 4; anything else is logged as invalid below and stays in the
        // code.
        if (load->SourcesCount() != 3 || !ConstantIn(load->GetSource(1), Attributes, location) ||
            !ConstantIn(load->GetSource(2), 4, component)) {
            break;
        }
        AttributeReader(context, inserter, location).Read(component, dest);
        return true;
    }
    default: break;
    }
    ComputeIo::LogInvalid(*context.GpuAccessor, true, variable);
    return false;
}

} // namespace

bool VertexToCompute::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage, FeatureFlags usedFeatures) {
    return stage == ShaderStage::Vertex && Common::HasFlag(usedFeatures, FeatureFlags::VtgAsCompute);
}

NodeIterator VertexToCompute::RunPass(TransformContext& context, BasicBlock* block, NodeIterator node) {
    Operation* operation = AsOperation(*node);
    if (operation->Inst() != Instruction::Load && operation->Inst() != Instruction::Store) return node;
    // Made while the node still exists, since it marks the place where the replacement goes.
    OperationInserter inserter(block, node);
    bool rewritten;
    // Only loads are taken from the input storage, but both loads and stores of outputs are
    // rewritten, so an output that is read back follows the same path as one that is written.
    if (operation->Inst() == Instruction::Load && operation->StorageKind() == StorageKind::Input) {
        rewritten = RewriteInput(context, inserter, operation);
    } else if (operation->StorageKind() == StorageKind::Output) {
        rewritten = ComputeIo::RewriteOutput(inserter, *context.ResourceManager, *context.GpuAccessor, operation);
    } else {
        return node;
    }
    if (!rewritten) return node;
    Optimizations::Utils::DeleteNode(block, node);
    // The old node is gone, so its iterator must not be returned. Going on from the last inserted
    // operation also keeps this pass from visiting its own output.
    return inserter.Last();
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
