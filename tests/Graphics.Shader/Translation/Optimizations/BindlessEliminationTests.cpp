// Bindless texture accesses on hand-built IR: what each handle shape is bound to.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Graphics.Shader/Translation/Optimizations/BindlessElimination.h"
#include "Graphics.Shader/Translation/Optimizations/BindlessToArray.h"
#include "Graphics.Shader/Translation/Optimizations/OptimizerFixture.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Optimizations;

Operand* Cb(int32_t slot, int32_t word) { return OperandHelper::ConstantBuffer(slot, word); }

// Holds one block plus the resource state that both passes write to. A test appends loads, handle
// arithmetic and bindless accesses to the block, calls Run, then reads the rewritten operations,
// the keys in the resource manager and the messages left in the accessor.
class BindlessEliminationTests : public OptimizerFixture {
public:
    BasicBlock* block = NewBlock();

    // Appends a bindless access with the handle as source 0 and the coordinates after it. The
    // caller's handle operand is built before this body runs, so its operations stand ahead of the
    // coordinate loads in the block, an order the dumps below depend on.
    TextureOperation* Sample(Operand* handle, SamplerType type = SamplerType::Texture2D,
                             TextureFlags flags = TextureFlags::None, Instruction inst = Instruction::TextureSample) {
        Operand* x = LoadInput(block, 37, 0);
        OperandList sources{handle, x};
        // A type with one dimension, such as a texture buffer, gets just x. A second coordinate
        // would change the source counts that the tests check.
        if (SamplerTypeExtensions::Dimensions(type) > 1) sources.push_back(LoadInput(block, 37, 1));
        // Bindless is added to whatever flags the caller gives. The two zeros are the set and
        // binding that the passes replace, and the 1 is a component mask that matches the single
        // destination.
        auto* texture = New<TextureOperation>(inst, type, TextureFormat::Unknown, flags | TextureFlags::Bindless, 0, 0,
                                              1, OperandList{Local()}, sources);
        block->Append(texture);
        return texture;
    }

    // Runs both passes on the same block and resource manager, with the array pass first. Bindings
    // made by the first pass are therefore already registered when the second one looks at the
    // accesses that remain.
    void Run() {
        BindlessToArray::RunPass(block, resources, accessor);
        BindlessElimination::RunPass(block, resources, accessor);
    }

    // The key of the texture (or image) the access was bound to.
    ResourceManager::TextureInfo BoundTo(const TextureOperation* texture) const {
        // Samples and images are registered in separate maps, so the instruction decides which one
        // to search. Here anything other than TextureSample counts as an image access.
        const ResourceManager::TextureUseMap& uses =
            texture->Inst() != Instruction::TextureSample ? resources.ImageUses() : resources.TextureUses();
        // The maps are keyed by texture description, not by binding, so finding the key for a
        // binding takes a scan over the entries.
        for (const auto& [key, meta] : uses) {
            if (meta.Binding == texture->Binding()) return key;
        }
        // This failure does not stop the test. The caller goes on with a default key, so the key
        // checks after it may fail as well.
        ADD_FAILURE() << "binding " << texture->Binding() << " is not a texture";
        return {};
    }

    // Must stay declared before resources, whose initializer takes the accessor: members are built
    // in declaration order and destroyed in reverse.
    TestAccessor accessor;
    ResourceManager resources{ShaderStage::Fragment, accessor, ResourceReservations(false, false)};
};

