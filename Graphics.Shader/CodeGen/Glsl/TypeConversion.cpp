/*
 * Turns the GLSL text of a value of one scalar type into text of another by choosing a
 * bit-preserving built-in, a constructor, a comparison or a conditional. The node form first tries
 * to print a constant directly as a literal; otherwise it generates the expression and passes it
 * to the text form. Bool has no bit pattern in GLSL, so conversions from it go through
 * ReinterpretBoolToInt. The node travels along with the text because its kind decides whether
 * parentheses are needed.
 */
#include "Graphics.Shader/CodeGen/Glsl/TypeConversion.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/InstGenHelper.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::TypeConversion {

using IntermediateRepresentation::Instruction;
using Translation::AggregateType;

namespace {

// The parent is the operator about to be put around the text; its precedence information and the
// operand's side decide whether the text must be wrapped to keep its meaning.
std::string Enclosed(const std::string& expression, const StructuredIr::IAstNode* node, Instruction parent,
                     bool isLeftOperand) {
    if (InstGenHelper::NeedsParenthesis(node, parent, InstGenHelper::GetInstructionInfo(parent), isLeftOperand)) {
        return "(" + expression + ")";
    }
    return expression;
}

// Compares whole types, so vectors and arrays of integers are not accepted.
bool IsScalarInteger(AggregateType type) { return type == AggregateType::S32 || type == AggregateType::U32; }

} // namespace

std::string ReinterpretCast(CodeGenContext& context, const StructuredIr::IAstNode* node, AggregateType from,
                            AggregateType to) {
    const auto* operand = StructuredIr::AsOperand(const_cast<StructuredIr::IAstNode*>(node));
    if (operand != nullptr && operand->Type() == IntermediateRepresentation::OperandType::Constant) {
        bool hasLiteral = to == AggregateType::FP32 || to == AggregateType::S32 || to == AggregateType::U32 ||
                          to == AggregateType::Bool;
        if (hasLiteral) {
            // The constant's stored bits are read directly as the target type and `from` plays no
            // part: 0x3F800000 asked for as FP32 is 1.0. When the formatter has no literal for the
            // value, the general path below takes over.
            if (std::optional<std::string> literal = NumberFormatter::TryFormat(operand->Value(), to)) return *literal;
        }
    }
    return ReinterpretCast(Instructions::InstGen::GetExpression(context, node), node, from, to);
}

std::string ReinterpretCast(const std::string& expression, const StructuredIr::IAstNode* node, AggregateType from,
                            AggregateType to) {
    // Equal types pass before any check, so a vector or FP64 value that needs no change does not
    // throw.
    if (from == to) return expression;
    if (from == AggregateType::FP32) {
        switch (to) {
        // The test is on the bits, not on the float's value: -0.0 has the bits 0x80000000 and
        // therefore counts as true.
        case AggregateType::Bool: return "(floatBitsToInt(" + expression + ") != 0)";
        case AggregateType::S32: return "floatBitsToInt(" + expression + ")";
        case AggregateType::U32: return "floatBitsToUint(" + expression + ")";
        default: break;
        }
    } else if (to == AggregateType::FP32) {
        switch (from) {
        case AggregateType::Bool:
            // There is no direct built-in from bool to float, so the bool becomes an integer
            // first: b gives intBitsToFloat((b ? -1 : 0)).
            return "intBitsToFloat(" + ReinterpretBoolToInt(expression, node, AggregateType::S32) + ")";
        case AggregateType::S32: return "intBitsToFloat(" + expression + ")";
        case AggregateType::U32: return "uintBitsToFloat(" + expression + ")";
        default: break;
        }
    } else if (from == AggregateType::Bool && IsScalarInteger(to)) {
        return ReinterpretBoolToInt(expression, node, to);
    } else if (to == AggregateType::Bool && IsScalarInteger(from)) {
        // The text becomes the left side of a comparison, so a looser-binding expression gets its
        // own parentheses. Any non-zero integer is true, not just -1.
        return "(" + Enclosed(expression, node, Instruction::CompareNotEqual, true) + " != 0)";
    } else if (IsScalarInteger(from) && IsScalarInteger(to)) {
        // The GLSL constructors between int and uint keep the bit pattern, so -1 becomes
        // 0xFFFFFFFF. The constructor's parentheses already enclose the expression.
        return (to == AggregateType::S32 ? "int(" : "uint(") + expression + ")";
    }
    throw Common::ArgumentException("Invalid reinterpret cast from \"" + Common::ToString(from) + "\" to \"" +
                                    Common::ToString(to) + "\".");
}

// Expects `to` to be S32 or U32, as both literals are formatted in that type and the two branches
// of a GLSL conditional must agree. The outer parentheses let callers place the result inside a
// larger expression.
std::string ReinterpretBoolToInt(const std::string& expression, const StructuredIr::IAstNode* node, AggregateType to) {
    std::string trueText = NumberFormatter::FormatInt(-1, to);
    std::string falseText = NumberFormatter::FormatInt(0, to);
    return "(" + Enclosed(expression, node, Instruction::ConditionalSelect, false) + " ? " + trueText + " : " +
           falseText + ")";
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::TypeConversion
