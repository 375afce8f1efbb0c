/*
 * Defines the operation codes of the IR as one X-macro list, from which the enum and its bitwise
 * operators are generated. A value combines an operation number with optional width flags: Add |
 * FP32 is 0x10002, and masking it with Mask gives back 2, which is Add. Code that compares whole
 * values therefore sees a flagged operation as different from the bare one, while code that masks
 * first treats both alike. Count, the flags and Mask sit in the same enum but are not operations.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// The operation lives in the low 16 bits; FP32 and FP64 mark the float width of operations
// that exist in both widths. Tables indexed by operation use the low 16 bits only.
#define FERROW_INSTRUCTION_MEMBERS(X) \
    X(Absolute, 1) \
    X(Add, 2) \
    X(AtomicAdd, 3) \
    X(AtomicAnd, 4) \
    X(AtomicCompareAndSwap, 5) \
    X(AtomicMinS32, 6) \
    X(AtomicMinU32, 7) \
    X(AtomicMaxS32, 8) \
    X(AtomicMaxU32, 9) \
    X(AtomicOr, 10) \
    X(AtomicSwap, 11) \
    X(AtomicXor, 12) \
    X(Ballot, 13) \
    X(Barrier, 14) \
    X(BitCount, 15) \
    X(BitfieldExtractS32, 16) \
    X(BitfieldExtractU32, 17) \
    X(BitfieldInsert, 18) \
    X(BitfieldReverse, 19) \
    X(BitwiseAnd, 20) \
    X(BitwiseExclusiveOr, 21) \
    X(BitwiseNot, 22) \
    X(BitwiseOr, 23) \
    X(Branch, 24) \
    X(BranchIfFalse, 25) \
    X(BranchIfTrue, 26) \
    X(Call, 27) \
    X(Ceiling, 28) \
    X(Clamp, 29) \
    X(ClampU32, 30) \
    X(Comment, 31) \
    X(CompareEqual, 32) \
    X(CompareGreater, 33) \
    X(CompareGreaterOrEqual, 34) \
    X(CompareGreaterOrEqualU32, 35) \
    X(CompareGreaterU32, 36) \
    X(CompareLess, 37) \
    X(CompareLessOrEqual, 38) \
    X(CompareLessOrEqualU32, 39) \
    X(CompareLessU32, 40) \
    X(CompareNotEqual, 41) \
    X(ConditionalSelect, 42) \
    X(ConvertFP32ToFP64, 43) \
    X(ConvertFP64ToFP32, 44) \
    X(ConvertFP32ToS32, 45) \
    X(ConvertFP32ToU32, 46) \
    X(ConvertFP64ToS32, 47) \
    X(ConvertFP64ToU32, 48) \
    X(ConvertS32ToFP32, 49) \
    X(ConvertS32ToFP64, 50) \
    X(ConvertU32ToFP32, 51) \
    X(ConvertU32ToFP64, 52) \
    X(Copy, 53) \
    X(Cosine, 54) \
    X(Ddx, 55) \
    X(Ddy, 56) \
    X(Discard, 57) \
    X(Divide, 58) \
    X(EmitVertex, 59) \
    X(EndPrimitive, 60) \
    X(ExponentB2, 61) \
    X(FSIBegin, 62) \
    X(FSIEnd, 63) \
    X(FindLSB, 64) \
    X(FindMSBS32, 65) \
    X(FindMSBU32, 66) \
    X(Floor, 67) \
    X(FusedMultiplyAdd, 68) \
    X(GroupMemoryBarrier, 69) \
    X(ImageLoad, 70) \
    X(ImageStore, 71) \
    X(ImageAtomic, 72) \
    X(IsNan, 73) \
    X(Load, 74) \
    X(Lod, 75) \
    X(LogarithmB2, 76) \
    X(LogicalAnd, 77) \
    X(LogicalExclusiveOr, 78) \
    X(LogicalNot, 79) \
    X(LogicalOr, 80) \
    X(LoopBreak, 81) \
    X(LoopContinue, 82) \
    X(MarkLabel, 83) \
    X(Maximum, 84) \
    X(MaximumU32, 85) \
    X(MemoryBarrier, 86) \
    X(Minimum, 87) \
    X(MinimumU32, 88) \
    X(Modulo, 89) \
    X(Multiply, 90) \
    X(MultiplyHighS32, 91) \
    X(MultiplyHighU32, 92) \
    X(Negate, 93) \
    X(PackDouble2x32, 94) \
    X(PackHalf2x16, 95) \
    X(ReciprocalSquareRoot, 96) \
    X(Return, 97) \
    X(Round, 98) \
    X(ShiftLeft, 99) \
    X(ShiftRightS32, 100) \
    X(ShiftRightU32, 101) \
    X(Shuffle, 102) \
    X(ShuffleDown, 103) \
    X(ShuffleUp, 104) \
    X(ShuffleXor, 105) \
    X(Sine, 106) \
    X(SquareRoot, 107) \
    X(Store, 108) \
    X(Subtract, 109) \
    X(SwizzleAdd, 110) \
    X(TextureSample, 111) \
    X(TextureQuerySamples, 112) \
    X(TextureQuerySize, 113) \
    X(Truncate, 114) \
    X(UnpackDouble2x32, 115) \
    X(UnpackHalf2x16, 116) \
    X(VectorExtract, 117) \
    X(VoteAll, 118) \
    X(VoteAllEqual, 119) \
    X(VoteAny, 120) \
    X(Count, 121) \
    X(FP32, 1 << 16) \
    X(FP64, 1 << 17) \
    X(Mask, 0xffff)
// Numbers are written out, so inserting a line does not shift the others. Count is 121, one more
// than VoteAny, the last operation; an operation added at 121 has to push Count up to 122, or the
// two share a value and IrDump prints the new one as a bare number. Operation numbers must stay
// within 0xffff, since bit 16 is already FP32. Zero belongs to no operation. The bit operators are
// needed for expressions such as inst & Instruction::Mask, which a scoped enum does not offer by
// itself.
FERROW_ENUM(Instruction, int32_t, FERROW_INSTRUCTION_MEMBERS)
FERROW_ENUM_BIT_OPERATORS(Instruction)

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
