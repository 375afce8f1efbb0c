#include "Graphics.Shader/Translation/Ssa.h"

#include <iterator>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::Translation {

using namespace IntermediateRepresentation;
using Decoders::Register;
using Decoders::RegisterType;

namespace {

// RZ and PT are constants, never variables: the keys stop below them.
constexpr int32_t GprKeys = Decoders::RZ;
constexpr int32_t PredicateKeys = Decoders::PT;
constexpr int32_t PredicateBase = GprKeys;
constexpr int32_t FlagBase = GprKeys + PredicateKeys;

[[noreturn]] void ThrowNoKey() { throw Common::IndexOutOfRangeException(); }

size_t CheckedIndex(const BasicBlock* block, size_t count) {
    size_t index = static_cast<size_t>(block->Index());
    if (block->Index() < 0 || index >= count) ThrowNoKey();
    return index;
}

BasicBlock* Dominator(BasicBlock* block) {
    BasicBlock* dominator = block->ImmediateDominator();
    if (dominator == nullptr) {
        throw Common::InvalidOperationException("Block without immediate dominator in SSA construction.");
    }
    return dominator;
}

bool IsRegister(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::Register; }

bool IsLocal(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::LocalVariable; }

} // namespace

int32_t Ssa::GetKeyFromRegister(Register reg) {
    int32_t key;
    switch (reg.Type) {
    case RegisterType::Gpr: key = reg.Index; break;
    case RegisterType::Predicate: key = PredicateBase + reg.Index; break;
    default: key = FlagBase + reg.Index; break;
    }
    // The key must also stay in its own range: r255 would alias predicate 0.
    bool inRange = reg.Index >= 0 && key < RegisterKeysCount &&
                   (reg.Type != RegisterType::Gpr || reg.Index < GprKeys) &&
                   (reg.Type != RegisterType::Predicate || reg.Index < PredicateKeys);
    if (!inRange) ThrowNoKey();
    return key;
}

Register Ssa::GetRegisterFromKey(int32_t key) {
    if (key < 0 || key >= RegisterKeysCount) ThrowNoKey();
    if (key < PredicateBase) return Register(key, RegisterType::Gpr);
    if (key < FlagBase) return Register(key - PredicateBase, RegisterType::Predicate);
    return Register(key - FlagBase, RegisterType::Flag);
}

Ssa::DefEntry& Ssa::DefMaps::AddWritten(const BasicBlock* block, int32_t key) {
    int32_t& column = columns_[static_cast<size_t>(key)];
    if (column < 0) {
        if (entryCount_ + blockCount_ > MaxDefEntries) {
            throw Common::NotSupportedException("A function of " + std::to_string(blockCount_) +
                                                " blocks writes too many registers: blocks times registers "
                                                "written exceeds the limit of " +
                                                std::to_string(MaxDefEntries) + ".");
        }
        column = static_cast<int32_t>(entries_.size());
        entries_.push_back(std::make_unique<DefEntry[]>(blockCount_));
        entryCount_ += blockCount_;
    }
    return At(block, key);
}

Ssa::DefEntry& Ssa::DefMaps::At(const BasicBlock* block, int32_t key) {
    int32_t column = columns_[static_cast<size_t>(key)];
    if (column < 0) throw Common::InvalidOperationException("No block writes the register.");
    return entries_[static_cast<size_t>(column)][CheckedIndex(block, blockCount_)];
}

void Ssa::LocalDefMap::Add(int32_t key, Operand* operand) {
    Operand*& slot = definitions_[static_cast<size_t>(key)];
    if (slot == nullptr) usedKeys_[usedCount_++] = key;
    slot = operand;
}

void Ssa::LocalDefMap::Clear() {
    for (size_t i = 0; i < usedCount_; i++) {
        definitions_[static_cast<size_t>(usedKeys_[i])] = nullptr;
    }
    usedCount_ = 0;
}

