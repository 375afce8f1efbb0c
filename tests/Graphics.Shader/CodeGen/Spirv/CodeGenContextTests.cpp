// The code-generation context: types, constants, conversions between value types and block
// labels, checked on the instructions it builds and, for the conversions, on the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <regex>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/Declarations.h"
#include "Graphics.Shader/StructuredIr/AstComment.h"
#include "Spv.Generator/LiteralInteger.h"
#include "StructuredProgramBuilder.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using CodeGen::Spirv::CodeGenContext;
using B = StructuredProgramBuilder;
using Spv::Generator::Instruction;
using Spv::Generator::LiteralInteger;
using Spv::Generator::Op;
using Translation::AggregateType;
using Inst = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;

// The cast is unchecked, so the caller must know that the operand at this index is an instruction
// and not a literal. Result type and result id are not among the operands: for OpTypeArray, index
// 0 is the element type and index 1 the length constant.
Instruction* OperandAt(const Instruction* instruction, size_t index) {
    return static_cast<Instruction*>(instruction->Operands.AsSpan()[index]);
}

// The counterpart for literal operands, with the same unchecked cast. In OpTypeVector the
// component count sits at index 1, after the component type; in a scalar OpConstant the value sits
// at index 0, because the type is held in ResultType.
const LiteralInteger* LiteralAt(const Instruction* instruction, size_t index) {
    return static_cast<const LiteralInteger*>(instruction->Operands.AsSpan()[index]);
}

// Each test gets its own builder and context, so ids and caches start fresh. The builder is
// declared first and is therefore destroyed last, after the context that was constructed from its
// info and parameters.
struct CodeGenContextTest : ::testing::Test {
    B b{B::ComputeDefinitions(1)};
    std::unique_ptr<CodeGenContext> context;

    // Function 0 is added before the context is built; the tests below reach it through b.Main()
    // and b.Function(0).
    void SetUp() override {
        b.AddFunction();
        context = std::make_unique<CodeGenContext>(b.Info, b.Parameters(), nullptr, nullptr);
    }
};

TEST_F(CodeGenContextTest, ArrayTypesTakeAnUnsignedLengthOrBecomeRuntimeArrays) {
    // The aggregate type is a set of flags: array, component count and scalar kind are combined,
    // and the length travels separately.
    Instruction* array = context->GetType(AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32, 4096);
    ASSERT_EQ(array->Opcode, Op::OpTypeArray);
    Instruction* vector = OperandAt(array, 0);
    EXPECT_EQ(vector->Opcode, Op::OpTypeVector);
    EXPECT_EQ(LiteralAt(vector, 1)->Data, 4u);
    Instruction* length = OperandAt(array, 1);
    EXPECT_EQ(length->Opcode, Op::OpConstant);
    EXPECT_EQ(LiteralAt(length, 0)->Data, 4096u);
    // Types are compared by id, which works because the module gives equal declarations the same
    // id. The check that follows keeps this one meaningful: if signed and unsigned integers shared
    // an id, a signed length would pass unnoticed.
    EXPECT_EQ(length->ResultType->Id, context->TypeU32()->Id);
    EXPECT_NE(context->TypeU32()->Id, context->TypeS32()->Id);

    // A length of 0 selects the runtime array, which has no length operand. Its element must be
    // the very vector declared for the sized array above.
    Instruction* runtime = context->GetType(AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32, 0);
    EXPECT_EQ(runtime->Opcode, Op::OpTypeRuntimeArray);
    EXPECT_EQ(OperandAt(runtime, 0)->Id, vector->Id);

    // One aggregate type, one id.
    EXPECT_EQ(context->GetType(AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32, 4096)->Id,
              array->Id);
}

