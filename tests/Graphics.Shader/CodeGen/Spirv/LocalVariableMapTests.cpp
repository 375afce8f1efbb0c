// The flat table of local variables against a plain hash map, across growth, replacement and
// clearing, with keys laid out as an arena lays them: neighbours a few dozen bytes apart.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <unordered_map>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/LocalVariableMap.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::CodeGen::Spirv::LocalVariableMap;
using Graphics::Shader::IntermediateRepresentation::OperandType;
using Graphics::Shader::StructuredIr::AstOperand;
using Spv::Generator::Instruction;

TEST(LocalVariableMap, AgreesWithAHashMapThroughGrowthReplacementAndClearing) {
    std::deque<AstOperand> locals;
    for (int32_t i = 0; i < 3000; i++) locals.emplace_back(OperandType::LocalVariable, i);
    std::vector<Instruction> variables(64);

    std::mt19937 rng(5);
    LocalVariableMap map;
    std::unordered_map<const AstOperand*, Instruction*> model;
    // Rounds of different sizes, some reserved up front and some grown one entry at a time.
    for (size_t round : {0u, 1u, 15u, 16u, 17u, 700u, 3000u, 40u}) {
        map.Clear();
        model.clear();
        if (round % 2 == 0) map.Reserve(round);
        for (size_t step = 0; step < 2 * round; step++) {
            AstOperand* local = &locals[rng() % round];
            Instruction* variable = &variables[rng() % variables.size()];
            map.Set(local, variable);
            model[local] = variable;
        }
        ASSERT_EQ(map.Size(), model.size()) << round;
        for (AstOperand& local : locals) {
            auto expected = model.find(&local);
            ASSERT_EQ(map.Find(&local), expected == model.end() ? nullptr : expected->second) << round;
        }
    }

    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(&locals[0]), nullptr);
    EXPECT_EQ(map.Find(nullptr), nullptr);
    EXPECT_THROW(map.Set(nullptr, &variables[0]), Common::ArgumentNullException);
    EXPECT_EQ(LocalVariableMap().Find(&locals[0]), nullptr);
}

} // namespace
} // namespace Ferrow::Tests
