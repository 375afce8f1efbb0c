// Sampled textures: sampling, gathering, texel fetches, depth comparison and the queries.
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/InstructionGenerators.h"
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::TextureFlags;
using Spv::Generator::ImageOperandsMask;
using StructuredIr::AstOperation;
using StructuredIr::AstTextureOperation;
using Translation::AggregateType;
using SpvInstruction = Spv::Generator::Instruction;

namespace Generators {

namespace {

// The texture operation behind an operation the IR only makes as one.
AstTextureOperation* RequireTextureOperation(AstOperation* operation) {
    // The cast gives null for an operation that is not a texture operation. Throwing here names
    // the instruction and lets the callers use the result without a check of their own.
    AstTextureOperation* texture = StructuredIr::AsTextureOperation(operation);
    if (texture == nullptr) {
        throw Common::InvalidOperationException(Common::ToString(operation->Inst()) + " must be a texture operation.");
    }
    return texture;
}

// A missing key throws, so callers get a reference to the declaration that sits in the context's
// map and need no null check. The same lookup serves textures and separate samplers.
const SamplerDeclaration& FindSampler(CodeGenContext& context, SetBindingPair key) {
    const SamplerDeclaration* found = context.Samplers.Find(key);
    if (found == nullptr) {
        throw Common::KeyNotFoundException("The given key '" + key.ToString() + "' was not present in the dictionary.");
    }
    return *found;
}

// This is the shape the binding was declared with, which can differ from the type the instruction
// carries. The queries below ask for it so that what they build matches the declared image.
SamplerType FindSamplerType(CodeGenContext& context, SetBindingPair key) {
    const SamplerType* found = context.SamplersTypes.Find(key);
    if (found == nullptr) {
        throw Common::KeyNotFoundException("The given key '" + key.ToString() + "' was not present in the dictionary.");
    }
    return *found;
}

// The sources of a texture operation, read strictly in order.
class SourceCursor {
public:
    SourceCursor(CodeGenContext& context, AstOperation* operation) : context_(context), operation_(operation) {}

    // Generates code that reads the source as the given type, then moves on. Two calls in one
    // expression could run in either order, so callers make each call in a statement of its own.
    SpvInstruction* Next(AggregateType type) { return Read(context_, operation_, index_++, type); }
    // Takes the node without generating code for it, for callers that must look at it first or
    // want to skip it.
    StructuredIr::IAstNode* NextNode() { return Source(operation_, index_++); }

private:
    CodeGenContext& context_;
    AstOperation* operation_;
    // One cursor serves the whole operation and starts at the first source, so the texture and
    // sampler indices have to be taken before the coordinates.
    int32_t index_ = 0;
};

// The component count sits above the element type as count - 1 shifted by 8: two components add
// 0x100, four add 0x300. One component stays the bare scalar type, and count must be at least 1.
AggregateType VectorOf(AggregateType element, int32_t count) {
    return count == 1 ? element : element | static_cast<AggregateType>((count - 1) << 8);
}

// count sources of one type as a scalar, or a vector of them.
SpvInstruction* AssembleVector(CodeGenContext& context, SourceCursor& cursor, AggregateType element, int32_t count) {
    // SPIR-V has no vector of one component, so a single source is returned as the scalar it is.
    if (count == 1) {
        return cursor.Next(element);
    }
    std::vector<SpvInstruction*> components;
    for (int32_t i = 0; i < count; i++) {
        components.push_back(cursor.Next(element));
    }
    return context.CompositeConstruct(context.GetType(VectorOf(element, count)), components);
}

// An operation gives no operand and counts as variable, even if its own sources are constants.
bool IsConstant(StructuredIr::IAstNode* node) {
    StructuredIr::AstOperand* operand = StructuredIr::AsOperand(node);
    return operand != nullptr && operand->Type() == OperandType::Constant;
}

// An offset vector; a constant one when every source is a constant, which ConstOffset and
// ConstOffsets need. isConstant tells which was built.
SpvInstruction* AssembleOffsetVector(CodeGenContext& context, SourceCursor& cursor, int32_t count, bool& isConstant) {
    // The nodes are collected before code is generated because each has to be tested for being a
    // constant as well as read.
    std::vector<StructuredIr::IAstNode*> nodes;
    for (int32_t i = 0; i < count; i++) {
        nodes.push_back(cursor.NextNode());
    }
    isConstant = true;
    std::vector<SpvInstruction*> components;
    for (StructuredIr::IAstNode* node : nodes) {
        // One variable component makes the whole vector variable: (1, local) gives false and is
        // built with CompositeConstruct, while (1, -1) stays true and becomes a ConstantComposite,
        // whose parts must themselves be constants.
        isConstant = isConstant && IsConstant(node);
        components.push_back(context.Get(AggregateType::S32, node));
    }
    if (count == 1) {
        return components[0];
    }
    SpvInstruction* type = context.GetType(VectorOf(AggregateType::S32, count));
    return isConstant ? context.ConstantComposite(type, components) : context.CompositeConstruct(type, components);
}

// Loads what the sample reads and takes its index sources from the cursor: the texture's index
// first if the texture is an array, then the sampler's if that is one. Callers run this before
// reading any other source, since the coordinates follow the indices.
SpvInstruction* GenerateSampledImageLoad(CodeGenContext& context, AstTextureOperation* texture,
                                         const SamplerDeclaration& declaration, SourceCursor& cursor) {
    SpvInstruction* pointer = declaration.Image;
    if (declaration.IsIndexed) {
        SpvInstruction* index = cursor.Next(AggregateType::S32);
        pointer = context.AccessChain(declaration.SampledImagePointerType, declaration.Image, index);
        // The index may differ between invocations of one draw. Each value derived from it is
        // marked in turn: the pointer, the loaded object and the combined image.
        Instructions::MarkNonUniform(context, pointer);
    }
    // A negative sampler binding means the texture and its sampler are one combined object, so a
    // single load is enough. Otherwise the image and the sampler are loaded apart and joined
    // below.
    if (texture->SamplerBinding() < 0) {
        SpvInstruction* result = context.Load(declaration.SampledImageType, pointer);
        if (declaration.IsIndexed) Instructions::MarkNonUniform(context, result);
        return result;
    }

    SpvInstruction* image = context.Load(declaration.ImageType, pointer);
    if (declaration.IsIndexed) Instructions::MarkNonUniform(context, image);
    // The lookup comes before the texel buffer test, so a separate sampler has to be declared even
    // for a fetch that ends up not using it; a missing one throws.
    const SamplerDeclaration& sampler = FindSampler(context, texture->GetSamplerSetAndBinding());
    if (declaration.IsTexelBuffer) {
        // A fetch from a texel buffer takes no sampler; its index is read all the same.
        if (sampler.IsIndexed) cursor.NextNode();
        return image;
    }
    SpvInstruction* samplerPointer = sampler.Image;
    if (sampler.IsIndexed) {
        SpvInstruction* index = cursor.Next(AggregateType::S32);
        samplerPointer = context.AccessChain(sampler.SampledImagePointerType, sampler.Image, index);
        Instructions::MarkNonUniform(context, samplerPointer);
    }
    // A separate sampler is kept in the same kind of declaration as a texture, and its ImageType
    // is the type it is loaded with.
    SpvInstruction* samplerValue = context.Load(sampler.ImageType, samplerPointer);
    if (sampler.IsIndexed) Instructions::MarkNonUniform(context, samplerValue);
    SpvInstruction* result = context.SampledImage(declaration.SampledImageType, image, samplerValue);
    // Either index is enough to make the combined value differ between invocations, so a uniform
    // texture with an indexed sampler is marked too.
    if (declaration.IsIndexed || sampler.IsIndexed) Instructions::MarkNonUniform(context, result);
    return result;
}

// The image of a loaded texture; a texel buffer is loaded as its image.
SpvInstruction* ImageOf(CodeGenContext& context, const SamplerDeclaration& declaration, SpvInstruction* sampledImage) {
    // OpImage takes the image out of a sampled image, so it cannot be applied to a texel buffer,
    // which is an image already.
    return declaration.IsTexelBuffer ? sampledImage : context.Image(declaration.ImageType, sampledImage);
}

// The level-of-detail and sample-count queries call this before they load anything, so a texel
// buffer is refused before any code is generated for them.
void RequireNoTexelBuffer(const SamplerDeclaration& declaration, AstOperation* operation) {
    if (declaration.IsTexelBuffer) {
        throw Common::InvalidOperationException(Common::ToString(operation->Inst()) +
                                                " cannot read a buffer texture, which only takes texel fetches.");
    }
}

// What a sample reads and which instruction it becomes, from its flags and texture type. Reading
// the operands turns some off or on where the host has no form of the console's sample.
struct SampleFlags {
    bool Gather;
    bool Derivatives;
    // Set for a texel fetch: the coordinates and the level are then read as integers, and the
    // sample becomes an ImageFetch.
    bool IntCoords;
    bool Bias;
    bool LodLevel;
    // Offset is one vector for the whole sample, while Offsets is four vectors, one for each texel
    // of a gather. If both are set, Offset is the one that is read.
    bool Offset;
    bool Offsets;
    bool Array;
    bool Multisample;
    bool Shadow;
    // Coordinates without the layer: a 2D array has 2 here and a PCount of 3. Offsets and
    // derivatives use this count, as neither has a part for the layer.
    int32_t Dimensions;

