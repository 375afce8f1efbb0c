/*
 * Carries the state for turning a function's basic blocks into nested AST blocks. Program-wide
 * results gather behind Info, while the Current fields, the scope stack, the locals and the gotos
 * belong to the function being worked on. EnterFunction and LeaveFunction bracket that
 * per-function part, and between them nodes are appended to whatever CurrentBlock points at. The
 * lookup methods and the block methods share these fields, so the order of calls decides where a
 * node ends up.
 */
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Common/OrderedSet.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/GotoStatement.h"
#include "Graphics.Shader/StructuredIr/LocalOperandMap.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::Translation {
class AttributeUsage;
class ResourceManager;
class ShaderDefinitions;
} // namespace Ferrow::Graphics::Shader::Translation

namespace Ferrow::Graphics::Shader::StructuredIr {

// The state of one structuring run: the program being built and, per function, the block being
// filled, the blocks that enclose it and the branches that did not nest.
class StructuredProgramContext {
public:
    // Holds for one enclosing block what CurrentBlock, CurrentEndIndex and LoopEndIndex hold for
    // the block being filled, so the three values belong together and must stay in step.
    struct BlockScope {
        AstBlock* Block;
        int32_t EndIndex;
        int32_t LoopEndIndex;
    };

    StructuredProgramContext(const Translation::AttributeUsage& attributeUsage,
                             const Translation::ShaderDefinitions& definitions,
                             Translation::ResourceManager& resourceManager, bool debugMode);

    // Has no initializer here, unlike the pointers below, so the constructor has to set it.
    StructuredProgramInfo* Info;
    // Held by reference, as is the resource manager: both objects must outlive the context, and
    // the context cannot be assigned to.
    const Translation::ShaderDefinitions& Definitions;
    Translation::ResourceManager& ResourceManager;
    bool DebugMode;

    // Null until a function is entered, as is the block below.
    StructuredFunction* CurrentFunction = nullptr;
    AstBlock* CurrentBlock = nullptr;
    int32_t CurrentEndIndex = 0;
    int32_t LoopEndIndex = 0;
    std::vector<BlockScope> BlockStack;
    std::unordered_set<IntermediateRepresentation::BasicBlock*> LoopTailBlocks;
    // One entry per local of the function.
    LocalOperandMap LocalOperands;
    std::unordered_map<int32_t, AstAssignment*> GotoTempAssignments;
    std::vector<GotoStatement> Gotos;
    // The values a type search walks through; kept so each search does not allocate anew.
    Common::OrderedSet<IntermediateRepresentation::Operand*> CopyWalk;

    void EnterFunction(int32_t blockCount, std::string name, Translation::AggregateType returnType,
                       std::vector<Translation::AggregateType> inArguments,
                       std::vector<Translation::AggregateType> outArguments);
    void LeaveFunction();

    void EnterBlock(IntermediateRepresentation::BasicBlock* block);
    void LookForDoWhileStatements(IntermediateRepresentation::BasicBlock* block);
    void LookForIfStatements(IntermediateRepresentation::BasicBlock* block,
                             IntermediateRepresentation::Operation* branch);

    AstAssignment* GetGotoTempAsg(int32_t blockIndex);
    void AddGotoTempReset(IntermediateRepresentation::BasicBlock* block, AstAssignment* assignment);
    void NewBlock(AstBlockType type, IAstNode* condition, int32_t endIndex);
    IAstNode* GetBranchCond(AstBlockType type, IntermediateRepresentation::Operation* branch);

    AstOperand* NewTemp(Translation::AggregateType type);
    AstOperand* GetOperand(IntermediateRepresentation::Operand* operand);
    IAstNode* GetOperandOrCbLoad(IntermediateRepresentation::Operand* operand);

    // Appends to the innermost open block and does not check for one: CurrentBlock starts as null,
    // so a block must be open before the first call.
    void AddNode(IAstNode* node) { CurrentBlock->AddLast(node); }
    void MarkConstantBufferUsed(int32_t binding);

private:
    void PushBlock(AstBlock* block);
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
