/*
 * Checks how ResourceManager turns a shader's resource requests into bindings, declarations and
 * descriptors. A request goes in with a stage, a kind of access and an address; the binding it
 * yields is then used to look up the declaration in Properties(), while the use stored under the
 * request's key is turned into a descriptor. Binding numbers come from the accessor, which also
 * records the reservations made. Managers built within one test draw on the same accessor but keep
 * their own maps, so expected numbers depend on the order of the requests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Translation;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::TextureFlags;

// GoogleTest creates a new object of this class for every TEST_F, so neither the binding counter
// nor the recorded reservations carry over from one test to the next.
class ResourceManagerTests : public ::testing::Test {
protected:
    // The tests can read accessor.Reservations after a request because the manager reserves
    // through the fixture's own accessor. With these reservations the support buffer sits at
    // binding 0 and the first requested resource gets binding 1.
    ResourceManager Make(ShaderStage stage) {
        return ResourceManager(stage, accessor, ResourceReservations(false, true));
    }

    // Passes TextureFlags::None, so a plain 2D sample in a fragment stage starts with no usage
    // flags. TextureLookupsByBinding relies on that to see flags that come from its query call
    // alone. An arrayLength above 1 asks for a run of consecutive bindings, and separate asks for
    // a sampler apart from its texture.
    SetBindingPair Sample(ResourceManager& manager, SamplerType type, int32_t slot, int32_t handle,
                          int32_t arrayLength = 1, bool separate = false) {
        return manager.GetTextureOrImageBinding(Instruction::TextureSample, type, TextureFormat::R8G8B8A8Unorm,
                                                TextureFlags::None, slot, handle, arrayLength, separate);
    }

    // Keeps the list order, so one comparison checks both which descriptors are present and how
    // they are sorted.
    static std::vector<int32_t> Bindings(const std::vector<TextureDescriptor>& descriptors) {
        std::vector<int32_t> bindings;
        for (const TextureDescriptor& descriptor : descriptors) bindings.push_back(descriptor.Binding);
        return bindings;
    }

    // Tests read this object to see what was reserved and may set it before a manager is made. The
    // managers are locals of the test bodies, so they are destroyed before it.
    TestAccessor accessor;
};

TEST_F(ResourceManagerTests, StagePrefixes) {
    // Count is the enum value that names no stage. It has to produce a usable text instead of an
    // exception.
    const std::vector<std::pair<ShaderStage, std::string>> cases = {
        {ShaderStage::Compute, "cp"},
        {ShaderStage::Vertex, "vp"},
        {ShaderStage::TessellationControl, "tcp"},
        {ShaderStage::TessellationEvaluation, "tep"},
        {ShaderStage::Geometry, "gp"},
        {ShaderStage::Fragment, "fp"},
        {ShaderStage::Count, "invalid"},
    };
    for (const auto& [stage, prefix] : cases) {
        EXPECT_EQ(ResourceManager::GetShaderStagePrefix(stage), prefix) << Common::ToString(stage);
    }
}

TEST_F(ResourceManagerTests, BindingsComeFromOneCounterInRequestOrder) {
    ResourceManager manager = Make(ShaderStage::Fragment);

    EXPECT_EQ(Sample(manager, SamplerType::Texture2D, 2, 0x1C).Binding, 1);
    // Four textures take bindings 2 to 5 and the pair holds the first of them, so the constant
    // buffer requested next gets 6. Textures and buffers drawing on separate counters would break
    // this.
    EXPECT_EQ(Sample(manager, SamplerType::Texture2D, 0, 0x8, 4).Binding, 2);
    EXPECT_EQ(manager.GetConstantBufferBinding(1), 6);

    // Later uses of the same keys reserve nothing.
    EXPECT_EQ(Sample(manager, SamplerType::Texture2D, 0, 0x8, 4).Binding, 2);
    EXPECT_EQ(manager.GetConstantBufferBinding(1), 6);
    // Five requests leave three reservations: the two repeats were answered from the manager's
    // maps. An array is one reservation with Count 4, not four reservations, and 1 + 1 + 4 + 1
    // puts the next free binding at 7.
    ASSERT_EQ(accessor.Reservations.size(), 3u);
    EXPECT_EQ(accessor.Reservations[1].Kind, TestAccessor::BindingKind::Texture);
    EXPECT_EQ(accessor.Reservations[1].Count, 4);
    EXPECT_EQ(accessor.NextBinding, 7);
}

TEST_F(ResourceManagerTests, ResourceNames) {
    // Names are built from the stage prefix, a letter for the kind, and the address. For textures
    // and images that is the constant buffer slot in decimal and the handle in hexadecimal, so
    // slot 2 with handle 0x1C ends in cb2_1C.
    ResourceManager fragment = Make(ShaderStage::Fragment);
    int32_t c1 = fragment.GetConstantBufferBinding(1);
    int32_t storage = 0;
    ASSERT_TRUE(fragment.TryGetStorageBufferBinding(0, 0x110, false, storage));
    SetBindingPair texture = Sample(fragment, SamplerType::Texture2D, 2, 0x1C);
    // A separate sampler is its own key, so it gets its own binding and name.
    SetBindingPair sampler = Sample(fragment, SamplerType::None, 2, 0x1C, 1, true);
    // Slot -1 means that the handle belongs to no constant buffer slot. The name then has tcb
    // where the slot would be, which keeps it apart from names such as cb2.
    SetBindingPair bindless = Sample(fragment, SamplerType::Texture2D, -1, 0xAB);
    SetBindingPair bindlessSampler = Sample(fragment, SamplerType::None, -1, 0xAB, 1, true);
    // Images carry their format at the end of the name. Two formats of one handle are two
    // bindings, so without this suffix their declarations would share a name.
    SetBindingPair image = fragment.GetTextureOrImageBinding(Instruction::ImageLoad, SamplerType::Texture2D,
                                                             TextureFormat::R32Uint, TextureFlags::None, 3, 0x40);
    SetBindingPair unknownImage = fragment.GetTextureOrImageBinding(
        Instruction::ImageStore, SamplerType::Texture2D, TextureFormat::Unknown, TextureFlags::None, -1, 0x41);

    const auto& properties = fragment.Properties();
    EXPECT_EQ(properties.ConstantBuffers().At(c1).Name, "fp_c1");
    EXPECT_EQ(properties.StorageBuffers().At(storage).Name, "fp_s0");
    EXPECT_EQ(properties.Textures().At(texture).Name, "fp_t_cb2_1C");
    EXPECT_EQ(properties.Textures().At(sampler).Name, "fp_s_cb2_1C");
    EXPECT_EQ(properties.Textures().At(bindless).Name, "fp_t_tcb_AB");
    EXPECT_EQ(properties.Textures().At(bindlessSampler).Name, "fp_s_tcb_AB");
    EXPECT_EQ(properties.Images().At(image).Name, "fp_i_cb3_40_r32ui");
    EXPECT_EQ(properties.Images().At(unknownImage).Name, "fp_i_tcb_41_") << "Unknown has an empty format text";

    ResourceManager vertex = Make(ShaderStage::Vertex);
    // With a length above 1 the sampler type goes into the name, as t2d here and i2da for the
    // arrayed image below. Arrays of different types can share a slot and handle while having
    // separate bindings, so the address alone would not tell them apart.
    SetBindingPair run = Sample(vertex, SamplerType::Texture2D, 0, 0x8, 4);
    SetBindingPair imageRun =
        vertex.GetTextureOrImageBinding(Instruction::ImageLoad, SamplerType::Texture2D | SamplerType::Array,
                                        TextureFormat::R32Float, TextureFlags::None, 1, 0x20, 2);
    EXPECT_EQ(vertex.Properties().Textures().At(run).Name, "vp_t2d_cb0_8");
    EXPECT_EQ(vertex.Properties().Images().At(imageRun).Name, "vp_i2da_cb1_20_r32f");
}

TEST_F(ResourceManagerTests, BufferDeclarations) {
    ResourceManager manager = Make(ShaderStage::Compute);
    int32_t c3 = manager.GetConstantBufferBinding(3);
    int32_t storage = 0;
    ASSERT_TRUE(manager.TryGetStorageBufferBinding(0, 0x120, true, storage));

    const auto& constantBuffers = manager.Properties().ConstantBuffers();
    // One buffer was requested, yet two are declared: the manager adds the support buffer at
    // binding 0 by itself. Its field count is compared with SupportBuffer's own structure, so a
    // new field there needs no change here.
    ASSERT_EQ(constantBuffers.size(), 2u);
    const auto& support = constantBuffers.At(0);
    EXPECT_EQ(support.Name, "support_buffer");
    EXPECT_EQ(support.Layout, 0);
    EXPECT_EQ(support.Type.Fields().size(), SupportBuffer::GetStructureType().Fields().size());

    const auto& c = constantBuffers.At(c3);
    EXPECT_EQ(c.Layout, 0);
    EXPECT_EQ(c.Set, 0);
    ASSERT_EQ(c.Type.Fields().size(), 1u);
    // Comparing the underlying number pins the exact value of the field's type, so renumbering the
    // enum fails here even if the code still compiles.
    EXPECT_EQ(Common::ToUnderlying(c.Type.Fields()[0].Type), 1795);
    EXPECT_EQ(c.Type.Fields()[0].Name, "data");
    EXPECT_EQ(c.Type.Fields()[0].ArrayLength, 4096);

    const auto& s = manager.Properties().StorageBuffers().At(storage);
    // Storage buffers use another layout value than the constant buffers above, and an array
    // length of 0 where those have a fixed 4096.
    EXPECT_EQ(s.Layout, 1);
    ASSERT_EQ(s.Type.Fields().size(), 1u);
    EXPECT_EQ(Common::ToUnderlying(s.Type.Fields()[0].Type), 1030);
    EXPECT_EQ(s.Type.Fields()[0].ArrayLength, 0) << "unbounded";
}

TEST_F(ResourceManagerTests, ConstantBufferDescriptorsListOnlyReferencedSlots) {
    ResourceManager manager = Make(ShaderStage::Fragment);
    // The slots are requested as 5, 0, 2, so slot 5 gets a lower binding than slot 0. The
    // descriptors must still come out by slot, 0 before 5, which shows that they are not sorted by
    // binding or by request.
    int32_t c5 = manager.GetConstantBufferBinding(5);
    int32_t c0 = manager.GetConstantBufferBinding(0);
    manager.GetConstantBufferBinding(2);
    manager.MarkConstantBufferUsed(c5);
    manager.MarkConstantBufferUsed(c0);
    // Binding 0 is the support buffer. Marking it as used must neither fail nor add a descriptor.
    manager.MarkConstantBufferUsed(0);

    std::vector<BufferDescriptor> descriptors = manager.GetConstantBufferDescriptors();
    ASSERT_EQ(descriptors.size(), 2u) << "slot 2 is declared but unread; the support buffer has no slot";
    EXPECT_EQ(descriptors[0].Slot, 0);
    EXPECT_EQ(descriptors[0].Binding, c0);
    EXPECT_EQ(descriptors[1].Slot, 5);
    EXPECT_EQ(descriptors[1].Binding, c5);
    // Declaring and describing are separate: the declarations hold slots 5, 0 and 2 plus the
    // support buffer, whether or not they were marked as used.
    EXPECT_EQ(manager.Properties().ConstantBuffers().size(), 4u);

    int32_t slot = -1;
    EXPECT_TRUE(manager.TryGetConstantBufferSlot(c5, slot));
    EXPECT_EQ(slot, 5);
    // A failed lookup overwrites the output with 0, which is also a valid slot. Callers have to
    // test the return value and cannot tell a miss from the number.
    EXPECT_FALSE(manager.TryGetConstantBufferSlot(99, slot));
    EXPECT_EQ(slot, 0);
}

TEST_F(ResourceManagerTests, ConstantBufferSlotOutsideRangeIsRefused) {
    ResourceManager manager = Make(ShaderStage::Fragment);
    // Valid slots run from 0 to 17, so 18 and -1 are the nearest values outside. The single
    // reservation counted at the end belongs to slot 17: a refused slot throws before it takes a
    // binding.
    EXPECT_THROW(manager.GetConstantBufferBinding(18), Common::IndexOutOfRangeException);
    EXPECT_THROW(manager.GetConstantBufferBinding(-1), Common::IndexOutOfRangeException);
    EXPECT_NO_THROW(manager.GetConstantBufferBinding(17));
    EXPECT_EQ(accessor.Reservations.size(), 1u);
}

TEST_F(ResourceManagerTests, StorageBuffersAreNumberedByFirstRequest) {
    ResourceManager manager = Make(ShaderStage::Compute);
    int32_t a = 0, b = 0, again = 0;
    ASSERT_TRUE(manager.TryGetStorageBufferBinding(0, 0x110, false, a));
    // The offset is masked to its low 16 bits, so 0x1FFF0 is stored as 0xFFF0. The descriptor
    // below reports the cut value, not the one passed in.
    ASSERT_TRUE(manager.TryGetStorageBufferBinding(2, 0x1FFF0, false, b)) << "offset is cut to 16 bits";
    // The write argument is not part of the key. Asking for the same slot and offset again returns
    // the first binding and adds the write flag to the existing entry.
    ASSERT_TRUE(manager.TryGetStorageBufferBinding(0, 0x110, true, again));
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);

    std::vector<BufferDescriptor> descriptors = manager.GetStorageBufferDescriptors();
    ASSERT_EQ(descriptors.size(), 2u);
    // Slot in a storage descriptor is the buffer's position in order of first request. The
    // constant buffer that holds its address is in CbSlot, which is why the second entry has Slot
    // 1 but CbSlot 2.
    EXPECT_EQ(descriptors[0].Slot, 0);
    EXPECT_EQ(descriptors[0].CbSlot, 0);
    EXPECT_EQ(descriptors[0].CbOffset, 0x110);
    EXPECT_EQ(descriptors[0].Flags, 1) << "the second request wrote";
    EXPECT_EQ(descriptors[1].Slot, 1);
    EXPECT_EQ(descriptors[1].CbSlot, 2);
    EXPECT_EQ(descriptors[1].CbOffset, 0xFFF0);
    EXPECT_EQ(descriptors[1].Flags, 0);
    EXPECT_EQ(manager.Properties().StorageBuffers().At(b).Name, "cp_s1");
}

TEST_F(ResourceManagerTests, SeventeenthStorageBufferIsRefusedWithoutChange) {
    ResourceManager manager = Make(ShaderStage::Compute);
    // Offsets 0, 8 and so on up to 120 are 16 different addresses, which fills the table.
    // Repeating one address would not, since it would reuse its entry.
    for (int32_t i = 0; i < 16; i++) {
        int32_t binding = 0;
        ASSERT_TRUE(manager.TryGetStorageBufferBinding(0, i * 8, false, binding));
    }
    size_t reservations = accessor.Reservations.size();

    int32_t binding = 123;
    // The refused request asks to write, so the mask check shows that no write was recorded for
    // it. The starting value 123 shows that the output is set to 0 on failure instead of being
    // left alone.
    EXPECT_FALSE(manager.TryGetStorageBufferBinding(1, 0, true, binding));
    EXPECT_EQ(binding, 0);
    EXPECT_EQ(accessor.Reservations.size(), reservations);
    EXPECT_EQ(manager.WrittenStorageBufferMask(), 0u);
    EXPECT_EQ(manager.GetStorageBufferDescriptors().size(), 16u);
    EXPECT_EQ(manager.Properties().StorageBuffers().size(), 16u);

    // A known address still works after the refusal.
    EXPECT_TRUE(manager.TryGetStorageBufferBinding(0, 15 * 8, true, binding));
    // Offset 120 was the sixteenth address, so it has index 15 and its write sets bit 15 of the
    // mask. The lookup for a known address has to come before the check for a full table, or this
    // request would be refused too.
    EXPECT_EQ(manager.WrittenStorageBufferMask(), 1u << 15);
}

TEST_F(ResourceManagerTests, QueryTypeGivesWayToSampleType) {
    accessor.NextBinding = 10;
    ResourceManager queryFirst = Make(ShaderStage::Fragment);
    // A size query does not say for certain what shape the texture has, so its type is
    // provisional. The sample that follows has an exact type and replaces Texture3D with
    // TextureCube under the same binding.
    SetBindingPair query = queryFirst.GetTextureOrImageBinding(Instruction::TextureQuerySize, SamplerType::Texture3D,
                                                               TextureFormat::Unknown, TextureFlags::None, 2, 0x10);
    SetBindingPair sample = Sample(queryFirst, SamplerType::TextureCube, 2, 0x10);
    EXPECT_EQ(query, sample);
    std::vector<TextureDescriptor> descriptors = ResourceManager::GetDescriptors(queryFirst.TextureUses(), true);
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].Type, SamplerType::TextureCube);
    EXPECT_EQ(descriptors[0].Flags, TextureUsageFlags::NeedsScaleValue | TextureUsageFlags::ResScaleUnsupported)
        << "the query's flags stay: integer size of a 3D texture";

    ResourceManager sampleFirst = Make(ShaderStage::Fragment);
    // The same two requests in the opposite order: once a sample has set the type, neither the
    // size query nor the Lod query may change it.
    Sample(sampleFirst, SamplerType::TextureCube, 2, 0x10);
    sampleFirst.GetTextureOrImageBinding(Instruction::TextureQuerySize, SamplerType::Texture3D, TextureFormat::Unknown,
                                         TextureFlags::None, 2, 0x10);
    sampleFirst.GetTextureOrImageBinding(Instruction::Lod, SamplerType::Texture1D, TextureFormat::Unknown,
                                         TextureFlags::None, 2, 0x10);
    descriptors = ResourceManager::GetDescriptors(sampleFirst.TextureUses(), true);
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].Type, SamplerType::TextureCube);

    // Until an exact type exists, the latest request's type stands.
    ResourceManager queriesOnly = Make(ShaderStage::Fragment);
    queriesOnly.GetTextureOrImageBinding(Instruction::Lod, SamplerType::Texture1D, TextureFormat::Unknown,
                                         TextureFlags::None, 2, 0x10);
    queriesOnly.GetTextureOrImageBinding(Instruction::TextureQuerySamples, SamplerType::Texture3D,
                                         TextureFormat::Unknown, TextureFlags::None, 2, 0x10);
    EXPECT_EQ(ResourceManager::GetDescriptors(queriesOnly.TextureUses(), true)[0].Type, SamplerType::Texture3D);
}

// One binding declares one image type: uses whose coordinates need two shapes are refused, a
// depth comparison is not a shape, and the declaration keeps the type the descriptor reports
// (the first sample's) whatever queries come after it.
TEST_F(ResourceManagerTests, OneHandleHasOneShape) {
    // Shortens the table below, where most rows start from this type.
    const SamplerType t2d = SamplerType::Texture2D;
    struct Use {
        Instruction inst;
        SamplerType type;
    };
    // A row's uses run in order against one new manager, all with the same slot and handle, so
    // they meet at one binding. None can mark a refusal because it is not an expected shape in any
    // row.
    struct Case {
        const char* name;
        std::vector<Use> uses;
        SamplerType declared; // None: refused at the last use
    };
    const Case cases[] = {
        {"3D then 3D array",
         {{Instruction::TextureSample, SamplerType::Texture3D},
          {Instruction::TextureSample, SamplerType::Texture3D | SamplerType::Array}},
         SamplerType::None},
        {"2D then cube",
         {{Instruction::TextureSample, t2d}, {Instruction::TextureSample, SamplerType::TextureCube}},
         SamplerType::None},
        {"2D then multisample",
         {{Instruction::TextureSample, t2d}, {Instruction::TextureSample, t2d | SamplerType::Multisample}},
         SamplerType::None},
        {"image 2D then 2D array",
         {{Instruction::ImageLoad, t2d}, {Instruction::ImageStore, t2d | SamplerType::Array}},
         SamplerType::None},
        {"2D then 2D shadow",
         {{Instruction::TextureSample, t2d}, {Instruction::TextureSample, t2d | SamplerType::Shadow}},
         t2d},
        {"cube, then queries of other shapes",
         {{Instruction::TextureSample, SamplerType::TextureCube},
          {Instruction::TextureQuerySize, SamplerType::Texture3D},
          {Instruction::Lod, SamplerType::Texture1D}},
         SamplerType::TextureCube},
        {"query, then a sample of another shape",
         {{Instruction::Lod, SamplerType::Texture1D}, {Instruction::TextureSample, t2d | SamplerType::Array}},
         t2d | SamplerType::Array},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceManager manager = Make(ShaderStage::Fragment);
        SetBindingPair binding{};
        for (size_t i = 0; i < c.uses.size(); i++) {
            const Use& use = c.uses[i];
            // Wrapped in a lambda so that the same call can either be expected to throw or supply
            // the binding. The format stays constant because it is part of an image's key: with
            // two formats the image row would get two bindings and no conflict.
            auto request = [&] {
                return manager.GetTextureOrImageBinding(use.inst, use.type, TextureFormat::R32Uint, TextureFlags::None,
                                                        1, 0x30);
            };
            // The refusal is expected at the last use alone. If an earlier use throws, the
            // exception leaves the test body and GoogleTest reports a failure.
            if (i + 1 == c.uses.size() && c.declared == SamplerType::None) {
                EXPECT_THROW(request(), Common::NotSupportedException);
                break;
            }
            binding = request();
        }
        // A refused row never reaches a final type, so there is nothing to compare.
        if (c.declared == SamplerType::None) continue;
        // Images and textures are kept in separate maps. The first instruction is enough to choose
        // one, as no row mixes the two kinds.
        bool image = IntermediateRepresentation::InstructionExtensions::IsImage(c.uses[0].inst);
        const auto& declarations = image ? manager.Properties().Images() : manager.Properties().Textures();
        // The type is stored in the declaration and in the recorded use. Both are checked because
        // updating one without the other would make the shader disagree with its descriptor.
        EXPECT_EQ(declarations.At(binding).Type, c.declared);
        EXPECT_EQ(ResourceManager::GetDescriptors(image ? manager.ImageUses() : manager.TextureUses(), true)[0].Type,
                  c.declared);
    }
}

// A binding is declared with its key's format, so an atomic's format is its image's: one that
// gives no 32-bit integer texel pointer is refused before a binding is reserved, and loads and
// stores of the same handle in other formats keep bindings of their own.
TEST_F(ResourceManagerTests, ImageAtomicsNeedA32BitIntegerFormat) {
    // The full message is compared, since it changes with the slot: a slot of -1 leaves out the
    // words about the constant buffer.
    struct Case {
        TextureFormat format;
        int32_t slot;
        const char* refusal; // nullptr: bound
    };
    const Case cases[] = {
        {TextureFormat::R32Uint, 1, nullptr},
        {TextureFormat::R32Sint, -1, nullptr},
        {TextureFormat::Unknown, 1,
         "Image handle 0x30 of constant buffer 1 has the format Unknown, which an image atomic cannot use: it needs "
         "R32Uint or R32Sint."},
        {TextureFormat::R32Float, -1,
         "Image handle 0x30 has the format R32Float, which an image atomic cannot use: it needs R32Uint or R32Sint."},
        {TextureFormat::R8G8B8A8Unorm, 2,
         "Image handle 0x30 of constant buffer 2 has the format R8G8B8A8Unorm, which an image atomic cannot use: it "
         "needs R32Uint or R32Sint."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Common::ToString(c.format));
        ResourceManager manager = Make(ShaderStage::Compute);
        // Binds the same handle first with an unknown format. This gives the refused atomics
        // something to leave untouched and the accepted ones a binding they must not reuse.
        SetBindingPair load = manager.GetTextureOrImageBinding(
            Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::Unknown, TextureFlags::None, c.slot, 0x30);
        auto atomic = [&] {
            return manager.GetTextureOrImageBinding(Instruction::ImageAtomic, SamplerType::Texture2D, c.format,
                                                    TextureFlags::Add, c.slot, 0x30);
        };
        if (c.refusal != nullptr) {
            // EXPECT_THROW would check the type but not the text, hence the explicit try. Without
            // ADD_FAILURE, an atomic that is wrongly accepted would pass unnoticed.
            try {
                atomic();
                ADD_FAILURE() << "not refused";
            } catch (const Common::NotSupportedException& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
            // The one use left is the load's, so the refused format left no entry behind.
            EXPECT_EQ(manager.ImageUses().size(), 1u);
            continue;
        }
        SetBindingPair bound = atomic();
        // Same slot, handle and type, but the format differs and so does the key. Each declaration
        // keeps its own format: the atomic's does not overwrite the Unknown of the load.
        EXPECT_NE(bound.Binding, load.Binding);
        EXPECT_EQ(manager.Properties().Images().At(bound).Format, c.format);
        EXPECT_EQ(manager.Properties().Images().At(load).Format, TextureFormat::Unknown);
    }
    // Stores have no such need.
    ResourceManager manager = Make(ShaderStage::Compute);
    EXPECT_NO_THROW(manager.GetTextureOrImageBinding(Instruction::ImageStore, SamplerType::Texture2D,
                                                     TextureFormat::R8G8B8A8Unorm, TextureFlags::None, 1, 0x30));
}

TEST_F(ResourceManagerTests, UsageFlagsByStageAndAccess) {
    struct Case {
        ShaderStage stage;
        Instruction inst;
        SamplerType type;
        TextureFlags flags;
        int32_t arrayLength;
        TextureUsageFlags expected;
    };
    using U = TextureUsageFlags;
    // Rows differ in few inputs so that their flags can be compared. Integer coordinates ask for a
    // scale value; in a geometry stage, or with an array of two, scaling is also marked as
    // unsupported. An image store gets ImageStore and loses scaling, while an image load keeps it.
    // The atomic row adds FP32 to the instruction, which must not hide the operation, and counts
    // as a store.
    const std::vector<Case> cases = {
        {ShaderStage::Fragment, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::IntCoords, 1,
         U::NeedsScaleValue},
        {ShaderStage::Geometry, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::IntCoords, 1,
         U::NeedsScaleValue | U::ResScaleUnsupported},
        {ShaderStage::Fragment, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::None, 1, U::None},
        {ShaderStage::Compute, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::IntCoords, 2,
         U::NeedsScaleValue | U::ResScaleUnsupported},
        {ShaderStage::Vertex, Instruction::TextureSample, SamplerType::Texture3D, TextureFlags::IntCoords, 1,
         U::NeedsScaleValue | U::ResScaleUnsupported},
        {ShaderStage::Fragment, Instruction::ImageStore, SamplerType::Texture2D, TextureFlags::None, 1,
         U::NeedsScaleValue | U::ResScaleUnsupported | U::ImageStore},
        {ShaderStage::Compute, Instruction::ImageAtomic | Instruction::FP32, SamplerType::Texture2D,
         TextureFlags::Coherent, 1, U::NeedsScaleValue | U::ResScaleUnsupported | U::ImageStore | U::ImageCoherent},
        {ShaderStage::Compute, Instruction::ImageLoad, SamplerType::Texture2D, TextureFlags::None, 1,
         U::NeedsScaleValue},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        ResourceManager manager = Make(c.stage);
        SetBindingPair pair =
            manager.GetTextureOrImageBinding(c.inst, c.type, TextureFormat::R32Uint, c.flags, 1, 4, c.arrayLength);
        // IsImage also has to see through the FP32 bit of the atomic row, or the test would look
        // in the texture map.
        bool isImage = IntermediateRepresentation::InstructionExtensions::IsImage(c.inst);
        const auto& uses = isImage ? manager.ImageUses() : manager.TextureUses();
        ASSERT_EQ(uses.size(), 1u) << i;
        // The flags are held both in the recorded use and in the declaration, and the two must
        // agree.
        EXPECT_EQ(uses.EntryAt(0).second.UsageFlags, c.expected) << "case " << i;
        const auto& definitions = isImage ? manager.Properties().Images() : manager.Properties().Textures();
        EXPECT_EQ(definitions.At(pair).Flags, c.expected) << "case " << i;
        // A texture's key drops the requested format and holds Unknown, so different formats do
        // not split one texture into several bindings. An image's key keeps it.
        EXPECT_EQ(uses.EntryAt(0).first.Format, isImage ? TextureFormat::R32Uint : TextureFormat::Unknown) << i;
    }
}

// A load after a store keeps the store in the declaration, which the back end reads to declare
// what a written image needs.
TEST_F(ResourceManagerTests, UsageFlagsAccumulateInTheDeclarationAndTheDescriptors) {
    ResourceManager manager = Make(ShaderStage::Fragment);
    SetBindingPair pair = manager.GetTextureOrImageBinding(Instruction::ImageStore, SamplerType::Texture2D,
                                                           TextureFormat::R32Uint, TextureFlags::None, 1, 4);
    // A load by itself does not bring ImageStore. If the later request replaced the flags instead
    // of adding to them, the store would be lost here.
    manager.GetTextureOrImageBinding(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint,
                                     TextureFlags::None, 1, 4);
    EXPECT_EQ(manager.Properties().Images().At(pair).Flags, TextureUsageFlags::NeedsScaleValue |
                                                                TextureUsageFlags::ResScaleUnsupported |
                                                                TextureUsageFlags::ImageStore);
    std::vector<TextureDescriptor> images = ResourceManager::GetDescriptors(manager.ImageUses(), true);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Flags, TextureUsageFlags::NeedsScaleValue | TextureUsageFlags::ResScaleUnsupported |
                                   TextureUsageFlags::ImageStore);
}

TEST_F(ResourceManagerTests, SamplerTypeIsPartOfTheKeyOnlyForArrays) {
    ResourceManager manager = Make(ShaderStage::Fragment);
    SetBindingPair a = Sample(manager, SamplerType::Texture2D, 2, 0x20);
    // For a single texture the type is left out of the key, so the shadow sample finds the binding
    // of the plain one.
    SetBindingPair b = Sample(manager, SamplerType::Texture2D | SamplerType::Shadow, 2, 0x20);
    EXPECT_EQ(a, b);
    SetBindingPair c = Sample(manager, SamplerType::Texture2D, 2, 0x30, 3);
    // For an array the type is in the key. The second array gets a run of its own, and as the
    // first one takes three bindings it starts three higher. The uses are then the shared single
    // texture and the two arrays, which makes 3.
    SetBindingPair d = Sample(manager, SamplerType::Texture2D | SamplerType::Array, 2, 0x30, 3);
    EXPECT_NE(c, d);
    EXPECT_EQ(d.Binding, c.Binding + 3);
    EXPECT_EQ(manager.TextureUses().size(), 3u);
    EXPECT_TRUE(manager.IsArrayOfTexturesOrImages(c.Binding, false));
    EXPECT_FALSE(manager.IsArrayOfTexturesOrImages(a.Binding, false));
    EXPECT_FALSE(manager.IsArrayOfTexturesOrImages(c.Binding, true)) << "images are another map";
}

TEST_F(ResourceManagerTests, ArrayDescriptorsFollowThePlainOnes) {
    ResourceManager manager = Make(ShaderStage::Fragment);
    // The bindings become 1 to 4, 5, 6 to 7, and 8. Sorted with the single entries first, the list
    // reads 5, 8, 1, 6, so neither request order nor binding order would pass. Within each group
    // the request order stays.
    SetBindingPair array1 = Sample(manager, SamplerType::Texture2D, 0, 0x8, 4);
    SetBindingPair plain1 = Sample(manager, SamplerType::Texture2D, 2, 0x1C);
    SetBindingPair array2 = Sample(manager, SamplerType::Texture3D, 0, 0x18, 2);
    SetBindingPair plain2 = Sample(manager, SamplerType::None, 2, 0x2C, 1, true);

    std::vector<TextureDescriptor> all = ResourceManager::GetDescriptors(manager.TextureUses(), true);
    EXPECT_EQ(Bindings(all), (std::vector<int32_t>{plain1.Binding, plain2.Binding, array1.Binding, array2.Binding}));
    EXPECT_EQ(all[2].ArrayLength, 4);
    EXPECT_EQ(all[2].CbufSlot, 0);
    EXPECT_EQ(all[2].Handle, 0x8);
    // The result is a position in the list that was passed in, and -1 if no entry has the binding.
    // It is valid for that list alone: with arrays left out, the positions are different.
    EXPECT_EQ(ResourceManager::FindDescriptorIndex(all, array2.Binding), 3);
    EXPECT_EQ(ResourceManager::FindDescriptorIndex(all, 999), -1);

    std::vector<TextureDescriptor> plainOnly = ResourceManager::GetDescriptors(manager.TextureUses(), false);
    EXPECT_EQ(Bindings(plainOnly), (std::vector<int32_t>{plain1.Binding, plain2.Binding}));
}

TEST_F(ResourceManagerTests, TextureLookupsByBinding) {
    ResourceManager manager = Make(ShaderStage::Geometry);
    SetBindingPair t = Sample(manager, SamplerType::Texture2D, 3, 0x44);
    // Starting from -5 shows that the outputs are really written: with the true values on success
    // and with zeros on a miss. Zero can be a real slot, so the return value decides.
    int32_t slot = -5, handle = -5;
    EXPECT_TRUE(manager.TryGetCbufSlotAndHandleForTexture(t.Binding, slot, handle));
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(handle, 0x44);
    EXPECT_FALSE(manager.TryGetCbufSlotAndHandleForTexture(t.Binding + 1, slot, handle));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(handle, 0);

    manager.SetUsageFlagsForTextureQuery(t.Binding, SamplerType::Texture2D);
    EXPECT_EQ(manager.TextureUses().EntryAt(0).second.UsageFlags,
              TextureUsageFlags::NeedsScaleValue | TextureUsageFlags::ResScaleUnsupported)
        << "a geometry stage cannot rescale";

    ResourceManager fragment = Make(ShaderStage::Fragment);
    SetBindingPair f = Sample(fragment, SamplerType::Texture2D, 3, 0x44);
    // An unknown binding is ignored without an exception, and the existing texture keeps its empty
    // flags. The next call uses the right binding and does set them.
    fragment.SetUsageFlagsForTextureQuery(f.Binding + 100, SamplerType::Texture2D);
    EXPECT_EQ(fragment.TextureUses().EntryAt(0).second.UsageFlags, TextureUsageFlags::None);
    fragment.SetUsageFlagsForTextureQuery(f.Binding, SamplerType::Texture2D);
    EXPECT_EQ(fragment.TextureUses().EntryAt(0).second.UsageFlags, TextureUsageFlags::NeedsScaleValue);
}

TEST_F(ResourceManagerTests, TextureInfoText) {
    // The text prints the handle in decimal, 28, where resource names use hexadecimal, 1C.
    // Combined type flags are separated by a comma, just like the fields themselves.
    ResourceManager::TextureInfo info{
        2, 28, 4, true, SamplerType::Texture2D | SamplerType::Array, TextureFormat::Unknown};
    EXPECT_EQ(info.ToString(),
              "TextureInfo { CbufSlot = 2, Handle = 28, ArrayLength = 4, Separate = True, Type = Texture2D, Array, "
              "Format = Unknown }");
}

TEST_F(ResourceManagerTests, MemorySizes) {
    struct Case {
        int32_t size;
        int32_t localLength;
        int32_t sharedLength;
    };
    // Sizes are in bytes and lengths in 32-bit elements, rounded up: 6 bytes need 2 elements and
    // 65536 bytes give 16384. A size of 0 selects a default, which is 32 for local and 1024 for
    // shared memory.
    const std::vector<Case> cases = {
        {0, 32, 1024},
        {1, 1, 1},
        {6, 2, 2},
        {65536, 16384, 16384},
    };
    for (const Case& c : cases) {
        ResourceManager manager = Make(ShaderStage::Compute);
        manager.SetCurrentLocalMemory(c.size, true);
        manager.SetCurrentSharedMemory(c.size, true);
        // Both IDs are 0 because local and shared memories are numbered separately. These are
        // assertions since the lookups below depend on them.
        ASSERT_EQ(manager.LocalMemoryId(), 0);
        ASSERT_EQ(manager.SharedMemoryId(), 0);
        const auto& local = manager.Properties().LocalMemories().At(0);
        const auto& shared = manager.Properties().SharedMemories().At(0);
        EXPECT_EQ(local.Name, "local_memory");
        EXPECT_EQ(shared.Name, "shared_memory");
        EXPECT_EQ(local.Type, AggregateType::Array | AggregateType::U32);
        EXPECT_EQ(local.ArrayLength, c.localLength) << c.size;
        EXPECT_EQ(shared.ArrayLength, c.sharedLength) << c.size;
    }
}

TEST_F(ResourceManagerTests, MemorySizesOutsideRangeFailTheJob) {
    // 65537 is the first size above the largest accepted one. INT_MAX - 2 is the smallest value at
    // which adding 3 to round up would overflow an int, so the range has to be checked before such
    // a sum.
    for (int32_t size : {-1, -4096, INT_MIN, 65537, INT_MAX - 2, INT_MAX}) {
        ResourceManager manager = Make(ShaderStage::Compute);
        EXPECT_THROW(manager.SetCurrentSharedMemory(size, true), Common::ArgumentOutOfRangeException) << size;
        EXPECT_THROW(manager.SetCurrentLocalMemory(size, true), Common::ArgumentOutOfRangeException) << size;
        EXPECT_EQ(manager.SharedMemoryId(), -1);
        EXPECT_TRUE(manager.Properties().SharedMemories().empty());
        EXPECT_TRUE(manager.Properties().LocalMemories().empty());
    }
}

TEST_F(ResourceManagerTests, UnusedMemoryIsNotDeclared) {
    ResourceManager manager = Make(ShaderStage::Compute);
    manager.SetCurrentLocalMemory(64, false);
    // The size is not checked when the memory is unused: INT_MAX would throw with true, as the
    // previous test shows, but is accepted here. The ID stays -1, which means that nothing was
    // declared.
    manager.SetCurrentSharedMemory(INT_MAX, false);
    EXPECT_EQ(manager.LocalMemoryId(), -1);
    EXPECT_EQ(manager.SharedMemoryId(), -1);
    EXPECT_TRUE(manager.Properties().LocalMemories().empty());
    EXPECT_TRUE(manager.Properties().SharedMemories().empty());
}

TEST_F(ResourceManagerTests, VertexAsComputeMemories) {
    ResourceReservations reservations(false, true);
    // Set before the managers are built, because the length of the vertex data memory comes from
    // it.
    reservations.OutputSize = 12;

    ResourceManager vertex(ShaderStage::Vertex, accessor, reservations);
    vertex.SetVertexAsComputeLocalMemories(ShaderStage::Vertex, InputTopology::Points);
    // Called after the emulation memories on purpose. Local memories share one sequence of IDs, so
    // the shader's own memory gets 3 here, although it gets 0 when it is declared alone.
    vertex.SetCurrentLocalMemory(16, true);
    EXPECT_EQ(vertex.VertexDataMemoryId(), 0);
    EXPECT_EQ(vertex.VertexIndexVrMemoryId(), 1);
    EXPECT_EQ(vertex.VertexIndexIrMemoryId(), 2);
    EXPECT_EQ(vertex.LocalMemoryId(), 3);
    const auto& memories = vertex.Properties().LocalMemories();
    EXPECT_EQ(memories.At(0).Name, "local_vertex_data");
    EXPECT_EQ(Common::ToUnderlying(memories.At(0).Type), 1027);
    EXPECT_EQ(memories.At(0).ArrayLength, 12);
    EXPECT_EQ(memories.At(1).Name, "local_vertex_index_vr");
    EXPECT_EQ(memories.At(2).Name, "local_vertex_index_ir");
    EXPECT_EQ(memories.At(2).Type, AggregateType::U32);

    ResourceManager geometry(ShaderStage::Geometry, accessor, reservations);
    // The remap memory has one element for each vertex of an input primitive, and a triangle with
    // adjacency has six. The two output memories follow it, so they take IDs 2 and 3.
    geometry.SetVertexAsComputeLocalMemories(ShaderStage::Geometry, InputTopology::TrianglesAdjacency);
    EXPECT_EQ(geometry.TopologyRemapMemoryId(), 1);
    EXPECT_EQ(geometry.GeometryOutputVertexMemoryId(), 2);
    EXPECT_EQ(geometry.GeometryOutputIndexMemoryId(), 3);
    EXPECT_EQ(geometry.Properties().LocalMemories().At(1).Name, "local_topology_remap");
    EXPECT_EQ(geometry.Properties().LocalMemories().At(1).ArrayLength, 6);
    EXPECT_EQ(geometry.Properties().LocalMemories().At(3).Name, "local_geometry_output_index");

    ResourceManager tess(ShaderStage::TessellationEvaluation, accessor, reservations);
    tess.SetVertexAsComputeLocalMemories(ShaderStage::TessellationEvaluation, InputTopology::Points);
    // A stage that is neither vertex nor geometry gets a single memory, with no index or remap
    // memories.
    EXPECT_EQ(tess.Properties().LocalMemories().size(), 1u);
}

} // namespace
} // namespace Ferrow::Tests