    // Coordinates with the layer.
    int32_t PCount() const { return Dimensions + (Array ? 1 : 0); }
};

SampleFlags GetSampleFlags(AstTextureOperation* texture) {
    TextureFlags flags = texture->Flags();
    SamplerType type = texture->Type();
    // The values fill SampleFlags by position. Ten of them are bools, so two in the wrong order
    // would still compile; a new field has to be added at the same place in both lists.
    return {Common::HasFlag(flags, TextureFlags::Gather),    Common::HasFlag(flags, TextureFlags::Derivatives),
            Common::HasFlag(flags, TextureFlags::IntCoords), Common::HasFlag(flags, TextureFlags::LodBias),
            Common::HasFlag(flags, TextureFlags::LodLevel),  Common::HasFlag(flags, TextureFlags::Offset),
            Common::HasFlag(flags, TextureFlags::Offsets),   Common::HasFlag(type, SamplerType::Array),
            Common::HasFlag(type, SamplerType::Multisample), Common::HasFlag(type, SamplerType::Shadow),
            SamplerTypeExtensions::Dimensions(type)};
}

// A texel buffer takes one integer coordinate and no other operand, and only a texel buffer
// takes a buffer's single coordinate.
void RequireMatchingBufferFetch(const SamplerDeclaration& declaration, TextureFlags flags, SamplerType type) {
    // Bindless is masked out because it says how the texture is found, not what is read. The
    // comparison is exact otherwise, so a fetch that also carries a level or an offset does not
    // count as a buffer fetch.
    bool bufferFetch =
        (flags & ~TextureFlags::Bindless) == TextureFlags::IntCoords && type == SamplerType::TextureBuffer;
    // Both sides must agree. An ordinary sample of an ordinary texture passes here as false ==
    // false; a mismatch either way throws before any code is generated.
    if (declaration.IsTexelBuffer == bufferFetch) return;
    std::string read = Common::ToString(type) + " (" + Common::ToString(flags) + ")";
    throw Common::InvalidOperationException(
        declaration.IsTexelBuffer ? "A buffer texture takes texel fetches only, not a read of " + read + "."
                                  : "A texel fetch of " + read + " reads a texture declared as no buffer.");
}

// The operands of a sample, each null when the sample has none.
struct SampleOperands {
    SpvInstruction* Coordinates = nullptr;
    SpvInstruction* Reference = nullptr;
    SpvInstruction* Dx = nullptr;
    SpvInstruction* Dy = nullptr;
    SpvInstruction* Sample = nullptr;
    // An integer for a fetch and a float for other samples. Outside fragment shaders the bias can
    // be moved here.
    SpvInstruction* Lod = nullptr;
    SpvInstruction* Offset = nullptr;
    bool OffsetIsConstant = true;
    // Empty, or four vectors in the order of the texels they belong to.
    std::vector<SpvInstruction*> Offsets;
    // Starts true and turns false at the first variable offset, which makes the whole set
    // variable.
    bool OffsetsAreConstant = true;
    SpvInstruction* Bias = nullptr;
    SpvInstruction* Component = nullptr;
};

// The coordinates as one scalar or vector.
SpvInstruction* AssemblePVector(CodeGenContext& context, SourceCursor& cursor, const SampleFlags& flags) {
    // The sources hold the coordinates followed by the layer. The result has PCount components,
    // all of one type, because a SPIR-V vector cannot mix integers and floats.
    int32_t pCount = flags.PCount();
    AggregateType coordType = flags.IntCoords ? AggregateType::S32 : AggregateType::FP32;
    if (pCount == 1) {
        return cursor.Next(coordType);
    }
    std::vector<SpvInstruction*> components;
    for (int32_t i = 0; i < pCount; i++) {
        // The layer is the component right after the dimensions: for a 2D array, i runs from 0 to
        // 2 and the layer is read at i == 2.
        if (flags.Array && i == flags.Dimensions) {
            // The layer is an integer also when the coordinates are not.
            SpvInstruction* layer = cursor.Next(AggregateType::S32);
            // The bits of the layer are those of an integer, so it is converted by value to join
            // float coordinates: layer 3 becomes 3.0. A fetch keeps it as the integer.
            if (!flags.IntCoords) layer = context.ConvertSToF(context.GetType(AggregateType::FP32), layer);
            components.push_back(layer);
        } else {
            components.push_back(cursor.Next(coordType));
        }
    }
    return context.CompositeConstruct(context.GetType(VectorOf(coordType, pCount)), components);
}

// The console samples a NaN coordinate as 0.
SpvInstruction* ZeroNanCoordinates(CodeGenContext& context, SpvInstruction* coordinates, int32_t pCount) {
    // The comparison and the select work on each component, so (NaN, 0.5) becomes (0, 0.5).
    // Integer coordinates have no NaN, and the caller leaves them out.
    SpvInstruction* zero = context.GetScalarConstant(AggregateType::FP32, 0);
    if (pCount != 1) {
        // The zero needs the same shape as the coordinates, as both are choices of one select.
        std::vector<SpvInstruction*> zeros(static_cast<size_t>(pCount), zero);
        zero = context.ConstantComposite(context.GetType(VectorOf(AggregateType::FP32, pCount)), zeros);
    }
    SpvInstruction* isNan = context.IsNan(context.GetType(VectorOf(AggregateType::Bool, pCount)), coordinates);
    return context.Select(context.GetType(VectorOf(AggregateType::FP32, pCount)), isNan, zero, coordinates);
}

// The depth reference of a shadow read.
SpvInstruction* ReadDepthReference(CodeGenContext& context, SourceCursor& cursor, bool array) {
    // The reference follows the coordinates in the sources. Textures without layers use it exactly
    // as read.
    SpvInstruction* reference = cursor.Next(AggregateType::FP32);
    if (array) {
        // Array depth textures compare at 16-bit unorm precision.
        SpvInstruction* floatType = context.GetType(AggregateType::FP32);
        SpvInstruction* zero = context.GetScalarConstant(AggregateType::FP32, 0);
        SpvInstruction* one = context.GetScalarConstant(AggregateType::FP32, 0x3F800000);
        // Clamping first keeps the scaled value within 0 to 65535, the range of the 16-bit steps.
        SpvInstruction* clamped = context.GlslFClamp(floatType, reference, zero, one);
        // The constants are float bits: 0x477FFF00 is 65535, 0x3F000000 is 0.5 and 0x37800080 is
        // 1/65535 as a float. Adding 0.5 before the floor rounds to the nearest step. A reference
        // of 0.5 gives 32767.5, then 32768, and comes back as about 0.5000076.
        SpvInstruction* scaled =
            context.FMul(floatType, clamped, context.GetScalarConstant(AggregateType::FP32, 0x477FFF00));
        SpvInstruction* rounded =
            context.FAdd(floatType, scaled, context.GetScalarConstant(AggregateType::FP32, 0x3F000000));
        SpvInstruction* floored = context.GlslFloor(floatType, rounded);
        reference = context.FMul(floatType, floored, context.GetScalarConstant(AggregateType::FP32, 0x37800080));
    }
    return reference;
}

// The count is the number of dimensions without the layer, since the host takes no derivative for
// the layer.
SpvInstruction* AssembleDerivativesVector(CodeGenContext& context, SourceCursor& cursor, int32_t count) {
    return AssembleVector(context, cursor, AggregateType::FP32, count);
}

// Vulkan takes a variable offset on gathers only; a fetch adds it to the texel coordinates
// instead, which is the same texel.
SpvInstruction* AddFetchOffset(CodeGenContext& context, SpvInstruction* coordinates, SpvInstruction* offset,
                               const SampleFlags& flags) {
    // The shift must have as many components as the coordinates, but the offset has none for the
    // layer, which gets 0 and so stays the same. A fetch from a 2D array at (10, 20, 3) with the
    // offset (1, -1) is shifted by (1, -1, 0) and reads (11, 19, 3).
    int32_t pCount = flags.PCount();
    std::vector<SpvInstruction*> components;
    for (int32_t i = 0; i < pCount; i++) {
        if (i >= flags.Dimensions) {
            components.push_back(context.GetScalarConstant(AggregateType::S32, 0));
        } else if (flags.Dimensions == 1) {
            // With one dimension the offset is a scalar, and CompositeExtract works on composites
            // only.
            components.push_back(offset);
        } else {
            components.push_back(context.CompositeExtract(context.TypeS32(), offset, {i}));
        }
    }
    SpvInstruction* coordType = context.GetType(VectorOf(AggregateType::S32, pCount));
    SpvInstruction* shift = pCount == 1 ? components[0] : context.CompositeConstruct(coordType, components);
    return context.IAdd(pCount == 1 ? context.TypeS32() : coordType, coordinates, shift);
}

// The offset or the four offsets; a variable offset of a fetch moves the coordinates instead.
void ReadOffsets(CodeGenContext& context, SourceCursor& cursor, SampleFlags& flags, SampleOperands& operands) {
    // Runs after the coordinates are read, because a fetch with a variable offset changes them
    // here.
    if (flags.Offset) {
        operands.Offset = AssembleOffsetVector(context, cursor, flags.Dimensions, operands.OffsetIsConstant);
        if (!operands.OffsetIsConstant && flags.IntCoords) {
            operands.Coordinates = AddFetchOffset(context, operands.Coordinates, operands.Offset, flags);
            // The offset is now part of the coordinates. With the flag still set, GetImageOperands
            // would add it to the instruction as well and the offset would count twice.
            flags.Offset = false;
        } else if (!operands.OffsetIsConstant && !flags.Gather) {
            throw Common::NotSupportedException("A variable texture offset is only supported on fetches and gathers.");
        }
    } else if (flags.Offsets) {
        // The four vectors are read in full even after one turns out variable, so the cursor ends
        // at the source behind them.
        for (int32_t i = 0; i < 4; i++) {
            bool isConstant = true;
            operands.Offsets.push_back(AssembleOffsetVector(context, cursor, flags.Dimensions, isConstant));
            operands.OffsetsAreConstant = operands.OffsetsAreConstant && isConstant;
        }
    }
}

// Outside fragment shaders there are no derivatives: the implicit level is 0 plus the bias.
void UseExplicitLevelOutsideFragments(CodeGenContext& context, SampleFlags& flags, SampleOperands& operands) {
    // These samples are left alone because they either have their level settled already, by a
    // level source or by derivatives, or have no implicit level to replace, as gathers, fetches
    // and multisampled textures do.
    if (flags.Gather || flags.IntCoords || flags.LodLevel || flags.Multisample || flags.Derivatives ||
        context.Definitions->Stage == ShaderStage::Fragment) {
        return;
    }
    // An implicit level of 0 plus a bias of 1.5 is the explicit level 1.5, so the bias value can
    // serve as the level unchanged.
    operands.Lod = operands.Bias != nullptr ? operands.Bias : context.GetScalarConstant(AggregateType::FP32, 0);
    operands.Bias = nullptr;
    // Both flags change together with the operands, since GetImageOperands and EmitSample go by
    // the flags. From here on the sample is treated like one that came with a level, so a shadow
    // read of a 2D array can also reach the soft-shadow filter from a vertex shader.
    flags.LodLevel = true;
    flags.Bias = false;
}

// The sources after the texture's, in the order they come.
SampleOperands ReadSampleOperands(CodeGenContext& context, SourceCursor& cursor, SampleFlags& flags) {
    // Each read moves the cursor, so the order of these statements is the layout of the sources. A
    // read that is added, dropped or moved shifts all those after it. The flags are changed on the
    // way, and the caller must use them in their changed form afterwards.
    SampleOperands operands;
    operands.Coordinates = AssemblePVector(context, cursor, flags);
    if (!flags.IntCoords) operands.Coordinates = ZeroNanCoordinates(context, operands.Coordinates, flags.PCount());
    if (flags.Shadow) operands.Reference = ReadDepthReference(context, cursor, flags.Array);
    if (flags.Derivatives) {
        operands.Dx = AssembleDerivativesVector(context, cursor, flags.Dimensions);
        operands.Dy = AssembleDerivativesVector(context, cursor, flags.Dimensions);
    }
    // The sample index takes the place of the level: a multisampled texture has no mip levels to
    // choose from.
    if (flags.Multisample) {
        operands.Sample = cursor.Next(AggregateType::S32);
    } else if (flags.LodLevel) {
        operands.Lod = cursor.Next(flags.IntCoords ? AggregateType::S32 : AggregateType::FP32);
    }
    // Offsets come before the bias in the sources, although the bias comes first among the
    // instruction's image operands; GetImageOperands puts them in the other order.
    ReadOffsets(context, cursor, flags, operands);
    if (flags.Bias) operands.Bias = cursor.Next(AggregateType::FP32);
    // Has to follow the read of the bias, which it may turn into the level. It takes no source
    // itself.
    UseExplicitLevelOutsideFragments(context, flags, operands);
    // The component is the last source. A shadow gather has none, because it returns comparison
    // results and not a colour channel.
    if (flags.Gather && !flags.Shadow) operands.Component = cursor.Next(AggregateType::S32);
    return operands;
}

// The image operands of a sample, in the order of their mask bits.
struct ImageOperands {
    ImageOperandsMask Mask = ImageOperandsMask::MaskNone;
    std::vector<SpvInstruction*> Operands;
    // Where each gather of a variable four-offset gather puts its offset.
    size_t VariableOffsetsIndex = 0;
};

// SPIR-V finds the operands by the mask alone, lowest bit first, so the order of these tests must
// follow the bits: Bias, Lod, Grad, the offsets, Sample. A level with a constant offset gives the
// mask Lod | ConstOffset and the operands level, offset. Swapping two pushes would hand the
// instruction the wrong values without changing the mask.
ImageOperands GetImageOperands(CodeGenContext& context, const SampleFlags& flags, const SampleOperands& operands) {
    ImageOperands image;
    if (flags.Bias) {
        image.Mask = image.Mask | ImageOperandsMask::Bias;
        image.Operands.push_back(operands.Bias);
    }
    // Matches ReadSampleOperands, which reads no level for a multisampled texture and leaves Lod
    // null.
    if (flags.LodLevel && !flags.Multisample) {
        image.Mask = image.Mask | ImageOperandsMask::Lod;
        image.Operands.push_back(operands.Lod);
    }
    if (flags.Derivatives) {
        image.Mask = image.Mask | ImageOperandsMask::Grad;
        // Grad is the one bit used here that takes two operands, the x derivative and then the y
        // derivative.
        image.Operands.push_back(operands.Dx);
        image.Operands.push_back(operands.Dy);
    }
    if (flags.Offset) {
        image.Mask =
            image.Mask | (operands.OffsetIsConstant ? ImageOperandsMask::ConstOffset : ImageOperandsMask::Offset);
        image.Operands.push_back(operands.Offset);
    } else if (flags.Offsets && !operands.OffsetsAreConstant) {
        // Variable offsets: texel i of a four-offset gather is the (i0, j0) texel, the fourth
        // component, of the gather at offset i; ConstOffsets takes constants only.
        image.Mask = image.Mask | ImageOperandsMask::Offset;
        // The null only keeps the place. GatherAtVariableOffsets fills it before each gather, and
        // the index is stored because the operands in front of it vary in number.
        image.VariableOffsetsIndex = image.Operands.size();
        image.Operands.push_back(nullptr);
    } else if (flags.Offsets) {
        // ConstOffsets takes a single operand, a constant array of four two-component integer
        // vectors, so the offsets are wrapped in an array constant instead of being pushed one by
        // one.
        SpvInstruction* length = ConstantU32(context, 4);
        SpvInstruction* offsetType = context.GetType(VectorOf(AggregateType::S32, 2));
        SpvInstruction* arrayType = context.TypeArray(offsetType, length);
        image.Mask = image.Mask | ImageOperandsMask::ConstOffsets;
        image.Operands.push_back(context.ConstantComposite(arrayType, operands.Offsets));
    }
    if (flags.Multisample) {
        image.Mask = image.Mask | ImageOperandsMask::Sample;
        image.Operands.push_back(operands.Sample);
    }
    return image;
}

// Both forms return four components, one for each texel of the footprint. The shadow form takes
// the reference where the other takes the component.
SpvInstruction* Gather(CodeGenContext& context, SpvInstruction* resultType, SpvInstruction* sampledImage,
                       const SampleFlags& flags, const SampleOperands& operands, const ImageOperands& image) {
    return flags.Shadow ? context.ImageDrefGather(resultType, sampledImage, operands.Coordinates, operands.Reference,
                                                  image.Mask, image.Operands)
                        : context.ImageGather(resultType, sampledImage, operands.Coordinates, operands.Component,
                                              image.Mask, image.Operands);
}

// Makes four gathers that differ in their offset and keeps one texel of each, so the result is
// (g0.w, g1.w, g2.w, g3.w). The image operands are passed by reference because the reserved slot
// is rewritten on each pass.
SpvInstruction* GatherAtVariableOffsets(CodeGenContext& context, SpvInstruction* resultType,
                                        SpvInstruction* sampledImage, const SampleFlags& flags,
                                        const SampleOperands& operands, ImageOperands& image) {
    SpvInstruction* floatType = context.GetType(AggregateType::FP32);
    std::vector<SpvInstruction*> texels;
    for (int32_t i = 0; i < 4; i++) {
        image.Operands[image.VariableOffsetsIndex] = operands.Offsets[static_cast<size_t>(i)];
        SpvInstruction* gathered = Gather(context, resultType, sampledImage, flags, operands, image);
        texels.push_back(context.CompositeExtract(floatType, gathered, {3}));
    }
    return context.CompositeConstruct(resultType, texels);
}

// The sampling instruction the flags select.
SpvInstruction* EmitSample(CodeGenContext& context, const SamplerDeclaration& declaration, SpvInstruction* resultType,
                           SpvInstruction* sampledImage, const SampleFlags& flags, const SampleOperands& operands,
                           ImageOperands& image) {
    // The order of the tests matters, as each one relies on those before it having returned.
    // Fetches come first because they read the bare image, while the other instructions take the
    // image joined with its sampler.
    if (flags.IntCoords) {
        SpvInstruction* texels = ImageOf(context, declaration, sampledImage);
        return context.ImageFetch(resultType, texels, operands.Coordinates, image.Mask, image.Operands);
    }
    // Tested before the plain gather, which would pass on the operand slot that is still null at
    // this point.
    if (flags.Gather && flags.Offsets && !operands.OffsetsAreConstant) {
        return GatherAtVariableOffsets(context, resultType, sampledImage, flags, operands, image);
    }
    if (flags.Gather) {
        return Gather(context, resultType, sampledImage, flags, operands, image);
    }
    // The filter takes coordinates, reference and level and nothing else. The mask must therefore
    // be exactly Lod: a sample that also has an offset goes to the plain comparison below, where
    // the offset is kept. Cube arrays are excluded by having three dimensions.
    if (flags.Shadow && flags.LodLevel && flags.Array && flags.Dimensions == 2 &&
        image.Mask == ImageOperandsMask::Lod) {
        return Instructions::GeneratePcssSample(context, declaration, sampledImage, operands.Coordinates,
                                                operands.Reference, operands.Lod);
    }
    if (flags.Shadow && flags.LodLevel) {
        return context.ImageSampleDrefExplicitLod(resultType, sampledImage, operands.Coordinates, operands.Reference,
                                                  image.Mask, image.Operands);
    }
    if (flags.Shadow) {
        return context.ImageSampleDrefImplicitLod(resultType, sampledImage, operands.Coordinates, operands.Reference,
                                                  image.Mask, image.Operands);
    }
    // Derivatives settle the level as much as a given level does, and SPIR-V accepts Grad and Lod
    // on the explicit form only.
    if (flags.Derivatives || flags.LodLevel) {
        return context.ImageSampleExplicitLod(resultType, sampledImage, operands.Coordinates, image.Mask,
                                              image.Operands);
    }
    return context.ImageSampleImplicitLod(resultType, sampledImage, operands.Coordinates, image.Mask, image.Operands);
}

} // namespace

OperationResult GenerateTextureSample(CodeGenContext& context, AstOperation* operation) {
    AstTextureOperation* texture = RequireTextureOperation(operation);
    const SamplerDeclaration& declaration = FindSampler(context, texture->GetTextureSetAndBinding());
    // Checked before any source is read or code is generated, so that a read that does not fit the
    // declaration stops with a clear message instead of giving an invalid module.
    RequireMatchingBufferFetch(declaration, texture->Flags(), texture->Type());
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);

