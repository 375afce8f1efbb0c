#include "SpirvTools.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace SpvGeneratorTests {

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "spvgen-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

const TempDir& Scratch() {
    static TempDir dir;
    return dir;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a command, returning its exit status and what it printed on both streams.
int Run(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::vector<uint32_t> ToWords(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); i++) {
        words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return words;
}

std::vector<uint32_t> AssembleFixture(const std::string& name) {
    fs::path source = fs::path(FERROW_TEST_DATA_DIR) / name;
    fs::path output = Scratch().Path() / (name + ".spv");
    std::string log;
    int status = Run(std::string(SPIRV_AS) + " --preserve-numeric-ids --target-env spv1.3 -o " + Quote(output) +
                         " " + Quote(source),
                     log);
    if (status != 0) throw std::runtime_error("spirv-as failed on " + name + ":\n" + log);
    return ToWords(ReadBytes(output));
}

::testing::AssertionResult MatchesFixture(const std::vector<uint8_t>& bytes, const std::string& fixture) {
    if (bytes.size() % 4 != 0) return ::testing::AssertionFailure() << "not whole words: " << bytes.size() << " bytes";
    std::vector<uint32_t> ours = ToWords(bytes);
    std::vector<uint32_t> theirs = AssembleFixture(fixture);
    if (ours.size() < 5) return ::testing::AssertionFailure() << "no header";
    if (ours[2] != 0) return ::testing::AssertionFailure() << "generator word " << ours[2];
    theirs[2] = 0;
    size_t common = std::min(ours.size(), theirs.size());
    for (size_t i = 0; i < common; i++) {
        if (ours[i] != theirs[i]) {
            return ::testing::AssertionFailure() << "word " << i << ": 0x" << std::hex << ours[i] << " instead of 0x"
                                                 << theirs[i];
        }
    }
    if (ours.size() != theirs.size()) {
        return ::testing::AssertionFailure() << ours.size() << " words instead of " << theirs.size();
    }
    return ::testing::AssertionSuccess();
}

ValidationResult Validate(const std::vector<uint8_t>& bytes, const std::string& targetEnv) {
    static int counter = 0;
    fs::path module = Scratch().Path() / ("module" + std::to_string(counter++) + ".spv");
    {
        std::ofstream out(module, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ValidationResult result{false, {}};
    result.valid = Run(std::string(SPIRV_VAL) + " --target-env " + targetEnv + " " + Quote(module), result.output) == 0;
    return result;
}

} // namespace SpvGeneratorTests
