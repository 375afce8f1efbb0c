#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// One IR function. Its arguments are Argument operands: inputs 0 to InArgumentsCount - 1, then
// the outputs, which the function sets by a Copy into their Argument operand.
class Function {
public:
    Function(std::vector<BasicBlock*> blocks, std::string name, int32_t inArgumentsCount, int32_t outArgumentsCount,
             bool returnsValue)
        : blocks_(std::move(blocks)),
          name_(std::move(name)),
          inArgumentsCount_(inArgumentsCount),
          outArgumentsCount_(outArgumentsCount),
          returnsValue_(returnsValue) {}

    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    // Entry block first.
    const std::vector<BasicBlock*>& Blocks() const { return blocks_; }
    const std::string& Name() const { return name_; }
    int32_t InArgumentsCount() const { return inArgumentsCount_; }
    int32_t OutArgumentsCount() const { return outArgumentsCount_; }
    bool ReturnsValue() const { return returnsValue_; }

private:
    std::vector<BasicBlock*> blocks_;
    std::string name_;
    int32_t inArgumentsCount_;
    int32_t outArgumentsCount_;
    bool returnsValue_;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