TEST_F(CodeGenContextTest, ConstantsFollowTheRequestedType) {
    B::AstOperand* bits = b.ConstF(1.5f);
    // The operand holds the 32 bits of a float. Asking for a double converts the value and does
    // not widen the bits: 0x3FC00000 must become 0x3FF8000000000000, both meaning 1.5.
    Instruction* asDouble = context->GetConstant(AggregateType::FP64, *bits);
    EXPECT_EQ(asDouble->ResultType->Id, context->TypeFloat(64)->Id);
    EXPECT_EQ(std::bit_cast<double>(LiteralAt(asDouble, 0)->Data), 1.5);

    Instruction* asFloat = context->GetConstant(AggregateType::FP32, *bits);
    // Data is wide enough for a double, so a 32-bit constant is compared by its low half.
    EXPECT_EQ(static_cast<uint32_t>(LiteralAt(asFloat, 0)->Data), std::bit_cast<uint32_t>(1.5f));

    // Booleans have no literal; the value shows in the opcode. The input 2 checks that any set bit
    // counts as true, not just the lowest one.
    EXPECT_EQ(context->GetConstant(AggregateType::Bool, *b.Const(2))->Opcode, Op::OpConstantTrue);
    EXPECT_EQ(context->GetConstant(AggregateType::Bool, *b.Const(0))->Opcode, Op::OpConstantFalse);
    // Equal constants share an id.
    EXPECT_EQ(context->GetConstant(AggregateType::S32, *b.Const(7))->Id,
              context->GetConstant(AggregateType::S32, *b.Const(7))->Id);
}

// The context answers repeated requests for types and constants from its own caches; what it
// hands out must carry the id the module gives an equal declaration, whichever came first, and
// keys that differ only in kind must not meet.
TEST_F(CodeGenContextTest, CachedTypesAndConstantsCarryTheModulesIds) {
    using Spv::Generator::StorageClass;
    CodeGenContext& c = *context;
    // Declared through the module before the context's first request.
    uint32_t f32 = c.TypeFloat(32)->Id;
    uint32_t u32Vector2 = c.TypeVector(c.TypeInt(32, false), 2)->Id;
    uint32_t minusOne = c.Constant(c.TypeInt(32, true), -1)->Id;
    uint32_t privateS32 = c.TypePointer(StorageClass::Private, c.TypeInt(32, true))->Id;

    EXPECT_EQ(c.GetType(AggregateType::FP32)->Id, f32);
    EXPECT_EQ(c.GetType(AggregateType::U32 | AggregateType::Vector2)->Id, u32Vector2);
    // The scalar constant is passed as a raw 32-bit integer whatever its type, so -1 stands here
    // for the S32 value and, further down, floats go in through bit_cast.
    EXPECT_EQ(c.GetScalarConstant(AggregateType::S32, -1)->Id, minusOne);
    EXPECT_EQ(c.GetPointerType(StorageClass::Private, AggregateType::S32)->Id, privateS32);

    // Requested from the context first, then declared through the module.
    EXPECT_EQ(c.GetType(AggregateType::Bool)->Id, c.TypeBool()->Id);
    EXPECT_EQ(c.GetType(AggregateType::FP64 | AggregateType::Vector4)->Id, c.TypeVector(c.TypeFloat(64), 4)->Id);
    EXPECT_EQ(c.GetScalarConstant(AggregateType::U32, 3)->Id, c.Constant(c.TypeInt(32, false), 3u)->Id);
    // Negative zero has the bits 0x80000000 and equals +0.0 in a float comparison, so constants
    // must be told apart by bits for the sign to survive.
    EXPECT_EQ(c.GetScalarConstant(AggregateType::FP32, std::bit_cast<int32_t>(-0.0f))->Id,
              c.Constant(c.TypeFloat(32), -0.0f)->Id);
    // The bits are those of a 32-bit float even for FP64: 0.5f goes in and the double 0.5 comes
    // out.
    EXPECT_EQ(c.GetScalarConstant(AggregateType::FP64, std::bit_cast<int32_t>(0.5f))->Id,
              c.Constant(c.TypeFloat(64), 0.5)->Id);
    EXPECT_EQ(c.GetPointerType(StorageClass::Function, AggregateType::FP32)->Id,
              c.TypePointer(StorageClass::Function, c.TypeFloat(32))->Id);

    // The same 32 bits in every scalar kind, and the same value type behind two storage classes.
    std::vector<uint32_t> ids;
    // Zero has the same bits in all five kinds, so a cache keyed by value alone would return one
    // id for all of them. The repeated request inside the loop must return the id just recorded.
    for (AggregateType type :
         {AggregateType::Bool, AggregateType::FP32, AggregateType::FP64, AggregateType::S32, AggregateType::U32}) {
        ids.push_back(c.GetScalarConstant(type, 0)->Id);
        EXPECT_EQ(c.GetScalarConstant(type, 0)->Id, ids.back()) << Common::ToString(type);
    }
    // This must differ from the FP32 zero already in the list, although the two compare equal as
    // floats.
    ids.push_back(c.GetScalarConstant(AggregateType::FP32, std::bit_cast<int32_t>(-0.0f))->Id);
    ids.push_back(c.GetPointerType(StorageClass::Private, AggregateType::FP32)->Id);
    ids.push_back(c.GetPointerType(StorageClass::Function, AggregateType::FP32)->Id);
    ids.push_back(c.GetType(AggregateType::FP32 | AggregateType::Vector2)->Id);
    ids.push_back(c.GetType(AggregateType::FP32 | AggregateType::Vector3)->Id);
    // Sorting puts equal ids next to each other, so finding no adjacent pair proves that all ten
    // are distinct.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

    // A type the cache cannot hold still fails as before, and nothing is remembered for it.
    EXPECT_THROW(c.GetType(AggregateType::Invalid), Common::ArgumentException);
    EXPECT_THROW(c.GetScalarConstant(AggregateType::Void, 0), Common::ArgumentException);
    // The same request is made a second time because a failed first attempt that left an entry
    // behind would now return it instead of throwing.
    EXPECT_THROW(c.GetType(AggregateType::Invalid), Common::ArgumentException);
}

