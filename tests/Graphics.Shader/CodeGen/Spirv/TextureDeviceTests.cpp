// Texture fetches, explicit-level samples, size queries, depth comparison and storage images run
// on the Vulkan device, against the texels the test put in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/TextureDefinition.h"
#include "StructuredProgramBuilder.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using I = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::TextureFlags;
using StructuredIr::AstTextureOperation;
using Translation::AggregateType;

// This is the workgroup width and the length of the result buffer, and it matches the width of the
// images. The factor 0.25 in the coordinates and the four-element expectations rely on it being 4.
constexpr int32_t Lanes = 4;
constexpr SamplerType T2DArray = SamplerType::Texture2D | SamplerType::Array;

void Declare(B& b, SamplerType type, bool image, TextureFormat format = TextureFormat::Unknown) {
    TextureDefinition definition;
    definition.Name = image ? "img" : "tex";
    // Tex passes the same binding 0, which is how an operation finds this definition.
    definition.Binding = 0;
    definition.Type = type;
    definition.Format = format;
    definition.Flags = TextureUsageFlags::ImageStore;
    if (image) {
        b.Properties.AddOrUpdateImage(definition);
    } else {
        b.Properties.AddOrUpdateTexture(definition);
    }
}

AstTextureOperation* Tex(B& b, I inst, SamplerType type, TextureFlags flags, int32_t index,
                         std::vector<B::IAstNode*> sources, TextureFormat format = TextureFormat::Unknown) {
    // The index has two meanings: for samples and loads it is a mask of result components, so 1
    // asks for the first; for a size query it is the number of one component.
    return b.Arena.New<AstTextureOperation>(inst, type, format, flags, 0, 0, -1, -1, index, sources);
}

// Binds the image where the module declares it, runs one group of Lanes and returns the words
// each lane stored at its index of storage buffer 1.
std::vector<uint32_t> RunWithImage(B& b, ImageBinding& image) {
    std::vector<uint32_t> words = b.Generate();
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    EXPECT_TRUE(validation.valid) << validation.messages << "\n" << SpirvTools::Disassemble(words);
    std::vector<BufferBinding> buffers;
    // Sets and bindings come from the module itself, so the tests do not depend on how the
    // generator assigns them.
    SpirvResources resources = SpirvResources::Read(words);
    for (const SpirvResources::Resource& r : resources.Resources()) {
        if (r.image) {
            image.set = r.set;
            image.binding = r.binding;
        } else {
            // The filler makes a word that no lane wrote stand out; zero would not do, as several
            // tests expect it as a result.
            buffers.push_back(BufferBinding::Of(r.set, r.binding, DescriptorKind::StorageBuffer,
                                                std::vector<uint32_t>(Lanes, 0xdeadbeef)));
        }
    }
    std::vector<ImageBinding> images{image};
    VulkanCompute::Instance()->Run(words, buffers, images, {1, 1, 1});
    // The run works on the copy in the vector; copying it back gives the caller the texels the
    // shader wrote, which the storage image test reads.
    image = images[0];
    return buffers.at(0).As<uint32_t>();
}

// A 4x4 texture of 3 layers and 2 levels whose texel values tell where they are.
ImageBinding LayeredTexture() {
    ImageBinding image;
    image.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    image.format = VK_FORMAT_R32_SFLOAT;
    image.width = 4;
    image.height = 4;
    image.layers = 3;
    image.levels = 2;
    std::vector<float> texels;
    for (int level = 0; level < 2; level++) {
        // Level 0 has 4x4 texels and level 1 has 2x2, so 3 * 16 + 3 * 4 = 60 values go in, level
        // by level and layer by layer. Column 0 of row 1 in layer 2 of level 1 holds 1210.
        int size = 4 >> level;
        for (int layer = 0; layer < 3; layer++)
            for (int y = 0; y < size; y++)
                for (int x = 0; x < size; x++)
                    texels.push_back(static_cast<float>(level * 1000 + layer * 100 + y * 10 + x));
    }
    image.Fill(texels);
    return image;
}

// Must stay the same formula as in LayeredTexture. The values are small whole numbers that a float
// holds exactly, so the tests can compare with EXPECT_EQ.
float Expected(int level, int layer, int y, int x) {
    return static_cast<float>(level * 1000 + layer * 100 + y * 10 + x);
}