void Ssa::Rename(std::span<BasicBlock* const> blocks) {
    DefMaps defMaps(blocks.size());
    LocalDefMap localDefs;
    std::vector<BasicBlock*> queue;
    // Every register destination made a local, in walk order, so the second walk replays the
    // writes of each block without a second look at the destinations.
    struct Write {
        Operation* Writer;
        Operand* Local;
        int32_t Key;
    };
    std::vector<Write> writes;

    // First walk: destinations become locals and the blocks that may need a phi are marked.
    for (BasicBlock* block : blocks) {
        for (INode* node : block->Operations()) {
            Operation* operation = AsOperation(node);
            if (operation == nullptr) continue;
            std::span<Operand* const> dests = operation->Dests();
            for (size_t i = 0; i < dests.size(); i++) {
                if (!IsRegister(dests[i])) continue;
                int32_t key = GetKeyFromRegister(dests[i]->GetRegister());
                Operand* local = OperandHelper::Local();
                localDefs.Add(key, local);
                writes.push_back({operation, local, key});
                operation->SetDest(static_cast<int>(i), local);
            }
        }

        for (int32_t key : localDefs.UsedKeys()) {
            defMaps.AddWritten(block, key).EndDefinition = localDefs.Get(key);
            // First in, first out; the buffer is kept from key to key.
            queue.assign(1, block);
            for (size_t head = 0; head < queue.size(); head++) {
                BasicBlock* current = queue[head];
                for (BasicBlock* frontier : current->DominanceFrontiers()) {
                    DefEntry& entry = defMaps.At(frontier, key);
                    if (entry.HasPhi) continue;
                    entry.HasPhi = true;
                    queue.push_back(frontier);
                }
            }
        }
        localDefs.Clear();
    }

    // Second walk: each source is renamed once. A read sees the latest write before it in its
    // block, else the value the register holds on entry, looked up once per block and register.
    // The use lists end in the order of this walk: every read of a local moves its reader to the
    // back, and phis join them as they are made.
    LocalDefMap entryDefs;
    size_t nextWrite = 0;
    for (BasicBlock* block : blocks) {
        for (INode* node : block->Operations()) {
            Operation* operation = AsOperation(node);
            if (operation == nullptr) continue;
            std::span<Operand* const> sources = operation->Sources();
            for (size_t i = 0; i < sources.size(); i++) {
                Operand* source = sources[i];
                if (IsLocal(source)) {
                    source->Uses().MoveToBack(operation);
                    continue;
                }
                if (!IsRegister(source)) continue;
                int32_t key = GetKeyFromRegister(source->GetRegister());
                Operand* local = localDefs.Get(key);
                if (local == nullptr) local = entryDefs.Get(key);
                if (local == nullptr) {
                    // No definition and no phi anywhere: the value is undefined.
                    local = defMaps.IsWritten(key) ? FindDefinitionForCurr(defMaps, block, key)
                                                   : OperandHelper::Undefined();
                    entryDefs.Add(key, local);
                }
                // Phis made meanwhile are for other registers and never read this local, so a
                // reader already in its list from an earlier source is still its last reader.
                operation->SetSource(static_cast<int>(i), local);
            }
            for (; nextWrite < writes.size() && writes[nextWrite].Writer == operation; nextWrite++) {
                localDefs.Add(writes[nextWrite].Key, writes[nextWrite].Local);
            }
        }
        localDefs.Clear();
        entryDefs.Clear();
    }
}

Operand* Ssa::FindDefinitionForCurr(DefMaps& defMaps, BasicBlock* block, int32_t key) {
    if (defMaps.At(block, key).HasPhi) return InsertPhi(defMaps, block, key);
    BasicBlock* dominator = Dominator(block);
    if (dominator != block) return FindDefinition(defMaps, dominator, key).Value;
    return OperandHelper::Undefined();
}

