#pragma once
// The instruction generators behind Instructions::Generate, shared by the files that implement
// them by family. Not for use outside the SPIR-V back end.
#include <cstdint>

#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Generators {

// Every IR operation that has a generator; the others are handled by the generator frame
// (branches, copies, labels) or not generated yet (textures and images).
#define FERROW_SPIRV_GENERATORS(X) \
    X(Absolute) \
    X(Add) \
    X(AtomicAdd) \
    X(AtomicAnd) \
    X(AtomicCompareAndSwap) \
    X(AtomicMinS32) \
    X(AtomicMinU32) \
    X(AtomicMaxS32) \
    X(AtomicMaxU32) \
    X(AtomicOr) \
    X(AtomicSwap) \
    X(AtomicXor) \
    X(Ballot) \
    X(Barrier) \
    X(BitCount) \
    X(BitfieldExtractS32) \
    X(BitfieldExtractU32) \
    X(BitfieldInsert) \
    X(BitfieldReverse) \
    X(BitwiseAnd) \
    X(BitwiseExclusiveOr) \
    X(BitwiseNot) \
    X(BitwiseOr) \
    X(Call) \
    X(Ceiling) \
    X(Clamp) \
    X(ClampU32) \
    X(Comment) \
    X(CompareEqual) \
    X(CompareGreater) \
    X(CompareGreaterOrEqual) \
    X(CompareGreaterOrEqualU32) \
    X(CompareGreaterU32) \
    X(CompareLess) \
    X(CompareLessOrEqual) \
    X(CompareLessOrEqualU32) \
    X(CompareLessU32) \
    X(CompareNotEqual) \
    X(ConditionalSelect) \
    X(ConvertFP32ToFP64) \
    X(ConvertFP64ToFP32) \
    X(ConvertFP32ToS32) \
    X(ConvertFP32ToU32) \
    X(ConvertFP64ToS32) \
    X(ConvertFP64ToU32) \
    X(ConvertS32ToFP32) \
    X(ConvertS32ToFP64) \
    X(ConvertU32ToFP32) \
    X(ConvertU32ToFP64) \
    X(Cosine) \
    X(Ddx) \
    X(Ddy) \
    X(Discard) \
    X(Divide) \
    X(EmitVertex) \
    X(EndPrimitive) \
    X(ExponentB2) \
    X(FSIBegin) \
    X(FSIEnd) \
    X(FindLSB) \
    X(FindMSBS32) \
    X(FindMSBU32) \
    X(Floor) \
    X(FusedMultiplyAdd) \
    X(GroupMemoryBarrier) \
    X(IsNan) \
    X(Load) \
    X(LogarithmB2) \
    X(LogicalAnd) \
    X(LogicalExclusiveOr) \
    X(LogicalNot) \
    X(LogicalOr) \
    X(LoopBreak) \
    X(LoopContinue) \
    X(Maximum) \
    X(MaximumU32) \
    X(MemoryBarrier) \
    X(Minimum) \
    X(MinimumU32) \
    X(Modulo) \
    X(Multiply) \
    X(MultiplyHighS32) \
    X(MultiplyHighU32) \
    X(Negate) \
    X(PackDouble2x32) \
    X(PackHalf2x16) \
    X(ReciprocalSquareRoot) \
    X(Return) \
    X(Round) \
    X(ShiftLeft) \
    X(ShiftRightS32) \
    X(ShiftRightU32) \
    X(Shuffle) \
    X(ShuffleDown) \
    X(ShuffleUp) \
    X(ShuffleXor) \
    X(Sine) \
    X(SquareRoot) \
    X(Store) \
    X(Subtract) \
    X(SwizzleAdd) \
    X(Truncate) \
    X(UnpackDouble2x32) \
    X(UnpackHalf2x16) \
    X(VectorExtract) \
    X(VoteAll) \
    X(VoteAllEqual) \
    X(VoteAny)

#define FERROW_SPIRV_DECLARE_GENERATOR_(name) \
    OperationResult Generate##name(CodeGenContext& context, StructuredIr::AstOperation* operation);
FERROW_SPIRV_GENERATORS(FERROW_SPIRV_DECLARE_GENERATOR_)
#undef FERROW_SPIRV_DECLARE_GENERATOR_

// Source i of the operation; IndexOutOfRangeException when the operation has fewer.
StructuredIr::IAstNode* Source(StructuredIr::AstOperation* operation, int32_t index);

// Source i read as the given type.
Spv::Generator::Instruction* Read(CodeGenContext& context, StructuredIr::AstOperation* operation, int32_t index,
                                  Translation::AggregateType type);

// A 32-bit unsigned constant, for scopes and memory semantics.
Spv::Generator::Instruction* ConstantU32(CodeGenContext& context, uint32_t value);

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Generators
