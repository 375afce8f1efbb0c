// Modules built through the builders, compared word for word with the assembler's output for
// checked-in text.
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "SpirvTools.h"
#include "Spv.Generator/Module.h"

using namespace Spv::Generator;
using SpvGeneratorTests::MatchesFixture;

namespace {

// The version word of the header: major version 1 in bits 16 to 23, minor version 3 in bits 8 to
// 15.
constexpr uint32_t Spirv13 = 0x00010300;

// The five header words are magic number, version, generator, bound and schema. The bound is 1
// because ids start at 1 and none is taken. The last three words are a memory model instruction,
// present though SetMemoryModel was not called: length 3, opcode 14, then Logical and Simple, both
// 0.
TEST(ModuleWords, EmptyModuleIsHeaderAndDefaultMemoryModel) {
    Module module(Spirv13);
    std::vector<uint8_t> bytes = module.Generate();
    EXPECT_EQ(SpvGeneratorTests::ToWords(bytes),
              (std::vector<uint32_t>{0x07230203, 0x00010300, 0, 1, 0, 0x0003000E, 0, 0}));
    EXPECT_TRUE(MatchesFixture(bytes, "empty.spvasm"));
}

TEST(ModuleWords, RepeatsKeptImportsSharedStringsPadded) {
    Module module(Spirv13);
    module.AddCapability(Capability::Shader);
    module.AddCapability(Capability::Shader);
    module.AddExtension("SPV_KHR_storage_buffer_storage_class");
    module.AddExtension("SPV_KHR_storage_buffer_storage_class");
    Instruction* import = module.AddExtInstImport("GLSL.std.450");
    // Unlike capabilities and extensions, an import is looked up first, and a repeat returns the
    // very same object.
    EXPECT_EQ(module.AddExtInstImport("GLSL.std.450"), import);
    module.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Instruction* first = module.TypeInt(32, true);
    Instruction* second = module.TypeInt(32, true);
    // A repeated type is a new object carrying the id of the first. Compare types by Id,
    // therefore, and not by pointer.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Id, second->Id);
    // Naming through the second object targets the shared id. The lengths cover both padding
    // cases: "abc" and its terminator fill one word, while "main" needs a second word for the
    // terminator.
    for (const char* name : {"main", "", "abc", "abcde"}) module.Name(second, name);
    EXPECT_TRUE(MatchesFixture(module.Generate(), "sections.spvasm"));
}

TEST(ModuleWords, LiteralEncodingsAndConstantSharing) {
    Module module(Spirv13);
    module.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Instruction* f64 = module.TypeFloat(64);
    module.Constant(f64, 1.0);
    // Both halves of 0.1 are non-zero, so swapping the two words would show here.
    module.Constant(f64, 0.1);
    Instruction* f32 = module.TypeFloat(32);
    Instruction* one = module.Constant(f32, 1.0f);
    Instruction* negativeZero = module.Constant(f32, -0.0f);
    Instruction* zero = module.Constant(f32, 0.0f);
    // The two zeros differ in their sign bit. Sharing one id would change the value of one of
    // them.
    EXPECT_NE(negativeZero->Id, zero->Id);
    EXPECT_EQ(module.Constant(f32, 1.0f)->Id, one->Id);
    Instruction* u32 = module.TypeInt(32, false);
    Instruction* i32 = module.TypeInt(32, true);
    Instruction* unsignedZero = module.Constant(u32, 0);
    Instruction* signedZero = module.Constant(i32, 0);
    // The literal is the same, but a constant is shared only within one result type.
    EXPECT_NE(unsignedZero->Id, signedZero->Id);
    module.Constant(i32, -1);
    EXPECT_EQ(module.Constant(i32, 0)->Id, signedZero->Id);
    Instruction* boolType = module.TypeBool();
    module.ConstantTrue(boolType);
    module.ConstantFalse(boolType);
    Instruction* v2 = module.TypeVector(f32, 2);
    module.ConstantComposite(v2, {one, zero});
    EXPECT_TRUE(MatchesFixture(module.Generate(), "constants.spvasm"));
}

// Ids run from 1 in order of creation: the integer type, the constant 5, the float type, the plain
// struct, the forced struct and the pointer. That uses 1 to 6, and Bound, always one above the
// highest id, is 7.
TEST(ModuleWords, MergedSectionOrderedByIdWithForcedStructAndVariableIds) {
    Module module(Spirv13);
    Instruction* i32 = module.TypeInt(32, true);
    Instruction* five = module.Constant(i32, 5);
    Instruction* f32 = module.TypeFloat(32);
    Instruction* plain = module.TypeStruct(false, {f32, i32});
    // Forcing gives the struct an id of its own although its members match the plain one, so a
    // decoration on it leaves the plain struct untouched. A later unforced request finds the
    // forced struct, not the first.
    Instruction* forced = module.TypeStruct(true, {f32, i32});
    EXPECT_NE(plain->Id, forced->Id);
    Instruction* later = module.TypeStruct(false, {f32, i32});
    EXPECT_EQ(later->Id, forced->Id);
    module.Decorate(forced, Decoration::Block);
    Instruction* pointer = module.TypePointer(StorageClass::Private, later);

    ASSERT_EQ(module.Bound(), 7u);
    Instruction* variable = module.Variable(pointer, StorageClass::Private);
    // Variable already takes id 7, and AddGlobalVariable replaces it with 8, leaving 7 unused. An
    // id copied between the two calls would be stale.
    EXPECT_EQ(variable->Id, 7u);
    module.AddGlobalVariable(variable);
    EXPECT_EQ(variable->Id, 8u);
    EXPECT_EQ(module.Bound(), 9u);

    // The array length reuses constant 2, so only the array itself takes a new id. Writing types,
    // constants and variables in id order keeps that constant ahead of the array that refers to
    // it.
    module.TypeArray(f32, module.Constant(i32, 5));
    EXPECT_EQ(module.Constant(i32, 5)->Id, five->Id);
    EXPECT_TRUE(MatchesFixture(module.Generate(), "order.spvasm"));
}

TEST(ModuleWords, ImageOperandMasks) {
    Module module(Spirv13);
    module.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Instruction* voidType = module.TypeVoid();
    Instruction* functionType = module.TypeFunction(voidType, {});
    Instruction* f32 = module.TypeFloat(32);
    Instruction* v4 = module.TypeVector(f32, 4);
    Instruction* v2 = module.TypeVector(f32, 2);
    // The 1 before the format marks an image for use with a sampler; the storage image below has 2
    // there, for reads and writes without one.
    Instruction* sampledImageType =
        module.TypeSampledImage(module.TypeImage(f32, Dim::Dim2D, 0, 0, 0, 1, ImageFormat::Unknown));
    Instruction* texture = module.Variable(module.TypePointer(StorageClass::UniformConstant, sampledImageType),
                                           StorageClass::UniformConstant);
    module.AddGlobalVariable(texture);
    Instruction* storageImageType = module.TypeImage(f32, Dim::Dim2D, 0, 0, 0, 2, ImageFormat::Rgba32f);
    Instruction* image = module.Variable(module.TypePointer(StorageClass::UniformConstant, storageImageType),
                                         StorageClass::UniformConstant);
    module.AddGlobalVariable(image);
    Instruction* i32 = module.TypeInt(32, true);
    Instruction* v2i = module.TypeVector(i32, 2);
    Instruction* half = module.Constant(f32, 0.5f);
    Instruction* coordinate = module.ConstantComposite(v2, {half, half});
    Instruction* one = module.Constant(i32, 1);
    Instruction* texel = module.ConstantComposite(v2i, {one, one});

    Instruction* main = module.Function(voidType, FunctionControlMask::MaskNone, functionType);
    module.AddFunction(main);
    module.AddLabel(module.Label());
    Instruction* sampled = module.Load(sampledImageType, texture);
    // NoImageOperands leaves out both the mask and the operand given after it: first word, result
    // type, id, image and coordinate make 5. Bias adds a mask word and the bias, which makes 7.
    Instruction* plain = module.ImageSampleImplicitLod(v4, sampled, coordinate, NoImageOperands, {half});
    Instruction* biased = module.ImageSampleImplicitLod(v4, sampled, coordinate, ImageOperandsMask::Bias, {half});
    EXPECT_EQ(plain->GetTotalWordCount(), 5);
    EXPECT_EQ(biased->GetTotalWordCount(), 7);
    Instruction* loaded = module.Load(storageImageType, image);
    // MaskNone is not the same as NoImageOperands: it writes a mask word of 0, so this read has 6
    // words instead of 5.
    Instruction* read = module.ImageRead(v4, loaded, texel, ImageOperandsMask::MaskNone, {});
    EXPECT_EQ(read->GetTotalWordCount(), 6);
    module.ImageWrite(loaded, texel, read, ImageOperandsMask::MaskNone, {});
    module.ImageSampleExplicitLod(v4, sampled, coordinate, ImageOperandsMask::Lod, {half});
    module.Return();
    module.FunctionEnd();
    EXPECT_TRUE(MatchesFixture(module.Generate(), "image.spvasm"));
}

// Built only through the builders; the phis get their back-edge operands once the loop body
// exists, as a code generator does.
std::vector<uint8_t> BuildComputeModule() {
    // The shader adds the square roots of 0 to 3, clamps the sum to the range 0 to 10 and stores
    // it at the element chosen by the invocation's x. The sum is about 0 + 1 + 1.41 + 1.73 = 4.15,
    // so the clamp leaves it as it is.
    Module module(Spirv13);
    module.AddCapability(Capability::Shader);
    module.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);

