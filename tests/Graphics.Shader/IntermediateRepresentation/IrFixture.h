#pragma once
// A translation's arena for IR tests: factories and nodes are made here and dropped after the test.
#include <gtest/gtest.h>

#include <utility>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Ferrow::Tests {

class IrFixture : public ::testing::Test {
protected:
    template <class T, class... Args>
    T* New(Args&&... args) {
        return arena_.New<T>(std::forward<Args>(args)...);
    }

    Graphics::Shader::IntermediateRepresentation::Operand* Local() {
        return Graphics::Shader::IntermediateRepresentation::OperandHelper::Local();
    }

    Graphics::Shader::IntermediateRepresentation::Operand* Const(int32_t value) {
        return Graphics::Shader::IntermediateRepresentation::OperandHelper::Constant(value);
    }

    // The uses of an operand as a plain list, in insertion order.
    static std::vector<Graphics::Shader::IntermediateRepresentation::INode*> UsesOf(
        const Graphics::Shader::IntermediateRepresentation::Operand* operand) {
        return operand->Uses().Items();
    }

private:
    Common::Arena arena_;
    Common::ArenaScope scope_{arena_};
};

} // namespace Ferrow::Tests
