/*
 * Builds small shader helper functions in the intermediate representation on demand and hands out
 * their ids, which are positions in a function list supplied by the caller. A request first goes
 * through a cache lookup; on a miss, a generator appends operations to a fresh EmitterContext and
 * MakeFunction turns them into blocks and a Function. The helpers convert between double and float
 * with integer operations, do signed atomics and narrow stores on shared memory by
 * compare-and-swap, shuffle values within a 32-lane warp, and scale texture coordinates and sizes.
 * Inside a body, inputs are numbered first and outputs follow them, so the counts given to
 * MakeFunction must agree with the Arg indices used.
 */
#include "Graphics.Shader/Translation/HelperFunctionManager.h"

#include <string>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Translation {

using namespace IntermediateRepresentation;
using namespace EmitterContextInsts;

namespace {

constexpr Instruction F32 = Instruction::FP32;

Operand* C(int32_t value) { return OperandHelper::Constant(value); }

Operand* Arg(int32_t index) { return OperandHelper::Argument(index); }

// Places a label at the current end of the operation stream. A label can be the target of a branch
// emitted before it is placed, which is how the generators below write forward jumps.
void MarkLabel(EmitterContext& context, Operand* label) {
    context.Append(Common::Arena::Current().New<Operation>(Instruction::MarkLabel, label, OperandList{}));
}

// Must come last in a generator: the control flow graph is built from the operations that the
// context holds at this moment. The Function comes from the current arena and is not freed here.
Function* MakeFunction(const EmitterContext& context, std::string name, int32_t inArguments, int32_t outArguments,
                       bool returnsValue) {
    ControlFlowGraph cfg = ControlFlowGraph::Create(context.Operations());
    return Common::Arena::Current().New<Function>(cfg.Blocks(), std::move(name), inArguments, outArguments,
                                                  returnsValue);
}

// old <- shared[wordOffset]; retried until no other invocation changed the word in between.
// Returns the value that the successful exchange replaced.
template <class Op>
Operand* GenerateSharedAtomicCasLoop(EmitterContext& context, Operand* wordOffset, int32_t id, Op operation) {
    // The label stands before the load, so that each retry reads the word again and computes a new
    // value from it. With the label after the load, a failed exchange would compare against the
    // same stale value on the next pass.
    Operand* loop = OperandHelper::Label();
    MarkLabel(context, loop);
    Operand* old = Load(context, StorageKind::SharedMemory, id, wordOffset);
    Operand* value = operation(old);
    // The exchange returns what the word held. If that equals old, the new value was written and
    // the loop ends; otherwise another invocation got in between and the branch goes back.
    Operand* result = AtomicCompareAndSwap(context, StorageKind::SharedMemory, id, wordOffset, old, value);
    Operand* changed = ICompareNotEqual(context, result, old);
    BranchIfTrue(context, loop, changed);
    return old;
}

// Lane number within the 32-lane warp. With a wider subgroup only the low five bits count: lane 70
// of 128 is warp lane 6.
Operand* GenerateLoadSubgroupLaneId(EmitterContext& context, int32_t subgroupSize) {
    Operand* lane = Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
    if (subgroupSize <= 32) return lane;
    return BitwiseAnd(context, lane, C(31));
}

// On hosts with subgroups wider than 32, the console's 32-lane warp is one slice of the subgroup.
Operand* GenerateSubgroupShuffleIndex(EmitterContext& context, Operand* sourceLane, int32_t subgroupSize) {
    if (subgroupSize <= 32) return sourceLane;
    Operand* lane = Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
    // The mask 0x60 keeps bits 5 and 6, the number of the 32-lane slice, which covers subgroups of
    // up to 128 lanes. Lane 70 gives 64, so source lane 5 becomes subgroup lane 69.
    Operand* slice = BitwiseAnd(context, lane, C(0x60));
    return BitwiseOr(context, slice, sourceLane);
}

// Selects how the source lane is derived; the range limits, validity output and fallback value are
// common to all four kinds.
enum class ShuffleKind { Index, Down, Up, Xor };

// Arg(0) is the value to shuffle, Arg(1) the index, distance or xor mask, and Arg(2) packs the
// clamp in bits 0 to 4 and the segment mask in bits 8 to 12. Arg(3) is the output that tells
// whether the source lane was in range.
Function* GenerateShuffleKind(ShuffleKind kind, int32_t subgroupSize, const char* name) {
    EmitterContext context;
    Operand* clamp = BitwiseAnd(context, Arg(2), C(0x1F));
    Operand* segShifted = ShiftRightU32(context, Arg(2), C(8));
    Operand* segMask = BitwiseAnd(context, segShifted, C(0x1F));
    Operand* lane = GenerateLoadSubgroupLaneId(context, subgroupSize);
    // The segment mask selects the lane bits that stay fixed, and the clamp limits the others.
    // With lane 13, segment mask 0x1C and clamp 3, minLane is 12 and maxLane is 3 | 12 = 15, so
    // the lane reads within its group of four.
    Operand* minLane = BitwiseAnd(context, lane, segMask);
    Operand* notSegMask = BitwiseNot(context, segMask);
    Operand* clampOutside = BitwiseAnd(context, clamp, notSegMask);
    Operand* maxLane = BitwiseOr(context, clampOutside, minLane);

    Operand* source = nullptr;
    Operand* valid = nullptr;
    switch (kind) {
    case ShuffleKind::Index: {
        // The index replaces only the bits outside the segment mask, so it counts from the start
        // of the segment: index 2 with minLane 12 reads lane 14.
        Operand* outside = BitwiseAnd(context, Arg(1), notSegMask);
        source = BitwiseOr(context, outside, minLane);
        valid = ICompareLessOrEqualUnsigned(context, source, maxLane);
        break;
    }
    case ShuffleKind::Down:
        source = IAdd(context, lane, Arg(1));
        valid = ICompareLessOrEqualUnsigned(context, source, maxLane);
        break;
    case ShuffleKind::Up:
        source = ISubtract(context, lane, Arg(1));
        // The comparison has to be signed, because the subtraction can go below zero. Lane 2 minus
        // 3 is -1, which fails against minLane 0; as an unsigned number it would pass.
        valid = ICompareGreaterOrEqual(context, source, minLane);
        break;
    case ShuffleKind::Xor:
        source = BitwiseExclusiveOr(context, lane, Arg(1));
        valid = ICompareLessOrEqualUnsigned(context, source, maxLane);
        break;
    default: throw Common::ArgumentOutOfRangeException::ForParam("kind");
    }

    // The output is written before the return and from the warp-relative comparison, before the
    // slice bits of a wide subgroup are added to the index.
    Copy(context, Arg(3), valid);
    Operand* index = GenerateSubgroupShuffleIndex(context, source, subgroupSize);
    Operand* read = Shuffle(context, Arg(0), index);
    // The shuffle is issued even for a source out of range; the select then drops what it read and
    // returns the invocation's own value.
    Operand* result = ConditionalSelect(context, valid, read, Arg(0));
    Return(context, result);
    return MakeFunction(context, name, 3, 1, true);
}

} // namespace