TEST_F(CodeGenContextTest, UndefinedValuesAreZeroAndVectorsAreComposites) {
    // An undefined value is a real constant rather than OpUndef. A vector is built from one scalar
    // constant per component, hence four operands here.
    Instruction* vector = context->GetUndefined(AggregateType::Vector4 | AggregateType::FP32);
    ASSERT_EQ(vector->Opcode, Op::OpConstantComposite);
    EXPECT_EQ(vector->Operands.Count, 4);
    EXPECT_EQ(OperandAt(vector, 0)->Opcode, Op::OpConstant);
    EXPECT_EQ(context->GetUndefined(AggregateType::Vector2 | AggregateType::U32)->Opcode, Op::OpConstantComposite);
    // A zero Bool has to be OpConstantFalse, since OpConstant cannot have a boolean type.
    EXPECT_EQ(context->GetUndefined(AggregateType::Bool)->Opcode, Op::OpConstantFalse);
    Instruction* unsignedZero = context->GetUndefined(AggregateType::U32);
    EXPECT_EQ(unsignedZero->Opcode, Op::OpConstant);
    EXPECT_EQ(unsignedZero->ResultType->Id, context->TypeU32()->Id);
}

TEST_F(CodeGenContextTest, EnteringABlockPlacesAFreshLabelEachTime) {
    B::AstBlock* block = b.Main();
    // Each entry appends one label to the block's state and raises EntryCount, so a block entered
    // three times owns three labels instead of placing one label twice, which SPIR-V forbids.
    context->EnterBlock(block);
    context->EnterBlock(block);
    context->EnterBlock(block);
    CodeGenContext::BlockState& state = context->GetBlockStateLazy(block);
    ASSERT_EQ(state.Labels.size(), 3u);
    EXPECT_EQ(state.EntryCount, 3);
    // Rising ids show that the labels were placed in the order of the entries.
    EXPECT_LT(state.Labels[0]->Id, state.Labels[1]->Id);
    EXPECT_LT(state.Labels[1]->Id, state.Labels[2]->Id);
    EXPECT_EQ(context->CurrentBlock, block);

    // EntryCount is 3, one past the last placed label at index 2, so asking for it creates the
    // label of the next entry. A branch can thus name a block before it is entered.
    Instruction* next = state.GetLabel(*context, state.EntryCount);
    EXPECT_EQ(state.Labels.size(), 4u);
    EXPECT_EQ(next->Id, Instruction::InvalidId); // made, not yet placed
}

