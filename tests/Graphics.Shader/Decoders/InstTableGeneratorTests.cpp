/*
 * Checks the instruction table generator from the outside: a small table goes through the real
 * Python script, and the assertions search the text it writes. RunGenerator puts a fixed header of
 * enums, traits and layouts in front of the lines a test supplies, runs the script in a temporary
 * directory and hands back its status, errors and output files as strings. Tests of good tables
 * assert a zero status before they look at the output, so a failed run shows the script's own
 * errors. Tests of bad tables need both a nonzero status and the expected message. Runs share no
 * files, since the directory is deleted before and after use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The generator run on a small table of its own: the exit status and what it printed.
struct GeneratorRun {
    // The raw result of std::system, whose encoding of an exit code depends on the platform, so
    // tests compare it with zero and nothing else.
    int Status;
    std::string Errors;
    std::string Views;
    std::string Bindings;
    std::string Untranslated;
    std::string Bound;
    std::string SharedForms; // Instructions/Forms/EmitIadd.inc, empty when absent
};

// A file that cannot be opened reads as an empty string: the insertion copies no characters and
// raises no exception. RunGenerator relies on this for outputs the script did not write.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

GeneratorRun RunGenerator(const std::string& forms) {
    // The predicate destinations are values within PdMask, not separate flags: SPd=384 is 128+256,
    // the bits of Pd and LPd together. Testing one bit would take an SPd form for a Pd form too,
    // so the masked value has to be compared as a whole. The overlap cases are built on the bit
    // positions given here, so moving a layout means rechecking them.
    const std::string header =
        "enum InstName uint8_t\n    Invalid=0 Iadd=1 Bra=2\n"
        "enum InstProps uint16_t flags\n    None=0 Rd=1 Ra=4 Rb=8 Ib=32 Pd=128 LPd=256 SPd=384 PdMask=896\n"
        "enum IComp int32_t\n    F=0 Lt=1\n"
        "enum OperandSource int32_t\n    RegB=0 Imm=2 Cbuf=3\n"
        "trait SourceB OperandSource RegB\n"
        "trait Wide bool\n"
        "layout Rd 0..7 on Rd\n"
        "layout Ra 8..15 on Ra\n"
        "layout Rb 20..27 on Rb\n"
        "layout Imm20 20..38 56 on Ib\n"
        "layout Pd 3..5 on Pd\n"
        "layout LPd 48..50 on LPd\n";
    // The name is hashed from the table's text, so different tables get different directories, as
    // with the two runs inside one test.
    fs::path dir = fs::temp_directory_path() / ("inst-table-" + std::to_string(std::hash<std::string>{}(forms)) + "-" +
                                                std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Leftovers of an interrupted run would otherwise be read back as if the script had just
    // written them.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the whole table is
    // written out before the script starts.
    std::ofstream(dir / "InstTable.def") << header << forms;
    // FERROW_SOURCE_DIR is a string literal that joins its neighbours at compile time. The paths
    // are quoted because a temporary directory may contain spaces, and standard error goes to a
    // file so that tests can search it.
    std::string command = "python3 \"" FERROW_SOURCE_DIR "/Graphics.Shader/Decoders/GenerateInstTable.py\" \"" +
                          (dir / "InstTable.def").string() + "\" \"" + (dir / "out").string() + "\" 2>\"" +
                          (dir / "errors").string() + "\"";
    int status = std::system(command.c_str());
    fs::path out = dir / "out/Graphics.Shader";
    // The initializers must follow the declaration order of GeneratorRun: all but the first are
    // strings, so a swapped pair would still compile. The contents are read now because the
    // directory is deleted next.
    GeneratorRun run{status,
                     ReadFile(dir / "errors"),
                     ReadFile(out / "Decoders/InstViews.h"),
                     ReadFile(out / "Instructions/InstEmitterBindings.cpp"),
                     ReadFile(out / "Instructions/InstUntranslated.h"),
                     ReadFile(out / "Instructions/BoundEmitters.txt"),
                     ReadFile(out / "Instructions/Forms/EmitIadd.inc")};
    fs::remove_all(dir);
    return run;
}

TEST(InstTableGenerator, RejectsOverlappingFields) {
    struct Case {
        const char* Forms;
        const char* Message;
    };
    // A pattern's 14 characters stand for bits 63 down to 50, so the eighth is bit 56. It is 0 in
    // the IaddI case, which Imm20 collides with; later tests write x there and can use Imm20.
    const Case cases[] = {
        // A form field over the opcode bits (bit 63 is fixed by the pattern).
        {"form 1110001001xxxx Iadd IaddR Rd|Ra|Rb\n    flag X 63\n", "IaddR.X overlaps the opcode bits"},
        // Two fields of one form over one bit.
        {"form 0101110000010x Iadd IaddR Rd|Ra\n    flag X 43\n    field Cmp IComp 42..44\n", "IaddR.Cmp overlaps X"},
        // A form field over a shared layout field the form uses.
        {"form 0101110000010x Iadd IaddR Rd|Ra|Rb\n    flag X 27\n", "IaddR.Rb overlaps X"},
        // A shared field over the opcode bits: Imm20's bit 56 is fixed here.
        {"form 0011100000010x Iadd IaddI Rd|Ra|Ib\n", "IaddI.Imm20 overlaps the opcode bits"},
        // The predicate-destination props are a group: LPd does not give a form Pd as well.
        {"form 0101110000010x Iadd IaddR Rd|LPd\n    flag X 3\n    flag Y 49\n", "IaddR.LPd overlaps Y"},
        {"form 0101110000010x Iadd IaddR Rd\n    omit Rx\n", "omit names no layout field: Rx"},
        {"form 0101110000010x Iadd IaddR Rd\n    field Cmp Nothing 42..44\n", "unknown field type Nothing"},
        // An alternative reading excuses only the overlap it names.
        {"form 0101110000010x Iadd IaddR Rd|Rb\n    field Lane int 20..24 or Rd\n", "IaddR.Rb overlaps Lane"},
        {"form 0101110000010x Iadd IaddR Rd\n    field Lane int 20..24 or Rb\n",
         "IaddR.Lane is read instead of Rb, which the view lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Forms);
        GeneratorRun run = RunGenerator(c.Forms);
        EXPECT_NE(run.Status, 0);
        // A nonzero status alone would also accept a script that crashed or rejected the table for
        // another reason.
        EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    }
}

TEST(InstTableGenerator, AlternativeReadingsMayShareBits) {
    // Lane reads bits 20..24 inside Rb's 20..27, which its "or Rb" clause permits. LaneIsImm sits
    // at bit 28, the first one past Rb, so it needs no clause.
    GeneratorRun run = RunGenerator(
        "form 0101110000010x Iadd IaddR Rd|Rb\n    flag LaneIsImm 28\n"
        "    field Lane int 20..24 or Rb\n");
    ASSERT_EQ(run.Status, 0) << run.Errors;
    EXPECT_NE(run.Views.find(" Lane()"), std::string::npos);
    EXPECT_NE(run.Views.find(" Rb()"), std::string::npos);
}

TEST(InstTableGenerator, ViewsCarryTheSharedFieldsTheirFormsSelect) {
    // The forms select shared fields in three ways: IaddR by its props, IaddI by its props less
    // the omitted Ra, and Bra through the "=Bra" condition, although its props are None.
    GeneratorRun run = RunGenerator(
        "form 0101110000010x Iadd IaddR Rd|Ra|Rb|LPd\n    flag X 43\n"
        "form 0011100x00010x Iadd IaddI Rd|Ra|Ib\n    omit Ra\n"
        "form 111000100100xx Bra Bra None\n"
        "layout Imm24 sint 20..43 on =Bra\n");
    ASSERT_EQ(run.Status, 0) << run.Errors;
    // Cuts out one struct, so that a field found in a neighbouring view cannot satisfy a check.
    // The brace in the search text keeps a name from matching a longer one. If the view is absent,
    // its name is reported first and substr then throws, which ends the test.
    auto view = [&](const std::string& name) {
        size_t at = run.Views.find("struct " + name + " {");
        EXPECT_NE(at, std::string::npos) << name;
        return run.Views.substr(at, run.Views.find("};", at) - at);
    };
    std::string r = view("InstIaddR"), i = view("InstIaddI"), bra = view("InstBra");
    for (const char* field : {" X()", " Rd()", " Ra()", " Rb()", " LPd()"})
        EXPECT_NE(r.find(field), std::string::npos) << field;
    // The leading space matters: "Pd()" alone would be found inside " LPd()", which this view does
    // have.
    for (const char* field : {" Imm20()", " Pd()", " Imm24()"}) EXPECT_EQ(r.find(field), std::string::npos) << field;
    EXPECT_NE(i.find(" Imm20()"), std::string::npos);
    EXPECT_EQ(i.find(" Ra()"), std::string::npos);
    // The return type is part of the search because sint asks for a signed field.
    EXPECT_NE(bra.find("int32_t Imm24()"), std::string::npos);
    // None of the three forms selects Pd, yet InstLayout still carries it.
    EXPECT_NE(view("InstLayout").find(" Pd()"), std::string::npos);
}

TEST(InstTableGenerator, TraitsBindEmittersAndListTheUntranslatedForms) {
    // Covers the three states of a form: IaddR has no mark, IaddI and Bra are bound but listed as
    // untranslated, and IaddC is unbuilt and gets a null binding. Bra has two patterns under one
    // emitter and must come out once in each output.
    GeneratorRun run = RunGenerator(
        "form 0101110000010x Iadd IaddR Rd|Ra|Rb\n"
        "form 0011100x00010x Iadd IaddI Rd|Ra|Ib untranslated\n"
        "form 0100110000010x Iadd IaddC Rd|Ra unbuilt\n"
        "form 111000100100xx Bra Bra None untranslated\n"
        "form 111000100101xx Bra Bra None untranslated\n");
    ASSERT_EQ(run.Status, 0) << run.Errors;
    // Bindings in InstForm order after None: IaddR, IaddI, IaddC, Bra.
    EXPECT_NE(run.Bindings.find("    nullptr,\n    &InstEmit::IaddR,\n    &InstEmit::IaddI,\n    nullptr,\n"
                                "    &InstEmit::Bra,\n};"),
              std::string::npos)
        << run.Bindings;
    // The blank line after the last continuation is part of the expected text, since it ends the
    // macro; it also proves that Bra is the final entry and is not repeated.
    EXPECT_NE(run.Untranslated.find("X(IaddI) \\\n    X(Bra) \\\n\n"), std::string::npos) << run.Untranslated;
    EXPECT_EQ(run.Untranslated.find("IaddR"), std::string::npos);
    EXPECT_NE(run.Bound.find("\nIaddR\nIaddI\nBra\n"), std::string::npos) << run.Bound;
    EXPECT_EQ(run.Bound.find("IaddC"), std::string::npos);
}

// A new form of an existing shared emitter is its table line alone: the generator writes its
// emitter, binds it and gives its view the traits the shared emitter reads at compile time.
TEST(InstTableGenerator, FormsOfASharedEmitterAreOneLineEach) {
    // Kept in a variable because the second run below extends exactly this text.
    const std::string forms =
        "form 0101110000010x Iadd IaddR Rd|Ra|Rb uses=EmitIadd\n"
        "form 0011100x00010x Iadd IaddI Rd|Ra|Ib uses=EmitIadd SourceB=Imm Wide\n";
    GeneratorRun run = RunGenerator(forms);
    ASSERT_EQ(run.Status, 0) << run.Errors;
    EXPECT_NE(run.SharedForms.find("void IaddR(Translation::EmitterContext& context) "
                                   "{ EmitIadd<Decoders::InstIaddR>(context); }\n"
                                   "void IaddI(Translation::EmitterContext& context) "
                                   "{ EmitIadd<Decoders::InstIaddI>(context); }\n"),
              std::string::npos)
        << run.SharedForms;
    EXPECT_NE(run.Bindings.find("    &InstEmit::IaddR,\n    &InstEmit::IaddI,\n"), std::string::npos) << run.Bindings;

    // The defaults where the line sets nothing, the line's values where it does.
    size_t r = run.Views.find("struct InstIaddR {");
    size_t i = run.Views.find("struct InstIaddI {");
    ASSERT_NE(r, std::string::npos);
    ASSERT_NE(i, std::string::npos);
    // Runs from one struct to the start of the next, which works because views come out in the
    // order of their forms. IaddR sets no trait, so it must show the header's defaults, RegB and
    // false.
    std::string viewR = run.Views.substr(r, i - r);
    std::string viewI = run.Views.substr(i, run.Views.find("};", i) - i);
    EXPECT_NE(viewR.find("OperandSource SourceB = ::Ferrow::Graphics::Shader::Decoders::OperandSource::RegB;"),
              std::string::npos)
        << viewR;
    EXPECT_NE(viewR.find("static constexpr bool Wide = false;"), std::string::npos) << viewR;
    EXPECT_NE(viewI.find("OperandSource::Imm;"), std::string::npos) << viewI;
    EXPECT_NE(viewI.find("static constexpr bool Wide = true;"), std::string::npos) << viewI;

    // A third form is one more line and one more emitter; the first two stay as they were.
    GeneratorRun more = RunGenerator(forms + "form 0100110000010x Iadd IaddC Rd|Ra uses=EmitIadd SourceB=Cbuf\n");
    ASSERT_EQ(more.Status, 0) << more.Errors;
    // Equality, not a search: any count or summary written to the file would change with the third
    // form and fail here.
    EXPECT_EQ(more.SharedForms, run.SharedForms +
                                    "void IaddC(Translation::EmitterContext& context) "
                                    "{ EmitIadd<Decoders::InstIaddC>(context); }\n");
}

// Views of forms without a shared emitter or trait carry no traits.
TEST(InstTableGenerator, PlainFormsCarryNoTraits) {
    GeneratorRun run = RunGenerator("form 0101110000010x Iadd IaddR Rd|Ra|Rb\n");
    ASSERT_EQ(run.Status, 0) << run.Errors;
    // Searches the whole views file. The header declares SourceB and Wide, so this shows that
    // declaring a trait is not enough to put it into a view.
    EXPECT_EQ(run.Views.find("static constexpr"), std::string::npos);
    EXPECT_TRUE(run.SharedForms.empty());
}

TEST(InstTableGenerator, RejectsBadTraits) {
    struct Case {
        const char* Forms;
        const char* Message;
    };
    // The text is appended to the header, so a case may hold any table line, including a new
    // trait. A bool trait is set by its bare name and an enum trait needs a value, which is why
    // both "Wide=true" and a lone "SourceB" are refused. The word "uses" names the shared emitter
    // and cannot be declared as a trait.
    const Case cases[] = {
        {"form 0101110000010x Iadd IaddR Rd untranslatd\n", "unknown or repeated trait 'untranslatd'"},
        {"form 0101110000010x Iadd IaddR Rd unbuilt unbuilt\n", "unknown or repeated trait 'unbuilt'"},
        {"form 0101110000010x Iadd IaddR Rd unbuilt untranslated\n", "either untranslated or unbuilt"},
        // Forms that share an emitter share its traits.
        {"form 111000100100xx Bra Bra None\nform 111000100101xx Bra Bra None untranslated\n",
         "the forms of Bra differ in their traits"},
        {"form 111000100100xx Bra Bra None uses=EmitJump\nform 111000100101xx Bra Bra None uses=EmitJump Wide\n",
         "the forms of Bra differ in their traits"},
        {"form 0101110000010x Iadd IaddR Rd Wide=true\n", "unknown or repeated trait 'Wide=true'"},
        {"form 0101110000010x Iadd IaddR Rd SourceB\n", "unknown or repeated trait 'SourceB'"},
        {"form 0101110000010x Iadd IaddR Rd SourceB=RegC\n", "RegC is no member of OperandSource"},
        {"form 0101110000010x Iadd IaddR Rd Narrow\n", "unknown or repeated trait 'Narrow'"},
        {"form 0101110000010x Iadd IaddR Rd uses=EmitIadd uses=EmitIadd\n", "unknown or repeated trait"},
        {"form 0101110000010x Iadd IaddR Rd uses=EmitIadd unbuilt\n", "a form with a shared emitter is translated"},
        {"form 0101110000010x Iadd IaddR Rd uses=IaddR\n", "IaddR cannot use itself"},
        {"trait Late OperandSource Imm32\n", "Imm32 is no member of OperandSource"},
        {"trait uses bool\n", "bad or repeated trait uses"},
        // A view's trait and field would share a name.
        {"form 0101110000010x Iadd IaddR Rd uses=EmitIadd\n    flag Wide 40\n", "IaddR.Wide has the name of a trait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Forms);
        GeneratorRun run = RunGenerator(c.Forms);
        EXPECT_NE(run.Status, 0);
        EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    }
}

} // namespace