// Keeps the address of the caller's list, which must therefore outlive the manager. The stage is
// fixed here and so needs no place in the cache keys.
HelperFunctionManager::HelperFunctionManager(std::vector<Function*>& functions, ShaderStage stage)
    : functions_(&functions), stage_(stage) {}

// Returns the cached id for key, or generates the function and appends it. The id is the index in
// the shared list, so entries must not be moved or removed once an id has been given out. If
// generate throws, neither the list nor the cache has changed.
template <class Generate>
int32_t HelperFunctionManager::GetOrCreate(int32_t key, Generate generate) {
    int32_t id = 0;
    if (functionIds_.TryGetValue(key, id)) return id;
    Function* function = generate();
    id = static_cast<int32_t>(functions_->size());
    functions_->push_back(function);
    functionIds_.TryAdd(key, id);
    return id;
}

int32_t HelperFunctionManager::GetOrCreateFunctionId(HelperFunctionName name) {
    return GetOrCreate(static_cast<int32_t>(name), [&] { return GenerateFunction(name); });
}

// The id goes into the upper 16 bits of the key and the name into the lower 16, so each memory id
// gets a function of its own: id 2 gives 0x20000 | name. Id 0 gives the same key as the overload
// without an id, which is harmless as the two overloads generate disjoint sets of names.
int32_t HelperFunctionManager::GetOrCreateFunctionId(HelperFunctionName name, int32_t id) {
    int32_t key = static_cast<int32_t>(name) | static_cast<int32_t>(static_cast<uint32_t>(id) << 16);
    return GetOrCreate(key, [&] { return GenerateFunction(name, id); });
}

