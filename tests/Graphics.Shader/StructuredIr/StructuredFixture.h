/*
 * Gives tests a ready environment for turning IR functions into a structured tree and for walking
 * that tree. A test adjusts the definitions or attribute usage if it needs to, builds functions,
 * calls Structure, and then inspects the returned program directly or through the node walkers.
 * The members are shared by all calls within one test, so settings must be in place before
 * structuring starts.
 */
#pragma once
// What structuring a hand-written IR function needs: an arena, a compute shader's definitions,
// a resource manager over the test accessor, and helpers that look through the result.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/StructuredProgram.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {

// Members are constructed in declaration order and destroyed in reverse. The scope takes the
// arena, and usage and resources take the accessor, so each must stay below what it uses.
class StructuredFixture : public ::testing::Test {
protected:
    using Function = Graphics::Shader::IntermediateRepresentation::Function;
    using StructuredProgramInfo = Graphics::Shader::StructuredIr::StructuredProgramInfo;
    using TargetLanguage = Graphics::Shader::Translation::TargetLanguage;

    // Position in the list is the function's index in the result, and a Call names its callee by
    // that index, so the order of functions matters.
    StructuredProgramInfo* Structure(std::vector<Function*> functions, bool debugMode = false,
                                     TargetLanguage language = TargetLanguage::Spirv) {
        return Graphics::Shader::StructuredIr::StructuredProgram::MakeStructuredProgram(functions, usage, definitions,
                                                                                        resources, language, debugMode);
    }

    // Every node of the tree, expressions included, parents before children.
    static void ForEachNode(Graphics::Shader::StructuredIr::IAstNode* node,
                            const std::function<void(Graphics::Shader::StructuredIr::IAstNode*)>& action) {
        using namespace Graphics::Shader::StructuredIr;
        // Lets the recursion pass on a condition or destination without checking it first.
        if (node == nullptr) return;
        action(node);
        // A node matching none of the three kinds is a leaf: the action has already seen it and
        // nothing is descended into.
        if (AstBlock* block = AsBlock(node)) {
            // The condition is visited before the body even for a do-while, so the visiting order
            // is not execution order.
            ForEachNode(block->Condition(), action);
            for (IAstNode* child : *block) ForEachNode(child, action);
        } else if (AstAssignment* assignment = AsAssignment(node)) {
            ForEachNode(assignment->Destination(), action);
            ForEachNode(assignment->Source(), action);
        } else if (AstOperation* operation = AsOperation(node)) {
            for (IAstNode* source : operation->Sources()) ForEachNode(source, action);
        }
    }

    // Counts conditional and unconditional branch operations left anywhere in the tree.
    // LoopContinue and Return are not counted, so zero means that no raw jump remains.
    static int CountBranches(Graphics::Shader::StructuredIr::IAstNode* root) {
        using Graphics::Shader::IntermediateRepresentation::Instruction;
        int count = 0;
        ForEachNode(root, [&](Graphics::Shader::StructuredIr::IAstNode* node) {
            auto* operation = Graphics::Shader::StructuredIr::AsOperation(node);
            if (operation == nullptr) return;
            Instruction inst = operation->Inst();
            if (inst == Instruction::Branch || inst == Instruction::BranchIfTrue ||
                inst == Instruction::BranchIfFalse) {
                count++;
            }
        });
        return count;
    }

    Common::Arena arena;
    Common::ArenaScope scope{arena};
    TestAccessor accessor;
    Graphics::Shader::Translation::AttributeUsage usage{accessor};
    // Compute is only the default stage. The member is not const, so a test can switch the stage
    // before calling Structure.
    Graphics::Shader::Translation::ShaderDefinitions definitions{Graphics::Shader::ShaderStage::Compute, 1, 1, 1};
    Graphics::Shader::Translation::ResourceManager resources{
        Graphics::Shader::ShaderStage::Compute, accessor,
        Graphics::Shader::Translation::ResourceReservations(false, false)};
};

} // namespace Ferrow::Tests
