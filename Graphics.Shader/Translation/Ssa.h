#pragma once
#include <array>
#include <cstdint>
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

    // Needs immediate dominators and dominance frontiers of every block.
    static void Rename(std::span<IntermediateRepresentation::BasicBlock* const> blocks);

    // Fails with IndexOutOfRangeException for a register without a key.
    static int32_t GetKeyFromRegister(Decoders::Register reg);
    static Decoders::Register GetRegisterFromKey(int32_t key);

    // Per block, indexed by register key: every lookup during renaming is an array access.
    class DefMap {
    public:
        // The value of the register at the end of the block; an existing entry is kept.
        void AddEndDefinition(int32_t key, IntermediateRepresentation::Operand* operand) {
            IntermediateRepresentation::Operand*& slot = endDefinitions_[static_cast<size_t>(key)];
            if (slot == nullptr) slot = operand;
        }
        IntermediateRepresentation::Operand* TryGetEndDefinition(int32_t key) const {
            return endDefinitions_[static_cast<size_t>(key)];
        }
        // True when the mark was clear before.
        bool AddPhi(int32_t key) { return phis_.Add(key); }
        bool HasPhi(int32_t key) const { return phis_.Contains(key); }

        // Where a walk up the dominators from this block stopped before (null when it reached
        // the entry with nothing), so later walks for the register skip the blocks in between.
        bool TryGetWalkEnd(int32_t key, IntermediateRepresentation::BasicBlock*& end) const {
            if (!hasWalkEnd_.Contains(key)) return false;
            end = walkEnds_[static_cast<size_t>(key)];
            return true;
        }
        void SetWalkEnd(int32_t key, IntermediateRepresentation::BasicBlock* end) {
            hasWalkEnd_.Add(key);
            walkEnds_[static_cast<size_t>(key)] = end;
        }

    private:
        class KeySet {
        public:
            // True when the key was not in the set before.
            bool Add(int32_t key) {
                uint64_t& word = words_[static_cast<size_t>(key >> 6)];
                uint64_t bit = uint64_t{1} << (key & 63);
                bool added = (word & bit) == 0;
                word |= bit;
                return added;
            }
            bool Contains(int32_t key) const {
                return (words_[static_cast<size_t>(key >> 6)] & uint64_t{1} << (key & 63)) != 0;
            }

        private:
            std::array<uint64_t, (RegisterKeysCount + 63) / 64> words_{};
        };

        std::array<IntermediateRepresentation::Operand*, RegisterKeysCount> endDefinitions_{};
        std::array<IntermediateRepresentation::BasicBlock*, RegisterKeysCount> walkEnds_{};
        KeySet hasWalkEnd_;
        KeySet phis_;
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

    static IntermediateRepresentation::Operand* FindDefinitionForCurr(std::vector<DefMap>& defMaps,
                                                                      IntermediateRepresentation::BasicBlock* block,
                                                                      int32_t key);
    static Definition FindDefinition(std::vector<DefMap>& defMaps, IntermediateRepresentation::BasicBlock* block,
                                     int32_t key);
    static IntermediateRepresentation::Operand* InsertPhi(std::vector<DefMap>& defMaps,
                                                          IntermediateRepresentation::BasicBlock* block,
                                                          int32_t key);
    static void AddPhi(IntermediateRepresentation::BasicBlock* block, IntermediateRepresentation::PhiNode* phi);
};

} // namespace Ferrow::Graphics::Shader::Translation
