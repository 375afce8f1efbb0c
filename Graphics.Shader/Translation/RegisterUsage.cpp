/*
 * Turns the registers a function shares with its callers into explicit arguments. RunPass collects
 * what each block reads and writes, repeats a forward and a backward sweep over the control flow
 * graph until no set changes, then inserts copies from arguments at the entry and copies to
 * arguments before each Return. The two register lists it returns give the order of those
 * arguments. FixupCalls appends the same registers to each Call, so it needs the usages of the
 * called functions beforehand. Both work on operations only and throw on a phi.
 */
#include "Graphics.Shader/Translation/RegisterUsage.h"

#include <bit>
#include <iterator>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::Translation {

using namespace IntermediateRepresentation;
using Decoders::Register;
using Decoders::RegisterType;
using RegisterMask = RegisterUsage::RegisterMask;

namespace {

constexpr uint64_t Ones = ~uint64_t{0};
// The neutral start for an intersection: the first set and-ed into it comes out unchanged.
constexpr RegisterMask AllBits{Ones, Ones, Ones, Ones, Ones, Ones};

Operation* RequireOperation(INode* node) {
    Operation* operation = AsOperation(node);
    if (operation == nullptr) {
        throw Common::InvalidOperationException("Register usage expects operations only, found a phi.");
    }
    return operation;
}

bool IsRegister(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::Register; }

// The registers of a mask in argument order: general registers, predicates, flags, ascending.
template <class Visit>
void ForEachRegister(const RegisterMask& mask, Visit visit) {
    for (int word = 0; word < RegisterMask::WordsCount; word++) {
        auto [type, baseIndex] = RegisterUsage::GetRegTypeAndBaseIndex(word);
        uint64_t bits = mask.GetMask(word);
        while (bits != 0) {
            int bit = std::countr_zero(bits);
            // Clears the lowest set bit, the one just read, so registers come out in ascending
            // order. Bit 6 of word 1, for example, is general register 64 + 6 = 70.
            bits &= bits - 1;
            visit(Register(baseIndex + bit, type));
        }
    }
}

// The per-block sets are vectors addressed by block index, so an index that is negative or not
// below the block count throws instead of reading past them.
size_t IndexOf(const BasicBlock* block, size_t count) {
    size_t index = static_cast<size_t>(block->Index());
    if (block->Index() < 0 || index >= count) {
        throw Common::IndexOutOfRangeException();
    }
    return index;
}

// Serves one Run: the sets only accumulate, and a second Run would insert the argument copies
// again. The graph is held by reference and must outlive the object.
class Analysis {
public:
    explicit Analysis(const ControlFlowGraph& graph)
        : graph_(graph),
          count_(graph.Blocks().size()),
          usedBeforeDefined_(count_),
          defined_(count_),
          definedOnAllPaths_(count_),
          definedOnSomePath_(count_),
          liveIn_(count_) {}

    // The loop ends because, after the first pass, definedOnAllPaths_ can only shrink while
    // definedOnSomePath_ and liveIn_ can only grow, and each has a fixed number of bits.
    RegisterUsage::FunctionRegisterUsage Run() {
        ComputeLocalSets();
        bool firstPass = true;
        bool changed = true;
        while (changed) {
            changed = ForwardSweep(firstPass);
            changed |= BackwardSweep();
            firstPass = false;
        }
        return Rewrite();
    }

private:
    void ComputeLocalSets() {
        for (BasicBlock* block : graph_.Blocks()) {
            size_t b = IndexOf(block, count_);
            for (INode* node : block->Operations()) {
                Operation* operation = RequireOperation(node);
                // Sources are looked at before destinations, so an operation that reads and writes
                // the same register, such as r0 = r0 + 1, counts as reading the incoming value.
                for (Operand* source : operation->Sources()) {
                    if (!IsRegister(source)) continue;
                    RegisterMask mask = RegisterUsage::GetMask(source->GetRegister());
                    if ((defined_[b] & mask) == RegisterMask{}) usedBeforeDefined_[b] |= mask;
                }
                for (Operand* dest : operation->Dests()) {
                    if (IsRegister(dest)) defined_[b] |= RegisterUsage::GetMask(dest->GetRegister());
                }
            }
        }
    }

