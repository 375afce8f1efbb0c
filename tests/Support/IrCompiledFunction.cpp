/*
 * Turns a list of basic blocks into a flat array of steps whose operands are indices into one
 * array of 32-bit slots, then interprets that array. The constructor does the costly work once: it
 * assigns slots, translates operations and resolves block successors to step numbers. Run copies
 * the initial slots, puts the arguments in front and follows a program counter until it passes the
 * last step. Run leaves the compiled data unchanged, so one object can serve many calls.
 */
#include "Support/IrCompiledFunction.h"

#include <bit>
#include <string>
#include <unordered_map>

#include "Common/EnumNames.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {

using namespace Graphics::Shader::IntermediateRepresentation;

namespace {

// Must list the same operations as the switch in Run, apart from its default. A name added only
// here compiles and then throws when its step is reached.
bool IsKnown(Instruction inst) {
    switch (inst) {
    case Instruction::BitwiseAnd:
    case Instruction::BitwiseOr:
    case Instruction::BitwiseExclusiveOr:
    case Instruction::BitwiseNot:
    case Instruction::ShiftLeft:
    case Instruction::ShiftRightS32:
    case Instruction::ShiftRightU32:
    case Instruction::Add:
    case Instruction::Subtract:
    case Instruction::CompareEqual:
    case Instruction::CompareNotEqual:
    case Instruction::CompareLessU32:
    case Instruction::CompareGreaterU32:
    case Instruction::CompareLessOrEqualU32:
    case Instruction::CompareGreaterOrEqualU32:
    case Instruction::CompareGreaterOrEqual:
    case Instruction::ConditionalSelect:
    case Instruction::FindMSBU32:
    case Instruction::Copy:
    case Instruction::Branch:
    case Instruction::BranchIfTrue:
    case Instruction::BranchIfFalse:
    case Instruction::Return: return true;
    default: return false;
    }
}

uint32_t Bool(bool value) { return value ? 0xFFFFFFFFu : 0u; }

} // namespace

IrCompiledFunction::IrCompiledFunction(const std::vector<BasicBlock*>& blocks, int32_t inArguments,
                                       int32_t outArguments)
    : inArguments_(inArguments), outArguments_(outArguments) {
    // Slots: the arguments first, then locals and constants as met.
    initialSlots_.assign(static_cast<size_t>(inArguments + outArguments), 0);
    // Locals are told apart by operand object, constants by value, so two constant operands
    // holding 5 share one slot.
    std::unordered_map<const Operand*, int32_t> locals;
    std::unordered_map<int32_t, int32_t> constants;
    auto slotOf = [&](const Operand* operand) -> int32_t {
        switch (operand->Type()) {
        case OperandType::Argument:
            // Checked here because Run indexes the slots without a bounds check.
            if (operand->Value() < 0 || operand->Value() >= inArguments + outArguments) {
                throw IrEvaluationError("argument " + std::to_string(operand->Value()) + " out of range");
            }
            return operand->Value();
        case OperandType::Constant: {
            // The candidate index is the next free slot, and it is used only if the value is new.
            // With two inputs and one output the first constant gets slot 3.
            auto [it, added] = constants.try_emplace(operand->Value(), static_cast<int32_t>(initialSlots_.size()));
            if (added) initialSlots_.push_back(static_cast<uint32_t>(operand->Value()));
            return it->second;
        }
        case OperandType::LocalVariable: {
            auto [it, added] = locals.try_emplace(operand, static_cast<int32_t>(initialSlots_.size()));
            // A local read before it is written yields 0 here, whereas IrEvaluator throws for it.
            if (added) initialSlots_.push_back(0);
            return it->second;
        }
        default: throw IrEvaluationError("operand kind not compiled: " + Common::ToString(operand->Type()));
        }
    };

    std::unordered_map<const BasicBlock*, int32_t> starts;
    // A branch may lead to a block not yet laid out, so targets are noted by step index and filled
    // in once the start of each block is known.
    std::vector<std::pair<size_t, const BasicBlock*>> pendingTargets;
    for (const BasicBlock* block : blocks) {
        starts[block] = static_cast<int32_t>(steps_.size());
        for (INode* node : block->Operations()) {
            const Operation* operation = AsOperation(node);
            if (operation == nullptr) throw IrEvaluationError("phi nodes are not compiled");
            Instruction inst = operation->Inst();
            // Labels take up no step because jumps follow the block links, not the label operands.
            if (inst == Instruction::MarkLabel || inst == Instruction::Comment) continue;
            if (!IsKnown(inst)) throw IrEvaluationError("operation not compiled: " + Common::ToString(inst));
            Step step{inst, -1, {-1, -1, -1}, -1};
            // A branch carries its label as destination; that is no value, so Dest stays -1.
            if (operation->Dest() != nullptr && operation->Dest()->Type() != OperandType::Label) {
                step.Dest = slotOf(operation->Dest());
            }
            // Sources that are absent or labels keep -1, which is how Run recognises a Return
            // without a value.
            for (int i = 0; i < operation->SourcesCount() && i < 3; i++) {
                const Operand* source = operation->GetSource(i);
                if (source->Type() == OperandType::Label) continue;
                step.Sources[i] = slotOf(source);
            }
            if (inst == Instruction::Branch || inst == Instruction::BranchIfTrue ||
                inst == Instruction::BranchIfFalse) {
                pendingTargets.emplace_back(steps_.size(), block->Branch());
            }
            steps_.push_back(step);
        }
        // Falling off a block continues at its fall-through successor, wherever that was laid out.
        pendingTargets.emplace_back(steps_.size(), block->Next());
        // Each block ends in this extra jump, reached when no earlier branch or return left the
        // block. A block of two operations at steps 0 and 1 has it at 2, and the next block starts
        // at 3.
        steps_.push_back(Step{Instruction::Branch, -1, {-1, -1, -1}, -1});
    }
    for (auto [index, target] : pendingTargets) {
        // No successor means the index one past the last step, which ends the loop in Run. A
        // successor outside the given list makes at() throw.
        steps_[index].Target = target == nullptr ? static_cast<int32_t>(steps_.size()) : starts.at(target);
    }
}

