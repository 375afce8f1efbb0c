/*
 * Walks a decoded program function by function and block by block and collects a line of text for
 * each broken rule instead of stopping at the first. CheckDecodedProgram tests what concerns the
 * program and the order of blocks, then hands each block to CheckBlock together with the set of
 * blocks its function owns. CheckBlock looks at the instructions first, then at links, the way the
 * block ends, and the push/pop records. Links are tested from both ends, so a one-sided edit of
 * the graph shows up on whichever side still holds the link.
 */
#include "Support/DecodedProgramChecker.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "Graphics.Shader/Decoders/Decoder.h"

namespace Ferrow::Tests {

using namespace Graphics::Shader::Decoders;

namespace {

// std::hex stays in force on the stream, so both addresses print in hexadecimal.
std::string Where(const DecodedFunction* function, const Block* block) {
    std::ostringstream text;
    text << "function 0x" << std::hex << function->Address << " block 0x" << block->Address << ": ";
    return text.str();
}

// Counts repeats rather than mere presence, because a block can link to the same neighbour twice,
// for example when a branch targets the block it would fall into.
size_t Count(const std::vector<Block*>& list, const Block* block) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), block));
}

void CheckBlock(const DecodedFunction* function, const std::set<const Block*>& own, const Block* block,
                std::vector<std::string>& errors) {
    auto fail = [&](const std::string& what) { errors.push_back(Where(function, block) + what); };

    if (block->EndAddress < block->Address) fail("ends before it starts");
    uint64_t previous = 0;
    for (size_t i = 0; i < block->OpCodes.size(); i++) {
        const InstOp& op = block->OpCodes[i];
        if (op.Address < block->Address || op.Address >= block->EndAddress) fail("instruction outside the block");
        // The first instruction has no predecessor to compare with, and a block may start at 0,
        // the initial value of previous.
        if (i > 0 && op.Address <= previous) fail("instructions out of order");
        if (op.Address % 32 == 0) fail("scheduling word decoded as an instruction");
        // A branch may only be the last instruction; one followed by another instruction should
        // have ended the block.
        if (i + 1 < block->OpCodes.size() && Common::HasFlag(op.Props, InstProps::Bra)) {
            fail("branch inside the block");
        }
        previous = op.Address;
    }

    for (const Block* successor : block->Successors) {
        // Edges stay within one function; a block belonging to another function is not in own,
        // even if its address fits.
        if (own.count(successor) == 0) fail("successor of another function");
        if (Count(successor->Predecessors, block) != Count(block->Successors, successor)) {
            fail("successor link without the matching predecessor link");
        }
    }
    for (const Block* predecessor : block->Predecessors) {
        if (own.count(predecessor) == 0) fail("predecessor of another function");
        if (Count(predecessor->Successors, block) != Count(block->Predecessors, predecessor)) {
            fail("predecessor link without the matching successor link");
        }
    }

    if (block->OpCodes.empty()) {
        // A block that spans only a scheduling word runs on into the next one.
        bool spans = block->EndAddress > block->Address;
        // A spanning block needs exactly one successor, a zero-length one none. The size test
        // comes first, so Successors[0] is read only when it exists.
        if (block->Successors.size() != (spans ? 1u : 0u) ||
            (spans && block->Successors[0]->Address != block->EndAddress)) {
            fail("empty block not linked to the block after it");
        }
        // The checks below start from the last instruction, which an empty block does not have.
        return;
    }
    InstOp last = block->GetLastOp();
    bool hasNext = block->HasNext();
    if (hasNext && (block->Successors.empty() || block->Successors[0]->Address != block->EndAddress)) {
        fail("falls through but successor 0 is not the next block");
    }
    // The fall-through takes successor 0 and the rest are jump targets: a conditional branch with
    // two successors leaves one target.
    size_t targets = block->Successors.size() - (hasNext ? 1 : 0);
    if (Decoder::IsPopBranch(last.Name)) {
        if (targets != block->SyncTargets.size()) fail("pop targets differ from its sync targets");
    } else if (last.Name == InstName::Bra) {
        // With exactly one target the list cannot be empty, so back() is valid here.
        if (targets != 1 || block->Successors.back()->Address != last.GetAbsoluteAddress()) {
            fail("branch target missing or not last");
        }
    } else if (last.Name != InstName::Brx && targets != 0) {
        fail("successors beyond the fall-through");
    }
    if (!Decoder::IsPopBranch(last.Name) && !block->SyncTargets.empty()) fail("sync targets without a pop");

    int32_t id = 0;
    // Walking the map in its own order must yield the ids 0, 1, 2 and so on without gaps.
    for (const auto& [pushAddress, target] : block->SyncTargets) {
        if (target.PushOpId != id++) fail("sync targets not numbered in order");
        if (target.PushOpInfo->Op.Address != pushAddress) fail("sync target keyed by another push");
        auto* const* selector = target.PushOpInfo->Consumers.Find(const_cast<Block*>(block));
        if (selector == nullptr) {
            fail("push does not list the pop block as a consumer");
        } else if (*selector != block->SyncSelector || *selector == nullptr) {
            fail("consumer entry does not carry the block's selector local");
        }
    }
    // The same relation seen from the pushing block: whoever a push lists as consumer must hold a
    // sync target under that push's address.
    for (const PushOpInfo* push : block->PushOpCodes) {
        if (push->Op.Address < block->Address || push->Op.Address >= block->EndAddress) fail("push outside the block");
        for (const auto& [consumer, selector] : push->Consumers) {
            if (!consumer->SyncTargets.Contains(push->Op.Address)) fail("consumer without the sync target");
        }
    }
    for (size_t i = 1; i < block->PushOpCodes.size(); i++) {
        if (block->PushOpCodes[i - 1]->Op.Address >= block->PushOpCodes[i]->Op.Address) fail("pushes out of order");
    }
}

} // namespace

std::vector<std::string> CheckDecodedProgram(const DecodedProgram& program) {
    std::vector<std::string> errors;
    if (program.MainFunction == nullptr || program.MainFunction->Address != 0) {
        errors.push_back("no main function at 0");
    }
    bool first = true;
    for (const DecodedFunction* function : program) {
        if (first && function != program.MainFunction) errors.push_back("main function not first");
        first = false;
        if (!function->HasBlocks()) {
            errors.push_back("function without blocks");
            continue;
        }
        auto blocks = function->Blocks();
        std::set<const Block*> own(blocks.begin(), blocks.end());
        bool hasEntry = false;
        for (size_t i = 0; i < blocks.size(); i++) {
            hasEntry |= blocks[i]->Address == function->Address;
            // Neighbours may touch but not overlap: a block ending at 0x40 can be followed by one
            // starting at 0x40, not by one at 0x38.
            if (i > 0 &&
                (blocks[i - 1]->Address >= blocks[i]->Address || blocks[i - 1]->EndAddress > blocks[i]->Address)) {
                errors.push_back(Where(function, blocks[i]) + "blocks unsorted or overlapping");
            }
            CheckBlock(function, own, blocks[i], errors);
        }
        if (!hasEntry) errors.push_back("function without its entry block");
        for (const DecodedFunction* caller : function->Callers) {
            // Looking the address up must give back this very object, so a stale duplicate of a
            // function is caught too.
            if (program.GetFunctionByAddress(caller->Address) != caller) errors.push_back("caller not in the program");
        }
    }
    return errors;
}

} // namespace Ferrow::Tests
