#include "Graphics.Shader/Translation/EmitterContextInsts.h"

#include <bit>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"

namespace Ferrow::Graphics::Shader::Translation::EmitterContextInsts {

using IntermediateRepresentation::OperandList;
using IntermediateRepresentation::OperandListView;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::Operation;
using IntermediateRepresentation::TextureOperation;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

Operand* Const(int32_t value) { return OperandHelper::Constant(value); }

Operation* AppendNew(EmitterContext& context, Operation* operation) {
    context.Append(operation);
    return operation;
}

// One operation with a new local destination, returned.
Operand* Value(EmitterContext& context, Instruction inst, OperandListView sources) {
    Operand* dest = OperandHelper::Local();
    AppendNew(context, Common::Arena::Current().New<Operation>(inst, dest, sources));
    return dest;
}

Operand* ValueAt(EmitterContext& context, Instruction inst, int32_t index, OperandListView sources) {
    Operand* dest = OperandHelper::Local();
    Operand* dests[] = {dest};
    AppendNew(context, Common::Arena::Current().New<Operation>(inst, index, OperandListView(dests), sources));
    return dest;
}

// A load or atomic of a storage kind, with a new local destination.
Operand* Memory(EmitterContext& context, Instruction inst, StorageKind kind, OperandListView sources) {
    Operand* dest = OperandHelper::Local();
    AppendNew(context, Common::Arena::Current().New<Operation>(inst, kind, dest, sources));
    return dest;
}

Operand* StoreOp(EmitterContext& context, StorageKind kind, OperandListView sources) {
    AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Store, kind, nullptr, sources));
    return nullptr;
}

// The IO variable, then the array index when there is one, then the rest.
OperandList IoSources(IoVariable io, Operand* arrayIndex, std::initializer_list<Operand*> rest) {
    OperandList sources{Const(static_cast<int32_t>(io))};
    if (arrayIndex != nullptr) sources.push_back(arrayIndex);
    sources.insert(sources.end(), rest.begin(), rest.end());
    return sources;
}

void Texture(EmitterContext& context, Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags,
             SetBindingPair binding, int32_t index, OperandList dests, std::span<Operand* const> sources) {
    AppendNew(context, Common::Arena::Current().New<TextureOperation>(
                           inst, type, format, flags, binding.SetIndex, binding.Binding, index, std::move(dests),
                           OperandList(sources.begin(), sources.end())));
}

OperandPair ShuffleOp(EmitterContext& context, Instruction inst, Operand* value, Operand* index, Operand* mask) {
    OperandPair dests{OperandHelper::Local(), OperandHelper::Local()};
    return context.Add(inst, dests, {value, index, mask});
}

} // namespace

Operand* BitCount(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::BitCount, {a});
}

Operand* BitfieldReverse(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::BitfieldReverse, {a});
}

Operand* BitwiseNot(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::BitwiseNot, {a});
}

Operand* Copy(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::Copy, {a});
}

Operand* FP32ConvertToFP64(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertFP32ToFP64, {a});
}

Operand* FP32ConvertToS32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertFP32ToS32, {a});
}

Operand* FP32ConvertToU32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertFP32ToU32, {a});
}

Operand* FP64ConvertToFP32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertFP64ToFP32, {a});
}

Operand* FP64ConvertToS32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertFP64ToS32, {a});
}

Operand* FP64ConvertToU32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertFP64ToU32, {a});
}

Operand* FindLSB(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::FindLSB, {a});
}

Operand* FindMSBS32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::FindMSBS32, {a});
}

Operand* FindMSBU32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::FindMSBU32, {a});
}

Operand* IAbsolute(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::Absolute, {a});
}

Operand* IConvertS32ToFP32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertS32ToFP32, {a});
}

Operand* IConvertS32ToFP64(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertS32ToFP64, {a});
}

Operand* IConvertU32ToFP32(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertU32ToFP32, {a});
}

Operand* IConvertU32ToFP64(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ConvertU32ToFP64, {a});
}

Operand* INegate(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::Negate, {a});
}

Operand* VoteAll(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::VoteAll, {a});
}

Operand* VoteAllEqual(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::VoteAllEqual, {a});
}

Operand* VoteAny(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::VoteAny, {a});
}

