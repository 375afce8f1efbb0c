/*
 * Evaluates operations on constants at translation time. RunPass first checks that the sources are
 * constant, then looks the instruction up in a table of handlers; a handler reads the raw 32-bit
 * sources as signed, unsigned or float, computes the value and turns the operation into a Copy in
 * place. A handler that cannot decide returns without touching the operation, so it stays as it
 * was. The handlers rely on RunPass's check and do not test operand types themselves.
 */
#include "Graphics.Shader/Translation/Optimizations/ConstantFolding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "Common/HalfFloat.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

using Fold = void (*)(const ResourceManager*, Operation*);

int32_t IntSource(const Operation* operation, int index) { return operation->GetSource(index)->Value(); }

uint32_t UintSource(const Operation* operation, int index) {
    return static_cast<uint32_t>(operation->GetSource(index)->Value());
}

// Constants carry raw 32 bits, so a float is reinterpreted and not converted: 0x3f800000 reads as
// 1.0.
float FloatSource(const Operation* operation, int index) {
    return std::bit_cast<float>(operation->GetSource(index)->Value());
}

void ReplaceWith(Operation* operation, int32_t value) {
    operation->TurnInto(Instruction::Copy, OperandHelper::Constant(value));
}

// Booleans are stored as the IR uses them as integers: -1 for true, 0 for false.
template <class T>
int32_t ToBits(T value) {
    if constexpr (std::is_same_v<T, bool>) {
        // With all bits set for true, BitwiseNot also works as a logical not: ~(-1) is 0 and ~0 is
        // -1.
        return value ? -1 : 0;
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<int32_t>(value);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        return static_cast<int32_t>(value);
    } else {
        return value;
    }
}

template <class F>
void EvaluateUnary(Operation* operation, F f) {
    // An operation with no sources passes AreAllSourcesConstant, so the count is tested here and
    // in the other evaluators before a source is read.
    if (operation->SourcesCount() < 1) return;
    ReplaceWith(operation, ToBits(f(IntSource(operation, 0))));
}

template <class F>
void EvaluateFPUnary(Operation* operation, F f) {
    if (operation->SourcesCount() < 1) return;
    ReplaceWith(operation, ToBits(f(FloatSource(operation, 0))));
}

template <class F>
void EvaluateBinary(Operation* operation, F f) {
    if (operation->SourcesCount() < 2) return;
    ReplaceWith(operation, ToBits(f(IntSource(operation, 0), IntSource(operation, 1))));
}

// Also the route for Add, Subtract and Multiply on signed values: unsigned arithmetic wraps, so
// 0x7fffffff + 1 gives 0x80000000, where a signed addition would be undefined in C++.
template <class F>
void EvaluateBinaryU32(Operation* operation, F f) {
    if (operation->SourcesCount() < 2) return;
    ReplaceWith(operation, ToBits(f(UintSource(operation, 0), UintSource(operation, 1))));
}

template <class F>
void EvaluateFPBinary(Operation* operation, F f) {
    if (operation->SourcesCount() < 2) return;
    ReplaceWith(operation, ToBits(f(FloatSource(operation, 0), FloatSource(operation, 1))));
}

// A clamp whose lower bound lies above its upper bound has no defined value; it stays for the
// generated code to decide instead of failing the shader.
template <class T>
void EvaluateClamp(Operation* operation, T a, T b, T c) {
    if (b > c) return;
    // T decides how the bits are ordered: the value 0xffffffff clamped to 0..5 gives 0 as signed
    // (-1) and 5 as unsigned.
    T result = a < b ? b : (a > c ? c : a);
    ReplaceWith(operation, ToBits(result));
}

void FoldClamp(const ResourceManager*, Operation* operation) {
    if (operation->SourcesCount() < 3) return;
    EvaluateClamp(operation, IntSource(operation, 0), IntSource(operation, 1), IntSource(operation, 2));
}

void FoldClampU32(const ResourceManager*, Operation* operation) {
    if (operation->SourcesCount() < 3) return;
    EvaluateClamp(operation, UintSource(operation, 0), UintSource(operation, 1), UintSource(operation, 2));
}

void FoldFPClamp(const ResourceManager*, Operation* operation) {
    if (operation->SourcesCount() < 3) return;
    float a = FloatSource(operation, 0);
    float b = FloatSource(operation, 1);
    float c = FloatSource(operation, 2);
    // A NaN bound gets past this test and then fails its own comparison below, so it puts no limit
    // on the value: a = 7, b = NaN, c = 5 gives 5.
    if (b > c) return;
    // A NaN value fails both tests and stays NaN.
    float result = b > a ? b : (a > c ? c : a);
    ReplaceWith(operation, ToBits(result));
}

// Both special cases would be undefined in C++ and could stop the translator. Division by zero
// yields 0, and the smallest integer divided by -1 yields itself, which is the wrapped result.
int32_t SignedDivide(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
    return a / b;
}

