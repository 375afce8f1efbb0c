/*
 * Tests for the free functions that append operations to an EmitterContext. A builder takes
 * operands, appends its operation and, where there is a result, returns the destination; the tests
 * compare the printed list with expected text and often check the returned operand too. Simple
 * value builders run through a table with a new context per row, while overloads, branches,
 * memory, atomics and textures have their own tests on the fixture's context. A destination is
 * printed before its sources, so the first result is usually %0 and its first local source %1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::EmitterContextInsts;
using Graphics::Shader::Decoders::RegisterType;
using Graphics::Shader::IntermediateRepresentation::IrDump;
using Graphics::Shader::IntermediateRepresentation::Operation;
using Graphics::Shader::IntermediateRepresentation::TextureOperation;
namespace OperandHelper = Graphics::Shader::IntermediateRepresentation::OperandHelper;

// Operands a (%.. local), b (r4), c (constant 7) and d (another local) are handed to the
// builders; the dump numbers locals in the order it meets them.
class EmitterContextInstsTests : public ::testing::Test {
protected:
    std::span<Operation* const> Ops() const { return context.Operations(); }
    std::string Dump() const { return IrDump::Of(context.Operations()); }

    // Members are built in the order they are declared, so the arena and its scope have to stay
    // above the context and the operands: both are then in place while those are made, and they
    // are torn down only after the context.
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    EmitterContext context;
    Operand* a = OperandHelper::Local();
    Operand* b = OperandHelper::Register(4, RegisterType::Gpr);
    Operand* c = OperandHelper::Constant(7);
    Operand* d = OperandHelper::Local();
};

// One row of the builder table. Every build function takes the same four operands, so a single
// loop can run them all; sources says how many of them, counted from the front, have to turn up in
// the operation.
struct ValueBuilderCase {
    std::function<Operand*(EmitterContext&, Operand*, Operand*, Operand*, Operand*)> build;
    // The instruction as the dump prints it, including a type suffix such as .FP32 where the
    // builder sets one.
    const char* text;
    int sources;
};

// Wraps a builder in a lambda with the common signature and ignores the operands it does not take.
// The call inside also picks the overload by its arguments, as for Shuffle, which exists with two
// and with three operands.
#define B1(name) [](EmitterContext& x, Operand* p, Operand*, Operand*, Operand*) { return name(x, p); }
#define B2(name) [](EmitterContext& x, Operand* p, Operand* q, Operand*, Operand*) { return name(x, p, q); }
#define B3(name) [](EmitterContext& x, Operand* p, Operand* q, Operand* r, Operand*) { return name(x, p, q, r); }
// The same for builders that take a floating-point type as their last argument. The lambda
// captures nothing, so t has to be a constant such as I::FP32.
#define F1(name, t) [](EmitterContext& x, Operand* p, Operand*, Operand*, Operand*) { return name(x, p, t); }
#define F2(name, t) [](EmitterContext& x, Operand* p, Operand* q, Operand*, Operand*) { return name(x, p, q, t); }

TEST_F(EmitterContextInstsTests, ValueBuildersAppendOneOperationWithTheirInstruction) {
    using I = Instruction;
    // The expected text is the instruction, not the builder's name, and the two can differ:
    // IMaximumS32 gives plain Maximum while IMaximumU32 gives MaximumU32. Integer and
    // floating-point forms share a base name and differ in the suffix, as with Add and Add.FP32.
    // The B1 rows at the end pass no type and still expect .FP32, which pins the default.
    const std::vector<ValueBuilderCase> cases = {
        {B1(BitCount), "BitCount", 1},
        {B1(BitfieldReverse), "BitfieldReverse", 1},
        {B1(BitwiseNot), "BitwiseNot", 1},
        {B1(Copy), "Copy", 1},
        {B1(FindLSB), "FindLSB", 1},
        {B1(FindMSBS32), "FindMSBS32", 1},
        {B1(FindMSBU32), "FindMSBU32", 1},
        {B1(FP32ConvertToFP64), "ConvertFP32ToFP64", 1},
        {B1(FP64ConvertToFP32), "ConvertFP64ToFP32", 1},
        {B1(FP32ConvertToS32), "ConvertFP32ToS32", 1},
        {B1(FP32ConvertToU32), "ConvertFP32ToU32", 1},
        {B1(FP64ConvertToS32), "ConvertFP64ToS32", 1},
        {B1(FP64ConvertToU32), "ConvertFP64ToU32", 1},
        {B1(IAbsolute), "Absolute", 1},
        {B1(IConvertS32ToFP32), "ConvertS32ToFP32", 1},
        {B1(IConvertS32ToFP64), "ConvertS32ToFP64", 1},
        {B1(IConvertU32ToFP32), "ConvertU32ToFP32", 1},
        {B1(IConvertU32ToFP64), "ConvertU32ToFP64", 1},
        {B1(INegate), "Negate", 1},
        {B1(VoteAll), "VoteAll", 1},
        {B1(VoteAllEqual), "VoteAllEqual", 1},
        {B1(VoteAny), "VoteAny", 1},
        {B2(BitwiseAnd), "BitwiseAnd", 2},
        {B2(BitwiseExclusiveOr), "BitwiseExclusiveOr", 2},
        {B2(BitwiseOr), "BitwiseOr", 2},
        {B2(IAdd), "Add", 2},
        {B2(ICompareEqual), "CompareEqual", 2},
        {B2(ICompareGreater), "CompareGreater", 2},
        {B2(ICompareGreaterOrEqual), "CompareGreaterOrEqual", 2},
        {B2(ICompareGreaterOrEqualUnsigned), "CompareGreaterOrEqualU32", 2},
        {B2(ICompareGreaterUnsigned), "CompareGreaterU32", 2},
        {B2(ICompareLess), "CompareLess", 2},
        {B2(ICompareLessOrEqualUnsigned), "CompareLessOrEqualU32", 2},
        {B2(ICompareLessUnsigned), "CompareLessU32", 2},
        {B2(ICompareNotEqual), "CompareNotEqual", 2},
        {B2(IMaximumS32), "Maximum", 2},
        {B2(IMaximumU32), "MaximumU32", 2},
        {B2(IMinimumS32), "Minimum", 2},
        {B2(IMinimumU32), "MinimumU32", 2},
        {B2(IMultiply), "Multiply", 2},
        {B2(ISubtract), "Subtract", 2},
        {B2(MultiplyHighS32), "MultiplyHighS32", 2},
        {B2(MultiplyHighU32), "MultiplyHighU32", 2},
        {B2(PackDouble2x32), "PackDouble2x32", 2},
        {B2(PackHalf2x16), "PackHalf2x16", 2},
        {B2(ShiftLeft), "ShiftLeft", 2},
        {B2(ShiftRightS32), "ShiftRightS32", 2},
        {B2(ShiftRightU32), "ShiftRightU32", 2},
        {B2(Shuffle), "Shuffle", 2},
        {B3(BitfieldExtractS32), "BitfieldExtractS32", 3},
        {B3(BitfieldExtractU32), "BitfieldExtractU32", 3},
        {B3(ConditionalSelect), "ConditionalSelect", 3},
        {B3(IClampS32), "Clamp", 3},
        {B3(IClampU32), "ClampU32", 3},
        {[](EmitterContext& x, Operand* p, Operand* q, Operand* r, Operand* s) {
             // Written out because it is the one row that uses all four operands, and the macros
             // stop at three.
             return BitfieldInsert(x, p, q, r, s);
         },
         "BitfieldInsert", 4},
        {F1(FPAbsolute, I::FP64), "Absolute.FP64", 1},
        {F1(FPCeiling, I::FP32), "Ceiling.FP32", 1},
        {F1(FPFloor, I::FP32), "Floor.FP32", 1},
        {F1(FPNegate, I::FP32), "Negate.FP32", 1},
        {F1(FPReciprocalSquareRoot, I::FP32), "ReciprocalSquareRoot.FP32", 1},
        {F1(FPRound, I::FP64), "Round.FP64", 1},
        {F1(FPTruncate, I::FP32), "Truncate.FP32", 1},
        {F1(IsNan, I::FP64), "IsNan.FP64", 1},
        {F2(FPAdd, I::FP32), "Add.FP32", 2},
        {F2(FPCompareEqual, I::FP64), "CompareEqual.FP64", 2},
        {F2(FPCompareLess, I::FP32), "CompareLess.FP32", 2},
        {F2(FPDivide, I::FP32), "Divide.FP32", 2},
        {F2(FPMaximum, I::FP32), "Maximum.FP32", 2},
        {F2(FPMinimum, I::FP64), "Minimum.FP64", 2},
        {F2(FPModulo, I::FP32), "Modulo.FP32", 2},
        {F2(FPMultiply, I::FP32), "Multiply.FP32", 2},
        {F2(FPSubtract, I::FP64), "Subtract.FP64", 2},
        {[](EmitterContext& x, Operand* p, Operand* q, Operand* r, Operand*) {
             // Three operands and a type, a combination that none of the macros covers.
             return FPFusedMultiplyAdd(x, p, q, r, Instruction::FP32);
         },
         "FusedMultiplyAdd.FP32", 3},
        {B1(FPCosine), "Cosine.FP32", 1},
        {B1(FPExponentB2), "ExponentB2.FP32", 1},
        {B1(FPLogarithmB2), "LogarithmB2.FP32", 1},
        {B1(FPSine), "Sine.FP32", 1},
        {B1(FPSquareRoot), "SquareRoot.FP32", 1},
    };

    // How the dump shows a, b, c and d after a destination %0. The local a is met next and becomes
    // %1, and d becomes %2 because b and c are not locals and use up no number.
    const char* operands[] = {" %1", ", r4", ", c0x00000007", ", %2"};
    for (const ValueBuilderCase& test : cases) {
        // A new context for each row keeps the list down to the one operation under test, while
        // the operands are shared by all rows.
        EmitterContext local;
        Operand* result = test.build(local, a, b, c, d);
        std::string expected = std::string("  %0 = ") + test.text;
        // For IAdd, with two sources, this yields "  %0 = Add %1, r4", to which the comparison
        // adds the line end.
        for (int i = 0; i < test.sources; i++) expected += operands[i];
        EXPECT_EQ(IrDump::Of(local.Operations()), expected + "\n");
        // Has to be an ASSERT, since the checks after it read element 0.
        ASSERT_EQ(local.Operations().size(), 1u) << test.text;
        EXPECT_EQ(local.Operations()[0]->Dest(), result) << test.text;
        // The link runs both ways: the operation holds the destination, and the destination names
        // the operation that defines it.
        EXPECT_EQ(result->DefiningNode(), local.Operations()[0]) << test.text;
        EXPECT_EQ(local.Operations()[0]->StorageKind(), StorageKind::None) << test.text;
    }
}

// Building an expression from the inside out puts operations in the order they must run. The sum
// can name the product as a source only because the product was appended before it.
TEST_F(EmitterContextInstsTests, InnerBuildersComeFirst) {
    Operand* product = FPMultiply(context, a, b, Instruction::FP32);
    Operand* sum = FPAdd(context, product, c, Instruction::FP32);
    EXPECT_EQ(Dump(),
              "  %0 = Multiply.FP32 %1, r4\n"
              "  %2 = Add.FP32 %0, c0x00000007\n");
    EXPECT_EQ(sum, Ops()[1]->Dest());
    // Passing the product to FPAdd records the Add as its single use, without any further call.
    ASSERT_EQ(product->Uses().size(), 1u);
    EXPECT_EQ(product->Uses().At(0), Ops()[1]);
}

// Saturating clamps to the range from 0 to 1. For FP32 both bounds fit into constant operands, and
// 0x3F800000 is 1.0 as a float.
TEST_F(EmitterContextInstsTests, SaturateShapes) {
    FPSaturate(context, a, Instruction::FP32);
    EXPECT_EQ(Dump(), "  %0 = Clamp.FP32 %1, c0x00000000, c0x3F800000\n");

    // Constants hold 32 bits, so each FP64 bound is first packed from a low and a high word;
    // 0x3FF00000 is the high word of 1.0. The Clamp is therefore the third operation, and the
    // returned operand must be its destination, not one of the packed bounds.
    EmitterContext wide;
    Operand* result = FPSaturate(wide, a, Instruction::FP64);
    EXPECT_EQ(IrDump::Of(wide.Operations()),
              "  %0 = PackDouble2x32 c0x00000000, c0x00000000\n"
              "  %1 = PackDouble2x32 c0x00000000, c0x3FF00000\n"
              "  %2 = Clamp.FP64 %3, %0, %1\n");
    EXPECT_EQ(result, wide.Operations()[2]->Dest());
}

// The double is split into its bits, low word first. 1.0 and -2.5 have a low word of zero, so the
// third value sets just the lowest mantissa bit: its low word becomes 1, which would be lost if
// the value passed through a float.
TEST_F(EmitterContextInstsTests, PackedDoubleConstants) {
    PackDouble2x32(context, 1.0);
    PackDouble2x32(context, -2.5);
    PackDouble2x32(context, 0x1.0000000000001p0);
    EXPECT_EQ(Dump(),
              "  %0 = PackDouble2x32 c0x00000000, c0x3FF00000\n"
              "  %1 = PackDouble2x32 c0x00000000, c0xC0040000\n"
              "  %2 = PackDouble2x32 c0x00000001, c0x3FF00000\n");
}

// Gpr 255 and Predicate 7 cannot be written, so a Copy into them appends nothing at all. Callers
// may pass them as destinations without testing for them first.
TEST_F(EmitterContextInstsTests, CopyIntoAConstantVanishes) {
    Copy(context, OperandHelper::Register(255, RegisterType::Gpr), a);
    Copy(context, OperandHelper::Register(7, RegisterType::Predicate), a);
    EXPECT_TRUE(Ops().empty());

    // Ordinary destinations do get their Copy. This form writes to the operand it is given instead
    // of making a new local, and it also sets the defining operation of d.
    Copy(context, OperandHelper::Register(2, RegisterType::Gpr), a);
    Copy(context, d, c);
    EXPECT_EQ(Dump(),
              "  r2 = Copy %0\n"
              "  %1 = Copy c0x00000007\n");
    EXPECT_EQ(d->DefiningNode(), Ops()[1]);
}

// The branch builders hand back the label they were given, so a caller can create it inside the
// call and keep it. Placing the label stays the caller's task: the dump holds the three operations
// and no mark.
TEST_F(EmitterContextInstsTests, BranchesReturnTheirLabelAndMarkNothing) {
    Operand* label = OperandHelper::Label();
    EXPECT_EQ(BranchIfTrue(context, label, a), label);
    // The same label again, so the dump has to print L0 both times.
    EXPECT_EQ(BranchIfFalse(context, label, b), label);
    Return(context, c);
    EXPECT_EQ(Dump(),
              "  BranchIfTrue L0, %0\n"
              "  BranchIfFalse L0, r4\n"
              "  Return c0x00000007\n");
}

// A component number is stored as the index of the operation, not as a source, and is printed
// after a # sign. Index 0 is not printed, which is why UnpackHalf2x16 shows none.
TEST_F(EmitterContextInstsTests, ComponentIndexes) {
    UnpackDouble2x32(context, a, 1);
    UnpackHalf2x16(context, a, 0);
    Ballot(context, b, 3);
    // The mask of FPSwizzleAdd, unlike those indexes, becomes a third source: 0x1B is printed as
    // c0x0000001B.
    FPSwizzleAdd(context, a, b, 0x1B);
    EXPECT_EQ(Dump(),
              "  %0 = UnpackDouble2x32#1 %1\n"
              "  %2 = UnpackHalf2x16 %1\n"
              "  %3 = Ballot#3 r4\n"
              "  %4 = SwizzleAdd %1, r4, c0x0000001B\n");
}

// With a third operand Shuffle returns a pair instead of a single operand, and so do the Down, Up
// and Xor forms. Both halves are destinations of one operation.
TEST_F(EmitterContextInstsTests, ShufflesWithAMaskHaveTwoDestinations) {
    Operand* single = Shuffle(context, a, b);
    auto [value, valid] = Shuffle(context, a, b, c);
    ShuffleDown(context, a, b, c);
    ShuffleUp(context, a, b, c);
    ShuffleXor(context, a, b, c);
    EXPECT_EQ(Dump(),
              "  %0 = Shuffle %1, r4\n"
              "  %2, %3 = Shuffle %1, r4, c0x00000007\n"
              "  %4, %5 = ShuffleDown %1, r4, c0x00000007\n"
              "  %6, %7 = ShuffleUp %1, r4, c0x00000007\n"
              "  %8, %9 = ShuffleXor %1, r4, c0x00000007\n");
    EXPECT_EQ(single, Ops()[0]->Dest());
    EXPECT_EQ(value, Ops()[1]->GetDest(0));
    EXPECT_EQ(valid, Ops()[1]->GetDest(1));
    // The second destination also has to name the operation as its definition, not only the first.
    EXPECT_EQ(valid->DefiningNode(), Ops()[1]);
}

TEST_F(EmitterContextInstsTests, LoadsAndStores) {
    using S = StorageKind;
    // GlobalMemory is addressed by operands alone. The other overloads take a number or an
    // IoVariable after the storage kind, and it becomes a constant in front of the remaining
    // sources: binding 3 is printed as c0x00000003.
    Load(context, S::GlobalMemory, a, b);
    Load(context, S::ConstantBuffer, 3);
    Load(context, S::LocalMemory, 1, a);
    Load(context, S::ConstantBuffer, 0, c, d);
    Load(context, S::Input, IoVariable::UserDefined, a, b, c);
    // A store has no destination, so the builder returns null and there is nothing for a caller to
    // use.
    EXPECT_EQ(Store(context, S::SharedMemory, 0, a), nullptr);
    EXPECT_EQ(Store(context, S::StorageBuffer, 5, a, b), nullptr);
    EXPECT_EQ(Store(context, S::StorageBuffer, 5, a, b, c), nullptr);
    // A null operand after the variable is left out of the sources, without leaving a gap.
    // PointSize with null and a has two sources, the variable and a; the value to store comes last
    // in each form.
    EXPECT_EQ(Store(context, S::Output, IoVariable::PointSize, nullptr, a), nullptr);
    EXPECT_EQ(Store(context, S::Output, IoVariable::Position, d, a), nullptr);
    EXPECT_EQ(Store(context, S::Output, IoVariable::Position, nullptr, c, a), nullptr);
    EXPECT_EQ(Store(context, S::Output, IoVariable::UserDefined, d, c, b, a), nullptr);
    EXPECT_EQ(Store(context, S::Output, IoVariable::UserDefined, nullptr, c, b, a), nullptr);

    // Prints the variable the way the dump prints a constant, so the expected text does not depend
    // on the numbers behind the enumerators. A separate IrDump is fine here because constants take
    // no part in the numbering of locals.
    auto io = [](IoVariable variable) {
        return IrDump().Operand(OperandHelper::Constant(static_cast<int32_t>(variable)));
    };
    std::string user = io(IoVariable::UserDefined);
    std::string position = io(IoVariable::Position);
    std::string pointSize = io(IoVariable::PointSize);
    // Numbers last for the whole dump. d is first met in the fourth load, after that load's
    // destination %4, so it is %5 there and in the stores further down, while a stays %1
    // throughout.
    EXPECT_EQ(Dump(),
              "  %0 = Load<GlobalMemory> %1, r4\n"
              "  %2 = Load<ConstantBuffer> c0x00000003\n"
              "  %3 = Load<LocalMemory> c0x00000001, %1\n"
              "  %4 = Load<ConstantBuffer> c0x00000000, c0x00000007, %5\n"
              "  %6 = Load<Input> " +
                  user +
                  ", %1, r4, c0x00000007\n"
                  "  Store<SharedMemory> c0x00000000, %1\n"
                  "  Store<StorageBuffer> c0x00000005, %1, r4\n"
                  "  Store<StorageBuffer> c0x00000005, %1, r4, c0x00000007\n"
                  "  Store<Output> " +
                  pointSize +
                  ", %1\n"
                  "  Store<Output> " +
                  position +
                  ", %5, %1\n"
                  "  Store<Output> " +
                  position +
                  ", c0x00000007, %1\n"
                  "  Store<Output> " +
                  user +
                  ", %5, c0x00000007, r4, %1\n"
                  "  Store<Output> " +
                  user + ", c0x00000007, r4, %1\n");
}

// Atomics follow the same operand rule as loads: a binding number becomes the first source, and
// GlobalMemory has none. Unlike stores, each one gets a destination.
TEST_F(EmitterContextInstsTests, Atomics) {
    using S = StorageKind;
    AtomicAdd(context, S::GlobalMemory, a, b, c);
    AtomicMinS32(context, S::StorageBuffer, 4, a, b, c);
    AtomicXor(context, S::SharedMemory, 0, a, b, d);
    // Compare and swap needs one operand more than the other atomics. The SharedMemory call passes
    // a as the only address operand, the StorageBuffer call passes a and b.
    AtomicCompareAndSwap(context, S::SharedMemory, 0, a, b, c);
    AtomicCompareAndSwap(context, S::StorageBuffer, 2, a, b, c, d);
    EXPECT_EQ(Dump(),
              "  %0 = AtomicAdd<GlobalMemory> %1, r4, c0x00000007\n"
              "  %2 = AtomicMinS32<StorageBuffer> c0x00000004, %1, r4, c0x00000007\n"
              "  %3 = AtomicXor<SharedMemory> c0x00000000, %1, r4, %4\n"
              "  %5 = AtomicCompareAndSwap<SharedMemory> c0x00000000, %1, r4, c0x00000007\n"
              "  %6 = AtomicCompareAndSwap<StorageBuffer> c0x00000002, %1, r4, c0x00000007, %4\n");
}

TEST_F(EmitterContextInstsTests, TextureAndImageOperations) {
    using T = IntermediateRepresentation::TextureFlags;
    // TextureSample and ImageLoad write into destinations supplied by the caller, in this order,
    // so d is printed as %0 and a as %1 in both. The query, Lod and ImageAtomic builders make a
    // new local instead.
    Operand* dests[] = {d, a};
    Operand* sources[] = {b, c};
    SetBindingPair pair{0, 9};
    // The component mask is stored as the operation's index: 0b1001 is printed as #9, and 0b11 in
    // the ImageLoad call as #3. Lod and TextureQuerySize use the same slot for a single component
    // number.
    TextureSample(context, SamplerType::Texture2D, T::LodLevel, pair, 0b1001, dests, sources);
    Lod(context, SamplerType::TextureCube, T::None, pair, 1, sources);
    TextureQuerySamples(context, SamplerType::Texture2D | SamplerType::Multisample, T::None, pair, sources);
    TextureQuerySize(context, SamplerType::Texture3D, T::Bindless, pair, 2, sources);
    // Image builders take a format as well, whereas the texture builders leave it Unknown in the
    // dump. The pair {1, 3} is printed as 1:3.
    ImageLoad(context, SamplerType::Texture2D, TextureFormat::R32Float, T::None, {1, 3}, 0b11, dests, sources);
    ImageStore(context, SamplerType::Texture1D, TextureFormat::R8Unorm, T::Coherent, pair, sources);
    // The flags say which atomic is meant, so there is one ImageAtomic instruction with Maximum
    // among its flags.
    ImageAtomic(context, SamplerType::Texture2D, TextureFormat::R32Uint, T::Maximum, pair, sources);

    EXPECT_EQ(Dump(),
              "  %0, %1 = TextureSample#9 tex(Texture2D; Unknown; LodLevel; 0:9) r4, c0x00000007\n"
              "  %2 = Lod#1 tex(TextureCube; Unknown; None; 0:9) r4, c0x00000007\n"
              "  %3 = TextureQuerySamples tex(Texture2D, Multisample; Unknown; None; 0:9) r4, c0x00000007\n"
              "  %4 = TextureQuerySize#2 tex(Texture3D; Unknown; Bindless; 0:9) r4, c0x00000007\n"
              "  %0, %1 = ImageLoad#3 tex(Texture2D; R32Float; None; 1:3) r4, c0x00000007\n"
              "  ImageStore tex(Texture1D; R8Unorm; Coherent; 0:9) r4, c0x00000007\n"
              "  %5 = ImageAtomic tex(Texture2D; R32Uint; Maximum; 0:9) r4, c0x00000007\n");
    // All seven have to be texture operations, including the queries and the store. The null check
    // is an ASSERT because the next line reads through the pointer.
    for (Operation* op : Ops()) {
        const TextureOperation* texture = IntermediateRepresentation::AsTextureOperation(op);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->SamplerBinding(), -1) << "no separate sampler";
    }
}

} // namespace
} // namespace Ferrow::Tests