    bool ForwardSweep(bool firstPass) {
        bool changed = false;
        const std::vector<BasicBlock*>& postOrder = graph_.PostOrder();
        // Reverse post-order reaches a block after its predecessors except along loop back edges,
        // where the first pass still reads empty sets; later passes make up for that.
        for (auto it = postOrder.rbegin(); it != postOrder.rend(); ++it) {
            BasicBlock* block = *it;
            size_t b = IndexOf(block, count_);
            // Nothing is defined on the way into an entry block, so its definedOnAllPaths_ stays
            // empty and only its own writes flow on.
            if (block->Predecessors().empty()) {
                RegisterMask previous = definedOnSomePath_[b];
                definedOnSomePath_[b] = defined_[b];
                if (definedOnSomePath_[b] != previous) {
                    allDefined_ |= definedOnSomePath_[b];
                    changed = true;
                }
                continue;
            }
            RegisterMask must = AllBits;
            RegisterMask may;
            for (BasicBlock* predecessor : block->Predecessors()) {
                size_t p = IndexOf(predecessor, count_);
                must &= defined_[p] | definedOnAllPaths_[p];
                may |= definedOnSomePath_[p];
            }
            // A register written on some paths but not all needs its incoming value on the others,
            // so it is live here even if nobody reads it. If one arm of a branch writes r2 and r3
            // and the other only r2, the join has r2 in must and r3 only in may, and r3 becomes
            // live.
            liveIn_[b] |= may & ~must;
            // In the first pass the stored set is still empty and would wipe out must. From then
            // on the intersection keeps the set from growing back, which the loop in Run needs in
            // order to end.
            if (!firstPass) must &= definedOnAllPaths_[b];
            if (RegisterUsage::EndsWithReturn(block)) definedAtReturn_ &= must | defined_[b];
            if (definedOnAllPaths_[b] != must) {
                definedOnAllPaths_[b] = must;
                changed = true;
            }
            may |= defined_[b];
            RegisterMask previous = definedOnSomePath_[b];
            definedOnSomePath_[b] |= may;
            if (definedOnSomePath_[b] != previous) {
                allDefined_ |= may;
                changed = true;
            }
        }
        return changed;
    }

    // Carries liveness from successors to predecessors. Only registers defined on all paths into
    // the block are taken out; what the block writes itself is filtered at the successor, whose
    // own definedOnAllPaths_ includes it when every predecessor defines it.
    bool BackwardSweep() {
        bool changed = false;
        for (BasicBlock* block : graph_.PostOrder()) {
            size_t b = IndexOf(block, count_);
            RegisterMask in = usedBeforeDefined_[b];
            if (block->Next() != nullptr) in |= liveIn_[IndexOf(block->Next(), count_)];
            if (block->Branch() != nullptr) in |= liveIn_[IndexOf(block->Branch(), count_)];
            in &= ~definedOnAllPaths_[b];
            RegisterMask previous = liveIn_[b];
            liveIn_[b] |= in;
            if (liveIn_[b] != previous) changed = true;
        }
        return changed;
    }

    // Outgoing arguments are numbered after the incoming ones, so the entry block has to come
    // before the returning blocks in Blocks(). With r0 and r1 coming in and r0 and r2 going out,
    // arguments 0 and 1 are loaded and 2 and 3 are stored.
    RegisterUsage::FunctionRegisterUsage Rewrite() {
        std::vector<Register> inArguments;
        std::vector<Register> outArguments;
        for (BasicBlock* block : graph_.Blocks()) {
            size_t b = IndexOf(block, count_);
            if (block->Predecessors().empty()) {
                // Every Return stores all of allDefined_. A register in it that some path leaves
                // unwritten must be loaded at entry as well, so that the store hands the caller
                // its own value back.
                RegisterUsage::LoadLocals(block, liveIn_[b] | (allDefined_ & ~definedAtReturn_), inArguments);
            }
            if (RegisterUsage::EndsWithReturn(block)) {
                RegisterUsage::StoreLocals(block, allDefined_, static_cast<int32_t>(inArguments.size()), outArguments);
            }
        }
        return {std::move(inArguments), std::move(outArguments)};
    }

    const ControlFlowGraph& graph_;
    // Must stay declared ahead of the vectors: members are initialised in declaration order, and
    // the vectors take their size from it.
    size_t count_;
    std::vector<RegisterMask> usedBeforeDefined_;
    std::vector<RegisterMask> defined_;
    std::vector<RegisterMask> definedOnAllPaths_;
    std::vector<RegisterMask> definedOnSomePath_;
    std::vector<RegisterMask> liveIn_;
    RegisterMask allDefined_;
    // Registers written on every path to each Return the forward sweep has met. It starts full, so
    // a function without a Return adds no loads on its account.
    RegisterMask definedAtReturn_ = AllBits;
};

} // namespace

uint64_t RegisterMask::GetMask(int index) const {
    switch (index) {
    case 0: return Gpr0;
    case 1: return Gpr1;
    case 2: return Gpr2;
    case 3: return Gpr3;
    case 4: return Predicates;
    case 5: return Flags;
    default: throw Common::ArgumentOutOfRangeException::ForParam("index");
    }
}

// The multiplication makes the position of a word count, so equal bits in different words
// contribute differently. Unsigned arithmetic lets it wrap, and the upper half is folded into the
// lower at the end.
int32_t RegisterMask::GetHashCode() const {
    uint64_t hash = 17;
    for (int i = 0; i < WordsCount; i++) {
        hash = hash * 31 + GetMask(i);
    }
    return static_cast<int32_t>(static_cast<uint32_t>(hash ^ (hash >> 32)));
}

