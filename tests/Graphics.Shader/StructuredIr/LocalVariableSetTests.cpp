/*
 * Tests a set of locals that keeps the order of addition while members come and go. The checks
 * pair the results of adding and removing with a full walk, so both membership and order are
 * covered, including the case of two sets that use the same slot number.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/StructuredIr/LocalVariableSet.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::IntermediateRepresentation::OperandType;
using Graphics::Shader::StructuredIr::AstOperand;
using Graphics::Shader::StructuredIr::LocalVariableSet;

// Copies the walk into a vector, so that order and content can be compared in one step.
std::vector<AstOperand*> Walk(const LocalVariableSet& set) { return std::vector<AstOperand*>(set.begin(), set.end()); }

TEST(LocalVariableSet, WalksMembersInAdditionOrderAcrossRemovalsAndReadding) {
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    std::vector<AstOperand*> locals;
    for (int i = 0; i < 5; i++) locals.push_back(arena.New<AstOperand>(OperandType::LocalVariable));
    AstOperand* a = locals[0];
    AstOperand* b = locals[1];
    AstOperand* c = locals[2];
    AstOperand* d = locals[3];
    AstOperand* e = locals[4];

    LocalVariableSet set;
    for (AstOperand* local : locals) EXPECT_TRUE(set.Add(local));
    // Adding a member again reports false and leaves the size at 5.
    EXPECT_FALSE(set.Add(c));
    EXPECT_EQ(set.size(), 5u);

    // Removal from the front, the middle and the end; the walk skips the stale slots.
    EXPECT_TRUE(set.Remove(a));
    EXPECT_TRUE(set.Remove(c));
    EXPECT_TRUE(set.Remove(e));
    // The second removal finds nothing and must leave the remaining members alone.
    EXPECT_FALSE(set.Remove(c));
    EXPECT_EQ(Walk(set), (std::vector<AstOperand*>{b, d}));
    EXPECT_FALSE(set.Contains(a));
    EXPECT_TRUE(set.Contains(d));
    EXPECT_EQ(set.size(), 2u);

    // A removed local added again goes to the end, once.
    EXPECT_TRUE(set.Add(a));
    // The local that was once first now comes last, and its old slot must not make it appear
    // twice.
    EXPECT_EQ(Walk(set), (std::vector<AstOperand*>{b, d, a}));

    EXPECT_TRUE(set.Remove(b));
    EXPECT_TRUE(set.Remove(d));
    EXPECT_TRUE(set.Remove(a));
    // Emptied by removals, the set may still hold stale slots, so the walk has to run past them to
    // the end and yield nothing.
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(Walk(set).empty());
}

TEST(LocalVariableSet, ALocalOfAnotherSetIsNoMember) {
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    AstOperand* mine = arena.New<AstOperand>(OperandType::LocalVariable);
    AstOperand* theirs = arena.New<AstOperand>(OperandType::LocalVariable);
    LocalVariableSet set;
    LocalVariableSet other;
    set.Add(mine);
    other.Add(theirs);
    // Both sit in slot 0 of their own set.
    EXPECT_FALSE(set.Contains(theirs));
    // A slot number alone would match here, so membership has to depend on the local itself.
    // Otherwise this call would remove the wrong member.
    EXPECT_FALSE(set.Remove(theirs));
    EXPECT_EQ(Walk(set), (std::vector<AstOperand*>{mine}));
}

} // namespace
} // namespace Ferrow::Tests
