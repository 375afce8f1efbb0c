#pragma once
// Graphics shaders of every stage written with the test assembler behind their program headers,
// shared by the tests that translate them to SPIR-V and to GLSL.
#include <cstdint>
#include <string>
#include <vector>

#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"

namespace BremXlateTests {

struct GraphicsJob {
    std::string Key;
    Maxwell::Assembler::ProgramHeaderBuilder Header;
    std::vector<uint64_t> Code;
};

// ALD and AST of `words` attribute words at the byte offset; vertex RZ (255) for none.
void LoadAttribute(Maxwell::Assembler::MaxwellAssembler& a, int rd, int offset, int words, int vertex = 255,
                   bool perPatch = false, bool output = false);
void StoreAttribute(Maxwell::Assembler::MaxwellAssembler& a, int value, int offset, int words, bool perPatch = false);

// A vertex, a tessellation control, a tessellation evaluation, a geometry, a passthrough geometry
// and a fragment shader.
std::vector<GraphicsJob> GraphicsJobs();

} // namespace BremXlateTests
