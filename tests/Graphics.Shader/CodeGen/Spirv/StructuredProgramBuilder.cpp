/*
 * Makes the nodes of a structured program in one arena, records functions, locals, resources and
 * inputs beside them, and passes all of it to the SPIR-V generator. A test adds a function first,
 * because locals and block appends look one up, then declares the resources its loads and stores
 * name by binding, then appends nodes to blocks. A node that is neither appended nor a source of
 * an appended one has no place in the program. Generate reads the builder's public members when it
 * is called, so changes to them must come before it.
 */
#include "StructuredProgramBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <utility>

#include "Graphics.Shader/CodeGen/Spirv/SpirvGenerator.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {

using namespace Graphics::Shader;
using IntermediateRepresentation::OperandType;
using StructuredIr::BufferDefinition;
using StructuredIr::MemoryDefinition;
using StructuredIr::StructureField;
using StructuredIr::StructureType;

StructuredProgramBuilder::StructuredProgramBuilder(Translation::ShaderDefinitions definitions)
    : Definitions(std::move(definitions)) {
    // Fixed values keep the generated code independent of the machine the tests run on. A test
    // that needs another capability changes Host after construction and before Generate.
    Host.ReducedPrecision = false;
    Host.SupportsBarrierInDivergentFlow = true;
    Host.SupportsShaderFloat64 = true;
}

Translation::ShaderDefinitions StructuredProgramBuilder::ComputeDefinitions(int32_t localSizeX) {
    return Translation::ShaderDefinitions(ShaderStage::Compute, localSizeX, 1, 1);
}

StructuredIr::StructuredFunction* StructuredProgramBuilder::AddFunction(AggregateType returnType,
                                                                        std::vector<AggregateType> inArguments,
                                                                        std::vector<AggregateType> outArguments) {
    AstBlock* mainBlock = Arena.New<AstBlock>(AstBlockType::Main);
    // The count is read before the push, so a function's number matches its index in
    // Info.Functions: the entry is fun0, the next fun1.
    std::string name = "fun" + std::to_string(Info.Functions.size());
    StructuredFunction* function = Arena.New<StructuredFunction>(mainBlock, std::move(name), returnType,
                                                                 std::move(inArguments), std::move(outArguments));
    Info.Functions.push_back(function);
    return function;
}

StructuredIr::AstOperand* StructuredProgramBuilder::Const(int32_t value) {
    return Arena.New<AstOperand>(OperandType::Constant, value);
}

// The operand keeps the bits and no sign that they are a float: ConstF(0.5f) is the same operand
// as Const(0x3f000000), so whatever reads it must supply the type.
StructuredIr::AstOperand* StructuredProgramBuilder::ConstF(float value) { return Const(std::bit_cast<int32_t>(value)); }

StructuredIr::AstOperand* StructuredProgramBuilder::Undefined() {
    return Arena.New<AstOperand>(OperandType::Undefined);
}

StructuredIr::AstOperand* StructuredProgramBuilder::Argument(int32_t index) {
    return Arena.New<AstOperand>(OperandType::Argument, index);
}

StructuredIr::AstOperand* StructuredProgramBuilder::Local(AggregateType type, size_t function) {
    AstOperand* local = Arena.New<AstOperand>(OperandType::LocalVariable);
    local->SetVarType(type);
    // A local has to be in its function's list as well as in the arena. Function() uses at(), so
    // asking for a local before AddFunction throws.
    Function(function)->Locals().Add(local);
    return local;
}

StructuredIr::AstOperation* StructuredProgramBuilder::Op(Instruction inst, std::vector<IAstNode*> sources) {
    return Arena.New<AstOperation>(inst, std::move(sources));
}

StructuredIr::AstOperation* StructuredProgramBuilder::Mem(Instruction inst, StorageKind kind,
                                                          std::vector<IAstNode*> sources) {
    // Read before the call, since the order in which arguments are evaluated is unspecified and a
    // moved-from vector could report size 0.
    int32_t count = static_cast<int32_t>(sources.size());
    return Arena.New<AstOperation>(inst, kind, false, std::move(sources), count);
}

StructuredIr::AstAssignment* StructuredProgramBuilder::Assign(IAstNode* destination, IAstNode* source) {
    return Arena.New<AstAssignment>(destination, source);
}

