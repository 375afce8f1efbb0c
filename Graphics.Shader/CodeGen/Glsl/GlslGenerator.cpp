/*
 * Prints a structured program as GLSL by appending lines to one CodeGenContext, which lives for a
 * single Generate call and collects the text. Declarations go first, then prototypes and bodies,
 * with function 0 last as main. Each body is a walk over its block tree: visitor callbacks print
 * the block headers and braces, while the loop prints the nodes between them, asking InstGen for
 * expressions and TypeConversion for casts.
 */
#include "Graphics.Shader/CodeGen/Glsl/GlslGenerator.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/Declarations.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Graphics.Shader/CodeGen/Glsl/TypeConversion.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlockVisitor.h"
#include "Graphics.Shader/StructuredIr/AstComment.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::OperandType;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::AstBlockVisitor;
using StructuredIr::IAstNode;
using StructuredIr::StructuredFunction;
using Translation::AggregateType;

namespace {

// A constant is formatted straight from its raw value as a boolean. Other conditions are printed
// through a cast from the type their node yields, since GLSL accepts nothing but bool in if and
// while.
std::string GetCondExpr(CodeGenContext& context, const IAstNode* condition) {
    const auto* operand = StructuredIr::AsOperand(const_cast<IAstNode*>(condition));
    if (operand != nullptr && operand->Type() == OperandType::Constant) {
        return *NumberFormatter::TryFormat(operand->Value(), AggregateType::Bool);
    }
    AggregateType type = OperandManager::GetNodeDestType(context, condition);
    return TypeConversion::ReinterpretCast(context, condition, type, AggregateType::Bool);
}

// Has to run inside the function's scope and before its statements, because GLSL wants a variable
// declared ahead of its first use.
void DeclareLocals(CodeGenContext& context, const StructuredFunction& function) {
    for (const StructuredIr::AstOperand* local : function.Locals()) {
        std::string name = context.Operands.DeclareLocal(local);
        context.AppendLine(Declarations::GetVarTypeName(context, local->VarType()) + " " + name + ";");
    }
}

} // namespace

std::string GlslGenerator::Generate(StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters) {
    CodeGenContext context(info, parameters);
    Declarations::Declare(context, info);

    // Function 0 is the entry, so a program without functions has nothing to print as main.
    if (info.Functions.empty()) throw Common::IndexOutOfRangeException();
    // Prototypes precede the first body so that functions can call one another whatever their
    // order. With three functions the output is prototypes 1 and 2, bodies 1 and 2, then function
    // 0.
    for (size_t i = 1; i < info.Functions.size(); i++) {
        context.AppendLine(GetFunctionSignature(context, *info.Functions[i]) + ";");
    }
    context.AppendLine();
    for (size_t i = 1; i < info.Functions.size(); i++) {
        PrintFunction(context, *info.Functions[i]);
        context.AppendLine();
    }
    PrintFunction(context, *info.Functions[0], "main");
    return context.Text();
}

void GlslGenerator::PrintFunction(CodeGenContext& context, StructuredFunction& function,
                                  std::optional<std::string> name) {
    // Set before the body is printed: InstGen reads the return type from here when it prints a
    // return with a value.
    context.CurrentFunction = &function;
    bool isMain = name.has_value() && *name == "main";
    context.AppendLine(GetFunctionSignature(context, function, std::move(name)));
    context.EnterScope();
    DeclareLocals(context, function);
    PrintBlock(context, function.MainBlock(), isMain);
    context.LeaveScope();
}

// Parameters are numbered in one run, inputs first. Two inputs and one output become a0, a1 and
// out a2, so a call has to pass its arguments in that order.
std::string GlslGenerator::GetFunctionSignature(CodeGenContext& context, const StructuredFunction& function,
                                                std::optional<std::string> name) {
    std::string arguments;
    size_t inCount = function.InArguments().size();
    for (size_t i = 0; i < inCount; i++) {
        if (!arguments.empty()) arguments += ", ";
        arguments += Declarations::GetVarTypeName(context, function.InArguments()[i]) + " a" + std::to_string(i);
    }
    for (size_t i = 0; i < function.OutArguments().size(); i++) {
        if (!arguments.empty()) arguments += ", ";
        arguments += "out " + Declarations::GetVarTypeName(context, function.OutArguments()[i]) + " a" +
                     std::to_string(inCount + i);
    }
    return Declarations::GetVarTypeName(context, function.ReturnType()) + " " +
           name.value_or(context.FunctionName(function)) + "(" + arguments + ")";
}

