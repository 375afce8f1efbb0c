#pragma once
// A fast runner for straight integer IR functions (the generated conversion helpers), for
// property tests that need millions of runs. The function is compiled once into slot-numbered
// steps; constants and arguments live in slots too. It knows only the integer operations the
// helpers use and reads conditions as the back ends do (non-zero is true); anything else is
// refused when compiling. Tests cross-check it against IrEvaluator on a share of their inputs.
#include <cstdint>
#include <optional>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"

namespace Ferrow::Tests {

class IrCompiledFunction {
public:
    IrCompiledFunction(const std::vector<Graphics::Shader::IntermediateRepresentation::BasicBlock*>& blocks,
                       int32_t inArguments, int32_t outArguments);

    struct Result {
        std::optional<uint32_t> ReturnValue;
        std::vector<uint32_t> OutArguments;
    };

    // A shift by 32 or more is reported with IrUndefinedBehavior, as the evaluator does.
    Result Run(const std::vector<uint32_t>& arguments) const;

private:
    struct Step {
        Graphics::Shader::IntermediateRepresentation::Instruction Inst;
        int32_t Dest;
        int32_t Sources[3];
        // Branches: the step to go to.
        int32_t Target;
    };

    std::vector<Step> steps_;
    std::vector<uint32_t> initialSlots_;
    int32_t inArguments_;
    int32_t outArguments_;
};

} // namespace Ferrow::Tests
