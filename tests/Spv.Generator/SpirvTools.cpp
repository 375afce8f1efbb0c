/*
 * Compares generated SPIR-V bytes with assembled fixtures and runs the validator on them. Both
 * paths turn the bytes into words first and leave the tool work to the shared SpirvTools harness.
 * Differences come back as assertion results with a message, so the calling test decides how to
 * fail.
 */
#include "SpirvTools.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Support/SpirvTools.h"

namespace SpvGeneratorTests {

using Ferrow::Tests::SpirvTools;

std::vector<uint32_t> ToWords(const std::vector<uint8_t>& bytes) {
    // The division rounds down, so 10 bytes give 2 words and the last 2 bytes are dropped;
    // MatchesFixture checks the length before it calls this. Copying with memcpy keeps the host's
    // byte order and needs no alignment of the source.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::vector<uint32_t> AssembleFixture(const std::string& name) {
    return SpirvTools::AssembleFile(std::filesystem::path(FERROW_TEST_DATA_DIR) / name, "spv1.3", true);
}

::testing::AssertionResult MatchesFixture(const std::vector<uint8_t>& bytes, const std::string& fixture) {
    if (bytes.size() % 4 != 0) return ::testing::AssertionFailure() << "not whole words: " << bytes.size() << " bytes";
    std::vector<uint32_t> ours = ToWords(bytes);
    std::vector<uint32_t> theirs = AssembleFixture(fixture);
    // The header is five words long; this check must come before word 2 is read.
    if (ours.size() < 5) return ::testing::AssertionFailure() << "no header";
    if (ours[2] != 0) return ::testing::AssertionFailure() << "generator word " << ours[2];
    theirs[2] = 0;
    size_t common = std::min(ours.size(), theirs.size());
    // Words are compared before lengths, so an extra or lost instruction is reported where the
    // streams first part and not just as a different size.
    for (size_t i = 0; i < common; i++) {
        if (ours[i] != theirs[i]) {
            return ::testing::AssertionFailure()
                   << "word " << i << ": 0x" << std::hex << ours[i] << " instead of 0x" << theirs[i];
        }
    }
    if (ours.size() != theirs.size()) {
        return ::testing::AssertionFailure() << ours.size() << " words instead of " << theirs.size();
    }
    return ::testing::AssertionSuccess();
}

ValidationResult Validate(const std::vector<uint8_t>& bytes, const std::string& targetEnv) {
    SpirvTools::Validation validation = SpirvTools::Validate(ToWords(bytes), targetEnv);
    return {validation.valid, validation.messages};
}

} // namespace SpvGeneratorTests
