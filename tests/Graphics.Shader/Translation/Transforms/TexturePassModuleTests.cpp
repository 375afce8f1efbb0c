// Whole translations of the texture pass's cases: each module must be valid SPIR-V.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Graphics.Shader/Translation/HandWrittenShader.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Translation;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::TextureFlags;
using IntermediateRepresentation::TextureOperation;
using F = FlatProgram;

using TexturePassModuleTests = HandWrittenShader;

// A table of shaders, each with one texture access that may need rewriting, is built and validated
// in a loop. The cases vary stage, sampler type and flags, since these decide the rewrite. The
// checks end at module validity; the exact instructions are compared in the tests on hand-built
// IR.
TEST_F(TexturePassModuleTests, EveryRewrittenAccessMakesAValidModule) {
    const SamplerType t2d = SamplerType::Texture2D;
    struct Case {
        const char* name;
        ShaderStage stage;
        // 0 leaves gather coordinates unmoved; the two bias cases use 2 and 3.
        int32_t gatherBiasPrecision;
        // Takes the fixture as an argument and runs after Start(), so its reads and instructions
        // go into the shader just started.
        std::function<void(TexturePassModuleTests&)> build;
    };
    // These three read values at run time, so they can't be folded to constants, which the
    // variable-offset cases depend on.
    auto x = [](TexturePassModuleTests& t) { return t.Read(1, 0); };
    auto y = [](TexturePassModuleTests& t) { return t.Read(2, 1); };
    auto o = [](TexturePassModuleTests& t) { return t.Read(3, 2); };
    const std::vector<Case> cases{
        {"fragment texel fetch with a variable offset", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             // Sources are x, y, level, then the two offsets. One variable offset is enough to
             // make the pair variable. The mask 0xF asks for four components, which matches the
             // four results.
             t.Texture(Instruction::TextureSample, t2d,
                       TextureFlags::IntCoords | TextureFlags::LodLevel | TextureFlags::Offset, 0xF, 4,
                       {x(t), y(t), F::C(0), o(t), F::C(1)});
         }},
        {"compute texel fetch", ShaderStage::Compute, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::IntCoords | TextureFlags::LodLevel, 0x3, 2,
                       {x(t), y(t), F::C(0)});
         }},
        {"multisample fetch with a variable offset", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             // For a multisample texture the sample index takes the place that a level has in the
             // fetch above.
             t.Texture(Instruction::TextureSample, t2d | SamplerType::Multisample,
                       TextureFlags::IntCoords | TextureFlags::Offset, 0x1, 1, {x(t), y(t), F::C(1), o(t), F::C(1)});
         }},
        {"image load", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             // The image is bound by hand because its binding must be requested for ImageLoad with
             // a real format, and the operation must then carry the same format.
             int32_t image = t.resources
                                 ->GetTextureOrImageBinding(Instruction::ImageLoad, t2d, TextureFormat::R32Float,
                                                            TextureFlags::None, 2, 8)
                                 .Binding;
             F::Operand* dest = F::R(20);
             t.main.Ops.push_back(Common::Arena::Current().New<TextureOperation>(
                 Instruction::ImageLoad, t2d, TextureFormat::R32Float, TextureFlags::None, 0, image, 1,
                 std::vector<F::Operand*>{dest}, std::vector<F::Operand*>{x(t), y(t)}));
             // Writes the loaded register out, so that the load has a reader.
             t.Write(0, dest);
         }},
        {"size query", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureQuerySize, t2d, TextureFlags::None, 1, 1, {x(t)});
         }},
        {"gather with a bias", ShaderStage::Fragment, 2,
         [&](TexturePassModuleTests& t) {
             // The last source names the gathered component, here 1.
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::Gather, 0xF, 4, {x(t), y(t), F::C(1)});
         }},
        {"cube gather with a bias", ShaderStage::Compute, 3,
         [&](TexturePassModuleTests& t) {
             // A cube has three coordinates before the component.
             t.Texture(Instruction::TextureSample, SamplerType::TextureCube, TextureFlags::Gather, 0x3, 2,
                       {x(t), y(t), o(t), F::C(0)});
         }},
        {"gather with four variable offsets", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             std::vector<F::Operand*> sources{x(t), y(t)};
             // Eight numbers form four (x, y) pairs: (-4, -3), (-2, -1), (0, o), (2, 3). The
             // variable one lies in pair 2, which the mask 0b0101 requests along with pair 0.
             for (int32_t i = 0; i < 8; i++) sources.push_back(i == 5 ? o(t) : F::C(i - 4));
             sources.push_back(F::C(2));
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::Gather | TextureFlags::Offsets, 0b0101, 2,
                       sources);
         }},
        {"depth gather with four variable offsets", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             // A shadow gather has the reference value after the coordinates and no component at
             // the end, so the offsets are the last sources.
             std::vector<F::Operand*> sources{x(t), y(t), o(t)};
             for (int32_t i = 0; i < 8; i++) sources.push_back(i == 5 ? o(t) : F::C(i - 4));
             t.Texture(Instruction::TextureSample, t2d | SamplerType::Shadow,
                       TextureFlags::Gather | TextureFlags::Offsets, 0xF, 4, sources);
         }},
        {"fragment sample with a variable offset", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::Offset, 0xF, 4, {x(t), y(t), o(t), F::C(-1)});
         }},
        {"vertex sample at a level with a variable offset", ShaderStage::Vertex, 0,
         [&](TexturePassModuleTests& t) {
             // The level precedes the offsets.
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::Offset | TextureFlags::LodLevel, 0x1, 1,
                       {x(t), y(t), x(t), o(t), F::C(2)});
         }},
        {"compute sample of an array with a bias and a variable offset", ShaderStage::Compute, 0,
         [&](TexturePassModuleTests& t) {
             // The third source is the array layer, which gets no offset: two offsets follow for x
             // and y. Unlike a level, the bias comes after them.
             t.Texture(Instruction::TextureSample, t2d | SamplerType::Array,
                       TextureFlags::Offset | TextureFlags::LodBias, 0x1, 1, {x(t), y(t), o(t), o(t), F::C(2), x(t)});
         }},
    };
    for (const Case& c : cases) {
        Start(c.stage);
        // Set for each case, so the precision of a gather case can't carry over into the next one.
        accessor.Host.GatherBiasPrecision = c.gatherBiasPrecision;
        c.build(*this);
        // The case name goes along so that a failure can be traced to its entry in the table.
        Validate(c.name);
        // Released before the next Start(), so the scopes of two cases don't overlap.
        scope.reset();
    }
}

} // namespace
} // namespace Ferrow::Tests
