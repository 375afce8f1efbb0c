// Texture sampling, queries and storage images: the image instructions and the order of their
// operands for each combination of flags and texture types, checked by spirv-val.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/TextureDefinition.h"
#include "StructuredProgramBuilder.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using I = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::TextureFlags;
using StructuredIr::AstTextureOperation;
using Translation::AggregateType;
using Translation::ShaderDefinitions;
using Sources = std::function<std::vector<B::IAstNode*>(B&)>;

constexpr SamplerType T2D = SamplerType::Texture2D;
constexpr SamplerType Arr = SamplerType::Array;
constexpr SamplerType Shadow = SamplerType::Shadow;
constexpr SamplerType Ms = SamplerType::Multisample;

ShaderDefinitions Definitions(ShaderStage stage) {
    // Compute has its own constructor; the graphics stages need a state, and a zeroed one is
    // enough for the fragment programs here. Tests choose Fragment when they need an implicit
    // level of detail, which depends on derivatives between neighbouring pixels.
    if (stage == ShaderStage::Compute) return B::ComputeDefinitions(1);
    GpuGraphicsState state{};
    return ShaderDefinitions(stage, state, false, 1, OutputTopology::PointList, 0, {}, 0xff, false, false, true, 0,
                             std::nullopt);
}

void AddTexture(B& b, SamplerType type, int32_t binding, bool separate = false) {
    TextureDefinition definition;
    definition.Name = "tex" + std::to_string(binding);
    definition.Binding = binding;
    definition.Type = type;
    definition.Separate = separate;
    b.Properties.AddOrUpdateTexture(definition);
}

void AddImage(B& b, SamplerType type, TextureFormat format, int32_t binding) {
    TextureDefinition definition;
    definition.Name = "img" + std::to_string(binding);
    definition.Binding = binding;
    definition.Type = type;
    definition.Format = format;
    definition.Flags = TextureUsageFlags::ImageStore;
    b.Properties.AddOrUpdateImage(definition);
}

AstTextureOperation* Tex(B& b, I inst, SamplerType type, TextureFlags flags, int32_t index,
                         std::vector<B::IAstNode*> sources, TextureFormat format = TextureFormat::Unknown,
                         int32_t binding = 0) {
    return b.Arena.New<AstTextureOperation>(inst, type, format, flags, 0, binding, -1, -1, index, sources);
}

// The program assigns the operation's value to a local, so its result is used.
std::string Generate(B& b, B::AstOperation* operation, AggregateType type) {
    // The assignment goes at the end of the main block, so a test with several operations appends
    // the others before it calls this. The local's type has to be that of the operation's result,
    // a vector when the index asks for several components.
    b.Append(b.Main(), b.Assign(b.Local(type), operation));
    return ValidModule(b);
}

// The sources are a function because nodes live in the arena of a builder, and the table is made
// before the builder of any case exists.
struct SampleCase {
    const char* name;
    ShaderStage stage;
    SamplerType type;
    TextureFlags flags;
    Sources sources;
    // The sample instruction from its opcode to the end of the line.
    const char* expected;
};

// Coordinates, levels, biases, references and gradients are floats; layers, offsets, sample
// numbers, gather components and the coordinates and levels of fetches are integers. The operand
// itself does not record which was meant.
B::IAstNode* F(B& b, float value) { return b.ConstF(value); }
B::IAstNode* S(B& b, int32_t value) { return b.Const(value); }

