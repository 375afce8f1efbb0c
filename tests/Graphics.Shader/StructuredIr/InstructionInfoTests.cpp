/*
 * Checks the type information kept for instructions and operands. The first test reads the table's
 * source text and compares it row by row with the compiled table; the others probe the lookups
 * built on top, where type flags, special cases and bad indexes change the answer. Most of them
 * are lists of cases whose failure text names the instruction, so one wrong entry can be found
 * without a debugger.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Graphics.Shader/StructuredIr/OperandInfo.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::IntermediateRepresentation::Instruction;
using Graphics::Shader::IntermediateRepresentation::OperandType;
using Graphics::Shader::Translation::AggregateType;

// Short names for the type flags, which are combined with an operation by a bitwise or, as in
// Instruction::Add | FP32.
constexpr Instruction FP32 = Instruction::FP32;
constexpr Instruction FP64 = Instruction::FP64;

AggregateType TypeNamed(const std::string& name) {
    auto type = Common::TryParseEnum<AggregateType>(name);
    // A fatal assertion can't be used in a function that returns a value, so an unknown name
    // records a failure and Invalid is returned to let the caller go on.
    EXPECT_TRUE(type) << name;
    return type.value_or(AggregateType::Invalid);
}

// Reads the types column of the operation table as text, independently of the generator that
// compiles it: NAME CODE DEST(SRC,...) or '-' for an operation without an entry.
TEST(InstructionInfoTests, CompiledTableMatchesItsSource) {
    std::ifstream file(FERROW_SOURCE_DIR "/Graphics.Shader/IntermediateRepresentation/InstructionTable.def");
    // Without this stop a missing file would give no lines, and the loop would compare nothing.
    ASSERT_TRUE(file) << "table source not found";

    // The pattern needs a bracketed source list, so a row with '-' in the types column does not
    // match. The list itself may be empty. As an invented example, "X 7 Bool(S32,S32)" yields X,
    // Bool and "S32,S32"; text after the closing bracket is ignored.
    std::regex row(R"(^(\w+) \d+ (\w+)\(([\w,]*)\))");
    std::vector<bool> listed(static_cast<size_t>(Instruction::Count));
    int entries = 0;
    for (std::string line; std::getline(file, line);) {
        std::smatch match;
        // Comments, blank lines and untyped rows are passed over silently. A typed row that the
        // pattern fails to read would be too, which is why the rows are counted.
        if (!std::regex_search(line, match, row)) continue;
        std::vector<std::string> fields{match[1].str(), match[2].str()};
        std::stringstream list(match[3].str());
        // An empty list adds no field, so an operation without sources ends up with just its name
        // and destination type.
        for (std::string field; std::getline(list, field, ',');) fields.push_back(field);
        auto inst = Common::TryParseEnum<Instruction>(fields[0]);
        ASSERT_TRUE(inst) << fields[0];
        const InstructionInfo::InstInfo& info = InstructionInfo::GetInfo(*inst);
        EXPECT_EQ(info.DestType, TypeNamed(fields[1])) << fields[0];
        // The first two fields are the name and the destination, hence the 2. The check is fatal
        // because the loop below uses the table's own source count to index the fields.
        ASSERT_EQ(info.SrcTypes.size(), fields.size() - 2) << fields[0];
        for (size_t i = 0; i < info.SrcTypes.size(); i++) {
            EXPECT_EQ(info.SrcTypes[i], TypeNamed(fields[i + 2])) << fields[0] << " source " << i;
        }
        // Tested before the mark is set, so the second row for the same operation fails. Without
        // it a duplicate could make up for a missing row in the total.
        EXPECT_FALSE(listed[static_cast<size_t>(*inst)]) << fields[0] << " listed twice";
        listed[static_cast<size_t>(*inst)] = true;
        entries++;
    }
    // Every operation but the fourteen untyped ones has a row.
    EXPECT_EQ(entries, 120 - 14);
    for (Instruction untyped :
         {Instruction::Barrier, Instruction::Branch, Instruction::Comment, Instruction::Copy, Instruction::Discard,
          Instruction::EmitVertex, Instruction::EndPrimitive, Instruction::FSIBegin, Instruction::FSIEnd,
          Instruction::GroupMemoryBarrier, Instruction::LoopBreak, Instruction::LoopContinue, Instruction::MarkLabel,
          Instruction::MemoryBarrier}) {
        EXPECT_FALSE(listed[static_cast<size_t>(untyped)]) << Common::ToString(untyped);
        // The lookup must still answer for an operation without a row: no sources, and Scalar as
        // the destination.
        EXPECT_TRUE(InstructionInfo::GetInfo(untyped).SrcTypes.empty());
        EXPECT_EQ(InstructionInfo::GetInfo(untyped).DestType, AggregateType::Scalar);
    }
}

TEST(InstructionInfoTests, ScalarResolvesByTypeFlag) {
    struct Case {
        Instruction inst;
        AggregateType dest;
    };
    // The same operation gives FP32, FP64 or, with no flag, S32. Where the destination is fixed
    // the flag has no say: CompareLess with FP32 still yields Bool.
    const Case cases[] = {
        {Instruction::Add | FP32, AggregateType::FP32},
        {Instruction::Add | FP64, AggregateType::FP64},
        {Instruction::Add, AggregateType::S32},
        {Instruction::VectorExtract | FP32, AggregateType::FP32},
        {Instruction::VectorExtract, AggregateType::S32},
        {Instruction::CompareLess | FP32, AggregateType::Bool},
        {Instruction::TextureQuerySize, AggregateType::S32},
        {Instruction::ShiftRightU32, AggregateType::U32},
        {Instruction::ConvertFP32ToFP64, AggregateType::FP64},
        {Instruction::ImageAtomic, AggregateType::S32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstructionInfo::GetDestVarType(c.inst), c.dest) << Common::ToString(c.inst);
    }
}

TEST(InstructionInfoTests, SourceTypesWithTheirSpecialCasesFirst) {
    struct Case {
        Instruction inst;
        int index;
        AggregateType expected;
    };
    // The index counts sources from 0. Several cases show sources of one instruction with
    // different types: ConditionalSelect with FP32 takes a Bool at 0 but FP32 at 2, and
    // ShiftRightU32 shifts a U32 by an S32.
    const Case cases[] = {
        {Instruction::TextureSample, 5, AggregateType::FP32},
        {Instruction::ImageStore, 9, AggregateType::FP32},
        {Instruction::AtomicAdd, 2, AggregateType::S32}, // the table says U32; atomics come first
        {Instruction::AtomicCompareAndSwap, 3, AggregateType::S32},
        {Instruction::Store, 4, AggregateType::S32},
        {Instruction::Call, 7, AggregateType::S32},
        {Instruction::BitfieldExtractU32, 0, AggregateType::U32},
        {Instruction::BitfieldExtractU32, 1, AggregateType::S32},
        {Instruction::ShiftRightU32, 0, AggregateType::U32},
        {Instruction::ShiftRightU32, 1, AggregateType::S32},
        {Instruction::Add | FP32, 1, AggregateType::FP32},
        {Instruction::ConditionalSelect | FP32, 0, AggregateType::Bool},
        {Instruction::ConditionalSelect | FP32, 2, AggregateType::FP32},
        {Instruction::VectorExtract, 0, AggregateType::Vector4},
        {Instruction::VectorExtract, 1, AggregateType::S32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstructionInfo::GetSrcVarType(c.inst, c.index), c.expected)
            << Common::ToString(c.inst) << " source " << c.index;
    }
    // Add has two sources, so index 2 is the first one past the end. The negative index covers the
    // other side of the range.
    EXPECT_THROW(InstructionInfo::GetSrcVarType(Instruction::Add, 2), Common::IndexOutOfRangeException);
    EXPECT_THROW(InstructionInfo::GetSrcVarType(Instruction::Floor, -1), Common::IndexOutOfRangeException);
    EXPECT_THROW(InstructionInfo::GetInfo(static_cast<Instruction>(500)), Common::ArgumentOutOfRangeException);
}

TEST(InstructionInfoTests, VoidHasNoValueType) {
    try {
        // A store produces no value, so asking for the type of its result is an error, and the
        // message has to name the instruction.
        InstructionInfo::GetDestVarType(Instruction::Store);
        FAIL() << "expected ArgumentException";
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid operand for instruction \"Store\".");
    }
}

TEST(InstructionInfoTests, UnaryInstructions) {
    EXPECT_TRUE(InstructionInfo::IsUnary(Instruction::Floor));
    // The type flag must be ignored when the operation is looked up.
    EXPECT_TRUE(InstructionInfo::IsUnary(Instruction::Negate | FP32));
    EXPECT_FALSE(InstructionInfo::IsUnary(Instruction::Add));
    // Copy has no row and so an empty source list, yet it counts as unary, while Barrier, equally
    // without sources, does not. The length of the list alone can't give the answer.
    EXPECT_TRUE(InstructionInfo::IsUnary(Instruction::Copy));
    EXPECT_FALSE(InstructionInfo::IsUnary(Instruction::TextureSample));
    EXPECT_FALSE(InstructionInfo::IsUnary(Instruction::Barrier));
}

TEST(InstructionInfoTests, OperandTypes) {
    Common::Arena arena;
    Common::ArenaScope scope(arena);
    AstOperand constant(OperandType::Constant, static_cast<int32_t>(0x3f800000));
    // A constant is reported as S32 whatever its bits are.
    EXPECT_EQ(OperandInfo::GetVarType(constant), AggregateType::S32);
    AstOperand local(OperandType::LocalVariable);
    // A local carries its own type, so the result follows what was set on that operand.
    local.SetVarType(AggregateType::FP64);
    EXPECT_EQ(OperandInfo::GetVarType(local), AggregateType::FP64);
    EXPECT_EQ(OperandInfo::GetVarType(OperandType::Undefined), AggregateType::S32);
    // These kinds have no type that follows from the kind alone. LocalVariable is among them: the
    // overload that takes an operand can answer for a local, but the one that gets just the kind
    // cannot.
    for (OperandType bad :
         {OperandType::ConstantBuffer, OperandType::Label, OperandType::Register, OperandType::LocalVariable}) {
        try {
            OperandInfo::GetVarType(bad);
            FAIL() << "expected ArgumentException";
        } catch (const Common::ArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid operand type \"" + Common::ToString(bad) + "\".");
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
