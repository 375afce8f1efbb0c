/*
 * Puts a run of new operations in front of an existing node of a basic block. Value, Store and the
 * two conversions build an operation and pass it to Insert, which places it and records its node.
 * The fixed node has to stay in the block as long as operations are still being added, so a pass
 * deletes it after the last insertion.
 */
#pragma once
#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

// Builds the operations of one rewrite in written order, each inserted before a fixed node. The
// operations are made in the current arena.
class OperationInserter {
public:
    OperationInserter(IntermediateRepresentation::BasicBlock* block, Optimizations::Utils::NodeIterator before)
        : block_(block), before_(before) {}

    // Returns the inserted node.
    Optimizations::Utils::NodeIterator Insert(IntermediateRepresentation::Operation* operation) {
        // Inserting A and then B before the same node gives A, B, node, so an operand can be used
        // by the operations added after the one that defines it.
        last_ = block_->Operations().insert(before_, operation);
        return last_;
    }

    // dest = inst(sources); dest is a new local unless given.
    IntermediateRepresentation::Operand* Value(IntermediateRepresentation::Instruction inst,
                                               IntermediateRepresentation::OperandList sources,
                                               IntermediateRepresentation::Operand* dest = nullptr) {
        return Value(inst, IntermediateRepresentation::StorageKind::None, std::move(sources), dest);
    }

    IntermediateRepresentation::Operand* Value(IntermediateRepresentation::Instruction inst,
                                               IntermediateRepresentation::StorageKind kind,
                                               IntermediateRepresentation::OperandList sources,
                                               IntermediateRepresentation::Operand* dest = nullptr) {
        // Passing the replaced operation's dest makes the new operation define it, and readers
        // need no change.
        if (dest == nullptr) dest = IntermediateRepresentation::OperandHelper::Local();
        Insert(Common::Arena::Current().New<IntermediateRepresentation::Operation>(inst, kind, dest, sources));
        return dest;
    }

    // A store defines no operand: where it writes and the value both come in the sources.
    void Store(IntermediateRepresentation::StorageKind kind, IntermediateRepresentation::OperandList sources) {
        Insert(Common::Arena::Current().New<IntermediateRepresentation::Operation>(
            IntermediateRepresentation::Instruction::Store, kind, nullptr, sources));
    }

    IntermediateRepresentation::Operand* I2f(IntermediateRepresentation::Operand* value) {
        return Value(IntermediateRepresentation::Instruction::ConvertS32ToFP32, {value});
    }
    IntermediateRepresentation::Operand* F2i(IntermediateRepresentation::Operand* value) {
        return Value(IntermediateRepresentation::Instruction::ConvertFP32ToS32, {value});
    }

    // The node inserted last, or the fixed node when none was.
    Optimizations::Utils::NodeIterator Last() const { return last_; }

private:
    IntermediateRepresentation::BasicBlock* block_;
    Optimizations::Utils::NodeIterator before_;
    // Members are initialised in declaration order, so this one has to stay below before_.
    Optimizations::Utils::NodeIterator last_ = before_;
};

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