RegisterUsage::FunctionRegisterUsage RegisterUsage::RunPass(const ControlFlowGraph& graph) {
    return Analysis(graph).Run();
}

// Gives a mask with a single bit. General register 70 has 70 >> 6 = 1 and 70 & 63 = 6, so it sets
// bit 6 of Gpr1; an index outside 0 to 255 throws.
RegisterMask RegisterUsage::GetMask(Register reg) {
    uint64_t bit = uint64_t{1} << (reg.Index & 63);
    switch (reg.Type) {
    case RegisterType::Gpr: {
        if (reg.Index < 0 || reg.Index > 255) {
            throw Common::IndexOutOfRangeException();
        }
        RegisterMask mask;
        switch (reg.Index >> 6) {
        case 0: mask.Gpr0 = bit; break;
        case 1: mask.Gpr1 = bit; break;
        case 2: mask.Gpr2 = bit; break;
        default: mask.Gpr3 = bit; break;
        }
        return mask;
    }
    case RegisterType::Predicate: return {0, 0, 0, 0, bit, 0};
    case RegisterType::Flag: return {0, 0, 0, 0, 0, bit};
    }
    return {};
}

// The inverse of GetMask for a word number, and the two must agree on the layout. Words above 4
// all count as flags, so the caller keeps the number in range.
std::pair<RegisterType, int32_t> RegisterUsage::GetRegTypeAndBaseIndex(int word) {
    if (word < 4) return {RegisterType::Gpr, 64 * word};
    if (word == 4) return {RegisterType::Predicate, 0};
    return {RegisterType::Flag, 0};
}

bool RegisterUsage::EndsWithReturn(const BasicBlock* block) {
    const Operation* last = AsOperation(block->GetLastOp());
    return last != nullptr && last->Inst() == Instruction::Return;
}

void RegisterUsage::LoadLocals(BasicBlock* block, const RegisterMask& mask, std::vector<Register>& inArguments) {
    // The list is filled by the first call that finds it empty; later calls only insert copies.
    bool fillList = inArguments.empty();
    NodeList& operations = block->Operations();
    auto position = operations.begin();
    int32_t number = 0;
    ForEachRegister(mask, [&](Register reg) {
        if (fillList) inArguments.push_back(reg);
        Operand* dest = OperandHelper::Register(reg);
        Operand* argument = OperandHelper::Argument(number);
        Operation* copy = Common::Arena::Current().New<Operation>(Instruction::Copy, dest, OperandList{argument});
        // Inserting before the block's original first node each time keeps the copies in argument
        // order and ahead of any code that reads the registers.
        operations.insert(position, copy);
        number++;
    });
}

// All returning blocks are given the same mask and first number, so whichever Return is taken, a
// given argument holds the same register.
void RegisterUsage::StoreLocals(BasicBlock* block, const RegisterMask& mask, int32_t firstArgument,
                                std::vector<Register>& outArguments) {
    bool fillList = outArguments.empty();
    NodeList& operations = block->Operations();
    // Before the trailing Return; later copies follow the earlier ones.
    auto position = operations.empty() ? operations.end() : std::prev(operations.end());
    int32_t k = 0;
    ForEachRegister(mask, [&](Register reg) {
        if (fillList) outArguments.push_back(reg);
        Operand* dest = OperandHelper::Argument(firstArgument + k);
        Operand* source = OperandHelper::Register(reg);
        Operation* copy = Common::Arena::Current().New<Operation>(Instruction::Copy, dest, OperandList{source});
        operations.insert(position, copy);
        k++;
    });
}

// To be run once per block, since a second run would append the registers to the same calls again.
void RegisterUsage::FixupCalls(std::span<BasicBlock* const> blocks, std::span<const FunctionRegisterUsage> usages) {
    for (BasicBlock* block : blocks) {
        for (INode* node : block->Operations()) {
            Operation* operation = RequireOperation(node);
            if (operation->Inst() != Instruction::Call) continue;
            // Source 0 holds the index of the called function, so argument registers follow from
            // source 1 when it is the only source so far. Their order is that of InArguments,
            // which is how LoadLocals numbered them in the callee.
            int32_t function = operation->GetSource(0)->Value();
            if (function < 0 || static_cast<size_t>(function) >= usages.size()) {
                throw Common::IndexOutOfRangeException();
            }
            const FunctionRegisterUsage& usage = usages[static_cast<size_t>(function)];
            OperandList sources;
            for (Register reg : usage.InArguments) {
                sources.push_back(OperandHelper::Register(reg));
            }
            operation->AppendSources(sources);
            // A null destination goes in ahead of the registers, so code that walks the
            // destinations of a Call must accept null, as IsRegister does.
            OperandList dests{nullptr};
            for (Register reg : usage.OutArguments) {
                dests.push_back(OperandHelper::Register(reg));
            }
            operation->AppendDests(dests);
        }
    }
}

} // namespace Ferrow::Graphics::Shader::Translation
