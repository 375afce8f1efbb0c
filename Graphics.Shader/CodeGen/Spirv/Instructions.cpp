/*
 * Turns one structured IR operation into SPIR-V by using its instruction number, stripped of
 * flags, to look up a generator in a table built on first use. A generator reads its sources
 * through the context in the types it needs, emits one or a few instructions, and returns the
 * result paired with its aggregate type, so that the caller knows what it holds. Most of the
 * shared families take the SPIR-V builder as a pointer to member, which leaves the opcode to the
 * caller and the typing to the family. Where a family serves both float and integer forms, the
 * operation's FP32 and FP64 flags decide which builder runs.
 */
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"

#include <array>
#include <bit>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/InstructionGenerators.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using Spv::Generator::Decoration;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IAstNode;
using Translation::AggregateType;
using SpvInstruction = Spv::Generator::Instruction;

namespace {

using Generator = OperationResult (*)(CodeGenContext&, AstOperation*);
using GeneratorTable = std::array<Generator, static_cast<size_t>(Instruction::Count)>;

// One generator per operation the table gives one; the slots of the operations the generator
// frame handles itself (branches, copies, labels) stay empty and fail with their name.
GeneratorTable BuildGeneratorTable() {
    // The braces set every slot to null, which is what Generate tests for to detect an operation
    // without a generator.
    GeneratorTable table{};
    auto add = [&table](Instruction inst, Generator generator) { table[static_cast<size_t>(inst)] = generator; };

// Each name in the list yields both an enum value and a function name by token pasting, so a
// listed name without a matching Generate function does not compile. The enum value indexes the
// table unmasked, so a listed name must be a plain operation number below Count.
#define FERROW_SPIRV_GENERATOR_(name) add(Instruction::name, &Generators::Generate##name);
    FERROW_SPIRV_GENERATORS(FERROW_SPIRV_GENERATOR_)
#undef FERROW_SPIRV_GENERATOR_

    return table;
}

// The function-local static is built on the first call, once even if several threads arrive
// together, and is only read afterwards.
const GeneratorTable& Table() {
    static const GeneratorTable table = BuildGeneratorTable();
    return table;
}

} // namespace

// Dispatches on the operation number alone; the generator gets the whole operation and looks at
// the flags itself.
OperationResult Instructions::Generate(CodeGenContext& context, AstOperation* operation) {
    Instruction inst = operation->Inst();
    // The float flags share the value with the operation number. Masking them off lets the FP32,
    // FP64 and integer forms of an operation land in the same slot.
    size_t slot = static_cast<size_t>(Common::ToUnderlying(inst & Instruction::Mask));
    // The bound is tested before indexing because std::array's operator[] does not check it. An
    // out-of-range number and an empty slot both become null and fail the same way.
    Generator generator = slot < Table().size() ? Table()[slot] : nullptr;
    if (generator == nullptr) {
        // The message uses the unmasked value, so the flags take part in the reported name.
        throw Common::NotImplementedException(Common::ToString(inst));
    }
    return generator(context, operation);
}

// Selects the components of vector whose bits are set in mask, bit 0 being the first. For a vector
// type, the number of set bits must equal the element count of type, because OpVectorShuffle needs
// one literal per result component.
SpvInstruction* Instructions::GetSwizzledResult(CodeGenContext& context, SpvInstruction* vector, AggregateType type,
                                                int32_t mask) {
    SpvInstruction* resultType = context.GetType(type, 1);
    if ((type & AggregateType::ElementCountMask) != AggregateType::Invalid) {
        // Indices are gathered in ascending order, so a mask of 0b1010 gives {1, 3} and the result
        // keeps the source's component order.
        std::vector<Spv::Generator::LiteralArg> components;
        for (int32_t i = 0; i < 4; i++) {
            if ((mask & (1 << i)) != 0) {
                components.emplace_back(i);
            }
        }
        // The shuffle always takes two vectors and numbers their components as one sequence.
        // Passing the same one twice satisfies that, and with a four-component vector the indices
        // 0 to 3 all fall in the first.
        return context.VectorShuffle(resultType, vector, vector, components);
    }
    // A scalar result takes the lowest set bit: 0b0100 gives component 2. The mask must not be
    // zero here, since countr_zero would return 32, which is no component. The cast is needed
    // because countr_zero accepts only unsigned types.
    int32_t component = std::countr_zero(static_cast<uint32_t>(mask));
    return context.CompositeExtract(resultType, vector, {component});
}

