// Vertex and geometry shaders translated as compute shaders, from console code to valid modules.
#include <gtest/gtest.h>

#include <string>

#include "AsComputeTranslation.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Tests::AsComputeTranslation;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;

TEST(StagesAsComputeModules, AVertexShaderBecomesAValidComputeModule) {
    ProgramHeaderBuilder h;
    h.Stage = ShaderStage::Vertex;
    MaxwellAssembler a;
    Load(a, 0, 0x80, 4);  // attribute 0
    Load(a, 4, 0x90, 4);  // attribute 1
    Load(a, 8, 0x2FC, 1); // vertex id
    Store(a, 0, 0x70, 4); // position
    Store(a, 4, 0x80, 4); // user output 0
    Store(a, 8, 0x90, 1); // user output 1
    Translated t = Translate(h, a, [](TestAccessor& accessor) {
        GpuGraphicsState state;
        // Only location 1 is made a signed integer; location 0 keeps the default type, so one
        // module covers both ways of loading an attribute.
        state.AttributeTypes[1] = AttributeType::Sint;
        accessor.GraphicsState = state;
    });
    // The program still reports the stage it was written for, while the module's entry point is a
    // compute one.
    EXPECT_EQ(t.Program.Info().Stage(), ShaderStage::Vertex);
    std::string text = SpirvTools::Disassemble(t.Words);
    EXPECT_NE(text.find("OpEntryPoint GLCompute"), std::string::npos);
    // Indices and attributes come from texel buffers, which are read by fetches, not from vertex
    // stage inputs.
    EXPECT_NE(text.find("OpImageFetch"), std::string::npos);
    // The streamed front() is evaluated only when the check fails, so an empty list is never
    // dereferenced.
    EXPECT_TRUE(t.Messages.empty()) << t.Messages.front();
}

TEST(StagesAsComputeModules, AGeometryShaderEmittingAStripBecomesAValidComputeModule) {
    ProgramHeaderBuilder h;
    h.Stage = ShaderStage::Geometry;
    h.OutputTopology = OutputTopology::TriangleStrip;
    h.MaxOutputVertexCount = 4;
    h.ThreadsPerInputPrimitive = 2;
    MaxwellAssembler a;
    for (int v = 0; v < 3; v++) {
        a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", v}});
        // Turns the vertex number in r8 into the handle in r9 that both loads below take as their
        // last argument, so each pass reads its own input vertex.
        a.Emit(InstForm::Isberd, {{"Rd", 9}, {"Ra", 8}});
        Load(a, 0, 0x70, 4, 9);
        Load(a, 4, 0x80, 4, 9);
        Store(a, 0, 0x70, 4);
        Store(a, 4, 0x80, 4);
        // The cut comes with the third emit only: three vertices and one restart, within the
        // maximum of 4 vertices.
        a.Emit(InstForm::OutR, {{"Rd", 10}, {"Ra", 10}, {"Rb", RZ}, {"Emit", 1}, {"Cut", v == 2}});
    }
    Translated t = Translate(h, a, [](TestAccessor& accessor) {
        GpuGraphicsState state;
        // Triangles give each primitive three input vertices, which keeps v = 0 to 2 in range.
        state.Topology = InputTopology::Triangles;
        accessor.GraphicsState = state;
    });
    std::string text = SpirvTools::Disassemble(t.Words);
    EXPECT_NE(text.find("OpEntryPoint GLCompute"), std::string::npos);
    // Emits and cuts must have become buffer writes, since these two instructions are valid only
    // in a geometry entry point.
    EXPECT_EQ(text.find("OpEmitVertex"), std::string::npos);
    EXPECT_EQ(text.find("OpEndPrimitive"), std::string::npos);
}

} // namespace
