/*
 * Builds small blocks of IR by hand and turns them back into forms that a test can compare. A test
 * makes blocks, appends instructions whose shared operands tie them together, and later reads the
 * result as an instruction list or as dump text. The fixture keeps the blocks in creation order,
 * and both the dump and a caller that wants the whole program work from that one list.
 */
#pragma once
// Blocks of hand-built IR for the optimization tests.
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "Common/EnumNames.h"

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/IrFixture.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {
// Failure messages name instructions instead of dumping their bytes.
inline void PrintTo(Instruction inst, std::ostream* os) {
    *os << Common::ToString(inst & Instruction::Mask);
    // Comparing with the whole flag keeps a flag of several bits from matching on a partial
    // overlap.
    if ((inst & Instruction::FP32) == Instruction::FP32) *os << "|FP32";
    if ((inst & Instruction::FP64) == Instruction::FP64) *os << "|FP64";
}
} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation

namespace Ferrow::Tests {

class OptimizerFixture : public IrFixture {
public:
    using IrFixture::Const;
    using IrFixture::Local;
    using IrFixture::New;

    using BasicBlock = Graphics::Shader::IntermediateRepresentation::BasicBlock;
    using Instruction = Graphics::Shader::IntermediateRepresentation::Instruction;
    using Operand = Graphics::Shader::IntermediateRepresentation::Operand;
    using OperandList = Graphics::Shader::IntermediateRepresentation::OperandList;
    using Operation = Graphics::Shader::IntermediateRepresentation::Operation;
    using PhiNode = Graphics::Shader::IntermediateRepresentation::PhiNode;
    using StorageKind = Graphics::Shader::IntermediateRepresentation::StorageKind;

    Operand* ConstF(float value) {
        return Graphics::Shader::IntermediateRepresentation::OperandHelper::Constant(value);
    }

    // The index is the number of blocks made so far, so blocks are numbered 0, 1, 2 in creation
    // order and a block's index equals its position in the list.
    BasicBlock* NewBlock() {
        BasicBlock* block = New<BasicBlock>(static_cast<int32_t>(blocks_.size()));
        blocks_.push_back(block);
        return block;
    }

    // Appends inst (dest <- sources) at the end of the block.
    Operation* Emit(BasicBlock* block, Instruction inst, Operand* dest, OperandList sources) {
        Operation* op = New<Operation>(inst, dest, std::move(sources));
        block->Append(op);
        return op;
    }

    // Appends inst into a new local and returns the local.
    Operand* Value(BasicBlock* block, Instruction inst, OperandList sources) {
        Operand* dest = Local();
        Emit(block, inst, dest, std::move(sources));
        return dest;
    }

    Operand* LoadInput(BasicBlock* block, int32_t variable, int32_t component) {
        Operand* dest = Local();
        block->Append(New<Operation>(Instruction::Load, StorageKind::Input, dest,
                                     OperandList{Const(variable), Const(component)}));
        return dest;
    }

    // A phi is not an operation and shows up as a default Instruction, so the list still has one
    // entry per node. Storage kinds and operands are left out and need their own checks.
    static std::vector<Instruction> Insts(const BasicBlock* block) {
        std::vector<Instruction> insts;
        for (auto* node : block->Operations()) {
            auto* op = Graphics::Shader::IntermediateRepresentation::AsOperation(node);
            insts.push_back(op != nullptr ? op->Inst() : Instruction{});
        }
        return insts;
    }

    // Keeps a value alive: a store has no destination, so it is never dead code.
    Operation* StoreResult(BasicBlock* block, Operand* value) {
        // The value sits at source index 2, behind the constants 0 and 4, so that is where to look
        // for what is stored.
        Operation* store = New<Operation>(Instruction::Store, StorageKind::SharedMemory, nullptr,
                                          OperandList{Const(0), Const(4), value});
        block->Append(store);
        return store;
    }

    const std::vector<BasicBlock*>& Blocks() const { return blocks_; }

    // The IR dump of the blocks with small integer constants in decimal ("c37", not "c0x00000025").
    std::string Dump() const {
        std::string text = Graphics::Shader::IntermediateRepresentation::IrDump::Of(blocks_);
        // Only constants whose upper four hex digits are zero match: 0x00000025 becomes 37 and
        // 0x0000FFFF becomes 65535, while 0x00010000 and negative values stay in hex.
        static const std::regex small("c0x0000([0-9A-F]{4})");
        std::string out;
        size_t last = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), small); it != std::sregex_iterator(); ++it) {
            out += text.substr(last, static_cast<size_t>(it->position()) - last);
            out += "c" + std::to_string(std::stoi((*it)[1].str(), nullptr, 16));
            last = static_cast<size_t>(it->position() + it->length());
        }
        // The text after the last match, or the whole dump when nothing matched, is kept
        // unchanged.
        return out + text.substr(last);
    }

private:
    std::vector<BasicBlock*> blocks_;
};

} // namespace Ferrow::Tests