// Generic families and the generators that are one instruction each.
namespace Generators {

// Bounds-checked access to a source node. The negative test comes first because the cast to size_t
// would turn -1 into a huge index.
IAstNode* Source(AstOperation* operation, int32_t index) {
    if (index < 0 || index >= operation->SourcesCount()) {
        throw Common::IndexOutOfRangeException();
    }
    return operation->Sources()[static_cast<size_t>(index)];
}

// The type is the one the generator wants to work in, not one taken from the source, so it must
// match what the chosen builder expects.
SpvInstruction* Read(CodeGenContext& context, AstOperation* operation, int32_t index, AggregateType type) {
    return context.Get(type, Source(operation, index));
}

// The cast keeps the bit pattern: 0xFFFFFFFF is passed as -1 and stands for the same 32 bits under
// the U32 type.
SpvInstruction* ConstantU32(CodeGenContext& context, uint32_t value) {
    return context.GetScalarConstant(AggregateType::U32, static_cast<int32_t>(value));
}

namespace {

// Holds the enum type, its SPIR-V type and the float choice together, so that operands, result
// type and builder follow from one decision.
struct ValueKind {
    AggregateType Type;
    SpvInstruction* SpvType;
    bool IsFloat;
};

// The operand and result kind that an operation's float flags select; FP64 wins over FP32.
ValueKind KindOf(CodeGenContext& context, AstOperation* operation) {
    if (Common::HasFlag(operation->Inst(), Instruction::FP64)) {
        return {AggregateType::FP64, context.GetType(AggregateType::FP64), true};
    }
    if (Common::HasFlag(operation->Inst(), Instruction::FP32)) {
        return {AggregateType::FP32, context.GetType(AggregateType::FP32), true};
    }
    // With no float flag, operands are read as signed. Operations that depend on unsigned operands
    // go through the U32 families instead.
    return {AggregateType::S32, context.TypeS32(), false};
}

// A float result may be contracted only when the host allows reduced precision and the
// operation is not marked precise.
void DecoratePrecision(CodeGenContext& context, AstOperation* operation, SpvInstruction* result) {
    // Of the four combinations, only reduced precision allowed with a non-precise operation goes
    // undecorated. NoContraction stops the driver from fusing, say, a multiply and an add into one
    // operation with a single rounding, which can change the result.
    if (!context.HostCapabilities.ReducedPrecision || operation->ForcePrecise()) {
        context.Decorate(result, Decoration::NoContraction);
    }
}

// Float-only operations (Floor, Sine, ...) reach here without a float flag only from a malformed
// program.
template <class Builder>
Builder RequireIntegerForm(Builder builder, AstOperation* operation) {
    // A null builder marks an operation without an integer form. Calling through a null pointer to
    // member is undefined behaviour, so this must run before the call; returning the builder lets
    // the check sit inside an expression.
    if (builder == nullptr) {
        throw Common::InvalidOperationException("Instruction \"" + Common::ToString(operation->Inst()) +
                                                "\" has no integer form.");
    }
    return builder;
}

} // namespace

// The integer builder may be null for a float-only operation; the float builder is not checked and
// must be given.
OperationResult GenerateUnary(CodeGenContext& context, AstOperation* operation, UnaryBuilder floatBuilder,
                              UnaryBuilder intBuilder) {
    ValueKind kind = KindOf(context, operation);
    SpvInstruction* source = Read(context, operation, 0, kind.Type);
    // The conditional evaluates only the chosen side, so a null integer builder raises no error
    // while a float flag is set.
    UnaryBuilder builder = kind.IsFloat ? floatBuilder : RequireIntegerForm(intBuilder, operation);
    return {kind.Type, (context.*builder)(kind.SpvType, source)};
}

OperationResult GenerateUnaryBool(CodeGenContext& context, AstOperation* operation, UnaryBuilder builder) {
    SpvInstruction* source = Read(context, operation, 0, AggregateType::Bool);
    return {AggregateType::Bool, (context.*builder)(context.GetType(AggregateType::Bool), source)};
}

// The type is fixed and the flags are not consulted, so this suits operations that exist only in
// FP32.
OperationResult GenerateUnaryFP32(CodeGenContext& context, AstOperation* operation, UnaryBuilder builder) {
    SpvInstruction* source = Read(context, operation, 0, AggregateType::FP32);
    return {AggregateType::FP32, (context.*builder)(context.GetType(AggregateType::FP32), source)};
}

OperationResult GenerateUnaryS32(CodeGenContext& context, AstOperation* operation, UnaryBuilder builder) {
    SpvInstruction* source = Read(context, operation, 0, AggregateType::S32);
    return {AggregateType::S32, (context.*builder)(context.TypeS32(), source)};
}

OperationResult GenerateBinary(CodeGenContext& context, AstOperation* operation, BinaryBuilder floatBuilder,
                               BinaryBuilder intBuilder) {
    ValueKind kind = KindOf(context, operation);
    SpvInstruction* a = Read(context, operation, 0, kind.Type);
    SpvInstruction* b = Read(context, operation, 1, kind.Type);
    // The integer path returns before the decoration step, as NoContraction concerns
    // floating-point arithmetic only.
    if (!kind.IsFloat) {
        intBuilder = RequireIntegerForm(intBuilder, operation);
        return {kind.Type, (context.*intBuilder)(kind.SpvType, a, b)};
    }
    SpvInstruction* result = (context.*floatBuilder)(kind.SpvType, a, b);
    DecoratePrecision(context, operation, result);
    return {kind.Type, result};
}

OperationResult GenerateBinaryBool(CodeGenContext& context, AstOperation* operation, BinaryBuilder builder) {
    SpvInstruction* a = Read(context, operation, 0, AggregateType::Bool);
    SpvInstruction* b = Read(context, operation, 1, AggregateType::Bool);
    return {AggregateType::Bool, (context.*builder)(context.GetType(AggregateType::Bool), a, b)};
}

OperationResult GenerateBinaryS32(CodeGenContext& context, AstOperation* operation, BinaryBuilder builder) {
    SpvInstruction* a = Read(context, operation, 0, AggregateType::S32);
    SpvInstruction* b = Read(context, operation, 1, AggregateType::S32);
    return {AggregateType::S32, (context.*builder)(context.TypeS32(), a, b)};
}

OperationResult GenerateBinaryU32(CodeGenContext& context, AstOperation* operation, BinaryBuilder builder) {
    SpvInstruction* a = Read(context, operation, 0, AggregateType::U32);
    SpvInstruction* b = Read(context, operation, 1, AggregateType::U32);
    return {AggregateType::U32, (context.*builder)(context.TypeU32(), a, b)};
}

OperationResult GenerateTernary(CodeGenContext& context, AstOperation* operation, TernaryBuilder floatBuilder,
                                TernaryBuilder intBuilder) {
    ValueKind kind = KindOf(context, operation);
    SpvInstruction* a = Read(context, operation, 0, kind.Type);
    SpvInstruction* b = Read(context, operation, 1, kind.Type);
    SpvInstruction* c = Read(context, operation, 2, kind.Type);
    if (!kind.IsFloat) {
        intBuilder = RequireIntegerForm(intBuilder, operation);
        return {kind.Type, (context.*intBuilder)(kind.SpvType, a, b, c)};
    }
    SpvInstruction* result = (context.*floatBuilder)(kind.SpvType, a, b, c);
    DecoratePrecision(context, operation, result);
    return {kind.Type, result};
}

OperationResult GenerateTernaryU32(CodeGenContext& context, AstOperation* operation, TernaryBuilder builder) {
    SpvInstruction* a = Read(context, operation, 0, AggregateType::U32);
    SpvInstruction* b = Read(context, operation, 1, AggregateType::U32);
    SpvInstruction* c = Read(context, operation, 2, AggregateType::U32);
    return {AggregateType::U32, (context.*builder)(context.TypeU32(), a, b, c)};
}

// The flags choose the operand type, but the result is Bool whichever builder runs. Neither
// builder is checked for null, so both must be given.
OperationResult GenerateCompare(CodeGenContext& context, AstOperation* operation, BinaryBuilder floatBuilder,
                                BinaryBuilder intBuilder) {
    ValueKind kind = KindOf(context, operation);
    SpvInstruction* a = Read(context, operation, 0, kind.Type);
    SpvInstruction* b = Read(context, operation, 1, kind.Type);
    BinaryBuilder builder = kind.IsFloat ? floatBuilder : intBuilder;
    return {AggregateType::Bool, (context.*builder)(context.GetType(AggregateType::Bool), a, b)};
}

// Reading as unsigned matters for ordering: 0xFFFFFFFF is greater than 1 here, whereas
// GenerateCompare's integer path would read it as -1 and find it smaller.
OperationResult GenerateCompareU32(CodeGenContext& context, AstOperation* operation, BinaryBuilder builder) {
    SpvInstruction* a = Read(context, operation, 0, AggregateType::U32);
    SpvInstruction* b = Read(context, operation, 1, AggregateType::U32);
    return {AggregateType::Bool, (context.*builder)(context.GetType(AggregateType::Bool), a, b)};
}

// Only the base and result are signed; offset and count are plain unsigned bit positions. With a
// sign-extending builder, base 0xF0, offset 4 and count 4 select 0xF, which becomes -1.
OperationResult GenerateBitfieldExtractS32(CodeGenContext& context, AstOperation* operation, TernaryBuilder builder) {
    SpvInstruction* base = Read(context, operation, 0, AggregateType::S32);
    SpvInstruction* offset = Read(context, operation, 1, AggregateType::U32);
    SpvInstruction* count = Read(context, operation, 2, AggregateType::U32);
    return {AggregateType::S32, (context.*builder)(context.TypeS32(), base, offset, count)};
}

// Sources come in the order base, insert, offset, count. With OpBitFieldInsert, base 0xFFFF,
// insert 0, offset 4 and count 8 give 0xF00F.
OperationResult GenerateBitfieldInsert(CodeGenContext& context, AstOperation* operation,
                                       BitfieldInsertBuilder builder) {
    SpvInstruction* base = Read(context, operation, 0, AggregateType::U32);
    SpvInstruction* insert = Read(context, operation, 1, AggregateType::U32);
    SpvInstruction* offset = Read(context, operation, 2, AggregateType::U32);
    SpvInstruction* count = Read(context, operation, 3, AggregateType::U32);
    return {AggregateType::U32, (context.*builder)(context.TypeU32(), base, insert, offset, count)};
}

// The generators that are more than one builder call.

OperationResult GenerateComment(CodeGenContext&, AstOperation*) { return OperationResult::Invalid(); }

// The flags describe the two values being chosen between, never the condition, which is read as
// Bool from source 0. Both values are read before the select, so neither is skipped.
OperationResult GenerateConditionalSelect(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* condition = Read(c, o, 0, AggregateType::Bool);
    ValueKind kind = KindOf(c, o);
    SpvInstruction* a = Read(c, o, 1, kind.Type);
    SpvInstruction* b = Read(c, o, 2, kind.Type);
    return {kind.Type, c.Select(kind.SpvType, condition, a, b)};
}

// The caller states both types because a conversion has two, while KindOf can derive only one from
// the flags.
OperationResult GenerateConvert(CodeGenContext& context, AstOperation* operation, ConversionBuilder builder,
                                AggregateType from, AggregateType to) {
    SpvInstruction* source = Read(context, operation, 0, from);
    return {to, (context.*builder)(context.GetType(to, 1), source)};
}

// Gives the index of the lowest set bit, so 8 gives 3. A zero source gives -1, which reads as
// 0xFFFFFFFF in the U32 result.
OperationResult GenerateFindLSB(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* source = Read(c, o, 0, AggregateType::U32);
    return {AggregateType::U32, c.GlslFindILsb(c.TypeU32(), source)};
}
// For a negative source this finds the highest clear bit rather than the highest set one: -8 gives
// 2. Both 0 and -1 give 0xFFFFFFFF. The source is signed but the result is typed U32.
OperationResult GenerateFindMSBS32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* source = Read(c, o, 0, AggregateType::S32);
    return {AggregateType::U32, c.GlslFindSMsb(c.TypeU32(), source)};
}
// Treats the top bit as an ordinary one: 0x80000000 gives 31, where the signed search gives 30.
// Zero gives 0xFFFFFFFF.
OperationResult GenerateFindMSBU32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* source = Read(c, o, 0, AggregateType::U32);
    return {AggregateType::U32, c.GlslFindUMsb(c.TypeU32(), source)};
}

