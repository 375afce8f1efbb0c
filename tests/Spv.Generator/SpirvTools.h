#pragma once
// Runs the SPIR-V tools on fixtures and on built modules, in a temporary directory.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace SpvGeneratorTests {

// Words of data/<name> assembled by spirv-as for SPIR-V 1.3, keeping the text's numeric ids.
std::vector<uint32_t> AssembleFixture(const std::string& name);

std::vector<uint32_t> ToWords(const std::vector<uint8_t>& bytes);

struct ValidationResult {
    bool valid;
    std::string output;
};

// Our words equal the assembled fixture's, except the generator word, which is ours 0 and the
// assembler's own id in theirs.
::testing::AssertionResult MatchesFixture(const std::vector<uint8_t>& bytes, const std::string& fixture);

ValidationResult Validate(const std::vector<uint8_t>& bytes, const std::string& targetEnv);

} // namespace SpvGeneratorTests
