// The generated helper functions: caching by key, their signatures, and what their bodies compute,
// run through the IR evaluator against plain C++.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/IrFixture.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Support/IrCompiledFunction.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;

// Holds the list to which a HelperFunctionManager appends what it generates; the ids it returns
// are indices into that list. The null slots make the first helper number 2. Tests that need a new
// manager for each case use a local, empty list instead, where numbering starts at 0.
class HelperFunctionManagerTests : public IrFixture {
protected:
    // Two console functions come first, as the driver leaves a slot for each.
    std::vector<Function*> functions_{nullptr, nullptr};

    // An evaluator holding only the function, as function 0.
    static IrEvaluator EvaluatorOf(const Function* function) {
        IrEvaluator evaluator;
        evaluator.IntegerConditions = true;
        evaluator.AddFunction(function->Blocks());
        return evaluator;
    }
};

// The key of a shared memory helper is its name plus the memory id, so memories 0 and 1 get
// separate functions while a repeated request returns the first id.
TEST_F(HelperFunctionManagerTests, FunctionsAreGeneratedOncePerKeyAndAppendedAfterTheConsoleFunctions) {
    HelperFunctionManager manager(functions_, ShaderStage::Compute);
    int32_t store0 = manager.GetOrCreateFunctionId(HelperFunctionName::SharedStore8, 0);
    EXPECT_EQ(store0, 2);
    EXPECT_EQ(manager.GetOrCreateFunctionId(HelperFunctionName::SharedStore8, 0), store0);
    int32_t store1 = manager.GetOrCreateFunctionId(HelperFunctionName::SharedStore8, 1);
    EXPECT_EQ(store1, 3);
    EXPECT_EQ(functions_[2]->Name(), "SharedStore8_0");
    EXPECT_EQ(functions_[3]->Name(), "SharedStore8_1");

    // A shuffle is cached by name alone: the second request asks for size 64 and still gets the
    // function built for 32. The run below shows which body that was.
    int32_t shuffle = manager.GetOrCreateShuffleFunctionId(HelperFunctionName::ShuffleDown, 32);
    EXPECT_EQ(manager.GetOrCreateShuffleFunctionId(HelperFunctionName::ShuffleDown, 64), shuffle);
    // The size-32 body does not fold host lane 40 into the warp, so lane 43 is out of range; the
    // size-64 one would read console lane 11.
    IrEvaluator evaluator = EvaluatorOf(functions_[static_cast<size_t>(shuffle)]);
    evaluator.ShuffleRead = [](uint32_t, uint32_t lane) -> std::optional<uint32_t> {
        if (lane >= 32) return std::nullopt;
        return lane;
    };
    evaluator.Memory.Inputs[{static_cast<int32_t>(IoVariable::SubgroupLaneId)}] = 40;
    // The arguments are value 7, distance 3 and mask 0x1F, which allows lanes 0 to 31. Host lane
    // 40 plus 3 gives 43, so the validity output is 0. Had 40 been folded to console lane 8, the
    // source would be 11 and the output nonzero.
    EXPECT_EQ(evaluator.Run(0, {7, 3, 0x1F}).OutArguments, std::vector<uint32_t>{0});

    // The dedicated getter and the general request share one cache entry, so this adds a single
    // function.
    EXPECT_EQ(manager.GetOrCreateFunctionId(HelperFunctionName::ConvertDoubleToFloat),
              manager.GetConvertDoubleToFloatId());
    // Four entries are two stores, one shuffle and one conversion; the list has two more because
    // of the null slots.
    EXPECT_EQ(manager.FunctionIds().size(), 4u);
    EXPECT_EQ(functions_.size(), 6u);
}