// Unlike the other handlers this one yields no constant: the Load becomes a Copy of a constant
// buffer operand naming slot and word. Without a resource manager, or when the binding has no
// slot, the Load stays.
void FoldConstantBufferLoad(const ResourceManager* resourceManager, Operation* operation) {
    if (resourceManager == nullptr || operation->StorageKind() != StorageKind::ConstantBuffer) return;
    if (operation->SourcesCount() != 4) return;
    int32_t slot;
    if (!resourceManager->TryGetConstantBufferSlot(IntSource(operation, 0), slot)) return;
    if (IntSource(operation, 1) != 0) return;
    // Source 2 counts groups of four words and source 3 picks a word in the group, so 3 and 2 give
    // word 14. The sum is taken in 64 bits so that a large or negative index reaches the range
    // test without overflowing.
    int64_t word = int64_t{IntSource(operation, 2)} * 4 + IntSource(operation, 3);
    // Only bits 0 to 26 hold the word; anything outside is not a word of the buffer.
    if (word < 0 || word >= (int64_t{1} << 27)) return;
    operation->TurnInto(Instruction::Copy, OperandHelper::ConstantBuffer(slot, static_cast<int32_t>(word)));
}

// A field moved down to bit 0 with zeros above it, plus its length after bounding, which the
// signed extraction needs to find the sign bit.
struct BitField {
    uint32_t Value;
    uint32_t Length;
};

BitField ExtractField(const Operation* operation) {
    // The position is bounded first so that 32 - position cannot wrap. Position 28 with length 8
    // leaves length 4; a negative position reads as a huge unsigned number and becomes 32, which
    // leaves length 0.
    uint32_t position = std::min(UintSource(operation, 1), 32u);
    uint32_t length = std::min(UintSource(operation, 2), 32u - position);
    // Position 32 ends here as well, which keeps the shift below under 32 bits, as C++ requires.
    if (length == 0) return {0, 0};
    // A full-width field needs its own mask because 1u << 32 is undefined. For length 4 the mask
    // is 0xf.
    uint32_t mask = length == 32 ? 0xffffffffu : (1u << length) - 1;
    return {(UintSource(operation, 0) >> position) & mask, length};
}

// The lambda captures nothing, so it converts to the plain function pointer in Fold. Commas in the
// body must sit inside parentheses, or the preprocessor would split it into several arguments.
#define FOLD(body) [](const ResourceManager*, Operation* operation) { body; }

const std::unordered_map<Instruction, Fold>& FoldTable() {
    // The float flag is part of the key, so Add and Add | F are separate entries with separate
    // arithmetic. An instruction that has no entry under its exact value is left unfolded.
    constexpr Instruction F = Instruction::FP32;
    // Built on the first call and shared afterwards. Shift counts keep their low five bits, so a
    // shift by 33 moves by 1. Float Negate flips the sign bit of the raw integer instead of doing
    // arithmetic, which turns 0.0 into -0.0 and keeps the remaining bits of a NaN. Comparisons
    // return bool and reach the IR as -1 or 0 through ToBits.
    static const std::unordered_map<Instruction, Fold> table{
        {Instruction::Add, FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a + b; }))},
        {Instruction::BitCount, FOLD(EvaluateUnary(operation, ConstantFolding::BitCount))},
        {Instruction::BitfieldExtractS32, FOLD(ConstantFolding::BitfieldExtractS32(operation))},
        {Instruction::BitfieldExtractU32, FOLD(ConstantFolding::BitfieldExtractU32(operation))},
        {Instruction::BitwiseAnd, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a & b; }))},
        {Instruction::BitwiseExclusiveOr, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a ^ b; }))},
        {Instruction::BitwiseNot, FOLD(EvaluateUnary(operation, [](int32_t a) { return ~a; }))},
        {Instruction::BitwiseOr, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a | b; }))},
        {Instruction::Clamp, FoldClamp},
        {Instruction::ClampU32, FoldClampU32},
        {Instruction::CompareEqual, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a == b; }))},
        {Instruction::CompareGreater, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a > b; }))},
        {Instruction::CompareGreaterOrEqual,
         FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a >= b; }))},
        {Instruction::CompareGreaterOrEqualU32,
         FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a >= b; }))},
        {Instruction::CompareGreaterU32,
         FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a > b; }))},
        {Instruction::CompareLess, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a < b; }))},
        {Instruction::CompareLessOrEqual, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a <= b; }))},
        {Instruction::CompareLessOrEqualU32,
         FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a <= b; }))},
        {Instruction::CompareLessU32, FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a < b; }))},
        {Instruction::CompareNotEqual, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a != b; }))},
        {Instruction::Divide, FOLD(EvaluateBinary(operation, SignedDivide))},
        {Instruction::IsNan, FOLD(EvaluateFPUnary(operation, [](float a) { return std::isnan(a); }))},
        {Instruction::Load, FoldConstantBufferLoad},
        {Instruction::Maximum, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return std::max(a, b); }))},
        {Instruction::MaximumU32,
         FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return std::max(a, b); }))},
        {Instruction::Minimum, FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return std::min(a, b); }))},
        {Instruction::MinimumU32,
         FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return std::min(a, b); }))},
        {Instruction::Multiply, FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a * b; }))},
        {Instruction::Negate,
         FOLD(EvaluateUnary(operation, [](int32_t a) { return ToBits(0u - static_cast<uint32_t>(a)); }))},
        {Instruction::ShiftLeft,
         FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a << (b & 31); }))},
        {Instruction::ShiftRightS32,
         FOLD(EvaluateBinary(operation, [](int32_t a, int32_t b) { return a >> (b & 31); }))},
        {Instruction::ShiftRightU32,
         FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a >> (b & 31); }))},
        {Instruction::Subtract, FOLD(EvaluateBinaryU32(operation, [](uint32_t a, uint32_t b) { return a - b; }))},
        {Instruction::UnpackHalf2x16, FOLD(ConstantFolding::UnpackHalf2x16(operation))},
        {Instruction::Add | F, FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a + b; }))},
        {Instruction::Clamp | F, FoldFPClamp},
        {Instruction::CompareEqual | F, FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a == b; }))},
        {Instruction::CompareGreater | F, FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a > b; }))},
        {Instruction::CompareGreaterOrEqual | F,
         FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a >= b; }))},
        {Instruction::CompareLess | F, FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a < b; }))},
        {Instruction::CompareLessOrEqual | F,
         FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a <= b; }))},
        // The generated code compares ordered: with a NaN even "not equal" is false.
        {Instruction::CompareNotEqual | F,
         FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a < b || a > b; }))},
        {Instruction::Divide | F, FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a / b; }))},
        {Instruction::Multiply | F, FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a * b; }))},
        {Instruction::Negate | F,
         FOLD(EvaluateUnary(operation, [](int32_t a) { return ToBits(static_cast<uint32_t>(a) ^ 0x80000000u); }))},
        {Instruction::Subtract | F, FOLD(EvaluateFPBinary(operation, [](float a, float b) { return a - b; }))},
    };
    return table;
}

