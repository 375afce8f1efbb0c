/*
 * Builds small expression trees by hand, prints them through GetExpression and compares the whole
 * GLSL string, so spacing, parentheses and type conversions are all pinned. Nodes come from the
 * fixture's Local, Const and Op helpers, and tests steer the output by changing host_, info_ or
 * the context's current function before printing. The first three tests cover printed text under
 * default host flags, under changed host flags, and for calls and returns between functions. The
 * last one checks that nodes with no expression form raise a specific exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "GlslPrinterFixture.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using CodeGen::Glsl::Instructions::InstGen::GetExpression;
using IntermediateRepresentation::Instruction;

class GlslInstGen : public GlslPrinterFixture {};

TEST_F(GlslInstGen, OperatorsCallsAndConversionsPrintWithTheNeededParentheses) {
    // Locals are named by creation order within a test, so these declarations fix the names in the
    // table below. Adding one in front of temp_3, for example, would shift x to temp_4 and break
    // the expected strings.
    AstOperand* a = Local(AggregateType::S32);  // temp_0
    AstOperand* b = Local(AggregateType::S32);  // temp_1
    AstOperand* c = Local(AggregateType::S32);  // temp_2
    AstOperand* x = Local(AggregateType::FP32); // temp_3
    AstOperand* y = Local(AggregateType::FP32); // temp_4
    AstOperand* p = Local(AggregateType::Bool); // temp_5
    AstOperand* u = Local(AggregateType::U32);  // temp_6
    // Or-ing FP32 into the opcode selects the float form. Without the flag the same opcode is an
    // integer operation, and its operands are converted to match.
    const Instruction fAdd = Instruction::Add | Instruction::FP32;
    const Instruction fMul = Instruction::Multiply | Instruction::FP32;
    struct Case {
        IAstNode* node;
        const char* text;
    };
    // A right-hand subtraction keeps its parentheses because 10 - (4 - 3) is 9 while 10 - 4 - 3 is
    // 3; integer addition wraps the same way in either grouping, so it drops them. Constants are
    // stored as raw bits: 0x3F800000 prints as 1.0 where a float is wanted, but the NaN 0x7FC00000
    // has no literal and stays behind intBitsToFloat. Op's last argument picks a result component,
    // so in the VectorExtract case the first .x is the inner operation's index 0 and the second
    // comes from Const(0).
    const Case cases[] = {
        {Op(Instruction::Subtract, {a, Op(Instruction::Subtract, {b, c})}), "temp_0 - (temp_1 - temp_2)"},
        {Op(Instruction::Subtract, {Op(Instruction::Subtract, {a, b}), c}), "temp_0 - temp_1 - temp_2"},
        {Op(Instruction::Add, {a, Op(Instruction::Add, {b, c})}), "temp_0 + temp_1 + temp_2"},
        // Float sums round differently when regrouped.
        {Op(fAdd, {x, Op(fAdd, {y, x})}), "temp_3 + (temp_4 + temp_3)"},
        {Op(fMul, {x, Op(fAdd, {y, x})}), "temp_3 * (temp_4 + temp_3)"},
        // Negation keeps the sign of zero and binds like a prefix operator.
        {Op(Instruction::Negate | Instruction::FP32, {x}), "-(temp_3)"},
        {Op(fMul, {x, Op(Instruction::Negate | Instruction::FP32, {y})}), "temp_3 * -(temp_4)"},
        {Op(Instruction::Negate | Instruction::FP32, {Op(fAdd, {x, y})}), "-(temp_3 + temp_4)"},
        {Op(Instruction::BitwiseNot, {Const(-1)}), "~(-1)"},
        {Op(Instruction::LogicalNot, {Op(Instruction::LogicalAnd, {p, p})}), "!(temp_5 && temp_5)"},
        {Op(Instruction::ConditionalSelect, {p, a, b}), "temp_5 ? temp_0 : temp_1"},
        // Ints read as floats keep their bits; constants become literals of the wanted type.
        {Op(fAdd, {a, Const(0x3F800000)}), "intBitsToFloat(temp_0) + 1.0"},
        {Op(fAdd, {x, Const(0x7FC00000)}), "temp_3 + intBitsToFloat(0x7FC00000)"},
        {Op(Instruction::Add, {p, u}), "(temp_5 ? -1 : 0) + int(temp_6)"},
        {Op(Instruction::ShiftRightU32, {u, Const(3)}), "temp_6 >> 3"},
        {Op(Instruction::CompareLessU32, {a, u}), "uint(temp_0) < temp_6"},
        // The IR's float inequality is ordered: false when either side is NaN.
        {Op(Instruction::CompareNotEqual | Instruction::FP32, {x, y}), "(temp_3 < temp_4 || temp_3 > temp_4)"},
        {Op(Instruction::CompareNotEqual, {a, b}), "temp_0 != temp_1"},
        {Op(Instruction::Clamp | Instruction::FP32, {x, Const(0), Const(0x3F800000)}), "clamp(temp_3, 0.0, 1.0)"},
        {Op(Instruction::BitfieldInsert, {a, b, Const(4), Const(8)}), "bitfieldInsert(temp_0, temp_1, 4, 8)"},
        {Op(Instruction::MultiplyHighU32, {u, u}), "Helper_MultiplyHighU32(temp_6, temp_6)"},
        {Op(Instruction::ConvertS32ToFP32, {a}), "float(temp_0)"},
        {Op(Instruction::Ballot, {p}, 1), "unpackUint2x32(ballotARB(temp_5)).y"},
        // A per-invocation index needs a real shuffle, not a uniform broadcast.
        {Op(Instruction::Shuffle, {x, u}), "subgroupShuffle(temp_3, temp_6)"},
        {Op(Instruction::ShuffleXor, {x, Const(1)}), "subgroupShuffleXor(temp_3, 1u)"},
        {Op(Instruction::PackHalf2x16, {x, y}), "packHalf2x16(vec2(temp_3, temp_4))"},
        {Op(Instruction::UnpackHalf2x16, {u}, 1), "unpackHalf2x16(temp_6).y"},
        {Op(Instruction::PackDouble2x32, {u, u}), "packDouble2x32(uvec2(temp_6, temp_6))"},
        {Op(Instruction::VectorExtract | Instruction::FP32, {Op(Instruction::UnpackHalf2x16, {u}, 0), Const(0)}),
         "unpackHalf2x16(temp_6).x.x"},
        {Op(Instruction::Barrier, {}), "barrier()"},
        {Op(Instruction::FSIBegin, {}), "beginInvocationInterlockARB()"},
        {Op(Instruction::Discard, {}), "discard"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row together
    // with its expected text.
    for (const Case& c : cases) {
        EXPECT_EQ(GetExpression(Context(), c.node), c.text);
    }
}

TEST_F(GlslInstGen, HostFlagsChooseTheSubgroupAndInterlockForms) {
    // The flags are changed before any node or context is requested. With default flags the same
    // two instructions print as ballotARB and beginInvocationInterlockARB in the test above.
    host_.SupportsShaderBallot = false;
    host_.SupportsFragmentShaderInterlock = false;
    host_.SupportsFragmentShaderOrderingIntel = true;
    AstOperand* p = Local(AggregateType::Bool);
    // Index 2 maps to .z. The KHR-style call already returns a four-component mask, so no
    // unpackUint2x32 is wrapped around it. Numbering is back at temp_0 because gtest builds a new
    // fixture for each test.
    EXPECT_EQ(GetExpression(Context(), Op(Instruction::Ballot, {p}, 2)), "subgroupBallot(temp_0).z");
    EXPECT_EQ(GetExpression(Context(), Op(Instruction::FSIBegin, {})), "beginFragmentShaderOrderingINTEL()");
    // Ordering has no end: no statement at all.
    EXPECT_EQ(GetExpression(Context(), Op(Instruction::FSIEnd, {})), "");
}

TEST_F(GlslInstGen, CallsAndReturnsConvertToTheCalleesTypes) {
    auto* body = arena_.New<StructuredIr::AstBlock>(StructuredIr::AstBlockType::Main);
    StructuredIr::StructuredFunction main(body, "main", AggregateType::Void, {}, {});
    // The first type list holds the input parameters and the second the output parameters; the
    // call below supplies its arguments in that same order.
    StructuredIr::StructuredFunction callee(body, "fun1", AggregateType::S32, {AggregateType::FP32},
                                            {AggregateType::S32});
    // A call names its target by position in this list, so Const(1) below resolves to fun1.
    // Swapping the two entries would make it call main. The pointers refer to locals of this test
    // and are valid only until it returns.
    info_.Functions = {&main, &callee};
    AstOperand* a = Local(AggregateType::S32);
    AstOperand* out = Local(AggregateType::S32);
    // The S32 argument goes to an FP32 parameter, so its bits are reinterpreted rather than
    // converted by value. The output argument is printed as the bare variable name, since GLSL
    // needs something assignable there.
    EXPECT_EQ(GetExpression(Context(), Op(Instruction::Call, {Const(1), a, out})),
              "fun1(intBitsToFloat(temp_0), temp_1)");
    // A return converts its value to the return type of the current function. The callee returns
    // S32 and the sum is already an integer, so no conversion appears in the text.
    Context().CurrentFunction = &callee;
    // The temporary vector lives until the end of this statement, so the span is valid only while
    // the node is being constructed.
    auto* ret = arena_.New<AstOperation>(
        Instruction::Return, std::span<IAstNode* const>(std::vector<IAstNode*>{Op(Instruction::Add, {a, a})}));
    EXPECT_EQ(GetExpression(Context(), ret), "return temp_0 + temp_0");
}

TEST_F(GlslInstGen, NodesWithoutAPrintedFormFail) {
    AstOperand* a = Local(AggregateType::S32);
    // The three instructions yield the same message, so the number in it does not identify which
    // one failed; the failure line prints the instruction's name for that reason.
    for (Instruction inst : {Instruction::Copy, Instruction::Branch, Instruction::Comment}) {
        try {
            GetExpression(Context(), Op(inst, {a}));
            // Reached only when nothing was thrown. An exception of another type passes the catch
            // and is reported by gtest as a failure too.
            ADD_FAILURE() << Common::ToString(inst);
        } catch (const Common::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "Unexpected instruction type \"0\".");
        }
    }
    // A block is neither an operand nor an operation, so the node itself is rejected, and the
    // message names its class.
    auto* block = arena_.New<StructuredIr::AstBlock>(StructuredIr::AstBlockType::If);
    try {
        GetExpression(Context(), block);
        ADD_FAILURE();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid node type \"AstBlock\".");
    }
    // Allocated straight from the arena instead of through Local, so no name was ever registered
    // for it and the lookup fails.
    auto* undeclared = arena_.New<AstOperand>(IntermediateRepresentation::OperandType::LocalVariable);
    EXPECT_THROW(GetExpression(Context(), undeclared), Common::KeyNotFoundException);
    // Component indices run from 0 to 3 for x, y, z and w, so 4 is the first one out of range.
    EXPECT_THROW(GetExpression(Context(), Op(Instruction::Ballot, {Const(1)}, 4)), Common::IndexOutOfRangeException);
}

} // namespace
} // namespace Ferrow::Tests
