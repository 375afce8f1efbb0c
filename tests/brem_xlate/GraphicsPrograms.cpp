/*
 * Builds six small Maxwell shader programs and pairs each with the header settings that select its
 * stage. GraphicsJobs works in independent blocks: each fills a new header and assembler, then
 * passes both to the local add helper, which ends the code and appends the job. Header and code
 * stay separate in a job, so a caller has to join them to get a whole program. The blocks share
 * only the growing job list, whose order is the block order.
 */
#include "GraphicsPrograms.h"

#include <utility>

#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/ImapPixelType.h"

namespace BremXlateTests {

using Ferrow::Graphics::Shader::OutputTopology;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Translation::ImapPixelType;
using Ferrow::Graphics::Shader::Translation::PixelImap;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;

using Ferrow::Graphics::Shader::Decoders::RZ;

// Size holds the word count less one, so 4 words encode as 3 and words must be at least 1. The
// words fill consecutive registers: rd 0 with 4 words takes 0 to 3. vertex is a register number,
// not a vertex index.
void LoadAttribute(MaxwellAssembler& a, int rd, int offset, int words, int vertex, bool perPatch, bool output) {
    a.Emit(InstForm::Ald, {{"Rd", rd},
                           {"Ra", RZ},
                           {"Vertex", vertex},
                           {"Imm11", offset},
                           {"Size", words - 1},
                           {"P", perPatch},
                           {"O", output}});
}

void StoreAttribute(MaxwellAssembler& a, int value, int offset, int words, bool perPatch) {
    a.Emit(InstForm::Ast, {{"Rb2", value}, {"Ra", RZ}, {"Imm11", offset}, {"Size", words - 1}, {"P", perPatch}});
}

std::vector<GraphicsJob> GraphicsJobs() {
    std::vector<GraphicsJob> jobs;
    // Appends the Exit that ends every program, so the blocks must not emit their own. The header
    // is taken by value: changes to h after this call don't reach the job.
    auto add = [&](std::string key, ProgramHeaderBuilder header, MaxwellAssembler& a) {
        a.Emit(InstForm::Exit);
        jobs.push_back({std::move(key), header, a.Finish()});
    };
    {
        // Position from attribute 0, two user outputs of which no fragment shader here reads 3,
        // point size and two clip distances.
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Vertex;
        MaxwellAssembler a;
        LoadAttribute(a, 0, 0x80, 4);
        LoadAttribute(a, 4, 0x90, 2);
        LoadAttribute(a, 6, 0x2FC, 1);
        StoreAttribute(a, 0, 0x70, 4);
        StoreAttribute(a, 4, 0x90, 2);
        // User attributes lie 16 bytes apart from 0x80, so this is attribute (0xB0 - 0x80) / 16 =
        // 3.
        StoreAttribute(a, 0, 0xB0, 4);
        StoreAttribute(a, 6, 0x6C, 1);
        StoreAttribute(a, 4, 0x2C0, 2);
        add("vertex", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::TessellationControl;
        MaxwellAssembler a;
        a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", 0x40000000}});
        StoreAttribute(a, 8, 0x00, 4, true);
        StoreAttribute(a, 8, 0x10, 2, true);
        StoreAttribute(a, 8, 0x18, 1, true);
        LoadAttribute(a, 0, 0x70, 4, 9);
        StoreAttribute(a, 0, 0x70, 4);
        // A partial write: 0x84 and 0x88 are the second and third words of attribute 0.
        StoreAttribute(a, 0, 0x84, 2);
        LoadAttribute(a, 4, 0x70, 1, RZ, false, true);
        add("tess_control", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::TessellationEvaluation;
        MaxwellAssembler a;
        LoadAttribute(a, 0, 0x2F0, 2);
        LoadAttribute(a, 2, 0x18, 1, RZ, true);
        LoadAttribute(a, 3, 0x80, 1, 2);
        LoadAttribute(a, 4, 0x70, 4, 2);
        StoreAttribute(a, 4, 0x70, 4);
        // Registers 0 to 3 come from three separate loads: two words at 0x2F0, one patch word at
        // 0x18 and one word at 0x80.
        StoreAttribute(a, 0, 0x80, 4);
        add("tess_evaluation", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Geometry;
        h.OutputTopology = OutputTopology::TriangleStrip;
        h.MaxOutputVertexCount = 3;
        MaxwellAssembler a;
        for (int v = 0; v < 3; v++) {
            a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", v}});
            // Register 9 is what both loads below pass as vertex, so it has to be written first in
            // each pass.
            a.Emit(InstForm::Isberd, {{"Rd", 9}, {"Ra", 8}});
            LoadAttribute(a, 0, 0x70, 4, 9);
            LoadAttribute(a, 4, 0x80, 4, 9);
            StoreAttribute(a, 0, 0x70, 4);
            StoreAttribute(a, 4, 0x80, 4);
            a.Emit(InstForm::OutR, {{"Rd", 10}, {"Ra", 10}, {"Rb", RZ}, {"Emit", 1}, {"Cut", v == 2}});
        }
        add("geometry", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Geometry;
        h.GeometryPassthrough = true;
        h.OutputTopology = OutputTopology::TriangleStrip;
        h.MaxOutputVertexCount = 3;
        MaxwellAssembler a;
        // No body is emitted, so the code is just the Exit from add and the header settings define
        // the shader.
        add("geometry_passthrough", h, a);
    }
    {
        // Colour from a perspective user input, the fragment position, a flat input the vertex
        // shader above never writes, and the facing.
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Fragment;
        h.ImapTypes[0] =
            ImapPixelType(PixelImap::Perspective, PixelImap::Perspective, PixelImap::None, PixelImap::None);
        // Index 5 has to agree with the Ipa at 0xD0 below: (0xD0 - 0x80) / 16 = 5.
        h.ImapTypes[5] = ImapPixelType(PixelImap::Flat, PixelImap::None, PixelImap::None, PixelImap::None);
        h.OmapTargets = 0xF;
        MaxwellAssembler a;
        a.Emit(InstForm::Ipa, {{"Rd", 0}, {"Imm10", 0x80}});
        a.Emit(InstForm::Ipa, {{"Rd", 1}, {"Imm10", 0x84}, {"Rb", 0}, {"IpaOp", 1}});
        a.Emit(InstForm::Ipa, {{"Rd", 2}, {"Imm10", 0xD0}, {"IpaOp", 2}, {"Sat", 1}});
        a.Emit(InstForm::Ipa, {{"Rd", 3}, {"Imm10", 0x74}});
        a.Emit(InstForm::Ipa, {{"Rd", 4}, {"Imm10", 0x3FC}});
        add("fragment", h, a);
    }
    return jobs;
}

} // namespace BremXlateTests
