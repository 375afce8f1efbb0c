/*
 * Assembles, validates and disassembles SPIR-V by running the SPIRV-Tools programs through the
 * shell. The process-based calls share one path: write the input to a fresh temporary folder, run
 * the tool with its output captured, then turn the exit code and text into a result. The folder
 * object must live until the output has been read, since its destructor deletes the files.
 * ValidateInProcess takes another route and calls the validator library directly, with no files.
 */
#include "SpirvTools.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <spirv-tools/libspirv.hpp>

#include "Common/Exceptions.h"

namespace Ferrow::Tests {

using Common::FileNotFoundException;
using Common::InvalidOperationException;

namespace {

// A folder of its own per call, so test programs running in parallel never share files.
class TempFolder {
public:
    // mkdtemp replaces the six X characters in place and creates the folder, so pattern holds the
    // real path afterwards.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrow-spirv-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw InvalidOperationException("Cannot create a temporary folder under " + pattern + ".");
        }
        path_ = pattern;
    }
    // A copy would delete the same folder a second time, possibly while the first owner still
    // needs it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ToolRun {
    int exitCode;
    std::string output; // stdout and stderr together
};

// Makes a path one shell word. Inside single quotes only the quote itself is special, so it is
// closed, escaped and reopened: a'b becomes 'a'\''b'.
std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

ToolRun RunTool(const std::string& command) {
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) throw InvalidOperationException("Cannot run: " + command);
    ToolRun run{0, {}};
    char chunk[4096];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, read);
    // The pipe is read to its end before this wait; a tool with much to print would otherwise
    // block on a full pipe and never exit.
    int status = pclose(pipe);
    // WEXITSTATUS has meaning only after a normal exit; any other end gives -1, which callers
    // treat as failure.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The shell returns 127 for a command it cannot find. Throwing here keeps a missing tool from
    // looking like an invalid module.
    if (run.exitCode == 127) {
        throw InvalidOperationException("Cannot run (is SPIRV-Tools installed?): " + command);
    }
    return run;
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw InvalidOperationException("Cannot write " + path.string() + ".");
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileNotFoundException("Cannot read " + path.string() + ".");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Words are written in the host's byte order, which SPIR-V readers recognize from the magic
// number.
void WriteWords(const std::filesystem::path& path, const std::vector<uint32_t>& words) {
    WriteFile(path, words.data(), words.size() * sizeof(uint32_t));
}

} // namespace

std::vector<uint32_t> SpirvTools::Assemble(std::string_view text, std::string_view targetEnv, bool preserveNumericIds) {
    TempFolder folder;
    WriteFile(folder / "module.spvasm", text.data(), text.size());
    std::string options = preserveNumericIds ? " --preserve-numeric-ids" : "";
    ToolRun run = RunTool("spirv-as" + options + " --target-env " + std::string(targetEnv) + " -o " +
                          Quoted(folder / "module.spv") + " " + Quoted(folder / "module.spvasm"));
    if (run.exitCode != 0) throw InvalidOperationException("spirv-as failed:\n" + run.output);
    std::string bytes = ReadFile(folder / "module.spv");
    // A module is whole 32-bit words: 20 bytes make 5 words, while 0 or 22 bytes are refused
    // before the copy.
    if (bytes.empty() || bytes.size() % 4 != 0) {
        throw InvalidOperationException("spirv-as wrote " + std::to_string(bytes.size()) + " bytes.");
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

std::vector<uint32_t> SpirvTools::AssembleFile(const std::filesystem::path& path, std::string_view targetEnv,
                                               bool preserveNumericIds) {
    return Assemble(ReadFile(path), targetEnv, preserveNumericIds);
}

SpirvTools::Validation SpirvTools::Validate(const std::vector<uint32_t>& words, std::string_view targetEnv) {
    TempFolder folder;
    WriteWords(folder / "module.spv", words);
    ToolRun run = RunTool("spirv-val --target-env " + std::string(targetEnv) + " " + Quoted(folder / "module.spv"));
    // An invalid module is an ordinary result here, not an exception, so tests can expect a
    // failure and look at the messages.
    return {run.exitCode == 0, run.output};
}

SpirvTools::Validation SpirvTools::ValidateInProcess(const std::vector<uint32_t>& words) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    Validation validation;
    // The consumer writes to validation by reference while Validate runs, so it must be set first.
    // Severity and position are dropped.
    tools.SetMessageConsumer(
        [&validation](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
            validation.messages += std::string(message) + "\n";
        });
    validation.valid = tools.Validate(words);
    return validation;
}

std::string SpirvTools::Disassemble(const std::vector<uint32_t>& words) {
    TempFolder folder;
    WriteWords(folder / "module.spv", words);
    // With no output file named, spirv-dis prints the text, which RunTool captures; --no-color
    // keeps escape codes out of it.
    ToolRun run = RunTool("spirv-dis --no-color " + Quoted(folder / "module.spv"));
    if (run.exitCode != 0) throw InvalidOperationException("spirv-dis failed:\n" + run.output);
    return run.output;
}

} // namespace Ferrow::Tests
