/*
 * Adjusts texture operations to what the host can do and to textures rendered at another scale.
 * RunPass sends each one through up to four steps: scaling of integer fetch coordinates, unscaling
 * of queried sizes, a bias for gather coordinates, and the folding of run-time offsets into
 * coordinates. The first three edit the operation or its surroundings and hand back the same node;
 * the last may replace it by new samples and delete it. A source's meaning depends on its
 * position, so PrefixCount and GetLayout work out where each part starts.
 */
#include "Graphics.Shader/Translation/Transforms/TexturePass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Transforms/OperationInserter.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

namespace {

constexpr Instruction F32 = Instruction::FP32;

Operand* C(int32_t value) { return OperandHelper::Constant(value); }

bool IsImage(Instruction inst) {
    return inst == Instruction::ImageLoad || inst == Instruction::ImageStore || inst == Instruction::ImageAtomic;
}

bool StageSupportsRenderScale(ShaderStage stage) {
    return stage == ShaderStage::Compute || stage == ShaderStage::Vertex || stage == ShaderStage::Fragment;
}

// Such an operation has no single descriptor known at translation time, so the render-scale steps
// leave it alone.
bool IsIndexed(const TextureOperation* texture, const ResourceManager& resourceManager) {
    return Common::HasFlag(texture->Flags(), TextureFlags::Bindless) ||
           resourceManager.IsArrayOfTexturesOrImages(texture->Binding(), IsImage(texture->Inst()));
}

// The sources in front of the coordinates: the texture's array index, and the separate sampler's
// when there is one.
int32_t PrefixCount(const TextureOperation* texture, const ResourceManager& resourceManager) {
    if (!IsIndexed(texture, resourceManager)) return 0;
    return texture->SamplerBinding() >= 0 ? 2 : 1;
}

// The texture operations a rewrite adds, on the original's texture (and separate sampler).
class Inserter : public OperationInserter {
public:
    using OperationInserter::OperationInserter;

    // Builds but does not insert; the caller passes the result to Insert. Type, format and binding
    // come from the original, while the index holds the component or component mask of the new
    // operation.
    TextureOperation* NewTexture(const TextureOperation* original, Instruction inst, TextureFlags flags, int32_t index,
                                 const OperandList& dests, const OperandList& sources) {
        auto* texture =
            Common::Arena::Current().New<TextureOperation>(inst, original->Type(), original->Format(), flags,
                                                           original->Set(), original->Binding(), index, dests, sources);
        // Dropping the sampler would leave its index source without a meaning.
        if (original->SamplerBinding() >= 0) {
            texture->TurnIntoArray(SetBindingPair{original->Set(), original->Binding()},
                                   SetBindingPair{original->SamplerSet(), original->SamplerBinding()});
            // Set once more after TurnIntoArray, so the operation ends up with exactly the flags
            // asked for.
            texture->SetFlags(flags);
        }
        return texture;
    }

