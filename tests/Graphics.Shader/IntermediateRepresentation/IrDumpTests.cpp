/*
 * Compares the dumper's text for operands, flat operation lists and functions made of basic blocks
 * with exact strings, so even a change in spacing shows up. Locals and labels have no names of
 * their own: a dumper numbers them in the order it first prints them and keeps those numbers for
 * its lifetime. The tests build small pieces of code with the fixture's factories and rely on that
 * order for the expected numbers.
 */
#include <gtest/gtest.h>

#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::SamplerType;
using Graphics::Shader::TextureFormat;
using Graphics::Shader::Decoders::RegisterType;

using IrDumpTests = IrFixture;

TEST_F(IrDumpTests, OperandsPrintByKind) {
    IrDump dump;
    // Created before b but printed after it, so a must become %1: the numbers follow first
    // printing, not creation.
    Operand* a = Local();
    Operand* b = Local();
    Operand* label = OperandHelper::Label();
    // The rows run in order through one dumper, so moving the local rows changes their numbers.
    // General register 255 and predicate 7 come back as the constants 0 and all ones instead of
    // registers, and a null operand prints as an underscore. The second row for b checks that a
    // known local keeps its number.
    struct Case {
        Operand* operand;
        const char* text;
    } cases[] = {
        {OperandHelper::Register(4, RegisterType::Gpr), "r4"},
        {OperandHelper::Register(254, RegisterType::Gpr), "r254"},
        {OperandHelper::Register(255, RegisterType::Gpr), "c0x00000000"},
        {OperandHelper::Register(6, RegisterType::Predicate), "p6"},
        {OperandHelper::Register(7, RegisterType::Predicate), "c0xFFFFFFFF"},
        {OperandHelper::Register(2, RegisterType::Flag), "f2"},
        {OperandHelper::Constant(1.0f), "c0x3F800000"},
        {OperandHelper::ConstantBuffer(1, 5), "cb1[5]"},
        {OperandHelper::ConstantBuffer(31, 0x7FFFFFF), "cb31[134217727]"},
        {OperandHelper::Argument(3), "a3"},
        {OperandHelper::Undefined(), "undef"},
        {b, "%0"},
        {a, "%1"},
        {b, "%0"},
        {label, "L0"},
        {nullptr, "_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dump.Operand(c.operand), c.text);
    }
}

TEST_F(IrDumpTests, FlatOperationsShowLabelsTypesStorageAndTextureData) {
    // The same operand is the destination of MarkLabel and of BranchIfTrue, which is why both
    // lines must name L0.
    Operand* label = OperandHelper::Label();
    Operand* x = Local();
    Operand* y = Local();
    Operand* t0 = Local();
    Operand* t1 = Local();
    std::vector<Operation*> ops{
        New<CommentNode>("0x000008: 0x5C58000000270004 FADD"),
        New<Operation>(Instruction::Add | Instruction::FP32, x,
                       OperandList{OperandHelper::Register(4, RegisterType::Gpr), OperandHelper::Constant(1.0f),
                                   OperandHelper::ConstantBuffer(1, 5)}),
        New<Operation>(Instruction::MarkLabel, label, OperandList{}),
        New<Operation>(Instruction::Load, StorageKind::SharedMemory, y, OperandList{Const(0), x}),
        New<Operation>(Instruction::Store, StorageKind::GlobalMemory, nullptr, OperandList{x, Const(0), y}),
        New<TextureOperation>(Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                              Graphics::Shader::IntermediateRepresentation::TextureFlags::Bindless |
                                  Graphics::Shader::IntermediateRepresentation::TextureFlags::LodLevel,
                              0, 3, 3, OperandList{t0, t1}, OperandList{x, y}),
        New<Operation>(Instruction::Call, 0, OperandList{nullptr, OperandHelper::Register(1, RegisterType::Gpr)},
                       OperandList{Const(2)}),
        New<Operation>(Instruction::BranchIfTrue, label, OperandList{y}),
        New<Operation>(Instruction::Return, nullptr, OperandList{}),
    };
    // Index 1 is the Add, since the comment node takes index 0. The flag prints as a word between
    // the instruction and its sources.
    ops[1]->SetForcePrecise(true);
    // x and y become %0 and %1 as destinations of the Add and the Load, and the two texture
    // results follow as %2 and %3. Call keeps the place of its null destination with an
    // underscore, so r1 still reads as the second result.
    EXPECT_EQ(IrDump::Of(ops),
              "  // 0x000008: 0x5C58000000270004 FADD\n"
              "  %0 = Add.FP32 precise r4, c0x3F800000, cb1[5]\n"
              "L0:\n"
              "  %1 = Load<SharedMemory> c0x00000000, %0\n"
              "  Store<GlobalMemory> %0, c0x00000000, %1\n"
              "  %2, %3 = TextureSample#3 tex(Texture2D; Unknown; Bindless, LodLevel; 0:3) %0, %1\n"
              "  _, r1 = Call c0x00000002\n"
              "  BranchIfTrue L0, %1\n"
              "  Return\n");
}

TEST_F(IrDumpTests, FunctionsShowBlocksSuccessorsAndPhis) {
    BasicBlock* entry = New<BasicBlock>(0);
    BasicBlock* loop = New<BasicBlock>(1);
    BasicBlock* exit = New<BasicBlock>(2);
    entry->SetNext(loop);
    loop->SetNext(exit);
    // The loop block is its own branch target and leaves through its next edge, so it has two
    // successors to print.
    loop->SetBranch(loop);
    Operand* start = Local();
    Operand* phi = Local();
    Operand* next = Local();
    entry->Operations().push_back(New<Operation>(Instruction::Copy, start, OperandList{OperandHelper::Argument(0)}));
    // The phi takes start when control comes from entry and next when it comes from the loop
    // itself. It mentions next before the Add that defines it, so next already gets its number,
    // %2, on the phi's line.
    PhiNode* node = New<PhiNode>(phi);
    node->AddSource(entry, start);
    node->AddSource(loop, next);
    loop->Operations().push_back(node);
    loop->Operations().push_back(
        New<Operation>(Instruction::Add | Instruction::FP64, next, OperandList{phi, Const(1)}));
    exit->Operations().push_back(New<Operation>(Instruction::Return, nullptr, OperandList{next}));
    // The arguments 1, 0 and true turn up in the header line as "in 1", "out 0" and "returns
    // value".
    Function function({entry, loop, exit}, "fun1", 1, 0, true);

    IrDump dump;
    EXPECT_EQ(dump.Function(function),
              "function fun1 (in 1, out 0, returns value)\n"
              "B0: next B1\n"
              "  %0 = Copy a0\n"
              "B1: next B2 branch B1\n"
              "  %1 = Phi [B0 %0], [B1 %2]\n"
              "  %2 = Add.FP64 %1, c0x00000001\n"
              "B2:\n"
              "  Return %2\n");
    EXPECT_EQ(dump.Operand(next), "%2") << "numbering carries over between calls of one dumper";
    // exit was created with number 2 and printed as B2 above, yet alone in a list it is B0, so
    // block names start afresh here just as the locals do.
    EXPECT_EQ(IrDump::Of(std::vector<BasicBlock*>{exit}), "B0:\n  Return %0\n") << "a new dumper numbers anew";
}

} // namespace
} // namespace Ferrow::Tests
