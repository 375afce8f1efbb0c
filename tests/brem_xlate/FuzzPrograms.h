#pragma once
// Seeded shader jobs for the validity fuzz: random encodings of every form of the opcode table in a
// small frame of every stage, and random splices and mutations of real programs (the examples, the
// device cases, the graphics stage programs, the bench corpus and the differential generator's).
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.Shader/ShaderStage.h"
#include "brem_xlate/JsonRead.h"

namespace BremXlateTests {

struct FuzzJob {
    uint64_t Seed = 0;
    // What the job holds, for reports: the form and stage, or the program mutated and how.
    std::string Origin;
    // The form's name for a form job, empty for a mutation.
    std::string Form;
    Ferrow::Graphics::Shader::ShaderStage Stage = Ferrow::Graphics::Shader::ShaderStage::Compute;
    std::vector<uint8_t> Code;
    // The job's members other than "key" and "code".
    QeltXlate::Json Job;
};

class FuzzPrograms {
public:
    FuzzPrograms();

    // One job per seed. Four seeds in five place encodings of one registration of the table, taken
    // in turn (row, then stage), so that consecutive seeds sweep every form in every stage; the
    // fifth mutates a real program.
    FuzzJob Make(uint64_t seed) const;

    // Seeds that sweep every registration in every stage once.
    uint64_t SweepSeeds() const;

    // The registrations no random word reaches (another pattern takes all their slots).
    std::vector<std::string> Unreachable() const;
    static std::string StageName(Ferrow::Graphics::Shader::ShaderStage stage);

    // A real program to mutate: its stage, its header's ten words for a graphics stage, its
    // instructions without the scheduling words, and the job members it runs with.
    struct Base {
        std::string Name;
        Ferrow::Graphics::Shader::ShaderStage Stage = Ferrow::Graphics::Shader::ShaderStage::Compute;
        std::vector<uint64_t> Header;
        std::vector<uint64_t> Insts;
        QeltXlate::Json Members = QeltXlate::Json::object();
    };

private:
    FuzzJob FormJob(uint64_t seed, size_t row, Ferrow::Graphics::Shader::ShaderStage stage) const;
    FuzzJob MutationJob(uint64_t seed) const;

    std::vector<Base> bases_;
};

} // namespace BremXlateTests
