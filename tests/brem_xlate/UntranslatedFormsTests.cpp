// Shaders holding one instruction that is recognised but not translated still translate, and
// the job's result file carries one note for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "Support/UntranslatedForms.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using QeltXlate::Json;

// All shaders go through one run of the program, so one failed job fails the whole batch.
TEST(UntranslatedFormsTest, EachTranslatesWithOneNote) {
    const auto& forms = Ferrow::Tests::UntranslatedForms;
    TempDir dir;
    Json jobs = Json::array();
    for (InstForm form : forms) {
        // The form's name serves as key, as file name and as the text looked for in the note,
        // which ties each result back to its form.
        std::string key = Ferrow::Common::ToString(form);
        MaxwellAssembler a;
        a.Emit(form, Ferrow::Tests::RegisterFields(form));
        // Ends the shader properly, so the form under test is the only instruction that can cause
        // a note.
        a.Emit(InstForm::Exit);
        std::vector<uint8_t> code = a.FinishBytes();
        std::string path = dir.Write(key + ".bin", std::string(code.begin(), code.end()));
        jobs.push_back({{"key", key}, {"code", path}, {"stage", "cs"}, {"local", {4, 1, 1}}});
    }

    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    // Stops here on failure, as the loop below reads output files that might not exist.
    ASSERT_EQ(run.Finish(), 0) << run.Stderr();
    for (InstForm form : forms) {
        std::string key = Ferrow::Common::ToString(form);
        SCOPED_TRACE(key);
        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + key + ".res.json")));
        // Must be an ASSERT because the next check indexes the first note.
        ASSERT_EQ(result.at("notes").size(), 1u) << result.at("notes").dump();
        EXPECT_NE(result.at("notes")[0].get<std::string>().find(key), std::string::npos);

        std::string bytes = TempDir::Read(dir / ("out/" + key + ".spv"));
        std::vector<uint32_t> words(bytes.size() / 4);
        // Copying gives properly aligned words; casting the string's buffer to uint32_t would
        // break the aliasing rules.
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;
    }
}

} // namespace
