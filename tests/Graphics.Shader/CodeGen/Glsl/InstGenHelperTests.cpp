/*
 * Tests the decisions beneath expression printing: which GLSL operator or function an instruction
 * maps to, when an operand needs parentheses, and how a value of one type is rewritten as another.
 * The parts build on each other, since the precedence in the instruction table decides the
 * parentheses, and the casts ask the same question about the operand they wrap. Nodes serve here
 * for their kind and operator, while the text of an operand is passed separately, so no context or
 * declared names are needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/InstGenHelper.h"
#include "Graphics.Shader/CodeGen/Glsl/TypeConversion.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::CodeGen::Glsl;
using Graphics::Shader::IntermediateRepresentation::Instruction;
using Graphics::Shader::IntermediateRepresentation::OperandType;
using Graphics::Shader::StructuredIr::AstOperand;
using Graphics::Shader::StructuredIr::AstOperation;
using Graphics::Shader::StructuredIr::IAstNode;
using Graphics::Shader::Translation::AggregateType;

class GlslInstGenHelper : public ::testing::Test {
protected:
    IAstNode* Local() { return arena_.New<AstOperand>(OperandType::LocalVariable); }
    IAstNode* Const(int32_t value) { return arena_.New<AstOperand>(OperandType::Constant, value); }
    AstOperation* Op(Instruction inst, std::vector<IAstNode*> sources) {
        return arena_.New<AstOperation>(inst, std::span<IAstNode* const>(sources));
    }
    // Looks up the parent's table row as a printer would; isLeft tells on which side of the parent
    // the child stands.
    bool Needs(IAstNode* child, Instruction parent, bool isLeft) {
        return InstGenHelper::NeedsParenthesis(child, parent, InstGenHelper::GetInstructionInfo(parent), isLeft);
    }

    Common::Arena arena_;
    Common::ArenaScope scope_{arena_};
};

// A lower precedence number binds tighter, from 0 for calls and unary operators to 12 for the
// conditional. The FP32 flag does not change the row: Subtract with it still gives "-".
// Instructions without a printed form of their own, such as Copy and Branch, give a default type
// and an empty name, so the lookup is valid for them too.
TEST_F(GlslInstGenHelper, TableRowsComeFromTheOperationTable) {
    struct Case {
        Instruction inst;
        InstType type;
        const char* name;
        int32_t precedence;
    };
    const Case cases[] = {
        {Instruction::Multiply, InstType::OpBinaryCom, "*", 1},
        {Instruction::Subtract | Instruction::FP32, InstType::OpBinary, "-", 2},
        {Instruction::ShiftRightU32, InstType::OpBinary, ">>", 3},
        {Instruction::CompareNotEqual, InstType::OpBinaryCom, "!=", 5},
        {Instruction::LogicalExclusiveOr, InstType::OpBinaryCom, "^^", 10},
        {Instruction::ConditionalSelect, InstType::OpTernary, "?:", 12},
        {Instruction::LogicalNot, InstType::OpUnary, "!", 0},
        {Instruction::Return, InstType::OpNullary, "return", 0},
        {Instruction::Round, InstType::CallUnary, "roundEven", 0},
        {Instruction::MultiplyHighU32, InstType::CallBinary, "Helper_MultiplyHighU32", 0},
        {Instruction::BitfieldInsert, InstType::CallQuaternary, "bitfieldInsert", 0},
        {Instruction::AtomicSwap, InstType::AtomicBinary, "atomicExchange", 0},
        {Instruction::AtomicCompareAndSwap, InstType::AtomicTernary, "atomicCompSwap", 0},
        {Instruction::Negate, InstType::Special, "", 0},
        {Instruction::Copy, InstType{}, "", 0},
        {Instruction::Branch, InstType{}, "", 0},
        {Instruction::Count, InstType{}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Common::ToString(c.inst));
        const InstInfo& info = InstGenHelper::GetInstructionInfo(c.inst);
        EXPECT_EQ(info.Type, c.type);
        EXPECT_EQ(info.OpName, c.name);
        EXPECT_EQ(info.Precedence, c.precedence);
    }
    // One more than the two arguments that the printed atomicAdd takes, so the arity is not the
    // length of the printed argument list.
    EXPECT_EQ(InstGenHelper::GetInstructionInfo(Instruction::AtomicAdd).Arity(), 3);
}

// A child that binds more loosely than its parent is enclosed. At equal precedence the left child
// is left bare, because these operators group from the left, and the right child is enclosed
// unless regrouping cannot change the result.
TEST_F(GlslInstGenHelper, ParenthesesFollowPrecedenceAndAssociativity) {
    IAstNode* a = Local();
    IAstNode* b = Local();
    // Floating-point sums may not be regrouped: 1 + (1e20 - 1e20) is 1, while (1 + 1e20) - 1e20 is
    // 0 after rounding. Integer addition wraps and gives the same bits either way, so the integer
    // case needs no parentheses.
    const Instruction fAdd = Instruction::Add | Instruction::FP32;
    const Instruction fMul = Instruction::Multiply | Instruction::FP32;
    struct Case {
        const char* what;
        IAstNode* child;
        Instruction parent;
        bool isLeft;
        bool needs;
    };
    // For subtraction the right side matters plainly: 5 - (3 - 1) is 3, but 5 - 3 - 1 is 1.
    // Arguments of a call such as max are divided by commas and stay bare, and so does a call or a
    // negation used as an operand. A negative constant is enclosed under a unary operator but not
    // under a binary one.
    const Case cases[] = {
        {"a - (b - c)", Op(Instruction::Subtract, {a, b}), Instruction::Subtract, false, true},
        {"(a - b) - c", Op(Instruction::Subtract, {a, b}), Instruction::Subtract, true, false},
        {"a + (b + c) int", Op(Instruction::Add, {a, b}), Instruction::Add, false, false},
        {"a + (b + c) float", Op(fAdd, {a, b}), fAdd, false, true},
        {"a * (b * c) double", Op(Instruction::Multiply | Instruction::FP64, {a, b}),
         Instruction::Multiply | Instruction::FP64, false, true},
        {"(a + b) + c float", Op(fAdd, {a, b}), fAdd, true, false},
        {"a * (b + c)", Op(fAdd, {a, b}), fMul, false, true},
        {"(a * b) + c", Op(fMul, {a, b}), fAdd, true, false},
        {"a + (b * c)", Op(fMul, {a, b}), fAdd, false, false},
        {"a | (b & c)", Op(Instruction::BitwiseAnd, {a, b}), Instruction::BitwiseOr, false, false},
        {"a & (b | c)", Op(Instruction::BitwiseOr, {a, b}), Instruction::BitwiseAnd, false, true},
        {"a + (b - c)", Op(Instruction::Subtract, {a, b}), Instruction::Add, false, true},
        {"!(a && b)", Op(Instruction::LogicalAnd, {a, b}), Instruction::LogicalNot, false, true},
        {"a * -(b)", Op(Instruction::Negate | Instruction::FP32, {a}), fMul, false, false},
        {"a * max(b, c)", Op(Instruction::Maximum, {a, b}), fMul, false, false},
        {"max(a + b, c)", Op(fAdd, {a, b}), Instruction::Maximum, true, false},
        {"c ? a : (x ? y : z)", Op(Instruction::ConditionalSelect, {a, b, a}), Instruction::ConditionalSelect, false,
         true},
        {"~(-1)", Const(-1), Instruction::BitwiseNot, false, true},
        {"~1", Const(1), Instruction::BitwiseNot, false, false},
        {"a - -1", Const(-1), Instruction::Subtract, false, false},
        {"-(-0.0) by its sign bit", Const(static_cast<int32_t>(0x80000000u)), Instruction::LogicalNot, false, true},
        {"~a", a, Instruction::BitwiseNot, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Needs(c.child, c.parent, c.isLeft), c.needs);
    }
    // The test is on the sign bit of the stored integer, so the pattern 0x80000000 in the table
    // above counts as negative too. A null node is accepted and is not negative.
    EXPECT_TRUE(InstGenHelper::IsNegativeConst(Const(-5)));
    EXPECT_FALSE(InstGenHelper::IsNegativeConst(Const(5)));
    EXPECT_FALSE(InstGenHelper::IsNegativeConst(nullptr));
}

// True is represented as all bits set, -1 or 0xFFFFFFFF, and false as zero. Casts between float
// and integer move the bits, so 1.0 becomes 0x3F800000 and not 1. A float is tested as a boolean
// through its integer bits, which makes -0.0 true, and a boolean reaches float by way of the
// integer mask.
TEST_F(GlslInstGenHelper, ReinterpretCastsKeepBits) {
    IAstNode* x = Local();
    struct Case {
        AggregateType from, to;
        const char* text;
    };
    const Case cases[] = {
        {AggregateType::FP32, AggregateType::FP32, "x"},
        {AggregateType::FP32, AggregateType::Bool, "(floatBitsToInt(x) != 0)"},
        {AggregateType::FP32, AggregateType::S32, "floatBitsToInt(x)"},
        {AggregateType::FP32, AggregateType::U32, "floatBitsToUint(x)"},
        {AggregateType::S32, AggregateType::FP32, "intBitsToFloat(x)"},
        {AggregateType::U32, AggregateType::FP32, "uintBitsToFloat(x)"},
        {AggregateType::Bool, AggregateType::FP32, "intBitsToFloat((x ? -1 : 0))"},
        {AggregateType::Bool, AggregateType::S32, "(x ? -1 : 0)"},
        {AggregateType::Bool, AggregateType::U32, "(x ? 0xFFFFFFFFu : 0u)"},
        {AggregateType::U32, AggregateType::Bool, "(x != 0)"},
        {AggregateType::S32, AggregateType::Bool, "(x != 0)"},
        {AggregateType::U32, AggregateType::S32, "int(x)"},
        {AggregateType::S32, AggregateType::U32, "uint(x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TypeConversion::ReinterpretCast("x", x, c.from, c.to), c.text);
    }
    // The operand's own operator decides whether it is enclosed.
    IAstNode* sum = Op(Instruction::Add, {x, x});
    // Addition binds tighter than "!=", so the sum can stand bare in front of it.
    EXPECT_EQ(TypeConversion::ReinterpretCast("a + b", sum, AggregateType::S32, AggregateType::Bool), "(a + b != 0)");
    IAstNode* mask = Op(Instruction::BitwiseAnd, {x, x});
    // In GLSL "!=" binds tighter than "&", so without the inner parentheses this would mean a & (b
    // != 0).
    EXPECT_EQ(TypeConversion::ReinterpretCast("a & b", mask, AggregateType::U32, AggregateType::Bool),
              "((a & b) != 0)");
    IAstNode* either = Op(Instruction::LogicalOr, {x, x});
    // "||" binds tighter than "?:", so the operand can serve as the condition without its own
    // parentheses.
    EXPECT_EQ(TypeConversion::ReinterpretCast("p || q", either, AggregateType::Bool, AggregateType::U32),
              "(p || q ? 0xFFFFFFFFu : 0u)");
    IAstNode* select = Op(Instruction::ConditionalSelect, {x, x, x});
    // The conditional groups from the right: left bare, the text would be read as c ? p : (q ? -1
    // : 0).
    EXPECT_EQ(TypeConversion::ReinterpretCast("c ? p : q", select, AggregateType::Bool, AggregateType::S32),
              "((c ? p : q) ? -1 : 0)");
    IAstNode* less = Op(Instruction::CompareLess, {x, x});
    EXPECT_EQ(TypeConversion::ReinterpretBoolToInt("a < b", less, AggregateType::S32), "(a < b ? -1 : 0)");
}

// Doubles, vectors and void have no 32-bit scalar pattern to carry over, so a pair with one of
// them on either side is refused. The message names both types in the order from, to.
TEST_F(GlslInstGenHelper, InvalidReinterpretCastsFail) {
    IAstNode* x = Local();
    const std::pair<AggregateType, AggregateType> pairs[] = {
        {AggregateType::FP64, AggregateType::FP32}, {AggregateType::FP32, AggregateType::FP64},
        {AggregateType::S32, AggregateType::FP64},  {AggregateType::FP32 | AggregateType::Vector4, AggregateType::S32},
        {AggregateType::U32, AggregateType::Void},
    };
    for (auto [from, to] : pairs) {
        try {
            TypeConversion::ReinterpretCast("x", x, from, to);
            ADD_FAILURE() << "no exception";
        } catch (const Common::ArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid reinterpret cast from \"" + Common::ToString(from) + "\" to \"" +
                                                 Common::ToString(to) + "\".");
        }
    }
    // The integer form accepts integer targets alone; a boolean meant for a float goes through
    // ReinterpretCast, which adds the intBitsToFloat step.
    EXPECT_THROW(TypeConversion::ReinterpretBoolToInt("b", x, AggregateType::FP32), Common::ArgumentException);
}

} // namespace
} // namespace Ferrow::Tests
