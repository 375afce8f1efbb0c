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
    AstTextureOperation* texture = StructuredIr::AsTextureOperation(operation);
    if (texture == nullptr) {
        throw Common::InvalidOperationException(Common::ToString(operation->Inst()) + " must be a texture operation.");
    }
    return texture;
}

const SamplerDeclaration& FindSampler(CodeGenContext& context, SetBindingPair key) {
    const SamplerDeclaration* found = context.Samplers.Find(key);
    if (found == nullptr) {
        throw Common::KeyNotFoundException("The given key '" + key.ToString() + "' was not present in the dictionary.");
    }
    return *found;
}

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

    SpvInstruction* Next(AggregateType type) { return Read(context_, operation_, index_++, type); }
    StructuredIr::IAstNode* NextNode() { return Source(operation_, index_++); }

private:
    CodeGenContext& context_;
    AstOperation* operation_;
    int32_t index_ = 0;
};

AggregateType VectorOf(AggregateType element, int32_t count) {
    return count == 1 ? element : element | static_cast<AggregateType>((count - 1) << 8);
}

// count sources of one type as a scalar, or a vector of them.
SpvInstruction* AssembleVector(CodeGenContext& context, SourceCursor& cursor, AggregateType element, int32_t count) {
    if (count == 1) {
        return cursor.Next(element);
    }
    std::vector<SpvInstruction*> components;
    for (int32_t i = 0; i < count; i++) {
        components.push_back(cursor.Next(element));
    }
    return context.CompositeConstruct(context.GetType(VectorOf(element, count)), components);
}

bool IsConstant(StructuredIr::IAstNode* node) {
    StructuredIr::AstOperand* operand = StructuredIr::AsOperand(node);
    return operand != nullptr && operand->Type() == OperandType::Constant;
}

// An offset vector; a constant one when every source is a constant, which ConstOffset and
// ConstOffsets need. isConstant tells which was built.
SpvInstruction* AssembleOffsetVector(CodeGenContext& context, SourceCursor& cursor, int32_t count, bool& isConstant) {
    std::vector<StructuredIr::IAstNode*> nodes;
    for (int32_t i = 0; i < count; i++) {
        nodes.push_back(cursor.NextNode());
    }
    isConstant = true;
    std::vector<SpvInstruction*> components;
    for (StructuredIr::IAstNode* node : nodes) {
        isConstant = isConstant && IsConstant(node);
        components.push_back(context.Get(AggregateType::S32, node));
    }
    if (count == 1) {
        return components[0];
    }
    SpvInstruction* type = context.GetType(VectorOf(AggregateType::S32, count));
    return isConstant ? context.ConstantComposite(type, components) : context.CompositeConstruct(type, components);
}

SpvInstruction* GenerateSampledImageLoad(CodeGenContext& context, AstTextureOperation* texture,
                                         const SamplerDeclaration& declaration, SourceCursor& cursor) {
    SpvInstruction* pointer = declaration.Image;
    if (declaration.IsIndexed) {
        SpvInstruction* index = cursor.Next(AggregateType::S32);
        pointer = context.AccessChain(declaration.SampledImagePointerType, declaration.Image, index);
        Instructions::MarkNonUniform(context, pointer);
    }
    if (texture->SamplerBinding() < 0) {
        SpvInstruction* result = context.Load(declaration.SampledImageType, pointer);
        if (declaration.IsIndexed) Instructions::MarkNonUniform(context, result);
        return result;
    }

    SpvInstruction* image = context.Load(declaration.ImageType, pointer);
    if (declaration.IsIndexed) Instructions::MarkNonUniform(context, image);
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
    SpvInstruction* samplerValue = context.Load(sampler.ImageType, samplerPointer);
    if (sampler.IsIndexed) Instructions::MarkNonUniform(context, samplerValue);
    SpvInstruction* result = context.SampledImage(declaration.SampledImageType, image, samplerValue);
    if (declaration.IsIndexed || sampler.IsIndexed) Instructions::MarkNonUniform(context, result);
    return result;
}

// The image of a loaded texture; a texel buffer is loaded as its image.
SpvInstruction* ImageOf(CodeGenContext& context, const SamplerDeclaration& declaration, SpvInstruction* sampledImage) {
    return declaration.IsTexelBuffer ? sampledImage : context.Image(declaration.ImageType, sampledImage);
}

