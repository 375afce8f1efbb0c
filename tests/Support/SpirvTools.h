#pragma once
// The SPIRV-Tools command-line programs (spirv-as, spirv-val, spirv-dis), run on files in a
// private temporary folder, for tests that check or build modules with them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Ferrow::Tests {

class SpirvTools {
public:
    struct Validation {
        bool valid = false;
        std::string messages; // what spirv-val printed
    };

    // Throws InvalidOperationException with the tool's messages when the text does not assemble.
    // With preserveNumericIds the text's own %<number> ids are kept, for byte-exact comparisons.
    static std::vector<uint32_t> Assemble(std::string_view text, std::string_view targetEnv = "spv1.3",
                                          bool preserveNumericIds = false);
    static std::vector<uint32_t> AssembleFile(const std::filesystem::path& path, std::string_view targetEnv = "spv1.3",
                                              bool preserveNumericIds = false);
    static Validation Validate(const std::vector<uint32_t>& words, std::string_view targetEnv = "vulkan1.1");
    // The same check against Vulkan 1.1 through the validator's library, without a process per
    // module, for tests that validate thousands; the messages lack spirv-val's line numbers.
    static Validation ValidateInProcess(const std::vector<uint32_t>& words);
    static std::string Disassemble(const std::vector<uint32_t>& words);
};

} // namespace Ferrow::Tests
