// Reads the SPIR-V column of the operation table as text and checks that each regular operation
// generates, in each of its forms, the instruction the table names.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "StructuredProgramBuilder.h"
#include "Support/SpirvTools.h"

using namespace Ferrow::Tests;
using Ferrow::Graphics::Shader::IntermediateRepresentation::Instruction;
using Ferrow::Graphics::Shader::IntermediateRepresentation::StorageKind;
using IAstNode = StructuredProgramBuilder::IAstNode;

namespace {

// One table line split into text. In builders the order matters: of two names, the first belongs
// to the float form and the second to the integer form, with "-" for no integer form.
struct Row {
    std::string name;
    std::string types; // DEST(SRC,...)
    std::string family;
    std::vector<std::string> builders;
};

// Parses line by line and keeps a row only if its generator has a colon. A line ending in "
// spirv=Binary:FAdd,IAdd" gives family Binary and builders FAdd and IAdd.
std::vector<Row> RegularRows() {
    std::ifstream file(FERROW_SOURCE_DIR "/Graphics.Shader/IntermediateRepresentation/InstructionTable.def");
    EXPECT_TRUE(file) << "table source not found";
    std::vector<Row> rows;
    for (std::string line; std::getline(file, line);) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        size_t at = line.find(" spirv=");
        if (at == std::string::npos) continue;
        // The 7 skips " spirv=" itself. Everything up to the end of the line is taken, so this
        // column has to come last.
        std::string generator = line.substr(at + 7);
        size_t colon = generator.find(':');
        if (colon == std::string::npos) continue; // custom or none
        Row row;
        std::istringstream words(line);
        std::string code;
        // The second word is read only to step over it to the types, which must contain no blanks
        // to arrive whole.
        words >> row.name >> code >> row.types;
        row.family = generator.substr(0, colon);
        std::stringstream list(generator.substr(colon + 1));
        for (std::string builder; std::getline(list, builder, ',');) row.builders.push_back(builder);
        rows.push_back(row);
    }
    return rows;
}

// What the disassembler prints for a module builder: core instructions by their opcode name,
// GLSL.std.450 ones by their extended instruction name.
std::string Printed(const std::string& builder) {
    // rfind with position 0 is a starts-with test. The closing space keeps a name from matching a
    // longer one: "OpIAdd " is not found in "OpIAddCarry ".
    if (builder.rfind("Glsl", 0) == 0) return " " + builder.substr(4) + " ";
    return "Op" + builder + " ";
}

// Gives the operand count that Generate loads for a family, or -1 for one not listed.
// AtomicMemoryBinary is left out because Generate builds its operands separately.
int SourceCount(const std::string& family) {
    static const std::map<std::string, int> counts{
        {"Unary", 1},      {"UnaryBool", 1},  {"UnaryFP32", 1},  {"UnaryS32", 1},           {"Convert", 1},
        {"Binary", 2},     {"BinaryBool", 2}, {"BinaryS32", 2},  {"BinaryU32", 2},          {"Compare", 2},
        {"CompareU32", 2}, {"Ternary", 3},    {"TernaryU32", 3}, {"BitfieldExtractS32", 3}, {"BitfieldInsert", 4},
    };
    auto found = counts.find(family);
    return found == counts.end() ? -1 : found->second;
}

// The buffer holds 32-bit words: double operands and results pass through conversions.
std::string Generate(Instruction inst, const Row& row) {
    const std::string& family = row.family;
    // The parenthesis makes this look at the first source, not the result: "FP32(FP64)" sets only
    // wideSource, "FP64(FP32)" only wideResult. An FP64 flag on the instruction also asks for
    // double operands.
    bool wideSource = row.types.find("(FP64") != std::string::npos || Ferrow::Common::HasFlag(inst, Instruction::FP64);
    bool wideResult = row.types.rfind("FP64(", 0) == 0;
    StructuredProgramBuilder p(StructuredProgramBuilder::ComputeDefinitions(1));
    p.AddFunction();
    p.AddStorageBuffer(1);
    IAstNode* result;
    // An atomic works on memory, so it is built with Mem on the storage buffer instead of from
    // loaded values alone; its last operand is word 0 of the same buffer.
    if (family == "AtomicMemoryBinary") {
        result =
            p.Mem(inst, StorageKind::StorageBuffer, {p.Const(1), p.Const(0), p.Const(1), p.LoadStorage(1, p.Const(0))});
    } else {
        std::vector<IAstNode*> sources;
        for (int i = 0; i < SourceCount(family); i++) {
            IAstNode* source = p.LoadStorage(1, p.Const(i));
            sources.push_back(wideSource ? p.Op(Instruction::ConvertFP32ToFP64, {source}) : source);
        }
        result = p.Op(inst, sources);
        if (wideResult) result = p.Op(Instruction::ConvertFP64ToFP32, {result});
    }
    // The store gives the result a use and makes the conversion back to 32 bits necessary.
    p.Append(p.Main(), p.StoreStorage(1, p.Const(0), result));
    std::vector<uint32_t> words = p.Generate();
    SpirvTools::Validation validation = SpirvTools::Validate(words);
    std::string text = SpirvTools::Disassemble(words);
    // Derivatives are only valid in fragment shaders; the text is still checked.
    bool derivative = family == "UnaryFP32";
    // EXPECT is needed here because ASSERT cannot be used in a function that returns a value; the
    // text is returned even after a failure.
    EXPECT_TRUE(validation.valid || derivative) << Ferrow::Common::ToString(inst) << "\n"
                                                << validation.messages << "\n"
                                                << text;
    return text;
}

TEST(RegularGeneratorTable, EachFormGeneratesTheInstructionTheTableNames) {
    std::vector<Row> rows = RegularRows();
    // Guards against an unread or misparsed table: with no rows the loop below would pass without
    // checking anything.
    ASSERT_GT(rows.size(), 50u);
    for (const Row& row : rows) {
        auto inst = Ferrow::Common::TryParseEnum<Instruction>(row.name);
        ASSERT_TRUE(inst) << row.name;
        // Stops at a family Generate has no operand count for, since its loop would otherwise
        // build the operation with no sources.
        ASSERT_TRUE(row.family == "AtomicMemoryBinary" || SourceCount(row.family) > 0) << row.family;
        // Two builders: the float form (flag FP32; several GLSL builders take no doubles) and the
        // integer form (no flag).
        std::vector<std::pair<Instruction, std::string>> forms;
        if (row.builders.size() == 2) {
            forms.emplace_back(*inst | Instruction::FP32, row.builders[0]);
            if (row.builders[1] != "-") forms.emplace_back(*inst, row.builders[1]);
        } else {
            // A single builder serves the operation without a type flag, so there is just one form
            // to check.
            forms.emplace_back(*inst, row.builders[0]);
        }
        for (const auto& [form, builder] : forms) {
            std::string text = Generate(form, row);
            // A miss does not stop the loop, so the remaining forms and rows are still checked.
            EXPECT_NE(text.find(Printed(builder)), std::string::npos)
                << row.name << " as " << Ferrow::Common::ToUnderlying(form) << " should print " << Printed(builder)
                << "\n"
                << text;
        }
    }
}

} // namespace
