/*
 * Checks how a texture access is rewritten once its binding is known. A bindless access carries
 * its handle as source 0; SetBinding removes that handle, while TurnIntoArray keeps it as the
 * array index. Tests build the same sample through the fixture, rewrite it, then inspect bindings,
 * flags and sources. The last test fixes the layout and text form of the flags.
 */
#include <gtest/gtest.h>

#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::SamplerType;
using Graphics::Shader::SetBindingPair;
using Graphics::Shader::TextureFormat;
using Nodes = std::vector<INode*>;

class TextureOperationTests : public IrFixture {
protected:
    // A sample of (handle, x, y) into two components.
    TextureOperation* Sample(TextureFlags flags) {
        // These members are overwritten on every call, so after a second sample they name the
        // operands of the newer one only.
        handle = Local();
        x = Local();
        y = Local();
        r = Local();
        g = Local();
        return New<TextureOperation>(Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown, flags,
                                     0, 5, 0b11, OperandList{r, g}, OperandList{handle, x, y});
    }

    Operand* handle = nullptr;
    Operand* x = nullptr;
    Operand* y = nullptr;
    Operand* r = nullptr;
    Operand* g = nullptr;
};

TEST_F(TextureOperationTests, StartsWithoutSeparateSamplerAndDefinesItsResults) {
    TextureOperation* op = Sample(TextureFlags::Bindless | TextureFlags::LodLevel);
    // A value of -1 means that no separate sampler has been set.
    EXPECT_EQ(op->SamplerSet(), -1);
    EXPECT_EQ(op->SamplerBinding(), -1);
    EXPECT_EQ(op->Set(), 0);
    EXPECT_EQ(op->Binding(), 5);
    EXPECT_EQ(op->Index(), 0b11);
    EXPECT_EQ(r->DefiningNode(), op);
    EXPECT_EQ(g->DefiningNode(), op);
    EXPECT_EQ(UsesOf(handle), (Nodes{op}));
    EXPECT_EQ(AsTextureOperation(op), op);
    EXPECT_EQ(AsOperation(op), op);
    EXPECT_EQ(AsTextureOperation(New<Operation>(Instruction::Add, Local(), OperandList{})), nullptr);
}

TEST_F(TextureOperationTests, SetBindingDropsTheHandleOfABindlessAccess) {
    TextureOperation* op = Sample(TextureFlags::Bindless | TextureFlags::Offset);
    op->SetBinding(SetBindingPair{0, 9});
    // Three sources become two, so x moves from slot 1 to slot 0. Only the Bindless flag is
    // cleared; Offset stays.
    ASSERT_EQ(op->SourcesCount(), 2);
    EXPECT_EQ(op->GetSource(0), x);
    EXPECT_EQ(op->GetSource(1), y);
    EXPECT_TRUE(handle->Uses().empty());
    EXPECT_EQ(op->Flags(), TextureFlags::Offset);
    EXPECT_EQ(op->Binding(), 9);
}

// Without the Bindless flag, source 0 is not treated as a handle and must stay. Only the set and
// binding change.
TEST_F(TextureOperationTests, SetBindingOfABoundAccessKeepsItsSources) {
    TextureOperation* op = Sample(TextureFlags::Gather);
    op->SetBinding(SetBindingPair{2, 1});
    EXPECT_EQ(op->SourcesCount(), 3);
    EXPECT_EQ(op->GetSource(0), handle);
    EXPECT_EQ(op->Flags(), TextureFlags::Gather);
    EXPECT_EQ(op->Set(), 2);
    EXPECT_EQ(op->Binding(), 1);
}

TEST_F(TextureOperationTests, TurnIntoArrayKeepsTheHandleAsIndex) {
    TextureOperation* op = Sample(TextureFlags::Bindless | TextureFlags::LodBias);
    op->TurnIntoArray(SetBindingPair{0, 12});
    EXPECT_EQ(op->SourcesCount(), 3);
    EXPECT_EQ(op->GetSource(0), handle);
    EXPECT_EQ(op->Flags(), TextureFlags::LodBias);
    EXPECT_EQ(op->Binding(), 12);
    EXPECT_EQ(op->SamplerBinding(), -1);

    TextureOperation* separate = Sample(TextureFlags::Bindless);
    // The second pair fills the sampler fields, which stay at -1 when one pair is passed.
    separate->TurnIntoArray(SetBindingPair{1, 3}, SetBindingPair{2, 4});
    EXPECT_EQ(separate->Set(), 1);
    EXPECT_EQ(separate->Binding(), 3);
    EXPECT_EQ(separate->SamplerSet(), 2);
    EXPECT_EQ(separate->SamplerBinding(), 4);
    EXPECT_EQ(separate->Flags(), TextureFlags::None);
}

TEST(TextureFlagsTests, AtomicOperationsLiveInTheirOwnField) {
    EXPECT_EQ(TextureFlags::CAS & TextureFlags::AtomicMask, TextureFlags::CAS);
    // Add is the zero value of the atomic field, so it cannot be told from no flags at all, and a
    // bit test for it is meaningless.
    EXPECT_EQ(TextureFlags::Add, TextureFlags::None);
    EXPECT_EQ((TextureFlags::Swap | TextureFlags::Coherent) & TextureFlags::AtomicMask, TextureFlags::Swap);
    // The field covers bits 16 to 19. Coherent lies outside it, so masking Swap | Coherent leaves
    // just Swap.
    EXPECT_EQ(Common::ToUnderlying(TextureFlags::AtomicMask), 0xf0000);
    EXPECT_EQ(Common::ToString(TextureFlags::Bindless | TextureFlags::Offsets), "Bindless, Offsets");
}

} // namespace
} // namespace Ferrow::Tests
