/*
 * Turns bindless accesses whose handle is loaded from a constant buffer at a run-time index into
 * accesses to a fixed-length array of textures. RunPass accepts a load indexed by vector and
 * component, with an optional fixed sampler word; RunPassOgl accepts a particular chain of shifts
 * and an add on slot 2. Both check the whole pattern before they change anything, so an access
 * that does not match keeps its bindless flag. For a match they request the array binding, insert
 * the index arithmetic before the access and put the clamped index in place of the handle.
 */
#include "Graphics.Shader/Translation/Optimizations/BindlessToArray.h"

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// The handle array: 32 entries, the most a bindless access can reach.
constexpr int32_t HandleArrayLength = 32;
// The OpenGL-era array of handles in constant-buffer slot 2.
constexpr int32_t OglHandleArrayLength = 4;

// Inserted operations precede node in call order, so an operand made by one call can feed the
// next.
Operand* InsertBefore(BasicBlock* block, Utils::NodeIterator node, Instruction inst, OperandList sources) {
    Operand* dest = OperandHelper::Local();
    block->Operations().insert(node, Common::Arena::Current().New<Operation>(inst, dest, sources));
    return dest;
}

bool IsLocal(const Operand* operand) { return operand->Type() == OperandType::LocalVariable; }

// A constant-buffer load with run-time vector and component indices, as LDC produces.
bool IsIndexedConstantBufferLoad(const Operation* operation) {
    // The four sources are a constant binding, a constant 0, the vector index and the component
    // index. Both passes rely on the first being constant when they look up its slot.
    return operation != nullptr && operation->Inst() == Instruction::Load &&
           operation->StorageKind() == StorageKind::ConstantBuffer && operation->SourcesCount() == 4 &&
           operation->GetSource(0)->Type() == OperandType::Constant && Utils::IsConstant(operation->GetSource(1), 0);
}

// Gives null when the writer is missing or is another instruction, so RunPassOgl can follow a
// chain one link at a time and stop at the first mismatch.
Operation* WriterOf(const Operand* operand, Instruction inst) {
    Operation* operation = Utils::DefiningOperation(operand);
    return operation != nullptr && operation->Inst() == inst ? operation : nullptr;
}

TextureFlags WithoutBindless(const TextureOperation* texture) { return texture->Flags() & ~TextureFlags::Bindless; }

} // namespace

void BindlessToArray::RunPass(BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor&) {
    auto& operations = block->Operations();
    // A plain increment is enough, because new operations go in before node and node itself stays
    // in the list.
    for (auto node = operations.begin(); node != operations.end(); ++node) {
        TextureOperation* texture = AsTextureOperation(*node);
        if (texture == nullptr || !Common::HasFlag(texture->Flags(), TextureFlags::Bindless)) continue;
        if (texture->SourcesCount() == 0) continue;

        Operand* handle = Utils::FindLastOperation(texture->GetSource(0), block);
        Operation* operation = Utils::DefiningOperation(handle);
        if (operation == nullptr) continue;

        // A sampler handle OR-ed in from a fixed word.
        Operand* samplerWord = nullptr;
        // The fixed sampler word may stand on either side of the OR. If neither arrangement fits,
        // operation is still the OR and the load test below skips the access.
        if (operation->Inst() == Instruction::BitwiseOr && operation->SourcesCount() == 2) {
            Operand* a = Utils::FindLastOperation(operation->GetSource(0), block);
            Operand* b = Utils::FindLastOperation(operation->GetSource(1), block);
            if (a->Type() == OperandType::ConstantBuffer && Utils::DefiningOperation(b) != nullptr) {
                samplerWord = a;
                operation = Utils::DefiningOperation(b);
            } else if (Utils::DefiningOperation(a) != nullptr && b->Type() == OperandType::ConstantBuffer) {
                samplerWord = b;
                operation = Utils::DefiningOperation(a);
            }
        }

        if (!IsIndexedConstantBufferLoad(operation)) continue;
        int32_t slot = 0;
        if (!resourceManager.TryGetConstantBufferSlot(operation->GetSource(0)->Value(), slot)) continue;
        Operand* vector = operation->GetSource(2);
        Operand* component = operation->GetSource(3);
        // Both indices must be locals; an access with a constant vector or component index is left
        // as it is.
        if (!IsLocal(vector) || !IsLocal(component)) continue;

        int32_t handleValue = 0;
        int32_t slotValue = slot;
        if (samplerWord != nullptr) {
            // The texture word field stays 0, the sampler word goes to bits 14 and up, and bit 28
            // marks the two as combined. Sampler word 6 in slot 2 with textures in slot 3 gives
            // the handle 0x10018000 and the slot value 3 | 3 << 16 = 0x30003.
            handleValue = static_cast<int32_t>(static_cast<uint32_t>(samplerWord->GetCbufOffset()) << 14 | 0x10000000u);
            slotValue = slot | (samplerWord->GetCbufSlot() + 1) << 16;
        }
        texture->TurnIntoArray(resourceManager.GetTextureOrImageBinding(texture->Inst(), texture->Type(),
                                                                        texture->Format(), WithoutBindless(texture),
                                                                        slotValue, handleValue, HandleArrayLength));

        // Each 16-byte vector holds two 8-byte handles.
        Operand* vectorTimesTwo =
            InsertBefore(block, node, Instruction::ShiftLeft, {vector, OperandHelper::Constant(1)});
        // Components 0 and 1 belong to the vector's first handle, 2 and 3 to its second. Vector 3,
        // component 2 gives 3 * 2 + 1 = 7.
        Operand* half = InsertBefore(block, node, Instruction::ShiftRightU32, {component, OperandHelper::Constant(1)});
        Operand* index = InsertBefore(block, node, Instruction::Add, {vectorTimesTwo, half});
        // The index is known only at run time, so it is held to the last entry, 31; the unsigned
        // minimum also catches values with the top bit set.
        Operand* clamped =
            InsertBefore(block, node, Instruction::MinimumU32, {index, OperandHelper::Constant(HandleArrayLength - 1)});
        texture->SetSource(0, clamped);
    }
}