// Each case builds a handle from constant-buffer words or constants and expects a plain bound
// texture afterwards. The combined shapes come in both operand orders, because an OR may carry the
// texture part on either side.
TEST_F(BindlessEliminationTests, HandlesInFixedConstantBufferWordsBindTheTextureTheyName) {
    struct Case {
        const char* name;
        // A function rather than a ready operand, since building the handle appends operations,
        // and these have to land in the block after the loop has cleared it.
        std::function<Operand*(BindlessEliminationTests&)> handle;
        // Packs the texture word in the low bits, the sampler part from bit 14 and the kind of
        // handle from bit 28. Words 12 and 13 with kind 2 give 12 | 0x34000 | 0x20000000 =
        // 0x2003400C. A handle held in a single word is just that word, 12.
        int32_t expectedHandle;
        // The texture's buffer slot sits in the low half and the sampler's slot plus one in the
        // high half. Slot 2 for both gives 2 | 3 << 16, a sampler in slot 3 gives 4 << 16, and a
        // single-word handle leaves the high half zero.
        int32_t expectedSlot;
    };
    auto orOf = [](BindlessEliminationTests& t, Operand* a, Operand* b) {
        return t.Value(t.block, Instruction::BitwiseOr, {a, b});
    };
    // The kind differs by shape: 2 when the sampler word is shifted into place, 3 when the sampler
    // is a constant, 1 when both words are masked. For the constant, 0x00300000 >> 20 = 3 is
    // stored where a sampler word would go, giving 12 | 0xC000 | 0x30000000, and the slot's high
    // half is 1.
    const std::vector<Case> cases{
        {"one word", [](BindlessEliminationTests&) { return Cb(2, 12); }, 12, 2},
        {"texture word OR sampler word << 20",
         [&](BindlessEliminationTests& t) {
             Operand* shifted = t.Value(t.block, Instruction::ShiftLeft, {Cb(2, 13), t.Const(20)});
             return orOf(t, Cb(2, 12), shifted);
         },
         12 | 13 << 14 | 2 << 28, 2 | 3 << 16},
        {"sampler word << 20 OR texture word",
         [&](BindlessEliminationTests& t) {
             Operand* shifted = t.Value(t.block, Instruction::ShiftLeft, {Cb(2, 13), t.Const(20)});
             return orOf(t, shifted, Cb(2, 12));
         },
         12 | 13 << 14 | 2 << 28, 2 | 3 << 16},
        {"texture word OR constant sampler",
         [&](BindlessEliminationTests& t) { return orOf(t, Cb(2, 12), t.Const(0x00300000)); }, 12 | 3 << 14 | 3 << 28,
         2 | 0x10000},
        {"constant sampler OR texture word",
         [&](BindlessEliminationTests& t) { return orOf(t, t.Const(0x00300000), Cb(2, 12)); }, 12 | 3 << 14 | 3 << 28,
         2 | 0x10000},
        {"masked words from two buffers",
         [&](BindlessEliminationTests& t) {
             // The masks split a handle at bit 20: the upper 12 bits come from one buffer and the
             // lower 20 from another. No shift is involved, which is what separates this shape
             // from the shifted ones. The constant stands on the right here and on the left in the
             // next line, so both operand orders are covered.
             Operand* sampler = t.Value(t.block, Instruction::BitwiseAnd, {Cb(3, 13), t.Const(int32_t(0xFFF00000))});
             Operand* texture = t.Value(t.block, Instruction::BitwiseAnd, {t.Const(0xFFFFF), Cb(2, 12)});
             return orOf(t, sampler, texture);
         },
         12 | 13 << 14 | 1 << 28, 2 | 4 << 16},
    };
    for (const Case& c : cases) {
        // Empties the block so that Run sees just this case. The resource manager is not reset, so
        // textures bound by earlier cases stay registered, and BoundTo has to pick the right one
        // by binding.
        block->Operations().clear();
        TextureOperation* texture = Sample(c.handle(*this));
        // Taken before Run, because removing the handle moves the coordinate from source 1 to
        // source 0.
        Operand* x = texture->GetSource(1);
        Run();
        EXPECT_FALSE(Common::HasFlag(texture->Flags(), TextureFlags::Bindless)) << c.name;
        ASSERT_EQ(texture->SourcesCount(), 2) << c.name;
        EXPECT_EQ(texture->GetSource(0), x) << c.name << ": the handle source is gone";
        ResourceManager::TextureInfo key = BoundTo(texture);
        EXPECT_EQ(key.Handle, c.expectedHandle) << c.name;
        EXPECT_EQ(key.CbufSlot, c.expectedSlot) << c.name;
        EXPECT_EQ(key.ArrayLength, 1) << c.name;
    }
    // A message would mean that some handle's source was not recognised.
    EXPECT_TRUE(accessor.Messages.empty());
}

// The handle is loaded from slot 3 at a vector and component known only at run time, so no single
// word can name the texture. The access becomes an indexed one into an array of 32.
TEST_F(BindlessEliminationTests, AHandleReadAtARunTimeIndexIndexesAnArrayOfTextures) {
    Operand* vector = LoadInput(block, 37, 2);
    Operand* component = LoadInput(block, 37, 3);
    // The load names its buffer by binding, so the binding has to come from the same manager that
    // later maps it back to slot 3.
    int32_t binding = resources.GetConstantBufferBinding(3);
    Operand* handle = Local();
    block->Append(New<Operation>(Instruction::Load, StorageKind::ConstantBuffer, handle,
                                 OperandList{Const(binding), Const(0), vector, component}));
    Sample(handle);
    Run();
    // The index is (vector * 4 + component) / 2, built as vector << 1 plus component >> 1, because
    // one handle takes two words. Vector 3 and component 2 address word 14, and 6 + 1 = 7 is the
    // element. The unsigned minimum with 31 keeps any index inside the 32 elements. The original
    // handle load stays in the block.
    EXPECT_EQ(Dump(),
              "B0:\n  %0 = Load<Input> c37, c2\n  %1 = Load<Input> c37, c3\n"
              "  %2 = Load<ConstantBuffer> c1, c0, %0, %1\n  %3 = Load<Input> c37, c0\n"
              "  %4 = Load<Input> c37, c1\n  %5 = ShiftLeft %0, c1\n  %6 = ShiftRightU32 %1, c1\n"
              "  %7 = Add %5, %6\n  %8 = MinimumU32 %7, c31\n"
              "  %9 = TextureSample#1 tex(Texture2D; Unknown; None; 0:2) %8, %3, %4\n");
    ResourceManager::TextureInfo key = BoundTo(AsTextureOperation(block->GetLastOp()));
    EXPECT_EQ(key.CbufSlot, 3);
    EXPECT_EQ(key.Handle, 0);
    EXPECT_EQ(key.ArrayLength, 32);
}