// The subgroup size is not part of the key: the first request for a name fixes the size its code
// is built for. Callers must pass the same size throughout the manager's life.
int32_t HelperFunctionManager::GetOrCreateShuffleFunctionId(HelperFunctionName name, int32_t subgroupSize) {
    return GetOrCreate(static_cast<int32_t>(name), [&] { return GenerateShuffleFunction(name, subgroupSize); });
}

int32_t HelperFunctionManager::GetConvertDoubleToFloatId() {
    return GetOrCreateFunctionId(HelperFunctionName::ConvertDoubleToFloat);
}

int32_t HelperFunctionManager::GetConvertFloatToDoubleId() {
    return GetOrCreateFunctionId(HelperFunctionName::ConvertFloatToDouble);
}

// Handles only the helpers that need no memory id; a name that belongs to one of the other two
// dispatchers throws.
Function* HelperFunctionManager::GenerateFunction(HelperFunctionName name) {
    switch (name) {
    case HelperFunctionName::ConvertDoubleToFloat: return GenerateConvertDoubleToFloatFunction();
    case HelperFunctionName::ConvertFloatToDouble: return GenerateConvertFloatToDoubleFunction();
    case HelperFunctionName::TexelFetchScale: return GenerateTexelFetchScaleFunction();
    case HelperFunctionName::TextureSizeUnscale: return GenerateTextureSizeUnscaleFunction();
    default: throw Common::ArgumentException("Invalid function name " + Common::ToString(name));
    }
}

// Handles the shared-memory helpers, whose code has the memory id built in as a constant rather
// than taking it as an argument.
Function* HelperFunctionManager::GenerateFunction(HelperFunctionName name, int32_t id) {
    switch (name) {
    case HelperFunctionName::SharedAtomicMaxS32: return GenerateSharedAtomicSigned(id, false);
    case HelperFunctionName::SharedAtomicMinS32: return GenerateSharedAtomicSigned(id, true);
    case HelperFunctionName::SharedStore8: return GenerateSharedStore(id, 8);
    case HelperFunctionName::SharedStore16: return GenerateSharedStore(id, 16);
    default: throw Common::ArgumentException("Invalid function name " + Common::ToString(name));
    }
}

Function* HelperFunctionManager::GenerateShuffleFunction(HelperFunctionName name, int32_t subgroupSize) {
    switch (name) {
    case HelperFunctionName::Shuffle: return GenerateShuffle(subgroupSize);
    case HelperFunctionName::ShuffleDown: return GenerateShuffleDown(subgroupSize);
    case HelperFunctionName::ShuffleUp: return GenerateShuffleUp(subgroupSize);
    case HelperFunctionName::ShuffleXor: return GenerateShuffleXor(subgroupSize);
    default: throw Common::ArgumentException("Invalid function name " + Common::ToString(name));
    }
}