void GlslGenerator::PrintBlock(CodeGenContext& context, AstBlock* block, bool isMainFunction) {
    AstBlockVisitor visitor(block);
    // Entering a nested block prints its header, then opens its scope. A Main block has no header
    // and would end in the throw, so the walk must not report the outermost block; PrintFunction
    // opens the scope for that one.
    visitor.BlockEntered.push_back([&context](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& args) {
        AstBlock* entered = args.Block;
        switch (entered->Type()) {
        case AstBlockType::DoWhile: context.AppendLine("do"); break;
        case AstBlockType::If: context.AppendLine("if (" + GetCondExpr(context, entered->Condition()) + ")"); break;
        case AstBlockType::Else: context.AppendLine("else"); break;
        case AstBlockType::ElseIf:
            context.AppendLine("else if (" + GetCondExpr(context, entered->Condition()) + ")");
            break;
        default:
            throw Common::InvalidOperationException("Found unexpected block type \"" +
                                                    Common::ToString(entered->Type()) + "\".");
        }
        context.EnterScope();
    });
    visitor.BlockLeft.push_back([&context](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& args) {
        // The scope closes first, so the while condition follows the closing brace of its do
        // block.
        context.LeaveScope();
        if (args.Block->Type() == AstBlockType::DoWhile) {
            context.AppendLine("while (" + GetCondExpr(context, args.Block->Condition()) + ");");
        }
    });

    // Without host support, a barrier is kept when it stands directly in the outermost block of
    // main and no return has been printed yet; elsewhere it is dropped. The return test follows
    // text order and ignores nesting: after if (x) { return; } a later barrier at the top level is
    // dropped too, since some invocations may already have left.
    bool supportsBarrierDivergence = context.HostCapabilities.SupportsBarrierInDivergentFlow;
    bool mayHaveReturned = false;
    for (IAstNode* node : visitor.Visit()) {
        if (const StructuredIr::AstOperation* operation = StructuredIr::AsOperation(node)) {
            Instruction op = operation->Inst() & Instruction::Mask;
            if (!supportsBarrierDivergence && op == Instruction::Barrier) {
                bool uniform = visitor.Block->Type() == AstBlockType::Main && !mayHaveReturned && isMainFunction;
                if (!uniform) continue;
            }
            if (op == Instruction::Return) mayHaveReturned = true;
            std::string expression = Instructions::InstGen::GetExpression(context, *operation);
            // An operation may print as empty text, which must not leave a stray semicolon line.
            if (!expression.empty()) context.AppendLine(expression + ";");
        } else if (const StructuredIr::AstAssignment* assignment = StructuredIr::AsAssignment(node)) {
            // GLSL does not reinterpret bits on assignment, so the source goes through a cast from
            // its own type to the destination's.
            AggregateType destinationType = OperandManager::GetNodeDestType(context, assignment->Destination());
            AggregateType sourceType = OperandManager::GetNodeDestType(context, assignment->Source());
            std::string destination = Instructions::InstGen::GetExpression(context, assignment->Destination());
            std::string source =
                TypeConversion::ReinterpretCast(context, assignment->Source(), sourceType, destinationType);
            context.AppendLine(destination + " = " + source + ";");
        } else if (const StructuredIr::AstComment* comment = StructuredIr::AsComment(node)) {
            context.AppendLine("// " + comment->Comment());
        } else {
            throw Common::InvalidOperationException("Found unexpected node type \"" +
                                                    Instructions::InstGen::NodeTypeName(node) + "\".");
        }
    }
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
