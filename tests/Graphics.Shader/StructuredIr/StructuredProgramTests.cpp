/*
 * Builds small control-flow graphs by hand and checks the tree that structuring makes of them:
 * ifs, loops, removed gotos, phi copies, variable types, calls, buffer loads, inputs and helper
 * flags. A typical test makes blocks, appends operations, sets jumps, then compares the printed
 * main block with the expected text. Tests on phi removal and type inference call those functions
 * directly without building a program. Blocks, operations and functions come from the fixture's
 * arena, so the raw pointers here own nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AstPrinter.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/StructuredIr/PhiFunctions.h"
#include "StructuredFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::Translation::AggregateType;
namespace OH = Graphics::Shader::IntermediateRepresentation::OperandHelper;

// Blocks written by hand: operations go into block i, edges are set explicitly.
class StructuredProgramTests : public StructuredFixture {
protected:
    // MakeFunction passes this whole list, so the blocks of a second function are created
    // separately, as the call tests do.
    std::vector<BasicBlock*> blocks;

    // Links every block to the following one and leaves the last without a successor. The link
    // loop counts from 0, so the list must be empty when this is called.
    void MakeBlocks(int count) {
        for (int i = 0; i < count; i++) blocks.push_back(arena.New<BasicBlock>(i));
        for (int i = 0; i + 1 < count; i++) blocks[static_cast<size_t>(i)]->SetNext(blocks[static_cast<size_t>(i + 1)]);
    }
    // Uses at(), so a wrong block number throws instead of reading out of bounds.
    BasicBlock* B(int i) { return blocks.at(static_cast<size_t>(i)); }

    // Appends at the end, so the order of calls is the order of execution within a block and a
    // jump or return has to be added last.
    Operation* Op(int block, Instruction inst, Operand* dest, std::vector<Operand*> sources) {
        Operation* operation = arena.New<Operation>(inst, dest, std::move(sources));
        B(block)->Operations().push_back(operation);
        return operation;
    }
    // Gives a value a visible use. The word serves as a marker in the printed text: Store(1, 1,
    // 10) appears as Store.LocalMemory(0, 1, 10).
    Operation* Store(int block, int32_t word, Operand* value) {
        Operation* operation = arena.New<Operation>(Instruction::Store, StorageKind::LocalMemory, nullptr,
                                                    std::vector<Operand*>{OH::Constant(0), OH::Constant(word), value});
        B(block)->Operations().push_back(operation);
        return operation;
    }
    // A conditional branch keeps the fall-through edge; an unconditional one drops it.
    void Jump(int block, Instruction inst, int target, Operand* condition = nullptr) {
        std::vector<Operand*> sources;
        if (condition != nullptr) sources.push_back(condition);
        // The label operand is a placeholder that matches no block. The real destination is the
        // edge set by SetBranch below.
        Op(block, inst, OH::Label(), sources);
        if (inst == Instruction::Branch) B(block)->SetNext(nullptr);
        B(block)->SetBranch(B(target));
    }
    // Drops the fall-through edge that MakeBlocks set, so the block has no successor even when it
    // is not the last one.
    void Return(int block) {
        Op(block, Instruction::Return, nullptr, {});
        B(block)->SetNext(nullptr);
    }

    // The last constructor argument says whether the function returns a value. With false the
    // return type is Void, as the call tests check.
    Function* MakeFunction(const char* name = "fun0", int in = 0, int out = 0) {
        return arena.New<Function>(blocks, name, in, out, false);
    }

    // Debug mode is on by default here, unlike in Structure, and the expected texts rely on it:
    // even a value used once keeps its own assignment line. Locals are numbered as they appear in
    // the text, so a temp added by structuring can take v0 ahead of the test's own locals.
    std::string Print(bool debugMode = true) {
        StructuredProgramInfo* info = Structure({MakeFunction()}, debugMode);
        return AstPrinter::Print(info->Functions.at(0)->MainBlock());
    }
};

TEST_F(StructuredProgramTests, ForwardConditionalBranchBecomesAnIfUpToItsTarget) {
    struct Case {
        Instruction inst;
        const char* condition;
    };
    // The if holds the blocks that the jump would skip, so its condition is the opposite of the
    // jump's: BranchIfTrue on v0 gives "!v0", and BranchIfFalse gives plain "v0".
    for (Case c : {Case{Instruction::BranchIfTrue, "!v0"}, Case{Instruction::BranchIfFalse, "v0"}}) {
        // Removes the previous case's blocks, since MakeBlocks appends and expects an empty list.
        blocks.clear();
        MakeBlocks(4);
        Operand* cond = OH::Local();
        Op(0, Instruction::CompareEqual, cond, {OH::Argument(0), OH::Constant(1)});
        Jump(0, c.inst, 3, cond);
        Store(1, 1, OH::Constant(10));
        Store(2, 2, OH::Constant(20));
        Return(3);
        EXPECT_EQ(Print(),
                  "v0 = CompareEqual(a0, 1)\n"
                  "if (" +
                      std::string(c.condition) +
                      ") {\n"
                      "  Store.LocalMemory(0, 1, 10)\n"
                      "  Store.LocalMemory(0, 2, 20)\n"
                      "}\n"
                      "Return()\n")
            << Common::ToString(c.inst);
    }
}

TEST_F(StructuredProgramTests, UnconditionalBranchesGiveConstantConditions) {
    MakeBlocks(4);
    // Jumping over block 1 without a condition means its code never runs, so it lands in an if
    // whose condition is 0.
    Jump(0, Instruction::Branch, 2);
    Store(1, 1, OH::Constant(10));
    Store(2, 2, OH::Constant(20));
    // A block that jumps to itself is a loop of one block. With no condition it repeats forever,
    // written as -1, the value with all bits set.
    Jump(2, Instruction::Branch, 2);
    Return(3);
    EXPECT_EQ(Print(),
              "if (0) {\n"
              "  Store.LocalMemory(0, 1, 10)\n"
              "}\n"
              "do {\n"
              "  Store.LocalMemory(0, 2, 20)\n"
              "} while (-1)\n"
              "Return()\n");
}

TEST_F(StructuredProgramTests, TwoBackEdgesToOneHeadGiveOneLoopAndOneGoto) {
    MakeBlocks(5);
    Operand* first = OH::Local();
    Operand* second = OH::Local();
    // Block 0 stays empty and falls into block 1, so the loop head is not the function's first
    // block.
    Store(1, 1, OH::Constant(10));
    Op(2, Instruction::CompareEqual, first, {OH::Argument(0), OH::Constant(1)});
    Jump(2, Instruction::BranchIfTrue, 1, first);
    Op(3, Instruction::CompareEqual, second, {OH::Argument(0), OH::Constant(2)});
    // Trace for the text below: a0 = 1 sets v0 and continues, and the loop test then sees v0. With
    // a0 = 2, v0 is 0 and v2 repeats the loop; with a0 = 3 both are false and it ends. Clearing v0
    // at the top of the body keeps an old jump from repeating the loop again.
    Jump(3, Instruction::BranchIfTrue, 1, second);
    Return(4);
    // The higher back edge makes the loop; the lower one is a goto to the loop head, which
    // becomes "continue" with the loop condition widened by the goto temp.
    EXPECT_EQ(Print(),
              "v0 = 0\n"
              "do {\n"
              "  v0 = 0\n"
              "  Store.LocalMemory(0, 1, 10)\n"
              "  v1 = CompareEqual(a0, 1)\n"
              "  v0 = v1\n"
              "  if (v0) {\n"
              "    LoopContinue()\n"
              "  }\n"
              "  v2 = CompareEqual(a0, 2)\n"
              "} while (LogicalOr(v2, v0))\n"
              "Return()\n");
}

TEST_F(StructuredProgramTests, BranchPastTheEnclosingIfBecomesAGotoAndIsEliminated) {
    MakeBlocks(5);
    Operand* outer = OH::Local();
    Operand* inner = OH::Local();
    Op(0, Instruction::CompareEqual, outer, {OH::Argument(0), OH::Constant(1)});
    Jump(0, Instruction::BranchIfTrue, 3, outer);
    Op(1, Instruction::CompareEqual, inner, {OH::Argument(0), OH::Constant(2)});
    // The outer if covers blocks 1 and 2, but this jump leaves it and also skips block 3, so the
    // two ranges cross and cannot be nested. The jump's condition is saved in a temp that guards
    // the rest of the if and then block 3.
    Jump(1, Instruction::BranchIfTrue, 4, inner);
    Store(2, 2, OH::Constant(20));
    Store(3, 3, OH::Constant(30));
    Return(4);
    // With a0 = 1 the if is skipped, v0 keeps its initial 0 and only 30 is stored. With a0 = 2, v0
    // becomes true and neither store runs. With a0 = 3 both run. The first "v0 = 0" is needed for
    // the path that never enters the if, and the last one resets the temp at the jump's target.
    std::string text = Print();
    EXPECT_EQ(text,
              "v0 = 0\n"
              "v1 = CompareEqual(a0, 1)\n"
              "if (!v1) {\n"
              "  v2 = CompareEqual(a0, 2)\n"
              "  v0 = v2\n"
              "  if (!v0) {\n"
              "    Store.LocalMemory(0, 2, 20)\n"
              "  }\n"
              "}\n"
              "if (!v0) {\n"
              "  Store.LocalMemory(0, 3, 30)\n"
              "}\n"
              "v0 = 0\n"
              "Return()\n");
}

TEST_F(StructuredProgramTests, PhiBecomesCopiesAtTheEndOfEachSourceBlock) {
    MakeBlocks(3);
    Operand* cond = OH::Local();
    Operand* a = OH::Local();
    Operand* b = OH::Local();
    Operand* merged = OH::Local();
    Op(0, Instruction::Copy, a, {OH::Constant(1)});
    Op(0, Instruction::CompareEqual, cond, {OH::Argument(0), OH::Constant(1)});
    Jump(0, Instruction::BranchIfTrue, 2, cond);
    Op(1, Instruction::Copy, b, {OH::Constant(2)});
    // Merges a from block 0, which arrives by the jump, with b from block 1, which falls through.
    PhiNode* phi = arena.New<PhiNode>(merged);
    phi->AddSource(B(0), a);
    phi->AddSource(B(1), b);
    B(2)->Operations().push_back(phi);
    Store(2, 0, merged);

    PhiFunctions::Remove(blocks);

    // Returns the last two operations of a block, with null for the earlier one if there is only
    // one. The block must not be empty, because the last one is read unchecked.
    auto lastTwo = [](BasicBlock* block) {
        auto it = block->Operations().rbegin();
        Operation* last = AsOperation(*it++);
        Operation* beforeLast = it != block->Operations().rend() ? AsOperation(*it) : nullptr;
        return std::pair{beforeLast, last};
    };
    // Block 0 now ends in a copy followed by its branch. Placed after the branch, the copy would
    // be missed whenever the jump to block 2 is taken.
    auto [copy0, branch0] = lastTwo(B(0));
    EXPECT_EQ(branch0->Inst(), Instruction::BranchIfTrue) << "the copy goes before the branch";
    ASSERT_EQ(copy0->Inst(), Instruction::Copy);
    EXPECT_EQ(copy0->GetSource(0), a);
    Operand* temp = copy0->Dest();
    EXPECT_EQ(temp->Type(), OperandType::LocalVariable);
    Operation* copy1 = AsOperation(B(1)->Operations().back());
    // Both source blocks must write the same temp, since block 2 reads that one temp whichever way
    // it was reached.
    EXPECT_EQ(copy1->Dest(), temp);
    EXPECT_EQ(copy1->GetSource(0), b);

    Operation* placed = AsOperation(B(2)->Operations().front());
    ASSERT_NE(placed, nullptr) << "the phi is gone";
    EXPECT_EQ(placed->Inst(), Instruction::Copy);
    EXPECT_EQ(placed->Dest(), merged);
    EXPECT_EQ(placed->GetSource(0), temp);
    // The defining node has to move to the new copy; otherwise a lookup from the merged value
    // would still lead to the removed phi.
    EXPECT_EQ(merged->DefiningNode(), placed);
    EXPECT_EQ(B(2)->Operations().size(), 2u);
    // The phi must also leave the use lists, because type inference walks the uses of an operand.
    EXPECT_FALSE(a->Uses().Contains(phi));
}

TEST_F(StructuredProgramTests, MultiComponentSampleIsExtractedFromAVectorTemp) {
    MakeBlocks(1);
    Operand* x = OH::Local();
    Operand* y = OH::Local();
    Operand* w = OH::Local();
    // Mask 0b1011 selects components 0, 1 and 3, one for each of the three destinations x, y and
    // w.
    auto* sample = arena.New<TextureOperation>(
        Instruction::TextureSample, Graphics::Shader::SamplerType::Texture2D, Graphics::Shader::TextureFormat::Unknown,
        TextureFlags::None, 0, 1, 0b1011, OperandList{x, y, w}, OperandList{OH::Constant(0), OH::Constant(0)});
    B(0)->Operations().push_back(sample);
    Store(0, 0, x);
    Store(0, 1, y);
    Store(0, 2, w);
    // Calls Structure and not Print because the checks after the text need the tree itself.
    StructuredProgramInfo* info = Structure({MakeFunction()}, true);
    StructuredFunction* function = info->Functions.at(0);
    // The temp is packed: three mask bits give a three-component vector, and w is extracted at
    // index 2, its place among the results, not at 3, its component number.
    EXPECT_EQ(AstPrinter::Print(function->MainBlock()),
              "v0 = TextureSample(0, 0)\n"
              "v1 = VectorExtract(v0, 0)\n"
              "v2 = VectorExtract(v0, 1)\n"
              "v3 = VectorExtract(v0, 2)\n"
              "Store.LocalMemory(0, 0, v1)\n"
              "Store.LocalMemory(0, 1, v2)\n"
              "Store.LocalMemory(0, 2, v3)\n");
    auto* vector = AsAssignment(function->MainBlock()->First());
    EXPECT_EQ(AsOperand(vector->Destination())->VarType(), AggregateType::FP32 | AggregateType::Vector3);
    auto* texture = AsTextureOperation(vector->Source());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Index(), 0b1011);
    EXPECT_EQ(texture->Binding(), 1);
    EXPECT_EQ(AsOperand(AsAssignment(AstHelper::Next(vector))->Destination())->VarType(), AggregateType::FP32);
}

TEST_F(StructuredProgramTests, BitwiseOperationsOnBoolsBecomeLogical) {
    MakeBlocks(1);
    Operand* p = OH::Local();
    Operand* q = OH::Local();
    Operand* both = OH::Local();
    Operand* masked = OH::Local();
    Op(0, Instruction::CompareEqual, p, {OH::Argument(0), OH::Constant(1)});
    Op(0, Instruction::CompareEqual, q, {OH::Argument(1), OH::Constant(1)});
    Op(0, Instruction::BitwiseAnd, both, {p, q});
    // Only one side is a bool here. The constant -1 is not, so the operation stays bitwise, while
    // p and q above are both comparison results and become LogicalAnd.
    Op(0, Instruction::BitwiseAnd, masked, {p, OH::Constant(-1)});
    Store(0, 0, both);
    Store(0, 1, masked);
    std::string text = Print();
    EXPECT_NE(text.find("v2 = LogicalAnd(v0, v1)"), std::string::npos) << text;
    EXPECT_NE(text.find("v3 = BitwiseAnd(v0, -1)"), std::string::npos) << text;
    // Add has no logical counterpart, and asking for one throws instead of returning the
    // instruction unchanged.
    EXPECT_THROW(StructuredProgram::GetLogicalFromBitwiseInst(Instruction::Add), Common::ArgumentException);
}

TEST_F(StructuredProgramTests, CopyTakesItsTypeFromItsUses) {
    struct Case {
        Instruction user;
        int position;
        AggregateType expected;
    };
    // The same instruction can ask for different types by position: the value shifted by
    // ShiftRightU32 is U32, but the shift amount is S32. Count is not used as an operation here;
    // it marks the case without a user, which falls back to S32.
    const Case cases[] = {
        {Instruction::ShiftRightU32, 1, AggregateType::S32},
        {Instruction::ShiftRightU32, 0, AggregateType::U32},
        {Instruction::ConvertU32ToFP32, 0, AggregateType::U32},
        {Instruction::Add | Instruction::FP32, 0, AggregateType::FP32},
        {Instruction::Count, 0, AggregateType::S32}, // no use at all
    };
    for (const Case& c : cases) {
        Operand* copy = OH::Local();
        Operand* through = OH::Local();
        // Creating an operation is enough to record its operands' definitions and uses, so these
        // operations need no block.
        Operation* definition = arena.New<Operation>(Instruction::Copy, copy, OperandList{OH::Argument(0)});
        (void)definition;
        if (c.user != Instruction::Count) {
            // Reached through a second copy, as phi removal leaves them.
            arena.New<Operation>(Instruction::Copy, through, OperandList{copy});
            OperandList sources{OH::Constant(1), OH::Constant(1)};
            // The conversion takes a single source, so the filler constant is dropped. The value
            // under test then goes in at the chosen position.
            if (c.user == Instruction::ConvertU32ToFP32) sources.resize(1);
            sources[static_cast<size_t>(c.position)] = through;
            arena.New<Operation>(c.user, OH::Local(), sources);
        }
        EXPECT_EQ(StructuredProgram::GetVarTypeFromUses(copy), c.expected)
            << Common::ToString(c.user) << " source " << c.position;
    }
}

// A value a select passes on is typed by what the select's result is used as, through chains
// of selects; the condition itself stays a boolean use.
TEST_F(StructuredProgramTests, SelectedValuesTakeTheTypeOfTheSelectsUse) {
    struct Case {
        Instruction user;
        AggregateType expected;
    };
    for (Case c : {Case{Instruction::Add | Instruction::FP64, AggregateType::FP64},
                   Case{Instruction::Multiply | Instruction::FP32, AggregateType::FP32},
                   Case{Instruction::ShiftRightU32, AggregateType::U32}}) {
        // The value is source 1 of the first select, whose result is source 2 of the second, so
        // both selectable positions are covered. Its type is found two selects away, at the user's
        // source 0.
        Operand* value = OH::Local();
        Operand* first = OH::Local();
        Operand* second = OH::Local();
        arena.New<Operation>(Instruction::Copy, value, OperandList{OH::Argument(0)});
        arena.New<Operation>(Instruction::ConditionalSelect, first,
                             OperandList{OH::Argument(1), value, OH::Argument(2)});
        arena.New<Operation>(Instruction::ConditionalSelect, second,
                             OperandList{OH::Argument(1), OH::Argument(2), first});
        arena.New<Operation>(c.user, OH::Local(), OperandList{second, OH::Constant(1)});
        EXPECT_EQ(StructuredProgram::GetVarTypeFromUses(value), c.expected) << Common::ToString(c.user);
        EXPECT_EQ(StructuredProgram::GetVarTypeFromUses(first), c.expected) << Common::ToString(c.user);
    }
    // The select's result has no use here, so Bool can come only from the operand's place as
    // source 0.
    Operand* condition = OH::Local();
    arena.New<Operation>(Instruction::ConditionalSelect, OH::Local(),
                         OperandList{condition, OH::Argument(0), OH::Argument(1)});
    EXPECT_EQ(StructuredProgram::GetVarTypeFromUses(condition), AggregateType::Bool);
}

TEST_F(StructuredProgramTests, CallsPassInArgumentsThroughTempsForSpirvOnly) {
    MakeBlocks(1);
    Operand* result = OH::Local();
    // Source 0 is the callee's index, the next two are its in arguments and the last is its out
    // argument, matching the 2 and 1 given to fun1.
    Op(0, Instruction::Call, result, {OH::Constant(1), OH::Argument(0), OH::Constant(5), OH::Constant(6)});
    Store(0, 0, result);
    BasicBlock* calleeBlock = arena.New<BasicBlock>(0);
    calleeBlock->Operations().push_back(arena.New<Operation>(Instruction::Return, nullptr, OperandList{}));
    Function* callee = arena.New<Function>(std::vector<BasicBlock*>{calleeBlock}, "fun1", 2, 1, false);

    // The callee must be second in the list to have index 1. Only a0 and 5 are copied to temps;
    // the index and the out argument 6 stay in the call as they are.
    StructuredProgramInfo* spirv = Structure({MakeFunction(), callee}, true, TargetLanguage::Spirv);
    EXPECT_EQ(AstPrinter::Print(spirv->Functions.at(0)->MainBlock()),
              "v0 = a0\n"
              "v1 = 5\n"
              "v2 = Call(1, v0, v1, 6)\n"
              "Store.LocalMemory(0, 0, v2)\n");
    EXPECT_EQ(spirv->Functions.at(1)->Name(), "fun1");
    EXPECT_EQ(spirv->Functions.at(1)->InArguments().size(), 2u);
    EXPECT_EQ(spirv->Functions.at(1)->OutArguments().size(), 1u);
    EXPECT_EQ(spirv->Functions.at(1)->ReturnType(), AggregateType::Void);
}

TEST_F(StructuredProgramTests, GlslCallsKeepTheirSources) {
    MakeBlocks(1);
    Operand* result = OH::Local();
    Op(0, Instruction::Call, result, {OH::Constant(1), OH::Argument(0), OH::Constant(5)});
    Store(0, 0, result);
    BasicBlock* calleeBlock = arena.New<BasicBlock>(0);
    Function* callee = arena.New<Function>(std::vector<BasicBlock*>{calleeBlock}, "fun1", 2, 0, true);
    // For GLSL the in arguments a0 and 5 stay directly in the call, with no temps before it. Here
    // fun1 is built with true as its last argument, so its return type is S32 and not Void.
    StructuredProgramInfo* glsl = Structure({MakeFunction(), callee}, true, TargetLanguage::Glsl);
    EXPECT_EQ(AstPrinter::Print(glsl->Functions.at(0)->MainBlock()),
              "v0 = Call(1, a0, 5)\n"
              "Store.LocalMemory(0, 0, v0)\n");
    EXPECT_EQ(glsl->Functions.at(1)->ReturnType(), AggregateType::S32);
}

TEST_F(StructuredProgramTests, ConstantBufferOperandsBecomeLoads) {
    MakeBlocks(1);
    Operand* sum = OH::Local();
    // Word 7 is split into vector 7 / 4 = 1 and component 7 % 4 = 3, the last two indices of the
    // expected load.
    Op(0, Instruction::Add, sum, {OH::ConstantBuffer(1, 7), OH::Constant(1)});
    Store(0, 0, sum);
    std::string text = Print();
    // The binding is asked from the same resource manager that structuring used, so the expected
    // text does not fix the number assigned to slot 1.
    int32_t binding = resources.GetConstantBufferBinding(1);
    EXPECT_EQ(text, "v0 = Add(Load.ConstantBuffer(" + std::to_string(binding) +
                        ", 0, 1, 3), 1)\nStore.LocalMemory(0, 0, v0)\n");
}

TEST_F(StructuredProgramTests, PassthroughGeometryDeclaresItsInputsFirst) {
    definitions.Stage = Graphics::Shader::ShaderStage::Geometry;
    definitions.GeometryPassthrough = true;
    // Bits 0 and 2 select user attributes 0 and 2, leaving out 1. The block has no operations, so
    // the listed inputs come from the passthrough setting and not from any access in the code.
    usage.PassthroughAttributeMask = 0b101;
    MakeBlocks(1);
    StructuredProgramInfo* info = Structure({MakeFunction()});
    std::vector<std::string> names;
    // Names are collected in iteration order, so the comparison also requires the user attributes
    // to come before the built-in ones.
    for (const IoDefinition& definition : info->IoDefinitions) names.push_back(definition.ToString());
    EXPECT_EQ(names, (std::vector<std::string>{"Input.UserDefined.0.0", "Input.UserDefined.2.0", "Input.Position.0.0",
                                               "Input.PointSize.0.0", "Input.ClipDistance.0.0"}));
}

TEST_F(StructuredProgramTests, UsedHelpersFollowTheOperations) {
    MakeBlocks(1);
    Operand* high = OH::Local();
    Op(0, Instruction::MultiplyHighU32, high, {OH::Argument(0), OH::Argument(1)});
    Op(0, Instruction::FSIBegin, nullptr, {});
    Store(0, 0, high);
    StructuredProgramInfo* info = Structure({MakeFunction()});
    // Each instruction adds its own flag, and the equality check also fails if an unrelated helper
    // is marked as used.
    EXPECT_EQ(info->UsedHelpers, UsedHelperFlags::MultiplyHighU32 | UsedHelperFlags::FragmentShaderInterlock);
}

} // namespace
} // namespace Ferrow::Tests