// Arg(0) is the low word of the double and Arg(1) the high word; the float's bits are the return
// value. Zeros, specials, overflow and small values each return early, so the code at the end
// deals only with exponents 897 to 1150.
Function* HelperFunctionManager::GenerateConvertDoubleToFloatFunction() {
    EmitterContext context;

    // The 30 top mantissa bits, plus a sticky bit for the 22 dropped ones.
    Operand* lowBits = BitwiseAnd(context, Arg(0), C(0x3FFFFF));
    // The top 10 bits of the low word land in bits 0 to 9, and the 20 mantissa bits of the high
    // word go above them in bits 10 to 29.
    Operand* lowMant = ShiftRightU32(context, Arg(0), C(22));
    Operand* highMant = BitwiseAnd(context, Arg(1), C(0xFFFFF));
    Operand* highMantShifted = ShiftLeft(context, highMant, C(10));
    Operand* mant = BitwiseOr(context, lowMant, highMantShifted);
    // Without the sticky bit, a value just above a rounding tie would look like an exact tie, and
    // a NaN whose payload lies wholly in the dropped bits would look like an infinity.
    Operand* sticky = ConditionalSelect(context, lowBits, C(1), C(0));
    mant = BitwiseOr(context, mant, sticky);

    Operand* expShifted = ShiftRightU32(context, Arg(1), C(20));
    Operand* exp = BitwiseAnd(context, expShifted, C(0x7FF));
    // The arithmetic shift followed by the left shift leaves just bit 31, ready to be combined
    // with any magnitude.
    Operand* signFill = ShiftRightS32(context, Arg(1), C(31));
    Operand* sign = ShiftLeft(context, signFill, C(31));

    // A zero returns a zero of the same sign.
    Operand* notZero = OperandHelper::Label();
    Operand* nonZeroBits = BitwiseOr(context, mant, exp);
    BranchIfTrue(context, notZero, nonZeroBits);
    Return(context, sign);
    MarkLabel(context, notZero);

    // Infinities and NaNs. A NaN keeps its top payload bits and comes back quiet.
    Operand* finite = OperandHelper::Label();
    Operand* isSpecial = ICompareEqual(context, exp, C(0x7FF));
    BranchIfFalse(context, finite, isSpecial);
    Operand* isNan = ICompareNotEqual(context, mant, C(0));
    // Moves the 30-bit mantissa down to the float's 23 bits; the constant then sets the exponent
    // and the quiet bit 22.
    Operand* payload = ShiftRightU32(context, mant, C(7));
    Operand* nanBits = BitwiseOr(context, payload, C(0x7FC00000));
    Operand* special = ConditionalSelect(context, isNan, nanBits, C(0x7F800000));
    Operand* signedSpecial = BitwiseOr(context, special, sign);
    Return(context, signedSpecial);
    MarkLabel(context, finite);

    // Beyond the float range: the float exponent field would be 255 or more before rounding.
    Operand* inRange = OperandHelper::Label();
    // The biases differ by 1023 - 127 = 896, so 1151 corresponds to float exponent 255. Exponent
    // 1150 is let through although rounding may still carry it to infinity.
    Operand* overflows = ICompareGreaterOrEqualUnsigned(context, exp, C(1151));
    BranchIfFalse(context, inRange, overflows);
    Operand* infinity = BitwiseOr(context, sign, C(0x7F800000));
    Return(context, infinity);
    MarkLabel(context, inRange);

    // Below the normal float range: a float subnormal, rounded to nearest even, or a zero.
    Operand* normal = OperandHelper::Label();
    Operand* isSubnormal = ICompareLessUnsigned(context, exp, C(897));
    BranchIfFalse(context, normal, isSubnormal);
    Operand* notTiny = OperandHelper::Label();
    // At 2^-151 and below (shift above 31) the value is under half the smallest subnormal.
    Operand* isTiny = ICompareLessUnsigned(context, exp, C(873));
    BranchIfFalse(context, notTiny, isTiny);
    // Double subnormals, with exponent 0 and a non-zero mantissa, also end here as a zero of their
    // sign.
    Return(context, sign);
    MarkLabel(context, notTiny);
    // Bit 30 is the implicit one. A float subnormal counts units of 2^-149, and full has a weight
    // of 2^(exp - 1053), hence the right shift by 904 - exp. For exponents 873 to 896 it runs from
    // 31 down to 8, so both this shift and 32 - shift stay within 1 to 31.
    Operand* full = BitwiseOr(context, mant, C(0x40000000));
    Operand* shift = ISubtract(context, C(904), exp);
    Operand* kept = ShiftRightU32(context, full, shift);
    Operand* leftShift = ISubtract(context, C(32), shift);
    // The dropped bits, with the rounding half at bit 31; an odd kept value breaks a tie upwards.
    Operand* dropped = ShiftLeft(context, full, leftShift);
    Operand* odd = BitwiseAnd(context, kept, C(1));
    // An exact half gives 0x80000000, which passes the strict comparison only when odd adds one.
    // For exponent 873 and mantissa 0, kept is 0 and the result stays 0; with the sticky bit set,
    // dropped is 0x80000002 and the result is 1. The addition cannot wrap, because the left shift
    // leaves bit 0 of dropped clear.
    Operand* roundKey = IAdd(context, dropped, odd);
    Operand* roundUp = ICompareGreaterUnsigned(context, roundKey, C(static_cast<int32_t>(0x80000000u)));
    Operand* increment = ConditionalSelect(context, roundUp, C(1), C(0));
    // A carry out of 0x7FFFFF gives 0x800000, which is already the correct encoding of the
    // smallest normal float.
    Operand* subnormal = IAdd(context, kept, increment);
    Operand* signedSubnormal = BitwiseOr(context, subnormal, sign);
    Return(context, signedSubnormal);
    MarkLabel(context, normal);

    Operand* notSpecial = ICompareNotEqual(context, exp, C(0x7FF));
    Operand* m = BitwiseOr(context, mant, C(0x40000000));
    // Subtracts 897 rather than the bias difference 896, because the implicit one in rounded adds
    // the missing 1 to the exponent field later.
    Operand* biasedExp = ISubtract(context, exp, C(897));

    // Round on bit 6; an exact tie clears bit 0 so ties go to even.
    Operand* low7 = BitwiseAnd(context, m, C(0x7F));
    // Zero exactly when the seven dropped bits are 0x40, a tie. For m = 0x40000040 the sum shifts
    // down to 0x800001, and the mask -2 brings it back to the even 0x800000.
    Operand* tie = BitwiseExclusiveOr(context, low7, C(0x40));
    Operand* sum = IAdd(context, m, C(0x40));
    Operand* shifted = ShiftRightU32(context, sum, C(7));
    Operand* tieMask = ConditionalSelect(context, tie, C(-1), C(-2));
    Operand* rounded = BitwiseAnd(context, shifted, tieMask);

    Operand* finiteExp = ConditionalSelect(context, rounded, biasedExp, C(0));
    Operand* e = ConditionalSelect(context, notSpecial, finiteExp, C(255));

    // The implicit one of rounded (bit 23, or 24 after a carry) adds into the exponent field.
    Operand* expField = ShiftLeft(context, e, C(23));
    // This must be an addition, not an OR, so that the carry reaches the exponent. For 1.0, 126 <<
    // 23 plus 0x800000 gives 0x3F800000. With exponent 1150 and a rounded value of 0x1000000,
    // 0x7E800000 + 0x1000000 gives 0x7F800000, infinity.
    Operand* magnitude = IAdd(context, rounded, expField);
    Operand* result = IAdd(context, magnitude, sign);
    Return(context, result);

    return MakeFunction(context, "ConvertDoubleToFloat", 2, 0, true);
}

