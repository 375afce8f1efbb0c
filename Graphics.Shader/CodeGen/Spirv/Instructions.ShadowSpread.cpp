// Shadow-spread scaling: the host widens the game's shadow filter by scaling the constant it
// reads the filter's spread from. The scaling belongs to the value as a float; a reader of its
// bits (an integer use) gets them as the game wrote them.
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Common/OrderedMap.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/SupportBuffer.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using Translation::AggregateType;
using SpvInstruction = Spv::Generator::Instruction;

namespace {

// The vec4 element of the game's constant buffers that holds the shadow filter's spread.
constexpr int32_t SpreadElement = 56;
// The one constant buffer whose element 56 is something else.
constexpr const char* UnscaledBuffer = "fp_c4";

// A 2D array shadow texture, multisampled or not.
bool IsArrayShadow2D(SamplerType type) {
    constexpr SamplerType looked = SamplerType::Mask | SamplerType::Array | SamplerType::Shadow;
    return (type & looked) == (SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow);
}

} // namespace

bool Instructions::IsShadowSpread(CodeGenContext& context, AstOperation* operation) {
    if (context.Definitions->Stage != ShaderStage::Fragment) return false;
    if (operation->Inst() != Instruction::Load || operation->StorageKind() != StorageKind::ConstantBuffer) {
        return false;
    }
    // Binding, field, vec4 element and component, all constants.
    if (operation->SourcesCount() != 4) return false;
    int32_t values[4];
    for (int32_t i = 0; i < 4; i++) {
        AstOperand* operand = StructuredIr::AsOperand(operation->GetSource(i));
        if (operand == nullptr || operand->Type() != OperandType::Constant) return false;
        values[i] = operand->Value();
    }
    int32_t component = values[3];
    if (values[1] != 0 || values[2] != SpreadElement || (component != 0 && component != 1)) return false;

    const StructuredIr::BufferDefinition* buffer = context.Properties->ConstantBuffers().Find(values[0]);
    if (buffer == nullptr || buffer->Name == UnscaledBuffer) return false;

    for (const auto& [binding, texture] : context.Properties->Textures()) {
        if (IsArrayShadow2D(texture.Type)) return true;
    }
    return false;
}

SpvInstruction* Instructions::ApplyShadowSpread(CodeGenContext& context, SpvInstruction* value) {
    // Without the support buffer (a module built outside the translator) nothing sets the factor.
    AggregateType vec4 = AggregateType::FP32 | AggregateType::Vector4;
    const StructuredIr::BufferDefinition* definition = context.Properties->ConstantBuffers().Find(0);
    SpvInstruction** support = context.ConstantBuffers.Find(0);
    const auto spreadField = static_cast<size_t>(SupportBuffer::ShadowSpreadField);
    if (definition == nullptr || support == nullptr || definition->Type.Fields().size() <= spreadField ||
        definition->Type.Fields()[spreadField].Type != vec4) {
        return value;
    }
    SpvInstruction* field = context.GetScalarConstant(AggregateType::S32, SupportBuffer::ShadowSpreadField);
    SpvInstruction* pointer =
        context.AccessChain(context.GetPointerType(Spv::Generator::StorageClass::Uniform, vec4), *support, field);
    SpvInstruction* spread = context.Load(context.GetType(vec4), pointer);
    SpvInstruction* f32 = context.GetType(AggregateType::FP32);
    SpvInstruction* factor = context.CompositeExtract(f32, spread, {0});
    return context.FMul(f32, value, factor);
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