StructuredIr::AstBlock* StructuredProgramBuilder::Block(AstBlockType type, IAstNode* condition) {
    return Arena.New<AstBlock>(type, condition);
}

void StructuredProgramBuilder::AddConstantBuffer(int32_t binding) {
    // 4096 vectors of 16 bytes make a 64 KiB buffer.
    StructureType type(
        {StructureField{AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32, "data", 4096}});
    Properties.AddOrUpdateConstantBuffer(
        BufferDefinition{"cb" + std::to_string(binding), std::move(type), 0, 0, binding});
}

void StructuredProgramBuilder::AddStorageBuffer(int32_t binding) {
    StructureType type({StructureField{AggregateType::Array | AggregateType::U32, "data", 0}});
    Properties.AddOrUpdateStorageBuffer(
        BufferDefinition{"sb" + std::to_string(binding), std::move(type), 1, 0, binding});
}

int32_t StructuredProgramBuilder::AddSharedMemory(int32_t words) {
    // The count before the insertion numbers the name, shared_memory_0 first; the id callers get
    // is the one Properties returns.
    int32_t id = static_cast<int32_t>(Properties.SharedMemories().size());
    return Properties.AddSharedMemory(
        MemoryDefinition{"shared_memory_" + std::to_string(id), AggregateType::Array | AggregateType::U32, words});
}

int32_t StructuredProgramBuilder::AddLocalMemory(int32_t words) {
    int32_t id = static_cast<int32_t>(Properties.LocalMemories().size());
    return Properties.AddLocalMemory(
        MemoryDefinition{"local_memory_" + std::to_string(id), AggregateType::Array | AggregateType::U32, words});
}

void StructuredProgramBuilder::AddIo(StorageKind kind, IoVariable variable, int32_t location, int32_t component) {
    Info.IoDefinitions.Add(StructuredIr::IoDefinition{kind, variable, location, component});
}

StructuredIr::AstOperation* StructuredProgramBuilder::LoadStorage(int32_t binding, IAstNode* index) {
    // The sources are the binding, the field and the element: field 0 is the data array, the one
    // member AddStorageBuffer declares.
    return Mem(Instruction::Load, StorageKind::StorageBuffer, {Const(binding), Const(0), index});
}

StructuredIr::AstOperation* StructuredProgramBuilder::StoreStorage(int32_t binding, IAstNode* index, IAstNode* value) {
    return Mem(Instruction::Store, StorageKind::StorageBuffer, {Const(binding), Const(0), index, value});
}

StructuredIr::AstOperation* StructuredProgramBuilder::GlobalIdX() {
    AddIo(StorageKind::Input, IoVariable::GlobalId);
    return Mem(Instruction::Load, StorageKind::Input, {Const(static_cast<int32_t>(IoVariable::GlobalId)), Const(0)});
}

CodeGen::CodeGenParameters StructuredProgramBuilder::Parameters() const {
    CodeGen::CodeGenParameters parameters;
    // These pointers lead into the builder, so it must outlive the parameters and stay where it is
    // while they are in use.
    parameters.AttributeUsage = &Usage;
    parameters.Definitions = &Definitions;
    parameters.Properties = &Properties;
    parameters.HostCapabilities = Host;
    parameters.Logger = nullptr;
    parameters.TargetApi = TargetApi;
    return parameters;
}

std::vector<uint32_t> StructuredProgramBuilder::Generate() {
    std::vector<uint8_t> bytes = CodeGen::Spirv::SpirvGenerator::Generate(Info, Parameters());
    std::vector<uint32_t> words(bytes.size() / 4);
    // Copying avoids reading the byte array through a uint32_t pointer, which the aliasing rules
    // forbid. The division above drops a trailing partial word.
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::string DisassembleModule(const std::vector<uint32_t>& words) { return SpirvTools::Disassemble(words); }

std::string ValidModule(StructuredProgramBuilder& b) {
    std::vector<uint32_t> words = b.Generate();
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    std::string text = SpirvTools::Disassemble(words);
    // EXPECT rather than ASSERT lets the function go on to return the text, also for a rejected
    // module.
    EXPECT_TRUE(validation.valid) << validation.messages << "\n" << text;
    return text;
}

} // namespace Ferrow::Tests