#undef FOLD

} // namespace

void ConstantFolding::RunPass(const ResourceManager* resourceManager, Operation* operation) {
    // This has to come before the lookup: a handler would otherwise take the Value() of a local or
    // a buffer operand for a number.
    if (!AreAllSourcesConstant(operation)) return;
    const auto& table = FoldTable();
    auto rule = table.find(operation->Inst());
    if (rule != table.end()) rule->second(resourceManager, operation);
}

bool ConstantFolding::AreAllSourcesConstant(const Operation* operation) {
    // Asked of every operation on every sweep: the array, not the checked accessor.
    for (const Operand* source : operation->Sources()) {
        // A null source counts as not constant, which lets the handlers dereference their sources
        // without a test of their own.
        if (source == nullptr || source->Type() != OperandType::Constant) return false;
    }
    return true;
}

// std::popcount accepts unsigned types only; the cast keeps the bits, so -1 counts 32.
int32_t ConstantFolding::BitCount(int32_t value) { return std::popcount(static_cast<uint32_t>(value)); }

// Reads three sources without checking the count, so a caller must have made sure that they exist
// and are constant.
int32_t ConstantFolding::GetBitfieldExtractValue(const Operation* operation) {
    return static_cast<int32_t>(ExtractField(operation).Value);
}

void ConstantFolding::BitfieldExtractS32(Operation* operation) {
    if (operation->SourcesCount() < 3) return;
    BitField field = ExtractField(operation);
    int32_t value = 0;
    // An empty field gives 0. It must skip the shifts, since 32 - 0 would shift by the full width.
    if (field.Length != 0) {
        uint32_t shift = 32 - field.Length;
        // Moves the field's top bit to bit 31 and back with an arithmetic shift, which copies the
        // sign down. The 4-bit field 0b1000 becomes 0x80000000 and then -8, while 0b0111 comes
        // back as 7.
        value = static_cast<int32_t>(field.Value << shift) >> shift;
    }
    ReplaceWith(operation, value);
}

void ConstantFolding::BitfieldExtractU32(Operation* operation) {
    if (operation->SourcesCount() < 3) return;
    ReplaceWith(operation, GetBitfieldExtractValue(operation));
}

void ConstantFolding::UnpackHalf2x16(Operation* operation) {
    if (operation->SourcesCount() < 1) return;
    // The operation's index picks the half: 0 gives shift 0 for the low one, 1 gives shift 16 for
    // the high one. The mask keeps the shift within 0 to 31 for other indices.
    uint32_t shift = (static_cast<uint32_t>(operation->Index()) * 16) & 31;
    // The shift is signed and may fill the upper bits with ones; narrowing to 16 bits drops them.
    // Source 0x3c000000 with index 1 gives 0x3c00, the half-precision 1.0, which is stored as
    // 0x3f800000.
    auto half = static_cast<uint16_t>(static_cast<uint32_t>(IntSource(operation, 0) >> shift));
    ReplaceWith(operation, static_cast<int32_t>(Common::HalfFloat::ToFloatBits(half)));
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