void RequireNoTexelBuffer(const SamplerDeclaration& declaration, AstOperation* operation) {
    if (declaration.IsTexelBuffer) {
        throw Common::InvalidOperationException(Common::ToString(operation->Inst()) +
                                                " cannot read a buffer texture, which only takes texel fetches.");
    }
}

} // namespace

// The coordinates as one scalar or vector; a layer is read as an integer, and a NaN float
// coordinate becomes 0 as the console samples it.
SpvInstruction* ReadCoordinates(CodeGenContext& context, SourceCursor& cursor, int32_t dimensions, bool array,
                                bool intCoords) {
    int32_t pCount = dimensions + (array ? 1 : 0);
    AggregateType coordType = intCoords ? AggregateType::S32 : AggregateType::FP32;
    SpvInstruction* coordinates;
    if (pCount == 1) {
        coordinates = cursor.Next(coordType);
    } else {
        std::vector<SpvInstruction*> components;
        for (int32_t i = 0; i < pCount; i++) {
            if (array && i == dimensions) {
                // The layer is an integer also when the coordinates are not.
                SpvInstruction* layer = cursor.Next(AggregateType::S32);
                if (!intCoords) layer = context.ConvertSToF(context.GetType(AggregateType::FP32), layer);
                components.push_back(layer);
            } else {
                components.push_back(cursor.Next(coordType));
            }
        }
        coordinates = context.CompositeConstruct(context.GetType(VectorOf(coordType, pCount)), components);
    }

    if (!intCoords) {
        // The console samples a NaN coordinate as 0.
        SpvInstruction* zero = context.GetScalarConstant(AggregateType::FP32, 0);
        if (pCount != 1) {
            std::vector<SpvInstruction*> zeros(static_cast<size_t>(pCount), zero);
            zero = context.ConstantComposite(context.GetType(VectorOf(AggregateType::FP32, pCount)), zeros);
        }
        SpvInstruction* isNan = context.IsNan(context.GetType(VectorOf(AggregateType::Bool, pCount)), coordinates);
        coordinates = context.Select(context.GetType(VectorOf(AggregateType::FP32, pCount)), isNan, zero, coordinates);
    }

    return coordinates;
}

// The depth reference of a shadow read.
SpvInstruction* ReadDepthReference(CodeGenContext& context, SourceCursor& cursor, bool array) {
    SpvInstruction* reference = cursor.Next(AggregateType::FP32);
    if (array) {
        // Array depth textures compare at 16-bit unorm precision.
        SpvInstruction* floatType = context.GetType(AggregateType::FP32);
        SpvInstruction* zero = context.GetScalarConstant(AggregateType::FP32, 0);
        SpvInstruction* one = context.GetScalarConstant(AggregateType::FP32, 0x3F800000);
        SpvInstruction* clamped = context.GlslFClamp(floatType, reference, zero, one);
        SpvInstruction* scaled =
            context.FMul(floatType, clamped, context.GetScalarConstant(AggregateType::FP32, 0x477FFF00));
        SpvInstruction* rounded =
            context.FAdd(floatType, scaled, context.GetScalarConstant(AggregateType::FP32, 0x3F000000));
        SpvInstruction* floored = context.GlslFloor(floatType, rounded);
        reference = context.FMul(floatType, floored, context.GetScalarConstant(AggregateType::FP32, 0x37800080));
    }
    return reference;
}