TEST_F(HelperFunctionManagerTests, EachOverloadRefusesTheNamesItDoesNotGenerate) {
    HelperFunctionManager manager(functions_, ShaderStage::Compute);
    struct Case {
        std::function<void()> request;
        const char* message;
    };
    // The last two rows use names that are valid elsewhere: a conversion takes no memory id, and a
    // shared store is not a shuffle.
    const std::vector<Case> cases{
        {[&] { manager.GetOrCreateFunctionId(HelperFunctionName::Shuffle); }, "Invalid function name Shuffle"},
        {[&] { manager.GetOrCreateFunctionId(HelperFunctionName::Invalid); }, "Invalid function name Invalid"},
        {[&] { manager.GetOrCreateFunctionId(HelperFunctionName::ConvertFloatToDouble, 0); },
         "Invalid function name ConvertFloatToDouble"},
        {[&] { manager.GetOrCreateShuffleFunctionId(HelperFunctionName::SharedStore16, 32); },
         "Invalid function name SharedStore16"},
    };
    for (const Case& c : cases) {
        try {
            c.request();
            // Reached only when the request did not throw. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.message << ": no exception";
        } catch (const Common::ArgumentException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A refused request must leave nothing behind, neither an appended function nor a cached id
    // that a later request could pick up.
    EXPECT_TRUE(functions_.size() == 2u && manager.FunctionIds().empty());
}

TEST_F(HelperFunctionManagerTests, SignaturesFollowTheCallingContract) {
    struct Case {
        HelperFunctionName name;
        // Selects the overload: -1 requests by name only, -2 requests a shuffle for subgroup size
        // 32, and other values are passed as the shared memory id.
        int32_t id;
        ShaderStage stage;
        const char* functionName;
        int32_t in, out;
        bool returnsValue;
    };
    // Two things are easy to miss here. The atomics drop the S32 suffix from the generated name
    // and append the memory id, so SharedAtomicMaxS32 on memory 2 becomes SharedAtomicMax_2.
    // TexelFetchScale takes a third input in the fragment stage that the vertex version lacks, so
    // a caller has to build its argument list by stage.
    const std::vector<Case> cases{
        {HelperFunctionName::ConvertDoubleToFloat, -1, ShaderStage::Compute, "ConvertDoubleToFloat", 2, 0, true},
        {HelperFunctionName::ConvertFloatToDouble, -1, ShaderStage::Compute, "ConvertFloatToDouble", 1, 2, false},
        {HelperFunctionName::SharedAtomicMaxS32, 2, ShaderStage::Compute, "SharedAtomicMax_2", 2, 0, true},
        {HelperFunctionName::SharedAtomicMinS32, 0, ShaderStage::Compute, "SharedAtomicMin_0", 2, 0, true},
        {HelperFunctionName::SharedStore16, 0, ShaderStage::Compute, "SharedStore16_0", 2, 0, false},
        {HelperFunctionName::ShuffleXor, -2, ShaderStage::Compute, "ShuffleXor", 3, 1, true},
        {HelperFunctionName::ShuffleUp, -2, ShaderStage::Compute, "ShuffleUp", 3, 1, true},
        {HelperFunctionName::TexelFetchScale, -1, ShaderStage::Fragment, "TexelFetchScale", 3, 0, true},
        {HelperFunctionName::TexelFetchScale, -1, ShaderStage::Vertex, "TexelFetchScale", 2, 0, true},
        {HelperFunctionName::TextureSizeUnscale, -1, ShaderStage::Fragment, "TextureSizeUnscale", 2, 0, true},
    };
    for (const Case& c : cases) {
        // The stage is fixed when the manager is constructed, so each case needs its own manager
        // and list.
        std::vector<Function*> functions;
        HelperFunctionManager manager(functions, c.stage);
        int32_t id = c.id == -1   ? manager.GetOrCreateFunctionId(c.name)
                     : c.id == -2 ? manager.GetOrCreateShuffleFunctionId(c.name, 32)
                                  : manager.GetOrCreateFunctionId(c.name, c.id);
        const Function* function = functions.at(static_cast<size_t>(id));
        EXPECT_EQ(function->Name(), c.functionName);
        EXPECT_EQ(function->InArgumentsCount(), c.in) << c.functionName;
        EXPECT_EQ(function->OutArgumentsCount(), c.out) << c.functionName;
        EXPECT_EQ(function->ReturnsValue(), c.returnsValue) << c.functionName;
        // The entry block must not be a jump target, so a loop in a helper needs a block of its
        // own to return to.
        EXPECT_TRUE(function->Blocks().front()->Predecessors().empty()) << c.functionName;
    }
}

// ---- Conversions -------------------------------------------------------------------------

class Conversions {
public:
    // Asking for an id generates the function and appends it to `functions`. The list is passed on
    // by reference, so it makes no difference whether the compiler evaluates it before or after
    // the id.
    explicit Conversions(HelperFunctionManager& manager, std::vector<Function*>& functions)
        : toFloat_(EvaluatorFor(functions, manager.GetConvertDoubleToFloatId())),
          toDouble_(EvaluatorFor(functions, manager.GetConvertFloatToDoubleId())) {}

    // The helper takes the double as two words, low one first: 1.0 is passed as {0, 0x3FF00000}
    // and comes back as 0x3F800000.
    uint32_t ToFloat(uint64_t doubleBits) {
        IrRunResult result =
            toFloat_.Run(0, {static_cast<uint32_t>(doubleBits), static_cast<uint32_t>(doubleBits >> 32)});
        return *result.ReturnValue;
    }

    // A 64-bit result does not fit the single return value, so this helper delivers it through two
    // out arguments, low word in 0 and high word in 1.
    uint64_t ToDouble(uint32_t floatBits) {
        IrRunResult result = toDouble_.Run(0, {floatBits});
        return uint64_t{result.OutArguments.at(1)} << 32 | result.OutArguments.at(0);
    }

private:
    static IrEvaluator EvaluatorFor(std::vector<Function*>& functions, int32_t id) {
        IrEvaluator evaluator;
        evaluator.IntegerConditions = true;
        evaluator.AddFunction(functions.at(static_cast<size_t>(id))->Blocks());
        return evaluator;
    }

    IrEvaluator toFloat_;
    IrEvaluator toDouble_;
};

// The C++ cast, with NaNs reduced to "a NaN of this sign" (payloads are the host's business).
bool SameFloat(uint32_t actual, float expected) {
    if (std::isnan(expected)) {
        return std::isnan(std::bit_cast<float>(actual)) && (actual >> 31) == (std::bit_cast<uint32_t>(expected) >> 31);
    }
    // Bits are compared instead of values because 0.0 == -0.0 holds, which would hide a lost sign.
    return actual == std::bit_cast<uint32_t>(expected);
}

// Same rule as SameFloat, with the sign in bit 63.
bool SameDouble(uint64_t actual, double expected) {
    if (std::isnan(expected)) {
        return std::isnan(std::bit_cast<double>(actual)) && (actual >> 63) == (std::bit_cast<uint64_t>(expected) >> 63);
    }
    return actual == std::bit_cast<uint64_t>(expected);
}

TEST_F(HelperFunctionManagerTests, ConversionsGiveExactResultsForTheSpecialValues) {
    HelperFunctionManager manager(functions_, ShaderStage::Compute);
    Conversions conversions(manager, functions_);
    // Kept as a double, so that adding 1 to its bits gives the next double above FLT_MAX, far less
    // than one float step away.
    constexpr double maxFloat = std::numeric_limits<float>::max();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The values around 2^-150 pin down rounding to nearest even, as the smallest float is 2^-149.
    // 2^-150 is exactly half of it and goes to 0, while 1.5 * 2^-150 is past the half and goes up
    // to 2^-149. -3 * 2^-150 lies midway between one and two steps and goes to the even one,
    // 0x80000002. At the other end a float step is 2^104, so FLT_MAX + 2^103 is again a tie, and
    // it becomes infinity.
    const std::vector<uint64_t> doubles{
        std::bit_cast<uint64_t>(1.0),
        std::bit_cast<uint64_t>(0.1),
        std::bit_cast<uint64_t>(-0.0),
        std::bit_cast<uint64_t>(0.0),
        std::bit_cast<uint64_t>(maxFloat),
        // Just above FLT_MAX: still rounds down; half an ulp above: infinity; far above: infinity.
        std::bit_cast<uint64_t>(maxFloat) + 1,
        std::bit_cast<uint64_t>(std::nextafter(maxFloat, inf) * 1.0000001),
        std::bit_cast<uint64_t>(maxFloat + std::ldexp(1.0, 103)),
        std::bit_cast<uint64_t>(-1e300),
        std::bit_cast<uint64_t>(inf),
        std::bit_cast<uint64_t>(-inf),
        0x7FF8000000000000ull,
        0xFFF0000000000001ull,
        0x7FF0000000000001ull,
        0x0000000000000001ull,
        0x800FFFFFFFFFFFFFull,
        // The float subnormal range and its edges.
        std::bit_cast<uint64_t>(double{std::numeric_limits<float>::min()}),
        std::bit_cast<uint64_t>(double{std::numeric_limits<float>::denorm_min()}),
        std::bit_cast<uint64_t>(std::ldexp(1.0, -150)),
        std::bit_cast<uint64_t>(std::ldexp(1.5, -150)),
        std::bit_cast<uint64_t>(std::ldexp(1.0, -151)),
        std::bit_cast<uint64_t>(-std::ldexp(3.0, -150)),
        std::bit_cast<uint64_t>(std::ldexp(0x1.FFFFFFp0, -127)),
        std::bit_cast<uint64_t>(std::ldexp(0x1.FFFFFFp0, -128)),
        std::bit_cast<uint64_t>(1e-40),
        std::bit_cast<uint64_t>(-1e-45),
        std::bit_cast<uint64_t>(1e-300),
    };
    for (uint64_t bits : doubles) {
        float expected = static_cast<float>(std::bit_cast<double>(bits));
        uint32_t actual = conversions.ToFloat(bits);
        EXPECT_TRUE(SameFloat(actual, expected)) << std::hex << "double 0x" << bits << ": got 0x" << actual
                                                 << ", cast gives 0x" << std::bit_cast<uint32_t>(expected);
    }
    // Literal results check the helper without relying on the host's cast. 0.1 is inexact and
    // rounds up in the last place, hence the final D.
    EXPECT_EQ(conversions.ToFloat(0x3FF0000000000000ull), 0x3F800000u);
    EXPECT_EQ(conversions.ToFloat(std::bit_cast<uint64_t>(0.1)), 0x3DCCCCCDu);
    EXPECT_EQ(conversions.ToFloat(0x8000000000000000ull), 0x80000000u);
    // A signalling NaN comes back quiet with its top payload bits.
    EXPECT_EQ(conversions.ToFloat(0xFFF4000000000000ull), 0xFFE00000u);

    // Widening is exact for finite floats, so the subnormals are the hard part: they have no
    // implicit leading one and must be normalized. The smallest, bit pattern 1, is 2^-149 and
    // becomes a normal double with exponent field 1023 - 149 = 874. 0x007FFFFF and 0x00800000 sit
    // on either side of the subnormal boundary.
    const std::vector<uint32_t> floats{0x3F800000u, 0x7F800000u, 0xFF800000u, 0u,          0x80000000u,
                                       1u,          0x80000001u, 0x007FFFFFu, 0x00400000u, 0x00800000u,
                                       0x7F7FFFFFu, 0x7FC00000u, 0xFFC00001u, 0x7F800001u, 0xFFA00000u};
    for (uint32_t bits : floats) {
        double expected = static_cast<double>(std::bit_cast<float>(bits));
        uint64_t actual = conversions.ToDouble(bits);
        EXPECT_TRUE(SameDouble(actual, expected)) << std::hex << "float 0x" << bits << ": got 0x" << actual
                                                  << ", cast gives 0x" << std::bit_cast<uint64_t>(expected);
    }
    EXPECT_EQ(conversions.ToDouble(0x3F800000u), 0x3FF0000000000000ull);
    EXPECT_EQ(conversions.ToDouble(0x7F800000u), 0x7FF0000000000000ull);
    EXPECT_EQ(conversions.ToDouble(0x80000000u), 0x8000000000000000ull);
    // Signalling in, quiet out, payload kept.
    EXPECT_EQ(conversions.ToDouble(0x7F800001u), 0x7FF8000020000000ull);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs far slower; it checks the same code paths on fewer inputs.
constexpr uint64_t RandomInputs = 200'000;
constexpr uint64_t EvaluatedInputs = 5'000;
#else
constexpr uint64_t RandomInputs = 10'000'000;
// Counts the leading inputs that are also interpreted, so it has to stay well below RandomInputs
// to keep the run short.
constexpr uint64_t EvaluatedInputs = 100'000;
#endif

// Random bit patterns in one half and doubles near the float range in the other, so rounding,
// overflow and the subnormal range all get their share. The first inputs also run through the
// evaluator, which must agree with the compiled form bit for bit.
TEST_F(HelperFunctionManagerTests, ConversionsAgreeWithCppCastsOnRandomInputs) {
    HelperFunctionManager manager(functions_, ShaderStage::Compute);
    // The Function pointers are copied out of the list, so its growth on the second request does
    // not disturb the first.
    const Function* toFloatFunction = functions_.at(static_cast<size_t>(manager.GetConvertDoubleToFloatId()));
    const Function* toDoubleFunction = functions_.at(static_cast<size_t>(manager.GetConvertFloatToDoubleId()));
    // The two numbers are the in and out argument counts and must match the signatures checked
    // above: two words in with a returned float, one word in with two words out.
    IrCompiledFunction toFloat(toFloatFunction->Blocks(), 2, 0);
    IrCompiledFunction toDouble(toDoubleFunction->Blocks(), 1, 2);
    IrEvaluator toFloatEvaluator = EvaluatorOf(toFloatFunction);
    IrEvaluator toDoubleEvaluator = EvaluatorOf(toDoubleFunction);

    // The fixed seed makes a failing input come up again on the next run.
    std::mt19937_64 random(1234);
    uint64_t failures = 0;
    for (uint64_t i = 0; i < RandomInputs; i++) {
        uint64_t bits = random();
        if (i & 1) {
            // Exponents 850..1160 reach from below the float subnormals to above the float range.
            uint64_t exponent = 850 + (bits >> 52) % 311;
            // Sign and mantissa stay random and only the 11 exponent bits are replaced. Field 850
            // stands for 2^-173 and 1160 for 2^137, while floats span 2^-149 to just under 2^128.
            // Without this, few inputs would fall in the float range, since a random exponent is
            // spread over 2048 values.
            bits = (bits & 0x800FFFFFFFFFFFFFull) | exponent << 52;
        }
        std::vector<uint32_t> words{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
        uint32_t narrowed = *toFloat.Run(words).ReturnValue;
        float expectedFloat = static_cast<float>(std::bit_cast<double>(bits));
        // The counter goes up only on a mismatch, because && skips it otherwise. Both directions
        // share it, so at most five messages are printed in total while later mismatches are still
        // counted.
        if (!SameFloat(narrowed, expectedFloat) && failures++ < 5) {
            ADD_FAILURE() << std::hex << "double 0x" << bits << ": got 0x" << narrowed << ", cast gives 0x"
                          << std::bit_cast<uint32_t>(expectedFloat);
        }

        // XORing both halves gives a float pattern that stays evenly spread on odd inputs too,
        // where the high word's exponent was restricted: the low word is still fully random.
        uint32_t floatBits = static_cast<uint32_t>(bits ^ (bits >> 32));
        IrCompiledFunction::Result widened = toDouble.Run({floatBits});
        uint64_t actual = uint64_t{widened.OutArguments.at(1)} << 32 | widened.OutArguments.at(0);
        double expectedDouble = static_cast<double>(std::bit_cast<float>(floatBits));
        if (!SameDouble(actual, expectedDouble) && failures++ < 5) {
            ADD_FAILURE() << std::hex << "float 0x" << floatBits << ": got 0x" << actual << ", cast gives 0x"
                          << std::bit_cast<uint64_t>(expectedDouble);
        }

        if (i < EvaluatedInputs) {
            // Stricter than SameFloat: both ways of running the same IR must give identical bits,
            // NaN payloads included. The assertion ends the test at the first difference.
            ASSERT_EQ(*toFloatEvaluator.Run(0, words).ReturnValue, narrowed);
            ASSERT_EQ(toDoubleEvaluator.Run(0, {floatBits}).OutArguments, widened.OutArguments);
        }
    }
    // Mismatches after the fifth print nothing, so this check is what reports the full count.
    EXPECT_EQ(failures, 0u);
}

// ---- Shared memory -----------------------------------------------------------------------

TEST_F(HelperFunctionManagerTests, SharedMemoryHelpersActOnTheirOwnMemoryLikePlainCode) {
    HelperFunctionManager manager(functions_, ShaderStage::Compute);
    // The helpers are built for memory 1, leaving memory 0 to show whether one of them reaches
    // into the wrong memory.
    constexpr int32_t MemoryId = 1;
    std::mt19937 random(7);
    std::vector<uint8_t> initial(64);
    for (uint8_t& byte : initial) byte = static_cast<uint8_t>(random());

    struct Case {
        HelperFunctionName name;
        uint32_t offset; // bytes for the stores, words for the atomics
        uint32_t value;
    };
    // The values probe the edges. 0x1FF and 0x12345 are wider than the store, which may write only
    // 0xFF and 0x2345. Byte offset 60 and word offset 15 lie in the last word of the 64 bytes.
    // 0x80000000 is the lowest signed number, so a signed maximum leaves memory as it was, whereas
    // an unsigned one would replace a word whose top bit is clear.
    const std::vector<Case> cases{
        {HelperFunctionName::SharedStore8, 0, 0x1FF},
        {HelperFunctionName::SharedStore8, 7, 0xAB},
        {HelperFunctionName::SharedStore8, 13, 0x80},
        {HelperFunctionName::SharedStore16, 2, 0x12345},
        {HelperFunctionName::SharedStore16, 60, 0xFFFF},
        {HelperFunctionName::SharedAtomicMaxS32, 3, 0x80000000u},
        {HelperFunctionName::SharedAtomicMaxS32, 4, 5},
        {HelperFunctionName::SharedAtomicMinS32, 5, 0xFFFFFFF0u},
        {HelperFunctionName::SharedAtomicMinS32, 15, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // The manager is shared, so a repeated name reuses its function, but the evaluator is new
        // and each case starts from the initial bytes.
        IrEvaluator evaluator =
            EvaluatorOf(functions_.at(static_cast<size_t>(manager.GetOrCreateFunctionId(c.name, MemoryId))));
        evaluator.Memory.Shared[MemoryId] = initial;
        evaluator.Memory.Shared[0] = std::vector<uint8_t>(64, 0xEE);
        IrRunResult result = evaluator.Run(0, {c.offset, c.value});

        std::vector<uint8_t> expected = initial;
        if (c.name == HelperFunctionName::SharedStore8 || c.name == HelperFunctionName::SharedStore16) {
            int size = c.name == HelperFunctionName::SharedStore8 ? 1 : 2;
            IrMemory::WriteWord(expected, c.offset, c.value, size);
            EXPECT_FALSE(result.ReturnValue.has_value());
        } else {
            // Atomics address words, so offset 3 means byte 12. The old value is read from
            // `initial` because an atomic returns what was there before the update.
            uint32_t old = IrMemory::ReadWord(initial, uint64_t{c.offset} * 4);
            int32_t a = static_cast<int32_t>(old), b = static_cast<int32_t>(c.value);
            int32_t updated = c.name == HelperFunctionName::SharedAtomicMinS32 ? std::min(a, b) : std::max(a, b);
            IrMemory::WriteWord(expected, uint64_t{c.offset} * 4, static_cast<uint32_t>(updated));
            EXPECT_EQ(result.ReturnValue, old);
        }
        EXPECT_EQ(evaluator.Memory.Shared[MemoryId], expected) << Common::ToString(c.name) << " at " << c.offset;
        EXPECT_EQ(evaluator.Memory.Shared[0], std::vector<uint8_t>(64, 0xEE)) << "another memory was touched";
    }
}

// ---- Shuffles ----------------------------------------------------------------------------

// The console's shuffle of one 32-lane warp, written from its description.
struct ShuffleReference {
    // What the caller ends up with, using the convention that lane n holds 1000 + n.
    uint32_t value;
    bool valid;
};

// The low five mask bits are the clamp and bits 8 to 12 the segment mask; together they bound the
// lanes a shuffle may reach. With mask 0x1C03 the clamp is 3 and the segment mask 0x1C, so lane 13
// gets minLane 12 and maxLane (3 & ~0x1C) | 12 = 15, its own group of four. Moving down by 1 reads
// lane 14, while moving by 3 gives 16 and is refused.
ShuffleReference ConsoleShuffle(HelperFunctionName name, uint32_t lane, uint32_t argument, uint32_t mask) {
    uint32_t clamp = mask & 0x1F, segMask = (mask >> 8) & 0x1F;
    uint32_t minLane = lane & segMask, maxLane = (clamp & ~segMask) | minLane;
    uint32_t source = 0;
    bool valid = false;
    switch (name) {
    case HelperFunctionName::Shuffle:
        // The segment part comes from the calling lane and only the rest from the argument, so an
        // index selects a lane within the caller's own segment.
        source = (argument & ~segMask) | minLane;
        valid = source <= maxLane;
        break;
    case HelperFunctionName::ShuffleDown:
        source = lane + argument;
        valid = source <= maxLane;
        break;
    case HelperFunctionName::ShuffleUp:
        source = lane - argument;
        // The comparison has to be signed: lane 2 minus 3 wraps to 0xFFFFFFFF, which is -1 and
        // below minLane, but would pass as unsigned.
        valid = static_cast<int32_t>(source) >= static_cast<int32_t>(minLane);
        break;
    default:
        // ShuffleXor is handled here, and so would be any other name passed in.
        source = lane ^ argument;
        valid = source <= maxLane;
        break;
    }
    return {valid ? 1000 + source : 1000 + lane, valid};
}

TEST_F(HelperFunctionManagerTests, ShufflesReadTheConsoleLaneOrKeepTheirOwnValue) {
    const HelperFunctionName names[] = {HelperFunctionName::Shuffle, HelperFunctionName::ShuffleDown,
                                        HelperFunctionName::ShuffleUp, HelperFunctionName::ShuffleXor};
    // In order: the whole warp, a clamp at lane 15, groups of four, groups of eight, only lane 0
    // in reach, and each lane confined to itself.
    const uint32_t masks[] = {0x001F, 0x000F, 0x1C03, 0x181F, 0x0000, 0x1F1F};
    for (int32_t subgroupSize : {32, 64}) {
        std::vector<Function*> functions;
        // Shuffles are cached without their size, so one manager for both sizes would return the
        // 32-lane body in the second round.
        HelperFunctionManager manager(functions, ShaderStage::Compute);
        for (HelperFunctionName name : names) {
            IrEvaluator evaluator = EvaluatorOf(
                functions.at(static_cast<size_t>(manager.GetOrCreateShuffleFunctionId(name, subgroupSize))));
            // The callback below captures this by reference and so sees the lane set for the
            // current run.
            uint32_t hostLane = 0;
            // Each lane holds 1000 + its console lane. A read outside the caller's 32 lanes is
            // undefined, so a result that used one is reported.
            evaluator.ShuffleRead = [&](uint32_t, uint32_t lane) -> std::optional<uint32_t> {
                // Lanes belong to the same warp when the bits above the low five agree: 40 and 50
                // both fall in 32 to 63, whereas 20 does not.
                if ((lane & ~31u) != (hostLane & ~31u)) return std::nullopt;
                return 1000 + (lane & 31);
            };
            for (uint32_t mask : masks) {
                for (uint32_t lane = 0; lane < 32; lane++) {
                    for (uint32_t argument : {0u, 1u, 3u, 20u, 31u}) {
                        // At size 64 the caller sits in the upper half, so console lane 5 is host
                        // lane 37. The body has to fold 37 to 5 for the range check and add 32
                        // again to read the source.
                        hostLane = subgroupSize == 64 ? lane + 32 : lane;
                        evaluator.Memory.Inputs[{static_cast<int32_t>(IoVariable::SubgroupLaneId)}] = hostLane;
                        IrRunResult result = evaluator.Run(0, {1000 + lane, argument, mask});
                        ShuffleReference expected = ConsoleShuffle(name, lane, argument, mask);
                        ASSERT_EQ(*result.ReturnValue, expected.value)
                            << Common::ToString(name) << " lane " << lane << " arg " << argument << " mask " << mask;
                        // Validity is a full-width boolean, all ones for true, so comparing it
                        // with 1 would fail.
                        ASSERT_EQ(result.OutArguments.at(0), expected.valid ? 0xFFFFFFFFu : 0u);
                    }
                }
            }
        }
    }

    // Segment mask 0 and clamp 15: index 20 is out of range, the caller keeps its value.
    std::vector<Function*> functions;
    HelperFunctionManager manager(functions, ShaderStage::Compute);
    IrEvaluator evaluator = EvaluatorOf(
        functions.at(static_cast<size_t>(manager.GetOrCreateShuffleFunctionId(HelperFunctionName::Shuffle, 32))));
    // This callback answers for lane 20 as well. If the range check were missing, the result would
    // be 1020 instead of 1004.
    evaluator.ShuffleRead = [](uint32_t, uint32_t lane) -> std::optional<uint32_t> { return 1000 + lane; };
    evaluator.Memory.Inputs[{static_cast<int32_t>(IoVariable::SubgroupLaneId)}] = 4;
    IrRunResult result = evaluator.Run(0, {1004, 20, 15});
    EXPECT_EQ(*result.ReturnValue, 1004u);
    EXPECT_EQ(result.OutArguments, std::vector<uint32_t>{0});
}

// ---- Render scale ------------------------------------------------------------------------

TEST_F(HelperFunctionManagerTests, ScaleHelpersApplyTheTexturesRenderScale) {
    struct Case {
        ShaderStage stage;
        HelperFunctionName name;
        float scale;
        int32_t value;
        int32_t expected;
    };
    // The fetch helper multiplies a coordinate by the scale and the size helper divides by it: -4
    // at 1.5 becomes -6, and 1920 at 2 becomes 960. The -3 row shows that the sign of the scale is
    // ignored, since 1920 / 3 = 640 comes out positive.
    const std::vector<Case> cases{
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, 1.0f, 37, 37},
        {ShaderStage::Fragment, HelperFunctionName::TexelFetchScale, 2.0f, 37, 74},
        {ShaderStage::Compute, HelperFunctionName::TexelFetchScale, 1.5f, -4, -6},
        {ShaderStage::Vertex, HelperFunctionName::TexelFetchScale, 2.0f, 5, 10},
        {ShaderStage::Fragment, HelperFunctionName::TextureSizeUnscale, 1.0f, 1920, 1920},
        {ShaderStage::Fragment, HelperFunctionName::TextureSizeUnscale, 2.0f, 1920, 960},
        {ShaderStage::Vertex, HelperFunctionName::TextureSizeUnscale, -3.0f, 1920, 640},
    };
    constexpr int32_t TextureIndex = 2;
    // Written to constant buffer field 4 below, from where a vertex helper must take it to find
    // its own entries.
    constexpr int32_t FragmentScaleCount = 4;
    for (const Case& c : cases) {
        std::vector<Function*> functions;
        HelperFunctionManager manager(functions, c.stage);
        const Function* function = functions.at(static_cast<size_t>(manager.GetOrCreateFunctionId(c.name)));
        IrEvaluator evaluator = EvaluatorOf(function);
        // Every other scale entry is a trap: reading the wrong one changes the result.
        for (int32_t i = 0; i < 16; i++)
            evaluator.Memory.ConstantBufferFields[{0, 5, i}] = std::bit_cast<uint32_t>(7.0f);
        evaluator.Memory.ConstantBufferFields[{0, 4}] = FragmentScaleCount;
        // Entry 0 is not a texture's, and vertex scales follow the fragment ones. Texture 2
        // therefore uses entry 3 in the fragment and compute stages, and 1 + 2 + 4 = 7 in the
        // vertex stage.
        int32_t entry = 1 + TextureIndex + (c.stage == ShaderStage::Vertex ? FragmentScaleCount : 0);
        evaluator.Memory.ConstantBufferFields[{0, 5, entry}] = std::bit_cast<uint32_t>(c.scale);
        std::vector<uint32_t> arguments{static_cast<uint32_t>(c.value), TextureIndex};
        // Asking the function for its argument count keeps the call in step with the
        // stage-dependent signature; the extra argument is 0 here.
        if (function->InArgumentsCount() == 3) arguments.push_back(0);
        IrRunResult result = evaluator.Run(0, arguments);
        // Registers hold raw 32-bit words, so the result is turned back into a signed number for
        // the negative coordinate.
        EXPECT_EQ(static_cast<int32_t>(*result.ReturnValue), c.expected)
            << Common::ToString(c.name) << " in " << Common::ToString(c.stage) << " at scale " << c.scale;
    }
}

} // namespace
} // namespace Ferrow::Tests
