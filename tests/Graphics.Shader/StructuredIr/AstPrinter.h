/*
 * Renders a tree by recursive descent. The static entry makes a fresh printer, passes it the
 * children of the main block one by one and returns the text they built up. Statements append
 * whole lines to a shared buffer, while expressions return strings and touch no shared state but
 * the name map. A local gets its number the first time it is rendered, so the order of the
 * rendering calls decides the names in the output.
 */
#pragma once
// Prints a structured tree as indented text; locals are named v0, v1, ... by first appearance,
// so two prints of the same shape compare equal.
#include <string>
#include <unordered_map>

#include "Common/EnumNames.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstComment.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Tests {

class AstPrinter {
public:
    static std::string Print(Graphics::Shader::StructuredIr::AstBlock* mainBlock) {
        AstPrinter printer;
        for (auto* node : *mainBlock) printer.Statement(node, 0);
        return printer.text_;
    }

    std::string Expression(Graphics::Shader::StructuredIr::IAstNode* node) {
        using namespace Graphics::Shader::StructuredIr;
        using Graphics::Shader::IntermediateRepresentation::Instruction;
        using Graphics::Shader::IntermediateRepresentation::OperandType;
        using Graphics::Shader::IntermediateRepresentation::StorageKind;
        if (node == nullptr) return "null";
        if (AstOperand* operand = AsOperand(node)) {
            switch (operand->Type()) {
            case OperandType::LocalVariable: {
                // The size is read before the insertion, so the first local gets 0 and the next
                // one 1; for a local already in the map the new number is dropped. The key is the
                // node's address, so two operand objects count as two locals.
                auto [it, added] = names_.try_emplace(operand, static_cast<int>(names_.size()));
                return "v" + std::to_string(it->second);
            }
            case OperandType::Argument: return "a" + std::to_string(operand->Value());
            case OperandType::Constant: return std::to_string(operand->Value());
            default: return Common::ToString(operand->Type());
            }
        }
        AstOperation* operation = AsOperation(node);
        if (operation == nullptr) return "?";
        // The short form needs no brackets, because a nested operation brings its own, as in
        // !LogicalOr(v0, v1). A negation with another source count falls through to the call form.
        if (operation->Inst() == Instruction::LogicalNot && operation->SourcesCount() == 1) {
            std::string operand = Expression(operation->GetSource(0));
            return "!" + operand;
        }
        std::string text = Common::ToString(operation->Inst());
        // The storage kind tells apart accesses made by the same instruction, as in
        // Store.LocalMemory(0, 1, 1).
        if (operation->StorageKind() != StorageKind::None) text += "." + Common::ToString(operation->StorageKind());
        text += "(";
        for (int32_t i = 0; i < operation->SourcesCount(); i++) {
            if (i > 0) text += ", ";
            text += Expression(operation->GetSource(i));
        }
        return text + ")";
    }

private:
    void Line(int depth, const std::string& text) {
        text_ += std::string(static_cast<size_t>(depth) * 2, ' ') + text + "\n";
    }

    void Statement(Graphics::Shader::StructuredIr::IAstNode* node, int depth) {
        using namespace Graphics::Shader::StructuredIr;
        if (AstBlock* block = AsBlock(node)) {
            switch (block->Type()) {
            case AstBlockType::If: Line(depth, "if (" + Expression(block->Condition()) + ") {"); break;
            case AstBlockType::Else: Line(depth, "else {"); break;
            case AstBlockType::DoWhile: Line(depth, "do {"); break;
            default: Line(depth, Common::ToString(block->Type()) + " {"); break;
            }
            for (IAstNode* child : *block) Statement(child, depth + 1);
            // A loop condition is rendered after the body, matching where it is tested. A local
            // seen first in the body therefore gets a lower number than one found only in the
            // condition, whereas an if numbers its condition first.
            Line(depth,
                 block->Type() == AstBlockType::DoWhile ? "} while (" + Expression(block->Condition()) + ")" : "}");
        } else if (AstAssignment* assignment = AsAssignment(node)) {
            // Names are handed out in print order, so the two sides are printed one after the other.
            std::string destination = Expression(assignment->Destination());
            std::string source = Expression(assignment->Source());
            Line(depth, destination + " = " + source);
        } else if (AstComment* comment = AsComment(node)) {
            Line(depth, "// " + comment->Comment());
        } else {
            // What remains is an operation used for its effect, such as a store or LoopBreak(),
            // and it takes a line of its own.
            Line(depth, Expression(node));
        }
    }

    std::string text_;
    std::unordered_map<Graphics::Shader::StructuredIr::IAstNode*, int> names_;
};

} // namespace Ferrow::Tests
