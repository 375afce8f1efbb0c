/*
 * Each builder method appends one operation to a public vector, so the order of the calls in a
 * test is the order of the program. The static helpers just make operands and append nothing.
 * Operations are allocated from the current arena, so one has to be active while a program is
 * built, and the vector holds pointers that it does not own.
 */
#pragma once
// Writes flat IR operation lists for the analysis tests, in the shapes the emitters produce.
#include <initializer_list>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Tests {

class FlatProgram {
public:
    using Operand = Graphics::Shader::IntermediateRepresentation::Operand;
    using Operation = Graphics::Shader::IntermediateRepresentation::Operation;
    using Instruction = Graphics::Shader::IntermediateRepresentation::Instruction;
    using StorageKind = Graphics::Shader::IntermediateRepresentation::StorageKind;
    using RegisterType = Graphics::Shader::Decoders::RegisterType;

    std::vector<Operation*> Ops;

    // R, P and F number separate kinds of register, so R(1) and P(1) are different operands.
    static Operand* R(int index) {
        return Graphics::Shader::IntermediateRepresentation::OperandHelper::Register(index, RegisterType::Gpr);
    }
    static Operand* P(int index) {
        return Graphics::Shader::IntermediateRepresentation::OperandHelper::Register(index, RegisterType::Predicate);
    }
    static Operand* F(int index) {
        return Graphics::Shader::IntermediateRepresentation::OperandHelper::Register(index, RegisterType::Flag);
    }
    static Operand* C(int32_t value) {
        return Graphics::Shader::IntermediateRepresentation::OperandHelper::Constant(value);
    }
    // A forward branch needs its label first: make it here, pass it to the branch, and call Mark
    // later at the place it should jump to.
    static Operand* NewLabel() { return Graphics::Shader::IntermediateRepresentation::OperandHelper::Label(); }

    Operation* Op(Instruction inst, Operand* dest, std::initializer_list<Operand*> sources) {
        Operation* operation = Common::Arena::Current().New<Operation>(inst, dest, std::vector<Operand*>(sources));
        Ops.push_back(operation);
        return operation;
    }
    // A store has no destination; address parts and the stored value all go into the sources, in
    // the order given.
    Operation* Store(StorageKind kind, std::initializer_list<Operand*> sources) {
        Operation* store =
            Common::Arena::Current().New<Operation>(Instruction::Store, kind, nullptr, std::vector<Operand*>(sources));
        Ops.push_back(store);
        return store;
    }
    Operation* Load(StorageKind kind, Operand* dest, std::initializer_list<Operand*> sources) {
        Operation* operation =
            Common::Arena::Current().New<Operation>(Instruction::Load, kind, dest, std::vector<Operand*>(sources));
        Ops.push_back(operation);
        return operation;
    }
    // The label takes the destination slot, here and in the branches, and a branch condition is
    // the single source. Code that walks destinations therefore meets labels as well as results.
    void Mark(Operand* label) { Op(Instruction::MarkLabel, label, {}); }
    void Branch(Operand* label) { Op(Instruction::Branch, label, {}); }
    void BranchIfTrue(Operand* label, Operand* condition) { Op(Instruction::BranchIfTrue, label, {condition}); }
    void BranchIfFalse(Operand* label, Operand* condition) { Op(Instruction::BranchIfFalse, label, {condition}); }
    void Return() { Op(Instruction::Return, nullptr, {}); }
    // The callee is named by its number, as a constant in source 0.
    void Call(int function) { Op(Instruction::Call, nullptr, {C(function)}); }
    void Comment(std::string text) {
        Ops.push_back(
            Common::Arena::Current().New<Graphics::Shader::IntermediateRepresentation::CommentNode>(std::move(text)));
    }
};

} // namespace Ferrow::Tests
