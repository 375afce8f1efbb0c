#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Graphics.Shader/CodeGen/Spirv/ImageDeclaration.h"
#include "Graphics.Shader/CodeGen/Spirv/SamplerDeclaration.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/SetBindingPair.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/IAstNode.h"
#include "Graphics.Shader/StructuredIr/IoDefinition.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Spv.Generator/Module.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

// One SPIR-V module under construction: the module builder plus what the generator keeps while
// it declares and generates the structured program.
class CodeGenContext : public Spv::Generator::Module {
public:
    using Instruction = Spv::Generator::Instruction;
    using AggregateType = Translation::AggregateType;

    // The labels a structured block gets, one per time control flow enters it.
    struct BlockState {
        int32_t EntryCount = 0;
        std::vector<Instruction*> Labels;

        // Makes unbound labels until the list holds index + 1 of them.
        Instruction* GetLabel(CodeGenContext& context, int32_t index);
    };

    using VariableMap = Common::OrderedMap<int32_t, Instruction*>;
    using IoVariableMap = Common::OrderedMap<StructuredIr::IoDefinition, Instruction*>;
    // (function, its OpFunction) and (loop header label, continue label).
    using FunctionEntry = std::pair<StructuredIr::StructuredFunction*, Instruction*>;
    using LoopTarget = std::pair<Instruction*, Instruction*>;

    CodeGenContext(StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters,
                   Spv::Generator::GeneratorPool<Instruction>* instPool,
                   Spv::Generator::GeneratorPool<Spv::Generator::LiteralInteger>* integerPool);

    StructuredIr::StructuredProgramInfo* Info;
    const Translation::AttributeUsage* AttributeUsage;
    const Translation::ShaderDefinitions* Definitions;
    const StructuredIr::ShaderProperties* Properties;
    Translation::HostCapabilities HostCapabilities;
    ILogger* Logger;

    VariableMap ConstantBuffers; // binding -> Uniform buffer variable
    VariableMap StorageBuffers;  // binding -> storage buffer variable
    VariableMap LocalMemories;   // memory id -> Private array
    VariableMap SharedMemories;  // memory id -> Workgroup array
    Common::OrderedMap<SetBindingPair, SamplerType> SamplersTypes;
    Common::OrderedMap<SetBindingPair, SamplerDeclaration> Samplers;
    Common::OrderedMap<SetBindingPair, ImageDeclaration> Images;
    IoVariableMap Inputs;
    IoVariableMap Outputs;
    IoVariableMap InputsPerPatch;
    IoVariableMap OutputsPerPatch;

    StructuredIr::StructuredFunction* CurrentFunction = nullptr;
    // The Function variable of each local, at the slot the local holds in its function's set,
    // with the local itself to tell a stale or foreign slot from a member.
    std::vector<std::pair<const StructuredIr::AstOperand*, Spv::Generator::Instruction*>> Locals;
    // A second, float variable of each local that holds a shadow-spread load: the local keeps the
    // bits as loaded, for integer readers, and this one the scaled value, for float readers.
    // Never walked.
    std::unordered_map<const StructuredIr::AstOperand*, Instruction*> ShadowSpreadViews;
    VariableMap Arguments; // argument index -> OpFunctionParameter (a pointer)
    Common::OrderedMap<int32_t, FunctionEntry> Functions;
    // Never walked, so no insertion order is needed; node-based, so states stay put.
    std::unordered_map<StructuredIr::AstBlock*, BlockState> BlockStates;
    std::unordered_map<StructuredIr::AstBlock*, LoopTarget> LoopTargets;
    StructuredIr::AstBlock* CurrentBlock = nullptr;

    int32_t TargetApi;
    bool IsMainFunction = false;
    bool MayHaveReturned = false;
    bool NonUniformDeclared = false;

    void StartFunction(bool isMainFunction);

    BlockState& GetBlockStateLazy(StructuredIr::AstBlock* block);
    // Places the block's next label and counts the entry.
    void EnterBlock(StructuredIr::AstBlock* block);
    // Branches to a new label and places it, starting a block the structured program has not.
    Instruction* NewBlock();

    // Inputs, outputs, per-patch inputs and per-patch outputs, each in declaration order.
    std::vector<Instruction*> GetMainInterface() const;

    // The node's value as the given type.
    Instruction* Get(AggregateType type, StructuredIr::IAstNode* node);
    // The node's value in its own type.
    Instruction* GetWithType(StructuredIr::IAstNode* node, AggregateType& type);
    Instruction* GetUndefined(AggregateType type);
    Instruction* GetConstant(AggregateType type, const StructuredIr::AstOperand& operand);
    Instruction* GetLocal(AggregateType type, StructuredIr::AstOperand& operand);
    // The Function variable declared for the local; KeyNotFoundException when there is none.
    Instruction* GetLocalVariable(StructuredIr::AstOperand* local);
    Instruction* GetArgument(AggregateType type, const StructuredIr::AstOperand& operand);

    // The SPIR-V type of an aggregate type; an array of length 0 or less is a runtime array.
    Instruction* GetType(AggregateType type, int32_t length = 1);
    // A pointer of the storage class to GetType(type).
    Instruction* GetPointerType(Spv::Generator::StorageClass storageClass, AggregateType type);
    // The constant of a scalar type from 32 bits as the IR holds them: a float is widened to
    // FP64, and a bool is true for anything but 0.
    Instruction* GetScalarConstant(AggregateType type, int32_t bits);
    Instruction* BitcastIfNeeded(AggregateType destination, AggregateType source, Instruction* value);

    Instruction* TypeS32();
    Instruction* TypeU32();

    // For capabilities and extensions that several declarations or generators may need: each is
    // added the first time only.
    void AddCapabilityOnce(Spv::Generator::Capability capability);
    void AddExtensionOnce(std::string_view extension);

private:
    // Vector and scalar types by element type (below 8) and element count.
    static constexpr size_t TypeCacheSize = 32;

    Instruction* BuildType(AggregateType type, int32_t length);
    Instruction* BuildScalarConstant(AggregateType type, int32_t bits);

    // The generators ask for the same few types and constants over and over. The module merges
    // equal declarations anyway, giving each copy the first one's id, so handing out the first
    // object again writes the same words while skipping the build and the hashing. Never walked.
    std::array<Instruction*, TypeCacheSize> types_{};
    std::unordered_map<uint64_t, Instruction*> pointerTypes_;
    std::unordered_map<uint64_t, Instruction*> scalarConstants_;

    std::unordered_set<Spv::Generator::Capability> addedCapabilities_;
    std::unordered_set<std::string> addedExtensions_;
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