Operand* BitwiseAnd(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::BitwiseAnd, {a, b});
}
Operand* BitwiseExclusiveOr(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::BitwiseExclusiveOr, {a, b});
}
Operand* BitwiseOr(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::BitwiseOr, {a, b});
}
Operand* IAdd(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::Add, {a, b});
}
Operand* ICompareEqual(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareEqual, {a, b});
}
Operand* ICompareGreater(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareGreater, {a, b});
}
Operand* ICompareGreaterOrEqual(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareGreaterOrEqual, {a, b});
}
Operand* ICompareGreaterOrEqualUnsigned(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareGreaterOrEqualU32, {a, b});
}
Operand* ICompareGreaterUnsigned(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareGreaterU32, {a, b});
}
Operand* ICompareLess(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareLess, {a, b});
}
Operand* ICompareLessOrEqual(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareLessOrEqual, {a, b});
}
Operand* ICompareLessOrEqualUnsigned(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareLessOrEqualU32, {a, b});
}
Operand* ICompareLessUnsigned(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareLessU32, {a, b});
}
Operand* ICompareNotEqual(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::CompareNotEqual, {a, b});
}
Operand* IMaximumS32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::Maximum, {a, b});
}
Operand* IMaximumU32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::MaximumU32, {a, b});
}
Operand* IMinimumS32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::Minimum, {a, b});
}
Operand* IMinimumU32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::MinimumU32, {a, b});
}
Operand* IMultiply(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::Multiply, {a, b});
}
Operand* ISubtract(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::Subtract, {a, b});
}
Operand* MultiplyHighS32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::MultiplyHighS32, {a, b});
}
Operand* MultiplyHighU32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::MultiplyHighU32, {a, b});
}
Operand* ShiftLeft(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::ShiftLeft, {a, b});
}
Operand* ShiftRightS32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::ShiftRightS32, {a, b});
}
Operand* ShiftRightU32(EmitterContext& context, Operand* a, Operand* b) {
    return Value(context, Instruction::ShiftRightU32, {a, b});
}

Operand* BitfieldExtractS32(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    return Value(context, Instruction::BitfieldExtractS32, {a, b, c});
}
Operand* BitfieldExtractU32(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    return Value(context, Instruction::BitfieldExtractU32, {a, b, c});
}
Operand* IClampS32(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    return Value(context, Instruction::Clamp, {a, b, c});
}
Operand* IClampU32(EmitterContext& context, Operand* a, Operand* b, Operand* c) {
    return Value(context, Instruction::ClampU32, {a, b, c});
}

Operand* FPAbsolute(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::Absolute | fpType, {a});
}
Operand* FPCeiling(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::Ceiling | fpType, {a});
}
Operand* FPFloor(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::Floor | fpType, {a});
}
Operand* FPNegate(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::Negate | fpType, {a});
}
Operand* FPReciprocalSquareRoot(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::ReciprocalSquareRoot | fpType, {a});
}
Operand* FPRound(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::Round | fpType, {a});
}
Operand* FPTruncate(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::Truncate | fpType, {a});
}
Operand* IsNan(EmitterContext& context, Operand* a, Instruction fpType) {
    return Value(context, Instruction::IsNan | fpType, {a});
}

Operand* FPAdd(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::Add | fpType, {a, b});
}
Operand* FPCompareEqual(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::CompareEqual | fpType, {a, b});
}
Operand* FPCompareLess(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::CompareLess | fpType, {a, b});
}
Operand* FPDivide(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::Divide | fpType, {a, b});
}
Operand* FPMaximum(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::Maximum | fpType, {a, b});
}
Operand* FPMinimum(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::Minimum | fpType, {a, b});
}
Operand* FPModulo(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::Modulo | fpType, {a, b});
}
Operand* FPMultiply(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::Multiply | fpType, {a, b});
}
Operand* FPSubtract(EmitterContext& context, Operand* a, Operand* b, Instruction fpType) {
    return Value(context, Instruction::Subtract | fpType, {a, b});
}

Operand* FPCosine(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::Cosine | Instruction::FP32, {a});
}
Operand* FPExponentB2(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::ExponentB2 | Instruction::FP32, {a});
}
Operand* FPLogarithmB2(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::LogarithmB2 | Instruction::FP32, {a});
}
Operand* FPSine(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::Sine | Instruction::FP32, {a});
}
Operand* FPSquareRoot(EmitterContext& context, Operand* a) {
    return Value(context, Instruction::SquareRoot | Instruction::FP32, {a});
}

Operand* AtomicAdd(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicAdd, kind, {a, b, c});
}
Operand* AtomicAnd(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicAnd, kind, {a, b, c});
}
Operand* AtomicMaxS32(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicMaxS32, kind, {a, b, c});
}
Operand* AtomicMaxU32(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicMaxU32, kind, {a, b, c});
}
Operand* AtomicMinS32(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicMinS32, kind, {a, b, c});
}
Operand* AtomicMinU32(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicMinU32, kind, {a, b, c});
}
Operand* AtomicOr(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicOr, kind, {a, b, c});
}
Operand* AtomicSwap(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicSwap, kind, {a, b, c});
}
Operand* AtomicXor(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* c) {
    return Memory(context, Instruction::AtomicXor, kind, {a, b, c});
}