// Each case builds a program with one texture operation and searches the disassembly for its
// instruction. The closing $ matches at the end of a line in multiline mode, so an operand too
// many fails the case, while %\w+ leaves ids such as the sampled image and the coordinates open.
// The sources stand in a fixed order, with those a case does not use left out: coordinates, layer,
// reference, level or bias, offsets, gather component.
TEST(TextureGenerators, SampleOperandsFollowTheFlagsInMaskOrder) {
    const TextureFlags lod = TextureFlags::LodLevel;
    const SampleCase cases[] = {
        {"implicit in fragment", ShaderStage::Fragment, T2D, TextureFlags::None,
         [](B& b) {
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f)};
         },
         R"(OpImageSampleImplicitLod %v4float %\w+ %\w+ None$)"},
        {"implicit in compute is level 0", ShaderStage::Compute, T2D, TextureFlags::None,
         [](B& b) {
             // The sources are those of the fragment case, but compute has no derivatives here, so
             // the generator has to name level 0.
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f)};
         },
         R"(OpImageSampleExplicitLod %v4float %\w+ %\w+ Lod %float_0$)"},
        {"bias in compute becomes the level", ShaderStage::Compute, T2D, TextureFlags::LodBias,
         [](B& b) {
             // With level 0 as the base, a bias of 1.5 amounts to level 0 + 1.5, which is passed
             // as Lod. In the fragment case after this one there is an implicit level to add to,
             // and the same sources stay a Bias.
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), F(b, 1.5f)};
         },
         R"(OpImageSampleExplicitLod %v4float %\w+ %\w+ Lod %float_1_5$)"},
        {"bias in fragment", ShaderStage::Fragment, T2D, TextureFlags::LodBias,
         [](B& b) {
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), F(b, 1.5f)};
         },
         R"(OpImageSampleImplicitLod %v4float %\w+ %\w+ Bias %float_1_5$)"},
        {"explicit level and offset", ShaderStage::Compute, T2D, lod | TextureFlags::Offset,
         [](B& b) {
             // Level 2 comes first, then the offset pair (1, -2). Both offsets are constants, so
             // they become a ConstOffset, and its value follows that of Lod because image operands
             // are written in the order of their mask bits.
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), F(b, 2.0f), S(b, 1), S(b, -2)};
         },
         R"(OpImageSampleExplicitLod %v4float %\w+ %\w+ Lod\|ConstOffset %float_2 %\w+$)"},
        {"variable offset of a gather", ShaderStage::Compute, T2D, TextureFlags::Gather | TextureFlags::Offset,
         [](B& b) {
             // The x offset is the global id, which is not a constant, so ConstOffset is out.
             // Vulkan 1.1 allows the Offset operand for gathers but not for fetches, which is why
             // the fetch case that follows moves its coordinates and expects no offset operand.
             // The last source, 0, is the gathered component.
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), b.GlobalIdX(), S(b, 1), S(b, 0)};
         },
         R"(OpImageGather %v4float %\w+ %\w+ %int_0 Offset %\w+$)"},
        {"variable offset of a fetch moves the coordinates", ShaderStage::Compute, T2D | Arr,
         TextureFlags::IntCoords | lod | TextureFlags::Offset,
         [](B& b) { return std::vector<B::IAstNode*>{S(b, 3), S(b, 4), S(b, 5), S(b, 1), b.GlobalIdX(), S(b, 2)}; },
         R"(OpImageFetch %v4float %\w+ %\w+ Lod %int_1$)"},
        {"gradients", ShaderStage::Compute, T2D, TextureFlags::Derivatives,
         [](B& b) { return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), F(b, 1), F(b, 0), F(b, 0), F(b, 1)}; },
         R"(OpImageSampleExplicitLod %v4float %\w+ %\w+ Grad %\w+ %\w+$)"},
        {"fetch with level", ShaderStage::Compute, T2D | Arr, TextureFlags::IntCoords | lod,
         [](B& b) {
             return std::vector<B::IAstNode*>{S(b, 3), S(b, 4), S(b, 5), S(b, 1)};
         },
         R"(OpImageFetch %v4float %\w+ %\w+ Lod %int_1$)"},
        {"multisample fetch reads only the sample", ShaderStage::Compute, T2D | Ms, TextureFlags::IntCoords | lod,
         [](B& b) {
             // The flags ask for a level, but a multisampled image has just one, so the third
             // source is the sample number and no Lod is expected.
             return std::vector<B::IAstNode*>{S(b, 3), S(b, 4), S(b, 2)};
         },
         R"(OpImageFetch %v4float %\w+ %\w+ Sample %int_2$)"},
        {"gather with component", ShaderStage::Compute, T2D, TextureFlags::Gather,
         [](B& b) {
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), S(b, 2)};
         },
         R"(OpImageGather %v4float %\w+ %\w+ %int_2 None$)"},
        {"gather with four offsets", ShaderStage::Compute, T2D, TextureFlags::Gather | TextureFlags::Offsets,
         [](B& b) {
             // The eight numbers are four pairs, (1, 0), (0, 1), (-1, 0) and (0, -1), one for each
             // texel of the gather; component 3 follows. ConstOffsets needs constants, so all of
             // them are.
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), S(b, 1), S(b, 0),  S(b, 0), S(b, 1),
                                              S(b, -1),    S(b, 0),     S(b, 0), S(b, -1), S(b, 3)};
         },
         R"(OpImageGather %v4float %\w+ %\w+ %int_3 ConstOffsets %\w+$)"},
        {"depth-compare gather", ShaderStage::Compute, T2D | Shadow, TextureFlags::Gather,
         [](B& b) {
             // The third source is the reference, not a component: a depth gather has no component
             // to choose.
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), F(b, 0.5f)};
         },
         R"(OpImageDrefGather %v4float %\w+ %\w+ %float_0_5 None$)"},
        {"depth compare in fragment", ShaderStage::Fragment, T2D | Shadow, TextureFlags::None,
         [](B& b) {
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), F(b, 0.5f)};
         },
         R"(OpImageSampleDrefImplicitLod %float %\w+ %\w+ %float_0_5 None$)"},
        {"depth compare with level and offset", ShaderStage::Compute, T2D | Shadow, lod | TextureFlags::Offset,
         [](B& b) {
             return std::vector<B::IAstNode*>{F(b, 0.25f), F(b, 0.75f), F(b, 0.5f), F(b, 1), S(b, 1), S(b, 1)};
         },
         R"(OpImageSampleDrefExplicitLod %float %\w+ %\w+ %float_0_5 Lod\|ConstOffset %float_1 %\w+$)"},
        {"cube array", ShaderStage::Compute, SamplerType::TextureCube | Arr, lod,
         [](B& b) {
             return std::vector<B::IAstNode*>{F(b, 1), F(b, 0), F(b, 0), S(b, 2), F(b, 0)};
         },
         R"(OpImageSampleExplicitLod %v4float %\w+ %\w+ Lod %float_0$)"},
        {"1D", ShaderStage::Compute, SamplerType::Texture1D, lod,
         [](B& b) {
             return std::vector<B::IAstNode*>{F(b, 0.5f), F(b, 3)};
         },
         R"(OpImageSampleExplicitLod %v4float %\w+ %\w+ Lod %float_3$)"},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        B b(Definitions(c.stage));
        b.AddFunction();
        AddTexture(b, c.type, 0);
        // A sample returns four components, of which index 1 takes the first with an extract. A
        // plain depth compare returns one float and has nothing to extract, but a depth gather
        // compares four texels and is a vector again.
        bool vector = !Common::HasFlag(c.type, Shadow) || Common::HasFlag(c.flags, TextureFlags::Gather);
        AstTextureOperation* op = Tex(b, I::TextureSample, c.type, c.flags, 1, c.sources(b));
        std::string text = Generate(b, op, AggregateType::FP32);
        EXPECT_TRUE(std::regex_search(text, std::regex(c.expected, std::regex::multiline))) << text;
        // A plain depth compare is a scalar and never swizzled.
        EXPECT_EQ(text.find("OpCompositeExtract %float") != std::string::npos, vector) << text;
    }
}