OperationResult GenerateTextureSample(CodeGenContext& context, AstOperation* operation) {
    AstTextureOperation* texture = RequireTextureOperation(operation);
    TextureFlags flags = texture->Flags();
    SamplerType type = texture->Type();
    bool gather = Common::HasFlag(flags, TextureFlags::Gather);
    bool derivatives = Common::HasFlag(flags, TextureFlags::Derivatives);
    bool intCoords = Common::HasFlag(flags, TextureFlags::IntCoords);
    bool bias = Common::HasFlag(flags, TextureFlags::LodBias);
    bool lodLevel = Common::HasFlag(flags, TextureFlags::LodLevel);
    bool offset = Common::HasFlag(flags, TextureFlags::Offset);
    bool offsets = Common::HasFlag(flags, TextureFlags::Offsets);
    bool array = Common::HasFlag(type, SamplerType::Array);
    bool multisample = Common::HasFlag(type, SamplerType::Multisample);
    bool shadow = Common::HasFlag(type, SamplerType::Shadow);

    const SamplerDeclaration& declaration = FindSampler(context, texture->GetTextureSetAndBinding());
    // A texel buffer takes one integer coordinate and no other operand, and only a texel buffer
    // takes a buffer's single coordinate.
    bool bufferFetch =
        (flags & ~TextureFlags::Bindless) == TextureFlags::IntCoords && type == SamplerType::TextureBuffer;
    if (declaration.IsTexelBuffer != bufferFetch) {
        std::string read = Common::ToString(type) + " (" + Common::ToString(flags) + ")";
        throw Common::InvalidOperationException(
            declaration.IsTexelBuffer ? "A buffer texture takes texel fetches only, not a read of " + read + "."
                                      : "A texel fetch of " + read + " reads a texture declared as no buffer.");
    }
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);

    int32_t dimensions = SamplerTypeExtensions::Dimensions(type);
    int32_t pCount = dimensions + (array ? 1 : 0);
    AggregateType coordType = intCoords ? AggregateType::S32 : AggregateType::FP32;

    SpvInstruction* coordinates = ReadCoordinates(context, cursor, dimensions, array, intCoords);

    SpvInstruction* reference = shadow ? ReadDepthReference(context, cursor, array) : nullptr;

    SpvInstruction* dx = nullptr;
    SpvInstruction* dy = nullptr;
    if (derivatives) {
        dx = AssembleVector(context, cursor, AggregateType::FP32, dimensions);
        dy = AssembleVector(context, cursor, AggregateType::FP32, dimensions);
    }

    SpvInstruction* sample = nullptr;
    SpvInstruction* lod = nullptr;
    if (multisample) {
        sample = cursor.Next(AggregateType::S32);
    } else if (lodLevel) {
        lod = cursor.Next(coordType);
    }

    SpvInstruction* offsetVector = nullptr;
    bool offsetIsConstant = true;
    std::vector<SpvInstruction*> offsetVectors;
    bool offsetsAreConstant = true;
    if (offset) {
        offsetVector = AssembleOffsetVector(context, cursor, dimensions, offsetIsConstant);
        if (!offsetIsConstant && intCoords) {
            // Vulkan takes a variable offset on gathers only; a fetch adds it to the texel
            // coordinates instead, which is the same texel.
            std::vector<SpvInstruction*> components;
            for (int32_t i = 0; i < pCount; i++) {
                if (i >= dimensions) {
                    components.push_back(context.GetScalarConstant(AggregateType::S32, 0));
                } else if (dimensions == 1) {
                    components.push_back(offsetVector);
                } else {
                    components.push_back(context.CompositeExtract(context.TypeS32(), offsetVector, {i}));
                }
            }
            SpvInstruction* coordType = context.GetType(VectorOf(AggregateType::S32, pCount));
            SpvInstruction* shift = pCount == 1 ? components[0] : context.CompositeConstruct(coordType, components);
            coordinates = context.IAdd(pCount == 1 ? context.TypeS32() : coordType, coordinates, shift);
            offset = false;
        } else if (!offsetIsConstant && !gather) {
            throw Common::NotSupportedException("A variable texture offset is only supported on fetches and gathers.");
        }
    } else if (offsets) {
        for (int32_t i = 0; i < 4; i++) {
            bool isConstant = true;
            offsetVectors.push_back(AssembleOffsetVector(context, cursor, dimensions, isConstant));
            offsetsAreConstant = offsetsAreConstant && isConstant;
        }
    }

    SpvInstruction* biasValue = bias ? cursor.Next(AggregateType::FP32) : nullptr;

    // Outside fragment shaders there are no derivatives: the implicit level is 0 plus the bias.
    if (!gather && !intCoords && !lodLevel && !multisample && !derivatives &&
        context.Definitions->Stage != ShaderStage::Fragment) {
        lod = biasValue != nullptr ? biasValue : context.GetScalarConstant(AggregateType::FP32, 0);
        biasValue = nullptr;
        lodLevel = true;
        bias = false;
    }

    SpvInstruction* component = gather && !shadow ? cursor.Next(AggregateType::S32) : nullptr;

    ImageOperandsMask mask = ImageOperandsMask::MaskNone;
    std::vector<SpvInstruction*> operands;
    size_t variableOffsetsIndex = 0;
    if (bias) {
        mask = mask | ImageOperandsMask::Bias;
        operands.push_back(biasValue);
    }
    if (lodLevel && !multisample) {
        mask = mask | ImageOperandsMask::Lod;
        operands.push_back(lod);
    }
    if (derivatives) {
        mask = mask | ImageOperandsMask::Grad;
        operands.push_back(dx);
        operands.push_back(dy);
    }
    if (offset) {
        mask = mask | (offsetIsConstant ? ImageOperandsMask::ConstOffset : ImageOperandsMask::Offset);
        operands.push_back(offsetVector);
    } else if (offsets && !offsetsAreConstant) {
        // Variable offsets: texel i of a four-offset gather is the (i0, j0) texel, the fourth
        // component, of the gather at offset i; ConstOffsets takes constants only.
        mask = mask | ImageOperandsMask::Offset;
        variableOffsetsIndex = operands.size();
        operands.push_back(nullptr);
    } else if (offsets) {
        SpvInstruction* arrayType =
            context.TypeArray(context.GetType(VectorOf(AggregateType::S32, 2)), ConstantU32(context, 4));
        mask = mask | ImageOperandsMask::ConstOffsets;
        operands.push_back(context.ConstantComposite(arrayType, offsetVectors));
    }
    if (multisample) {
        mask = mask | ImageOperandsMask::Sample;
        operands.push_back(sample);
    }

    bool colorIsVector = gather || !shadow;
    SpvInstruction* resultType =
        context.GetType(colorIsVector ? AggregateType::FP32 | AggregateType::Vector4 : AggregateType::FP32);

    SpvInstruction* result;
    if (intCoords) {
        SpvInstruction* image = ImageOf(context, declaration, sampledImage);
        result = context.ImageFetch(resultType, image, coordinates, mask, operands);
    } else if (gather && offsets && !offsetsAreConstant) {
        SpvInstruction* floatType = context.GetType(AggregateType::FP32);
        std::vector<SpvInstruction*> texels;
        for (int32_t i = 0; i < 4; i++) {
            operands[variableOffsetsIndex] = offsetVectors[static_cast<size_t>(i)];
            SpvInstruction* gathered =
                shadow ? context.ImageDrefGather(resultType, sampledImage, coordinates, reference, mask, operands)
                       : context.ImageGather(resultType, sampledImage, coordinates, component, mask, operands);
            texels.push_back(context.CompositeExtract(floatType, gathered, {3}));
        }
        result = context.CompositeConstruct(resultType, texels);
    } else if (gather) {
        result = shadow ? context.ImageDrefGather(resultType, sampledImage, coordinates, reference, mask, operands)
                        : context.ImageGather(resultType, sampledImage, coordinates, component, mask, operands);
    } else if (shadow && lodLevel && array && dimensions == 2 && mask == ImageOperandsMask::Lod) {
        result = Instructions::GeneratePcssSample(context, declaration, sampledImage, coordinates, reference, lod);
    } else if (shadow) {
        if (lodLevel) {
            result =
                context.ImageSampleDrefExplicitLod(resultType, sampledImage, coordinates, reference, mask, operands);
        } else {
            result =
                context.ImageSampleDrefImplicitLod(resultType, sampledImage, coordinates, reference, mask, operands);
        }
    } else if (derivatives || lodLevel) {
        result = context.ImageSampleExplicitLod(resultType, sampledImage, coordinates, mask, operands);
    } else {
        result = context.ImageSampleImplicitLod(resultType, sampledImage, coordinates, mask, operands);
    }

    if (!colorIsVector) {
        return {AggregateType::FP32, result};
    }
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
    int32_t declaredDimensions =
        (declared & SamplerType::Mask) == SamplerType::None ? dimensions : SamplerTypeExtensions::Dimensions(declared);
    SpvInstruction* coordinates;
    if (declaredDimensions == dimensions) {
        coordinates = AssembleVector(context, cursor, AggregateType::FP32, dimensions);
    } else {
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
    if (Common::HasFlag(type, SamplerType::Multisample) || declaration.IsTexelBuffer) {
        size = context.ImageQuerySize(sizeType, image);
    } else {
        SpvInstruction* level = cursor.Next(AggregateType::S32);
        size = context.ImageQuerySizeLod(sizeType, image, level);
    }

    if (components == 1) {
        return {AggregateType::S32, size};
    }
    return {AggregateType::S32, context.CompositeExtract(context.TypeS32(), size, {operation->Index()})};
}

} // namespace Generators