OperationResult GenerateIsNan(CodeGenContext& c, AstOperation* o) {
    // Falls back to FP32 even when no float flag is set. KindOf would give S32 in that case, and
    // OpIsNan accepts only floating-point operands.
    AggregateType type = Common::HasFlag(o->Inst(), Instruction::FP64) ? AggregateType::FP64 : AggregateType::FP32;
    SpvInstruction* source = Read(c, o, 0, type);
    return {AggregateType::Bool, c.IsNan(c.GetType(AggregateType::Bool), source)};
}

namespace {

// The high word of the 64-bit product.
OperationResult MultiplyHigh(CodeGenContext& c, AstOperation* o, AggregateType type, BinaryBuilder builder) {
    SpvInstruction* a = Read(c, o, 0, type);
    SpvInstruction* b = Read(c, o, 1, type);
    SpvInstruction* wordType = c.GetType(type, 1);
    // The extended multiplies return a struct of two equal members, low word first, so member 1 is
    // the high word. Unsigned 0xFFFFFFFF times 2 is 0x1FFFFFFFE, which gives low 0xFFFFFFFE and
    // high 1.
    SpvInstruction* resultType = c.TypeStruct(false, {wordType, wordType});
    SpvInstruction* product = (c.*builder)(resultType, a, b);
    return {type, c.CompositeExtract(wordType, product, {1})};
}

} // namespace

