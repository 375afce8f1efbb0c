// The dispatch table and the typing rules of the generic generator families, read from the
// modules they produce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "StructuredProgramBuilder.h"
#include "Support/SpirvTools.h"

using namespace Ferrow::Tests;
using Ferrow::Graphics::Shader::CodeGen::Spirv::CodeGenContext;
using Ferrow::Graphics::Shader::CodeGen::Spirv::Instructions;
using Ferrow::Graphics::Shader::IntermediateRepresentation::Instruction;
using Ferrow::Graphics::Shader::IntermediateRepresentation::StorageKind;
using Ferrow::Graphics::Shader::Translation::AggregateType;
using I = Instruction;
using IAstNode = StructuredProgramBuilder::IAstNode;

namespace {

// Wraps a single instruction in a minimal compute program, generates it, and checks either the
// resulting text or the exception. Operands are words loaded from the storage buffer at binding 1,
// and the result goes back to word 0 of that buffer, so the instruction has real inputs and a use.
// Text() validates the module before a test searches it. The last test skips the program and calls
// the swizzle helper on a context directly.
struct Program : StructuredProgramBuilder {
    Program() : StructuredProgramBuilder(ComputeDefinitions(1)) {
        AddFunction();
        AddStorageBuffer(1);
    }

    // out[0] = value
    void StoreResult(IAstNode* value) { Append(Main(), StoreStorage(1, Const(0), value)); }

    IAstNode* Input(int32_t index) { return LoadStorage(1, Const(index)); }

    // Built straight from the arena, because the force-precise flag has to be passed in. The count
    // is read before the vector is moved, as its size afterwards can't be relied on.
    AstOperation* Precise(Instruction inst, std::vector<IAstNode*> sources, bool forcePrecise) {
        int32_t count = static_cast<int32_t>(sources.size());
        return Arena.New<AstOperation>(inst, StorageKind::None, forcePrecise, std::move(sources), count);
    }