    // Component of the size at a level, of the original's texture.
    Operand* QuerySize(const TextureOperation* original, std::span<Operand* const> prefix, int32_t component,
                       Operand* level) {
        OperandList sources(prefix.begin(), prefix.end());
        sources.push_back(level);
        Operand* size = OperandHelper::Local();
        Insert(NewTexture(original, Instruction::TextureQuerySize, original->Flags(), component, {size}, sources));
        return size;
    }
};

// Sends the first two coordinates of an image load or integer-coordinate sample through the
// TexelFetchScale helper. The operation stays in place and just reads the scaled operands.
NodeIterator InsertTexelFetchScale(TransformContext& context, BasicBlock* block, NodeIterator node) {
    auto* texture = AsTextureOperation(*node);
    bool isImage = texture->Inst() == Instruction::ImageLoad;
    bool intCoordsSample =
        texture->Inst() == Instruction::TextureSample && Common::HasFlag(texture->Flags(), TextureFlags::IntCoords);
    if (!isImage && !intCoordsSample) return node;
    if (IsIndexed(texture, *context.ResourceManager) || !StageSupportsRenderScale(context.Stage)) return node;
    if ((texture->Type() & SamplerType::Mask) != SamplerType::Texture2D || texture->SourcesCount() < 2) return node;

    // Images are numbered after all single textures.
    const ResourceManager& resources = *context.ResourceManager;
    int32_t index;
    if (isImage) {
        int32_t image = ResourceManager::FindDescriptorIndex(
            ResourceManager::GetDescriptors(resources.ImageUses(), true), texture->Binding());
        size_t textures = ResourceManager::GetDescriptors(resources.TextureUses(), false).size();
        // With 3 single textures, the image found at position 1 gets index 4.
        index = image < 0 ? -1 : static_cast<int32_t>(textures) + image;
    } else {
        index = ResourceManager::FindDescriptorIndex(ResourceManager::GetDescriptors(resources.TextureUses(), true),
                                                     texture->Binding());
    }
    // Element 0 of the render scales is the fragment stage's own; a texture without an element
    // keeps its coordinates rather than read past the array.
    if (index < 0 || index >= SupportBuffer::RenderScaleLength - 1) return node;

    int32_t id = context.Hfm->GetOrCreateFunctionId(HelperFunctionName::TexelFetchScale);
    Inserter inserter(block, node);
    // Just x and y are scaled; a layer or level behind them keeps its value.
    for (int32_t i = 0; i < 2; i++) {
        OperandList sources{C(id), texture->GetSource(i), C(index)};
        // The fragment stage's helper also needs the axis, to find the fragment inside the texel.
        if (context.Stage == ShaderStage::Fragment) sources.push_back(C(i));
        Operand* scaled = inserter.Value(Instruction::Call, sources);
        texture->SetSource(i, scaled);
    }
    return node;
}

// Puts a TextureSizeUnscale call after a size query and points the readers at the call's result.
// Components 0 and 1 are the ones handled; a query for component 3, which GetSizes uses for the
// number of levels, passes unchanged.
NodeIterator InsertTextureSizeUnscale(TransformContext& context, BasicBlock* block, NodeIterator node) {
    auto* texture = AsTextureOperation(*node);
    if (texture->Inst() != Instruction::TextureQuerySize || (texture->Index() != 0 && texture->Index() != 1)) {
        return node;
    }
    if (IsIndexed(texture, *context.ResourceManager) || !StageSupportsRenderScale(context.Stage)) return node;
    if ((texture->Type() & SamplerType::Mask) != SamplerType::Texture2D) return node;

    int32_t index = ResourceManager::FindDescriptorIndex(
        ResourceManager::GetDescriptors(context.ResourceManager->TextureUses(), true), texture->Binding());
    if (index < 0 || index >= SupportBuffer::RenderScaleLength - 1) return node;
    int32_t id = context.Hfm->GetOrCreateFunctionId(HelperFunctionName::TextureSizeUnscale);

    // Each call goes directly behind the query, so going backwards leaves the calls in the order
    // of the dests.
    for (int32_t i = texture->DestsCount() - 1; i >= 0; i--) {
        Operand* size = texture->GetDest(i);
        if (size == nullptr) continue;
        Operand* unscaled = OperandHelper::Local();
        // Phis read the size too, so every reader is rewritten, not only operations.
        Optimizations::Utils::UseSnapshot uses;
        // The uses are taken before the call exists. Taken later they would include the call
        // itself, whose source would then become its own result.
        Optimizations::Utils::TakeUses(size, uses);
        for (INode* use : uses) {
            Optimizations::Utils::ForEachSource(use, [&](int32_t s, Operand* source) {
                if (source == size) use->SetSource(s, unscaled);
            });
        }
        block->Operations().insert(
            std::next(node),
            Common::Arena::Current().New<Operation>(Instruction::Call, unscaled, OperandList{C(id), size, C(index)}));
    }
    return node;
}

// Where the parts of a sample's sources start, in their fixed order.
struct SampleLayout {
    int32_t Prefix = 0;
    int32_t Dimensions = 0;
    // Prefix, coordinates, layer, reference, derivatives, sample index or level.
    int32_t Leading = 0;
    // None, one set for the whole sample, or four, one per gathered texel.
    int32_t OffsetSets = 0;
    // The level bias and the gather component, which follow the offsets.
    int32_t Trailing = 0;