// Arg(0) holds the float's bits; the double goes out through Arg(1), the low word, and Arg(2), the
// high word. Every float fits a double exactly, so nothing is rounded. Both outputs must be
// written before each return.
Function* HelperFunctionManager::GenerateConvertFloatToDoubleFunction() {
    EmitterContext context;

    Operand* mant = BitwiseAnd(context, Arg(0), C(0x7FFFFF));
    Operand* expShifted = ShiftRightU32(context, Arg(0), C(23));
    Operand* exp = BitwiseAnd(context, expShifted, C(0xFF));
    Operand* sign = ShiftRightS32(context, Arg(0), C(31));
    Operand* signBit = ShiftLeft(context, sign, C(31));

    // A zero gives a zero of the same sign.
    Operand* notZero = OperandHelper::Label();
    Operand* magnitudeBits = BitwiseAnd(context, Arg(0), C(0x7FFFFFFF));
    Operand* isNotZero = ICompareNotEqual(context, magnitudeBits, C(0));
    BranchIfTrue(context, notZero, isNotZero);
    Copy(context, Arg(1), C(0));
    Copy(context, Arg(2), signBit);
    Return(context);
    MarkLabel(context, notZero);

    // A NaN keeps its payload and comes back quiet, as a signalling one must.
    Operand* notNan = OperandHelper::Label();
    Operand* expAllOnes = ICompareEqual(context, exp, C(0xFF));
    Operand* mantNotZero = ICompareNotEqual(context, mant, C(0));
    Operand* isNan = BitwiseAnd(context, expAllOnes, mantNotZero);
    BranchIfFalse(context, notNan, isNan);
    // The 23 mantissa bits straddle the two words: the low three go to the top of the low word and
    // the other 20 into the high word. The same split is used for ordinary values at the end.
    Operand* nanLow = ShiftLeft(context, mant, C(29));
    Copy(context, Arg(1), nanLow);
    Operand* nanPayload = ShiftRightU32(context, mant, C(3));
    Operand* nanHigh = BitwiseOr(context, nanPayload, C(0x7FF80000));
    Operand* signedNanHigh = BitwiseOr(context, nanHigh, signBit);
    Copy(context, Arg(2), signedNanHigh);
    Return(context);
    MarkLabel(context, notNan);

    // Zeros and NaNs have returned by now, so an exponent of 0xFF means infinity and an exponent
    // of 0 means a subnormal.
    Operand* notSpecial = ICompareNotEqual(context, exp, C(0xFF));
    Operand* expNotZero = ICompareNotEqual(context, exp, C(0));
    Operand* mantIsZero = ICompareEqual(context, mant, C(0));
    Operand* notSubnormal = BitwiseOr(context, expNotZero, mantIsZero);

    // A subnormal is normalised: its leading one moves to the implicit bit 23 and is dropped.
    Operand* msb = FindMSBU32(context, mant);
    Operand* shift = ISubtract(context, C(23), msb);
    Operand* subExp = ISubtract(context, C(897), shift);
    Operand* subShifted = ShiftLeft(context, mant, shift);
    Operand* subMant = BitwiseAnd(context, subShifted, C(0x7FFFFF));

    // Rebiases by 1023 - 127 = 896: the exponent 127 of 1.0 becomes 1023, and the high word ends
    // up as 0x3FF00000.
    Operand* normalExp = IAdd(context, exp, C(896));
    Operand* finiteOrSpecialExp = ConditionalSelect(context, notSpecial, normalExp, C(0x7FF));
    Operand* e = ConditionalSelect(context, notSubnormal, finiteOrSpecialExp, subExp);
    Operand* m = ConditionalSelect(context, expNotZero, mant, subMant);

    Operand* low = ShiftLeft(context, m, C(29));
    Copy(context, Arg(1), low);
    Operand* highMant = ShiftRightU32(context, m, C(3));
    Operand* expField = ShiftLeft(context, e, C(20));
    Operand* highUnsigned = IAdd(context, highMant, expField);
    Operand* high = IAdd(context, highUnsigned, signBit);
    Copy(context, Arg(2), high);
    Return(context);

    return MakeFunction(context, "ConvertFloatToDouble", 1, 2, false);
}

