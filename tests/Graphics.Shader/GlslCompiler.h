/*
 * CompileGlsl writes the source into a new temporary directory, runs both tools there through the
 * shell, and collects their output files in a GlslCompileResult before it removes the directory.
 * GlslToolsAvailable tells beforehand whether the tools can be found.
 */
#pragma once
// Compiles GLSL with glslangValidator and disassembles the module with spirv-dis, so tests can
// check layouts and formats against an independent compiler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics.Shader/ShaderStage.h"

namespace Ferrow::Tests {

struct GlslCompileResult {
    // True only when both tools succeeded. If the compiler fails, Disassembly and Words stay empty
    // and Log holds its messages.
    bool Ok = false;
    std::string Log;
    std::string Disassembly;
    // The module glslang wrote.
    std::vector<uint32_t> Words;
};

inline bool GlslToolsAvailable() {
    return std::system("command -v glslangValidator >/dev/null 2>&1 && command -v spirv-dis >/dev/null 2>&1") == 0;
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The file extension glslangValidator reads a stage from.
inline std::string GlslStageExtension(Ferrow::Graphics::Shader::ShaderStage stage) {
    using Ferrow::Graphics::Shader::ShaderStage;
    switch (stage) {
    case ShaderStage::Vertex: return "vert";
    case ShaderStage::TessellationControl: return "tesc";
    case ShaderStage::TessellationEvaluation: return "tese";
    case ShaderStage::Geometry: return "geom";
    case ShaderStage::Fragment: return "frag";
    default: return "comp";
    }
}

// stage is the file extension glslangValidator picks the stage from ("comp", "frag", ...).
inline GlslCompileResult CompileGlsl(const std::string& source, const std::string& stage) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrow-glsl-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real directory name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return {false, "cannot create a temporary directory", "", {}};
    std::filesystem::path dir(pattern);

    std::filesystem::path shader = dir / ("shader." + stage);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler opens it.
    std::ofstream(shader) << source;
    std::string quoted = "'" + dir.string() + "'";
    std::string compile = "glslangValidator -V --target-env vulkan1.1 -o " + quoted + "/shader.spv " + quoted +
                          "/shader." + stage + " > " + quoted + "/log.txt 2>&1";
    GlslCompileResult result;
    result.Ok = std::system(compile.c_str()) == 0;
    result.Log = ReadWholeFile(dir / "log.txt");
    if (result.Ok) {
        std::string disassemble = "spirv-dis " + quoted + "/shader.spv -o " + quoted + "/shader.spvasm";
        result.Ok = std::system(disassemble.c_str()) == 0;
        result.Disassembly = ReadWholeFile(dir / "shader.spvasm");
        std::string bytes = ReadWholeFile(dir / "shader.spv");
        // SPIR-V is a stream of 32-bit words, so the byte count is divided by 4. Copying with
        // memcpy avoids reading the string through a pointer of another type.
        result.Words.resize(bytes.size() / 4);
        if (!result.Words.empty()) std::memcpy(result.Words.data(), bytes.data(), result.Words.size() * 4);
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup cannot lose the result.
    std::filesystem::remove_all(dir, ignored);
    return result;
}

} // namespace Ferrow::Tests