Operand* AtomicAdd(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicAdd, kind, {idOperand, e0, e1, value});
}
Operand* AtomicAnd(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicAnd, kind, {idOperand, e0, e1, value});
}
Operand* AtomicMaxS32(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicMaxS32, kind, {idOperand, e0, e1, value});
}
Operand* AtomicMaxU32(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicMaxU32, kind, {idOperand, e0, e1, value});
}
Operand* AtomicMinS32(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicMinS32, kind, {idOperand, e0, e1, value});
}
Operand* AtomicMinU32(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicMinU32, kind, {idOperand, e0, e1, value});
}
Operand* AtomicOr(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicOr, kind, {idOperand, e0, e1, value});
}
Operand* AtomicSwap(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicSwap, kind, {idOperand, e0, e1, value});
}
Operand* AtomicXor(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, 
                 Operand* value) {
    Operand* idOperand = Const(id);
    return Memory(context, Instruction::AtomicXor, kind, {idOperand, e0, e1, value});
}

Operand* Shuffle(EmitterContext& context, Operand* value, Operand* index) {
    return Value(context, Instruction::Shuffle, {value, index});
}

Operand* PackDouble2x32(EmitterContext& context, Operand* low, Operand* high) {
    return Value(context, Instruction::PackDouble2x32, {low, high});
}

Operand* PackHalf2x16(EmitterContext& context, Operand* low, Operand* high) {
    return Value(context, Instruction::PackHalf2x16, {low, high});
}

Operand* ConditionalSelect(EmitterContext& context, Operand* condition, Operand* ifTrue, Operand* ifFalse) {
    return Value(context, Instruction::ConditionalSelect, {condition, ifTrue, ifFalse});
}

Operand* BitfieldInsert(EmitterContext& context, Operand* a, Operand* b, Operand* c, Operand* d) {
    return Value(context, Instruction::BitfieldInsert, {a, b, c, d});
}

Operand* FPFusedMultiplyAdd(EmitterContext& context, Operand* a, Operand* b, Operand* c, Instruction fpType) {
    return Value(context, Instruction::FusedMultiplyAdd | fpType, {a, b, c});
}

Operand* FPSaturate(EmitterContext& context, Operand* value, Instruction fpType) {
    Operand* dest = OperandHelper::Local();
    OperandList sources;
    if (fpType == Instruction::FP64) {
        Operand* zero = PackDouble2x32(context, 0.0);
        Operand* one = PackDouble2x32(context, 1.0);
        sources = {value, zero, one};
    } else {
        sources = {value, Const(0), Const(0x3F800000)};
    }
    AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Clamp | fpType, dest, std::move(sources)));
    return dest;
}

Operand* FPSwizzleAdd(EmitterContext& context, Operand* a, Operand* b, int32_t mask) {
    return Value(context, Instruction::SwizzleAdd, {a, b, Const(mask)});
}

Operand* PackDouble2x32(EmitterContext& context, double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return Value(context, Instruction::PackDouble2x32,
                 {Const(static_cast<int32_t>(static_cast<uint32_t>(bits))), Const(static_cast<int32_t>(bits >> 32))});
}

Operand* UnpackDouble2x32(EmitterContext& context, Operand* value, int32_t index) {
    return ValueAt(context, Instruction::UnpackDouble2x32, index, {value});
}

Operand* UnpackHalf2x16(EmitterContext& context, Operand* value, int32_t index) {
    return ValueAt(context, Instruction::UnpackHalf2x16, index, {value});
}

Operand* Ballot(EmitterContext& context, Operand* value, int32_t index) {
    return ValueAt(context, Instruction::Ballot, index, {value});
}

void Copy(EmitterContext& context, Operand* destination, Operand* source) {
    if (destination->Type() == OperandType::Constant) return;
    AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Copy, destination, OperandList{source}));
}

Operand* BranchIfFalse(EmitterContext& context, Operand* label, Operand* condition) {
    AppendNew(context,
              Common::Arena::Current().New<Operation>(Instruction::BranchIfFalse, label, OperandList{condition}));
    return label;
}

Operand* BranchIfTrue(EmitterContext& context, Operand* label, Operand* condition) {
    AppendNew(context,
              Common::Arena::Current().New<Operation>(Instruction::BranchIfTrue, label, OperandList{condition}));
    return label;
}

void Return(EmitterContext& context, Operand* value) {
    AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Return, nullptr, OperandList{value}));
}

