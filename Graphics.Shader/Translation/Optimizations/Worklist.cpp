#include "Graphics.Shader/Translation/Optimizations/Worklist.h"

#include <algorithm>

#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// Readers ask how many readers a source has only to see whether it is exactly two (the xor swap,
// which only xors do).
// Every change of a use set is seen at most one reader away from where it ends, so a set seen
// with more readers than this was not two readers before the change and is not two after it.
constexpr size_t FewReaders = 3;

template <class Visit>
void ForEachDest(const INode* node, Visit visit) {
    if (node->IsOperation()) {
        for (const Operand* dest : static_cast<const Operation*>(node)->Dests()) visit(dest);
        return;
    }
    for (int i = 0; i < node->DestsCount(); i++) visit(node->GetDest(i));
}

// The definitions whose rewrite reads their readers (unpacks of a pack, swizzled adds of a shuffle).
bool LooksAtItsReaders(Instruction inst) {
    return inst == Instruction::PackHalf2x16 || inst == Instruction::ShuffleXor;
}

bool IsLocal(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::LocalVariable; }

} // namespace

Worklist::Worklist(std::span<BasicBlock* const> blocks) : blocks_(blocks) {
    size_t count = blocks.size();
    for (const BasicBlock* block : blocks) count += block->Operations().size();

    entries_.reserve(count);
    branchEntry_.resize(blocks.size());
    for (uint32_t b = 0; b < blocks.size(); b++) {
        NodeList& operations = blocks[b]->Operations();
        for (auto at = operations.begin(); at != operations.end(); ++at) {
            INode* node = *at;
            // A comment reads and writes nothing: its visits never change anything.
            if (node->Kind() == INode::NodeKind::Comment) continue;
            uint32_t entry = static_cast<uint32_t>(entries_.size());
            node->SetTag(entry);
            entries_.push_back({node, at, b, Kind::Node});
            ForEachDest(node, [&](const Operand* dest) {
                if (IsLocal(dest) && dest->DefiningNode() != node) otherWriters_.emplace_back(dest, entry);
            });
        }
        branchEntry_[b] = static_cast<uint32_t>(entries_.size());
        entries_.push_back({nullptr, operations.end(), b, Kind::Branch});
    }
    std::sort(otherWriters_.begin(), otherWriters_.end(),
              [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
    for (size_t first = 0; first < otherWriters_.size();) {
        const Operand* local = otherWriters_[first].first;
        size_t writes = 0;
        for (; first < otherWriters_.size() && otherWriters_[first].first == local; first++) writes++;
        const INode* definition = local->DefiningNode();
        if (EntryOf(definition) != NoEntry) {
            ForEachDest(definition, [&](const Operand* dest) { writes += dest == local ? 1 : 0; });
        }
        if (writes > 1) multiplyDefined_.push_back(local);
    }

    size_t words = (entries_.size() + 63) / 64;
    current_.assign(words, ~uint64_t{0});
    if (entries_.size() % 64 != 0) current_.back() = (uint64_t{1} << (entries_.size() % 64)) - 1;
    next_.assign(words, 0);
}

void Worklist::NextRound() {
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0);
    cursor_ = 0;
    MarkBranchTests();
}

bool Worklist::IsMultiplyDefined(const Operand* local) const {
    return std::binary_search(multiplyDefined_.begin(), multiplyDefined_.end(), local, std::less<>());
}

void Worklist::Changing(INode* node) { MarkSources(node); }

void Worklist::Changed(INode* node) {
    Mark(node);
    MarkSources(node);
    MarkDestReaders(node);
}

void Worklist::SourceReplacing(INode* node) {
    Mark(node);
    // Readers look at the sources of their sources' definitions only when both are xors.
    const Operation* operation = AsOperation(node);
    if (operation != nullptr && operation->Inst() == Instruction::BitwiseExclusiveOr) MarkDestReaders(node);
}

void Worklist::UseRemoved(const Operand* operand) {
    // A definition that is still read visits as before: losing a reader that it did not rewrite
    // changes nothing but, at the last one, its being unused.
    if (operand->Uses().empty()) MarkDefiners(operand);
    MarkCountingReaders(operand);
}

void Worklist::UseAdded(const Operand* operand) {
    // Of the readers a definition gains, only the ones its own rewrite looks for change its visit.
    const Operation* definition = AsOperation(operand->DefiningNode());
    if (definition != nullptr && LooksAtItsReaders(definition->Inst())) MarkDefiners(operand);
    MarkCountingReaders(operand);
}

void Worklist::UsesChanged(const Operand* operand) {
    MarkDefiners(operand);
    MarkCountingReaders(operand);
}

void Worklist::Removing(INode* node) {
    uint32_t entry = EntryOf(node);
    if (entry == NoEntry) return;
    entries_[entry].What = Kind::Removed;
}

void Worklist::Mark(const INode* node) {
    uint32_t entry = EntryOf(node);
    if (entry != NoEntry) MarkEntry(entry);
}

void Worklist::MarkAll() {
    for (uint32_t entry = 0; entry < entries_.size(); entry++) {
        if (entries_[entry].What != Kind::Removed) MarkEntry(entry);
    }
}

uint32_t Worklist::EntryOf(const INode* node) const {
    if (node == nullptr) return NoEntry;
    uint32_t tag = node->Tag();
    // A tag another pass gave, or a node of another function, names some other entry or none.
    if (tag >= entries_.size() || entries_[tag].Node != node || entries_[tag].What != Kind::Node) return NoEntry;
    return tag;
}

void Worklist::MarkEntry(uint32_t entry) {
    std::vector<uint64_t>& round = entry < cursor_ ? next_ : current_;
    round[entry / 64] |= uint64_t{1} << (entry % 64);
}

void Worklist::MarkReaders(const Operand* operand) {
    for (INode* reader : operand->Uses()) Mark(reader);
}

void Worklist::MarkCountingReaders(const Operand* operand) {
    if (operand->Uses().size() > FewReaders) return;
    for (INode* reader : operand->Uses()) {
        const Operation* operation = AsOperation(reader);
        if (operation != nullptr && operation->Inst() == Instruction::BitwiseExclusiveOr) Mark(reader);
    }
}

void Worklist::MarkDefiners(const Operand* operand) {
    Mark(operand->DefiningNode());
    if (otherWriters_.empty()) return;
    auto first =
        std::lower_bound(otherWriters_.begin(), otherWriters_.end(), operand,
                         [](const auto& writer, const Operand* key) { return std::less<>()(writer.first, key); });
    for (auto at = first; at != otherWriters_.end() && at->first == operand; ++at) MarkEntry(at->second);
}

void Worklist::MarkSources(INode* node) {
    Utils::ForEachSource(node, [&](int, Operand* source) {
        if (IsLocal(source)) UsesChanged(source);
    });
}

void Worklist::MarkDestReaders(const INode* node) {
    ForEachDest(node, [&](const Operand* dest) {
        if (IsLocal(dest)) MarkReaders(dest);
    });
}

void Worklist::MarkBranchTests() {
    for (uint32_t entry : branchEntry_) MarkEntry(entry);
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
