/*
 * Interprets shader IR one operation at a time and throws when a program does something whose
 * result is not defined. Run starts a function through Call, which gives it a Frame and walks it
 * either as a flat list with labels or as a graph of basic blocks; both walks hand operations to
 * Execute and follow the Flow it returns. Execute fetches operands through ReadValue or Read and
 * stores results through Write. Frames are private to a call, while Registers, Memory and the step
 * counter are shared by the functions of a run. IrUndefinedBehavior reports what the program did
 * wrong, IrEvaluationError IR that is malformed or not supported.
 */
#include "Support/IrEvaluator.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <utility>

#include "Common/EnumNames.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Support/IrFloat.h"

namespace Ferrow::Tests {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;

namespace {

// Booleans in the IR are whole words: all bits set for true, 0 for false. Comparisons below
// produce this form.
constexpr uint32_t True = 0xFFFFFFFFu;

uint32_t Bool(bool value) { return value ? True : 0; }

// Strict reading of a condition: a value such as 1 is rejected rather than taken as true, because
// bitwise operations on it would not behave like logic (~1 is not 0).
bool AsCondition(uint32_t value, const char* what) {
    if (value != 0 && value != True) {
        throw IrUndefinedBehavior(std::string(what) + " is not a boolean (-1 or 0): " + std::to_string(value));
    }
    return value == True;
}

int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

// The amount is checked first since C++ leaves shifts by 32 or more undefined. For 0x80000000 and
// 4 the signed right shift gives 0xF8000000 and the unsigned one, the default case, 0x08000000.
uint32_t Shift(Instruction op, uint32_t value, uint32_t amount) {
    if (amount >= 32) throw IrUndefinedBehavior("shift by " + std::to_string(amount));
    switch (op) {
    case Instruction::ShiftLeft: return value << amount;
    case Instruction::ShiftRightS32: return static_cast<uint32_t>(Signed(value) >> amount);
    default: return value >> amount;
    }
}

void CheckField(uint32_t offset, uint32_t bits) {
    // Testing both parts on their own keeps the sum from wrapping: offset 0xFFFFFFFF with 1 bit
    // would add up to 0. An offset of 32 passes only with an empty field.
    if (offset > 32 || bits > 32 || offset + bits > 32) {
        throw IrUndefinedBehavior("bit field of " + std::to_string(bits) + " bits at " + std::to_string(offset) +
                                  " passes bit 31");
    }
}

// A full-width mask is a separate case because 1u << 32 is undefined; 8 bits give 0xFF and 0 bits
// give 0.
uint32_t FieldMask(uint32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

// Finds the highest bit that differs from the sign bit by inverting negative values first.
// 0xFFFFFF00 becomes 0xFF and yields 7; both 0 and -1 have no such bit and yield all ones.
uint32_t FindMsbSigned(uint32_t value) {
    uint32_t bits = Signed(value) < 0 ? ~value : value;
    return bits == 0 ? True : static_cast<uint32_t>(31 - std::countl_zero(bits));
}

// The bits outside Mask are cut off before the lookup, and the suffix tells that some were set.
std::string Name(Instruction inst) {
    return Common::ToString(inst & Instruction::Mask) +
           ((inst & ~Instruction::Mask) != Instruction{} ? " (typed)" : "");
}

} // namespace

// State of one call. Arguments holds the inputs first, InArgumentsCount of them, and then outputs
// as they are written; an empty entry is an output not set so far.
struct IrEvaluator::Frame {
    std::unordered_map<const Operand*, Value> Locals;
    std::vector<std::optional<Value>> Arguments;
    int InArgumentsCount = 0;
    int Depth = 0;
    std::optional<Value> ReturnValue;
    bool Discarded = false;
};

uint32_t IrMemory::ReadWord(const std::vector<uint8_t>& bytes, uint64_t offset, int size) {
    // The room left is found by subtraction because offset + size could wrap for a huge 64-bit
    // offset. In 16 bytes, a 4-byte read at 13 has 3 bytes left and throws.
    if (offset > bytes.size() || bytes.size() - offset < static_cast<uint64_t>(size)) {
        throw IrUndefinedBehavior("read outside memory at byte " + std::to_string(offset));
    }
    uint32_t value = 0;
    for (int i = 0; i < size; i++) {
        // Assembles the word with the lowest byte first: 78 56 34 12 reads as 0x12345678. A read
        // of 1 or 2 bytes leaves the upper bits 0.
        value |= static_cast<uint32_t>(bytes[offset + static_cast<uint64_t>(i)]) << (8 * i);
    }
    return value;
}

void IrMemory::WriteWord(std::vector<uint8_t>& bytes, uint64_t offset, uint32_t value, int size) {
    // The whole range is tested before the first byte changes, so a failing write leaves the
    // memory as it was.
    if (offset > bytes.size() || bytes.size() - offset < static_cast<uint64_t>(size)) {
        throw IrUndefinedBehavior("write outside memory at byte " + std::to_string(offset));
    }
    for (int i = 0; i < size; i++) {
        // Stores the low bytes of value, lowest first; with size 1 or 2 the higher bits are
        // dropped.
        bytes[offset + static_cast<uint64_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A function's number is its position in functions_, so functions must be added in the order the
// Call operations number them. Only pointers are kept: the operations have to outlive the
// evaluator.
void IrEvaluator::AddFunction(std::vector<Operation*> operations) {
    functions_.push_back({std::move(operations), {}, true});
}

// Registers a function as a block graph whose first block is the entry. It shares the numbering
// with the flat form, and the two kinds can call each other.
void IrEvaluator::AddFunction(std::span<BasicBlock* const> blocks) {
    functions_.push_back({{}, std::vector<BasicBlock*>(blocks.begin(), blocks.end()), false});
}

IrRunResult IrEvaluator::Run(int function, const std::vector<uint32_t>& arguments) {
    // The step budget covers one run including its callees. Registers and Memory are not reset
    // here, so their contents carry over from one run to the next.
    steps_ = 0;
    std::vector<Value> values;
    for (uint32_t argument : arguments) values.push_back({argument, false});
    CallResult call = Call(function, values, 0);
    IrRunResult result;
    if (call.ReturnValue) {
        // An undefined value may travel through copies and returns, but handing it to the caller
        // of Run counts as a use.
        if (call.ReturnValue->Undefined) throw IrUndefinedBehavior("returned an undefined value");
        result.ReturnValue = static_cast<uint32_t>(call.ReturnValue->Bits);
    }
    for (const Value& value : call.OutArguments) {
        if (value.Undefined) throw IrUndefinedBehavior("output argument undefined");
        result.OutArguments.push_back(static_cast<uint32_t>(value.Bits));
    }
    result.Discarded = call.Discarded;
    result.Steps = steps_;
    return result;
}

// Runs one function in a new Frame and gathers its results. Undefined return and output values
// keep their mark, so it is up to the caller whether they matter.
IrEvaluator::CallResult IrEvaluator::Call(int function, const std::vector<Value>& arguments, int depth) {
    if (function < 0 || static_cast<size_t>(function) >= functions_.size()) {
        throw IrEvaluationError("call of unknown function " + std::to_string(function));
    }
    // The outermost function runs at depth 0 and each nested call adds one. The limit stops
    // endless recursion before it exhausts the native stack.
    if (depth > CallDepthLimit) throw IrEvaluationError("call depth limit exceeded");
    Frame frame;
    frame.Depth = depth;
    frame.InArgumentsCount = static_cast<int>(arguments.size());
    frame.Arguments.assign(arguments.begin(), arguments.end());
    const Body& body = functions_[static_cast<size_t>(function)];
    if (body.Flat) {
        RunFlat(body, frame);
    } else {
        RunBlocks(body, frame);
    }
    CallResult result;
    result.ReturnValue = frame.ReturnValue;
    result.Discarded = frame.Discarded;
    // Entries past the inputs are outputs. Writing output 3 after two inputs without writing 2
    // leaves a gap at 2, which is reported here.
    for (size_t i = arguments.size(); i < frame.Arguments.size(); i++) {
        if (!frame.Arguments[i]) throw IrUndefinedBehavior("output argument " + std::to_string(i) + " never set");
        result.OutArguments.push_back(*frame.Arguments[i]);
    }
    return result;
}

// Counts executed operations and evaluated phi nodes. Endless loops end with an exception type of
// their own, so a test can tell them from other failures.
void IrEvaluator::Step() {
    if (++steps_ > StepLimit) throw IrStepLimitExceeded("step limit exceeded");
}

void IrEvaluator::RunFlat(const Body& body, Frame& frame) {
    // Labels are collected before running because a branch may jump forward to one not reached
    // yet.
    std::unordered_map<const Operand*, size_t> labels;
    for (size_t i = 0; i < body.Operations.size(); i++) {
        const Operation* operation = body.Operations[i];
        if (operation->Inst() == Instruction::MarkLabel && operation->Dest() != nullptr) {
            labels[operation->Dest()] = i;
        }
    }
    size_t pc = 0;
    while (pc < body.Operations.size()) {
        const Operation* operation = body.Operations[pc];
        Flow flow = Execute(operation, frame);
        if (flow == Flow::Return || flow == Flow::Discard) return;
        if (flow == Flow::Taken) {
            auto it = labels.find(operation->Dest());
            if (it == labels.end()) throw IrEvaluationError("branch to a label that is not marked");
            // Execution resumes at the MarkLabel operation itself, which does nothing but costs a
            // step.
            pc = it->second;
        } else {
            pc++;
        }
    }
}

// Gives the phi nodes of a block their values for the edge just taken. It works in two passes
// because phis act at the same moment: with a=1 and b=2, a=phi(b) and b=phi(a) must swap to 2 and
// 1, while writing at once would make both 2.
void IrEvaluator::EnterBlock(const BasicBlock* from, const BasicBlock* to, Frame& frame) {
    std::vector<std::pair<const Operand*, Value>> values;
    for (const INode* node : to->Operations()) {
        const PhiNode* phi = AsPhi(const_cast<INode*>(node));
        // Phi nodes stand at the head of a block, so the first other node ends the search.
        if (phi == nullptr) break;
        Step();
        // The value comes from the source whose block is the predecessor or its nearest dominator
        // among the sources: that is where phi removal places the copy.
        const PhiNode::PhiSource* chosen = nullptr;
        for (const BasicBlock* block = from; block != nullptr && chosen == nullptr;) {
            for (const PhiNode::PhiSource& source : phi->Sources()) {
                if (source.Block == block) chosen = &source;
            }
            // The climb stops at a block without a dominator as well as at one that names itself
            // as its own; following the latter would loop forever.
            const BasicBlock* up = block->ImmediateDominator();
            block = up == block ? nullptr : up;
        }
        if (chosen == nullptr) throw IrEvaluationError("phi without a source for the edge taken");
        // ReadValue passes an undefined source on with its mark, so a phi whose result is not used
        // on this path causes no error.
        values.emplace_back(phi->Dest(), ReadValue(chosen->Operand, frame));
    }
    for (const auto& [dest, value] : values) {
        frame.Locals[dest] = value;
    }
}

void IrEvaluator::RunBlocks(const Body& body, Frame& frame) {
    if (body.Blocks.empty()) return;
    const BasicBlock* block = body.Blocks[0];
    // The entry is reached without coming from a block, so a phi there would have no edge to
    // choose by.
    if (!block->Operations().empty() && block->Operations().front()->IsPhi()) {
        throw IrEvaluationError("phi in the entry block");
    }
    while (block != nullptr) {
        // The fall-through successor is the default; a taken branch replaces it below.
        const BasicBlock* next = block->Next();
        for (const INode* node : block->Operations()) {
            const Operation* operation = AsOperation(const_cast<INode*>(node));
            // Phi nodes already received their values in EnterBlock, before the block began.
            if (operation == nullptr) continue;
            Flow flow = Execute(operation, frame);
            if (flow == Flow::Return || flow == Flow::Discard) return;
            if (flow == Flow::Taken) {
                next = block->Branch();
                if (next == nullptr) throw IrEvaluationError("branch taken in a block without branch successor");
                // Operations after a taken branch are not executed.
                break;
            }
        }
        // The phis of the next block are filled while the block being left is still known. Without
        // a successor the function simply ends, with no return value unless one was set.
        if (next != nullptr) EnterBlock(block, next, frame);
        block = next;
    }
}

// Fetches an operand without judging it: unwritten registers and Undefined operands come back
// marked and 64-bit values stay whole. Unwritten locals and unset arguments throw at once.
IrEvaluator::Value IrEvaluator::ReadValue(const Operand* operand, const Frame& frame) const {
    if (operand == nullptr) throw IrEvaluationError("null source");
    switch (operand->Type()) {
    case OperandType::Constant: return {static_cast<uint32_t>(operand->Value())};
    case OperandType::ConstantBuffer: {
        auto it = Memory.ConstantBufferSlots.find(operand->GetCbufSlot());
        if (it == Memory.ConstantBufferSlots.end()) {
            throw IrUndefinedBehavior("constant buffer slot " + std::to_string(operand->GetCbufSlot()) + " unbound");
        }
        // The operand's offset counts 32-bit words, so offset 3 reads from byte 12.
        return {IrMemory::ReadWord(it->second, static_cast<uint64_t>(operand->GetCbufOffset()) * 4)};
    }
    case OperandType::Register: {
        Register reg = operand->GetRegister();
        // General register 255 reads as 0 and predicate 7 as true, whatever Registers holds; Write
        // ignores both to match.
        if (reg.Type == RegisterType::Gpr && reg.Index == 255) return {0};
        if (reg.Type == RegisterType::Predicate && reg.Index == 7) return {True};
        auto it = Registers.find(reg);
        if (it == Registers.end()) return {0, true};
        return {it->second};
    }
    case OperandType::LocalVariable: {
        auto it = frame.Locals.find(operand);
        if (it == frame.Locals.end()) throw IrUndefinedBehavior("read of an unwritten local");
        return it->second;
    }
    case OperandType::Argument: {
        size_t index = static_cast<size_t>(operand->Value());
        // The sign is tested on the original value since the cast turns a negative index into a
        // huge one. The test for an empty entry comes last, once the index is known to be in
        // range.
        if (operand->Value() < 0 || index >= frame.Arguments.size() || !frame.Arguments[index]) {
            throw IrUndefinedBehavior("read of unset argument " + std::to_string(operand->Value()));
        }
        return *frame.Arguments[index];
    }
    case OperandType::Undefined: return {0, true};
    case OperandType::Label: break;
    }
    throw IrEvaluationError("a label is not a value");
}

// The strict form of ReadValue for operations that compute with the value: undefined and 64-bit
// values are refused. Code that merely passes a value along calls ReadValue instead.
uint32_t IrEvaluator::Read(const Operand* operand, const Frame& frame) const {
    Value value = ReadValue(operand, frame);
    if (value.Undefined) {
        std::string what = operand->Type() == OperandType::Register
                               ? "unwritten register " + Common::ToString(operand->GetRegister().Type) +
                                     std::to_string(operand->GetRegister().Index)
                               : "an undefined value";
        throw IrUndefinedBehavior("use of " + what);
    }
    if (value.Wide) throw IrEvaluationError("a 64-bit value used where 32 bits belong");
    return static_cast<uint32_t>(value.Bits);
}

void IrEvaluator::Write(const Operand* operand, Value value, Frame& frame) {
    // An operation whose result is not wanted has no destination, and dropping the value is then
    // correct.
    if (operand == nullptr) return;
    switch (operand->Type()) {
    case OperandType::Register: {
        Register reg = operand->GetRegister();
        if ((reg.Type == RegisterType::Gpr && reg.Index == 255) ||
            (reg.Type == RegisterType::Predicate && reg.Index == 7)) {
            return;
        }
        if (value.Wide) throw IrEvaluationError("a 64-bit value written to a 32-bit register");
        if (value.Undefined) {
            // Forgetting the register makes later reads undefined again; leaving the old entry
            // would let a stale number pass as the result.
            Registers.erase(reg);
        } else {
            Registers[reg] = static_cast<uint32_t>(value.Bits);
        }
        return;
    }
    case OperandType::LocalVariable: frame.Locals[operand] = value; return;
    case OperandType::Argument: {
        if (operand->Value() < 0) throw IrEvaluationError("negative argument index");
        size_t index = static_cast<size_t>(operand->Value());
        // Indices below the input count are the caller's values and read-only; the next index up
        // is the first output.
        if (index < static_cast<size_t>(frame.InArgumentsCount)) {
            throw IrEvaluationError("write to input argument " + std::to_string(index));
        }
        // Outputs appear when first written, in any order. Entries skipped by the resize stay
        // empty, and Call reports those still empty at the end.
        if (index >= frame.Arguments.size()) frame.Arguments.resize(index + 1);
        frame.Arguments[index] = value;
        return;
    }
    default: throw IrEvaluationError("destination is not writable: " + Common::ToString(operand->Type()));
    }
}

// Source 0 usually picks the memory and the remaining sources the place in it, with a layout that
// depends on the storage kind. A source count that does not fit breaks out of the switch to the
// throw at the end.
uint32_t IrEvaluator::Load(const Operation* op, const Frame& frame) {
    std::vector<uint32_t> s;
    for (const Operand* source : op->Sources()) {
        s.push_back(Read(source, frame));
    }
    // Finds the memory bound under the number in source 0. It returns a reference, so no contents
    // are copied, and an unbound number throws rather than creating an empty memory.
    auto memoryOf = [&](std::unordered_map<int32_t, std::vector<uint8_t>>& memories) -> std::vector<uint8_t>& {
        auto it = memories.find(Signed(s.at(0)));
        if (it == memories.end()) throw IrUndefinedBehavior("memory " + std::to_string(Signed(s.at(0))) + " unbound");
        return it->second;
    };
    switch (op->StorageKind()) {
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory: {
        if (s.size() != 2) break;
        auto& memory = memoryOf(op->StorageKind() == StorageKind::LocalMemory ? Memory.Local : Memory.Shared);
        // The word index is widened before scaling: 0x40000000 * 4 would wrap to 0 in 32 bits and
        // read the wrong word instead of failing.
        return IrMemory::ReadWord(memory, uint64_t{s[1]} * 4);
    }
    case StorageKind::StorageBuffer: {
        // The three-source form has a field index in the middle, of which only 0 is accepted. The
        // word index comes last in both forms, hence s.back() below.
        if (s.size() == 3 && s[1] != 0) break;
        if (s.size() != 2 && s.size() != 3) break;
        return IrMemory::ReadWord(memoryOf(Memory.Storage), uint64_t{s.back()} * 4);
    }
    case StorageKind::ConstantBuffer: {
        // A value registered for the exact list of sources wins over the buffer bytes. Otherwise
        // the sources are binding, field 0, vector index and component: vector 2, component 3
        // reads at 2 * 16 + 3 * 4 = byte 44.
        auto field = Memory.ConstantBufferFields.find(std::vector<int32_t>(s.begin(), s.end()));
        if (field != Memory.ConstantBufferFields.end()) return field->second;
        if (s.size() != 4 || s[1] != 0 || s[3] > 3) break;
        return IrMemory::ReadWord(memoryOf(Memory.ConstantBuffers), uint64_t{s[2]} * 16 + s[3] * 4);
    }
    case StorageKind::GlobalMemory:
    case StorageKind::GlobalMemoryS8:
    case StorageKind::GlobalMemoryU8:
    case StorageKind::GlobalMemoryS16:
    case StorageKind::GlobalMemoryU16: {
        if (s.size() != 2) break;
        // Source 0 holds the low half of the byte address and source 1 the high half, so 0x10 and
        // 1 make 0x100000010. No scaling applies here.
        uint64_t address = uint64_t{s[1]} << 32 | s[0];
        switch (op->StorageKind()) {
        case StorageKind::GlobalMemoryS8:
            // The cast through int8_t extends the sign: byte 0x80 loads as 0xFFFFFF80, while the
            // unsigned kind gives 0x80.
            return static_cast<uint32_t>(static_cast<int8_t>(IrMemory::ReadWord(Memory.Global, address, 1)));
        case StorageKind::GlobalMemoryU8: return IrMemory::ReadWord(Memory.Global, address, 1);
        case StorageKind::GlobalMemoryS16:
            return static_cast<uint32_t>(static_cast<int16_t>(IrMemory::ReadWord(Memory.Global, address, 2)));
        case StorageKind::GlobalMemoryU16: return IrMemory::ReadWord(Memory.Global, address, 2);
        default: return IrMemory::ReadWord(Memory.Global, address);
        }
    }
    case StorageKind::Input:
    case StorageKind::InputPerPatch:
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: {
        // The full source list is the key, the same that Store builds from its sources without the
        // value, so an output can be read back. Per-patch kinds share the maps of the plain ones.
        std::vector<int32_t> key(s.begin(), s.end());
        bool input = op->StorageKind() == StorageKind::Input || op->StorageKind() == StorageKind::InputPerPatch;
        auto& map = input ? Memory.Inputs : Memory.Outputs;
        auto it = map.find(key);
        if (it == map.end()) throw IrUndefinedBehavior("read of an unset input or output");
        return it->second;
    }
    default: break;
    }
    throw IrEvaluationError("unsupported load of " + Common::ToString(op->StorageKind()) + " with " +
                            std::to_string(s.size()) + " sources");
}

// Mirrors Load with the value to store as the last source, so each form has one source more than
// its load.
void IrEvaluator::Store(const Operation* op, const Frame& frame) {
    std::vector<uint32_t> s;
    for (const Operand* source : op->Sources()) {
        s.push_back(Read(source, frame));
    }
    auto memoryOf = [&](std::unordered_map<int32_t, std::vector<uint8_t>>& memories) -> std::vector<uint8_t>& {
        auto it = memories.find(Signed(s.at(0)));
        if (it == memories.end()) throw IrUndefinedBehavior("memory " + std::to_string(Signed(s.at(0))) + " unbound");
        return it->second;
    };
    switch (op->StorageKind()) {
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory:
        if (s.size() != 3) break;
        IrMemory::WriteWord(memoryOf(op->StorageKind() == StorageKind::LocalMemory ? Memory.Local : Memory.Shared),
                            uint64_t{s[1]} * 4, s[2]);
        return;
    case StorageKind::SharedMemory8:
    case StorageKind::SharedMemory16:
        if (s.size() != 3) break;
        // The 8- and 16-bit kinds take a byte offset as it is, unlike the word kinds above, which
        // multiply an index by 4.
        IrMemory::WriteWord(memoryOf(Memory.Shared), s[1], s[2],
                            op->StorageKind() == StorageKind::SharedMemory8 ? 1 : 2);
        return;
    case StorageKind::StorageBuffer:
        // Accepts binding, index, value or binding, field 0, index, value. The index is second
        // from the end in both.
        if ((s.size() == 4 && s[1] != 0) || (s.size() != 3 && s.size() != 4)) break;
        IrMemory::WriteWord(memoryOf(Memory.Storage), uint64_t{s[s.size() - 2]} * 4, s.back());
        return;
    case StorageKind::GlobalMemory:
    case StorageKind::GlobalMemoryS8:
    case StorageKind::GlobalMemoryU8:
    case StorageKind::GlobalMemoryS16:
    case StorageKind::GlobalMemoryU16: {
        if (s.size() != 3) break;
        uint64_t address = uint64_t{s[1]} << 32 | s[0];
        StorageKind kind = op->StorageKind();
        // Only the width matters when storing; signed and unsigned kinds write the same low bytes.
        int size = kind == StorageKind::GlobalMemory                                              ? 4
                   : (kind == StorageKind::GlobalMemoryS8 || kind == StorageKind::GlobalMemoryU8) ? 1
                                                                                                  : 2;
        IrMemory::WriteWord(Memory.Global, address, s[2], size);
        return;
    }
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: {
        // At least one source must remain as the key once the value is taken off the end.
        if (s.size() < 2) break;
        std::vector<int32_t> key(s.begin(), s.end() - 1);
        Memory.Outputs[key] = s.back();
        return;
    }
    default: break;
    }
    throw IrEvaluationError("unsupported store to " + Common::ToString(op->StorageKind()) + " with " +
                            std::to_string(s.size()) + " sources");
}

// Selects the atomics that Atomic handles. Those on local or shared memory go on to the switches
// in Execute.
bool IrEvaluator::IsBufferAtomic(const Operation* op) {
    return InstructionExtensions::IsAtomic(op->Inst()) &&
           (op->StorageKind() == StorageKind::StorageBuffer || op->StorageKind() == StorageKind::GlobalMemory);
}

// Performs the read, the change and the write of a buffer atomic and returns the word from before
// the change. The address part is decoded first, so both storage kinds share the arithmetic.
uint32_t IrEvaluator::Atomic(const Operation* op, const Frame& frame) {
    std::vector<uint32_t> s;
    for (const Operand* source : op->Sources()) {
        s.push_back(Read(source, frame));
    }
    bool cas = op->Inst() == Instruction::AtomicCompareAndSwap;
    // Compare-and-swap carries the expected value and then the new one; the other atomics carry a
    // single operand.
    size_t operands = cas ? 2 : 1;
    std::vector<uint8_t>* memory;
    uint64_t offset;
    if (op->StorageKind() == StorageKind::StorageBuffer) {
        // Binding, field 0 and word index come before the operands, which makes four sources, or
        // five for compare-and-swap.
        if (s.size() != 3 + operands || s[1] != 0) throw IrEvaluationError("malformed storage-buffer atomic");
        auto it = Memory.Storage.find(Signed(s[0]));
        if (it == Memory.Storage.end())
            throw IrUndefinedBehavior("memory " + std::to_string(Signed(s[0])) + " unbound");
        memory = &it->second;
        offset = uint64_t{s[2]} * 4;
    } else {
        if (s.size() != 2 + operands) throw IrEvaluationError("malformed global-memory atomic");
        memory = &Memory.Global;
        // Global memory is addressed in bytes, low half first, so the address is not multiplied by
        // 4 as the storage-buffer index is.
        offset = uint64_t{s[1]} << 32 | s[0];
    }

    // One invocation: nothing else changes the word between the read and the write.
    uint32_t old = IrMemory::ReadWord(*memory, offset);
    uint32_t value = s.back();
    uint32_t stored;
    switch (op->Inst()) {
    case Instruction::AtomicAdd: stored = old + value; break;
    case Instruction::AtomicAnd: stored = old & value; break;
    case Instruction::AtomicOr: stored = old | value; break;
    case Instruction::AtomicXor: stored = old ^ value; break;
    case Instruction::AtomicSwap: stored = value; break;
    // Signed and unsigned minimum differ once the top bit is set: of 0xFFFFFFFF and 1 the signed
    // form keeps 0xFFFFFFFF (-1), the unsigned one 1.
    case Instruction::AtomicMinS32: stored = static_cast<uint32_t>(std::min(Signed(old), Signed(value))); break;
    case Instruction::AtomicMaxS32: stored = static_cast<uint32_t>(std::max(Signed(old), Signed(value))); break;
    case Instruction::AtomicMinU32: stored = std::min(old, value); break;
    case Instruction::AtomicMaxU32: stored = std::max(old, value); break;
    // The expected value sits just before the new one. On a mismatch the old word is written back,
    // which leaves memory unchanged.
    case Instruction::AtomicCompareAndSwap: stored = old == s[s.size() - 2] ? value : old; break;
    default: throw IrEvaluationError("unsupported atomic " + Name(op->Inst()));
    }
    IrMemory::WriteWord(*memory, offset, stored);
    return old;
}

// Source 0 is the number of the function and the rest are its arguments. Destination 0 takes the
// return value, destination 1 the first output argument, and so on.
void IrEvaluator::ExecuteCall(const Operation* op, Frame& frame) {
    const Operand* target = op->GetSource(0);
    if (target->Type() != OperandType::Constant) throw IrEvaluationError("call target is not a constant");
    std::vector<Value> arguments;
    for (int i = 1; i < op->SourcesCount(); i++) {
        // Undefined arguments are passed with their mark, so they cause an error only if the
        // callee uses them.
        arguments.push_back(ReadValue(op->GetSource(i), frame));
    }
    CallResult result = Call(target->Value(), arguments, frame.Depth + 1);
    // A discard in the callee ends the caller as well. The flag is copied to this frame, from
    // which Execute returns Flow::Discard, and no destinations are written.
    if (result.Discarded) {
        frame.Discarded = true;
        return;
    }
    for (int i = 0; i < op->DestsCount(); i++) {
        const Operand* dest = op->GetDest(i);
        if (dest == nullptr) continue;
        if (i == 0) {
            // A missing return value matters only when there is a destination for it.
            if (!result.ReturnValue) throw IrUndefinedBehavior("call result used but the function returned no value");
            Write(dest, *result.ReturnValue, frame);
        } else {
            size_t k = static_cast<size_t>(i - 1);
            if (k >= result.OutArguments.size()) throw IrUndefinedBehavior("call output beyond the callee's outputs");
            Write(dest, result.OutArguments[k], frame);
        }
    }
}

// With IntegerConditions set, a non-zero word is true, so 2 counts as true; otherwise 2 is
// reported as undefined behaviour.
bool IrEvaluator::Condition(uint32_t value, const char* what) const {
    if (IntegerConditions) return value != 0;
    return AsCondition(value, what);
}

// Returns false, having read nothing, when IrFloat does not handle the instruction, so that
// Execute can try its own cases.
bool IrEvaluator::ExecuteFloat(const Operation* op, Frame& frame) {
    if (!IrFloat::Handles(op->Inst())) return false;
    std::vector<IrFloat::Word> sources;
    for (const Operand* source : op->Sources()) {
        // Read would reject 64-bit operands, so the value comes from ReadValue and Read is called
        // just to raise its error for an undefined one.
        Value value = ReadValue(source, frame);
        if (value.Undefined) Read(source, frame); // reports the use
        sources.push_back({value.Bits, value.Wide});
    }
    IrFloat::Word result = IrFloat::Evaluate(op->Inst(), op->Index(), sources);
    Write(op->Dest(), Value{result.Bits, false, result.Wide}, frame);
    return true;
}

// Executes one operation and tells the walk how to go on. Buffer atomics are tried first, then
// IrFloat, then the operations with control flow or special handling of operands, and last those
// that compute one 32-bit result.
IrEvaluator::Flow IrEvaluator::Execute(const Operation* op, Frame& frame) {
    Step();
    // This must come before the switch, whose compare-and-swap case accepts local and shared
    // memory only.
    if (IsBufferAtomic(op)) {
        uint32_t old = Atomic(op, frame);
        if (op->Dest() != nullptr) Write(op->Dest(), Value{old}, frame);
        return Flow::Continue;
    }
    Instruction inst = op->Inst();
    // These read or write when called, not here, so a source that an operation does not look at
    // may be undefined without an error.
    auto src = [&](int i) { return Read(op->GetSource(i), frame); };
    auto set = [&](uint32_t value) { Write(op->Dest(), Value{value}, frame); };
    auto cond = [&](int i, const char* what) { return Condition(src(i), what); };
    if (ExecuteFloat(op, frame)) return Flow::Continue;

    switch (inst) {
    case Instruction::Comment:
    case Instruction::MarkLabel:
    case Instruction::Barrier:
    case Instruction::MemoryBarrier:
    case Instruction::GroupMemoryBarrier: return Flow::Continue;
    case Instruction::Branch: return Flow::Taken;
    case Instruction::BranchIfTrue: return cond(0, "branch condition") ? Flow::Taken : Flow::Continue;
    case Instruction::BranchIfFalse: return cond(0, "branch condition") ? Flow::Continue : Flow::Taken;
    case Instruction::Return:
        // The value is kept with its mark; Run or the calling function decides whether an
        // undefined result matters.
        if (op->SourcesCount() > 0) frame.ReturnValue = ReadValue(op->GetSource(0), frame);
        return Flow::Return;
    case Instruction::Discard: frame.Discarded = true; return Flow::Discard;
    case Instruction::Call: ExecuteCall(op, frame); return frame.Discarded ? Flow::Discard : Flow::Continue;
    // A copy is not a use: undefined marks and 64-bit values pass through unchanged.
    case Instruction::Copy: Write(op->Dest(), ReadValue(op->GetSource(0), frame), frame); return Flow::Continue;
    case Instruction::Load: set(Load(op, frame)); return Flow::Continue;
    case Instruction::Store: Store(op, frame); return Flow::Continue;
    case Instruction::Shuffle: {
        if (!ShuffleRead) throw IrEvaluationError("shuffle without a subgroup model");
        std::optional<uint32_t> read = ShuffleRead(src(0), src(1));
        // No value from the callback makes the result undefined, which raises an error when
        // something uses it.
        Write(op->Dest(), read ? Value{*read} : Value{0, true}, frame);
        return Flow::Continue;
    }
    case Instruction::ConditionalSelect: {
        // Only the chosen side is fetched, so the other may be undefined. Read is called on an
        // undefined choice for its exception, while ReadValue keeps a 64-bit choice whole.
        bool taken = cond(0, "select condition");
        Value chosen = ReadValue(op->GetSource(taken ? 1 : 2), frame);
        if (chosen.Undefined) Read(op->GetSource(taken ? 1 : 2), frame);
        Write(op->Dest(), chosen, frame);
        return Flow::Continue;
    }
    case Instruction::AtomicCompareAndSwap: {
        // One invocation: the exchange always sees the value it compares with.
        bool shared = op->StorageKind() == StorageKind::SharedMemory;
        // The sources are memory number, word index, expected value and new value. Other shapes
        // break out and reach the throwing default of the second switch.
        if ((!shared && op->StorageKind() != StorageKind::LocalMemory) || op->SourcesCount() != 4) break;
        auto& memories = shared ? Memory.Shared : Memory.Local;
        auto it = memories.find(Signed(src(0)));
        if (it == memories.end()) throw IrUndefinedBehavior("memory " + std::to_string(Signed(src(0))) + " unbound");
        uint64_t offset = uint64_t{src(1)} * 4;
        uint32_t old = IrMemory::ReadWord(it->second, offset);
        // The destination receives the old word whether or not the exchange took place, so the
        // program can compare to learn which.
        if (old == src(2)) IrMemory::WriteWord(it->second, offset, src(3));
        set(old);
        return Flow::Continue;
    }
    default: break;
    }

    // From here on each case sets result or throws, and one write at the end stores it.
    uint32_t result;
    switch (inst) {
    // Subtracting from an unsigned 0 avoids signed overflow: 0x80000000 has no positive
    // counterpart and comes back as itself.
    case Instruction::Absolute: result = Signed(src(0)) < 0 ? 0u - src(0) : src(0); break;
    case Instruction::Negate: result = 0u - src(0); break;
    case Instruction::Add: result = src(0) + src(1); break;
    case Instruction::Subtract: result = src(0) - src(1); break;
    case Instruction::Multiply: result = src(0) * src(1); break;
    case Instruction::MultiplyHighS32:
        // The product is formed in 64 bits and its upper half kept: -1 times 1 gives 0xFFFFFFFF
        // here, while the unsigned version gives 0.
        result = static_cast<uint32_t>(static_cast<uint64_t>(int64_t{Signed(src(0))} * Signed(src(1))) >> 32);
        break;
    case Instruction::MultiplyHighU32: result = static_cast<uint32_t>(uint64_t{src(0)} * src(1) >> 32); break;
    case Instruction::BitwiseAnd: result = src(0) & src(1); break;
    case Instruction::BitwiseOr: result = src(0) | src(1); break;
    case Instruction::BitwiseExclusiveOr: result = src(0) ^ src(1); break;
    case Instruction::BitwiseNot: result = ~src(0); break;
    // A single & makes both operands pass the boolean check; && would skip the second when the
    // first is false.
    case Instruction::LogicalAnd: result = Bool(cond(0, "logical operand") & cond(1, "logical operand")); break;
    case Instruction::LogicalOr: result = Bool(cond(0, "logical operand") | cond(1, "logical operand")); break;
    case Instruction::LogicalExclusiveOr:
        result = Bool(cond(0, "logical operand") != cond(1, "logical operand"));
        break;
    case Instruction::LogicalNot: result = Bool(!cond(0, "logical operand")); break;
    case Instruction::ShiftLeft:
    case Instruction::ShiftRightS32:
    case Instruction::ShiftRightU32: result = Shift(inst, src(0), src(1)); break;
    case Instruction::BitfieldExtractS32:
    case Instruction::BitfieldExtractU32: {
        uint32_t value = src(0), offset = src(1), bits = src(2);
        CheckField(offset, bits);
        // An empty field has no sign bit, and bits - 1 would wrap to an invalid shift amount
        // below.
        if (bits == 0) {
            result = 0;
        } else {
            uint32_t field = (value >> offset) & FieldMask(bits);
            // Value 0xF0 at offset 4 with 4 bits gives the field 0xF. Its top bit is set, so the
            // signed form fills the upper bits to 0xFFFFFFFF and the unsigned one stays 0xF.
            bool negative = inst == Instruction::BitfieldExtractS32 && (field >> (bits - 1)) != 0;
            result = negative ? field | ~FieldMask(bits) : field;
        }
        break;
    }
    case Instruction::BitfieldInsert: {
        uint32_t base = src(0), insert = src(1), offset = src(2), bits = src(3);
        CheckField(offset, bits);
        // Offset 32 is allowed with 0 bits, and shifting by it would be undefined; the zero mask
        // here and the & 31 below cover that case. Inserting 0 into 0xFFFFFFFF at offset 8 with 8
        // bits gives 0xFFFF00FF.
        uint32_t mask = bits == 0 ? 0 : FieldMask(bits) << offset;
        result = (base & ~mask) | ((insert << (offset & 31)) & mask);
        break;
    }
    case Instruction::BitfieldReverse: {
        uint32_t value = src(0);
        result = 0;
        for (int i = 0; i < 32; i++) {
            // Bit 0 moves to 31, bit 1 to 30: the value 1 becomes 0x80000000.
            result |= ((value >> i) & 1u) << (31 - i);
        }
        break;
    }
    case Instruction::BitCount: result = static_cast<uint32_t>(std::popcount(src(0))); break;
    case Instruction::FindLSB: {
        uint32_t value = src(0);
        // Zero is a separate case because countr_zero would return 32, while the IR result for no
        // set bit is all ones.
        result = value == 0 ? True : static_cast<uint32_t>(std::countr_zero(value));
        break;
    }
    case Instruction::FindMSBS32: result = FindMsbSigned(src(0)); break;
    case Instruction::FindMSBU32: {
        uint32_t value = src(0);
        result = value == 0 ? True : static_cast<uint32_t>(31 - std::countl_zero(value));
        break;
    }
    case Instruction::CompareEqual: result = Bool(src(0) == src(1)); break;
    case Instruction::CompareNotEqual: result = Bool(src(0) != src(1)); break;
    // Names without U32 compare as signed: 0xFFFFFFFF is less than 1 here and greater than 1 in
    // the U32 forms.
    case Instruction::CompareGreater: result = Bool(Signed(src(0)) > Signed(src(1))); break;
    case Instruction::CompareGreaterOrEqual: result = Bool(Signed(src(0)) >= Signed(src(1))); break;
    case Instruction::CompareLess: result = Bool(Signed(src(0)) < Signed(src(1))); break;
    case Instruction::CompareLessOrEqual: result = Bool(Signed(src(0)) <= Signed(src(1))); break;
    case Instruction::CompareGreaterU32: result = Bool(src(0) > src(1)); break;
    case Instruction::CompareGreaterOrEqualU32: result = Bool(src(0) >= src(1)); break;
    case Instruction::CompareLessU32: result = Bool(src(0) < src(1)); break;
    case Instruction::CompareLessOrEqualU32: result = Bool(src(0) <= src(1)); break;

    case Instruction::Minimum: result = static_cast<uint32_t>(std::min(Signed(src(0)), Signed(src(1)))); break;
    case Instruction::Maximum: result = static_cast<uint32_t>(std::max(Signed(src(0)), Signed(src(1)))); break;
    case Instruction::MinimumU32: result = std::min(src(0), src(1)); break;
    case Instruction::MaximumU32: result = std::max(src(0), src(1)); break;
    case Instruction::Clamp: {
        int32_t value = Signed(src(0)), low = Signed(src(1)), high = Signed(src(2));
        // std::clamp is itself undefined when the lower bound exceeds the upper, so this is ruled
        // out before the call.
        if (low > high) throw IrUndefinedBehavior("clamp with minimum above maximum");
        result = static_cast<uint32_t>(std::clamp(value, low, high));
        break;
    }
    case Instruction::ClampU32: {
        uint32_t value = src(0), low = src(1), high = src(2);
        if (low > high) throw IrUndefinedBehavior("clamp with minimum above maximum");
        result = std::clamp(value, low, high);
        break;
    }
    // Shapes that the first switch declined arrive here too, along with instructions that have no
    // case.
    default: throw IrEvaluationError("operation not evaluated yet: " + Name(inst));
    }
    set(result);
    return Flow::Continue;
}

} // namespace Ferrow::Tests
