/*
 * Answers two questions for the expression printer: how an operation is spelled, from a table
 * built at compile time, and whether an operand needs parentheses under its parent, by comparing
 * precedences from that table. A lower precedence number binds tighter.
 */
#include "Graphics.Shader/CodeGen/Glsl/InstGenHelper.h"

#include <array>

#include "Graphics.Shader/CodeGen/Glsl/InstructionGlslList.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::InstGenHelper {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using StructuredIr::IAstNode;

namespace {

constexpr size_t TableSize = static_cast<size_t>(Instruction::Count);

// Rows land at the index of their instruction's value. An instruction without a row keeps a zero
// entry with no type flag, which InstGen's GetExpression rejects with an exception.
constexpr std::array<InstInfo, TableSize> BuildTable() {
    std::array<InstInfo, TableSize> table{};
#define FERROW_GLSL_ROW(Name, Kind, OpName, Precedence) \
    table[static_cast<size_t>(Instruction::Name)] = InstInfo{InstType::Kind, OpName, Precedence};
    FERROW_INSTRUCTION_GLSL_ROWS(FERROW_GLSL_ROW)
#undef FERROW_GLSL_ROW
    return table;
}

constexpr std::array<InstInfo, TableSize> InfoTable = BuildTable();

// Negation prints as a prefix minus, which binds tighter than every infix operator.
constexpr InstInfo NegateAsChild{InstType::OpUnary, "-", 0};

} // namespace

const InstInfo& GetInstructionInfo(Instruction inst) {
    static const InstInfo empty{};
    auto op = static_cast<size_t>(Common::ToUnderlying(inst & Instruction::Mask));
    return op < InfoTable.size() ? InfoTable[op] : empty;
}

bool NeedsParenthesis(const IAstNode* node, Instruction parentInst, const InstInfo& parentInfo, bool isLeftOperand) {
    const auto* operation = StructuredIr::AsOperation(const_cast<IAstNode*>(node));
    if (operation == nullptr) {
        // A prefix operator must not merge with the sign of a constant, as in ~(-1).
        return IsNegativeConst(node) && parentInfo.Type == InstType::OpUnary;
    }
    // Calls and hand-written printers delimit their operands themselves.
    if (parentInfo.Has(InstType::Call) || parentInfo.Has(InstType::Special)) return false;

    Instruction childInst = operation->Inst();
    const InstInfo& childInfo =
        (childInst & Instruction::Mask) == Instruction::Negate ? NegateAsChild : GetInstructionInfo(childInst);
    if (childInfo.Has(InstType::Call) || childInfo.Has(InstType::Special)) return false;
    if (childInfo.Precedence < parentInfo.Precedence) return false;
    // On a tie the left side groups by itself: a - b - c needs nothing, while a - (b - c) keeps
    // its parentheses.
    if (childInfo.Precedence == parentInfo.Precedence && isLeftOperand) return false;
    // Regrouping a + (b + c) is exact for integers only: floats round differently.
    bool isFloat = (childInst & (Instruction::FP32 | Instruction::FP64)) != Instruction{};
    // Type flags count in this comparison, so a child of another type keeps its parentheses.
    if (childInst == parentInst && childInfo.Type == InstType::OpBinaryCom && !isFloat) return false;
    return true;
}

bool IsNegativeConst(const IAstNode* node) {
    if (node == nullptr || node->Kind() != IAstNode::NodeKind::Operand) return false;
    const auto* operand = static_cast<const StructuredIr::AstOperand*>(node);
    // The test is on the raw signed bits, so the float -1.0, stored as 0xBF800000, counts as
    // negative too.
    return operand->Type() == OperandType::Constant && operand->Value() < 0;
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::InstGenHelper