    // The module is disassembled even when invalid, so that the failure message can show it. The
    // check is non-fatal because a fatal one can't be used in a function that returns a value.
    std::string Text() {
        std::vector<uint32_t> words = Generate();
        SpirvTools::Validation validation = SpirvTools::Validate(words);
        std::string text = SpirvTools::Disassemble(words);
        EXPECT_TRUE(validation.valid) << validation.messages << "\n" << text;
        return text;
    }
};

// Counts plain text, not a regex. The search resumes behind each match, so matches don't overlap
// and the text searched for must not be empty.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) count++;
    return count;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(InstructionDispatch, OperationsWithoutGeneratorFailWithTheirName) {
    for (Instruction inst : {I::Branch, I::BranchIfFalse, I::BranchIfTrue, I::Copy, I::MarkLabel}) {
        Program p;
        p.Append(p.Main(), p.Op(inst, {}));
        try {
            p.Generate();
            // Non-fatal, so the loop goes on and reports the other instructions too.
            ADD_FAILURE() << Ferrow::Common::ToString(inst) << " was generated";
        } catch (const Ferrow::Common::NotImplementedException& e) {
            EXPECT_EQ(std::string(e.what()), Ferrow::Common::ToString(inst));
        }
    }
}

TEST(InstructionDispatch, TextureOperationsNeedTheirResource) {
    // Without the texture operation's binding there is nothing to sample: a clear error, not a crash.
    for (Instruction inst : {I::TextureSample, I::ImageLoad, I::ImageStore, I::ImageAtomic, I::Lod, I::TextureQuerySize,
                             I::TextureQuerySamples}) {
        Program p;
        // A plain operation with no sources, so there is neither a binding nor an operand to work
        // with.
        p.Append(p.Main(), p.Op(inst, {}));
        EXPECT_THROW(p.Generate(), Ferrow::Common::InvalidOperationException) << Ferrow::Common::ToString(inst);
    }
}

TEST(InstructionDispatch, BothFloatFlagsSelectTheDoubleForm) {
    Program p;
    // Inputs are 32-bit words, so the value is widened before the addition and narrowed again
    // before it is stored.
    IAstNode* a = p.Op(I::ConvertFP32ToFP64, {p.Input(0)});
    // With both flags set the double form must win. The negative check at the end rules out a
    // float addition beside it.
    IAstNode* sum = p.Op(I::Add | I::FP32 | I::FP64, {a, a});
    p.StoreResult(p.Op(I::ConvertFP64ToFP32, {sum}));
    std::string text = p.Text();
    EXPECT_TRUE(Has(text, "OpFAdd %double")) << text;
    EXPECT_FALSE(Has(text, "OpFAdd %float")) << text;
}

// Runs 8 instructions through 4 combinations of host precision and force-precise, 32 modules in
// all. Each module holds one instruction under test, so the decoration appears once or not at all.
TEST(InstructionDispatch, NoContractionFollowsHostPrecisionAndForcePrecise) {
    struct Case {
        Instruction inst;
        int sources;
        bool floatBinaryOrTernary;
    };
    const Case cases[] = {
        {I::Add | I::FP32, 2, true},
        {I::Multiply | I::FP32, 2, true},
        {I::Clamp | I::FP32, 3, true},
        {I::FusedMultiplyAdd | I::FP32, 3, true},
        {I::Negate | I::FP32, 1, false},
        {I::Absolute | I::FP32, 1, false},
        {I::Add, 2, false},
        {I::Multiply, 2, false},
    };
    for (const Case& c : cases) {
        for (bool reduced : {false, true}) {
            for (bool precise : {false, true}) {
                Program p;
                p.Host.ReducedPrecision = reduced;
                std::vector<StructuredProgramBuilder::IAstNode*> sources;
                for (int i = 0; i < c.sources; i++) sources.push_back(p.Input(i));
                p.StoreResult(p.Precise(c.inst, sources, precise));
                // Reduced host precision drops the decoration unless the operation is forced
                // precise. A float add with reduced on and precise off gives 0, and with both on
                // it gives 1. A float negate or an integer add gives 0 in all four.
                bool expected = c.floatBinaryOrTernary && (!reduced || precise);
                EXPECT_EQ(Count(p.Text(), "NoContraction"), expected ? 1u : 0u)
                    << Ferrow::Common::ToString(c.inst) << " reduced " << reduced << " precise " << precise;
            }
        }
    }
}

// The expected text holds the opcode and, where it matters, the result type. Extended instructions
// such as UClamp are matched by name alone.
TEST(InstructionDispatch, OperandTypesOfTheFamilies) {
    struct Case {
        Instruction inst;
        int sources;
        std::string expected;
    };
    const Case cases[] = {
        // The logical shift still reads and yields signed words.
        {I::ShiftRightU32, 2, "OpShiftRightLogical %int"},
        {I::ShiftRightS32, 2, "OpShiftRightArithmetic %int"},
        {I::BitfieldExtractS32, 3, "OpBitFieldSExtract %int"},
        {I::BitfieldExtractU32, 3, "OpBitFieldUExtract %uint"},
        {I::BitfieldInsert, 4, "OpBitFieldInsert %uint"},
        {I::ClampU32, 3, "UClamp"},
        {I::FindMSBS32, 1, "FindSMsb"},
        {I::CompareLessU32, 2, "OpULessThan %bool"},
        {I::CompareLess | I::FP64, 2, "OpFOrdLessThan %bool"},
        {I::IsNan | I::FP64, 1, "OpIsNan %bool"},
        {I::MultiplyHighU32, 2, "OpUMulExtended"},
    };
    for (const Case& c : cases) {
        Program p;
        // Double cases can't take the 32-bit inputs as they are, so their sources go through a
        // conversion first.
        bool wide = Ferrow::Common::HasFlag(c.inst, I::FP64);
        std::vector<StructuredProgramBuilder::IAstNode*> sources;
        for (int i = 0; i < c.sources; i++) {
            IAstNode* source = p.Input(i);
            sources.push_back(wide ? p.Op(I::ConvertFP32ToFP64, {source}) : source);
        }
        // The comparisons yield a bool, yet they are stored like the rest, so p.Text() also checks
        // that the stored value is converted to a valid type.
        p.StoreResult(p.Op(c.inst, sources));
        std::string text = p.Text();
        EXPECT_TRUE(Has(text, c.expected)) << Ferrow::Common::ToString(c.inst) << "\n" << text;
    }
}

TEST(InstructionDispatch, VectorExtractByConstantOrDynamicIndex) {
    Program p;
    auto* vector = p.Local(AggregateType::Vector4 | AggregateType::FP32);
    auto* index = p.Local(AggregateType::S32);
    // Reading the index from the buffer keeps it from being a constant, which is what forces the
    // dynamic form.
    p.Append(p.Main(), p.Assign(index, p.Input(0)));
    p.StoreResult(p.Op(I::VectorExtract | I::FP32, {vector, p.Const(2)}));
    // The second result goes to word 1, so the two extracts don't share a destination.
    p.Append(p.Main(), p.StoreStorage(1, p.Const(1), p.Op(I::VectorExtract | I::FP32, {vector, index})));
    std::string text = p.Text();
    EXPECT_TRUE(Has(text, "OpCompositeExtract %float")) << text;
    // OpCompositeExtract takes its index as a literal, so the constant 2 ends the line instead of
    // an id.
    EXPECT_TRUE(Has(text, " 2\n")) << text;
    EXPECT_TRUE(Has(text, "OpVectorExtractDynamic %float")) << text;
}

TEST(InstructionDispatch, FloatOnlyOperationsWithoutFloatFlagFail) {
    for (Instruction inst : {I::Sine, I::Floor, I::Modulo, I::FusedMultiplyAdd}) {
        Program p;
        // Three sources are enough for the widest of these, the fused multiply-add, so the failure
        // comes from the missing float flag and not from a missing operand.
        p.StoreResult(p.Op(inst, {p.Input(0), p.Input(1), p.Input(2)}));
        try {
            p.Generate();
            ADD_FAILURE() << Ferrow::Common::ToString(inst) << " was generated";
        } catch (const Ferrow::Common::InvalidOperationException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Instruction \"" + Ferrow::Common::ToString(inst) + "\" has no integer form.");
        }
    }
}