    Instruction* voidType = module.TypeVoid();
    Instruction* functionType = module.TypeFunction(voidType, {});
    Instruction* u32 = module.TypeInt(32, false);
    Instruction* f32 = module.TypeFloat(32);
    Instruction* boolType = module.TypeBool();
    Instruction* uvec3 = module.TypeVector(u32, 3);
    Instruction* invocationId = module.Variable(module.TypePointer(StorageClass::Input, uvec3), StorageClass::Input);
    module.AddGlobalVariable(invocationId);
    Instruction* values = module.TypeRuntimeArray(f32);
    // A storage buffer is declared as a struct, so the runtime array becomes its last, and here
    // its only, member.
    Instruction* block = module.TypeStruct(false, {values});
    Instruction* data =
        module.Variable(module.TypePointer(StorageClass::StorageBuffer, block), StorageClass::StorageBuffer);
    module.AddGlobalVariable(data);
    Instruction* floatPointer = module.TypePointer(StorageClass::StorageBuffer, f32);
    Instruction* zero = module.Constant(u32, 0);
    Instruction* one = module.Constant(u32, 1);
    Instruction* four = module.Constant(u32, 4);
    Instruction* floatZero = module.Constant(f32, 0.0f);
    Instruction* floatTen = module.Constant(f32, 10.0f);

