#pragma once
// Builds structured programs by hand for the SPIR-V generator tests, with the declarations the
// resource manager would make, and turns them into modules.
#include <cstdint>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Graphics.Shader/Translation/HostCapabilities.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {

class StructuredProgramBuilder {
public:
    using AggregateType = Graphics::Shader::Translation::AggregateType;
    using Instruction = Graphics::Shader::IntermediateRepresentation::Instruction;
    using IoVariable = Graphics::Shader::IntermediateRepresentation::IoVariable;
    using StorageKind = Graphics::Shader::IntermediateRepresentation::StorageKind;
    using AstBlockType = Graphics::Shader::StructuredIr::AstBlockType;
    using IAstNode = Graphics::Shader::StructuredIr::IAstNode;
    using AstBlock = Graphics::Shader::StructuredIr::AstBlock;
    using AstOperand = Graphics::Shader::StructuredIr::AstOperand;
    using AstOperation = Graphics::Shader::StructuredIr::AstOperation;
    using AstAssignment = Graphics::Shader::StructuredIr::AstAssignment;
    using StructuredFunction = Graphics::Shader::StructuredIr::StructuredFunction;

    explicit StructuredProgramBuilder(Graphics::Shader::Translation::ShaderDefinitions definitions);
    // A compute program of the given workgroup width; the entry function exists already.
    static Graphics::Shader::Translation::ShaderDefinitions ComputeDefinitions(int32_t localSizeX);

    Common::Arena Arena;
    // Nodes draw their bookkeeping (block entries, def-use sets) from the current arena.
    Common::ArenaScope Scope{Arena};
    TestAccessor Accessor;
    Graphics::Shader::Translation::ShaderDefinitions Definitions;
    Graphics::Shader::Translation::AttributeUsage Usage{Accessor};
    Graphics::Shader::StructuredIr::ShaderProperties Properties;
    Graphics::Shader::StructuredIr::StructuredProgramInfo Info;
    Graphics::Shader::Translation::HostCapabilities Host;
    int32_t TargetApi = 1;

    // Functions: the first one added is the entry.
    StructuredFunction* AddFunction(AggregateType returnType = AggregateType::Void,
                                    std::vector<AggregateType> inArguments = {},
                                    std::vector<AggregateType> outArguments = {});
    StructuredFunction* Function(size_t index) const { return Info.Functions.at(index); }
    AstBlock* Main(size_t function = 0) const { return Function(function)->MainBlock(); }

    // Leaves.
    AstOperand* Const(int32_t value);
    AstOperand* ConstF(float value);
    AstOperand* Undefined();
    AstOperand* Argument(int32_t index);
    AstOperand* Local(AggregateType type, size_t function = 0);

    // Nodes; none is placed in a block until Append.
    AstOperation* Op(Instruction inst, std::vector<IAstNode*> sources);
    AstOperation* Mem(Instruction inst, StorageKind kind, std::vector<IAstNode*> sources);
    AstAssignment* Assign(IAstNode* destination, IAstNode* source);
    AstBlock* Block(AstBlockType type, IAstNode* condition = nullptr);
    // Appends to the block and returns the node.
    template <class T>
    T* Append(AstBlock* block, T* node) {
        block->AddLast(node);
        return node;
    }

    // Declarations as the resource manager makes them; storage buffers and memories hold words.
    void AddConstantBuffer(int32_t binding);
    void AddStorageBuffer(int32_t binding);
    int32_t AddSharedMemory(int32_t words);
    int32_t AddLocalMemory(int32_t words);
    void AddIo(StorageKind kind, IoVariable variable, int32_t location = 0, int32_t component = 0);

    // Loads and stores of the word at an index of a storage buffer.
    AstOperation* LoadStorage(int32_t binding, IAstNode* index);
    AstOperation* StoreStorage(int32_t binding, IAstNode* index, IAstNode* value);
    // The x component of the invocation's global id (declares the input).
    AstOperation* GlobalIdX();

    Graphics::Shader::CodeGen::CodeGenParameters Parameters() const;
    // Generates the module; the words of a SPIR-V 1.3 module.
    std::vector<uint32_t> Generate();
};

// The module as text, for tests that look for instructions.
std::string DisassembleModule(const std::vector<uint32_t>& words);

// Generates the module, adds a test failure when spirv-val (vulkan1.1) rejects it, and returns
// its text.
std::string ValidModule(StructuredProgramBuilder& b);

} // namespace Ferrow::Tests