IrCompiledFunction::Result IrCompiledFunction::Run(const std::vector<uint32_t>& arguments) const {
    // The count must match before the copy below, which would otherwise overwrite output slots or
    // leave inputs at 0.
    if (arguments.size() != static_cast<size_t>(inArguments_)) throw IrEvaluationError("wrong argument count");
    // Reused between runs of one thread: a property test runs millions of times.
    thread_local std::vector<uint32_t> s;
    s.assign(initialSlots_.begin(), initialSlots_.end());
    std::copy(arguments.begin(), arguments.end(), s.begin());
    Result result;
    size_t pc = 0;
    // Shifting a 32-bit value by 32 or more is undefined in C++ as well, so the amount is checked
    // before the shift happens.
    auto shift = [](uint32_t amount) {
        if (amount >= 32) throw IrUndefinedBehavior("shift by " + std::to_string(amount));
        return amount;
    };
    while (pc < steps_.size()) {
        // The counter moves on before the step runs, so a branch just overwrites it and an untaken
        // one needs no further work.
        const Step& st = steps_[pc++];
        // Operands are read on demand: evaluating them up front would index the slots with the -1
        // of an unused source.
        auto a = [&] { return s[static_cast<size_t>(st.Sources[0])]; };
        auto b = [&] { return s[static_cast<size_t>(st.Sources[1])]; };
        auto c = [&] { return s[static_cast<size_t>(st.Sources[2])]; };
        uint32_t value = 0;
        switch (st.Inst) {
        // Branches and Return use continue to skip the store after the switch, since they have no
        // destination slot.
        case Instruction::Branch: pc = static_cast<size_t>(st.Target); continue;
        case Instruction::BranchIfTrue:
            if (a() != 0) pc = static_cast<size_t>(st.Target);
            continue;
        case Instruction::BranchIfFalse:
            if (a() == 0) pc = static_cast<size_t>(st.Target);
            continue;
        case Instruction::Return:
            if (st.Sources[0] >= 0) result.ReturnValue = a();
            pc = steps_.size();
            continue;
        case Instruction::BitwiseAnd: value = a() & b(); break;
        case Instruction::BitwiseOr: value = a() | b(); break;
        case Instruction::BitwiseExclusiveOr: value = a() ^ b(); break;
        case Instruction::BitwiseNot: value = ~a(); break;
        case Instruction::ShiftLeft: value = a() << shift(b()); break;
        // The signed shift copies the sign bit down: 0x80000000 shifted by 4 gives 0xF8000000,
        // where the unsigned form below gives 0x08000000.
        case Instruction::ShiftRightS32: value = static_cast<uint32_t>(static_cast<int32_t>(a()) >> shift(b())); break;
        case Instruction::ShiftRightU32: value = a() >> shift(b()); break;
        case Instruction::Add: value = a() + b(); break;
        case Instruction::Subtract: value = a() - b(); break;
        case Instruction::CompareEqual: value = Bool(a() == b()); break;
        case Instruction::CompareNotEqual: value = Bool(a() != b()); break;
        case Instruction::CompareLessU32: value = Bool(a() < b()); break;
        case Instruction::CompareGreaterU32: value = Bool(a() > b()); break;
        case Instruction::CompareLessOrEqualU32: value = Bool(a() <= b()); break;
        case Instruction::CompareGreaterOrEqualU32: value = Bool(a() >= b()); break;
        case Instruction::CompareGreaterOrEqual:
            value = Bool(static_cast<int32_t>(a()) >= static_cast<int32_t>(b()));
            break;
        case Instruction::ConditionalSelect: value = a() != 0 ? b() : c(); break;
        case Instruction::FindMSBU32:
            // 0x00010000 has 15 leading zeros, so the result is 31 - 15 = 16; zero has no set bit
            // and gives all ones.
            value = a() == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(31 - std::countl_zero(a()));
            break;
        case Instruction::Copy: value = a(); break;
        default: throw IrEvaluationError("operation not compiled: " + Common::ToString(st.Inst));
        }
        s[static_cast<size_t>(st.Dest)] = value;
    }
    // Outputs sit right after the inputs. One that the function did not write comes back as 0.
    result.OutArguments.assign(s.begin() + inArguments_, s.begin() + inArguments_ + outArguments_);
    return result;
}

} // namespace Ferrow::Tests