// Locals are found through the slot each holds in its function's set: a member finds its own
// variable, while a local dropped from the set or one of another function, even on a slot a member
// holds, has none.
TEST_F(CodeGenContextTest, LocalVariablesAreTheDeclaredMembersOnly) {
    // Adds function 1, which the foreign local below needs as its owner.
    b.AddFunction();
    B::AstOperand* first = b.Local(AggregateType::S32);
    B::AstOperand* dropped = b.Local(AggregateType::FP32);
    B::AstOperand* third = b.Local(AggregateType::U32);
    B::AstOperand* foreign = b.Local(AggregateType::S32, 1);
    // The removal has to come before DeclareLocals, which declares what the set holds at that
    // moment. The operand itself stays valid and can still be looked up.
    b.Function(0)->Locals().Remove(dropped);
    // Starting the function comes before declaring its locals; the second StartFunction below
    // shows that a new start forgets the variables declared so far.
    context->StartFunction(true);
    CodeGen::Spirv::Declarations::DeclareLocals(*context, *b.Function(0));

    Instruction* firstVariable = context->GetLocalVariable(first);
    Instruction* thirdVariable = context->GetLocalVariable(third);
    EXPECT_NE(firstVariable, thirdVariable);
    EXPECT_EQ(firstVariable->Opcode, spv::Op::OpVariable);
    EXPECT_EQ(context->GetLocalVariable(first), firstVariable);
    // Makes the last lookup a real test: both locals hold the same slot number, so a lookup by
    // slot alone would hand the foreign local the variable of the first.
    ASSERT_EQ(foreign->LocalSlot(), first->LocalSlot());
    EXPECT_THROW(context->GetLocalVariable(dropped), Common::KeyNotFoundException);
    EXPECT_THROW(context->GetLocalVariable(foreign), Common::KeyNotFoundException);

    // Moving to another function drops the earlier declarations, so a local that was found a
    // moment ago now has no variable.
    context->StartFunction(false);
    EXPECT_THROW(context->GetLocalVariable(first), Common::KeyNotFoundException);
}

TEST_F(CodeGenContextTest, ReportsWhatItCannotGenerate) {
    // The message is checked as well as the type, hence try and catch instead of EXPECT_THROW.
    // FAIL returns from the test when nothing was thrown.
    try {
        context->GetType(AggregateType::Invalid);
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid attribute type \"Invalid\".");
    }
    try {
        context->GetConstant(AggregateType::Void, *b.Const(0));
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid type \"Void\".");
    }
    // A label is an operand but not a value, so it is refused whatever type is asked for.
    B::AstOperand* label = b.Arena.New<B::AstOperand>(OperandType::Label, 0);
    try {
        context->Get(AggregateType::S32, label);
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid operand type \"Label\".");
    }
    // This node is neither an operand nor an operation; the exception text is the name of the
    // node's type.
    auto* comment = b.Arena.New<StructuredIr::AstComment>("note");
    try {
        context->Get(AggregateType::S32, comment);
        FAIL();
    } catch (const Common::NotImplementedException& e) {
        EXPECT_STREQ(e.what(), "AstComment");
    }
    // The local exists in the function, but DeclareLocals has not run, so no variable can be found
    // for it.
    B::AstOperand* undeclared = b.Local(AggregateType::S32);
    EXPECT_THROW(context->Get(AggregateType::S32, undeclared), Common::KeyNotFoundException);
}

