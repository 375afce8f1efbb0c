/*
 * Lets a test run a program before and after structuring and compare what it did. Both
 * interpreters evaluate operations through one shared function and write to a machine state
 * supplied by the caller, so a difference in traces comes from control flow or value flow and not
 * from arithmetic. The block interpreter follows edges and resolves phis, while the tree
 * interpreter recurses through nested blocks and uses exceptions for jumps. Each run needs a state
 * of its own with the same inputs, since memory and trace are left filled afterwards.
 */
#pragma once
// Two interpreters over the small instruction subset the structuring tests use: one runs the IR
// blocks (phis included), one runs the structured tree. Both record every local-memory store as
// a trace entry, so equal traces mean equal observable behaviour.
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Tests {

struct TraceEntry {
    int32_t Index;
    int32_t Value;
    bool operator==(const TraceEntry&) const = default;
    // GoogleTest finds this function by its name and prints entries as index:value when two traces
    // differ.
    friend void PrintTo(const TraceEntry& entry, std::ostream* os) { *os << entry.Index << ":" << entry.Value; }
};

struct MachineState {
    // Input word i is read by Load(Input, _, i).
    std::vector<int32_t> Inputs;
    // Reading an index that was never stored creates it with the value 0.
    std::map<int32_t, int32_t> LocalMemory;
    std::vector<TraceEntry> Trace;
    // The number of stores allowed in one run. Both runs need the same limit, or an endless loop
    // would give traces of different length.
    size_t TraceLimit = 48;
};

// Thrown when the trace is full: runs that loop forever are cut at the same point in both.
struct TraceFull {};

// True is -1, all bits set, and false is 0. Conditions test against 0, so other nonzero values
// count as true as well.
inline int32_t Truth(bool value) { return value ? -1 : 0; }

constexpr size_t MaxSources = 4;

// Evaluates the sources from left to right into a fixed array and returns how many there were. The
// callback supplies the evaluation, which lets both interpreters share this despite their
// different node types.
template <class Range, class Value>
size_t Gather(const Range& range, std::array<int32_t, MaxSources>& values, Value value) {
    size_t count = 0;
    for (auto* source : range) {
        // Checked before the write, so a fifth source is reported and does not run past the array.
        if (count == MaxSources) throw std::logic_error("too many sources for the interpreters");
        values[count++] = value(source);
    }
    return count;
}

// The value of one operation on plain integers; sources already evaluated.
inline int32_t Evaluate(Graphics::Shader::IntermediateRepresentation::Instruction inst,
                        Graphics::Shader::IntermediateRepresentation::StorageKind kind, std::span<const int32_t> s,
                        MachineState& state) {
    using Graphics::Shader::IntermediateRepresentation::Instruction;
    using Graphics::Shader::IntermediateRepresentation::StorageKind;
    auto at = [&](size_t i) {
        // An operation with too few sources fails with a message instead of reading outside the
        // span.
        if (i >= s.size()) throw std::logic_error("missing source");
        return s[i];
    };
    // Arithmetic goes through unsigned values because it wraps there, while overflow of a signed
    // integer is undefined in C++.
    auto u = [&](size_t i) { return static_cast<uint32_t>(at(i)); };
    switch (inst) {
    case Instruction::Copy: return at(0);
    case Instruction::Add: return static_cast<int32_t>(u(0) + u(1));
    case Instruction::Subtract: return static_cast<int32_t>(u(0) - u(1));
    case Instruction::BitwiseExclusiveOr: return at(0) ^ at(1);
    case Instruction::Negate: return static_cast<int32_t>(0u - u(0));
    case Instruction::BitfieldExtractU32:
        // Source 1 is the offset and source 2 the width: 240 with offset 4 and width 4 gives 240
        // >> 4 = 15, masked with 15. Both shift amounts are limited to 31, as shifting a 32-bit
        // value by 32 or more is undefined.
        return static_cast<int32_t>((u(0) >> (u(1) & 31)) & ((1u << (u(2) & 31)) - 1));
    case Instruction::CompareNotEqual: return Truth(at(0) != at(1));
    case Instruction::CompareEqual: return Truth(at(0) == at(1));
    // Logical operations look only at whether a source is nonzero and return -1 or 0, so !5 is 0,
    // not a bitwise complement.
    case Instruction::LogicalNot: return Truth(at(0) == 0);
    case Instruction::LogicalAnd: return Truth(at(0) != 0 && at(1) != 0);
    case Instruction::LogicalOr: return Truth(at(0) != 0 || at(1) != 0);
    case Instruction::LogicalExclusiveOr: return Truth((at(0) != 0) != (at(1) != 0));
    case Instruction::Load:
        // Source 1 holds the index here and in the other memory accesses; source 0 is not read. An
        // input index outside the vector throws.
        if (kind == StorageKind::Input) return state.Inputs.at(static_cast<size_t>(at(1)));
        if (kind == StorageKind::LocalMemory) return state.LocalMemory[at(1)];
        break;
    case Instruction::Store:
        if (kind == StorageKind::LocalMemory) {
            // The limit is tested before anything is written, so the store that exceeds it changes
            // neither memory nor trace.
            if (state.Trace.size() >= state.TraceLimit) throw TraceFull{};
            state.LocalMemory[at(1)] = at(2);
            state.Trace.push_back({at(1), at(2)});
            return 0;
        }
        break;
    default: break;
    }
    // Reached by unknown instructions and also by loads and stores of other storage kinds, which
    // leave the switch through their break.
    throw std::logic_error("the interpreters do not know " + Common::ToString(inst));
}

// Runs IR blocks from the first; phis read the values of the edge they are entered by.
class CfgInterpreter {
public:
    explicit CfgInterpreter(MachineState& state) : state_(state) {}

    void Run(const std::vector<Graphics::Shader::IntermediateRepresentation::BasicBlock*>& blocks) {
        using namespace Graphics::Shader::IntermediateRepresentation;
        // Stays null for the first block, which is entered by no edge.
        BasicBlock* previous = nullptr;
        BasicBlock* block = blocks.at(0);
        try {
            while (block != nullptr) {
                BasicBlock* next = RunBlock(block, previous);
                previous = block;
                block = next;
            }
        } catch (const TraceFull&) {}
    }

private:
    int32_t Value(Graphics::Shader::IntermediateRepresentation::Operand* operand) {
        using Graphics::Shader::IntermediateRepresentation::OperandType;
        if (operand->Type() == OperandType::Constant) return operand->Value();
        if (operand->Type() != OperandType::LocalVariable) throw std::logic_error("unexpected operand kind");
        // A local that was never assigned reads as 0 here and is entered into the map.
        return values_[operand];
    }

    Graphics::Shader::IntermediateRepresentation::BasicBlock* RunBlock(
        Graphics::Shader::IntermediateRepresentation::BasicBlock* block,
        Graphics::Shader::IntermediateRepresentation::BasicBlock* previous) {
        using namespace Graphics::Shader::IntermediateRepresentation;
        // Phis of a block all read before any of them writes.
        // A source names the block where its value was found: the predecessor or the nearest of
        // its dominators.
        std::vector<std::pair<Operand*, int32_t>> phiValues;
        for (INode* node : block->Operations()) {
            PhiNode* phi = AsPhi(node);
            if (phi == nullptr || previous == nullptr) continue;
            // Starts at the predecessor and climbs its dominators until a source names the block.
            // If the value was found two dominators up, the first two rounds match nothing and the
            // third takes it.
            for (BasicBlock* from = previous;; from = from->ImmediateDominator()) {
                const PhiNode::PhiSource* match = nullptr;
                for (const PhiNode::PhiSource& source : phi->Sources()) {
                    if (source.Block == from) match = &source;
                }
                if (match != nullptr) {
                    phiValues.emplace_back(phi->Dest(), Value(match->Operand));
                    break;
                }
                // The root of the dominator tree may point to itself or to nothing; without
                // testing for both the climb would not end.
                if (from->ImmediateDominator() == from || from->ImmediateDominator() == nullptr) {
                    throw std::logic_error("a phi has no source for the edge it is entered by");
                }
            }
        }
        // Written only after all phis have been read. With a = phi(b) and b = phi(a) on the same
        // edge, writing at once would give both the same value instead of swapping them.
        for (auto& [dest, value] : phiValues) values_[dest] = value;

        for (INode* node : block->Operations()) {
            Operation* operation = AsOperation(node);
            if (operation == nullptr) continue;
            switch (operation->Inst()) {
            // A branch leaves the block at once, so operations after it are not run.
            case Instruction::Branch: return block->Branch();
            case Instruction::BranchIfTrue:
                // A conditional branch that is not taken goes to the next block. BranchIfFalse
                // below reverses the test but keeps the two targets.
                return Value(operation->GetSource(0)) != 0 ? block->Branch() : block->Next();
            case Instruction::BranchIfFalse:
                return Value(operation->GetSource(0)) == 0 ? block->Branch() : block->Next();
            case Instruction::Return: return nullptr;
            case Instruction::MarkLabel: continue;
            default: break;
            }
            std::array<int32_t, MaxSources> sources{};
            size_t count = Gather(operation->Sources(), sources, [&](Operand* source) { return Value(source); });
            int32_t result = Evaluate(operation->Inst(), operation->StorageKind(), {sources.data(), count}, state_);
            // A store has no result to keep; its effect is already in the state.
            if (operation->Dest() != nullptr) values_[operation->Dest()] = result;
        }
        // A block without a branch or return falls through, and a null next block ends the run.
        return block->Next();
    }

    MachineState& state_;
    std::unordered_map<Graphics::Shader::IntermediateRepresentation::Operand*, int32_t> values_;
};

// Runs a structured function's main block. Any branch left in the tree fails the run.
class AstInterpreter {
public:
    explicit AstInterpreter(MachineState& state) : state_(state) {}

    void Run(Graphics::Shader::StructuredIr::AstBlock* mainBlock) {
        try {
            RunBlock(mainBlock);
        } catch (const TraceFull&) {
        } catch (const Signal& signal) {
            // A return unwinds to this point from any depth and ends the run. A break or continue
            // that gets here had no loop around it, which means the tree is malformed.
            if (signal.kind != Signal::Return) throw std::logic_error("break or continue outside a loop");
        }
    }

private:
    // Nonzero, so an unset local used as a condition counts as true.
    static constexpr int32_t UnsetValue = 0x5EADBEEF;

    // Thrown to leave nested blocks: a break inside two ifs unwinds both calls of RunBlock before
    // the loop catches it.
    struct Signal {
        enum Kind { Break, Continue, Return } kind;
    };

    int32_t Eval(Graphics::Shader::StructuredIr::IAstNode* node) {
        using namespace Graphics::Shader::StructuredIr;
        using Graphics::Shader::IntermediateRepresentation::OperandType;
        if (AstOperand* operand = AsOperand(node)) {
            if (operand->Type() == OperandType::Constant) return operand->Value();
            if (operand->Type() != OperandType::LocalVariable) throw std::logic_error("unexpected operand kind");
            auto found = locals_.find(operand);
            // Goto elimination may test a value on a path where it was never set, in a condition
            // that another term already decides; a value that matters shows in the trace.
            if (found == locals_.end()) return UnsetValue;
            return found->second;
        }
        AstOperation* operation = AsOperation(node);
        if (operation == nullptr) throw std::logic_error("a statement used as a value");
        std::array<int32_t, MaxSources> sources{};
        // Every source is evaluated, so LogicalAnd and LogicalOr don't skip their second term even
        // when the first one decides. That is why unset locals can be read at all.
        size_t count = Gather(operation->Sources(), sources, [&](IAstNode* source) { return Eval(source); });
        return Evaluate(operation->Inst(), operation->StorageKind(), {sources.data(), count}, state_);
    }

    void RunBlock(Graphics::Shader::StructuredIr::AstBlock* block) {
        using namespace Graphics::Shader::StructuredIr;
        using Graphics::Shader::IntermediateRepresentation::Instruction;
        // Each call has its own flag, so an if nested in the body can't change whether the else of
        // the outer if runs.
        bool lastIfTaken = false;
        for (IAstNode* node : *block) {
            if (AstBlock* child = AsBlock(node)) {
                switch (child->Type()) {
                case AstBlockType::If:
                    // The outcome is stored before the body runs. The body may change locals used
                    // in the condition, and the else must still follow the value from entry.
                    lastIfTaken = Eval(child->Condition()) != 0;
                    if (lastIfTaken) RunBlock(child);
                    break;
                case AstBlockType::Else:
                    if (!lastIfTaken) RunBlock(child);
                    break;
                case AstBlockType::DoWhile: RunLoop(child); break;
                default: throw std::logic_error("unexpected block type");
                }
                continue;
            }
            if (AstAssignment* assignment = AsAssignment(node)) {
                AstOperand* dest = AsOperand(assignment->Destination());
                // The source is read before the destination is written, so an assignment may use
                // its own target.
                int32_t value = Eval(assignment->Source());
                locals_[dest] = value;
                continue;
            }
            AstOperation* operation = AsOperation(node);
            // Nodes that are neither blocks, assignments nor operations, such as comments, have no
            // effect.
            if (operation == nullptr) continue;
            switch (operation->Inst()) {
            case Instruction::LoopBreak: throw Signal{Signal::Break};
            case Instruction::LoopContinue: throw Signal{Signal::Continue};
            case Instruction::Return: throw Signal{Signal::Return};
            case Instruction::Branch:
            case Instruction::BranchIfTrue:
            // Structuring must have replaced these by blocks, breaks and continues, so one that
            // remains fails the run instead of being ignored.
            case Instruction::BranchIfFalse: throw std::logic_error("a branch is left in the tree");
            // The value is dropped; a statement such as a store matters for what it does to the
            // state.
            default: Eval(operation);
            }
        }
    }

    void RunLoop(Graphics::Shader::StructuredIr::AstBlock* loop) {
        // The body runs before the first test of the condition, as in the do-while block it stands
        // for.
        do {
            try {
                RunBlock(loop);
            } catch (const Signal& signal) {
                // A break skips the condition, while a continue drops out of the handler and goes
                // on to test it.
                if (signal.kind == Signal::Break) return;
                // A return is not for the loop, so it is passed on to the enclosing loops and
                // finally to Run.
                if (signal.kind == Signal::Return) throw;
            }
        } while (Eval(loop->Condition()) != 0);
    }

    // Held by reference, so the caller reads the trace from its own object after the run.
    MachineState& state_;
    std::unordered_map<Graphics::Shader::StructuredIr::AstOperand*, int32_t> locals_;
};

} // namespace Ferrow::Tests
