#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/LocalVariableSet.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// One function of the structured program.
class StructuredFunction {
public:
    StructuredFunction(AstBlock* mainBlock, std::string name, Translation::AggregateType returnType,
                       std::vector<Translation::AggregateType> inArguments,
                       std::vector<Translation::AggregateType> outArguments);

    AstBlock* MainBlock() const { return mainBlock_; }
    const std::string& Name() const { return name_; }
    // Void, or S32 for a function that returns a value.
    Translation::AggregateType ReturnType() const { return returnType_; }
    const std::vector<Translation::AggregateType>& InArguments() const { return inArguments_; }
    const std::vector<Translation::AggregateType>& OutArguments() const { return outArguments_; }

    // Every local variable of the function, in the order they were made.
    LocalVariableSet& Locals() { return locals_; }
    const LocalVariableSet& Locals() const { return locals_; }

    // In-arguments first, then out-arguments; IndexOutOfRangeException past both.
    Translation::AggregateType GetArgumentType(int32_t index) const;

private:
    AstBlock* mainBlock_;
    std::string name_;
    Translation::AggregateType returnType_;
    std::vector<Translation::AggregateType> inArguments_;
    std::vector<Translation::AggregateType> outArguments_;
    LocalVariableSet locals_;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