const std::array<float, 16> Instructions::BlockerSearchOffsets = {
    -0.7f, -0.7f, 0.7f, -0.7f, -0.7f, 0.7f, 0.7f, 0.7f, 0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f, 0.0f,
};

const std::array<float, 16> Instructions::PoissonDisk = {
    -0.942f,  -0.3991f, 0.9456f,  -0.7689f, -0.0942f, -0.9294f, 0.345f,  0.2939f,
    -0.9159f, 0.4577f,  -0.8154f, -0.8791f, -0.3828f, 0.2768f,  0.9748f, 0.7565f,
};

SpvInstruction* Instructions::GeneratePcssSample(CodeGenContext& context, const SamplerDeclaration& declaration,
                                                 SpvInstruction* sampledImage, SpvInstruction* coordinates,
                                                 SpvInstruction* reference, SpvInstruction* lod) {
    using Spv::Generator::StorageClass;
    SpvInstruction* f32 = context.GetType(AggregateType::FP32);
    SpvInstruction* vec2 = context.GetType(AggregateType::FP32 | AggregateType::Vector2);
    SpvInstruction* vec3 = context.GetType(AggregateType::FP32 | AggregateType::Vector3);
    SpvInstruction* vec4 = context.GetType(AggregateType::FP32 | AggregateType::Vector4);
    SpvInstruction* s32 = context.TypeS32();
    SpvInstruction* ivec2 = context.GetType(AggregateType::S32 | AggregateType::Vector2);
    SpvInstruction* ivec3 = context.GetType(AggregateType::S32 | AggregateType::Vector3);
    SpvInstruction* boolType = context.GetType(AggregateType::Bool);
    SpvInstruction* zero = context.GetScalarConstant(AggregateType::FP32, 0);
    SpvInstruction* one = context.GetScalarConstant(AggregateType::FP32, std::bit_cast<int32_t>(1.0f));
    SpvInstruction* intZero = context.GetScalarConstant(AggregateType::S32, 0);
    SpvInstruction* intOne = context.GetScalarConstant(AggregateType::S32, 1);
    auto floatConstant = [&](float value) {
        return context.GetScalarConstant(AggregateType::FP32, std::bit_cast<int32_t>(value));
    };
    auto pairConstant = [&](const std::array<float, 16>& table, size_t pair) {
        SpvInstruction* x = floatConstant(table[2 * pair]);
        SpvInstruction* y = floatConstant(table[2 * pair + 1]);
        return context.ConstantComposite(vec2, {x, y});
    };

    // Without the support buffer (a module built outside the translator) nothing can enable it.
    SpvInstruction** support = context.ConstantBuffers.Find(0);
    if (support == nullptr) {
        return context.ImageSampleDrefExplicitLod(f32, sampledImage, coordinates, reference, ImageOperandsMask::Lod,
                                                  {lod});
    }
    SpvInstruction* pcssIndex = context.GetScalarConstant(AggregateType::S32, 9);
    SpvInstruction* pointer =
        context.AccessChain(context.GetPointerType(StorageClass::Uniform, AggregateType::FP32 | AggregateType::Vector4),
                            *support, pcssIndex);
    SpvInstruction* pcss = context.Load(vec4, pointer);
    SpvInstruction* x = context.CompositeExtract(f32, pcss, {0});
    SpvInstruction* y = context.CompositeExtract(f32, pcss, {1});
    SpvInstruction* z = context.CompositeExtract(f32, pcss, {2});
    SpvInstruction* w = context.CompositeExtract(f32, pcss, {3});

    SpvInstruction* soft = context.Label();
    SpvInstruction* plain = context.Label();
    SpvInstruction* merge = context.Label();
    SpvInstruction* enabled = context.FOrdGreaterThan(boolType, x, zero);
    context.SelectionMerge(merge, Spv::Generator::SelectionControlMask::MaskNone);
    context.BranchConditional(enabled, soft, plain);

    context.AddLabel(plain);
    SpvInstruction* plainResult =
        context.ImageSampleDrefExplicitLod(f32, sampledImage, coordinates, reference, ImageOperandsMask::Lod, {lod});
    context.Branch(merge);

    context.AddLabel(soft);
    SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);
    SpvInstruction* size = context.ImageQuerySizeLod(ivec3, image, intZero);
    SpvInstruction* size2 = context.VectorShuffle(ivec2, size, size, {0, 1});
    SpvInstruction* sizeF = context.ConvertSToF(vec2, size2);
    SpvInstruction* ones = context.ConstantComposite(ivec2, {intOne, intOne});
    SpvInstruction* maxTexel = context.ISub(ivec2, size2, ones);
    SpvInstruction* zeroTexel = context.ConstantComposite(ivec2, {intZero, intZero});
    SpvInstruction* uv = context.VectorShuffle(vec2, coordinates, coordinates, {0, 1});
    SpvInstruction* layerF = context.CompositeExtract(f32, coordinates, {2});
    SpvInstruction* layer = context.ConvertFToS(s32, layerF);
    SpvInstruction* searchRadius = context.CompositeConstruct(vec2, {w, w});

    // Blockers: texels of level 0 around the point nearer than the reference.
    SpvInstruction* blockerSum = zero;
    SpvInstruction* blockerCount = zero;
    for (size_t pair = 0; pair < BlockerSearchOffsets.size() / 2; pair++) {
        SpvInstruction* offset = pairConstant(BlockerSearchOffsets, pair);
        SpvInstruction* scaled = context.FMul(vec2, offset, searchRadius);
        SpvInstruction* moved = context.FAdd(vec2, uv, scaled);
        SpvInstruction* texelF = context.FMul(vec2, moved, sizeF);
        SpvInstruction* texel = context.ConvertFToS(ivec2, texelF);
        SpvInstruction* clamped = context.GlslSClamp(ivec2, texel, zeroTexel, maxTexel);
        SpvInstruction* texelX = context.CompositeExtract(s32, clamped, {0});
        SpvInstruction* texelY = context.CompositeExtract(s32, clamped, {1});
        SpvInstruction* where = context.CompositeConstruct(ivec3, {texelX, texelY, layer});
        SpvInstruction* fetched = context.ImageFetch(vec4, image, where, ImageOperandsMask::Lod, {intZero});
        SpvInstruction* depth = context.CompositeExtract(f32, fetched, {0});
        SpvInstruction* isBlocker = context.FOrdLessThan(boolType, depth, reference);
        SpvInstruction* blockerDepth = context.Select(f32, isBlocker, depth, zero);
        blockerSum = context.FAdd(f32, blockerSum, blockerDepth);
        SpvInstruction* counted = context.Select(f32, isBlocker, one, zero);
        blockerCount = context.FAdd(f32, blockerCount, counted);
    }
    SpvInstruction* divisor = context.GlslFMax(f32, blockerCount, one);
    SpvInstruction* average = context.FDiv(f32, blockerSum, divisor);
    SpvInstruction* hasBlocker = context.FOrdGreaterThan(boolType, blockerCount, zero);
    SpvInstruction* distance = context.FSub(f32, reference, average);
    SpvInstruction* estimate = context.FMul(f32, distance, x);
    SpvInstruction* penumbra = context.Select(f32, hasBlocker, estimate, zero);
    SpvInstruction* radius = context.GlslFClamp(f32, penumbra, y, z);
    SpvInstruction* radius2 = context.CompositeConstruct(vec2, {radius, radius});

    // The filter: the mean of the comparisons at the disk's taps.
    SpvInstruction* sum = zero;
    for (size_t pair = 0; pair < PoissonDisk.size() / 2; pair++) {
        SpvInstruction* offset = pairConstant(PoissonDisk, pair);
        SpvInstruction* scaled = context.FMul(vec2, offset, radius2);
        SpvInstruction* tap = context.FAdd(vec2, uv, scaled);
        SpvInstruction* tapX = context.CompositeExtract(f32, tap, {0});
        SpvInstruction* tapY = context.CompositeExtract(f32, tap, {1});
        SpvInstruction* where = context.CompositeConstruct(vec3, {tapX, tapY, layerF});
        SpvInstruction* compared =
            context.ImageSampleDrefExplicitLod(f32, sampledImage, where, reference, ImageOperandsMask::Lod, {lod});
        sum = context.FAdd(f32, sum, compared);
    }
    SpvInstruction* mean = floatConstant(2.0f / static_cast<float>(PoissonDisk.size()));
    SpvInstruction* softResult = context.FMul(f32, sum, mean);
    context.Branch(merge);

    context.AddLabel(merge);
    return context.Phi(f32, {softResult, soft, plainResult, plain});
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
