/*
 * Turns input and output accesses into the loads and stores that vertex and geometry stages need
 * when run as compute. RewriteOutput asks TryGetOffset for the word offset reserved for the
 * variable, then emits an access to local memory at that offset, or logs the variable and reports
 * failure. The other helpers build loads from the vertex information constant buffer and of the
 * invocation's id. New operations go through the caller's inserter, which fixes where they land.
 */
#include "Graphics.Shader/Translation/Transforms/ComputeIo.h"

#include <string>

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;

namespace {

// Leaves value untouched on failure, and accepts a null operand as simply not constant.
bool ConstantValue(const Operand* operand, int32_t& value) {
    if (operand == nullptr || operand->Type() != OperandType::Constant) return false;
    value = operand->Value();
    return true;
}

Operand* C(int32_t value) { return OperandHelper::Constant(value); }

} // namespace

// Builds the key under which the offset was reserved and looks it up. The kind comes from the
// caller, not from the operation, and offset is written only on success.
bool ComputeIo::TryGetOffset(const ResourceReservations& reservations, const Operation* operation, StorageKind kind,
                             int32_t& offset) {
    bool store = operation->Inst() == Instruction::Store;
    // The last address source: a store's value follows it.
    int32_t addressCount = operation->SourcesCount() - (store ? 1 : 0);
    // Without this subtraction a store's value would be taken for its component. A user-defined
    // store with sources {variable, location, component, value} has 4 sources, so addressCount is
    // 3 and the component is source 2.
    int32_t variableValue = 0;
    if (addressCount < 1 || !ConstantValue(operation->GetSource(0), variableValue)) return false;
    auto variable = static_cast<IoVariable>(variableValue);

    int32_t location = 0;
    int32_t component = 0;
    // The component is read from the end of the address, so any index between location and
    // component is skipped and need not be constant. Variables outside these two branches keep
    // location 0 and component 0 in their key.
    if (variable == IoVariable::UserDefined) {
        if (addressCount < 3 || !ConstantValue(operation->GetSource(1), location) ||
            !ConstantValue(operation->GetSource(addressCount - 1), component)) {
            return false;
        }
    } else if (variable == IoVariable::Position || variable == IoVariable::ClipDistance) {
        if (addressCount < 2 || !ConstantValue(operation->GetSource(addressCount - 1), component)) return false;
    }
    const int32_t* found = reservations.IoOffsets.Find(StructuredIr::IoDefinition{kind, variable, location, component});
    if (found == nullptr) return false;
    offset = *found;
    return true;
}

Operand* ComputeIo::LoadVertexInfo(OperationInserter& inserter, const ResourceManager& resources, int32_t field,
                                   int32_t component, Operand* dest) {
    int32_t binding = resources.Reservations().VertexInfoConstantBufferBinding;
    return inserter.Value(Instruction::Load, StorageKind::ConstantBuffer, {C(binding), C(field), C(component)}, dest);
}

// Array fields take one more index than LoadVertexInfo uses: the element comes between the field
// and the component.
Operand* ComputeIo::LoadVertexInfoElement(OperationInserter& inserter, const ResourceManager& resources, int32_t field,
                                          int32_t element, int32_t component) {
    int32_t binding = resources.Reservations().VertexInfoConstantBufferBinding;
    return inserter.Value(Instruction::Load, StorageKind::ConstantBuffer,
                          {C(binding), C(field), C(element), C(component)});
}

Operand* ComputeIo::LoadGlobalId(OperationInserter& inserter, int32_t component, Operand* dest) {
    return inserter.Value(Instruction::Load, StorageKind::Input,
                          {C(Common::ToUnderlying(IoVariable::GlobalId)), C(component)}, dest);
}

bool ComputeIo::IsComputeInput(IoVariable variable) {
    switch (variable) {
    case IoVariable::GlobalId:
    case IoVariable::SubgroupEqMask:
    case IoVariable::SubgroupGeMask:
    case IoVariable::SubgroupGtMask:
    case IoVariable::SubgroupLaneId:
    case IoVariable::SubgroupLeMask:
    case IoVariable::SubgroupLtMask: return true;
    default: return false;
    }
}

// The source count is checked first because an operation without sources has no source 0 to read.
IoVariable ComputeIo::VariableOf(const Operation* operation) {
    int32_t value = 0;
    if (operation->SourcesCount() == 0 || !ConstantValue(operation->GetSource(0), value)) return IoVariable::Invalid;
    return static_cast<IoVariable>(value);
}

void ComputeIo::LogInvalid(IGpuAccessor& accessor, bool input, IoVariable variable) {
    accessor.Log(std::string(input ? "Invalid input \"" : "Invalid output \"") + Common::ToString(variable) + "\".");
}

// On failure nothing is inserted. On success the replacement is added but the original operation
// stays in its block, so removing it is left to the caller.
bool ComputeIo::RewriteOutput(OperationInserter& inserter, const ResourceManager& resources, IGpuAccessor& accessor,
                              Operation* operation) {
    int32_t offset = 0;
    if (!TryGetOffset(resources.Reservations(), operation, StorageKind::Output, offset)) {
        LogInvalid(accessor, false, VariableOf(operation));
        return false;
    }
    int32_t memory = resources.VertexDataMemoryId();
    // Reusing the original destination lets later readers of the loaded value stay unchanged. Any
    // operation other than Load is handled as a store, with its last source as the value, so
    // callers must pass only loads and stores.
    if (operation->Inst() == Instruction::Load) {
        inserter.Value(Instruction::Load, StorageKind::LocalMemory, {C(memory), C(offset)}, operation->Dest());
    } else {
        Operand* value = operation->GetSource(operation->SourcesCount() - 1);
        inserter.Store(StorageKind::LocalMemory, {C(memory), C(offset), value});
    }
    return true;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
