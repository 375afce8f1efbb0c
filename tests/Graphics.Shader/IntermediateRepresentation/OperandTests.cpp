/*
 * Checks how operands pack their contents into one 32-bit value and how the factory functions
 * differ from direct construction. Most tests run a table of cases through a factory, then compare
 * the raw value with what the typed accessors read back. Factories hand out a new object per call,
 * so operands are told apart by pointer. The last test covers the register key, whose equality and
 * hash let it be stored in hashed sets.
 */
#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;

using OperandTests = IrFixture;

// A register's value holds its type from bit 24 up and its index below, so predicate 6 becomes 2
// << 24 | 6. Flag contributes 0, which is why flag 3 is plain 3. The true predicate becomes -1, a
// constant with every bit set.
TEST_F(OperandTests, RegisterFactoryMapsZeroRegisterAndTruePredicateToConstants) {
    struct Case {
        Register reg;
        OperandType type;
        int32_t value;
    } cases[] = {
        {{255, RegisterType::Gpr}, OperandType::Constant, 0},
        {{7, RegisterType::Predicate}, OperandType::Constant, -1},
        {{254, RegisterType::Gpr}, OperandType::Register, 1 << 24 | 254},
        {{0, RegisterType::Gpr}, OperandType::Register, 1 << 24},
        {{6, RegisterType::Predicate}, OperandType::Register, 2 << 24 | 6},
        {{3, RegisterType::Flag}, OperandType::Register, 3},
        // Index 255 of another register type is an ordinary register.
        {{255, RegisterType::Predicate}, OperandType::Register, 2 << 24 | 255},
        {{7, RegisterType::Gpr}, OperandType::Register, 1 << 24 | 7},
    };
    for (const Case& c : cases) {
        Operand* operand = OperandHelper::Register(c.reg);
        SCOPED_TRACE(testing::Message() << c.reg.Index << " " << Common::ToString(c.reg.Type));
        EXPECT_EQ(operand->Type(), c.type);
        EXPECT_EQ(operand->Value(), c.value);
        if (c.type == OperandType::Register) {
            EXPECT_EQ(operand->GetRegister(), c.reg);
        }
    }
}

// Only the factory folds register 255 into a constant, so code that builds the operand directly
// still sees a register.
TEST_F(OperandTests, RegisterConstructorDoesNotMapSpecialRegisters) {
    Operand zero(Register(255, RegisterType::Gpr));
    EXPECT_EQ(zero.Type(), OperandType::Register);
    EXPECT_EQ(zero.GetRegister(), Register(255, RegisterType::Gpr));
}

// The slot fills the top 5 bits and the offset the low 27, so slot 3 with offset 100 is 3 << 27 |
// 100.
TEST_F(OperandTests, ConstantBufferPackingReadsBackSlotAndWordOffset) {
    struct Case {
        int32_t slot;
        int32_t offset;
    } cases[] = {{3, 100}, {0, 0}, {31, 100}, {17, 0x7ffffff}, {31, 0x7ffffff}, {16, 1}};
    for (const Case& c : cases) {
        Operand* operand = OperandHelper::ConstantBuffer(c.slot, c.offset);
        SCOPED_TRACE(testing::Message() << c.slot << ":" << c.offset);
        EXPECT_EQ(operand->Type(), OperandType::ConstantBuffer);
        EXPECT_EQ(operand->GetCbufSlot(), c.slot);
        EXPECT_EQ(operand->GetCbufOffset(), c.offset);
        // Slots from 16 up set the sign bit; the slot must still read back with a logical shift.
        EXPECT_EQ(operand->Value() < 0, c.slot >= 16);
    }
    EXPECT_EQ(OperandHelper::ConstantBuffer(31, 0x7ffffff)->Value(), -1);
}

TEST_F(OperandTests, ConstantsHoldThe32BitsOfIntegersAndFloats) {
    EXPECT_EQ(OperandHelper::Constant(1.0f)->Value(), 0x3f800000);
    // The bits are kept, not the number: -0.0f has just the sign bit set, whereas a numeric
    // conversion would give 0.
    EXPECT_EQ(OperandHelper::Constant(-0.0f)->Value(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(OperandHelper::Constant(-2)->Value(), -2);
    EXPECT_EQ(OperandHelper::Argument(3)->Type(), OperandType::Argument);
    EXPECT_EQ(OperandHelper::Argument(3)->Value(), 3);
}

TEST_F(OperandTests, FactoriesMakeFreshOperandsWithoutBookkeeping) {
    struct Case {
        Operand* (*make)();
        OperandType type;
    } cases[] = {{&OperandHelper::Label, OperandType::Label},
                 {&OperandHelper::Local, OperandType::LocalVariable},
                 {&OperandHelper::Undefined, OperandType::Undefined}};
    for (const Case& c : cases) {
        Operand* a = c.make();
        Operand* b = c.make();
        EXPECT_NE(a, b) << "valueless operands differ by identity only";
        EXPECT_EQ(a->Type(), c.type);
        EXPECT_EQ(a->Value(), 0);
        EXPECT_EQ(a->DefiningNode(), nullptr);
        EXPECT_TRUE(a->Uses().empty());
    }
    // Equal constants are not shared, so they must be compared by value and not by pointer.
    EXPECT_NE(OperandHelper::Constant(0), OperandHelper::Constant(0));
}

TEST(RegisterTests, EqualityAndHashUseIndexAndType) {
    Register a(5, RegisterType::Predicate);
    EXPECT_EQ(a, Register(5, RegisterType::Predicate));
    EXPECT_NE(a, Register(5, RegisterType::Gpr));
    EXPECT_NE(a, Register(6, RegisterType::Predicate));
    EXPECT_EQ(a.GetHashCode(), 2 << 16 | 5);
    // The index is cut to 16 bits before the type is added: 0x12345 contributes 0x2345 and leaves
    // the type bits alone.
    EXPECT_EQ(Register(0x12345, RegisterType::Gpr).GetHashCode(), 1 << 16 | 0x2345);

    std::unordered_set<Register> set{a, Register(5, RegisterType::Predicate), Register(5, RegisterType::Flag)};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace Ferrow::Tests
