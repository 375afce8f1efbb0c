// The operation table's generator run on tables of its own: what it rejects, and that a regular
// operation is one line of the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error, so callers notice it by
// the text they fail to find.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct GeneratorRun {
    // The raw value of std::system; zero stands for success, and the tests compare it with nothing
    // else.
    int Status;
    std::string Errors;
    fs::path Out;
};

class InstructionTableGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name in the path keeps tests apart that run at the same time in separate
        // processes.
        dir = fs::temp_directory_path() /
              ("ir-table-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left behind, since TearDown did not get to it.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    GeneratorRun Run(const std::string& table) {
        // The temporary stream is destroyed at the end of this statement, so the table is written
        // out and closed before the script reads it.
        std::ofstream(dir / "InstructionTable.def") << table;
        // The paths are quoted because the temporary or source directory may contain spaces, and
        // stderr goes to a file so that the tests can read the messages.
        std::string command = "python3 \"" FERROW_SOURCE_DIR
                              "/Graphics.Shader/IntermediateRepresentation/GenerateInstructionTable.py\" \"" +
                              (dir / "InstructionTable.def").string() + "\" \"" + (dir / "out").string() + "\" 2>\"" +
                              (dir / "errors").string() + "\"";
        int status = std::system(command.c_str());
        return {status, ReadFile(dir / "errors"), dir / "out" / "Graphics.Shader"};
    }

    fs::path dir;
};

TEST_F(InstructionTableGenerator, RejectsMalformedRows) {
    struct Case {
        const char* Table;
        const char* Message;
    };
    const Case cases[] = {
        {"Absolute 2 Scalar(Scalar) spirv=custom\n", "Absolute has code 2, expected 1"},
        {"Absolute 1 Scalar(Scalar) Commutativ spirv=custom\n", "unknown property 'Commutativ'"},
        {"Absolute 1 Scalar(Float) spirv=custom\n", "unknown type 'Float'"},
        {"Absolute 1 Scalar(Scalar) spirv=Unary:GlslFAbs\n", "Unary takes 2 builders"},
        {"Absolute 1 Scalar(Scalar) spirv=Unary:-,GlslSAbs\n", "Unary needs its float or only builder"},
        {"Absolute 1 Scalar(Scalar) spirv=Sideways:X\n", "unknown generator 'Sideways'"},
        {"Absolute 1 Scalar(Scalar) build=IAbsolute\n", "Absolute has no spirv= generator"},
        {"Absolute 1 Scalar(Scalar) build=Same spirv=custom\nAdd 2 Scalar(Scalar,Scalar) build=Same spirv=custom\n",
         "builder given twice: Same"},
        {"Copy 1 - build=Copy spirv=none\n", "builder 'Copy' needs 1 to 4 operands"},
        {"Convert 1 FP32(S32,S32) spirv=Convert:ConvertSToF\n", "Convert needs one source type"},
        {"Absolute 1 Scalar(Scalar) glsl=CallSideways:abs spirv=custom\n", "bad GLSL form 'CallSideways:abs'"},
        {"Absolute 1 Scalar(Scalar) glsl=CallUnary spirv=custom\n", "bad GLSL form 'CallUnary'"},
        {"Negate 1 Scalar(Scalar) glsl=Special:neg spirv=custom\n", "bad GLSL form 'Special:neg'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Table);
        GeneratorRun run = Run(c.Table);
        EXPECT_NE(run.Status, 0);
        // The status alone proves little: a missing python3 also gives a non-zero value. The
        // message shows that the row was refused for the intended reason.
        EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    }
}

// One more line in the real table gives the operation its enumeration member, type row,
// property entry, builder and SPIR-V generator.
TEST_F(InstructionTableGenerator, ARegularOperationIsOneLine) {
    std::string table = ReadFile(FERROW_SOURCE_DIR "/Graphics.Shader/IntermediateRepresentation/InstructionTable.def");
    ASSERT_FALSE(table.empty());
    // Codes run without a gap, so the new one must directly follow the last in the real table, and
    // Count is one above it: 121 gives 122. When the real table grows, this row and the two
    // numbers expected below have to move with it.
    table += "RemainderS32 121 S32(S32,S32) Bitwise build=IRemainderS32 spirv=BinaryS32:SRem\n";
    GeneratorRun run = Run(table);
    ASSERT_EQ(run.Status, 0) << run.Errors;

    struct Expected {
        const char* File;
        const char* Text;
    };
    const Expected expected[] = {
        {"IntermediateRepresentation/Instruction.h", "X(RemainderS32, 121)"},
        {"IntermediateRepresentation/Instruction.h", "X(Count, 122)"},
        {"IntermediateRepresentation/InstructionProperties.h", "InstructionProperty::Bitwise,  // RemainderS32"},
        {"StructuredIr/InstructionTypes.inc", "FERROW_INST_INFO(RemainderS32, S32, S32, S32)"},
        {"Translation/EmitterContextInstsBuilders.h",
         "Operand* IRemainderS32(EmitterContext& context, Operand* a, Operand* b);"},
        {"Translation/EmitterContextInstsBuilders.inc", "return Value(context, Instruction::RemainderS32, {a, b});"},
        {"CodeGen/Spirv/InstructionGeneratorList.h", "X(RemainderS32)"},
        {"CodeGen/Spirv/RegularGenerators.cpp", "return GenerateBinaryS32(context, operation, &Module::SRem);"},
    };
    for (const Expected& e : expected) {
        // A file that was not generated reads as empty and is reported here under its name.
        EXPECT_NE(ReadFile(run.Out / e.File).find(e.Text), std::string::npos) << e.File << " lacks " << e.Text;
    }
}

} // namespace
