/*
 * Pins the numeric layout of the instruction enum and the predicates that sort instructions into
 * groups. The low 16 bits hold the operation and the FP32 and FP64 flags are single bits above
 * them, so a typed instruction is an operation ORed with a flag. One test fixes the numbers and
 * printed names, the other requires a predicate to give the same answer with and without a width
 * flag.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;

TEST(InstructionTests, OperationsAreNumberedOneToOneHundredTwenty) {
    std::set<int64_t> operations;
    std::set<std::string_view> names;
    for (const Common::EnumEntry& entry : EnumTable(Instruction{})) {
        // Inserting into a set fails on a repeat, so two table entries that share a name are
        // reported here.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // Values outside 1 to 120, such as Count at 121, are left out. A set of 120 distinct
        // values within that range then leaves no room for a gap.
        if (entry.value >= 1 && entry.value <= 120) operations.insert(entry.value);
    }
    EXPECT_EQ(operations.size(), 120u);
    struct Case {
        Instruction inst;
        int32_t value;
    } cases[] = {
        {Instruction::Absolute, 1},  {Instruction::Comment, 31},   {Instruction::Copy, 53},
        {Instruction::FSIBegin, 62}, {Instruction::ImageLoad, 70}, {Instruction::Load, 74},
        {Instruction::Return, 97},   {Instruction::Store, 108},    {Instruction::TextureSample, 111},
        {Instruction::VoteAny, 120}, {Instruction::Count, 121},    {Instruction::FP32, 65536},
        {Instruction::FP64, 131072}, {Instruction::Mask, 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Common::ToUnderlying(c.inst), c.value) << Common::ToString(c.inst);
    }
    // Flagged values are not members, so they print as numbers.
    EXPECT_EQ(Common::ToString(Instruction::Add | Instruction::FP32), "65538");
}

TEST(InstructionTests, ClassificationLooksAtTheOperationOnly) {
    using namespace InstructionExtensions;
    struct Case {
        bool (*test)(Instruction);
        // The complete set the predicate may accept; any other operation below Count must be
        // refused, so a new atomic or comparison has to be listed here as well.
        std::set<Instruction> members;
    } cases[] = {
        {&IsAtomic,
         {Instruction::AtomicAdd, Instruction::AtomicAnd, Instruction::AtomicCompareAndSwap, Instruction::AtomicMinS32,
          Instruction::AtomicMinU32, Instruction::AtomicMaxS32, Instruction::AtomicMaxU32, Instruction::AtomicOr,
          Instruction::AtomicSwap, Instruction::AtomicXor}},
        {&IsComparison,
         {Instruction::CompareEqual, Instruction::CompareGreater, Instruction::CompareGreaterOrEqual,
          Instruction::CompareGreaterOrEqualU32, Instruction::CompareGreaterU32, Instruction::CompareLess,
          Instruction::CompareLessOrEqual, Instruction::CompareLessOrEqualU32, Instruction::CompareLessU32,
          Instruction::CompareNotEqual}},
        {&IsTextureQuery, {Instruction::Lod, Instruction::TextureQuerySamples, Instruction::TextureQuerySize}},
        {&IsImage, {Instruction::ImageLoad, Instruction::ImageStore, Instruction::ImageAtomic}},
        {&IsImageStore, {Instruction::ImageStore, Instruction::ImageAtomic}},
    };
    for (const Case& c : cases) {
        // Count is 121, so this walks 1 to 120.
        for (int32_t value = 1; value < Common::ToUnderlying(Instruction::Count); value++) {
            auto inst = static_cast<Instruction>(value);
            bool expected = c.members.contains(inst);
            EXPECT_EQ(c.test(inst), expected) << Common::ToString(inst);
            EXPECT_EQ(c.test(inst | Instruction::FP32), expected) << Common::ToString(inst);
            EXPECT_EQ(c.test(inst | Instruction::FP64), expected) << Common::ToString(inst);
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