    // A local copy, because ReadSampleOperands turns flags on and off. GetImageOperands and
    // EmitSample have to run after it and with the same copy.
    SampleFlags flags = GetSampleFlags(texture);
    SampleOperands operands = ReadSampleOperands(context, cursor, flags);
    ImageOperands image = GetImageOperands(context, flags, operands);

    // A depth comparison gives one float. A shadow gather still gives four, one comparison for
    // each texel.
    bool colorIsVector = flags.Gather || !flags.Shadow;
    SpvInstruction* resultType =
        context.GetType(colorIsVector ? AggregateType::FP32 | AggregateType::Vector4 : AggregateType::FP32);
    SpvInstruction* result = EmitSample(context, declaration, resultType, sampledImage, flags, operands, image);

    if (!colorIsVector) {
        return {AggregateType::FP32, result};
    }
    // A vector result is cut down to the components the operation asks for. The scalar of a depth
    // comparison has returned above and needs no such step.
    AggregateType vectorType = operation->GetVectorType(AggregateType::FP32);
    return {vectorType, Instructions::GetSwizzledResult(context, result, vectorType, operation->Index())};
}

OperationResult GenerateLod(CodeGenContext& context, AstOperation* operation) {
    AstTextureOperation* texture = RequireTextureOperation(operation);
    const SamplerDeclaration& declaration = FindSampler(context, texture->GetTextureSetAndBinding());
    RequireNoTexelBuffer(declaration, operation);
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);
    int32_t dimensions = SamplerTypeExtensions::Dimensions(texture->Type());
    // A sample of the same texture may have declared another shape: the query takes the declared
    // coordinates, those the instruction lacks as 0.
    SamplerType declared = FindSamplerType(context, texture->GetTextureSetAndBinding());
    // A declared type without a dimension says nothing about the shape, so the instruction's own
    // count is used. The layer is left out of both counts, as the query takes coordinates without
    // it.
    int32_t declaredDimensions =
        (declared & SamplerType::Mask) == SamplerType::None ? dimensions : SamplerTypeExtensions::Dimensions(declared);
    SpvInstruction* coordinates;
    if (declaredDimensions == dimensions) {
        coordinates = AssembleVector(context, cursor, AggregateType::FP32, dimensions);
    } else {
        // Extra coordinates are read and dropped, and lacking ones are filled in. A 3D query of a
        // texture declared 2D keeps x and y; a 1D query of the same texture becomes (x, 0).
        std::vector<SpvInstruction*> components;
        for (int32_t i = 0; i < dimensions; i++) {
            SpvInstruction* component = cursor.Next(AggregateType::FP32);
            if (i < declaredDimensions) components.push_back(component);
        }
        while (static_cast<int32_t>(components.size()) < declaredDimensions) {
            components.push_back(context.GetScalarConstant(AggregateType::FP32, 0));
        }
        coordinates = declaredDimensions == 1
                          ? components[0]
                          : context.CompositeConstruct(
                                context.GetType(VectorOf(AggregateType::FP32, declaredDimensions)), components);
    }
    SpvInstruction* lod =
        context.ImageQueryLod(context.GetType(AggregateType::FP32 | AggregateType::Vector2), sampledImage, coordinates);
    int32_t component = operation->Index();
    // The query returns two components, so any other index would make the extract below invalid.
    if (component < 0 || component > 1) {
        throw Common::InvalidOperationException("Level-of-detail component " + std::to_string(component) +
                                                " is out of range.");
    }
    return {AggregateType::FP32, context.CompositeExtract(context.GetType(AggregateType::FP32), lod, {component})};
}

