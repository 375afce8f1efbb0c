#include "Graphics.Shader/Translation/Optimizations/Worklist.h"

#include <algorithm>
#include <bit>

#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// Readers ask how many readers a source has only to see whether it is exactly two (the xor swap).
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

bool IsLocal(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::LocalVariable; }

// Predecessors as ranges of one array: from[first[b]] .. from[first[b + 1]] lead to block b.
void BuildPredecessors(const std::vector<uint32_t>& successorOf, std::vector<uint32_t>& first,
                       std::vector<uint32_t>& from) {
    size_t count = successorOf.size();
    first.assign(count + 1, 0);
    for (uint32_t successor : successorOf) {
        if (successor < count) first[successor + 1]++;
    }
    for (size_t b = 0; b < count; b++) first[b + 1] += first[b];
    from.assign(first[count], 0);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t b = 0; b < count; b++) {
        uint32_t successor = successorOf[b];
        if (successor < count) from[fill[successor]++] = b;
    }
}

} // namespace

Worklist::Worklist(std::span<BasicBlock* const> blocks) : blocks_(blocks) {
    size_t count = blocks.size();
    for (const BasicBlock* block : blocks) count += block->Operations().size();
    for (size_t b = 0; b < blocks.size(); b++) {
        if (blocks[b]->Index() != static_cast<int32_t>(b)) {
            for (size_t i = 0; i < blocks.size(); i++) positions_.emplace(blocks[i], static_cast<uint32_t>(i));
            break;
        }
    }

    entries_.reserve(count);
    branchEntry_.resize(blocks.size());
    for (uint32_t b = 0; b < blocks.size(); b++) {
        NodeList& operations = blocks[b]->Operations();
        for (auto at = operations.begin(); at != operations.end(); ++at) {
            INode* node = *at;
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

    std::vector<uint32_t> next(blocks.size()), branch(blocks.size());
    for (size_t b = 0; b < blocks.size(); b++) {
        next[b] = PositionOf(blocks[b]->Next());
        branch[b] = PositionOf(blocks[b]->Branch());
    }
    BuildPredecessors(next, fallFirst_, fallFrom_);
    BuildPredecessors(branch, branchFirst_, branchFrom_);
    visitedStamp_.assign(blocks.size(), 0);

    size_t words = (entries_.size() + 63) / 64;
    current_.assign(words, ~uint64_t{0});
    if (entries_.size() % 64 != 0) current_.back() = (uint64_t{1} << (entries_.size() % 64)) - 1;
    next_.assign(words, 0);
}

bool Worklist::Next(Item& item) {
    for (;;) {
        size_t word = cursor_ / 64;
        if (word >= current_.size()) return false;
        uint64_t bits = current_[word] & (~uint64_t{0} << (cursor_ % 64));
        while (bits == 0) {
            if (++word == current_.size()) {
                cursor_ = static_cast<uint32_t>(entries_.size());
                return false;
            }
            bits = current_[word];
        }
        uint32_t index = static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
        current_[word] &= ~(uint64_t{1} << (index % 64));
        cursor_ = index + 1;
        const Entry& entry = entries_[index];
        if (entry.What == Kind::Removed) continue;
        item = {blocks_[entry.Block], entry.Node, entry.At};
        return true;
    }
}

bool Worklist::NextRound() {
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0);
    cursor_ = 0;
    return std::any_of(current_.begin(), current_.end(), [](uint64_t bits) { return bits != 0; });
}

void Worklist::Changing(INode* node) { MarkSources(node); }

void Worklist::Changed(INode* node) {
    uint32_t entry = EntryOf(node);
    if (entry != NoEntry) {
        MarkEntry(entry);
        MarkBranchTests(entries_[entry].Block);
    }
    MarkSources(node);
    ForEachDest(node, [&](const Operand* dest) {
        if (IsLocal(dest)) MarkReaders(dest);
    });
}

void Worklist::UsesChanged(const Operand* operand) {
    MarkDefiners(operand);
    if (operand->Uses().size() <= FewReaders) MarkReaders(operand);
}

void Worklist::Removing(INode* node) {
    uint32_t entry = EntryOf(node);
    if (entry == NoEntry) return;
    entries_[entry].What = Kind::Removed;
    MarkBranchTests(entries_[entry].Block);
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

uint32_t Worklist::PositionOf(const BasicBlock* block) const {
    if (block == nullptr) return NoEntry;
    if (!positions_.empty()) {
        auto found = positions_.find(block);
        return found != positions_.end() ? found->second : NoEntry;
    }
    auto index = static_cast<size_t>(block->Index());
    return index < blocks_.size() && blocks_[index] == block ? static_cast<uint32_t>(index) : NoEntry;
}

void Worklist::MarkEntry(uint32_t entry) {
    std::vector<uint64_t>& round = entry < cursor_ ? next_ : current_;
    round[entry / 64] |= uint64_t{1} << (entry % 64);
}

void Worklist::MarkReaders(const Operand* operand) {
    for (INode* reader : operand->Uses()) Mark(reader);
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

void Worklist::MarkBranchTests(uint32_t block) {
    MarkEntry(branchEntry_[block]);
    for (uint32_t i = branchFirst_[block]; i < branchFirst_[block + 1]; i++) MarkEntry(branchEntry_[branchFrom_[i]]);

    // A block's branch test looks past the empty blocks it falls through to.
    stamp_++;
    visitedStamp_[block] = stamp_;
    pending_.clear();
    pending_.push_back(block);
    while (!pending_.empty()) {
        uint32_t target = pending_.back();
        pending_.pop_back();
        for (uint32_t i = fallFirst_[target]; i < fallFirst_[target + 1]; i++) {
            uint32_t from = fallFrom_[i];
            if (visitedStamp_[from] == stamp_) continue;
            visitedStamp_[from] = stamp_;
            MarkEntry(branchEntry_[from]);
            if (blocks_[from]->Operations().empty()) pending_.push_back(from);
        }
    }
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
