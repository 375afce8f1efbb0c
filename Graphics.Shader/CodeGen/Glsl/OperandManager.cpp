/*
 * Supplies the text of operands and the result type of nodes while GLSL is being written. The
 * names of locals sit in a map keyed by the operand's address, so a local must be declared once
 * before its text is asked for, and two operands with equal contents still count as two locals.
 * The type lookup is static and keeps no state: it combines the node's instruction with what the
 * context knows about variables, functions and the current function, and calls itself for vector
 * extracts.
 */
#include "Graphics.Shader/CodeGen/Glsl/OperandManager.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenMemory.h"
#include "Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Graphics.Shader/StructuredIr/OperandInfo.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IAstNode;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

// The number is the map size before the insertion, so the first local is temp_0 and the third
// temp_2. Entries are not removed, which keeps the names unique. A repeated operand throws and
// leaves the map as it was.
std::string OperandManager::DeclareLocal(const AstOperand* operand) {
    std::string name = "temp_" + std::to_string(localNames_.size());
    if (!localNames_.emplace(operand, name).second) {
        throw Common::ArgumentException("An item with the same key has already been added.");
    }
    return name;
}

std::string OperandManager::GetExpression(const AstOperand* operand) const {
    switch (operand->Type()) {
    case OperandType::Argument: return "a" + std::to_string(operand->Value());
    // The value is treated as an integer whatever its bits mean: the bits of the float 1.0 are the
    // integer 1065353216 here. TypeConversion::ReinterpretCast formats constants itself when
    // another type is wanted.
    case OperandType::Constant: return NumberFormatter::FormatInt(operand->Value());
    case OperandType::LocalVariable: {
        auto found = localNames_.find(operand);
        if (found == localNames_.end()) {
            throw Common::KeyNotFoundException("The given key was not present in the dictionary.");
        }
        return found->second;
    }
    case OperandType::Undefined: return "undef";
    default: throw Common::ArgumentException("Invalid operand type \"" + Common::ToString(operand->Type()) + "\".");
    }
}

AggregateType OperandManager::GetNodeDestType(const CodeGenContext& context, const IAstNode* node) {
    // The As... helpers are given a non-const node; nothing is written through this pointer.
    auto* mutableNode = const_cast<IAstNode*>(node);
    if (const AstOperation* operation = StructuredIr::AsOperation(mutableNode)) {
        Instruction inst = operation->Inst();
        // Plain opcodes are compared on the masked value, while the helpers that classify an
        // instruction get it whole.
        Instruction op = inst & Instruction::Mask;
        if (op == Instruction::Load || IntermediateRepresentation::InstructionExtensions::IsAtomic(inst)) {
            if (std::optional<AggregateType> type = Instructions::InstGenMemory::GetVariableType(context, *operation)) {
                // The variable may be an array or a vector, but only its element type is kept.
                // When no variable type is found, the instruction's own destination type is the
                // fallback.
                return *type & AggregateType::ElementTypeMask;
            }
            return InstructionInfo::GetDestVarType(inst);
        }
        if (op == Instruction::Call) {
            // Source 0 of a call is the function's index as a constant, and the function found by
            // it gives the return type.
            const AstOperand* callee = StructuredIr::AsOperand(operation->GetSource(0));
            if (callee == nullptr || callee->Type() != OperandType::Constant) {
                throw Common::InvalidOperationException("The callee of a call must be a constant operand.");
            }
            return context.GetFunction(callee->Value())->ReturnType();
        }
        if (op == Instruction::VectorExtract) {
            // Extracting a component keeps the source's element type and clears the count bits, so
            // a four-component FP32 vector yields scalar FP32.
            return GetNodeDestType(context, operation->GetSource(0)) & ~AggregateType::ElementCountMask;
        }
        // Images take the component type from their format, samples from the instruction. Other
        // texture operations fall through to the general lookup below.
        if (const auto* texture = StructuredIr::AsTextureOperation(mutableNode)) {
            if (IntermediateRepresentation::InstructionExtensions::IsImage(inst)) {
                return texture->GetVectorType(TextureFormatExtensions::GetComponentType(texture->Format()));
            }
            if (op == Instruction::TextureSample) {
                return texture->GetVectorType(InstructionInfo::GetDestVarType(inst));
            }
        }
        return InstructionInfo::GetDestVarType(inst);
    }
    if (const AstOperand* operand = StructuredIr::AsOperand(mutableNode)) {
        if (operand->Type() == OperandType::Argument) {
            // An argument operand holds only an index, so CurrentFunction must already be the
            // function that the node belongs to.
            return context.CurrentFunction->GetArgumentType(operand->Value());
        }
        return StructuredIr::OperandInfo::GetVarType(*operand);
    }
    throw Common::ArgumentException("Invalid node type \"" + std::string(node == nullptr ? "null" : "IAstNode") +
                                    "\".");
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
