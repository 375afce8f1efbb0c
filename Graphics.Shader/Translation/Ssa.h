#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Ferrow::Graphics::Shader::Translation {

// Renames the machine registers of one function into SSA locals. Phis go where iterated
// dominance frontiers say they may be needed, but are only made when a read reaches them.
class Ssa {
public:
    // Every register that can reach SSA as a Register operand has a key below this: general
    // registers 0..254, predicates 0..6, flags 0..3 (the zero register and the true predicate are
    // constants by then).
    static constexpr int32_t RegisterKeysCount = 266;

    // Renaming keeps an entry per block for every register some block writes: this many at most
    // (192 MiB), so a function of very many blocks writing nearly every register is refused
    // rather than taking gigabytes. Real shaders need a small fraction of it.
    static constexpr size_t MaxDefEntries = size_t{1} << 23;

    // Needs immediate dominators and dominance frontiers of every block. Fails with
    // NotSupportedException when the function needs more than MaxDefEntries entries.
    static void Rename(std::span<IntermediateRepresentation::BasicBlock* const> blocks);

    // Fails with IndexOutOfRangeException for a register without a key.
    static int32_t GetKeyFromRegister(Decoders::Register reg);
    static Decoders::Register GetRegisterFromKey(int32_t key);

    // What renaming knows about one register in one block.
    struct DefEntry {
        // The value of the register at the end of the block.
        IntermediateRepresentation::Operand* EndDefinition = nullptr;
        // Where a walk up the dominators from this block stopped before (null when it reached
        // the entry with nothing), so later walks for the register skip the blocks in between.
        IntermediateRepresentation::BasicBlock* WalkEnd = nullptr;
        bool HasWalkEnd = false;
        // The block may need a phi for the register.
        bool HasPhi = false;
    };

    // The entries of every block, only for the registers some block writes: the others have no
    // definitions or phis anywhere. One column of entries per written register, each allocated
    // once at its size, so the peak is what the columns hold.
    class DefMaps {
    public:
        explicit DefMaps(size_t blockCount) : blockCount_(blockCount) { columns_.fill(-1); }

        bool IsWritten(int32_t key) const { return columns_[static_cast<size_t>(key)] >= 0; }
        // Adds the register's column the first time a block writes it.
        DefEntry& AddWritten(const IntermediateRepresentation::BasicBlock* block, int32_t key);
        // Fails with InvalidOperationException for a register no block writes.
        DefEntry& At(const IntermediateRepresentation::BasicBlock* block, int32_t key);

    private:
        size_t blockCount_;
        std::array<int32_t, RegisterKeysCount> columns_;
        std::vector<std::unique_ptr<DefEntry[]>> entries_;
        size_t entryCount_ = 0;
    };

    class LocalDefMap {
    public:
        IntermediateRepresentation::Operand* Get(int32_t key) const { return definitions_[static_cast<size_t>(key)]; }
        void Add(int32_t key, IntermediateRepresentation::Operand* operand);
        void Clear();
        std::span<const int32_t> UsedKeys() const { return {usedKeys_.data(), usedCount_}; }

    private:
        std::array<IntermediateRepresentation::Operand*, RegisterKeysCount> definitions_{};
        std::array<int32_t, RegisterKeysCount> usedKeys_{};
        size_t usedCount_ = 0;
    };

    struct Definition {
        IntermediateRepresentation::BasicBlock* Block;
        IntermediateRepresentation::Operand* Value;
    };

    static IntermediateRepresentation::Operand* FindDefinitionForCurr(DefMaps& defMaps,
                                                                      IntermediateRepresentation::BasicBlock* block,
                                                                      int32_t key);
    static Definition FindDefinition(DefMaps& defMaps, IntermediateRepresentation::BasicBlock* block, int32_t key);
    static IntermediateRepresentation::Operand* InsertPhi(DefMaps& defMaps,
                                                          IntermediateRepresentation::BasicBlock* block, int32_t key);
    static void AddPhi(IntermediateRepresentation::BasicBlock* block, IntermediateRepresentation::PhiNode* phi);
};

} // namespace Ferrow::Graphics::Shader::Translation
