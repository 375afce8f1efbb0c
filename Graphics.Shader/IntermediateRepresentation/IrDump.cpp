/*
 * Builds the text of a dump from the bottom up: functions are made of blocks, blocks of nodes, and
 * nodes of operands. Node sends phis one way and operations and comments another, and both end in
 * Operand, which hands out the numbers of locals and labels. Those numbers live in two maps on the
 * dumper and depend on the order of the calls, so operands have to be visited in the order in
 * which they are printed. The IR itself is only read.
 */
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"

#include <algorithm>
#include <charconv>

#include "Common/EnumNames.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

using Decoders::RegisterType;

namespace {

std::string Decimal(int64_t value) {
    char buffer[24];
    // to_chars writes no terminator, so the string ends at result.ptr. The longest int64_t takes
    // 20 characters with its sign, so 24 always suffice and the error code need not be checked.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string Hex8(uint32_t value) {
    char buffer[8];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, 16);
    std::string digits(buffer, result.ptr);
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    // A 32-bit value has at most eight hex digits, so the padding length cannot go below zero. For
    // example, 255 gives FF and then 0x000000FF.
    return "0x" + std::string(8 - digits.size(), '0') + digits;
}

std::string InstructionName(Instruction inst) {
    Instruction op = inst & Instruction::Mask;
    auto name = Common::MemberName(op);
    // Count has a name in the enum but is no operation, so it falls back to its number like an
    // unnamed value: Op121.
    std::string text = name && op != Instruction::Count ? std::string(*name) : "Op" + Decimal(Common::ToUnderlying(op));
    int32_t flags = Common::ToUnderlying(inst) & ~0xffff;
    if (flags == Common::ToUnderlying(Instruction::FP32)) {
        text += ".FP32";
    } else if (flags == Common::ToUnderlying(Instruction::FP64)) {
        text += ".FP64";
    } else if (flags != 0) {
        // Reached when both width flags are set or an unknown high bit is present; FP32 | FP64
        // prints as .flags0x00030000.
        text += ".flags" + Hex8(static_cast<uint32_t>(flags));
    }
    return text;
}

} // namespace

// Within this class the plain name Operand means this method, so the operand type has to be
// written with its namespace.
std::string IrDump::Operand(const IntermediateRepresentation::Operand* operand) {
    if (operand == nullptr) return "_";
    int32_t value = operand->Value();
    switch (operand->Type()) {
    case OperandType::Argument: return "a" + Decimal(value);
    case OperandType::Constant: return "c" + Hex8(static_cast<uint32_t>(value));
    case OperandType::ConstantBuffer:
        return "cb" + Decimal(operand->GetCbufSlot()) + "[" + Decimal(operand->GetCbufOffset()) + "]";
    case OperandType::Label: {
        // The map's size is taken before the insertion, so the first label gets 0 and the next 1.
        // A label already present keeps its number, because try_emplace leaves an existing entry
        // alone. The key is the operand's address: two operand objects are two labels even if
        // their values agree.
        auto [it, added] = labels_.try_emplace(operand, static_cast<int>(labels_.size()));
        return "L" + Decimal(it->second);
    }
    case OperandType::LocalVariable: {
        auto [it, added] = locals_.try_emplace(operand, static_cast<int>(locals_.size()));
        return "%" + Decimal(it->second);
    }
    case OperandType::Register: {
        Decoders::Register reg = operand->GetRegister();
        switch (reg.Type) {
        case RegisterType::Gpr: return "r" + Decimal(reg.Index);
        case RegisterType::Predicate: return "p" + Decimal(reg.Index);
        case RegisterType::Flag: return "f" + Decimal(reg.Index);
        }
        // A register type outside the three above still prints, as its raw packed value, so a
        // malformed operand stays visible in the dump.
        return "reg" + Hex8(static_cast<uint32_t>(value));
    }
    case OperandType::Undefined: return "undef";
    }
    return "?" + Decimal(Common::ToUnderlying(operand->Type()));
}

std::string IrDump::BlockName(const BasicBlock* block, std::span<BasicBlock* const> blocks) {
    auto it = std::find(blocks.begin(), blocks.end(), block);
    // Also the answer when the caller passed no block array, as Operations does, or when an edge
    // leads to a block outside it.
    if (it == blocks.end()) return "B?";
    return "B" + Decimal(it - blocks.begin());
}