TEST(CodeGenContextModules, EveryUseOfALocalLoadsItAgain) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.AddStorageBuffer(1);
    B::AstOperand* value = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(value, b.Const(3)));
    // The same local appears twice in one addition, and each appearance must produce its own load.
    b.Append(b.Main(), b.StoreStorage(1, b.Const(0), b.Op(Inst::Add, {value, value})));
    std::vector<uint32_t> words = b.Generate();
    EXPECT_TRUE(SpirvTools::Validate(words).valid);
    std::string text = SpirvTools::Disassemble(words);
    // The space after %int keeps out loads of types whose names merely begin with int.
    std::regex load(R"(OpLoad %int )");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), load), std::sregex_iterator()), 2) << text;
}

// Bool to float and integer, integer to Bool and a float constant read as a double, run on the
// device for four invocations.
TEST(CodeGenContextModules, ConversionsBetweenValueTypesOnTheDevice) {
    FERROW_REQUIRE_VULKAN(compute);
    B b(B::ComputeDefinitions(4));
    b.AddFunction();
    b.AddStorageBuffer(1);
    B::AstOperand* id = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(id, b.GlobalIdX()));
    // Each invocation owns four consecutive words, id * 4 + k: invocation 2 with k = 3 writes word
    // 11.
    auto slot = [&](int32_t k) { return b.Op(Inst::Add, {b.Op(Inst::ShiftLeft, {id, b.Const(2)}), b.Const(k)}); };

    // Assigning a comparison to a float local forces the conversion from Bool; the store then
    // writes the bits unchanged.
    B::AstOperand* asFloat = b.Local(AggregateType::FP32);
    b.Append(b.Main(), b.Assign(asFloat, b.Op(Inst::CompareLess, {id, b.Const(2)})));
    b.Append(b.Main(), b.StoreStorage(1, slot(0), asFloat));

    B::AstOperand* asInt = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(asInt, b.Op(Inst::CompareLess, {id, b.Const(1)})));
    b.Append(b.Main(), b.StoreStorage(1, slot(1), asInt));

    // The local is an integer and is used directly as the condition below, which forces the
    // conversion to Bool.
    B::AstOperand* odd = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(odd, b.Op(Inst::BitwiseAnd, {id, b.Const(1)})));
    B::AstBlock* ifOdd = b.Append(b.Main(), b.Block(StructuredIr::AstBlockType::If, odd));
    b.Append(ifOdd, b.StoreStorage(1, slot(2), b.Const(7)));
    // The Else block is appended right after its If, as a sibling in the same parent and not as a
    // child.
    B::AstBlock* ifEven = b.Append(b.Main(), b.Block(StructuredIr::AstBlockType::Else));
    b.Append(ifEven, b.StoreStorage(1, slot(2), b.Const(9)));

    // The source must be a double, so the float constant is widened first. -2.75 truncates toward
    // zero to -2; rounding down would give -3.
    b.Append(b.Main(), b.StoreStorage(1, slot(3), b.Op(Inst::ConvertFP64ToS32, {b.ConstF(-2.75f)})));

    std::vector<uint32_t> words = b.Generate();
    SpirvTools::Validation validation = SpirvTools::Validate(words);
    ASSERT_TRUE(validation.valid) << validation.messages;
    // Sixteen words hold four fields for four invocations. The fill is none of the expected
    // results, so a missing store cannot pass for a zero.
    std::vector<BufferBinding> buffers{
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(16, 0x12345678))};
    compute->Run(words, buffers, {1, 1, 1});
    // The float field is read as raw bits too: all ones is a NaN as a float and would not compare
    // equal even to itself.
    std::vector<uint32_t> out = buffers[0].As<uint32_t>();
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[4 * i + 0], i < 2 ? 0xFFFFFFFFu : 0u); // true is all ones, false is +0.0
        EXPECT_EQ(out[4 * i + 1], i < 1 ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(out[4 * i + 2], (i & 1) != 0 ? 7u : 9u); // non-zero bits are true
        EXPECT_EQ(static_cast<int32_t>(out[4 * i + 3]), -2);
    }
}

} // namespace
} // namespace Ferrow::Tests