// Signedness changes the high word: the bits 0xFFFFFFFF times 2 mean -1 times 2 here, giving a
// high word of -1 instead of the unsigned 1.
OperationResult GenerateMultiplyHighS32(CodeGenContext& c, AstOperation* o) {
    return MultiplyHigh(c, o, AggregateType::S32, &Spv::Generator::Module::SMulExtended);
}
OperationResult GenerateMultiplyHighU32(CodeGenContext& c, AstOperation* o) {
    return MultiplyHigh(c, o, AggregateType::U32, &Spv::Generator::Module::UMulExtended);
}

OperationResult GeneratePackDouble2x32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* low = Read(c, o, 0, AggregateType::U32);
    SpvInstruction* high = Read(c, o, 1, AggregateType::U32);
    // Component 0 becomes the low 32 bits of the double, so the order matters: low 0 and high
    // 0x3FF00000 make 1.0.
    SpvInstruction* vector = c.CompositeConstruct(c.GetType(AggregateType::U32 | AggregateType::Vector2), {low, high});
    return {AggregateType::FP64, c.GlslPackDouble2x32(c.GetType(AggregateType::FP64), vector)};
}
OperationResult GeneratePackHalf2x16(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* x = Read(c, o, 0, AggregateType::FP32);
    SpvInstruction* y = Read(c, o, 1, AggregateType::FP32);
    // The first value goes to the low 16 bits: x = 1.0 (0x3C00) and y = 2.0 (0x4000) pack to
    // 0x40003C00.
    SpvInstruction* vector = c.CompositeConstruct(c.GetType(AggregateType::FP32 | AggregateType::Vector2), {x, y});
    return {AggregateType::U32, c.GlslPackHalf2x16(c.TypeU32(), vector)};
}