    Instruction* main = module.Function(voidType, FunctionControlMask::MaskNone, functionType);
    module.AddFunction(main);
    Instruction* entry = module.Label();
    module.AddLabel(entry);
    Instruction* id = module.Load(uvec3, invocationId);
    Instruction* x = module.CompositeExtract(u32, id, {0});
    // Labels are created before they are placed, because the branches and the merge instruction
    // refer to blocks further down. Each still has to be passed to AddLabel before Generate.
    Instruction* header = module.Label();
    Instruction* body = module.Label();
    Instruction* continueTarget = module.Label();
    Instruction* merge = module.Label();
    module.Branch(header);

    module.AddLabel(header);
    // Phis must open their block. At this point they can name only the value arriving from the
    // entry block, since the values of the next pass don't exist yet.
    Instruction* i = module.Phi(u32, {zero, entry});
    Instruction* sum = module.Phi(f32, {floatZero, entry});
    Instruction* more = module.ULessThan(boolType, i, four);
    // The merge instruction must come directly before the branch that ends the header block, so
    // the comparison is emitted ahead of it.
    module.LoopMerge(merge, continueTarget, LoopControlMask::MaskNone);
    module.BranchConditional(more, body, merge);

    module.AddLabel(body);
    Instruction* fi = module.ConvertUToF(f32, i);
    Instruction* root = module.GlslSqrt(f32, fi);
    Instruction* nextSum = module.FAdd(f32, sum, root);
    module.Branch(continueTarget);

    module.AddLabel(continueTarget);
    Instruction* nextI = module.IAdd(u32, i, one);
    module.Branch(header);
    // Operands are pairs of value and predecessor block. The header is reached from the entry and
    // from the continue block, so each phi needs this second pair. Appending to an instruction
    // already in the module works because its words are written by Generate.
    i->AddOperand(std::span<Instruction* const>({nextI, continueTarget}));
    sum->AddOperand(std::span<Instruction* const>({nextSum, continueTarget}));

    module.AddLabel(merge);
    // The zero selects the struct's only member and x the array element. A struct member index has
    // to be a constant, whereas an array index may be computed.
    Instruction* element = module.AccessChain(floatPointer, data, zero, x);
    Instruction* clamped = module.GlslFClamp(f32, sum, floatZero, floatTen);
    module.Store(element, clamped);
    module.Return();
    module.FunctionEnd();

    // Up to SPIR-V 1.3 the interface list holds just Input and Output variables, so the storage
    // buffer is not named in it.
    module.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {invocationId});
    module.AddExecutionMode(main, ExecutionMode::LocalSize,
                            {LiteralInteger::Create(64u), LiteralInteger::Create(1u), LiteralInteger::Create(1u)});
    module.Name(main, "main");
    module.Name(data, "data");
    module.MemberName(block, 0, "values");
    // Names and decorations are requested last, yet SPIR-V places them before the types, so
    // Generate has to sort instructions into sections. Without the BuiltIn decoration the input
    // variable would not carry the invocation id.
    module.Decorate(invocationId, Decoration::BuiltIn, BuiltIn::GlobalInvocationId);
    // The stride is the 4 bytes of a 32-bit float.
    module.Decorate(values, Decoration::ArrayStride, 4);
    module.MemberDecorate(block, 0, Decoration::Offset, LiteralInteger::Create(0));
    module.Decorate(block, Decoration::Block);
    module.Decorate(data, Decoration::DescriptorSet, LiteralInteger::Create(0));
    module.Decorate(data, Decoration::Binding, 0);
    return module.Generate();
}