namespace {

// The end of a walk up the dominators: the block whose value the register has there, or null
// when no dominator writes it. A null value with a block means a phi must be materialised there.
struct WalkEnd {
    BasicBlock* Block;
    Operand* Value;
};

WalkEnd WalkToDefinition(Ssa::DefMaps& defMaps, BasicBlock* block, int32_t key) {
    // The walk ends at the first dominator that writes the register or may hold a phi for it.
    // Those blocks do not change while reads are renamed (a materialised phi is recorded only in
    // a block marked for it), so remembering where a walk ended keeps reads of long-lived or
    // never-written registers from walking the whole dominator chain every time.
    BasicBlock* end = nullptr;
    std::vector<BasicBlock*> walked;
    for (BasicBlock* current = block;;) {
        const Ssa::DefEntry& entry = defMaps.At(current, key);
        if (entry.EndDefinition != nullptr || entry.HasPhi) {
            end = current;
            break;
        }
        if (entry.HasWalkEnd) {
            end = entry.WalkEnd;
            break;
        }
        walked.push_back(current);
        BasicBlock* dominator = Dominator(current);
        if (dominator == current) break;
        current = dominator;
    }
    for (BasicBlock* current : walked) {
        Ssa::DefEntry& entry = defMaps.At(current, key);
        entry.WalkEnd = end;
        entry.HasWalkEnd = true;
    }
    return {end, end != nullptr ? defMaps.At(end, key).EndDefinition : nullptr};
}

} // namespace

Ssa::Definition Ssa::FindDefinition(DefMaps& defMaps, BasicBlock* block, int32_t key) {
    WalkEnd end = WalkToDefinition(defMaps, block, key);
    if (end.Block == nullptr) return {block, OperandHelper::Undefined()};
    if (end.Value != nullptr) return {end.Block, end.Value};
    return {end.Block, InsertPhi(defMaps, end.Block, key)};
}

Operand* Ssa::InsertPhi(DefMaps& defMaps, BasicBlock* block, int32_t key) {
    // Each phi's sources may need further phis; an explicit stack instead of recursion keeps long
    // chains of joins from exhausting the machine stack. A source that needed a phi is added once
    // that phi is complete, in the order a recursive search would add it.
    struct Frame {
        BasicBlock* Block;
        PhiNode* Phi;
        Operand* Local;
        size_t NextPredecessor;
    };
    auto start = [&](BasicBlock* target) {
        Operand* local = OperandHelper::Local();
        PhiNode* phi = Common::Arena::Current().New<PhiNode>(local);
        AddPhi(target, phi);
        // Recorded before the predecessors are searched, so a loop back to this block finds it.
        Ssa::DefEntry& entry = defMaps.At(target, key);
        if (entry.EndDefinition == nullptr) entry.EndDefinition = local;
        return Frame{target, phi, local, 0};
    };
    std::vector<Frame> stack{start(block)};
    Operand* result = stack[0].Local;
    while (true) {
        Frame& frame = stack.back();
        const std::vector<BasicBlock*>& predecessors = frame.Block->Predecessors();
        if (frame.NextPredecessor == predecessors.size()) {
            Frame done = frame;
            stack.pop_back();
            if (stack.empty()) break;
            stack.back().Phi->AddSource(done.Block, done.Local);
            stack.back().NextPredecessor++;
            continue;
        }
        BasicBlock* predecessor = predecessors[frame.NextPredecessor];
        WalkEnd end = WalkToDefinition(defMaps, predecessor, key);
        if (end.Block == nullptr) {
            frame.Phi->AddSource(predecessor, OperandHelper::Undefined());
        } else if (end.Value != nullptr) {
            frame.Phi->AddSource(end.Block, end.Value);
        } else {
            stack.push_back(start(end.Block));
            continue;
        }
        frame.NextPredecessor++;
    }
    return result;
}

void Ssa::AddPhi(BasicBlock* block, PhiNode* phi) {
    NodeList& operations = block->Operations();
    auto it = operations.begin();
    while (it != operations.end() && (*it)->IsPhi()) ++it;
    operations.insert(it, phi);
}

} // namespace Ferrow::Graphics::Shader::Translation