    int32_t Total() const { return Leading + OffsetSets * Dimensions + Trailing; }
};

// Derives the layout from flags, type and bindings without looking at the sources, so that Total
// can be compared with the real count. An unindexed 2D shadow array with derivatives and one
// offset has 2 + 1 + 1 + 4 = 8 leading sources and 2 for the offset, 10 in total.
SampleLayout GetLayout(const TextureOperation* texture, const ResourceManager& resourceManager) {
    TextureFlags flags = texture->Flags();
    SamplerType type = texture->Type();
    SampleLayout layout;
    layout.Prefix = PrefixCount(texture, resourceManager);
    layout.Dimensions = SamplerTypeExtensions::Dimensions(type);
    layout.Leading = layout.Prefix + layout.Dimensions;
    if (Common::HasFlag(type, SamplerType::Array)) layout.Leading++;
    if (Common::HasFlag(type, SamplerType::Shadow)) layout.Leading++;
    if (Common::HasFlag(flags, TextureFlags::Derivatives)) layout.Leading += 2 * layout.Dimensions;
    // Sample index and level share one slot: having both flags still adds a single source.
    if (Common::HasFlag(type, SamplerType::Multisample) || Common::HasFlag(flags, TextureFlags::LodLevel)) {
        layout.Leading++;
    }
    layout.OffsetSets = Common::HasFlag(flags, TextureFlags::Offsets)  ? 4
                        : Common::HasFlag(flags, TextureFlags::Offset) ? 1
                                                                       : 0;
    if (Common::HasFlag(flags, TextureFlags::LodBias)) layout.Trailing++;
    // A shadow gather compares against a reference and has no component to choose.
    if (Common::HasFlag(flags, TextureFlags::Gather) && !Common::HasFlag(type, SamplerType::Shadow)) {
        layout.Trailing++;
    }
    return layout;
}

// Nudges gather coordinates by a fraction of a texel, since at a texel border limited coordinate
// precision can pick the neighbouring texels. The gather keeps its node, so InsertConstOffsets
// afterwards starts from the biased coordinates.
NodeIterator InsertCoordGatherBias(TransformContext& context, BasicBlock* block, NodeIterator node) {
    auto* texture = AsTextureOperation(*node);
    int32_t precision = context.GpuAccessor->QueryHostGatherBiasPrecision();
    if (!Common::HasFlag(texture->Flags(), TextureFlags::Gather) || precision == 0) return node;

    int32_t prefix = PrefixCount(texture, *context.ResourceManager);
    // A cube gather moves only the first two of its direction's components.
    int32_t count = (texture->Type() & SamplerType::Mask) == SamplerType::TextureCube
                        ? 2
                        : SamplerTypeExtensions::Dimensions(texture->Type());
    if (texture->SourcesCount() < prefix + count) return node;

    // 2^(p + 1); the answer is the host's, so it is kept to a range a float can hold.
    float factor = std::ldexp(1.0f, std::clamp(precision, -126, 126) + 1);
    std::span<Operand* const> prefixSources = texture->Sources().subspan(0, static_cast<size_t>(prefix));
    OperandList prefixCopy(prefixSources.begin(), prefixSources.end());
    Inserter inserter(block, node);
    for (int32_t i = 0; i < count; i++) {
        // With a precision of 8 the factor is 2^9 = 512, and an axis of 256 texels gets a bias of
        // 1 / (256 × 512), which is 1/512 of a texel.
        Operand* size = inserter.QuerySize(texture, prefixCopy, i, C(0));
        Operand* sizeF = inserter.I2f(size);
        Operand* scaled = inserter.Value(Instruction::Multiply | F32, {sizeF, OperandHelper::Constant(factor)});
        Operand* bias = inserter.Value(Instruction::Divide | F32, {OperandHelper::Constant(1.0f), scaled});
        Operand* biased = inserter.Value(Instruction::Add | F32, {texture->GetSource(prefix + i), bias});
        texture->SetSource(prefix + i, biased);
    }
    return node;
}

// The size of each coordinate's axis at the level the sample reads. Only normalized coordinates
// need it: integer ones add the offset directly.
std::vector<Operand*> GetSizes(TransformContext& context, Inserter& inserter, const TextureOperation* texture,
                               const SampleLayout& layout, std::span<Operand* const> leading) {
    std::span<Operand* const> prefix = leading.subspan(0, static_cast<size_t>(layout.Prefix));
    // Stays 0 for gathers, which read the base level, and for samples outside the fragment stage
    // that name no level.
    Operand* level = C(0);
    bool gather = Common::HasFlag(texture->Flags(), TextureFlags::Gather);
    // On a multisample texture the last leading source is the sample index, so it must not be read
    // as a level.
    bool explicitLevel = Common::HasFlag(texture->Flags(), TextureFlags::LodLevel) &&
                         !Common::HasFlag(texture->Type(), SamplerType::Multisample);
    if (!gather && explicitLevel) {
        // The offset counts texels of the level read, which the sample names itself; kept
        // among the texture's levels, since a size query elsewhere has no defined answer.
        Operand* levels = inserter.QuerySize(texture, prefix, 3, C(0));
        Operand* lastLevel = inserter.Value(Instruction::Add, {levels, C(-1)});
        Operand* truncated = inserter.F2i(leading[static_cast<size_t>(layout.Leading - 1)]);
        // With 5 levels, 7.9 is truncated to 7 and limited to 4, and -2 becomes 0.
        Operand* nonNegative = inserter.Value(Instruction::Maximum, {truncated, C(0)});
        level = inserter.Value(Instruction::Minimum, {nonNegative, lastLevel});
    } else if (!gather && context.Stage == ShaderStage::Fragment) {
        // The level query takes coordinates but neither layer, reference nor derivatives, so the
        // copy ends after the dimensions.
        OperandList lodSources(leading.begin(), leading.begin() + layout.Prefix + layout.Dimensions);
        Operand* lod = OperandHelper::Local();
        inserter.Insert(inserter.NewTexture(texture, Instruction::Lod, texture->Flags(), 0, {lod}, lodSources));
        level = inserter.F2i(lod);
    }
    std::vector<Operand*> sizes;
    for (int32_t i = 0; i < layout.Dimensions; i++) sizes.push_back(inserter.QuerySize(texture, prefix, i, level));
    return sizes;
}

// The leading sources with offset set `set` applied to the coordinates.
OperandList OffsetCoordinates(Inserter& inserter, const SampleLayout& layout, bool intCoords,
                              std::span<Operand* const> leading, std::span<Operand* const> offsets,
                              const std::vector<Operand*>& sizes, int32_t set) {
    // Works on a copy, so the same leading sources can serve several gathers; layer, reference and
    // what follows go through unchanged.
    OperandList sources(leading.begin(), leading.end());
    for (int32_t i = 0; i < layout.Dimensions; i++) {
        Operand*& coordinate = sources[static_cast<size_t>(layout.Prefix + i)];
        // Sets lie one behind the other: in 2D, y of set 2 is offset 5.
        Operand* offset = offsets[static_cast<size_t>(set * layout.Dimensions + i)];
        if (intCoords) {
            coordinate = inserter.Value(Instruction::Add, {coordinate, offset});
            continue;
        }
        Operand* offsetF = inserter.I2f(offset);
        Operand* sizeF = inserter.I2f(sizes[static_cast<size_t>(i)]);
        // Normalized coordinates span the axis from 0 to 1, so an offset of 3 on an axis of 128
        // texels adds 3 / 128 = 0.0234375.
        Operand* shift = inserter.Value(Instruction::Divide | F32, {offsetF, sizeF});
        coordinate = inserter.Value(Instruction::Add | F32, {coordinate, shift});
    }
    return sources;
}

// Replaces a sample that has run-time offsets with samples whose coordinates already contain them.
// The original's sources are cut into leading, offset and trailing parts by the layout, and the
// new operations are put together from the first and last.
NodeIterator InsertConstOffsets(TransformContext& context, BasicBlock* block, NodeIterator node) {
    auto* texture = AsTextureOperation(*node);
    TextureFlags flags = texture->Flags();
    if (!Common::HasFlag(flags, TextureFlags::Offset) && !Common::HasFlag(flags, TextureFlags::Offsets)) return node;
    SampleLayout layout = GetLayout(texture, *context.ResourceManager);
    // A malformed sample is left for the back end to refuse.
    if (texture->SourcesCount() != layout.Total()) return node;

    std::span<Operand* const> sources = texture->Sources();
    auto offsets = sources.subspan(static_cast<size_t>(layout.Leading),
                                   static_cast<size_t>(layout.OffsetSets * layout.Dimensions));
    // Constant offsets can stay on the operation; a single run-time one is enough to rewrite the
    // whole set.
    if (std::all_of(offsets.begin(), offsets.end(),
                    [](const Operand* offset) { return offset->Type() == OperandType::Constant; })) {
        return node;
    }
    // Copies: the original's sources are dropped below.
    OperandList leading(sources.begin(), sources.begin() + layout.Leading);
    OperandList offsetList(offsets.begin(), offsets.end());
    OperandList trailing(sources.begin() + layout.Leading + static_cast<int32_t>(offsetList.size()), sources.end());
    OperandList dests(texture->Dests().begin(), texture->Dests().end());

    bool intCoords = Common::HasFlag(flags, TextureFlags::IntCoords);
    // Both flags go, because the new sources hold no offsets and GetLayout would otherwise count
    // them.
    TextureFlags newFlags = flags & ~(TextureFlags::Offset | TextureFlags::Offsets);
    Inserter inserter(block, node);
    std::vector<Operand*> sizes;
    // The size queries are inserted once, ahead of the samples, and shared between them. Integer
    // coordinates leave the list empty, and OffsetCoordinates does not touch it then.
    if (!intCoords) sizes = GetSizes(context, inserter, texture, layout, leading);

    auto sample = [&](int32_t set, int32_t mask, OperandList sampleDests) {
        OperandList newSources = OffsetCoordinates(inserter, layout, intCoords, leading, offsetList, sizes, set);
        newSources.insert(newSources.end(), trailing.begin(), trailing.end());
        return inserter.Insert(inserter.NewTexture(texture, Instruction::TextureSample, newFlags, mask,
                                                   std::move(sampleDests), newSources));
    };

    NodeIterator last = node;
    if (Common::HasFlag(flags, TextureFlags::Gather) && layout.OffsetSets == 4) {
        // One gather per requested texel, each taking its fourth texel (i0, j0) at its own offset.
        size_t dest = 0;
        // The dests are packed: mask 0b1010 sends set 1 to dests[0] and set 3 to dests[1]. The 8
        // passed on is bit 3, the fourth component.
        for (int32_t set = 0; set < 4 && dest < dests.size(); set++) {
            if ((texture->Index() & (1 << set)) == 0) continue;
            last = sample(set, 8, {dests[dest++]});
        }
    } else {
        last = sample(0, texture->Index(), dests);
    }
    // Deleted last, since NewTexture reads type, format and binding from it for each new sample.
    Optimizations::Utils::DeleteNode(block, node);
    return last;
}

} // namespace

bool TexturePass::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags) { return true; }

// Order matters: InsertConstOffsets can delete the node, so the steps that edit it in place run
// first.
NodeIterator TexturePass::RunPass(TransformContext& context, BasicBlock* block, NodeIterator node) {
    if (AsTextureOperation(*node) == nullptr) return node;
    node = InsertTexelFetchScale(context, block, node);
    node = InsertTextureSizeUnscale(context, block, node);
    // The two steps above return the node they were given, so it is still a texture operation
    // here.
    if (AsTextureOperation(*node)->Inst() != Instruction::TextureSample) return node;
    node = InsertCoordGatherBias(context, block, node);
    return InsertConstOffsets(context, block, node);
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