OperationResult GenerateUnpackDouble2x32(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* value = Read(c, o, 0, AggregateType::FP64);
    SpvInstruction* vector = c.GlslUnpackDouble2x32(c.GetType(AggregateType::U32 | AggregateType::Vector2), value);
    // One operation yields one word, chosen by its Index: 0 for the low word, 1 for the high.
    // Obtaining both takes two operations.
    return {AggregateType::U32, c.CompositeExtract(c.TypeU32(), vector, {o->Index()})};
}
OperationResult GenerateUnpackHalf2x16(CodeGenContext& c, AstOperation* o) {
    SpvInstruction* value = Read(c, o, 0, AggregateType::U32);
    SpvInstruction* vector = c.GlslUnpackHalf2x16(c.GetType(AggregateType::FP32 | AggregateType::Vector2), value);
    // Index selects the half, mirroring the packing order: for 0x40003C00, 0 gives 1.0 and 1 gives
    // 2.0.
    return {AggregateType::FP32, c.CompositeExtract(c.GetType(AggregateType::FP32), vector, {o->Index()})};
}

OperationResult GenerateVectorExtract(CodeGenContext& c, AstOperation* o) {
    AggregateType vectorType = AggregateType::Invalid;
    // The vector is fetched in its own type, which comes back through vectorType. This call must
    // precede the element type calculation, which would otherwise work on Invalid.
    SpvInstruction* vector = c.GetWithType(Source(o, 0), vectorType);
    // Clearing the element count bits leaves the scalar type, so FP32 | Vector4 becomes FP32.
    AggregateType elementType = static_cast<AggregateType>(Common::ToUnderlying(vectorType) &
                                                           ~Common::ToUnderlying(AggregateType::ElementCountMask));
    SpvInstruction* elementSpvType = c.GetType(elementType, 1);
    AstOperand* index = StructuredIr::AsOperand(Source(o, 1));
    // CompositeExtract takes its index as a literal in the instruction, so it serves only
    // constants, and the value must lie within the vector. A source that is not an operand, or not
    // a constant one, takes the dynamic path, where the index is an ordinary SPIR-V value.
    if (index != nullptr && index->Type() == OperandType::Constant) {
        return {elementType, c.CompositeExtract(elementSpvType, vector, {index->Value()})};
    }
    SpvInstruction* dynamicIndex = Read(c, o, 1, AggregateType::S32);
    return {elementType, c.VectorExtractDynamic(elementSpvType, vector, dynamicIndex)};
}

} // namespace Generators

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
