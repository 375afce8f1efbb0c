// Sampled textures: sampling, gathering, texel fetches, depth comparison and the queries.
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
        throw Common::InvalidOperationException(Common::ToString(operation->Inst()) +
                                                " must be a texture operation.");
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

} // namespace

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
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);

    int32_t dimensions = SamplerTypeExtensions::Dimensions(type);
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
        coordinates =
            context.Select(context.GetType(VectorOf(AggregateType::FP32, pCount)), isNan, zero, coordinates);
    }

    SpvInstruction* reference = nullptr;
    if (shadow) {
        reference = cursor.Next(AggregateType::FP32);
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
            reference =
                context.FMul(floatType, floored, context.GetScalarConstant(AggregateType::FP32, 0x37800080));
        }
    }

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
        // Variable offsets: component i of the gather at offset i is texel i of the four-offset
        // gather, which takes constants only.
        mask = mask | ImageOperandsMask::Offset;
        variableOffsetsIndex = operands.size();
        operands.push_back(nullptr);
    } else if (offsets) {
        SpvInstruction* arrayType = context.TypeArray(context.GetType(VectorOf(AggregateType::S32, 2)),
                                                      ConstantU32(context, 4));
        mask = mask | ImageOperandsMask::ConstOffsets;
        operands.push_back(context.ConstantComposite(arrayType, offsetVectors));
    }
    if (multisample) {
        mask = mask | ImageOperandsMask::Sample;
        operands.push_back(sample);
    }

    bool colorIsVector = gather || !shadow;
    SpvInstruction* resultType = context.GetType(colorIsVector ? AggregateType::FP32 | AggregateType::Vector4
                                                               : AggregateType::FP32);

    SpvInstruction* result;
    if (intCoords) {
        SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);
        result = context.ImageFetch(resultType, image, coordinates, mask, operands);
    } else if (gather && offsets && !offsetsAreConstant) {
        SpvInstruction* floatType = context.GetType(AggregateType::FP32);
        std::vector<SpvInstruction*> texels;
        for (int32_t i = 0; i < 4; i++) {
            operands[variableOffsetsIndex] = offsetVectors[static_cast<size_t>(i)];
            SpvInstruction* gathered =
                shadow ? context.ImageDrefGather(resultType, sampledImage, coordinates, reference, mask, operands)
                       : context.ImageGather(resultType, sampledImage, coordinates, component, mask, operands);
            texels.push_back(context.CompositeExtract(floatType, gathered, {i}));
        }
        result = context.CompositeConstruct(resultType, texels);
    } else if (gather) {
        result = shadow ? context.ImageDrefGather(resultType, sampledImage, coordinates, reference, mask, operands)
                        : context.ImageGather(resultType, sampledImage, coordinates, component, mask, operands);
    } else if (shadow) {
        if (lodLevel) {
            result = context.ImageSampleDrefExplicitLod(resultType, sampledImage, coordinates, reference, mask,
                                                        operands);
        } else {
            result = context.ImageSampleDrefImplicitLod(resultType, sampledImage, coordinates, reference, mask,
                                                        operands);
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
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);
    int32_t dimensions = SamplerTypeExtensions::Dimensions(texture->Type());
    SpvInstruction* coordinates = AssembleVector(context, cursor, AggregateType::FP32, dimensions);
    SpvInstruction* lod = context.ImageQueryLod(context.GetType(AggregateType::FP32 | AggregateType::Vector2),
                                                sampledImage, coordinates);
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
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);
    SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);
    return {AggregateType::S32, context.ImageQuerySamples(context.TypeS32(), image)};
}

OperationResult GenerateTextureQuerySize(CodeGenContext& context, AstOperation* operation) {
    AstTextureOperation* texture = RequireTextureOperation(operation);
    const SamplerDeclaration& declaration = FindSampler(context, texture->GetTextureSetAndBinding());
    SourceCursor cursor(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, texture, declaration, cursor);
    SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);

    if (operation->Index() == 3) {
        return {AggregateType::S32, context.ImageQueryLevels(context.TypeS32(), image)};
    }

    SamplerType type = FindSamplerType(context, texture->GetTextureSetAndBinding());
    int32_t components = (type & SamplerType::Mask) == SamplerType::TextureCube
                             ? 2
                             : SamplerTypeExtensions::Dimensions(type);
    if (Common::HasFlag(type, SamplerType::Array)) components++;
    // The index picks a component of the size; one outside it would build an invalid module.
    if (operation->Index() < 0 || operation->Index() >= components) {
        throw Common::InvalidOperationException("Size component " + std::to_string(operation->Index()) +
                                                " is out of range for a texture of " + std::to_string(components) +
                                                " dimensions.");
    }
    SpvInstruction* sizeType = context.GetType(VectorOf(AggregateType::S32, components));

    SpvInstruction* size;
    if (Common::HasFlag(type, SamplerType::Multisample) || type == SamplerType::TextureBuffer) {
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

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