OperationResult GenerateTextureQuerySamples(CodeGenContext& context, AstOperation* operation) {
    AstTextureOperation* texture = RequireTextureOperation(operation);
    const SamplerDeclaration& declaration = FindSampler(context, texture->GetTextureSetAndBinding());
    RequireNoTexelBuffer(declaration, operation);
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);
    // A texture declared single-sampled by another use has one sample.
    if (!Common::HasFlag(FindSamplerType(context, texture->GetTextureSetAndBinding()), SamplerType::Multisample)) {
        return {AggregateType::S32, context.GetScalarConstant(AggregateType::S32, 1)};
    }
    SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);
    return {AggregateType::S32, context.ImageQuerySamples(context.TypeS32(), image)};
}

// Index 3 asks for the number of levels and 0 to 2 for one axis of the size. Texel buffers are
// allowed here, unlike in the two queries above, and are answered on paths of their own.
OperationResult GenerateTextureQuerySize(CodeGenContext& context, AstOperation* operation) {
    AstTextureOperation* texture = RequireTextureOperation(operation);
    const SamplerDeclaration& declaration = FindSampler(context, texture->GetTextureSetAndBinding());
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);
    SpvInstruction* image = ImageOf(context, declaration, sampledImage);

    if (operation->Index() == 3) {
        // A buffer has its one level; Vulkan has no level query on it.
        if (declaration.IsTexelBuffer) return {AggregateType::S32, context.GetScalarConstant(AggregateType::S32, 1)};
        return {AggregateType::S32, context.ImageQueryLevels(context.TypeS32(), image)};
    }

    SamplerType type = FindSamplerType(context, texture->GetTextureSetAndBinding());
    int32_t components = 1;
    if (!declaration.IsTexelBuffer) {
        // A cube is sampled with three coordinates, but its size is the width and height of a
        // face. An array adds its layer count as the last component, so a 2D array and a cube
        // array both have 3, with the layers at index 2.
        components =
            (type & SamplerType::Mask) == SamplerType::TextureCube ? 2 : SamplerTypeExtensions::Dimensions(type);
        if (Common::HasFlag(type, SamplerType::Array)) components++;
    }
    // An axis the declared texture lacks has size 1, as a texture of fewer dimensions read as one
    // of more has; the instruction's shape and the declaration's can differ.
    if (operation->Index() >= components && operation->Index() < 3) {
        return {AggregateType::S32, context.GetScalarConstant(AggregateType::S32, 1)};
    }
    // Any other index would build an invalid module.
    if (operation->Index() < 0 || operation->Index() >= components) {
        throw Common::InvalidOperationException("Size component " + std::to_string(operation->Index()) +
                                                " is out of range for a texture of " + std::to_string(components) +
                                                " dimensions.");
    }
    SpvInstruction* sizeType = context.GetType(VectorOf(AggregateType::S32, components));

    SpvInstruction* size;
    // Multisampled images and buffers have no mip levels, and SPIR-V has a separate size query
    // without a level for them. Other sampled images need the one with a level.
    if (Common::HasFlag(type, SamplerType::Multisample) || declaration.IsTexelBuffer) {
        size = context.ImageQuerySize(sizeType, image);
    } else {
        // Read only on this path. It is the next source after the indices that the texture load
        // took from the cursor.
        SpvInstruction* level = cursor.Next(AggregateType::S32);
        size = context.ImageQuerySizeLod(sizeType, image, level);
    }

    // With one component the size is a scalar already and there is nothing to extract from.
    if (components == 1) {
        return {AggregateType::S32, size};
    }
    return {AggregateType::S32, context.CompositeExtract(context.TypeS32(), size, {operation->Index()})};
}

} // namespace Generators