// Arg(0) goes to the loop unchanged as the word offset, unlike the byte offset of the shared
// stores, and Arg(1) is the operand. The return value is the word as it was before the operation,
// as an atomic has to give.
Function* HelperFunctionManager::GenerateSharedAtomicSigned(int32_t id, bool isMin) {
    EmitterContext context;
    Operand* old = GenerateSharedAtomicCasLoop(context, Arg(0), id, [&](Operand* value) {
        return isMin ? IMinimumS32(context, value, Arg(1)) : IMaximumS32(context, value, Arg(1));
    });
    Return(context, old);
    std::string name = std::string("SharedAtomic") + (isMin ? "Min" : "Max") + "_" + std::to_string(id);
    return MakeFunction(context, std::move(name), 2, 0, true);
}

// Arg(0) is a byte offset and Arg(1) the value. The store replaces only bitSize bits of the
// containing word; going through the exchange loop keeps writes that other invocations make to the
// neighbouring bytes from being lost.
Function* HelperFunctionManager::GenerateSharedStore(int32_t id, int32_t bitSize) {
    EmitterContext context;
    Operand* wordOffset = ShiftRightU32(context, Arg(0), C(2));
    Operand* bitOffset = GetBitOffset(context, Arg(0));
    GenerateSharedAtomicCasLoop(context, wordOffset, id, [&](Operand* value) {
        return BitfieldInsert(context, value, Arg(1), bitOffset, C(bitSize));
    });
    Return(context);
    std::string name = "SharedStore" + std::to_string(bitSize) + "_" + std::to_string(id);
    return MakeFunction(context, std::move(name), 2, 0, false);
}

