/*
 * Checks single instructions and their parts below the level of a whole module: operand storage,
 * word encoding, text form, hashing and equality. A Module supplies instructions with ids, and a
 * BinaryWriter appends their words to a byte vector that is compared with literal values. The
 * encoding, hash and equality rules belong together, since the module relies on them to decide
 * when two declarations share an id.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Common/Exceptions.h"
#include "SpirvTools.h"
#include "Spv.Generator/DeterministicHashCode.h"
#include "Spv.Generator/Module.h"

using namespace Spv::Generator;

namespace {

// Writes one instruction by itself, so its words can be checked without the header and sections
// that Generate adds.
std::vector<uint32_t> WordsOf(const Instruction& instruction) {
    std::vector<uint8_t> bytes;
    BinaryWriter writer(bytes);
    instruction.Write(writer);
    return SpvGeneratorTests::ToWords(bytes);
}

// Five operands fit in the instruction itself. The sixth moves the list to Overflow with 10 slots
// and the eleventh doubles that to 20. The size of Overflow is thus a capacity, and the number in
// use is Count.
TEST(InstructionOperands, OverflowStartsAtTenAndDoublesKeepingOrder) {
    Module module(0x00010300);
    Instruction* type = module.TypeInt(32, false);
    std::vector<Instruction*> constants;
    for (uint32_t i = 0; i < 11; i++) constants.push_back(module.Constant(type, i));

    Instruction* composite =
        module.CompositeConstruct(type, std::vector<Instruction*>(constants.begin(), constants.begin() + 5));
    EXPECT_TRUE(composite->Operands.Overflow.empty());
    composite->Operands.Add(constants[5]);
    EXPECT_EQ(composite->Operands.Overflow.size(), 10u);
    for (size_t i = 6; i < 10; i++) composite->Operands.Add(constants[i]);
    EXPECT_EQ(composite->Operands.Overflow.size(), 10u);
    composite->Operands.Add(constants[10]);
    EXPECT_EQ(composite->Operands.Overflow.size(), 20u);

    // Take the span after the last Add, since growth moves the operands to other storage and an
    // earlier span would still refer to the old one.
    std::span<IOperand* const> span = composite->Operands.AsSpan();
    ASSERT_EQ(span.size(), 11u);
    std::vector<uint32_t> words = WordsOf(*composite);
    ASSERT_EQ(words.size(), 14u);
    // The high half of the first word is the total length, the low half the opcode. The 14 words
    // are this one, the result type, the result id and 11 operands, so operands start at index 3.
    EXPECT_EQ(words[0], (14u << 16) | static_cast<uint32_t>(Op::OpCompositeConstruct));
    for (size_t i = 0; i < 11; i++) {
        EXPECT_EQ(span[i], constants[i]);
        EXPECT_EQ(words[3 + i], constants[i]->Id);
    }

    // A missing operand is refused at once rather than crashing the writer later.
    EXPECT_THROW(composite->Operands.Add(nullptr), Ferrow::Common::ArgumentNullException);
    // The same refusal has to come through a builder's operand list, not just through a direct
    // Add.
    Instruction* noInstruction = nullptr;
    EXPECT_THROW(module.CompositeConstruct(type, {constants[0], noInstruction}), Ferrow::Common::ArgumentNullException);

    // A reused object starts over with an empty list.
    composite->Set(Op::OpNop);
    EXPECT_EQ(composite->Operands.Count, 0);
    EXPECT_TRUE(composite->Operands.Overflow.empty());
}

TEST(InstructionEncoding, LiteralsAndTypeInt) {
    Module module(0x00010300);
    Instruction* type = module.TypeInt(32, true);
    // Word count 4 and opcode 21 share the first word. A type has no result type, so its id
    // follows at once, then width and signedness.
    EXPECT_EQ(WordsOf(*type), (std::vector<uint32_t>{0x00040015, type->Id, 32, 1}));
    EXPECT_EQ(type->ToString(), "OpTypeInt(Width: Int32 32, Signed: Int32 1)");
    EXPECT_EQ(module.Constant(type, 7)->ToString(),
              "OpTypeInt(Width: Int32 32, Signed: Int32 1) OpConstant(Value: Int32 7)");

    LiteralInteger* minusOne = LiteralInteger::Create(-1);
    // The value is sign-extended to 64 bits, although only the low word is written below. Equality
    // therefore tells it apart from an unsigned 0xFFFFFFFF with the same 32-bit pattern, and the
    // text form prints all 64 bits as unsigned.
    EXPECT_EQ(minusOne->Data, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(minusOne->Equals(LiteralInteger::Create(-1)));
    EXPECT_FALSE(minusOne->Equals(LiteralInteger::Create(0xFFFFFFFFu)));
    EXPECT_EQ(minusOne->ToString(), "Int32 18446744073709551615");

    struct Case {
        LiteralInteger* literal;
        std::vector<uint32_t> words;
    };
    // A double takes two words, low half first: 1.0 is 0x3FF0000000000000, so the zero word leads.
    // WordCount must agree with what is written, because an instruction's length is computed from
    // it.
    for (const Case& c : {Case{minusOne, {0xFFFFFFFF}}, Case{LiteralInteger::Create(1.0f), {0x3F800000}},
                          Case{LiteralInteger::Create(1.0), {0x00000000, 0x3FF00000}},
                          Case{LiteralInteger::Create(true), {1}}, Case{LiteralInteger::Create(Dim::Cube), {3}}}) {
        std::vector<uint8_t> bytes;
        BinaryWriter writer(bytes);
        c.literal->WriteOperand(writer);
        EXPECT_EQ(SpvGeneratorTests::ToWords(bytes), c.words) << c.literal->ToString();
        EXPECT_EQ(c.literal->WordCount(), c.words.size());
    }
    // Floats compare by bit pattern. With ordinary float comparison the two zeros would be equal
    // and could end up as one constant.
    EXPECT_FALSE(LiteralInteger::Create(0.0f)->Equals(LiteralInteger::Create(-0.0f)));
}

// A string needs a terminating zero and is padded to a full word, so it takes length / 4 + 1
// words. The 4 characters of "main" need 2 words, and the 12 of "GLSL.std.450" need 4.
TEST(InstructionEncoding, StringWordCounts) {
    struct Case {
        const char* text;
        uint16_t words;
    };
    for (const Case& c : {Case{"", 1}, Case{"abc", 1}, Case{"main", 2}, Case{"GLSL.std.450", 4}, Case{"abcde", 2}}) {
        LiteralString literal(c.text);
        std::vector<uint8_t> bytes;
        BinaryWriter writer(bytes);
        literal.WriteOperand(writer);
        EXPECT_EQ(literal.WordCount(), c.words) << c.text;
        ASSERT_EQ(bytes.size(), 4u * c.words) << c.text;
        EXPECT_EQ(bytes.back(), 0) << c.text;
    }
    // One byte per UTF-16 code unit, outside ASCII a question mark.
    LiteralString accented("\xC3\xA4x\xF0\x9F\x98\x80");
    std::vector<uint8_t> bytes;
    BinaryWriter writer(bytes);
    accented.WriteOperand(writer);
    // The first character is one UTF-16 unit and the last is a surrogate pair, so with the x there
    // are four bytes. They fill the first word, which pushes the terminator into a second.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "?x??");
    EXPECT_EQ(accented.WordCount(), 2);
}

TEST(InstructionEncoding, WordCountLimitIsAnErrorNotATruncation) {
    Module module(0x00010300);
    Instruction* type = module.TypeInt(32, false);
    Instruction* zero = module.Constant(type, 0);
    // First word, result type and id leave room for 65532 operands.
    std::vector<Instruction*> fits(65532, zero);
    // 3 + 65532 = 65535 is the largest length that 16 bits hold. One operand more gives 65536,
    // which would wrap to 0 in the first word.
    EXPECT_EQ(module.CompositeConstruct(type, fits)->GetTotalWordCount(), 65535);
    std::vector<Instruction*> tooMany(65533, zero);
    // Building the oversized instruction succeeds; the limit is enforced when its words are
    // counted, and so also when the module is generated.
    Instruction* huge = module.CompositeConstruct(type, tooMany);
    EXPECT_THROW(huge->GetTotalWordCount(), Ferrow::Common::InvalidOperationException);
    EXPECT_THROW(module.Generate(), Ferrow::Common::InvalidOperationException);
}

// Fixed expected numbers catch a change to the seed, the mixing or the treatment of non-ASCII
// text, which lookups within a single run would not reveal. The results are signed 32-bit values,
// hence the negative ones.
TEST(DeterministicHashCode, MatchesReferenceValues) {
    // Computed with an independent script of the same definition.
    EXPECT_EQ(DeterministicHashCode::GetHashCode(""), 179721900);
    EXPECT_EQ(DeterministicHashCode::GetHashCode("GLSL.std.450"), -1044001116);
    EXPECT_EQ(DeterministicHashCode::GetHashCode("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), 1072660194);
    EXPECT_EQ(DeterministicHashCode::Combine(1, 2), -106670904);
    EXPECT_EQ(DeterministicHashCode::Combine(1, 2, 3, 4), -331863889);
    EXPECT_EQ(DeterministicHashCode::Combine(0xFFFFFFFF, 0x80000000), -1617116997);
    EXPECT_EQ(DeterministicHashCode::Combine(std::span<IOperand* const>()), 782447033);

    Module module(0x00010300);
    IOperand* five = LiteralInteger::Create(5);
    EXPECT_EQ(DeterministicHashCode::Combine(std::span<IOperand* const>(&five, 1)), 1204285930);
}

// Both constants have the same opcode and the same literal 3 and differ in result type alone.
// ConstantKey has to include that type, or a signed constant would receive the id of an unsigned
// one.
TEST(InstructionEquality, KeysCompareOpcodeOperandsAndResultType) {
    Module module(0x00010300);
    Instruction* u32 = module.TypeInt(32, false);
    Instruction* i32 = module.TypeInt(32, true);
    Instruction* a = module.Constant(u32, 3);
    Instruction* b = module.Constant(i32, 3);
    EXPECT_NE(a->Id, b->Id);
    EXPECT_TRUE(a->EqualsContent(*b));
    EXPECT_FALSE(a->EqualsResultType(*b));
    EXPECT_FALSE(ConstantKey(a) == ConstantKey(b));
    EXPECT_TRUE(TypeDeclarationKey(a) == TypeDeclarationKey(b)); // the key of a type ignores result types
    // Instruction equality is by id, result type and operands; the opcode does not take part.
    Instruction* copy = module.Constant(u32, 3);
    EXPECT_TRUE(a->Equals(copy));
    // Equal instructions must hash alike, or a hash table could miss an existing entry.
    EXPECT_EQ(a->GetHashCode(), copy->GetHashCode());
    EXPECT_FALSE(a->Equals(b));
}

} // namespace
