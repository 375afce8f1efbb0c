#pragma once
// Runs IR functions over a small machine so tests can check what emitted or transformed IR
// computes. Works on the flat operation list the emitters produce and on blocks (after the
// control-flow graph, register usage and SSA). Cases whose value the IR leaves undefined are
// reported with IrUndefinedBehavior instead of being given a value. A register never written
// and an Undefined operand give an undefined value that copies, phis, calls and returns may
// carry along; any other use of it is reported.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Tests {

// The IR relied on something undefined: a shift by 32 or more, a bit field past bit 31, a read
// of a value never written, an access outside memory, a non-boolean condition.
class IrUndefinedBehavior : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The IR is malformed or uses an operation the evaluator does not know yet.
class IrEvaluationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IrStepLimitExceeded : public IrEvaluationError {
public:
    using IrEvaluationError::IrEvaluationError;
};

// Byte-addressed memories. Local and shared memory are keyed by memory id, storage and constant
// buffers (Load form) by binding, constant-buffer operands (cbN[k]) by slot. Global memory
// starts at address 0. Inputs and outputs are keyed by (IoVariable, indices...).
struct IrMemory {
    std::unordered_map<int32_t, std::vector<uint8_t>> Local;
    std::unordered_map<int32_t, std::vector<uint8_t>> Shared;
    std::unordered_map<int32_t, std::vector<uint8_t>> Storage;
    std::unordered_map<int32_t, std::vector<uint8_t>> ConstantBuffers;
    std::unordered_map<int32_t, std::vector<uint8_t>> ConstantBufferSlots;
    std::vector<uint8_t> Global;
    // Constant-buffer fields by (binding, field, indices...), for loads that name a field of a
    // declared block (the support buffer) rather than a byte position.
    std::map<std::vector<int32_t>, uint32_t> ConstantBufferFields;
    std::map<std::vector<int32_t>, uint32_t> Inputs;
    std::map<std::vector<int32_t>, uint32_t> Outputs;

    static uint32_t ReadWord(const std::vector<uint8_t>& bytes, uint64_t offset, int size = 4);
    static void WriteWord(std::vector<uint8_t>& bytes, uint64_t offset, uint32_t value, int size = 4);
};

struct IrRunResult {
    std::optional<uint32_t> ReturnValue;
    // Output arguments (those after the inputs) in order.
    std::vector<uint32_t> OutArguments;
    bool Discarded = false;
    uint64_t Steps = 0;
};

class IrEvaluator {
public:
    using Operation = Graphics::Shader::IntermediateRepresentation::Operation;
    using BasicBlock = Graphics::Shader::IntermediateRepresentation::BasicBlock;

    // Function numbers are the order of addition; a Call's source 0 names one.
    void AddFunction(std::vector<Operation*> operations);
    // A span, so that a braced list of operations never matches this overload.
    void AddFunction(std::span<BasicBlock* const> blocks);

    // Registers are one file shared by every function of the program, as on the console; locals
    // and arguments belong to one call. A register never written reads as undefined.
    std::unordered_map<Graphics::Shader::Decoders::Register, uint32_t> Registers;
    IrMemory Memory;
    // The back ends read an integer condition as "not zero"; some generated code relies on that.
    // Off, a condition other than -1 or 0 is reported, which catches emitters that build booleans
    // wrongly.
    bool IntegerConditions = false;
    // What Shuffle (value, lane) reads from another lane; nothing for a lane the host leaves
    // undefined (the value may be carried but not computed with). Unset, a shuffle is not evaluated.
    std::function<std::optional<uint32_t>(uint32_t value, uint32_t lane)> ShuffleRead;
    uint64_t StepLimit = 1'000'000;
    int CallDepthLimit = 64;

    IrRunResult Run(int function = 0, const std::vector<uint32_t>& arguments = {});

private:
    struct Body {
        std::vector<Operation*> Operations;
        std::vector<BasicBlock*> Blocks;
        bool Flat = true;
    };
    struct Value {
        uint64_t Bits = 0;
        bool Undefined = false;
        bool Wide = false; // a double: 64 bits, only in locals
    };
    struct CallResult {
        std::optional<Value> ReturnValue;
        std::vector<Value> OutArguments;
        bool Discarded = false;
    };
    struct Frame;
    enum class Flow { Continue, Taken, Return, Discard };

    CallResult Call(int function, const std::vector<Value>& arguments, int depth);
    void RunFlat(const Body& body, Frame& frame);
    void RunBlocks(const Body& body, Frame& frame);
    void EnterBlock(const BasicBlock* from, const BasicBlock* to, Frame& frame);
    Flow Execute(const Operation* operation, Frame& frame);
    // Float operations of either width, conversions and packings (IrFloat); false for others.
    bool ExecuteFloat(const Operation* operation, Frame& frame);
    bool Condition(uint32_t value, const char* what) const;
    void ExecuteCall(const Operation* operation, Frame& frame);
    // Atomics on storage buffers and 32-bit global memory; the result is the old word.
    static bool IsBufferAtomic(const Operation* operation);
    uint32_t Atomic(const Operation* operation, const Frame& frame);
    // The value itself, undefined or not.
    Value ReadValue(const Graphics::Shader::IntermediateRepresentation::Operand* operand, const Frame& frame) const;
    // A value that an operation computes with: undefined is reported.
    uint32_t Read(const Graphics::Shader::IntermediateRepresentation::Operand* operand, const Frame& frame) const;
    void Write(const Graphics::Shader::IntermediateRepresentation::Operand* operand, Value value, Frame& frame);
    uint32_t Load(const Operation* operation, const Frame& frame);
    void Store(const Operation* operation, const Frame& frame);
    void Step();

    std::vector<Body> functions_;
    uint64_t steps_ = 0;
};

} // namespace Ferrow::Tests