// Eight x, y pairs around a circle: four diagonals at a distance of about 0.99 and four on the
// axes at 1. The point itself is not among them. PenumbraRadius multiplies them by the search
// radius.
const std::array<float, 16> Instructions::BlockerSearchOffsets = {
    -0.7f, -0.7f, 0.7f, -0.7f, -0.7f, 0.7f, 0.7f, 0.7f, 0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f, 0.0f,
};

// Eight x, y pairs that FilterTaps multiplies by the filter radius. Some are longer than 1, the
// longest, (0.9748, 0.7565), about 1.23, so taps can land somewhat beyond the radius. The length
// of the table sets both the number of taps and the weight of each.
const std::array<float, 16> Instructions::PoissonDisk = {
    -0.942f,  -0.3991f, 0.9456f,  -0.7689f, -0.0942f, -0.9294f, 0.345f,  0.2939f,
    -0.9159f, 0.4577f,  -0.8154f, -0.8791f, -0.3828f, 0.2768f,  0.9748f, 0.7565f,
};

namespace {

// The types and constants the soft-shadow filter uses throughout, declared in this order.
struct PcssTypes {
    SpvInstruction* F32;
    SpvInstruction* Vec2;
    SpvInstruction* Vec3;
    SpvInstruction* Vec4;
    SpvInstruction* S32;
    SpvInstruction* IVec2;
    SpvInstruction* IVec3;
    SpvInstruction* Bool;
    SpvInstruction* Zero;
    SpvInstruction* One;
    SpvInstruction* IntZero;
    SpvInstruction* IntOne;
};

PcssTypes DeclarePcssTypes(CodeGenContext& context) {
    PcssTypes types;
    types.F32 = context.GetType(AggregateType::FP32);
    types.Vec2 = context.GetType(AggregateType::FP32 | AggregateType::Vector2);
    types.Vec3 = context.GetType(AggregateType::FP32 | AggregateType::Vector3);
    types.Vec4 = context.GetType(AggregateType::FP32 | AggregateType::Vector4);
    types.S32 = context.TypeS32();
    types.IVec2 = context.GetType(AggregateType::S32 | AggregateType::Vector2);
    types.IVec3 = context.GetType(AggregateType::S32 | AggregateType::Vector3);
    types.Bool = context.GetType(AggregateType::Bool);
    types.Zero = context.GetScalarConstant(AggregateType::FP32, 0);
    // GetScalarConstant takes the bits of a float, not its value, hence the cast. The integer
    // constants below are passed as they are.
    types.One = context.GetScalarConstant(AggregateType::FP32, std::bit_cast<int32_t>(1.0f));
    types.IntZero = context.GetScalarConstant(AggregateType::S32, 0);
    types.IntOne = context.GetScalarConstant(AggregateType::S32, 1);
    return types;
}

// Without the bit cast the float would be converted to an integer on the way in, and 0.5 would
// arrive as 0.
SpvInstruction* FloatConstant(CodeGenContext& context, float value) {
    return context.GetScalarConstant(AggregateType::FP32, std::bit_cast<int32_t>(value));
}

// Pair n is at 2n and 2n + 1: pair 3 of PoissonDisk reads entries 6 and 7, which gives (0.345,
// 0.2939). With 16 entries, pair must be below 8.
SpvInstruction* PairConstant(CodeGenContext& context, const PcssTypes& types, const std::array<float, 16>& table,
                             size_t pair) {
    SpvInstruction* x = FloatConstant(context, table[2 * pair]);
    SpvInstruction* y = FloatConstant(context, table[2 * pair + 1]);
    return context.ConstantComposite(types.Vec2, {x, y});
}

// Level 0 of the texture as a grid of texels, and the sampled point and layer on it.
struct PcssTexelGrid {
    SpvInstruction* Image;
    SpvInstruction* SizeF;
    SpvInstruction* MaxTexel;
    SpvInstruction* ZeroTexel;
    SpvInstruction* Uv;
    // The layer is kept in both forms because comparison samples take float coordinates and texel
    // fetches take integers.
    SpvInstruction* LayerF;
    SpvInstruction* Layer;
};

PcssTexelGrid ReadTexelGrid(CodeGenContext& context, const PcssTypes& types, const SamplerDeclaration& declaration,
                            SpvInstruction* sampledImage, SpvInstruction* coordinates) {
    PcssTexelGrid grid;
    grid.Image = context.Image(declaration.ImageType, sampledImage);
    // The size of a 2D array has three components, width, height and layer count. The shuffle
    // below keeps the first two, as the layer is not part of the grid.
    SpvInstruction* size = context.ImageQuerySizeLod(types.IVec3, grid.Image, types.IntZero);
    SpvInstruction* size2 = context.VectorShuffle(types.IVec2, size, size, {0, 1});
    grid.SizeF = context.ConvertSToF(types.Vec2, size2);
    SpvInstruction* ones = context.ConstantComposite(types.IVec2, {types.IntOne, types.IntOne});
    // The last valid texel on each axis, so 1023 for a width of 1024. It is the upper bound of the
    // clamp in PenumbraRadius.
    grid.MaxTexel = context.ISub(types.IVec2, size2, ones);
    grid.ZeroTexel = context.ConstantComposite(types.IVec2, {types.IntZero, types.IntZero});
    grid.Uv = context.VectorShuffle(types.Vec2, coordinates, coordinates, {0, 1});
    grid.LayerF = context.CompositeExtract(types.F32, coordinates, {2});
    // The conversion drops any fraction, but the layer was made from an integer in
    // AssemblePVector, so it normally has none.
    grid.Layer = context.ConvertFToS(types.S32, grid.LayerF);
    return grid;
}

// pcss.x, .y and .z: how far the penumbra grows with the blockers' distance, and the bounds of
// the filter radius.
struct PenumbraShape {
    SpvInstruction* Scale;
    SpvInstruction* MinRadius;
    SpvInstruction* MaxRadius;
};

// The filter radius: the penumbra estimated from the mean depth of the blockers, texels of level 0
// around the point nearer than the reference, scaled and clamped as the shape says.
SpvInstruction* PenumbraRadius(CodeGenContext& context, const PcssTypes& types, const PcssTexelGrid& grid,
                               SpvInstruction* reference, SpvInstruction* searchRadius, const PenumbraShape& shape) {
    // The loop runs while the shader is being built and writes its body out eight times. The
    // blockers are summed with selects instead of branches, so the generated code stays in one
    // block, which the phi in GeneratePcssSample depends on.
    SpvInstruction* blockerSum = types.Zero;
    SpvInstruction* blockerCount = types.Zero;
    for (size_t pair = 0; pair < Instructions::BlockerSearchOffsets.size() / 2; pair++) {
        SpvInstruction* offset = PairConstant(context, types, Instructions::BlockerSearchOffsets, pair);
        // Offset and search radius are in texture coordinates, where 1 is the full width, and are
        // turned into texels by the multiplication with the size below.
        SpvInstruction* scaled = context.FMul(types.Vec2, offset, searchRadius);
        SpvInstruction* moved = context.FAdd(types.Vec2, grid.Uv, scaled);
        SpvInstruction* texelF = context.FMul(types.Vec2, moved, grid.SizeF);
        SpvInstruction* texel = context.ConvertFToS(types.IVec2, texelF);
        // A texel fetch does not go through the sampler, so no wrap mode keeps it inside the
        // image. With a width of 1024, x = 1.02 gives 1044.48, then 1044, and is clamped to 1023:
        // points past the edge read the edge texel.
        SpvInstruction* clamped = context.GlslSClamp(types.IVec2, texel, grid.ZeroTexel, grid.MaxTexel);
        SpvInstruction* texelX = context.CompositeExtract(types.S32, clamped, {0});
        SpvInstruction* texelY = context.CompositeExtract(types.S32, clamped, {1});
        SpvInstruction* where = context.CompositeConstruct(types.IVec3, {texelX, texelY, grid.Layer});
        SpvInstruction* fetched =
            context.ImageFetch(types.Vec4, grid.Image, where, ImageOperandsMask::Lod, {types.IntZero});
        SpvInstruction* depth = context.CompositeExtract(types.F32, fetched, {0});
        // Strictly less, so a texel at the same depth as the reference does not block it. The
        // comparison is ordered and is false for NaN, which keeps a NaN depth out of the sum.
        SpvInstruction* isBlocker = context.FOrdLessThan(types.Bool, depth, reference);
        SpvInstruction* blockerDepth = context.Select(types.F32, isBlocker, depth, types.Zero);
        blockerSum = context.FAdd(types.F32, blockerSum, blockerDepth);
        SpvInstruction* counted = context.Select(types.F32, isBlocker, types.One, types.Zero);
        blockerCount = context.FAdd(types.F32, blockerCount, counted);
    }
    // Avoids 0 / 0 when nothing blocks. The count is a whole number, so the maximum with 1 changes
    // no other case.
    SpvInstruction* divisor = context.GlslFMax(types.F32, blockerCount, types.One);
    SpvInstruction* average = context.FDiv(types.F32, blockerSum, divisor);
    // Without blockers the average is 0 and the distance would be the whole reference, giving a
    // wide blur where there is no shadow. The select makes the penumbra 0 instead, which the clamp
    // raises to the minimum radius.
    SpvInstruction* hasBlocker = context.FOrdGreaterThan(types.Bool, blockerCount, types.Zero);
    // With a reference of 0.8 and two blockers at 0.5 and 0.7, the average is 0.6 and the distance
    // 0.2; a scale of 0.1 makes that a radius of 0.02 before the clamp.
    SpvInstruction* distance = context.FSub(types.F32, reference, average);
    SpvInstruction* estimate = context.FMul(types.F32, distance, shape.Scale);
    SpvInstruction* penumbra = context.Select(types.F32, hasBlocker, estimate, types.Zero);
    // The clamp has a defined result only if the minimum radius is not above the maximum.
    return context.GlslFClamp(types.F32, penumbra, shape.MinRadius, shape.MaxRadius);
}

// The mean of the depth comparisons at the disk's taps.
SpvInstruction* FilterTaps(CodeGenContext& context, const PcssTypes& types, const PcssTexelGrid& grid,
                           SpvInstruction* sampledImage, SpvInstruction* reference, SpvInstruction* lod,
                           SpvInstruction* radius) {
    SpvInstruction* radius2 = context.CompositeConstruct(types.Vec2, {radius, radius});
    SpvInstruction* sum = types.Zero;
    // Also unrolled while the shader is built, into eight comparison samples. They use the
    // caller's level, while the blocker search reads level 0.
    for (size_t pair = 0; pair < Instructions::PoissonDisk.size() / 2; pair++) {
        SpvInstruction* offset = PairConstant(context, types, Instructions::PoissonDisk, pair);
        SpvInstruction* scaled = context.FMul(types.Vec2, offset, radius2);
        SpvInstruction* tap = context.FAdd(types.Vec2, grid.Uv, scaled);
        SpvInstruction* tapX = context.CompositeExtract(types.F32, tap, {0});
        SpvInstruction* tapY = context.CompositeExtract(types.F32, tap, {1});
        // The layer goes back in unchanged, so the taps spread within one layer and do not reach
        // into its neighbours.
        SpvInstruction* where = context.CompositeConstruct(types.Vec3, {tapX, tapY, grid.LayerF});
        SpvInstruction* compared = context.ImageSampleDrefExplicitLod(types.F32, sampledImage, where, reference,
                                                                      ImageOperandsMask::Lod, {lod});
        sum = context.FAdd(types.F32, sum, compared);
    }
    // The table has two floats for each tap, so the weight is 2 / 16 = 0.125, one eighth. If six
    // taps are fully lit and two fully dark, the result is 0.75.
    SpvInstruction* mean = FloatConstant(context, 2.0f / static_cast<float>(Instructions::PoissonDisk.size()));
    return context.FMul(types.F32, sum, mean);
}

} // namespace