TEST(TextureGenerators, ArrayLayerIsAnIntegerConvertedForFloatCoordinates) {
    B b(Definitions(ShaderStage::Compute));
    b.AddFunction();
    AddTexture(b, T2D | Arr, 0);
    std::vector<B::IAstNode*> sources{b.ConstF(0.5f), b.ConstF(0.5f), b.Const(3), b.ConstF(0)};
    std::string text =
        Generate(b, Tex(b, I::TextureSample, T2D | Arr, TextureFlags::LodLevel, 1, sources), AggregateType::FP32);
    // The layer 3 is converted since SPIR-V takes the coordinates of a sample as one float vector.
    // With u, v and the layer that vector has three components, hence the v3bool of the NaN test.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(OpConvertSToF %float %int_3)"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(OpIsNan %v3bool)"))) << text;
}

TEST(TextureGenerators, ArrayDepthReferenceIsRoundedToSixteenBits) {
    for (bool array : {false, true}) {
        SamplerType type = array ? T2D | Arr | Shadow : T2D | Shadow;
        B b(Definitions(ShaderStage::Fragment));
        b.AddFunction();
        AddTexture(b, type, 0);
        std::vector<B::IAstNode*> sources{b.ConstF(0.5f), b.ConstF(0.5f)};
        if (array) sources.push_back(b.Const(1));
        sources.push_back(b.ConstF(0.25f));
        sources.push_back(b.ConstF(0));
        std::string text =
            Generate(b, Tex(b, I::TextureSample, type, TextureFlags::LodLevel, 1, sources), AggregateType::FP32);
        // FClamp appears when the array variant processes the reference; the sample then uses the
        // computed value, so the constant 0.25 must not be its direct operand. Without an array
        // the constant is passed on as it is. The space that ends the pattern keeps it from
        // matching a longer constant name.
        EXPECT_EQ(text.find("FClamp") != std::string::npos, array) << text;
        EXPECT_EQ(std::regex_search(text, std::regex(R"(OpImageSampleDrefExplicitLod %float %\w+ %\w+ %float_0_25 )")),
                  !array)
            << text;
    }
}

