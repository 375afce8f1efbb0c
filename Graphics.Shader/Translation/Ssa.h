#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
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

    class DefMap {
    public:
        // The value of the register at the end of the block; an existing entry is kept.
        void AddEndDefinition(Decoders::Register reg, IntermediateRepresentation::Operand* operand) {
            endDefinitions_.try_emplace(reg, operand);
        }
        IntermediateRepresentation::Operand* TryGetEndDefinition(Decoders::Register reg) const {
            auto it = endDefinitions_.find(reg);
            return it == endDefinitions_.end() ? nullptr : it->second;
        }
        // True when the mark was clear before.
        bool AddPhi(Decoders::Register reg);
        bool HasPhi(Decoders::Register reg) const;

        // Where a walk up the dominators from this block stopped before (null when it reached
        // the entry with nothing), so later walks for the register skip the blocks in between.
        bool TryGetWalkEnd(Decoders::Register reg, IntermediateRepresentation::BasicBlock*& end) const {
            auto it = walkEnds_.find(reg);
            if (it == walkEnds_.end()) return false;
            end = it->second;
            return true;
        }
        void SetWalkEnd(Decoders::Register reg, IntermediateRepresentation::BasicBlock* end) { walkEnds_[reg] = end; }

    private:
        // Only looked up, never walked.
        std::unordered_map<Decoders::Register, IntermediateRepresentation::Operand*> endDefinitions_;
        std::unordered_map<Decoders::Register, IntermediateRepresentation::BasicBlock*> walkEnds_;
        std::array<uint64_t, 5> phiMask_{};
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
                                                                      Decoders::Register reg);
    static Definition FindDefinition(std::vector<DefMap>& defMaps, IntermediateRepresentation::BasicBlock* block,
                                     Decoders::Register reg);
    static IntermediateRepresentation::Operand* InsertPhi(std::vector<DefMap>& defMaps,
                                                          IntermediateRepresentation::BasicBlock* block,
                                                          Decoders::Register reg);
    static void AddPhi(IntermediateRepresentation::BasicBlock* block, IntermediateRepresentation::PhiNode* phi);
};

} // namespace Ferrow::Graphics::Shader::Translation