TEST(InstructionDispatch, TooFewSourcesIsAnIndexError) {
    Program p;
    // Add needs two sources and gets one. The error shows up in generation, not when the node is
    // built.
    p.StoreResult(p.Op(I::Add, {p.Const(1)}));
    EXPECT_THROW(p.Generate(), Ferrow::Common::IndexOutOfRangeException);
}

TEST(InstructionDispatch, SwizzledResultShufflesVectorsAndExtractsScalars) {
    Program p;
    CodeGenContext context(p.Info, p.Parameters(), nullptr, nullptr);
    auto* f32 = context.TypeFloat(32);
    auto* vec4 = context.TypeVector(f32, 4);
    auto* one = context.Constant(f32, 1.0f);
    auto* vector = context.ConstantComposite(vec4, {one, one, one, one});

    // The mask picks components by bit. 0b1010 has bits 1 and 3 set, so the two-component result
    // is a shuffle with the literals 1 and 3.
    auto* shuffle =
        Instructions::GetSwizzledResult(context, vector, AggregateType::Vector2 | AggregateType::FP32, 0b1010);
    EXPECT_EQ(shuffle->Opcode, spv::Op::OpVectorShuffle);
    // Types are compared by content, so the check doesn't depend on both sides being the same
    // object.
    EXPECT_TRUE(shuffle->ResultType->EqualsContent(*context.GetType(AggregateType::Vector2 | AggregateType::FP32)));
    std::string shuffleText = shuffle->ToString();
    EXPECT_TRUE(shuffleText.ends_with("Int32 1, Int32 3)")) << shuffleText;

    // 0b0100 has bit 2 alone. A scalar result can't come from a shuffle, which yields a vector, so
    // component 2 is extracted.
    auto* extract = Instructions::GetSwizzledResult(context, vector, AggregateType::FP32, 0b0100);
    EXPECT_EQ(extract->Opcode, spv::Op::OpCompositeExtract);
    EXPECT_TRUE(extract->ResultType->EqualsContent(*f32));
    std::string extractText = extract->ToString();
    EXPECT_TRUE(extractText.ends_with("Int32 2)")) << extractText;
}

} // namespace