TEST(TextureDevice, FetchAndExplicitLevelSampleReturnTheTexels) {
    FERROW_REQUIRE_VULKAN(compute);
    for (int variant = 0; variant < 3; variant++) {
        // Variant 0 is a plain fetch, 1 a sample at an explicit level and 2 a fetch with an
        // offset.
        bool fetch = variant != 1;
        bool offset = variant == 2;
        SCOPED_TRACE(variant);
        B b(B::ComputeDefinitions(Lanes));
        b.AddFunction();
        b.AddStorageBuffer(1);
        Declare(b, T2DArray, false);
        B::AstOperation* x = b.GlobalIdX();
        B::AstOperand* lane = b.Local(AggregateType::S32);
        // The id goes into a local because it is needed twice, in the coordinates and as the index
        // of the result word.
        b.Append(b.Main(), b.Assign(lane, x));
        std::vector<B::IAstNode*> sources;
        if (fetch) {
            // Lane i reads texel (i, 1) of layer 2 in level 0.
            // With an offset, the lane is the offset from column 0 instead.
            sources = offset
                          ? std::vector<B::IAstNode*>{b.Const(0), b.Const(1), b.Const(2), b.Const(0), lane, b.Const(0)}
                          : std::vector<B::IAstNode*>{lane, b.Const(1), b.Const(2), b.Const(0)};
        } else {
            // Texel centres of level 0, layer 1, row 2: u = (i + 0.5) / 4.
            B::IAstNode* u =
                b.Op(I::FP32 | I::Multiply,
                     {b.Op(I::FP32 | I::Add, {b.Op(I::ConvertS32ToFP32, {lane}), b.ConstF(0.5f)}), b.ConstF(0.25f)});
            // Row 2 has its centre at 2.5 / 4 = 0.625, and lane 3 gets u = 3.5 * 0.25 = 0.875. At
            // a centre the neighbouring texels have no weight, so nearest and linear filtering
            // give the same result. The layer stays an integer among float coordinates.
            sources = {u, b.ConstF(2.5f / 4), b.Const(1), b.ConstF(0)};
        }
        TextureFlags flags = TextureFlags::LodLevel | (fetch ? TextureFlags::IntCoords : TextureFlags::None) |
                             (offset ? TextureFlags::Offset : TextureFlags::None);
        B::AstOperation* sample = Tex(b, I::TextureSample, T2DArray, flags, 1, sources);
        b.Append(b.Main(), b.StoreStorage(1, lane, sample));
        ImageBinding image = LayeredTexture();
        std::vector<uint32_t> out = RunWithImage(b, image);
        for (int i = 0; i < Lanes; i++) {
            float value;
            // The buffer holds words, so the float comes back as its bits.
            std::memcpy(&value, &out[i], 4);
            EXPECT_EQ(value, fetch ? Expected(0, 2, 1, i) : Expected(0, 1, 2, i)) << "lane " << i;
        }
    }
}