// A handle read from an input has no constant-buffer word to name it, so its own bits become
// indices: the low 20 pick the texture and the upper 12 the sampler. A handle of 0x00300007
// selects texture 7 and sampler 3. Each index is clamped to 31 on its own, and the access then
// carries two index sources ahead of the coordinates.
TEST_F(BindlessEliminationTests, AHandleFromAnInputIndexesTheBindlessArraysWithItsBits) {
    Operand* handle = LoadInput(block, 37, 5);
    Sample(handle);
    Run();
    EXPECT_EQ(Dump(),
              "B0:\n  %0 = Load<Input> c37, c5\n  %1 = Load<Input> c37, c0\n  %2 = Load<Input> c37, c1\n"
              "  %3 = BitwiseAnd %0, c0x000FFFFF\n  %4 = ShiftRightU32 %0, c20\n  %5 = MinimumU32 %3, c31\n"
              "  %6 = MinimumU32 %4, c31\n"
              "  %7 = TextureSample#1 tex(Texture2D; Unknown; None; 0:1; sampler 0:33) %5, %6, %1, %2\n");
    // One access registers two arrays. The first holds 32 elements from binding 1, which is why
    // the dump shows the sampler at 33. The checks rely on the map's iteration order, in which the
    // key marked Separate comes first.
    const auto& uses = resources.TextureUses();
    ASSERT_EQ(uses.size(), 2u);
    auto first = uses.begin();
    EXPECT_EQ(first->first.Handle, 0x40000000);
    EXPECT_EQ(first->first.ArrayLength, 32);
    EXPECT_TRUE(first->first.Separate);
    EXPECT_FALSE(std::next(first)->first.Separate);
}

// Adding 4 to the input yields a handle shape the passes do not recognise. The accesses are
// dropped, yet their destinations must still be defined for later readers, so each one becomes a
// copy of zero.
TEST_F(BindlessEliminationTests, AHandleOfNoKnownSourceGivesZerosAndANote) {
    Operand* a = LoadInput(block, 37, 5);
    Operand* handle = Value(block, Instruction::Add, {a, Const(4)});
    Operand* red = Local();
    Operand* green = Local();
    // Mask 3 goes with the two destinations, and the three sources after the handle are the two
    // coordinates and the layer of an array texture.
    block->Append(New<TextureOperation>(Instruction::TextureSample, SamplerType::Texture2D | SamplerType::Array,
                                        TextureFormat::Unknown, TextureFlags::Bindless, 0, 0, 3,
                                        OperandList{red, green}, OperandList{handle, a, a, a}));
    Operand* image = Local();
    block->Append(New<TextureOperation>(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint,
                                        TextureFlags::Bindless, 0, 0, 1, OperandList{image},
                                        OperandList{handle, a, a}));
    Run();
    EXPECT_EQ(Dump(),
              "B0:\n  %0 = Load<Input> c37, c5\n  %1 = Add %0, c4\n  %2 = Copy c0\n  %3 = Copy c0\n"
              "  %4 = Copy c0\n");
    // The destination has to point at its new copy, the third operation in the block, and not at
    // the texture operation that was removed.
    EXPECT_EQ(red->DefiningNode(), *std::next(block->Operations().begin(), 2));
    // One message for each failed access, in block order. The image's type name starts with a u
    // because its format is R32Uint.
    EXPECT_EQ(accessor.Messages,
              (std::vector<std::string>{"Failed to find handle source for bindless access of type \"texture2DArray\".",
                                        "Failed to find handle source for bindless access of type \"uimage2D\"."}));
    EXPECT_TRUE(resources.TextureUses().empty());
}

