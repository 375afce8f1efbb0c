/*
 * Checks a set of syntax tree nodes that keeps insertion order, using a plain vector as the model
 * for membership, order, indexing and return values. Nodes are told apart by pointer and come from
 * the fixture's arena. One test mixes random adds and removals over many set sizes; the other
 * empties a large set completely and fills it again in reverse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstNodeSet.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::IntermediateRepresentation::OperandType;

class AstNodeSetTests : public ::testing::Test {
protected:
    std::vector<IAstNode*> Nodes(int count) {
        std::vector<IAstNode*> nodes;
        for (int i = 0; i < count; i++) nodes.push_back(arena_.New<AstOperand>(OperandType::Constant, i));
        return nodes;
    }

    // Must stay above scope_, which refers to it: members are destroyed in reverse order, so the
    // scope ends while the arena still exists.
    Common::Arena arena_;
    Common::ArenaScope scope_{arena_};
};

// Members sit inline, then in an arena block, then behind an index that leaves holes on removal:
// random work on sets that cross every boundary both ways must walk like a plain list with erase.
TEST_F(AstNodeSetTests, MatchesAPlainListAcrossInlineSpilledAndIndexedSizes) {
    std::vector<IAstNode*> pool = Nodes(80);
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(21);
    for (int round = 0; round < 200; round++) {
        AstNodeSet* set = arena_.New<AstNodeSet>();
        std::vector<IAstNode*> model;
        // Limits the round to the first 1 to 80 nodes. About two adds are tried for each removal,
        // so a set settles near two thirds of its range: around 53 members for 80, and very few
        // for a small range.
        size_t range = 1 + random() % pool.size();
        for (int step = 0; step < 400; step++) {
            IAstNode* node = pool[random() % range];
            auto found = std::find(model.begin(), model.end(), node);
            bool present = found != model.end();
            ASSERT_EQ(set->Contains(node), present);
            if (random() % 3 == 0) {
                ASSERT_EQ(set->Remove(node), present);
                // The iterator is still valid here, because the model has not changed since the
                // search.
                if (present) model.erase(found);
            } else {
                ASSERT_EQ(set->Add(node), !present);
                if (!present) model.push_back(node);
            }
            ASSERT_EQ(set->size(), model.size());
            ASSERT_EQ(set->empty(), model.empty());
            ASSERT_EQ(set->Items(), model);
            if (!model.empty()) {
                size_t middle = model.size() / 2;
                ASSERT_EQ(set->At(middle), model[middle]);
                ASSERT_EQ(set->At(model.size() - 1), model.back());
            }
            // For an empty set this asks for index 0, which must throw as well.
            ASSERT_THROW(set->At(model.size()), std::out_of_range);
        }
    }
}

// A large set emptied from the front (holes everywhere) and refilled keeps working.
TEST_F(AstNodeSetTests, EmptiedLargeSetRefillsInOrder) {
    std::vector<IAstNode*> pool = Nodes(40);
    AstNodeSet set;
    for (IAstNode* node : pool) ASSERT_TRUE(set.Add(node));
    for (IAstNode* node : pool) ASSERT_TRUE(set.Remove(node));
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.Items().empty());
    EXPECT_FALSE(set.Remove(pool[0]));
    // Refilling in the opposite order would expose any position left over from the first fill.
    std::vector<IAstNode*> reversed(pool.rbegin(), pool.rend());
    for (IAstNode* node : reversed) ASSERT_TRUE(set.Add(node));
    EXPECT_EQ(set.Items(), reversed);
    EXPECT_THROW(set.Add(nullptr), Common::ArgumentNullException);
}

} // namespace
} // namespace Ferrow::Tests
