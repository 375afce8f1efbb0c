#pragma once
#include <span>
#include <string>
#include <unordered_map>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// Text form of IR, one node a line, for tests and debug output:
//
//   %3 = Add.FP32 r4, c0x3F800000, cb1[5]
//
// Locals (%N) and labels (LN) are numbered in the order the dump first meets them, so the
// text does not depend on addresses. One dumper numbers consistently across several calls
// (the functions of one program); blocks are named Bn after their position in the array.
class IrDump {
public:
    // A flat operation list as the emitters produce it; label marks print as "L0:".
    std::string Operations(std::span<Operation* const> operations);
    // Blocks with their successors and nodes, phis included.
    std::string Blocks(std::span<BasicBlock* const> blocks);
    std::string Function(const IntermediateRepresentation::Function& function);

    std::string Node(const INode* node, std::span<BasicBlock* const> blocks = {});
    std::string Operand(const IntermediateRepresentation::Operand* operand);

    static std::string Of(std::span<Operation* const> operations) { return IrDump().Operations(operations); }
    static std::string Of(std::span<BasicBlock* const> blocks) { return IrDump().Blocks(blocks); }

private:
    static std::string BlockName(const BasicBlock* block, std::span<BasicBlock* const> blocks);
    std::string OperationText(const Operation* operation);

    std::unordered_map<const IntermediateRepresentation::Operand*, int> locals_;
    std::unordered_map<const IntermediateRepresentation::Operand*, int> labels_;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
