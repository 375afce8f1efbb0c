// Shadow-spread scaling: the host widens the game's shadow filter by scaling the constant it
// reads the filter's spread from. The scaling belongs to the value as a float; a reader of its
// bits (an integer use) gets them as the game wrote them.
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include <unordered_set>
#include <vector>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"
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

// Whether the shader is one whose loads the scaling may apply to.
bool ScalesShadowSpread(const CodeGenContext& context) {
    if (context.Definitions->Stage != ShaderStage::Fragment) return false;
    for (const auto& [binding, texture] : context.Properties->Textures()) {
        if (IsArrayShadow2D(texture.Type)) return true;
    }
    return false;
}

// Whether the local can hold a float view: a 32-bit scalar written only by assignments, and not
// passed to a call, whose callee would write the local behind the view's back.
bool CanHaveView(const AstOperand* local) {
    AggregateType type = local->VarType();
    if (type != AggregateType::FP32 && type != AggregateType::S32 && type != AggregateType::U32) return false;
    for (StructuredIr::IAstNode* def : local->Defs()) {
        if (StructuredIr::AsAssignment(def) == nullptr) return false;
    }
    for (StructuredIr::IAstNode* use : local->Uses()) {
        AstOperation* user = StructuredIr::AsOperation(use);
        if (user != nullptr && user->Inst() == Instruction::Call) return false;
    }
    return true;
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
    return ScalesShadowSpread(context);
}

void Instructions::DeclareShadowSpreadViews(CodeGenContext& context, const StructuredIr::StructuredFunction& function) {
    if (!ScalesShadowSpread(context)) return;
    // Locals assigned a shadow-spread load, then the locals assigned those, and so on.
    std::unordered_set<const AstOperand*> marked;
    std::vector<const AstOperand*> pending;
    for (AstOperand* local : function.Locals()) {
        if (!CanHaveView(local)) continue;
        for (StructuredIr::IAstNode* def : local->Defs()) {
            AstOperation* operation = StructuredIr::AsOperation(StructuredIr::AsAssignment(def)->Source());
            if (operation != nullptr && IsShadowSpread(context, operation)) {
                marked.insert(local);
                pending.push_back(local);
                break;
            }
        }
    }
    while (!pending.empty()) {
        const AstOperand* local = pending.back();
        pending.pop_back();
        for (StructuredIr::IAstNode* use : local->Uses()) {
            StructuredIr::AstAssignment* copy = StructuredIr::AsAssignment(use);
            AstOperand* destination = copy != nullptr ? StructuredIr::AsOperand(copy->Destination()) : nullptr;
            if (destination == nullptr || copy->Source() != local || !destination->IsLocal() ||
                !CanHaveView(destination) || !marked.insert(destination).second) {
                continue;
            }
            pending.push_back(destination);
        }
    }
    // Declared in the order of the locals, so the module does not depend on the set's order.
    SpvInstruction* pointerType = context.GetPointerType(Spv::Generator::StorageClass::Function, AggregateType::FP32);
    for (AstOperand* local : function.Locals()) {
        if (!marked.contains(local)) continue;
        SpvInstruction* view = context.Variable(pointerType, Spv::Generator::StorageClass::Function);
        context.AddLocalVariable(view);
        context.ShadowSpreadViews.emplace(local, view);
    }
}

void Instructions::StoreShadowSpreadLocal(CodeGenContext& context, AstOperand* local, StructuredIr::IAstNode* source) {
    AggregateType type = local->VarType();
    SpvInstruction* bits = nullptr;
    SpvInstruction* value = nullptr;
    AstOperation* operation = StructuredIr::AsOperation(source);
    AstOperand* operand = StructuredIr::AsOperand(source);
    if (operation != nullptr && IsShadowSpread(context, operation)) {
        // Generated once: the view takes the scaled float, the local the bits as loaded.
        OperationResult loaded = Generate(context, operation);
        bits = context.BitcastIfNeeded(type, loaded.Type, loaded.Value);
        SpvInstruction* loadedFloat = context.BitcastIfNeeded(AggregateType::FP32, loaded.Type, loaded.Value);
        value = ApplyShadowSpread(context, loadedFloat);
    } else if (operand != nullptr && context.ShadowSpreadViews.contains(operand)) {
        SpvInstruction* sourceVariable = context.GetLocalVariable(operand);
        SpvInstruction* raw = context.Load(context.GetType(operand->VarType()), sourceVariable);
        bits = context.BitcastIfNeeded(type, operand->VarType(), raw);
        value = context.Load(context.GetType(AggregateType::FP32), context.ShadowSpreadViews.at(operand));
    } else {
        bits = context.Get(type, source);
        value = context.BitcastIfNeeded(AggregateType::FP32, type, bits);
    }
    context.Store(context.GetLocalVariable(local), bits);
    context.Store(context.ShadowSpreadViews.at(local), value);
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
