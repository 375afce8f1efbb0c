// Texture reads the GLSL target once wrote as text glslang rejects: a bias outside fragment
// shaders, the third size axis of a cube, a 3D array texture and the implicit level outside
// fragments. Each program either compiles with glslangValidator in its stage or fails to
// translate with NotSupportedException.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "ComputeCase.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Graphics.Shader/GlslCompiler.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "GraphicsPrograms.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/TestAccessor.h"

namespace {

namespace Shader = Ferrow::Graphics::Shader;
using BremXlateTests::StoreAttribute;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using Shader::ShaderStage;
using Shader::Decoders::InstForm;
using Shader::Decoders::TexDim;
using Shader::Translation::TargetLanguage;
using Shader::Translation::TranslationFlags;

// Each case emits a few texture instructions for one stage; Translate adds what that stage needs
// to use the result, then returns the GLSL. The test either compiles that text in the case's stage
// or, for a refused case, expects the translation itself to throw. The texture results are meant
// to end in R0 to R3, which Translate sends to the position or leaves as the colour. Nothing is
// run on a device.
constexpr int RZ = 255;
const int Handle = BremXlateTests::Code::TextureHandle(0);
// TEX level modes: the implicit level, and a bias from the second register.
constexpr int Implicit = 0;
constexpr int Bias = 2;

struct Case {
    std::string Label;
    ShaderStage Stage;
    std::function<void(MaxwellAssembler&)> Code;
    // True when Translate must throw NotSupportedException; no GLSL is compiled for such a case.
    bool Refused;
    // The type the caller gives the texture, which size queries go by.
    Shader::SamplerType JobType = Shader::SamplerType::Texture2D;
};

// Any stage other than vertex and geometry is taken as a fragment shader, which is enough for the
// stages used here.
std::string Extension(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex: return "vert";
    case ShaderStage::Geometry: return "geom";
    default: return "frag";
    }
}

std::string Translate(const Case& c) {
    MaxwellAssembler a;
    c.Code(a);
    // Vertex and geometry outputs keep R0..R3 live as the position; a fragment's are its colour.
    if (c.Stage != ShaderStage::Fragment) StoreAttribute(a, 0, 0x70, 4);
    // Emitting a vertex takes the outputs as they stand, so this follows the position store. One
    // vertex is emitted, matching the maximum of 1 in the header.
    if (c.Stage == ShaderStage::Geometry) a.Emit(InstForm::OutR, {{"Rd", 0}, {"Ra", 0}, {"Rb", RZ}, {"Emit", true}});
    a.Emit(InstForm::Exit);
    ProgramHeaderBuilder header;
    header.Stage = c.Stage;
    // 0xF enables the four components of one colour target; the other stages have none.
    header.OmapTargets = c.Stage == ShaderStage::Fragment ? 0xF : 0;
    header.MaxOutputVertexCount = 1;
    TestAccessor accessor(header.Prepend(a.Finish()));
    // Must be set before decoding, since a size query does not name the texture's dimension in its
    // instruction.
    accessor.DefaultSamplerType = c.JobType;
    Shader::Translation::TranslationOptions options(TargetLanguage::Glsl, 1, TranslationFlags::None);
    auto context = Shader::Translation::Translator::DecodeShader(0, accessor, options);
    return context->Translate(false).GlslCode();
}

// Coordinates start at R4 and the operands of the level mode at R8. The full mask writes four
// registers from rd, so the default fills R0 to R3.
void Tex(MaxwellAssembler& a, TexDim dim, int lod, int rd = 0) {
    a.Emit(InstForm::Tex,
           {{"Dim", dim}, {"Ra", 4}, {"Rb", 8}, {"Rd", rd}, {"WMask", 15}, {"Handle", Handle}, {"Lod", lod}});
}

TEST(GlslStageTextTest, TextureReadsCompileInTheirStageOrAreRefused) {
    if (!Ferrow::Tests::GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is missing";

    const std::vector<Case> cases = {
        {"bias in a vertex shader", ShaderStage::Vertex, [](MaxwellAssembler& a) { Tex(a, TexDim::_2d, Bias); }, false},
        {"bias and offset in a geometry shader", ShaderStage::Geometry,
         [](MaxwellAssembler& a) {
             // Written out because Tex has no parameter for the offset flag.
             a.Emit(InstForm::Tex, {{"Dim", TexDim::_2d},
                                    {"Ra", 4},
                                    {"Rb", 8},
                                    {"Rd", 0},
                                    {"WMask", 15},
                                    {"Handle", Handle},
                                    {"Lod", Bias},
                                    {"Aoffi", true}});
         },
         false},
        {"bias in a fragment shader", ShaderStage::Fragment, [](MaxwellAssembler& a) { Tex(a, TexDim::_2d, Bias); },
         false},
        {"implicit level in a vertex shader", ShaderStage::Vertex,
         [](MaxwellAssembler& a) { Tex(a, TexDim::Cube, Implicit); }, false},
        {"every size axis of a cube", ShaderStage::Vertex,
         [](MaxwellAssembler& a) {
             // The read goes to R4 to R7 so that it leaves R0 to R2 to the query. Mask 7 asks for
             // three components, the last being the axis a cube's size does not have in GLSL.
             Tex(a, TexDim::Cube, Implicit, 4);
             a.Emit(InstForm::Txq, {{"Ra", RZ}, {"Rd", 0}, {"Query", 1}, {"WMask", 7}, {"Handle", Handle}});
         },
         false, Shader::SamplerType::TextureCube},
        {"3D array", ShaderStage::Fragment, [](MaxwellAssembler& a) { Tex(a, TexDim::Array3d, Implicit); }, true},
        {"level query in a vertex shader", ShaderStage::Vertex,
         [](MaxwellAssembler& a) {
             // GLSL offers this query only in fragment shaders, where derivatives exist, so in a
             // vertex shader a refusal is expected.
             a.Emit(InstForm::Tmml,
                    {{"Dim", TexDim::_2d}, {"Ra", 4}, {"Rb", RZ}, {"Rd", 0}, {"WMask", 3}, {"Handle", Handle}});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        if (c.Refused) {
            // An exception of another type fails the check too, as does a translation that
            // succeeds.
            EXPECT_THROW(Translate(c), Ferrow::Common::NotSupportedException);
            continue;
        }
        std::string source = Translate(c);
        Ferrow::Tests::GlslCompileResult compiled = Ferrow::Tests::CompileGlsl(source, Extension(c.Stage));
        EXPECT_TRUE(compiled.Ok) << compiled.Log << "\n" << source;
    }
}

} // namespace