// Here the index is the number of one component: 0 and 1 for width and height, 2 for depth or
// layers, 3 for the level count. It is not a mask as in samples.
struct QueryCase {
    const char* name;
    SamplerType type;
    int32_t index;
    int32_t sourceCount;
    const char* expected;
};

TEST(TextureGenerators, SizeQueriesPickTheComponentOfTheirShape) {
    // The patterns with an extract run over the line break, so it must be on the line right after
    // the query. Multisample and buffer images have a single level and use OpImageQuerySize, which
    // takes no level. A buffer's size is a plain int, so there is nothing to extract.
    const QueryCase cases[] = {
        {"2D width", T2D, 0, 1, R"(OpImageQuerySizeLod %v2int %\w+ %int_0\n.*OpCompositeExtract %int %\w+ 0)"},
        {"cube array layers", SamplerType::TextureCube | Arr, 2, 1,
         R"(OpImageQuerySizeLod %v3int %\w+ %int_0\n.*OpCompositeExtract %int %\w+ 2)"},
        {"levels", T2D, 3, 1, R"(OpImageQueryLevels %int %\w+)"},
        {"multisample reads no level", T2D | Ms, 1, 0, R"(OpImageQuerySize %v2int %\w+\n)"},
        {"buffer reads no level", SamplerType::TextureBuffer, 0, 0, R"(OpImageQuerySize %int %\w+\n)"},
        {"3D depth", SamplerType::Texture3D, 2, 1,
         R"(OpImageQuerySizeLod %v3int %\w+ %int_0\n.*OpCompositeExtract %int %\w+ 2)"},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        B b(Definitions(ShaderStage::Compute));
        b.AddFunction();
        AddTexture(b, c.type, 0);
        std::vector<B::IAstNode*> sources;
        for (int32_t i = 0; i < c.sourceCount; i++) sources.push_back(b.Const(0));
        std::string text =
            Generate(b, Tex(b, I::TextureQuerySize, c.type, TextureFlags::None, c.index, sources), AggregateType::S32);
        EXPECT_TRUE(std::regex_search(text, std::regex(c.expected))) << text;
    }
}

TEST(TextureGenerators, SamplesAndLevelOfDetailQueries) {
    {
        B b(Definitions(ShaderStage::Compute));
        b.AddFunction();
        AddTexture(b, T2D | Ms, 0);
        std::string text =
            Generate(b, Tex(b, I::TextureQuerySamples, T2D | Ms, TextureFlags::None, 0, {}), AggregateType::S32);
        EXPECT_TRUE(std::regex_search(text, std::regex(R"(OpImageQuerySamples %int %\w+)"))) << text;
    }
    {
        // OpImageQueryLod derives its answer from neighbouring pixels, so this part needs a
        // fragment shader. Index 1 is expected to extract component 1, which shows that it is a
        // component number here and no mask.
        B b(Definitions(ShaderStage::Fragment));
        b.AddFunction();
        AddTexture(b, T2D | Arr, 0);
        // The layer is not a source of the query.
        std::string text =
            Generate(b, Tex(b, I::Lod, T2D | Arr, TextureFlags::None, 1, {b.ConstF(0.5f), b.ConstF(0.25f)}),
                     AggregateType::FP32);
        EXPECT_TRUE(std::regex_search(
            text, std::regex(R"(OpImageQueryLod %v2float %\w+ %\w+\n.*OpCompositeExtract %float %\w+ 1)")))
            << text;
    }
}

