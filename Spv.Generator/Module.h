#pragma once
// Collects the instructions of one SPIR-V module, numbers their results, shares equal types,
// constants and instruction-set imports, and writes the module's words.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Common/OrderedMap.h"
#include "Spv.Generator/ArgList.h"
#include "Spv.Generator/ConstantKey.h"
#include "Spv.Generator/DeterministicStringKey.h"
#include "Spv.Generator/Enumerations.h"
#include "Spv.Generator/GeneratorPool.h"
#include "Spv.Generator/Instruction.h"
#include "Spv.Generator/LiteralInteger.h"
#include "Spv.Generator/LiteralString.h"
#include "Spv.Generator/OperandArg.h"
#include "Spv.Generator/TypeDeclarationKey.h"

namespace Spv::Generator {

class Module {
public:
    // Pools that are not given are made for this module alone. The literal pool becomes the
    // thread's current one until the module is written or dropped.
    explicit Module(uint32_t version, GeneratorPool<Instruction>* instPool = nullptr,
                    GeneratorPool<LiteralInteger>* integerPool = nullptr);
    virtual ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void AddCapability(Capability capability);
    void AddExtension(std::string_view extension);
    Instruction* AddExtInstImport(std::string_view import);
    void SetMemoryModel(AddressingModel addressingModel, MemoryModel memoryModel);
    void AddEntryPoint(ExecutionModel executionModel, Instruction* function, std::string_view name,
                       ArgList<Instruction*> interfaces);
    void AddExecutionMode(Instruction* function, ExecutionMode mode, ArgList<IOperand*> parameters = {});

    void AddTypeDeclaration(Instruction* instruction, bool forceIdAllocation);
    void AddConstant(Instruction* constant);
    void AddGlobalVariable(Instruction* variable);
    void AddLocalVariable(Instruction* variable);
    void AddLabel(Instruction* label);
    void AddFunction(Instruction* function);

    // Writes the module, then rewinds both pools: every instruction and literal taken from them
    // is dead afterwards. A module is written once.
    std::vector<uint8_t> Generate();

    uint32_t Version() const { return version_; }
    uint32_t Bound() const { return bound_; }
    GeneratorPool<Instruction>& InstPool() { return *instPool_; }
    GeneratorPool<LiteralInteger>& IntegerPool() { return *integerPool_; }

#include "Spv.Generator/ModuleBuilders.inc"

private:
    uint32_t GetNewId() { return bound_++; }
    Instruction* NewInstruction(Op opcode, uint32_t id, Instruction* resultType) {
        Instruction* instruction = instPool_->Allocate();
        instruction->Set(opcode, id, resultType);
        return instruction;
    }
    LiteralString* NewString(std::string_view value);
    // Every instruction of the module in the order it is written; makes the few the module
    // writes from plain values (capabilities, extensions, the memory model).
    std::vector<const Instruction*> InstructionsInOrder();

    uint32_t version_;
    uint32_t bound_ = 1;

    std::vector<Capability> capabilities_;
    std::vector<std::string> extensions_;
    Ferrow::Common::OrderedMap<DeterministicStringKey, Instruction*, DeterministicStringKey::Hash> extInstImports_;
    AddressingModel addressingModel_ = AddressingModel::Logical;
    MemoryModel memoryModel_ = MemoryModel::Simple;

    std::vector<Instruction*> entryPoints_;
    std::vector<Instruction*> executionModes_;
    std::vector<Instruction*> debugInstructions_;
    std::vector<Instruction*> annotations_;

    // Lookups only, never walked: the lists keep the order.
    std::unordered_map<TypeDeclarationKey, Instruction*, TypeDeclarationKey::Hash> typeDeclarations_;
    std::vector<Instruction*> typeDeclarationsList_;
    std::unordered_map<ConstantKey, Instruction*, ConstantKey::Hash> constants_;
    std::vector<Instruction*> constantsList_;
    std::vector<Instruction*> globalVariables_;
    std::vector<Instruction*> functionsDefinitions_;

    std::unique_ptr<GeneratorPool<Instruction>> ownInstPool_;
    std::unique_ptr<GeneratorPool<LiteralInteger>> ownIntegerPool_;
    GeneratorPool<Instruction>* instPool_;
    GeneratorPool<LiteralInteger>* integerPool_;
    // String literals are not pooled; they live as long as the module.
    std::deque<LiteralString> strings_;
};

} // namespace Spv::Generator