// The accessor's answer for word 12 overrides the type in the instruction. The access gains a zero
// for the row and a zero for the level, and LodLevel has to be set along with them so that the
// extra source is read as a level.
TEST_F(BindlessEliminationTests, ATextureBufferTheAccessorCallsOneDimensionalIsReadAsRowZeroOfA2DTexture) {
    accessor.SetSamplerType(12, SamplerType::Texture1D);
    TextureOperation* fetch = Sample(Cb(2, 12), SamplerType::TextureBuffer, TextureFlags::IntCoords);
    Operand* x = fetch->GetSource(1);
    // Word 13 has no type set in the accessor, so this access is the control case that keeps its
    // type and its single coordinate.
    TextureOperation* other = Sample(Cb(2, 13), SamplerType::TextureBuffer, TextureFlags::IntCoords);
    Run();
    EXPECT_EQ(fetch->Type(), SamplerType::Texture2D);
    EXPECT_EQ(fetch->Flags(), TextureFlags::IntCoords | TextureFlags::LodLevel);
    ASSERT_EQ(fetch->SourcesCount(), 3);
    EXPECT_EQ(fetch->GetSource(0), x);
    EXPECT_TRUE(Utils::IsConstant(fetch->GetSource(1), 0));
    EXPECT_TRUE(Utils::IsConstant(fetch->GetSource(2), 0));
    // A real buffer stays one.
    EXPECT_EQ(other->Type(), SamplerType::TextureBuffer);
    EXPECT_EQ(other->SourcesCount(), 1);
    // One query for each of the two accesses, including the one that stays a buffer.
    EXPECT_EQ(accessor.SamplerTypeQueries.size(), 2u);
}

// The atomic and the load use the same handle word, for which the accessor knows a format. The
// atomic takes that format, while the load keeps Unknown although an answer exists. Both remain
// keyed to word 20 of slot 1.
TEST_F(BindlessEliminationTests, BindlessAtomicImagesTakeTheirFormatFromTheAccessor) {
    accessor.SetTextureFormat(20, TextureFormat::R32Uint);
    Operand* a = LoadInput(block, 37, 0);
    auto* atomic =
        New<TextureOperation>(Instruction::ImageAtomic, SamplerType::Texture2D, TextureFormat::Unknown,
                              TextureFlags::Bindless, 0, 0, 1, OperandList{Local()}, OperandList{Cb(1, 20), a, a, a});
    block->Append(atomic);
    // A plain load reads formatted, so its format stays open.
    auto* load =
        New<TextureOperation>(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::Unknown,
                              TextureFlags::Bindless, 0, 0, 1, OperandList{Local()}, OperandList{Cb(1, 20), a, a});
    block->Append(load);
    Run();
    EXPECT_EQ(atomic->Format(), TextureFormat::R32Uint);
    // Four sources went in; the handle is gone and the two coordinates and the operand remain.
    EXPECT_EQ(atomic->SourcesCount(), 3);
    ResourceManager::TextureInfo key = BoundTo(atomic);
    EXPECT_EQ(key.Handle, 20);
    EXPECT_EQ(key.CbufSlot, 1);
    EXPECT_EQ(load->Format(), TextureFormat::Unknown);
    EXPECT_EQ(BoundTo(load).Handle, 20);
}

// No accessor answer names the format of an image picked at run time: an atomic on the bindless
// array takes the atomic default, a formatted load keeps its open format, and the two formats
// index two arrays.
TEST_F(BindlessEliminationTests, AtomicsOnTheBindlessImageArrayTakeTheAtomicFormat) {
    // Both accesses share this handle, so the instruction is what makes their formats differ.
    Operand* handle = LoadInput(block, 37, 5);
    Operand* a = LoadInput(block, 37, 0);
    auto* atomic =
        New<TextureOperation>(Instruction::ImageAtomic, SamplerType::Texture2D, TextureFormat::Unknown,
                              TextureFlags::Bindless, 0, 0, 1, OperandList{Local()}, OperandList{handle, a, a, a});
    block->Append(atomic);
    auto* load =
        New<TextureOperation>(Instruction::ImageLoad, SamplerType::Texture2D, TextureFormat::Unknown,
                              TextureFlags::Bindless, 0, 0, 1, OperandList{Local()}, OperandList{handle, a, a});
    block->Append(load);
    Run();
    EXPECT_EQ(atomic->Format(), StructuredIr::ShaderProperties::DefaultAtomicFormat);
    EXPECT_EQ(load->Format(), TextureFormat::Unknown);
    ResourceManager::TextureInfo atomicKey = BoundTo(atomic);
    ResourceManager::TextureInfo loadKey = BoundTo(load);
    EXPECT_EQ(atomicKey.ArrayLength, 32);
    // Spelled out as well as compared with the default above, so a change of DefaultAtomicFormat
    // shows up here.
    EXPECT_EQ(atomicKey.Format, TextureFormat::R32Sint);
    EXPECT_EQ(loadKey.ArrayLength, 32);
    EXPECT_EQ(loadKey.Format, TextureFormat::Unknown);
    EXPECT_NE(atomic->Binding(), load->Binding());
    // An input handle counts as a known source, so it yields arrays without a note, unlike the sum
    // of an input and a constant tested earlier.
    EXPECT_TRUE(accessor.Messages.empty());
}

} // namespace
} // namespace Ferrow::Tests
