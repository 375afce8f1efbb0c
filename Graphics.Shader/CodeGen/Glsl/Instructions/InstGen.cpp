/*
 * Turns one operation or operand node into GLSL text without the closing semicolon. GetExpression
 * looks up the operation's table row and dispatches on its flags to the call, operator or
 * hand-written printer. Operands of calls and operators pass through GetSourceExpr, which casts
 * each from the type its node yields to the type its parent wants, so nested nodes end up as
 * nested text. Printing a return with a value also depends on the context's CurrentFunction being
 * set.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/InstGenHelper.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenBallot.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenCall.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenFSI.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenMemory.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenPacking.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenShuffle.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenVector.h"
#include "Graphics.Shader/CodeGen/Glsl/TypeConversion.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGen {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::StorageKind;
using StructuredIr::AstOperation;
using StructuredIr::AstTextureOperation;
using StructuredIr::IAstNode;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

namespace {

// The texture printers need the derived node class, and the instruction alone does not prove it,
// so a mismatch ends here with the node's class in the message.
const AstTextureOperation& AsTexture(const AstOperation& operation) {
    const auto* texture = StructuredIr::AsTextureOperation(const_cast<AstOperation*>(&operation));
    if (texture == nullptr) {
        throw Common::ArgumentException("Invalid node type \"" + NodeTypeName(&operation) + "\".");
    }
    return *texture;
}

std::string Atomic(CodeGenContext& context, const AstOperation& operation, const InstInfo& info) {
    Instruction op = operation.Inst() & Instruction::Mask;
    // With false for the store flag this yields the memory reference, which GLSL atomics take as
    // their first argument.
    std::string args = InstGenMemory::GenerateLoadOrStore(context, operation, false);
    // GLSL picks the signedness of an atomic from its memory: a signed minimum or maximum on
    // unsigned memory would compare without sign.
    AggregateType memoryType = OperandManager::GetNodeDestType(context, &operation);
    bool isSigned = op == Instruction::AtomicMinS32 || op == Instruction::AtomicMaxS32;
    bool isUnsigned = op == Instruction::AtomicMinU32 || op == Instruction::AtomicMaxU32;
    if ((isSigned && memoryType != AggregateType::S32) || (isUnsigned && memoryType != AggregateType::U32)) {
        throw Common::NotSupportedException(Common::ToString(op) + " on memory of type " +
                                            Common::ToString(memoryType) + " has no GLSL form.");
    }
    // Two of the counted operands are not values. AtomicBinary is 3075, whose low byte is 3,
    // leaving 1 value; AtomicTernary, 3076, leaves 2. The values are the last sources, so with 4
    // sources and 2 values the loop takes sources 2 and 3.
    int32_t values = info.Arity() - 2;
    for (int32_t i = operation.SourcesCount() - values; i < operation.SourcesCount(); i++) {
        args += ", " + GetSourceExpr(context, operation.GetSource(i), memoryType);
    }
    return std::string(info.OpName) + "(" + args + ")";
}

std::string CallExpression(CodeGenContext& context, const AstOperation& operation, const InstInfo& info) {
    // Atomic rows carry the Call bit as well (3075 is 2048 + 1024 + 3), so they have to be picked
    // out before the plain argument loop, which knows nothing of memory references.
    if (info.Has(InstType::Atomic)) return Atomic(context, operation, info);
    std::string args;
    for (int32_t i = 0; i < info.Arity(); i++) {
        if (i > 0) args += ", ";
        args += GetSourceExpr(context, operation.GetSource(i), InstructionInfo::GetSrcVarType(operation.Inst(), i));
    }
    return std::string(info.OpName) + "(" + args + ")";
}

// GLSL's != is true when either side is NaN; the IR's float comparison is ordered, as "less or
// greater" is.
std::string OrderedNotEqual(CodeGenContext& context, const AstOperation& operation) {
    Instruction less = Instruction::CompareLess | (operation.Inst() & (Instruction::FP32 | Instruction::FP64));
    const InstInfo& lessInfo = InstGenHelper::GetInstructionInfo(less);
    std::string sides[2];
    for (int32_t i = 0; i < 2; i++) {
        const IAstNode* source = operation.GetSource(i);
        sides[i] = GetSourceExpr(context, source, InstructionInfo::GetSrcVarType(operation.Inst(), i));
        // The sides stand next to < and >, so their parentheses follow the less-than row instead
        // of the not-equal one.
        if (InstGenHelper::NeedsParenthesis(source, less, lessInfo, i == 0)) sides[i] = "(" + sides[i] + ")";
    }
    // The outer parentheses belong to the result because a parent decides by the not-equal row and
    // may add none; under && the looser || would then regroup.
    return "(" + sides[0] + " < " + sides[1] + " || " + sides[0] + " > " + sides[1] + ")";
}

std::string OperatorExpression(CodeGenContext& context, const AstOperation& operation, const InstInfo& info) {
    Instruction inst = operation.Inst();
    // A returned value is cast to the current function's return type, which the instruction does
    // not hold. A return without a source falls through to its table row.
    if ((inst & Instruction::Mask) == Instruction::Return && operation.SourcesCount() > 0) {
        return "return " + GetSourceExpr(context, operation.GetSource(0), context.CurrentFunction->ReturnType());
    }
    bool isFloat = (inst & (Instruction::FP32 | Instruction::FP64)) != Instruction{};
    // Integers have no NaN and keep the plain operator from the table.
    if ((inst & Instruction::Mask) == Instruction::CompareNotEqual && isFloat)
        return OrderedNotEqual(context, operation);
    int32_t arity = info.Arity();
    std::string operands[3];
    for (int32_t i = 0; i < arity; i++) {
        const IAstNode* source = operation.GetSource(i);
        std::string text = GetSourceExpr(context, source, InstructionInfo::GetSrcVarType(inst, i));
        // The left-side exemption on equal precedence is for binary operators; in unary and
        // ternary forms an operator operand of equal precedence is enclosed.
        bool isLeft = arity == 2 && i == 0;
        if (InstGenHelper::NeedsParenthesis(source, inst, info, isLeft)) text = "(" + text + ")";
        operands[i] = std::move(text);
    }
    std::string name(info.OpName);
    switch (arity) {
    case 0: return name;
    case 1: return name + operands[0];
    case 2: return operands[0] + " " + name + " " + operands[1];
    // The name of a ternary row holds two characters, one for each gap: with ?: the result reads a
    // ? b : c.
    case 3: return operands[0] + " " + name[0] + " " + operands[1] + " " + name[1] + " " + operands[2];
    default:
        throw Common::InvalidOperationException("Unexpected instruction type \"" +
                                                std::to_string(Common::ToUnderlying(info.Type)) + "\".");
    }
}

// The Special flag does not say which printer applies, so the masked instruction picks it. Load
// and Store share a printer and differ in its last argument; the three image operations share
// another, which receives the whole texture node.
std::string SpecialExpression(CodeGenContext& context, const AstOperation& operation, const InstInfo& info) {
    switch (operation.Inst() & Instruction::Mask) {
    case Instruction::Ballot: return InstGenBallot::Ballot(context, operation);
    case Instruction::Call: return InstGenCall::Call(context, operation);
    case Instruction::FSIBegin: return InstGenFSI::FSIBegin(context);
    case Instruction::FSIEnd: return InstGenFSI::FSIEnd(context);
    case Instruction::ImageAtomic:
    case Instruction::ImageLoad:
    case Instruction::ImageStore: return InstGenMemory::ImageLoadOrStore(context, AsTexture(operation));
    case Instruction::Load: return InstGenMemory::GenerateLoadOrStore(context, operation, false);
    case Instruction::Lod: return InstGenMemory::Lod(context, AsTexture(operation));
    case Instruction::Negate: return Negate(context, operation, info);
    case Instruction::PackDouble2x32: return InstGenPacking::PackDouble2x32(context, operation);
    case Instruction::PackHalf2x16: return InstGenPacking::PackHalf2x16(context, operation);
    case Instruction::Shuffle: return InstGenShuffle::Shuffle(context, operation);
    case Instruction::Store: return InstGenMemory::GenerateLoadOrStore(context, operation, true);
    case Instruction::TextureQuerySamples: return InstGenMemory::TextureQuerySamples(context, AsTexture(operation));
    case Instruction::TextureQuerySize: return InstGenMemory::TextureQuerySize(context, AsTexture(operation));
    case Instruction::TextureSample: return InstGenMemory::TextureSample(context, AsTexture(operation));
    case Instruction::UnpackDouble2x32: return InstGenPacking::UnpackDouble2x32(context, operation);
    case Instruction::UnpackHalf2x16: return InstGenPacking::UnpackHalf2x16(context, operation);
    case Instruction::VectorExtract: return InstGenVector::VectorExtract(context, operation);
    default:
        throw Common::InvalidOperationException("Unexpected instruction type \"" +
                                                std::to_string(Common::ToUnderlying(info.Type)) + "\".");
    }
}

} // namespace

// Accepts null so that an error message can be built for an absent node.
std::string NodeTypeName(const IAstNode* node) {
    return node == nullptr ? "null" : StructuredIr::NodeClassName(node->Kind());
}

std::string GetExpression(CodeGenContext& context, const IAstNode* node) {
    // The As helpers take a mutable pointer, so const is cast away for the lookup; nothing is
    // changed here through the result.
    auto* mutableNode = const_cast<IAstNode*>(node);
    if (const AstOperation* operation = StructuredIr::AsOperation(mutableNode)) {
        return GetExpression(context, *operation);
    }
    if (const auto* operand = StructuredIr::AsOperand(mutableNode)) return context.Operands.GetExpression(operand);
    throw Common::ArgumentException("Invalid node type \"" + NodeTypeName(node) + "\".");
}

std::string GetExpression(CodeGenContext& context, const AstOperation& operation) {
    const InstInfo& info = InstGenHelper::GetInstructionInfo(operation.Inst());
    if (info.Has(InstType::Call)) return CallExpression(context, operation, info);
    if (info.Has(InstType::Op)) return OperatorExpression(context, operation, info);
    if (info.Has(InstType::Special)) return SpecialExpression(context, operation, info);
    // The empty row has no flag set and ends here, so an instruction the table lacks raises an
    // error instead of vanishing from the shader.
    throw Common::InvalidOperationException("Unexpected instruction type \"" +
                                            std::to_string(Common::ToUnderlying(info.Type)) + "\".");
}

// The wanted type comes from the place the operand is printed in: the memory type for the values
// of an atomic, the return type for a return, otherwise often the instruction's own source type.
std::string GetSourceExpr(CodeGenContext& context, const IAstNode* node, AggregateType wanted) {
    return TypeConversion::ReinterpretCast(context, node, OperandManager::GetNodeDestType(context, node), wanted);
}

std::string Negate(CodeGenContext& context, const AstOperation& operation, const InstInfo&) {
    AggregateType wanted = InstructionInfo::GetSrcVarType(operation.Inst(), 0);
    // The operand is enclosed whatever it is: a constant -1 gives -(-1), where bare text would
    // read as the decrement operator --.
    return "-(" + GetSourceExpr(context, operation.GetSource(0), wanted) + ")";
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGen
