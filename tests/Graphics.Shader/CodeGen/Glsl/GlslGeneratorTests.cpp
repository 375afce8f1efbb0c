/*
 * Builds small structured programs by hand, runs them through the GLSL generator and compares the
 * text it prints. A test makes its blocks and functions first and lists the functions in
 * info_.Functions, because Functions() generates from that list and returns the part after the
 * header. The position in the list carries meaning: entry 0 is printed as main whatever its own
 * name is, and the first source of a call is the index of the function called. Locals belong to a
 * function and get their printed names during generation, so the expected numbers follow the print
 * order and not the order in which a test made them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "GlslPrinterFixture.h"
#include "Graphics.Shader/CodeGen/Glsl/GlslGenerator.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstComment.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using CodeGen::Glsl::GlslGenerator;
using StructuredIr::AstAssignment;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::StructuredFunction;

class GlslGeneratorTest : public GlslPrinterFixture {
public:
    // Registers the local with its function and leaves naming to the generator. The fixture's
    // Local() differs: it declares the operand in the fixture's own context, which Functions()
    // does not use.
    AstOperand* NewLocal(StructuredFunction& function, AggregateType type) {
        auto* local = arena_.New<AstOperand>(IntermediateRepresentation::OperandType::LocalVariable);
        local->SetVarType(type);
        function.Locals().Add(local);
        return local;
    }
    // Main and Else blocks are made without a condition; If, ElseIf, DoWhile and While blocks are
    // given one.
    AstBlock* Block(AstBlockType type, IAstNode* condition = nullptr) { return arena_.New<AstBlock>(type, condition); }
    void Assign(AstBlock* block, IAstNode* destination, IAstNode* source) {
        block->AddLast(arena_.New<AstAssignment>(destination, source));
    }

    // The text after the header: prototypes and functions.
    std::string Functions() {
        CodeGen::CodeGenParameters parameters{&usage_, definitions_.get(), &properties_, host_, nullptr, targetApi_};
        std::string text = GlslGenerator::Generate(info_, parameters);
        // The marker is the tail of the header for a compute shader whose local sizes are all
        // zero, which is what the fixture sets up. With another stage or another local size it
        // would not be found.
        const std::string marker =
            "const int undef = 0;\n\nlayout (local_size_x = 0, local_size_y = 0, local_size_z = 0) in;\n\n";
        size_t at = text.find(marker);
        EXPECT_NE(at, std::string::npos) << text;
        // The failed expectation above does not stop the test, so the whole text is returned when
        // the marker is absent and the caller's comparison then shows what was generated.
        return at == std::string::npos ? text : text.substr(at + marker.size());
    }
};

// Prototypes first, helpers before main, one numbering of locals for the whole program, loops
// and conditions in their printed shapes, and barriers kept only where every invocation meets
// them when the host cannot synchronise divergent flow.
TEST_F(GlslGeneratorTest, ProgramWithTwoFunctionsLoopsConditionsAndBarriers) {
    host_.SupportsBarrierInDivergentFlow = false;
    AstBlock* mainBody = Block(AstBlockType::Main);
    AstBlock* helperBody = Block(AstBlockType::Main);
    StructuredFunction main(mainBody, "fun0", AggregateType::Void, {}, {});
    StructuredFunction helper(helperBody, "fun1", AggregateType::S32, {AggregateType::FP32}, {AggregateType::U32});
    // main is entry 0 and the helper entry 1, which is why the call below starts with Const(1).
    info_.Functions = {&main, &helper};

    AstOperand* i = NewLocal(main, AggregateType::S32);
    AstOperand* f = NewLocal(main, AggregateType::FP32);
    AstOperand* out = NewLocal(main, AggregateType::U32);
    AstOperand* h = NewLocal(helper, AggregateType::U32);

    Assign(mainBody, i, Const(0));
    // The condition belongs to the loop block and is printed after its body, as a do-while needs.
    AstBlock* loop = Block(AstBlockType::DoWhile, Op(Instruction::CompareLess, {i, Const(10)}));
    Assign(loop, i, Op(Instruction::Add, {i, Const(1)}));
    // Inside a loop invocations may differ in how often they pass, so with the capability cleared
    // this barrier leaves no line in the expected text.
    loop->AddLast(Op(Instruction::Barrier, {}));
    mainBody->AddLast(loop);
    // A constant condition is printed as a boolean: 0 becomes "false" and the block is still
    // written out, since its else branch depends on it.
    AstBlock* never = Block(AstBlockType::If, Const(0));
    never->AddLast(arena_.New<StructuredIr::AstComment>("unreachable"));
    mainBody->AddLast(never);
    AstBlock* otherwise = Block(AstBlockType::Else);
    // After the function index come the input arguments and then the output ones: f goes to a0 and
    // out to a1. The helper returns S32 and f is FP32, so the result is wrapped in intBitsToFloat.
    Assign(otherwise, f, Op(Instruction::Call, {Const(1), f, out}));
    mainBody->AddLast(otherwise);
    // Control flow has joined again after the if and else, so this barrier is kept.
    mainBody->AddLast(Op(Instruction::Barrier, {}));
    mainBody->AddLast(Op(Instruction::Return, {}));
    // This one follows the return and is dropped, although it stands at the top level of main.
    mainBody->AddLast(Op(Instruction::Barrier, {}));

    Assign(helperBody, h, Const(300));
    // At the top level of the helper, yet dropped: the helper is called from inside an else
    // branch, so its top level says nothing about which invocations arrive here.
    helperBody->AddLast(Op(Instruction::Barrier, {}));
    // h is U32 and the function returns S32, hence the int(...) around it.
    helperBody->AddLast(Op(Instruction::Return, {h}));

    // The helper's local takes temp_0 because helpers are printed before main, and main goes on
    // from temp_1. The constant 300 is stored to a U32 and so appears in unsigned hexadecimal,
    // 0x12Cu. Only the helper has a prototype.
    const char* expected =
        "int fun1(precise float a0, out uint a1);\n"
        "\n"
        "int fun1(precise float a0, out uint a1)\n"
        "{\n"
        "    uint temp_0;\n"
        "    temp_0 = 0x12Cu;\n"
        "    return int(temp_0);\n"
        "}\n"
        "\n"
        "void main()\n"
        "{\n"
        "    int temp_1;\n"
        "    precise float temp_2;\n"
        "    uint temp_3;\n"
        "    temp_1 = 0;\n"
        "    do\n"
        "    {\n"
        "        temp_1 = temp_1 + 1;\n"
        "    }\n"
        "    while (temp_1 < 10);\n"
        "    if (false)\n"
        "    {\n"
        "        // unreachable\n"
        "    }\n"
        "    else\n"
        "    {\n"
        "        temp_2 = intBitsToFloat(fun1(temp_2, temp_3));\n"
        "    }\n"
        "    barrier();\n"
        "    return;\n"
        "}\n";
    EXPECT_EQ(Functions(), expected);
}

// Two subroutines each get their own helper of one name and signature: GLSL takes one body per
// signature, so the later one is renamed, at its definition and at its call.
TEST_F(GlslGeneratorTest, FunctionsOfOneNameGetDistinctNames) {
    AstBlock* mainBody = Block(AstBlockType::Main);
    AstBlock* firstBody = Block(AstBlockType::Main);
    AstBlock* secondBody = Block(AstBlockType::Main);
    StructuredFunction main(mainBody, "fun0", AggregateType::Void, {}, {});
    StructuredFunction first(firstBody, "StoreMulti", AggregateType::Void, {AggregateType::U32}, {});
    StructuredFunction second(secondBody, "StoreMulti", AggregateType::Void, {AggregateType::U32}, {});
    info_.Functions = {&main, &first, &second};
    // The calls are made in the reverse of the list order: index 2 first, then index 1. A renaming
    // that followed the order of the calls would give the plain name to the wrong function.
    mainBody->AddLast(Op(Instruction::Call, {Const(2), Const(7)}));
    mainBody->AddLast(Op(Instruction::Call, {Const(1), Const(8)}));
    firstBody->AddLast(arena_.New<StructuredIr::AstComment>("first"));
    secondBody->AddLast(arena_.New<StructuredIr::AstComment>("second"));

    std::string text = Functions();
    EXPECT_NE(text.find("void StoreMulti(uint a0)\n{\n    // first\n"), std::string::npos) << text;
    EXPECT_NE(text.find("void StoreMulti_2(uint a0)\n{\n    // second\n"), std::string::npos) << text;
    // The call with 7 must carry the new name and the one with 8 the old. Both arguments get a "u"
    // suffix from the U32 parameter.
    EXPECT_NE(text.find("StoreMulti_2(7u);\n    StoreMulti(8u);\n"), std::string::npos) << text;
}

// A U32 condition is compared with zero, while a comparison is boolean already and is printed as
// it is. An assignment from U32 to FP32 keeps the bits instead of converting the number.
TEST_F(GlslGeneratorTest, ConditionsAndAssignmentsConvertTypes) {
    AstBlock* body = Block(AstBlockType::Main);
    StructuredFunction main(body, "fun0", AggregateType::Void, {}, {});
    info_.Functions = {&main};
    AstOperand* u = NewLocal(main, AggregateType::U32);
    AstOperand* f = NewLocal(main, AggregateType::FP32);
    AstBlock* test = Block(AstBlockType::If, u);
    Assign(test, f, u);
    body->AddLast(test);
    AstBlock* other = Block(AstBlockType::ElseIf, Op(Instruction::CompareEqual | Instruction::FP32, {f, f}));
    other->AddLast(Op(Instruction::Discard, {}));
    body->AddLast(other);
    const char* expected =
        "void main()\n"
        "{\n"
        "    uint temp_0;\n"
        "    precise float temp_1;\n"
        "    if ((temp_0 != 0))\n"
        "    {\n"
        "        temp_1 = uintBitsToFloat(temp_0);\n"
        "    }\n"
        "    else if (temp_1 == temp_1)\n"
        "    {\n"
        "        discard;\n"
        "    }\n"
        "}\n";
    // The leading line feed is the blank line that otherwise divides prototypes from functions;
    // with main alone there are no prototypes before it.
    EXPECT_EQ(Functions(), std::string("\n") + expected);
}

TEST_F(GlslGeneratorTest, UnexpectedNodesAndBlocksFail) {
    AstBlock* body = Block(AstBlockType::Main);
    StructuredFunction main(body, "fun0", AggregateType::Void, {}, {});
    info_.Functions = {&main};
    // An operand is a value and not a statement, so the generator must refuse it as a direct child
    // of a block.
    body->AddLast(Const(1));
    try {
        Functions();
        ADD_FAILURE();
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Found unexpected node type \"AstOperand\".");
    }
    AstBlock* second = Block(AstBlockType::Main);
    AstBlock* loop = Block(AstBlockType::While, Const(1));
    loop->AddLast(Op(Instruction::Barrier, {}));
    second->AddLast(loop);
    StructuredFunction other(second, "fun0", AggregateType::Void, {}, {});
    // The list is replaced, not extended, because the first function would fail again before the
    // While block was reached.
    info_.Functions = {&other};
    try {
        Functions();
        ADD_FAILURE();
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Found unexpected block type \"While\".");
    }
    // With no functions there is no entry 0 to print as main, and the lookup itself throws.
    info_.Functions.clear();
    EXPECT_THROW(Functions(), Common::IndexOutOfRangeException);
}

} // namespace
} // namespace Ferrow::Tests