std::string IrDump::OperationText(const Operation* operation) {
    if (operation->Kind() == INode::NodeKind::Comment) {
        return "// " + static_cast<const CommentNode*>(operation)->Comment();
    }
    Instruction inst = operation->Inst();
    std::span<IntermediateRepresentation::Operand* const> dests = operation->Dests();
    std::string text;
    if (inst == Instruction::MarkLabel && dests.size() == 1) {
        return Operand(dests[0]) + ":";
    }
    // A branch holds its target label in the destination slot but does not write it, so the label
    // is printed as the first operand: BranchIfTrue L0, p0. IsBranch is false for a flagged value,
    // which then prints its destination with an equals sign.
    bool branch = InstructionExtensions::IsBranch(inst) && dests.size() == 1;
    if (!branch) {
        for (size_t i = 0; i < dests.size(); i++) {
            text += (i == 0 ? "" : ", ") + Operand(dests[i]);
        }
        if (!dests.empty()) text += " = ";
    }
    text += InstructionName(inst);
    if (operation->StorageKind() != StorageKind::None) {
        text += "<" + Common::ToString(operation->StorageKind()) + ">";
    }
    if (operation->Index() != 0) text += "#" + Decimal(operation->Index());
    if (operation->ForcePrecise()) text += " precise";
    // The cast only satisfies the helper's parameter type; nothing is modified through the result.
    if (const TextureOperation* texture = AsTextureOperation(const_cast<Operation*>(operation))) {
        text += " tex(" + Common::ToString(texture->Type()) + "; " + Common::ToString(texture->Format()) + "; " +
                Common::ToString(texture->Flags()) + "; " + Decimal(texture->Set()) + ":" + Decimal(texture->Binding());
        // The sampler part is left out only when both numbers are -1; one that differs is enough
        // to show the pair.
        if (texture->SamplerSet() != -1 || texture->SamplerBinding() != -1) {
            text += "; sampler " + Decimal(texture->SamplerSet()) + ":" + Decimal(texture->SamplerBinding());
        }
        text += ")";
    }
    std::string operands;
    if (branch) operands = Operand(dests[0]);
    for (IntermediateRepresentation::Operand* source : operation->Sources()) {
        // Testing the text so far, and not the loop position, puts a comma after a branch's label
        // too.
        operands += (operands.empty() ? "" : ", ") + Operand(source);
    }
    if (!operands.empty()) text += " " + operands;
    return text;
}

std::string IrDump::Node(const INode* node, std::span<BasicBlock* const> blocks) {
    if (node == nullptr) return "null";
    if (const PhiNode* phi = AsPhi(const_cast<INode*>(node))) {
        // The destination is named before the sources, so a new local defined here takes the lower
        // number.
        std::string text = Operand(phi->Dest()) + " = Phi";
        const char* separator = " ";
        for (const PhiNode::PhiSource& source : phi->Sources()) {
            text += separator;
            text += "[" + BlockName(source.Block, blocks) + " " + Operand(source.Operand) + "]";
            separator = ", ";
        }
        return text;
    }
    // Every node that is not a phi is an Operation or derived from it, which makes this downcast
    // valid.
    return OperationText(static_cast<const Operation*>(node));
}

std::string IrDump::Operations(std::span<Operation* const> operations) {
    std::string text;
    for (const Operation* operation : operations) {
        // Labels start at the margin and everything else is indented. The null test comes first
        // because Node accepts a null entry and prints it as null.
        bool label = operation != nullptr && operation->Inst() == Instruction::MarkLabel;
        text += (label ? "" : "  ") + Node(operation) + "\n";
    }
    return text;
}

std::string IrDump::Blocks(std::span<BasicBlock* const> blocks) {
    std::string text;
    for (size_t i = 0; i < blocks.size(); i++) {
        const BasicBlock* block = blocks[i];
        // The number is the position in the given array, not the block's own Index(), so it agrees
        // with what BlockName prints for edges.
        text += "B" + Decimal(static_cast<int64_t>(i)) + ":";
        if (block->Next() != nullptr) text += " next " + BlockName(block->Next(), blocks);
        if (block->Branch() != nullptr) text += " branch " + BlockName(block->Branch(), blocks);
        text += "\n";
        for (const INode* node : block->Operations()) {
            text += "  " + Node(node, blocks) + "\n";
        }
    }
    return text;
}

std::string IrDump::Function(const IntermediateRepresentation::Function& function) {
    std::string text = "function " + function.Name() + " (in " + Decimal(function.InArgumentsCount()) + ", out " +
                       Decimal(function.OutArgumentsCount()) + (function.ReturnsValue() ? ", returns value" : "") +
                       ")\n";
    // The numbering maps are not cleared between functions, so the locals of a second function
    // continue after those of the first.
    return text + Blocks(function.Blocks());
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
