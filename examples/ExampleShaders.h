#pragma once
// The bundled sample compute shaders, written with the test assembler. MakeExamples writes them
// into this folder; a test checks that the files there are what this code makes.
#include <cstdint>
#include <string>
#include <vector>

namespace Examples {

struct ExampleShader {
    std::string Name;
    std::vector<uint8_t> Code;
};

std::vector<ExampleShader> ExampleShaders();

} // namespace Examples
