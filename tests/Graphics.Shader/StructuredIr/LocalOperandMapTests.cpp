/*
 * Tests a map from IR operands to tree operands against a standard unordered map that receives the
 * same additions. The same map object goes through two rounds for each reservation size, so the
 * second round also shows whether anything survives clearing.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <unordered_map>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/LocalOperandMap.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::IntermediateRepresentation::Operand;
using Graphics::Shader::IntermediateRepresentation::OperandType;

// Filled with and without a reservation, across many rebuilds, then cleared and refilled: every
// key finds its own value, and keys never added (neighbours in memory included) find nothing.
TEST(LocalOperandMap, FindsWhatWasAddedAcrossGrowthReserveAndClear) {
    Common::Arena arena;
    Common::ArenaScope scope(arena);
    // Appending to a deque does not move its elements, so the addresses used as keys stay valid.
    std::deque<Operand> keys;
    for (int i = 0; i < 3000; i++) keys.emplace_back(OperandType::LocalVariable, i);
    // The fixed seed makes each run leave out the same keys, so a failure can be repeated.
    std::mt19937 random(5);
    // No reservation, one that is far too small, and one with room for every key.
    for (size_t reserved : {size_t{0}, size_t{10}, size_t{3000}}) {
        LocalOperandMap map;
        for (int round = 0; round < 2; round++) {
            map.Clear();
            map.Reserve(reserved);
            std::unordered_map<const Operand*, AstOperand*> model;
            for (Operand& key : keys) {
                // About a third of the keys are left out, and the lookups below expect null for
                // them.
                if (random() % 3 == 0) continue;
                auto* value = arena.New<AstOperand>(OperandType::LocalVariable, key.Value());
                map.Add(&key, value);
                model.emplace(&key, value);
                ASSERT_EQ(map.size(), model.size());
            }
            for (const Operand& key : keys) {
                auto found = model.find(&key);
                ASSERT_EQ(map.Find(&key), found == model.end() ? nullptr : found->second) << key.Value();
            }
        }
    }
    LocalOperandMap empty;
    // A lookup must also work on a map that never had an entry or a reservation.
    EXPECT_EQ(empty.Find(&keys[0]), nullptr);
    EXPECT_THROW(empty.Add(nullptr, nullptr), Common::ArgumentNullException);
}

} // namespace
} // namespace Ferrow::Tests