void Return(EmitterContext& context) {
    if (context.PrepareForReturn()) {
        AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Return, nullptr, OperandList{}));
    }
}

OperandPair Shuffle(EmitterContext& context, Operand* value, Operand* index, Operand* mask) {
    return ShuffleOp(context, Instruction::Shuffle, value, index, mask);
}

OperandPair ShuffleDown(EmitterContext& context, Operand* value, Operand* delta, Operand* mask) {
    return ShuffleOp(context, Instruction::ShuffleDown, value, delta, mask);
}

OperandPair ShuffleUp(EmitterContext& context, Operand* value, Operand* delta, Operand* mask) {
    return ShuffleOp(context, Instruction::ShuffleUp, value, delta, mask);
}

OperandPair ShuffleXor(EmitterContext& context, Operand* value, Operand* laneMask, Operand* mask) {
    return ShuffleOp(context, Instruction::ShuffleXor, value, laneMask, mask);
}

Operand* Load(EmitterContext& context, StorageKind kind, Operand* a, Operand* b) {
    return Memory(context, Instruction::Load, kind, {a, b});
}

Operand* Load(EmitterContext& context, StorageKind kind, int32_t id) {
    return Memory(context, Instruction::Load, kind, {Const(id)});
}

Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0) {
    return Memory(context, Instruction::Load, kind, {Const(id), e0});
}

Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1) {
    return Memory(context, Instruction::Load, kind, {Const(id), e0, e1});
}

Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, Operand* e2) {
    return Memory(context, Instruction::Load, kind, {Const(id), e0, e1, e2});
}

Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io) {
    return Load(context, kind, static_cast<int32_t>(io));
}

Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0) {
    return Load(context, kind, static_cast<int32_t>(io), e0);
}

Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0, Operand* e1) {
    return Load(context, kind, static_cast<int32_t>(io), e0, e1);
}

Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0, Operand* e1, Operand* e2) {
    return Load(context, kind, static_cast<int32_t>(io), e0, e1, e2);
}

Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* value) {
    return StoreOp(context, kind, {Const(id), value});
}

Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* value) {
    return StoreOp(context, kind, {Const(id), e0, value});
}

Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, Operand* value) {
    return StoreOp(context, kind, {Const(id), e0, e1, value});
}

Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* value) {
    return StoreOp(context, kind, IoSources(io, arrayIndex, {value}));
}

Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0,
               Operand* value) {
    return StoreOp(context, kind, IoSources(io, arrayIndex, {e0, value}));
}

Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0,
               Operand* e1, Operand* value) {
    return StoreOp(context, kind, IoSources(io, arrayIndex, {e0, e1, value}));
}

Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* compare,
                              Operand* value) {
    return Memory(context, Instruction::AtomicCompareAndSwap, kind, {Const(id), e0, compare, value});
}

Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1,
                              Operand* compare, Operand* value) {
    return Memory(context, Instruction::AtomicCompareAndSwap, kind, {Const(id), e0, e1, compare, value});
}

void TextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding, int32_t mask,
                   std::span<Operand* const> dests, std::span<Operand* const> sources) {
    Texture(context, Instruction::TextureSample, type, TextureFormat::Unknown, flags, binding, mask,
            OperandList(dests.begin(), dests.end()), sources);
}

Operand* Lod(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding, int32_t component,
             std::span<Operand* const> sources) {
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::Lod, type, TextureFormat::Unknown, flags, binding, component, {dest}, sources);
    return dest;
}

Operand* TextureQuerySamples(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding,
                             std::span<Operand* const> sources) {
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::TextureQuerySamples, type, TextureFormat::Unknown, flags, binding, 0, {dest},
            sources);
    return dest;
}

Operand* TextureQuerySize(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding,
                          int32_t component, std::span<Operand* const> sources) {
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::TextureQuerySize, type, TextureFormat::Unknown, flags, binding, component, {dest},
            sources);
    return dest;
}

void ImageLoad(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
               SetBindingPair binding, int32_t mask, std::span<Operand* const> dests,
               std::span<Operand* const> sources) {
    Texture(context, Instruction::ImageLoad, type, format, flags, binding, mask,
            OperandList(dests.begin(), dests.end()), sources);
}

void ImageStore(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                SetBindingPair binding, std::span<Operand* const> sources) {
    Texture(context, Instruction::ImageStore, type, format, flags, binding, 0, {}, sources);
}

Operand* ImageAtomic(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                     SetBindingPair binding, std::span<Operand* const> sources) {
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::ImageAtomic, type, format, flags, binding, 0, {dest}, sources);
    return dest;
}

} // namespace Ferrow::Graphics::Shader::Translation::EmitterContextInsts