// Converts the position within a word from bytes to bits: byte offset 6 lies in word 1 at bit 16.
Operand* HelperFunctionManager::GetBitOffset(EmitterContext& context, Operand* byteOffset) {
    Operand* byteInWord = BitwiseAnd(context, byteOffset, C(3));
    return ShiftLeft(context, byteInWord, C(3));
}

Function* HelperFunctionManager::GenerateShuffle(int32_t subgroupSize) {
    return GenerateShuffleKind(ShuffleKind::Index, subgroupSize, "Shuffle");
}

Function* HelperFunctionManager::GenerateShuffleDown(int32_t subgroupSize) {
    return GenerateShuffleKind(ShuffleKind::Down, subgroupSize, "ShuffleDown");
}

Function* HelperFunctionManager::GenerateShuffleUp(int32_t subgroupSize) {
    return GenerateShuffleKind(ShuffleKind::Up, subgroupSize, "ShuffleUp");
}

Function* HelperFunctionManager::GenerateShuffleXor(int32_t subgroupSize) {
    return GenerateShuffleKind(ShuffleKind::Xor, subgroupSize, "ShuffleXor");
}

// Entry 0 of the scale array does not belong to a texture, hence the added 1. With eight fragment
// scales, vertex texture 2 uses entry 1 + 2 + 8 = 11, while in other stages texture 2 uses entry
// 3.
Operand* HelperFunctionManager::GetScaleIndex(EmitterContext& context, Operand* textureIndex) {
    if (stage_ != ShaderStage::Vertex) return IAdd(context, C(1), textureIndex);
    // Vertex-stage scales follow the fragment-stage ones (frag_scale_count, field 4).
    Operand* fragmentScaleCount = Load(context, StorageKind::ConstantBuffer, 0, C(4));
    Operand* index = IAdd(context, textureIndex, fragmentScaleCount);
    return IAdd(context, C(1), index);
}

