/*
 * Assembles small shaders into machine code, decodes them and checks how FunctionMatch sorts their
 * functions. FsiProgram builds a main function with its helpers, and FsiShape changes details of
 * them so that a pattern just fits or just fails. RunPass changes the kinds and caller lists of
 * the decoded functions in place, so each case builds a new program and then reads the result by
 * label. Other tests work one level lower, on the trees that BuildTree makes from a function's
 * blocks and that Matches compares with a pattern.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/VoteMode.h"
#include "Graphics.Shader/Decoders/XmadCop.h"
#include "Graphics.Shader/Translation/FunctionMatch.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/DecodedProgramChecker.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {

using Maxwell::Assembler::MaxwellAssembler;

namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Translation;
using Decoders::FunctionKind;
using Decoders::InstForm;
using Decoders::LogicOp;
using Decoders::LsSize2;
using Decoders::PT;
using Decoders::RZ;
using Decoders::VoteMode;
using Decoders::XmadCop;

// How the hand-written interlock helpers deviate from the console's own.
struct FsiShape {
    bool AddressV2 = false;
    int HighRegister = 3; // the IADD.X destination; the low word is in R2
    int ShiftRegister = 5;
    bool SecondAddressFunction = false;
    int LaneIdRegister = 0; // the special register the last-thread test compares with
    // When false, the address function is called instead. EmitEnd shares this call, so a case
    // about the begin function alone also switches the end function off.
    bool BeginCallsLastThread = true;
    // Adds a function that just calls the last-thread helper, and so keeps that helper in use
    // after begin and end are replaced.
    bool ThirdLastThreadCaller = false;
    bool WithBegin = true;
    bool WithEnd = true;
};

// The five helpers of fragment shader interlock and a main function that calls them, as
// compute code. Address registers: low R2, high R3, IADD32I R4, SHR R5; last thread in P2.
class FsiProgram {
public:
    explicit FsiProgram(FsiShape shape = {}) : shape_(shape) {
        // Main calls the address, begin and end functions but not the last-thread helper, whose
        // callers are begin and end. The labels are used here before Bind gives them a place
        // further down.
        a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("address")}});
        if (shape.SecondAddressFunction) a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("address2")}});
        if (shape.WithBegin) a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("begin")}});
        if (shape.WithEnd) a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("end")}});
        if (shape.ThirdLastThreadCaller) a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("other")}});
        a_.Emit(InstForm::Exit);

        a_.Bind("address");
        EmitAddress();
        if (shape.SecondAddressFunction) {
            a_.Bind("address2");
            EmitAddress();
        }
        a_.Bind("last");
        EmitLastThread();
        if (shape.WithBegin) {
            a_.Bind("begin");
            EmitBegin();
        }
        if (shape.WithEnd) {
            a_.Bind("end");
            EmitEnd();
        }
        if (shape.ThirdLastThreadCaller) {
            a_.Bind("other");
            a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("last")}});
            a_.Emit(InstForm::Ret);
        }
        code_ = a_.Finish();
        accessor_ = std::make_unique<TestAccessor>(code_);
        TranslationOptions options(TargetLanguage::Spirv, 1, TranslationFlags::Compute);
        context_ = Translator::DecodeShader(0, *accessor_, options);
        // A constructor cannot use the fatal assertion macros, so a malformed program is reported
        // here and the test goes on.
        EXPECT_TRUE(CheckDecodedProgram(context_->Program).empty());
    }

    Decoders::DecodedProgram& Program() { return context_->Program; }
    // Finds the function by the address the assembler gave its label, so the label must be one
    // that this shape binds and that the decoder has found as a function.
    Decoders::DecodedFunction& Function(const std::string& label) {
        Decoders::DecodedFunction* function = Program().GetFunctionByAddress(a_.LabelAddress(label));
        EXPECT_NE(function, nullptr) << label;
        return *function;
    }
    FunctionKind Kind(const std::string& label) { return Function(label).Kind; }

private:
    void S2r(int rd, int sr) { a_.Emit(InstForm::S2r, {{"Rd", rd}, {"SReg", sr}}); }
    void And32i(int rd, int ra, int64_t imm) { a_.Emit(InstForm::Lop32i, {{"Rd", rd}, {"Ra", ra}, {"Imm32", imm}}); }
    void ShrU32(int rd, int ra, int shift) {
        a_.Emit(InstForm::ShrI, {{"Rd", rd}, {"Ra", ra}, {"M", 1}, {"Imm20", shift}});
    }
    void IsetpU32(int pd, int ra, int rb, int comp) {
        // The second result goes to PT, which drops it, and the source predicate PT is true, so Pd
        // is the plain result of the comparison.
        a_.Emit(InstForm::IsetpR,
                {{"Pd", pd}, {"Pdn", PT}, {"Ra", ra}, {"Rb", rb}, {"SrcPred", PT}, {"Comparison", comp}});
    }

    // Low word of the address in R2 (with the carry), high word next to it, R4 and R5 besides.
    void EmitAddress() {
        S2r(0, 28);
        S2r(1, 15);
        // Both forms place the low byte of R0 above the low byte of R1: 0x12 and 0x34 give 0x1234.
        // The first form masks, shifts and adds, while the second inserts the bits with BFI. R2
        // then becomes four times that value plus a constant buffer word. R4 and R5 are computed
        // alike in both, in a different order.
        if (shape_.AddressV2) {
            ShrU32(shape_.ShiftRegister, 1, 16);
            And32i(7, 1, 0xFE00);
            a_.Emit(InstForm::Iadd32i, {{"Rd", 4}, {"Ra", 7}, {"Imm32", 512}});
            And32i(6, 1, 0xFF);
            a_.Emit(InstForm::BfiI, {{"Rd", 0}, {"Ra", 0}, {"Imm20", 0x808}, {"Rc", 6}});
            a_.Emit(InstForm::IscaddC,
                    {{"Rd", 2}, {"Ra", 0}, {"WriteCC", 1}, {"Shift", 2}, {"CbufSlot", 0}, {"CbufOffset", 404}});
        } else {
            And32i(0, 0, 0xFF);
            And32i(6, 1, 0xFF);
            a_.Emit(InstForm::IscaddR, {{"Rd", 0}, {"Ra", 0}, {"Rb", 6}, {"Shift", 8}});
            a_.Emit(InstForm::IscaddC,
                    {{"Rd", 2}, {"Ra", 0}, {"WriteCC", 1}, {"Shift", 2}, {"CbufSlot", 0}, {"CbufOffset", 404}});
            ShrU32(shape_.ShiftRegister, 1, 16);
            And32i(7, 1, 0xFE00);
            a_.Emit(InstForm::Iadd32i, {{"Rd", 4}, {"Ra", 7}, {"Imm32", 512}});
        }
        // Adds the carry that ISCADD left through WriteCC to the next constant buffer word, which
        // makes R2 and this register one 64-bit address. The instructions in between do not set
        // WriteCC, so the carry survives until here.
        a_.Emit(InstForm::IaddC,
                {{"Rd", shape_.HighRegister}, {"Ra", RZ}, {"X", 1}, {"CbufSlot", 0}, {"CbufOffset", 405}});
        a_.Emit(InstForm::Ret);
    }

    // P2 is set in the highest lane that is not killed.
    void EmitLastThread() {
        S2r(0, 19);
        S2r(1, shape_.LaneIdRegister);
        a_.Emit(InstForm::LopR,
                {{"Rd", 0}, {"Ra", RZ}, {"Rb", 0}, {"NegB", 1}, {"LogicOp", LogicOp::PassB}, {"LPd", PT}});
        IsetpU32(0, 0, RZ, 5);
        // R0 receives a mask of the lanes whose P0 is set, and FLO turns it into the number of the
        // highest one. For the mask 0111 this is 2, so the comparison with the lane number in R1
        // sets P2 in lane 2.
        a_.Emit(InstForm::Vote, {{"Rd", 0}, {"VPd", PT}, {"SrcPred", 0}, {"VoteMode", VoteMode::Any}});
        a_.Emit(InstForm::FloR, {{"Rd", 0}, {"Rb", 0}});
        IsetpU32(2, 0, 1, 2);
        a_.Emit(InstForm::Ret);
    }

    void CallLastThread() {
        if (shape_.BeginCallsLastThread) {
            a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("last")}});
        } else {
            a_.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a_.Label("address")}});
        }
        // Returns when P2 is clear, so the rest of begin or end runs in the one lane that the
        // helper picked.
        a_.Emit(InstForm::Ret, {{"Pred", 2}, {"PredInv", 1}});
    }

    // Waits until the high half of the word at R2:R3 equals R5.
    void EmitBegin() {
        CallLastThread();
        // The first check stands before the loop, so a lane whose turn has come leaves without
        // entering it. With 3 in R5, a word of 0x00030200 has 3 in its high half and ends the
        // wait.
        a_.Emit(InstForm::Ldg, {{"Rd", 0}, {"Ra", 2}, {"E", 1}, {"CacheOp", 1}, {"Size", LsSize2::B32}});
        ShrU32(0, 0, 16);
        IsetpU32(0, 0, 5, 2);
        a_.Emit(InstForm::Ret, {{"Pred", 0}});
        a_.Bind("begin_loop");
        // The same load again, but after a label. The tree gives the two loads different order
        // numbers and so can tell them apart.
        a_.Emit(InstForm::Ldg, {{"Rd", 0}, {"Ra", 2}, {"E", 1}, {"CacheOp", 1}, {"Size", LsSize2::B32}});
        ShrU32(0, 0, 16);
        IsetpU32(0, 0, 5, 2);
        a_.Emit(InstForm::Bra, {{"Pred", 0}, {"PredInv", 1}, {"Imm24", a_.Label("begin_loop")}});
        a_.Emit(InstForm::Ret);
    }

    // Adds the number of live lanes times R4 to the word at R2:R3 from the last lane.
    void EmitEnd() {
        CallLastThread();
        a_.Emit(InstForm::Membar, {{"Level", 3}});
        S2r(0, 19);
        IsetpU32(0, 0, RZ, 5);
        a_.Emit(InstForm::Ret, {{"Pred", 0}});
        // Voting with the true predicate gives a mask of all lanes that take part. Its highest bit
        // chooses the lane for the update, through P1, and its bit count in R7 says for how many
        // lanes that update stands.
        a_.Emit(InstForm::Vote, {{"Rd", 0}, {"VPd", PT}, {"SrcPred", PT}, {"VoteMode", VoteMode::All}});
        a_.Emit(InstForm::FloR, {{"Rd", 1}, {"Rb", 0}});
        S2r(6, 0);
        IsetpU32(1, 1, 6, 2);
        a_.Emit(InstForm::PopcR, {{"Rd", 7}, {"Rb", 0}});
        // The three XMADs multiply in 16-bit halves and leave the low 32 bits of R4 * R7 in R10.
        // With 0x600 in R4 and 4 live lanes the result is 0x1800.
        a_.Emit(InstForm::XmadR, {{"Rd", 8}, {"Ra", 4}, {"Rb", 7}, {"Rc", RZ}, {"Mrg", 1}, {"HiloB", 1}});
        a_.Emit(InstForm::XmadR, {{"Rd", 9}, {"Ra", 4}, {"Rb", 7}, {"Rc", RZ}});
        a_.Emit(InstForm::XmadR, {{"Rd", 10},
                                  {"Ra", 4},
                                  {"Rb", 8},
                                  {"Rc", 9},
                                  {"Cop", XmadCop::Cbcc},
                                  {"Psl", 1},
                                  {"HiloA", 1},
                                  {"HiloB", 1}});
        // Guarded by P1, so a single lane adds the total for the whole group. If every lane did
        // this, the total would be added once per lane.
        a_.Emit(InstForm::Red, {{"Pred", 1}, {"Ra", 2}, {"Rb2", 10}, {"E", 1}});
        a_.Emit(InstForm::Ret);
    }

    FsiShape shape_;
    MaxwellAssembler a_;
    std::vector<uint64_t> code_;
    std::unique_ptr<TestAccessor> accessor_;
    std::unique_ptr<TranslatorContext> context_;
};

TEST(FunctionMatchTests, RecognisesTheInterlockHelpers) {
    for (bool v2 : {false, true}) {
        SCOPED_TRACE(v2 ? "address function, second form" : "address function, first form");
        FsiProgram program(FsiShape{.AddressV2 = v2});
        Decoders::DecodedFunction& last = program.Function("last");
        // Checked before the pass, because the pass takes callers off this list as it replaces
        // them, and the list is expected to be empty afterwards.
        ASSERT_EQ(last.Callers.size(), 2u);

        FunctionMatch::RunPass(program.Program());
        EXPECT_EQ(program.Program().MainFunction->Kind, FunctionKind::Regular);
        EXPECT_EQ(program.Kind("address"), FunctionKind::Skipped);
        EXPECT_EQ(program.Kind("begin"), FunctionKind::FsiBegin);
        EXPECT_EQ(program.Kind("end"), FunctionKind::FsiEnd);
        // Both of its callers were replaced.
        EXPECT_EQ(program.Kind("last"), FunctionKind::Skipped);
        EXPECT_TRUE(last.Callers.empty());
    }
}

TEST(FunctionMatchTests, TreesOfTheHelpersMatchTheirPatterns) {
    FsiProgram program;
    FunctionMatch::Tree last = FunctionMatch::BuildTree(program.Function("last").Blocks());
    EXPECT_TRUE(FunctionMatch::Matches(FunctionMatch::FsiIsLastWarpThreadTree(), last.Roots, nullptr));
    // The comparison that writes P2 is a root, since nothing inside the function reads its result.
    // P2 is also the predicate that guards the early return in the callers.
    EXPECT_EQ(last.Roots[0]->GetPd(), 2);
    FunctionMatch::Tree address = FunctionMatch::BuildTree(program.Function("address").Blocks());
    EXPECT_TRUE(FunctionMatch::Matches(FunctionMatch::FsiGetAddressTree(), address.Roots, nullptr));
    EXPECT_FALSE(FunctionMatch::Matches(FunctionMatch::FsiGetAddressV2Tree(), address.Roots, nullptr));

    // The begin and end trees name incoming registers through the argument map.
    FunctionMatch::ArgumentMap arguments{2, 2, 4, 5};
    // The four values match what the helpers read from outside: P2, R2, R4 and R5.
    FunctionMatch::Tree begin = FunctionMatch::BuildTree(program.Function("begin").Blocks());
    EXPECT_TRUE(FunctionMatch::Matches(FunctionMatch::FsiBeginTree(), begin.Roots, &arguments));
    EXPECT_FALSE(FunctionMatch::Matches(FunctionMatch::FsiEndTree(), begin.Roots, &arguments));
    FunctionMatch::Tree end = FunctionMatch::BuildTree(program.Function("end").Blocks());
    EXPECT_TRUE(FunctionMatch::Matches(FunctionMatch::FsiEndTree(), end.Roots, &arguments));
    // One slot at a time gets a wrong number, and the match must fail exactly when the pattern
    // reads that slot. The end function does not use R5, so slot 3 does not matter to it; the
    // begin function does not use R4, so slot 2 does not matter there.
    for (int slot = 0; slot < 4; slot++) {
        FunctionMatch::ArgumentMap wrong = arguments;
        wrong[static_cast<size_t>(slot)] = 9;
        bool endReadsSlot = slot != 3;
        bool beginReadsSlot = slot != 2;
        EXPECT_EQ(FunctionMatch::Matches(FunctionMatch::FsiEndTree(), end.Roots, &wrong), !endReadsSlot) << slot;
        EXPECT_EQ(FunctionMatch::Matches(FunctionMatch::FsiBeginTree(), begin.Roots, &wrong), !beginReadsSlot) << slot;
    }
}

TEST(FunctionMatchTests, LeavesFunctionsThatDoNotFitRegular) {
    struct Case {
        const char* name;
        FsiShape shape;
    };
    // Each shape breaks one link, and that is enough to leave the whole program unchanged. With
    // another lane register, for example, the address function still has its usual form, but begin
    // and end no longer call a recognised last-thread test, so neither is replaced.
    const Case cases[] = {
        {"IADD.X not next to the low word", FsiShape{.HighRegister = 7}},
        {"SHR writes RZ", FsiShape{.ShiftRegister = RZ}},
        {"SHR writes the high word", FsiShape{.ShiftRegister = 3}},
        {"last-thread test compares with another special register", FsiShape{.LaneIdRegister = 1}},
        {"begin calls the address function", FsiShape{.BeginCallsLastThread = false, .WithEnd = false}},
        {"no begin or end function", FsiShape{.WithBegin = false, .WithEnd = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FsiProgram program(c.shape);
        FunctionMatch::RunPass(program.Program());
        for (Decoders::DecodedFunction* function : program.Program()) {
            // With nothing to stand in for it, the address function is emitted as it is.
            EXPECT_EQ(function->Kind, FunctionKind::Regular) << function->Address;
        }
    }
}

TEST(FunctionMatchTests, OneHelperAloneStillReplacesTheAddressFunction) {
    // The last-thread helper has the end function as its sole caller here, so replacing that one
    // is enough to skip it too.
    FsiProgram program(FsiShape{.WithBegin = false});
    FunctionMatch::RunPass(program.Program());
    EXPECT_EQ(program.Kind("address"), FunctionKind::Skipped);
    EXPECT_EQ(program.Kind("end"), FunctionKind::FsiEnd);
    EXPECT_EQ(program.Kind("last"), FunctionKind::Skipped);
}

TEST(FunctionMatchTests, OnlyTheFirstAddressFunctionIsSkipped) {
    // Both address functions contain the same code, so the different results come from their order
    // and not from their form.
    FsiProgram program(FsiShape{.SecondAddressFunction = true});
    FunctionMatch::RunPass(program.Program());
    EXPECT_EQ(program.Kind("address"), FunctionKind::Skipped);
    EXPECT_EQ(program.Kind("address2"), FunctionKind::Regular);
    EXPECT_EQ(program.Kind("begin"), FunctionKind::FsiBegin);
}

TEST(FunctionMatchTests, LastThreadFunctionWithAnotherCallerIsKept) {
    FsiProgram program(FsiShape{.ThirdLastThreadCaller = true});
    FunctionMatch::RunPass(program.Program());
    EXPECT_EQ(program.Kind("begin"), FunctionKind::FsiBegin);
    EXPECT_EQ(program.Kind("end"), FunctionKind::FsiEnd);
    EXPECT_EQ(program.Kind("last"), FunctionKind::Regular);
    // The remaining caller is the extra function, which still needs the helper's code. Begin and
    // end have been taken off the list.
    EXPECT_EQ(program.Function("last").Callers.size(), 1u);
}

TEST(FunctionMatchTests, ProgramWithOnlyAMainFunctionIsUnchanged) {
    // There are no calls here, so the pass has no helper to look for.
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", 28}});
    a.Emit(InstForm::Exit);
    std::vector<uint64_t> code = a.Finish();
    TestAccessor accessor(code);
    auto context =
        Translator::DecodeShader(0, accessor, TranslationOptions(TargetLanguage::Spirv, 1, TranslationFlags::Compute));
    FunctionMatch::RunPass(context->Program);
    EXPECT_EQ(context->Program.MainFunction->Kind, FunctionKind::Regular);
    EXPECT_EQ(context->Program.MainFunction->Callers.size(), 0u);
}

// Data flow of a small function: roots, shared results, labels, order and guard uses.
TEST(FunctionMatchTests, TreeLinksReadersToWriters) {
    MaxwellAssembler a;
    // Nothing reads R1, so this load has no reader to hang under and must come out as a root.
    a.Emit(InstForm::Ldg, {{"Rd", 1}, {"Ra", 9}, {"E", 1}}); // order 0 before any label
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", 0}});
    a.Emit(InstForm::IaddR, {{"Rd", 2}, {"Ra", 0}, {"Rb", 0}, {"Pred", PT}, {"PredInv", 1}});
    a.Bind("loop");
    a.Emit(InstForm::Ldg, {{"Rd", 3}, {"Ra", 2}, {"E", 1}}); // order 1 after the label
    a.Emit(InstForm::IsetpR, {{"Pd", 1}, {"Ra", 3}, {"Rb", RZ}, {"SrcPred", PT}});
    a.Emit(InstForm::Bra, {{"Pred", 1}, {"PredInv", 1}, {"Imm24", a.Label("loop")}});
    a.Emit(InstForm::Exit);
    std::vector<uint64_t> code = a.Finish();
    TestAccessor accessor(code);
    auto context =
        Translator::DecodeShader(0, accessor, TranslationOptions(TargetLanguage::Spirv, 1, TranslationFlags::Compute));
    FunctionMatch::Tree tree = FunctionMatch::BuildTree(context->Program.MainFunction->Blocks());

    using Name = Decoders::InstName;
    // The roots are the first load, the loop label, the branch and the exit. The S2R, the add, the
    // second load and the comparison all have readers, so they are reached through the branch.
    ASSERT_EQ(tree.Roots.size(), 4u);
    const FunctionMatch::TreeNode& firstLoad = *tree.Roots[0];
    EXPECT_EQ(firstLoad.Op.Name, Name::Ldg);
    EXPECT_EQ(firstLoad.Order, 0);
    // R9 is read before anything writes it.
    EXPECT_EQ(firstLoad.Uses[1].Index, -(9 + 2));
    // A value from outside the function has no node. Register n is stored as -(n + 2), so even R0
    // becomes -2 and stays apart from -1, which stands for RZ and PT.
    EXPECT_EQ(firstLoad.Uses[1].Node, nullptr);

    const FunctionMatch::TreeNode& label = *tree.Roots[1];
    EXPECT_EQ(label.Type, FunctionMatch::TreeNodeType::Label);
    EXPECT_EQ(label.Order, 0);

    const FunctionMatch::TreeNode& branch = *tree.Roots[2];
    EXPECT_EQ(branch.Op.Name, Name::Bra);
    ASSERT_EQ(branch.Uses.size(), 2u);
    EXPECT_TRUE(branch.Uses[0].Inverted);
    EXPECT_EQ(branch.Uses[1].Node, &label);
    const FunctionMatch::TreeNode& compare = *branch.Uses[0].Node;
    EXPECT_EQ(compare.Op.Name, Name::Isetp);
    // Use 0 is the guard, and a comparison lists its source predicate before its registers, so Ra
    // is use 2 and Rb is use 3.
    const FunctionMatch::TreeNode& secondLoad = *compare.Uses[2].Node;
    // The label raised the count from 0 to 1, which keeps this load distinct from the one before
    // the loop.
    EXPECT_EQ(secondLoad.Order, 1);
    EXPECT_EQ(compare.Uses[3].Index, -1); // RZ

    // The add is guarded by the inverted true predicate, which reads as PT; it reads the S2R twice.
    const FunctionMatch::TreeNode& add = *secondLoad.Uses[1].Node;
    EXPECT_EQ(add.Op.Name, Name::Iadd);
    EXPECT_EQ(add.Uses[0].Index, -1);
    EXPECT_FALSE(add.Uses[0].Inverted);
    EXPECT_EQ(add.Uses[1].Node, add.Uses[2].Node);
    EXPECT_EQ(add.Uses[1].Node->Op.Name, Name::S2r);
    EXPECT_EQ(tree.Roots[3]->Op.Name, Name::Exit);
}

TEST(FunctionMatchTests, OrderDependentInstructions) {
    using Name = Decoders::InstName;
    // These read memory that can change or update it and return the old value. Once such an
    // instruction hangs under its reader, its place in the program is lost, so the order number
    // has to record it.
    for (Name name : {Name::Atom, Name::AtomCas, Name::Atoms, Name::AtomsCas, Name::Ld, Name::Ldg, Name::Ldl, Name::Lds,
                      Name::SuatomB, Name::Suatom, Name::SuatomB2, Name::SuatomCasB, Name::SuatomCas, Name::SuldDB,
                      Name::SuldD, Name::SuldB, Name::Suld}) {
        EXPECT_TRUE(FunctionMatch::IsOrderDependant(name)) << Common::ToString(name);
    }
    // LDC reads constants, IADD depends on its operands alone, and the stores and reductions
    // return no value that would move them under a reader.
    for (Name name : {Name::Ldc, Name::Red, Name::Sured, Name::St, Name::Stg, Name::Iadd, Name::Invalid}) {
        EXPECT_FALSE(FunctionMatch::IsOrderDependant(name)) << Common::ToString(name);
    }
}

} // namespace
} // namespace Ferrow::Tests