// Expects the vector index to come from an add of a run-time offset and a constant, followed by
// two right shifts. The constant says where the array starts and the run-time offset selects the
// entry.
void BindlessToArray::RunPassOgl(BasicBlock* block, ResourceManager& resourceManager) {
    auto& operations = block->Operations();
    for (auto node = operations.begin(); node != operations.end(); ++node) {
        TextureOperation* texture = AsTextureOperation(*node);
        if (texture == nullptr || !Common::HasFlag(texture->Flags(), TextureFlags::Bindless)) continue;
        if (texture->SourcesCount() == 0) continue;

        Operation* load = Utils::DefiningOperation(texture->GetSource(0));
        if (!IsIndexedConstantBufferLoad(load)) continue;
        int32_t slot = 0;
        // An unknown binding and a buffer other than slot 2 are both passed over, so the binding
        // request below can use a literal 2.
        if (!resourceManager.TryGetConstantBufferSlot(load->GetSource(0)->Value(), slot) || slot != 2) continue;
        Operation* shift = WriterOf(load->GetSource(2), Instruction::ShiftRightU32);
        Operation* innerShift = shift == nullptr ? nullptr : WriterOf(shift->GetSource(0), Instruction::ShiftRightU32);
        Operation* add = innerShift == nullptr ? nullptr : WriterOf(innerShift->GetSource(0), Instruction::Add);
        // The constant is looked for as the second operand only; an add with it in front does not
        // match.
        if (add == nullptr || add->SourcesCount() != 2 || add->GetSource(1)->Type() != OperandType::Constant) continue;

        // With x + 64 the array starts at word 64 / 4 = 16, and x = 16 selects entry 16 >> 3 = 2.
        // The index is taken from x, before the add, because the start is already part of the
        // binding.
        int32_t byteOffset = add->GetSource(1)->Value();
        texture->TurnIntoArray(resourceManager.GetTextureOrImageBinding(texture->Inst(), texture->Type(),
                                                                        texture->Format(), WithoutBindless(texture), 2,
                                                                        byteOffset / 4, OglHandleArrayLength));
        // 8 bytes a handle; the offset is a run-time value, so the index is kept inside the array.
        Operand* index =
            InsertBefore(block, node, Instruction::ShiftRightU32, {add->GetSource(0), OperandHelper::Constant(3)});
        Operand* clamped = InsertBefore(block, node, Instruction::MinimumU32,
                                        {index, OperandHelper::Constant(OglHandleArrayLength - 1)});
        texture->SetSource(0, clamped);
    }
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