// Arg(0) is one integer coordinate and Arg(1) the texture index. Fragment shaders take a third
// argument, non-zero for the Y coordinate, so callers must pass an argument count that suits the
// stage. A scale of exactly 1 returns the coordinate without going through floating point.
Function* HelperFunctionManager::GenerateTexelFetchScaleFunction() {
    EmitterContext context;
    Operand* scaleIndex = GetScaleIndex(context, Arg(1));
    Operand* scale = Load(context, StorageKind::ConstantBuffer, 0, C(5), scaleIndex);

    Operand* scaled = OperandHelper::Label();
    Operand* isOne = FPCompareEqual(context, scale, OperandHelper::Constant(1.0f), F32);
    BranchIfFalse(context, scaled, isOne);
    Return(context, Arg(0));
    MarkLabel(context, scaled);

    bool fragment = stage_ == ShaderStage::Fragment;
    if (fragment) {
        // A negative scale asks for the fragment's own position inside the scaled texel.
        Operand* positive = OperandHelper::Label();
        Operand* isNegative = FPCompareLess(context, scale, OperandHelper::Constant(0.0f), F32);
        BranchIfFalse(context, positive, isNegative);
        Operand* negScale = FPNegate(context, scale, F32);
        Operand* coordinate = IConvertS32ToFP32(context, Arg(0));
        // With scale -2, coordinate 10 and a fragment position of 101.5, the product is 20 and the
        // remainder 1.5, so 21.5 is converted to an integer. Neighbouring fragments thus reach
        // different texels of the same scaled block.
        Operand* product = FPMultiply(context, coordinate, negScale, F32);
        Operand* fragY = Load(context, StorageKind::Input, IoVariable::FragmentCoord, C(1));
        Operand* fragX = Load(context, StorageKind::Input, IoVariable::FragmentCoord, C(0));
        Operand* fragCoord = ConditionalSelect(context, Arg(2), fragY, fragX);
        Operand* offset = FPModulo(context, fragCoord, negScale, F32);
        Operand* sum = FPAdd(context, product, offset, F32);
        Operand* result = FP32ConvertToS32(context, sum);
        Return(context, result);
        MarkLabel(context, positive);
    }

    Operand* coordinate = IConvertS32ToFP32(context, Arg(0));
    Operand* product = FPMultiply(context, coordinate, scale, F32);
    Operand* result = FP32ConvertToS32(context, product);
    Return(context, result);

    return MakeFunction(context, "TexelFetchScale", fragment ? 3 : 2, 0, true);
}

// The inverse for sizes: divides the host texture's dimension in Arg(0) by the scale of texture
// Arg(1), so that a size of 1280 at scale 2 is reported as 640.
Function* HelperFunctionManager::GenerateTextureSizeUnscaleFunction() {
    EmitterContext context;
    Operand* scaleIndex = GetScaleIndex(context, Arg(1));
    Operand* signedScale = Load(context, StorageKind::ConstantBuffer, 0, C(5), scaleIndex);
    // The sign only selects the coordinate mode in the fetch helper and has no meaning for a size;
    // taking the absolute value also lets -1 use the unscaled shortcut.
    Operand* scale = FPAbsolute(context, signedScale, F32);

    Operand* scaled = OperandHelper::Label();
    Operand* isOne = FPCompareEqual(context, scale, OperandHelper::Constant(1.0f), F32);
    BranchIfFalse(context, scaled, isOne);
    Return(context, Arg(0));
    MarkLabel(context, scaled);

    Operand* size = IConvertS32ToFP32(context, Arg(0));
    Operand* quotient = FPDivide(context, size, scale, F32);
    Operand* result = FP32ConvertToS32(context, quotient);
    Return(context, result);

    return MakeFunction(context, "TextureSizeUnscale", 2, 0, true);
}

} // namespace Ferrow::Graphics::Shader::Translation