TEST(ModuleWords, ComputeModuleMatchesItsTextAndIsValidForVulkan) {
    std::vector<uint8_t> bytes = BuildComputeModule();
    EXPECT_TRUE(MatchesFixture(bytes, "compute.spvasm"));
    // The fixture pins the exact words, and the validator checks that those words obey the rules
    // of the target environment, which a matching text alone doesn't prove.
    SpvGeneratorTests::ValidationResult validation = SpvGeneratorTests::Validate(bytes, "vulkan1.1");
    EXPECT_TRUE(validation.valid) << validation.output;
}

// The first extended instruction imports the set, which takes id before, and its own result gets
// before + 1. The next two take one id each, so the total rises by 4 and not by 6.
TEST(ModuleWords, GlslImportTakesOneIdOnlyOnce) {
    Module module(Spirv13);
    Instruction* f32 = module.TypeFloat(32);
    Instruction* x = module.Constant(f32, 2.0f);
    uint32_t before = module.Bound();
    Instruction* first = module.GlslSqrt(f32, x);
    EXPECT_EQ(module.Bound(), before + 2);
    EXPECT_EQ(first->Id, before + 1);
    module.GlslFAbs(f32, first);
    module.GlslFma(f32, x, x, first);
    EXPECT_EQ(module.Bound(), before + 4);
    EXPECT_EQ(first->Operands.AsSpan()[0], module.AddExtInstImport("GLSL.std.450"));
}

// As with a global, the id from Variable is replaced when the variable is added, so the final one
// is before + 1. Read Id after AddLocalVariable.
TEST(ModuleWords, LocalVariableTakesTwoIds) {
    Module module(Spirv13);
    Instruction* pointer = module.TypePointer(StorageClass::Function, module.TypeFloat(32));
    uint32_t before = module.Bound();
    Instruction* variable = module.Variable(pointer, StorageClass::Function);
    module.AddLocalVariable(variable);
    EXPECT_EQ(module.Bound(), before + 2);
    EXPECT_EQ(variable->Id, before + 1);
}

TEST(ModuleWords, BranchToALabelNeverPlacedFails) {
    Module module(Spirv13);
    Instruction* voidType = module.TypeVoid();
    Instruction* functionType = module.TypeFunction(voidType, {});
    module.AddFunction(module.Function(voidType, FunctionControlMask::MaskNone, functionType));
    module.AddLabel(module.Label());
    // The label of the opening block is placed, this target is not. Branch has to accept it,
    // because a forward target looks the same at this moment; Generate is where the absent id is
    // noticed.
    module.Branch(module.Label());
    // A try block is used instead of EXPECT_THROW because the message is compared too. Without
    // ADD_FAILURE a run that throws nothing would pass.
    try {
        module.Generate();
        ADD_FAILURE() << "no failure";
    } catch (const Ferrow::Common::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Id wasn't bound to the module, please make sure to call AddLabel");
    }
}

// The message names the call that gives an instruction of that opcode its id.
TEST(ModuleWords, UnboundOperandMessageFollowsItsOpcode) {
    const std::string prefix = "Id wasn't bound to the module, please make sure to call ";
    struct Case {
        Op opcode;
        std::string message;
    };
    // Labels and variables get a hint naming the call to make. The other two opcodes get the
    // general text, OpFunction included, although AddFunction exists.
    for (const Case& c : {Case{Op::OpLabel, prefix + "AddLabel"},
                          Case{Op::OpVariable, prefix + "AddLocalVariable or AddGlobalVariable"},
                          Case{Op::OpTypeFloat, "Internal error"}, Case{Op::OpFunction, "Internal error"}}) {
        SCOPED_TRACE(OpcodeName(c.opcode));
        Module module(Spirv13);
        // The instruction is made directly and not by a builder, so no module has given it an id.
        // TypePointer takes it as an operand without complaint, and the failure comes from
        // Generate.
        Instruction unbound;
        unbound.Set(c.opcode);
        module.TypePointer(StorageClass::Private, &unbound);
        try {
            module.Generate();
            ADD_FAILURE() << "no failure";
        } catch (const Ferrow::Common::InvalidOperationException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

} // namespace