TEST(TextureDevice, SizeQueriesReturnSizesAndLevels) {
    FERROW_REQUIRE_VULKAN(compute);
    B b(B::ComputeDefinitions(Lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    Declare(b, T2DArray, false);
    // Lane-independent level (the device answers with the first lane's level).
    int32_t components[Lanes] = {0, 1, 2, 3};
    for (int i = 0; i < Lanes; i++) {
        // Level 1 of the 4x4 image is 2 wide and 2 high; layers are not halved and stay 3, and
        // component 3 is the level count, 2. Constant indices make all lanes write the same words.
        B::AstOperation* size = Tex(b, I::TextureQuerySize, T2DArray, TextureFlags::None, components[i], {b.Const(1)});
        b.Append(b.Main(), b.StoreStorage(1, b.Const(i), size));
    }
    ImageBinding image = LayeredTexture();
    std::vector<uint32_t> out = RunWithImage(b, image);
    EXPECT_EQ(out, (std::vector<uint32_t>{2, 2, 3, 2}));
}

TEST(TextureDevice, DepthCompareReturnsZeroOrOne) {
    FERROW_REQUIRE_VULKAN(compute);
    // None of the depths equals the reference 0.5, and the closest is 0.1 away, so a small
    // rounding of the reference cannot change a result.
    const float depths[Lanes] = {0.1f, 0.3f, 0.6f, 0.9f};
    for (bool array : {false, true}) {
        SCOPED_TRACE(array);
        SamplerType type =
            SamplerType::Texture2D | SamplerType::Shadow | (array ? SamplerType::Array : SamplerType::None);
        B b(B::ComputeDefinitions(Lanes));
        b.AddFunction();
        b.AddStorageBuffer(1);
        Declare(b, type, false);
        B::AstOperand* lane = b.Local(AggregateType::S32);
        b.Append(b.Main(), b.Assign(lane, b.GlobalIdX()));
        B::IAstNode* u =
            b.Op(I::FP32 | I::Multiply,
                 {b.Op(I::FP32 | I::Add, {b.Op(I::ConvertS32ToFP32, {lane}), b.ConstF(0.5f)}), b.ConstF(0.25f)});
        std::vector<B::IAstNode*> sources{u, b.ConstF(0.5f)};
        // The layer comes after the coordinates and before the reference.
        if (array) sources.push_back(b.Const(0));
        sources.push_back(b.ConstF(0.5f)); // the reference
        sources.push_back(b.ConstF(0));    // the level
        b.Append(b.Main(), b.StoreStorage(1, lane, Tex(b, I::TextureSample, type, TextureFlags::LodLevel, 1, sources)));
        ImageBinding image;
        image.viewType = array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        image.format = VK_FORMAT_D32_SFLOAT;
        image.width = Lanes;
        image.sampler.compare = true;
        // The reference is the left operand: 0.5 <= 0.3 fails and gives 0, 0.5 <= 0.6 holds and
        // gives 1.
        image.sampler.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
        image.Fill(std::vector<float>(depths, depths + Lanes));
        std::vector<uint32_t> out = RunWithImage(b, image);
        for (int i = 0; i < Lanes; i++) {
            float value;
            std::memcpy(&value, &out[i], 4);
            EXPECT_EQ(value, 0.5f <= depths[i] ? 1.0f : 0.0f) << "lane " << i;
        }
    }
}

TEST(TextureDevice, StorageImageStoreLoadAndAtomicAdd) {
    FERROW_REQUIRE_VULKAN(compute);
    B b(B::ComputeDefinitions(Lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    Declare(b, SamplerType::Texture2D, true, TextureFormat::R32Uint);
    B::AstOperand* lane = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(lane, b.GlobalIdX()));
    // Every lane adds lane + 1 to texel (0, 0); the old values come back to nobody, the sum stays.
    b.Append(b.Main(),
             b.Assign(b.Local(AggregateType::U32),
                      Tex(b, I::ImageAtomic, SamplerType::Texture2D, TextureFlags::Add, 1,
                          {b.Const(0), b.Const(0), b.Op(I::Add, {lane, b.Const(1)})}, TextureFormat::R32Uint)));
    // Each lane stores 7 * lane into texel (lane, 1), then reads it back.
    b.Append(b.Main(), Tex(b, I::ImageStore, SamplerType::Texture2D, TextureFlags::None, 0,
                           {lane, b.Const(1), b.Op(I::Multiply, {lane, b.Const(7)})}, TextureFormat::R32Uint));
    // Creating the load does not place it; it enters the program as a source of the store appended
    // next, after the image store. Each lane touches a texel of its own in row 1, so the lanes
    // need not wait for one another.
    B::AstOperation* load =
        Tex(b, I::ImageLoad, SamplerType::Texture2D, TextureFlags::None, 1, {lane, b.Const(1)}, TextureFormat::R32Uint);
    b.Append(b.Main(), b.StoreStorage(1, lane, load));
    ImageBinding image;
    image.storage = true;
    image.format = VK_FORMAT_R32_UINT;
    image.width = 4;
    image.height = 2;
    // A start value other than 0 shows that the atomic adds to the texel: 100 + 1 + 2 + 3 + 4 =
    // 110, in whatever order the lanes run.
    image.Fill(std::vector<uint32_t>(8, 100));
    std::vector<uint32_t> out = RunWithImage(b, image);
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 7, 14, 21}));
    std::vector<uint32_t> texels = image.As<uint32_t>();
    EXPECT_EQ(texels[0], 100u + 1 + 2 + 3 + 4);
    // Texels are stored row by row, four to a row, so row 1 starts at index 4.
    EXPECT_EQ(std::vector<uint32_t>(texels.begin() + 4, texels.end()), (std::vector<uint32_t>{0, 7, 14, 21}));
}

} // namespace
} // namespace Ferrow::Tests
