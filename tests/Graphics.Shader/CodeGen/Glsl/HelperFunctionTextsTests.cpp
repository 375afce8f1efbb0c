/*
 * Checks the GLSL helper functions that are stored as texts: their layout, the error for an
 * unknown path, and whether they compile. The table of cases drives both the layout test and the
 * compile test, so a helper added to it is covered by both. The compile test fills in the subgroup
 * placeholder itself, because the stored text keeps it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/HelperFunctionTexts.h"
#include "Graphics.Shader/GlslCompiler.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::CodeGen::Glsl;

// The use is a statement that declares r from a call of the helper; the compile test then writes
// float(r) to a buffer, so r must be a type that float() accepts.
struct HelperCase {
    std::string_view path;
    const char* firstLine;
    const char* use;
};

const HelperCase Helpers[] = {
    {HelperFunctionTexts::MultiplyHighS32, "int Helper_MultiplyHighS32(int x, int y)",
     "int r = Helper_MultiplyHighS32(int(gl_LocalInvocationIndex), -7);"},
    {HelperFunctionTexts::MultiplyHighU32, "uint Helper_MultiplyHighU32(uint x, uint y)",
     "uint r = Helper_MultiplyHighU32(gl_LocalInvocationIndex, 0xFFFFFFFFu);"},
    {HelperFunctionTexts::SwizzleAdd, "float Helper_SwizzleAdd(float x, float y, int mask)",
     "float r = Helper_SwizzleAdd(1.0, 2.0, 0x1B);"},
};

// The piece after the last line feed is kept even when it is empty: "a\n" gives "a" and "". A
// stored text with a final line feed would thus end in an empty line and not in "}".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST(GlslHelperFunctionTexts, StoredTextsAreWholeFunctionsWithoutFinalLineFeed) {
    for (const HelperCase& helper : Helpers) {
        SCOPED_TRACE(helper.path);
        std::string text = HelperFunctionTexts::Read(helper.path);
        std::vector<std::string> lines = Lines(text);
        // Stops the test on a mismatch, since the checks below index into the lines. Seven lines
        // are the signature, two braces and four lines of body.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines.front(), helper.firstLine);
        EXPECT_EQ(lines[1], "{");
        EXPECT_EQ(lines.back(), "}");
        // Covers indexes 2 to 5, the body between the braces.
        for (size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("    ")) << lines[i];
        EXPECT_EQ(text.find('\r'), std::string::npos);
        // The same text is reachable by the container-qualified path.
        EXPECT_EQ(HelperFunctionTexts::Read("Ferrow.Graphics.Shader/" + std::string(helper.path)), text);
    }
    // Reading must hand the placeholder on untouched, as its replacement is left to the user of
    // the text.
    EXPECT_NE(HelperFunctionTexts::Read(HelperFunctionTexts::SwizzleAdd).find("$SUBGROUP_INVOCATION$"),
              std::string::npos);
}

TEST(GlslHelperFunctionTexts, MissingTextNamesThePath) {
    try {
        HelperFunctionTexts::Read("CodeGen/Glsl/HelperFunctions/Nothing.glsl");
        FAIL() << "no exception";
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_NE(std::string(e.what()).find("\"CodeGen/Glsl/HelperFunctions/Nothing.glsl\""), std::string::npos)
            << e.what();
    }
}

TEST(GlslHelperFunctionTexts, CompileInAComputeShader) {
    if (!GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis missing";
    for (const HelperCase& helper : Helpers) {
        SCOPED_TRACE(helper.path);
        std::string text = HelperFunctionTexts::Read(helper.path);
        // The placeholder is 21 characters long. The replacement does not contain it, so the
        // search ends once the last one is gone.
        for (size_t at; (at = text.find("$SUBGROUP_INVOCATION$")) != std::string::npos;) {
            text.replace(at, 21, "gl_SubgroupInvocationID");
        }
        // The extension is what makes gl_SubgroupInvocationID known to the compiler.
        std::string source =
            "#version 450\n#extension GL_KHR_shader_subgroup_basic : enable\n"
            "layout(local_size_x = 8) in;\nlayout(std430, binding = 0) buffer Out { float v[]; };\n" +
            text + "\n\nvoid main()\n{\n    " + helper.use + "\n    v[gl_LocalInvocationIndex] = float(r);\n}\n";
        GlslCompileResult result = CompileGlsl(source, "comp");
        EXPECT_TRUE(result.Ok) << result.Log << "\n" << source;
    }
}

} // namespace
} // namespace Ferrow::Tests