SpvInstruction* Instructions::GeneratePcssSample(CodeGenContext& context, const SamplerDeclaration& declaration,
                                                 SpvInstruction* sampledImage, SpvInstruction* coordinates,
                                                 SpvInstruction* reference, SpvInstruction* lod) {
    using Spv::Generator::StorageClass;
    PcssTypes types = DeclarePcssTypes(context);

    // Without the support buffer (a module built outside the translator) nothing can enable it.
    SpvInstruction** support = context.ConstantBuffers.Find(0);
    // Nothing has been branched on yet, so this way out is a single comparison sample with no
    // blocks or phi.
    if (support == nullptr) {
        return context.ImageSampleDrefExplicitLod(types.F32, sampledImage, coordinates, reference,
                                                  ImageOperandsMask::Lod, {lod});
    }
    // The index of the field in the support buffer's struct. The pointer type below is that of a
    // vec4, so the field at this index has to be one.
    SpvInstruction* pcssIndex = context.GetScalarConstant(AggregateType::S32, 9);
    SpvInstruction* pointer =
        context.AccessChain(context.GetPointerType(StorageClass::Uniform, AggregateType::FP32 | AggregateType::Vector4),
                            *support, pcssIndex);
    SpvInstruction* pcss = context.Load(types.Vec4, pointer);
    SpvInstruction* x = context.CompositeExtract(types.F32, pcss, {0});
    SpvInstruction* y = context.CompositeExtract(types.F32, pcss, {1});
    SpvInstruction* z = context.CompositeExtract(types.F32, pcss, {2});
    // The radius of the blocker search, in texture coordinates. The other three components shape
    // the penumbra.
    SpvInstruction* w = context.CompositeExtract(types.F32, pcss, {3});

    // All three labels are made first because the branch and the merge instruction name blocks
    // that are added later.
    SpvInstruction* soft = context.Label();
    SpvInstruction* plain = context.Label();
    SpvInstruction* merge = context.Label();
    // The scale doubles as the switch: 0, a negative value or NaN selects the plain sample. The
    // test is made by the shader, so the filter can be turned on and off through the buffer
    // without building the shader again.
    SpvInstruction* enabled = context.FOrdGreaterThan(types.Bool, x, types.Zero);
    // SPIR-V wants the merge instruction directly before the branch that ends the block, so
    // nothing may be generated between these two calls.
    context.SelectionMerge(merge, Spv::Generator::SelectionControlMask::MaskNone);
    context.BranchConditional(enabled, soft, plain);

    context.AddLabel(plain);
    // Exactly the sample that is made when there is no support buffer, so a switched-off filter
    // gives the same result.
    SpvInstruction* plainResult = context.ImageSampleDrefExplicitLod(types.F32, sampledImage, coordinates, reference,
                                                                     ImageOperandsMask::Lod, {lod});
    context.Branch(merge);

    context.AddLabel(soft);
    // From here to the branch the code belongs to the soft block. Its samples all name their
    // level, so none depends on implicit derivatives, which are not reliable inside a branch.
    PcssTexelGrid grid = ReadTexelGrid(context, types, declaration, sampledImage, coordinates);
    SpvInstruction* searchRadius = context.CompositeConstruct(types.Vec2, {w, w});
    SpvInstruction* radius =
        PenumbraRadius(context, types, grid, reference, searchRadius, {.Scale = x, .MinRadius = y, .MaxRadius = z});
    SpvInstruction* softResult = FilterTaps(context, types, grid, sampledImage, reference, lod, radius);
    context.Branch(merge);

    context.AddLabel(merge);
    // Each value is paired with the block it comes from, and those must be the blocks that really
    // branch to merge. This holds because the helpers above add no labels; if one of them did, the
    // soft value would come from its last block and not from soft.
    return context.Phi(types.F32, {softResult, soft, plainResult, plain});
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
