#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/Decoders/InstOp.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/ShaderStage.h"

namespace Ferrow::Graphics::Shader::Decoders {
class Block;
struct DecodedProgram;
} // namespace Ferrow::Graphics::Shader::Decoders

namespace Ferrow::Graphics::Shader::Translation {

class ResourceManager;
class ShaderDefinitions;
class TranslatorContext;
struct TranslationOptions;

// The IR builder of one function: the operation list the emitters append to, one label per code
// address, and the prologue and epilogue every shader gets around the game's code. A bare
// context (helper functions, passes) uses only the list and the builders of EmitterContextInsts.
class EmitterContext {
public:
    // The label of one code address and, for a candidate target of an indirect branch, how the
    // block tests the computed target.
    struct BlockLabel {
        IntermediateRepresentation::Operand* Label = nullptr;
        IntermediateRepresentation::Operand* IndirectTarget = nullptr;
        uint64_t NextCandidate = 0;
        int32_t IndirectTargetValue = 0;
    };

    using OperandPair = std::pair<IntermediateRepresentation::Operand*, IntermediateRepresentation::Operand*>;

    EmitterContext() = default;
    EmitterContext(const EmitterContext&) = delete;
    EmitterContext& operator=(const EmitterContext&) = delete;

    // Set by the driver; a bare context leaves them all unset.
    Translation::TranslatorContext* TranslatorContext = nullptr;
    Translation::ResourceManager* ResourceManager = nullptr;
    const Decoders::Block* CurrentBlock = nullptr;
    // A vertex or geometry stage translated to run as a compute shader.
    bool AsCompute = false;
    // Any function but the program's entry.
    bool IsSubroutine = false;
    const Decoders::DecodedProgram* DecodedProgram = nullptr;
    Decoders::InstOp CurrentOp{};

    const std::vector<IntermediateRepresentation::Operation*>& Operations() const { return operations_; }

    // Appends at the end of the list; nothing is ever inserted or removed during emission. What
    // the shader's stage cannot hold is refused here, while the instruction asking for it is known;
    // run as compute, the stage's inputs and outputs are rewritten later and nothing is refused.
    void Append(IntermediateRepresentation::Operation* operation) {
        if (TranslatorContext != nullptr && !AsCompute) RequireStageHolds(*operation);
        operations_.push_back(operation);
    }

    // The entry of the address, made on first use; the same entry and Label operand afterwards.
    BlockLabel& EnsureBlockLabel(uint64_t address);

    // Marks the block's label; a candidate of an indirect branch then falls on to the next
    // candidate unless the computed target selects it.
    void EnterBlock(uint64_t address);

    // The current instruction word read through an instruction view.
    template <class T>
    T GetOp() const {
        return T(CurrentOp.OpCode);
    }

    // The prologue of every function: the point size of vertex shaders and, run as compute, the
    // range checks and index fetches of the invocation.
    void EmitStart();

    // The shader epilogue before a return. False when the shader ended with a discard and no
    // return must follow.
    bool PrepareForReturn();

    // Window-coordinate positions turned into clip space, when the viewport transform is off.
    void PrepareForVertexReturn();
    // The same, after copying position x and y into new locals that are handed back (null when
    // the position is not changed); z is always null.
    void PrepareForVertexReturn(IntermediateRepresentation::Operand*& x, IntermediateRepresentation::Operand*& y,
                                IntermediateRepresentation::Operand*& z);

    // Discards the fragments that a dithered alpha-to-coverage keeps out of the quad.
    void GenerateAlphaToCoverageDitherDiscard();

    // Fails the translation: the current instruction needs what the shader's stage does not have.
    [[noreturn]] void RefuseInStage(const std::string& needed) const;

    // One operation with two destinations (the shuffles and their lane-validity flag).
    OperandPair Add(IntermediateRepresentation::Instruction inst, OperandPair dests,
                    IntermediateRepresentation::OperandListView sources);

private:
    const ShaderDefinitions& Definitions() const;
    IGpuAccessor& GpuAccessor() const;
    const TranslationOptions& Options() const;

    void EmitComputePrologue(ShaderStage stage);
    void EmitComputeEpilogue(ShaderStage stage);
    // Alpha test and colour outputs; false when the alpha test never passes.
    bool EmitFragmentOutputs();

    // Refuses (RefuseInStage) what the stage cannot hold.
    void RequireStageHolds(IntermediateRepresentation::Operation& operation) const;

    void MarkLabel(IntermediateRepresentation::Operand* label);
    void AppendEmpty(IntermediateRepresentation::Instruction inst);

    std::vector<IntermediateRepresentation::Operation*> operations_;
    Common::OrderedMap<uint64_t, BlockLabel*> blockLabels_;
};

} // namespace Ferrow::Graphics::Shader::Translation