TEST(TextureGenerators, MalformedOperationsThrow) {
    struct Case {
        const char* name;
        I inst;
        SamplerType type;
        int32_t index;
        int32_t sources;
        int32_t binding;
    };
    // Only binding 0 is declared, so binding 5 is missing; a 2D coordinate takes two sources, so
    // one is too few; and the last component a size query knows is 3, so 4 is past the end.
    const Case cases[] = {
        {"missing texture", I::TextureSample, T2D, 1, 2, 5},
        {"too few coordinates", I::TextureSample, T2D, 1, 1, 0},
        {"size component past the level count", I::TextureQuerySize, T2D, 4, 1, 0},
        {"missing image", I::ImageLoad, T2D, 1, 2, 5},
        {"too few image coordinates", I::ImageStore, T2D, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b(Definitions(ShaderStage::Compute));
        b.AddFunction();
        AddTexture(b, c.type, 0);
        // Both kinds are declared at binding 0, so the cases that use this binding find their
        // target and fail on their sources or index instead.
        AddImage(b, c.type, TextureFormat::R32Uint, 0);
        std::vector<B::IAstNode*> sources;
        for (int32_t i = 0; i < c.sources; i++) sources.push_back(b.Const(0));
        b.Append(b.Main(), b.Assign(b.Local(AggregateType::S32), Tex(b, c.inst, c.type, TextureFlags::LodLevel, c.index,
                                                                     sources, TextureFormat::R32Uint, c.binding)));
        EXPECT_THROW(b.Generate(), Common::Exception);
    }
}

// A uniform texel buffer descriptor holds no sampler: a buffer texture is an image of its own,
// fetched from directly, whatever flags its type came with and however it is paired.
TEST(TextureGenerators, BufferTexturesAreImagesWithoutSampler) {
    struct Case {
        const char* name;
        SamplerType declared;
        I inst;
        int32_t index;
        bool separateSampler;
        const char* expected;
    };
    const SamplerType buffer = SamplerType::TextureBuffer;
    // A buffer has one level, so the level query becomes the constant 1 stored to the local, with
    // no query instruction.
    const Case cases[] = {
        {"fetch", buffer, I::TextureSample, 1, false, R"(OpImageFetch %v4float %\w+ %int_3 None\n)"},
        {"fetch with a separate sampler", buffer, I::TextureSample, 1, true,
         R"(OpImageFetch %v4float %\w+ %int_3 None\n)"},
        {"fetch from a buffer declared with a depth flag", buffer | Shadow, I::TextureSample, 1, false,
         R"(OpImageFetch %v4float %\w+ %int_3 None\n)"},
        {"size", buffer, I::TextureQuerySize, 0, false, R"(OpImageQuerySize %int %\w+\n)"},
        {"levels: the one a buffer has", buffer, I::TextureQuerySize, 3, false, R"(OpStore %\w+ %int_1\n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b(Definitions(ShaderStage::Compute));
        b.AddFunction();
        AddTexture(b, c.declared, 0);
        // A definition of type None is a sampler alone; the operation names its binding 1.
        if (c.separateSampler) AddTexture(b, SamplerType::None, 1);
        bool fetch = c.inst == I::TextureSample;
        // The node is made directly because Tex passes -1 for the sampler, meaning none. The
        // source 3 is the texel index of a fetch; the size queries get it as a level, and their
        // expected output has no trace of it.
        auto* op = b.Arena.New<AstTextureOperation>(
            c.inst, buffer, TextureFormat::Unknown, fetch ? TextureFlags::IntCoords : TextureFlags::None, 0, 0, 0,
            c.separateSampler ? 1 : -1, c.index, std::vector<B::IAstNode*>{b.Const(3)});
        std::string text = Generate(b, op, fetch ? AggregateType::FP32 : AggregateType::S32);
        EXPECT_TRUE(std::regex_search(text, std::regex(c.expected))) << text;
        // The three zeros are depth, arrayed and multisampled, and the 1 marks an image that is
        // sampled or fetched from rather than a storage image. The depth flag of one declaration
        // must not show up here.
        EXPECT_TRUE(std::regex_search(text, std::regex(R"(OpTypeImage %float Buffer 0 0 0 1 Unknown\n)"))) << text;
        // The space in "OpImage " keeps the pattern from matching OpImageFetch and its like.
        for (const char* absent : {"OpTypeSampledImage", "OpSampledImage", "OpImage ", "OpImageQueryLevels"}) {
            EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
        }
    }
}

// What Vulkan cannot do on a texel buffer ends the translation instead of making an invalid module.
TEST(TextureGenerators, OnlyBufferFetchesMeetBufferTextures) {
    struct Case {
        const char* name;
        SamplerType declared;
        I inst;
        SamplerType type;
        TextureFlags flags;
        int32_t sources;
    };
    const SamplerType buffer = SamplerType::TextureBuffer;
    // The declared type and the operation's type differ in the 2D rows, which tests both
    // directions of a mismatch. In the other rows they agree, and it is the kind of operation, or
    // the level it asks for, that a texel buffer does not support.
    const Case cases[] = {
        {"sample", buffer, I::TextureSample, buffer, TextureFlags::LodLevel, 2},
        {"fetch at a level", buffer, I::TextureSample, buffer, TextureFlags::IntCoords | TextureFlags::LodLevel, 2},
        {"2D fetch", buffer, I::TextureSample, T2D, TextureFlags::IntCoords, 2},
        {"level of detail", buffer, I::Lod, buffer, TextureFlags::None, 1},
        {"sample count", buffer, I::TextureQuerySamples, buffer, TextureFlags::None, 0},
        {"buffer fetch of a 2D texture", T2D, I::TextureSample, buffer, TextureFlags::IntCoords, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b(Definitions(ShaderStage::Compute));
        b.AddFunction();
        AddTexture(b, c.declared, 0);
        std::vector<B::IAstNode*> sources;
        for (int32_t i = 0; i < c.sources; i++) sources.push_back(b.Const(0));
        b.Append(b.Main(), b.Assign(b.Local(AggregateType::FP32), Tex(b, c.inst, c.type, c.flags, 0, sources)));
        EXPECT_THROW(b.Generate(), Common::InvalidOperationException);
    }
}

TEST(ImageGenerators, LoadStoreAndAtomicsByFormat) {
    struct Case {
        const char* name;
        I inst;
        TextureFormat format;
        TextureFlags flags;
        int32_t index;
        int32_t values;
        const char* expected;
    };
    // Index 5 is binary 101, so components 0 and 2 are loaded. The store pads its values 7 and 8
    // to (7, 8, 0, 0). The compare and swap gets 7 to compare and 8 to write, and expects 8 first
    // because SPIR-V puts the new value before the comparator. In the atomics %uint_1 is the
    // device scope and the %uint_0 after it asks for no memory ordering. Increment has no operand
    // for its value 7.
    const Case cases[] = {
        {"load picks components 0 and 2", I::ImageLoad, TextureFormat::R32G32B32A32Uint, TextureFlags::None, 5, 0,
         R"(OpImageRead %v4uint %\w+ %\w+ None\n.*OpVectorShuffle %v2uint %\w+ %\w+ 0 2)"},
        {"store fills missing components with zero", I::ImageStore, TextureFormat::R32G32B32A32Sint, TextureFlags::None,
         0, 2, R"(OpCompositeConstruct %v4int %int_7 %int_8 %int_0 %int_0\n\s*OpImageWrite %\w+ %\w+ %\w+ None\n)"},
        {"signed minimum", I::ImageAtomic, TextureFormat::R32Sint, TextureFlags::Minimum, 1, 1,
         R"(OpImageTexelPointer %_ptr_Image_int %\w+ %\w+ %uint_0\n.*OpAtomicSMin %int %\w+ %uint_1 %uint_0 %int_7)"},
        {"unsigned minimum", I::ImageAtomic, TextureFormat::R32Uint, TextureFlags::Minimum, 1, 1,
         R"(OpAtomicUMin %uint %\w+ %uint_1 %uint_0 %uint_7)"},
        {"compare and swap passes the value first", I::ImageAtomic, TextureFormat::R32Uint, TextureFlags::CAS, 1, 2,
         R"(OpAtomicCompareExchange %uint %\w+ %uint_1 %uint_0 %uint_0 %uint_8 %uint_7)"},
        {"increment", I::ImageAtomic, TextureFormat::R32Uint, TextureFlags::Increment, 1, 1,
         R"(OpAtomicIIncrement %uint %\w+ %uint_1 %uint_0\n)"},
        {"add", I::ImageAtomic, TextureFormat::R32Uint, TextureFlags::Add, 1, 1,
         R"(OpAtomicIAdd %uint %\w+ %uint_1 %uint_0 %uint_7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        B b(Definitions(ShaderStage::Compute));
        b.AddFunction();
        AddImage(b, T2D, c.format, 0);
        std::vector<B::IAstNode*> sources{b.Const(1), b.Const(2)};
        for (int32_t i = 0; i < c.values; i++) sources.push_back(b.Const(7 + i));
        AstTextureOperation* op = Tex(b, c.inst, T2D, c.flags, c.index, sources, c.format);
        std::string text;
        // A store has no result to assign, so it goes into the block as it is. The others are
        // assigned to a local whose type follows from the format and the index, two unsigned
        // integers for index 5.
        if (c.inst == I::ImageStore) {
            b.Append(b.Main(), op);
            text = ValidModule(b);
        } else {
            AggregateType component = TextureFormatExtensions::GetComponentType(c.format);
            text = Generate(b, op, op->GetVectorType(component));
        }
        EXPECT_TRUE(std::regex_search(text, std::regex(c.expected))) << text;
    }
}

// A buffer image is a storage texel buffer: one coordinate, no layers or samples.
TEST(ImageGenerators, BufferImagesLoadStoreAndAddWithOneCoordinate) {
    const SamplerType buffer = SamplerType::TextureBuffer;
    B b(Definitions(ShaderStage::Compute));
    b.AddFunction();
    // The array and multisample flags are on the declaration only; the image type is still
    // expected with zeros in their places.
    AddImage(b, buffer | Arr | Ms, TextureFormat::R32Uint, 0);
    b.Append(b.Main(),
             Tex(b, I::ImageStore, buffer, TextureFlags::None, 0, {b.Const(4), b.Const(7)}, TextureFormat::R32Uint));
    b.Append(b.Main(), b.Assign(b.Local(AggregateType::U32), Tex(b, I::ImageLoad, buffer, TextureFlags::None, 1,
                                                                 {b.Const(5)}, TextureFormat::R32Uint)));
    // Generate appends the atomic after the store and the load and validates all three. The
    // coordinates 4, 5 and 6 differ so that each pattern can match just its own operation.
    std::string text = Generate(
        b, Tex(b, I::ImageAtomic, buffer, TextureFlags::Add, 1, {b.Const(6), b.Const(9)}, TextureFormat::R32Uint),
        AggregateType::U32);
    for (const char* expected : {R"(OpTypeImage %uint Buffer 0 0 0 2 R32ui\n)", R"(OpImageWrite %\w+ %int_4 %\w+)",
                                 R"(OpImageRead %v4uint %\w+ %int_5)",
                                 R"(OpImageTexelPointer %_ptr_Image_uint %\w+ %int_6 %uint_0\n.*OpAtomicIAdd)"}) {
        EXPECT_TRUE(std::regex_search(text, std::regex(expected))) << expected << " in\n" << text;
    }
}

TEST(ImageGenerators, IndexedArraysAreMarkedOnlyWhenTheHostAllows) {
    for (bool nonUniform : {false, true}) {
        B b(Definitions(ShaderStage::Compute));
        b.Host.SupportsNonUniformIndexing = nonUniform;
        b.AddFunction();
        TextureDefinition definition;
        definition.Name = "imgs";
        definition.ArrayLength = 4;
        definition.Type = T2D;
        definition.Format = TextureFormat::R32Uint;
        b.Properties.AddOrUpdateImage(definition);
        // With an array the first source is the element, 2 here; the coordinates (0, 0) and the
        // value 1 follow.
        AstTextureOperation* op = Tex(b, I::ImageAtomic, T2D, TextureFlags::Add, 1,
                                      {b.Const(2), b.Const(0), b.Const(0), b.Const(1)}, TextureFormat::R32Uint);
        // The \1 in the pattern below stands for the id the access chain defined, so the texel
        // pointer must use that same id, with any number of lines between them.
        std::string text = Generate(b, op, AggregateType::U32);
        // The access chain into the array goes to the texel pointer unloaded.
        EXPECT_TRUE(std::regex_search(
            text,
            std::regex(
                R"((%\w+) = OpAccessChain %_ptr_UniformConstant_\w+ %\w+ %int_2\n(.*\n)*.*OpImageTexelPointer %\w+ \1 )")))
            << text;
        // The decoration and the extension it needs must appear together or not at all. The mark
        // is expected although the index is a constant.
        EXPECT_EQ(text.find("OpDecorate %") != std::string::npos && text.find("NonUniform\n") != std::string::npos,
                  nonUniform)
            << text;
        EXPECT_EQ(text.find("SPV_EXT_descriptor_indexing") != std::string::npos, nonUniform) << text;
    }
}

} // namespace
} // namespace Ferrow::Tests
