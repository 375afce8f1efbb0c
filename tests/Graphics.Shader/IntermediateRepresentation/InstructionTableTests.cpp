// Reads the operation table as text, independently of its generator, and checks the enumeration
// and the property masks compiled from it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;

struct Row {
    std::string name;
    int32_t code = 0;
    std::vector<std::string> words; // everything after the types column
};

// Splits a line at white space into name, code, types and the rest. The types column is read and
// dropped, so it must hold no spaces: "Absolute 1 Scalar(Scalar) build=Same spirv=custom" gives
// code 1 and two words.
std::vector<Row> ReadTable() {
    std::ifstream file(FERROW_SOURCE_DIR "/Graphics.Shader/IntermediateRepresentation/InstructionTable.def");
    // ASSERT cannot be used in a function that returns a value, so a missing file is reported here
    // and an empty result goes back to the caller.
    EXPECT_TRUE(file) << "table source not found";
    std::vector<Row> rows;
    for (std::string line; std::getline(file, line);) {
        // Without a '#', find gives npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        Row row;
        std::string types;
        // Blank and comment lines fail to give three fields and are skipped. So is a row cut
        // short, which the row count in the first test then reveals.
        if (!(in >> row.name >> row.code >> types)) continue;
        for (std::string word; in >> word;) row.words.push_back(word);
        rows.push_back(row);
    }
    return rows;
}

TEST(InstructionTableTests, EveryRowIsTheEnumerationMemberOfItsCode) {
    std::vector<Row> rows = ReadTable();
    // Code 0 has no row, so the table has one row fewer than the value of Count.
    ASSERT_EQ(rows.size(), static_cast<size_t>(Instruction::Count) - 1);
    for (const Row& row : rows) {
        auto inst = Common::TryParseEnum<Instruction>(row.name);
        // A name that is not in the enumeration must stop here, as the next line dereferences the
        // result.
        ASSERT_TRUE(inst) << row.name;
        EXPECT_EQ(Common::ToUnderlying(*inst), row.code) << row.name;
        EXPECT_EQ(Common::ToString(static_cast<Instruction>(row.code)), row.name);
    }
}

TEST(InstructionTableTests, PropertyMasksAreTheListedProperties) {
    for (const Row& row : ReadTable()) {
        InstructionProperty expected = InstructionProperty::None;
        for (const std::string& word : row.words) {
            // Words with '=' choose builders and generators; the bare words that remain are
            // property names.
            if (word.find('=') != std::string::npos) continue;
            auto property = Common::TryParseEnum<InstructionProperty>(word);
            ASSERT_TRUE(property) << row.name << ": " << word;
            expected |= *property;
        }
        auto inst = static_cast<Instruction>(row.code);
        EXPECT_EQ(InstructionProperties::Of(inst), expected) << row.name;
        // The type flags never change what an operation is, but the unflagged test refuses them.
        EXPECT_EQ(InstructionProperties::Of(inst | Instruction::FP32), expected) << row.name;
        EXPECT_EQ(InstructionProperties::Of(inst | Instruction::FP64), expected) << row.name;
        if (expected != InstructionProperty::None) {
            EXPECT_TRUE(InstructionProperties::HasUnflagged(inst, expected)) << row.name;
            EXPECT_FALSE(InstructionProperties::HasUnflagged(inst | Instruction::FP32, expected)) << row.name;
        }
    }
}

TEST(InstructionTableTests, ValuesOutsideTheTableHaveNoProperties) {
    // Below the first code, one past the last, a large value and a negative one: none may reach
    // outside the masks.
    for (int32_t value : {0, static_cast<int32_t>(Instruction::Count), 0xFFFF, -1}) {
        EXPECT_EQ(InstructionProperties::Of(static_cast<Instruction>(value)), InstructionProperty::None) << value;
    }
}

// The block-ending operations are the ones the IR's own rules name, so the table and the rule
// cannot drift apart unnoticed.
TEST(InstructionTableTests, ControlFlowPropertyIsTheBlockEndingSet) {
    for (int32_t code = 1; code < static_cast<int32_t>(Instruction::Count); code++) {
        auto inst = static_cast<Instruction>(code);
        bool ends = inst == Instruction::Branch || inst == Instruction::BranchIfFalse ||
                    inst == Instruction::BranchIfTrue || inst == Instruction::Discard || inst == Instruction::Return;
        EXPECT_EQ(BasicBlock::IsControlFlowInst(inst), ends) << Common::ToString(inst);
        // InstructionProperties::Of ignores the type flags, but this rule has to refuse a flagged
        // value, so a plain mask lookup cannot take its place.
        EXPECT_FALSE(BasicBlock::IsControlFlowInst(inst | Instruction::FP32)) << Common::ToString(inst);
    }
}

} // namespace
} // namespace Ferrow::Tests
