// The arena-backed containers of IR nodes: inline storage, growth into the arena, order kept
// through insertion and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "Common/Arena.h"
#include "Common/ArenaAllocator.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"
#include "Graphics.Shader/IntermediateRepresentation/UseSet.h"
#include "IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;

class ArenaStorageTest : public IrFixture {};

// Two elements fit inline, so a third already needs the arena.
std::vector<int> Contents(const SmallArenaVector<int, 2>& vector) { return {vector.begin(), vector.end()}; }

TEST_F(ArenaStorageTest, SmallVectorKeepsOrderInlineAndAfterGrowing) {
    SmallArenaVector<int, 2> vector;
    vector.push_back(1);
    vector.push_back(2);
    EXPECT_EQ(Contents(vector), (std::vector<int>{1, 2}));
    // Past the inline part the elements move into the arena, order and values intact.
    for (int i = 3; i <= 40; i++) vector.push_back(i);
    ASSERT_EQ(vector.size(), 40u);
    for (int i = 0; i < 40; i++) EXPECT_EQ(vector[static_cast<size_t>(i)], i + 1);

    // The vector holds 1 to 40. Once 0 is in front, index 41 equals the size, so the next
    // insertion appends. -5 lands between 4 and 5 and is erased again, then the leading 0 goes,
    // which leaves 1 to 41 with 5 at index 4.
    vector.insert(0, 0);
    vector.insert(41, 41);
    vector.insert(5, -5);
    vector.erase(5);
    vector.erase(0);
    EXPECT_EQ(vector.size(), 41u);
    EXPECT_EQ(vector[0], 1);
    EXPECT_EQ(vector[4], 5);
    EXPECT_EQ(vector.back(), 41);

    int replacement[] = {7, 8, 9};
    vector.assign(replacement);
    EXPECT_EQ(Contents(vector), (std::vector<int>{7, 8, 9}));
    vector.clear();
    EXPECT_TRUE(vector.empty());
}

TEST_F(ArenaStorageTest, UseSetIsASetInInsertionOrder) {
    std::vector<Operation*> nodes;
    for (int i = 0; i < 20; i++) nodes.push_back(New<Operation>(Instruction::Copy, nullptr, OperandList{}));

    UseSet uses;
    for (Operation* node : nodes) EXPECT_TRUE(uses.Add(node));
    EXPECT_FALSE(uses.Add(nodes[0])) << "a member is not added twice";
    EXPECT_FALSE(uses.Add(nodes[19]));
    EXPECT_FALSE(uses.Add(nullptr)) << "null is never a member";
    EXPECT_EQ(uses.size(), 20u);

    EXPECT_TRUE(uses.Remove(nodes[0]));
    EXPECT_TRUE(uses.Remove(nodes[10]));
    EXPECT_FALSE(uses.Remove(nodes[10])) << "removing a non-member reports it";
    EXPECT_FALSE(uses.Contains(nodes[10]));
    EXPECT_TRUE(uses.Add(nodes[0])) << "a removed member comes back at the end";

    std::vector<INode*> expected;
    for (int i = 1; i < 20; i++) {
        if (i != 10) expected.push_back(nodes[static_cast<size_t>(i)]);
    }
    expected.push_back(nodes[0]);
    // The order is now nodes 1 to 9, 11 to 19, then 0, which makes 19 members; index 18 is the
    // last valid one.
    EXPECT_EQ(uses.Items(), expected);
    // At counts members, so the place that nodes[0] left at the front is not seen.
    EXPECT_EQ(uses.At(0), nodes[1]);
    EXPECT_THROW(uses.At(19), std::out_of_range);
}

// Random adds, removals and moves against a plain vector model, for sets of one member kept in
// place, sets small enough to be searched and large enough to be indexed, across the move of the
// single member to the arena and the squeezing of the holes removals leave.
TEST_F(ArenaStorageTest, UseSetMatchesAnOrderedModelAtEverySize) {
    std::vector<Operation*> nodes;
    for (int i = 0; i < 300; i++) nodes.push_back(New<Operation>(Instruction::Copy, nullptr, OperandList{}));
    for (size_t population : {size_t{1}, size_t{2}, size_t{6}, size_t{40}, size_t{300}}) {
        // A fixed seed for each population, so a failing step can be replayed.
        std::mt19937 rng(static_cast<uint32_t>(population));
        UseSet uses;
        std::vector<INode*> model;
        for (int step = 0; step < 5000; step++) {
            INode* node = nodes[rng() % population];
            auto inModel = std::find(model.begin(), model.end(), node);
            bool member = inModel != model.end();
            ASSERT_EQ(uses.Contains(node), member) << "step " << step;
            // Three of the four choices leave the node a member, so a population of 300 settles at
            // about 225 members while removals keep opening holes.
            switch (rng() % 4) {
            case 0:
            case 1:
                ASSERT_EQ(uses.Add(node), !member);
                if (!member) model.push_back(node);
                break;
            case 2:
                ASSERT_EQ(uses.Remove(node), member);
                if (member) model.erase(inModel);
                break;
            default:
                // MoveToBack also adds a node that is not yet a member, so the model pushes it in
                // both cases.
                uses.MoveToBack(node);
                // Erased before the push, which could reallocate the model and invalidate inModel.
                if (member) model.erase(inModel);
                model.push_back(node);
                break;
            }
            ASSERT_EQ(uses.size(), model.size());
            // Size and membership are checked at each step; comparing the full order is dearer and
            // runs on every 97th step.
            if (step % 97 == 0) {
                ASSERT_EQ(uses.Items(), model) << "population " << population << ", step " << step;
                if (!model.empty()) {
                    EXPECT_EQ(uses.At(model.size() - 1), model.back());
                }
            }
        }
        EXPECT_EQ(uses.Items(), model);
        EXPECT_EQ(std::vector<INode*>(uses.begin(), uses.end()), model);
        uses.Clear();
        EXPECT_TRUE(uses.empty());
        EXPECT_FALSE(uses.Contains(nodes[0]));
        // Clear has to empty the lookup as well as the list, or this node would still count as a
        // member.
        EXPECT_TRUE(uses.Add(nodes[0]));
    }
}

TEST_F(ArenaStorageTest, ListOnTheArenaAllocatorInsertsAndErasesInPlace) {
    std::list<int, Common::ArenaAllocator<int>> list;
    for (int i = 0; i < 100; i++) list.push_back(i);
    auto it = std::next(list.begin(), 50);
    // erase returns the position of 51, so -1 takes the place of 50. Dropping the front 0 then
    // moves it from index 50 to 49, and the size is 100 - 1 + 1 - 1 = 99.
    it = list.erase(it);
    list.insert(it, -1);
    list.pop_front();
    EXPECT_EQ(list.size(), 99u);
    EXPECT_EQ(list.front(), 1);
    EXPECT_EQ(*std::next(list.begin(), 49), -1);
    EXPECT_EQ(*std::next(list.begin(), 50), 51);
}

// Uses no fixture, so no arena is set up for it.
TEST(ArenaStorageNoArenaTest, GrowingWithoutATranslationArenaFails) {
    // Inline storage needs no arena; growing past it does.
    SmallArenaVector<int, 2> vector;
    vector.push_back(1);
    vector.push_back(2);
    EXPECT_THROW(vector.push_back(3), Common::InvalidOperationException);
    // The failed growth must leave the vector as it was, with its two elements.
    EXPECT_EQ(vector.size(), 2u);
}

} // namespace
} // namespace Ferrow::Tests
