/*
 * Builds the control-flow graph of a shader from its raw words. Decode takes functions from a
 * growing queue that starts with address 0, and each call met adds its target. Within a function,
 * blocks are read or split until no address is pending, then each push is walked to the pops that
 * consume it, then jump tables are read. A table that adds edges sends the function round again,
 * because it can open new code and new paths to pops. One Context goes through all of it and
 * gathers the features, attributes and instruction count of the whole shader.
 */
#include "Graphics.Shader/Decoders/Decoder.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"

namespace Ferrow::Graphics::Shader::Decoders {

using Translation::FeatureFlags;

namespace {

// Constant buffers hold at most 64 KiB, which bounds the entries a jump table can have.
constexpr uint64_t ConstantBufferMaxSize = 0x10000;

// State shared by all functions of one Decode call. CodeSize must be set before the first function
// is decoded, since the target and end-of-code checks compare with it.
struct Context {
    explicit Context(IGpuAccessor& gpuAccessor) : AttributeUsage(gpuAccessor), GpuAccessor(gpuAccessor) {}

    Translation::AttributeUsage AttributeUsage;
    IGpuAccessor& GpuAccessor;
    FeatureFlags UsedFeatures = FeatureFlags::None;
    int32_t Cb1DataSize = 0;
    uint8_t ClipDistancesWritten = 0;
    // Bytes of code from the start address; every code address the shader gives lies below it.
    uint64_t CodeSize = 0;
    size_t Instructions = 0;
};

// Kind of a branch-stack entry. A pop takes the nearest entry of its own kind and discards the
// ones above it, so pushes and pops are compared by this value.
enum class MergeType { Brk = 0, Cont = 1, Sync = 2 };

MergeType GetMergeTypeFromPush(InstName name) {
    switch (name) {
    case InstName::Pbk: return MergeType::Brk;
    case InstName::Pcnt: return MergeType::Cont;
    default: return MergeType::Sync;
    }
}

MergeType GetMergeTypeFromPop(InstName name) {
    switch (name) {
    case InstName::Brk: return MergeType::Brk;
    case InstName::Cont: return MergeType::Cont;
    default: return MergeType::Sync;
    }
}

std::string Hex(uint64_t value) {
    char buffer[20];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, 16);
    std::string text(buffer, result.ptr);
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' ? c - 'a' + 'A' : c; });
    return "0x" + text;
}

// A code address taken from an instruction (branch, call, push or jump-table target).
uint64_t CheckedTarget(const Context& context, uint64_t target, const InstOp& op) {
    // A negative displacement past the start wraps to a huge unsigned value, so this one
    // comparison catches both ends. At address 8 with displacement -32 the target is 8 - 32 + 8 =
    // -16, that is 0xFFFFFFFFFFFFFFF0.
    if (target >= context.CodeSize) {
        throw Common::IndexOutOfRangeException("The " + Common::ToString(op.Name) + " at " + Hex(op.Address) +
                                               " targets " + Hex(target) + ", outside the code of " +
                                               Hex(context.CodeSize) + " bytes.");
    }
    // Instructions are 8-byte words; a target inside one starts no instruction.
    if (target % 8 != 0) {
        throw Common::IndexOutOfRangeException("The " + Common::ToString(op.Name) + " at " + Hex(op.Address) +
                                               " targets " + Hex(target) + ", which is inside an instruction.");
    }
    return target;
}

// The attribute words an ALD, AST or IPA reaches.
struct AttributeAccess {
    uint32_t Count = 1;
    uint32_t Base = 0;
    bool PerPatch = false;
    bool IsOutput = false;
    bool Indexed = false;
};

template <class View>
AttributeAccess ReadAttributeAccess(const View& op, bool isOutput) {
    AttributeAccess access;
    access.Count = static_cast<uint32_t>(op.Size()) + 1;
    access.Base = static_cast<uint32_t>(op.Imm11());
    access.PerPatch = op.P();
    access.IsOutput = isOutput;
    access.Indexed = access.Base == 0 && !access.PerPatch && op.Ra() != RZ;
    return access;
}

AttributeAccess ReadAttributeAccess(InstName name, uint64_t opCode) {
    if (name == InstName::Ast) return ReadAttributeAccess(InstAst(opCode), true);
    if (name == InstName::Ald) return ReadAttributeAccess(InstAld(opCode), InstAld(opCode).O());
    InstIpa ipa(opCode);
    AttributeAccess access;
    access.Base = static_cast<uint32_t>(ipa.Imm10());
    access.Indexed = ipa.Idx();
    return access;
}

// Turns the accessed words into usage bits and features. A two-word ALD of inputs at byte 148
// covers 148 and 152: (148 - 128) / 16 gives location 1, and (20 / 4) % 4 and (24 / 4) % 4 give
// components 1 and 2.
void SetUserAttributeUses(Translation::ShaderDefinitions& definitions, Context& context, InstName name,
                          uint64_t opCode) {
    auto [count, base, perPatch, isOutput, indexed] = ReadAttributeAccess(name, opCode);
    // An offset from a register is unknown at decode time, so every user attribute of that
    // direction has to count as used, and the word-by-word checks below do not run.
    if (indexed) {
        if (isOutput) {
            context.AttributeUsage.SetAllOutputUserAttributes();
            definitions.OutputsIndexed = true;
        } else {
            context.AttributeUsage.SetAllInputUserAttributes();
            definitions.InputsIndexed = true;
        }
        return;
    }

    ShaderStage stage = definitions.Stage;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t attr = base + k * 4;
        // The range spans (640 - 128) / 16 = 32 locations, which keeps the shift for the output
        // mask below 32.
        if (!perPatch && attr >= 128 && attr < 640) {
            int32_t index = static_cast<int32_t>((attr - 128) / 16);
            int32_t component = static_cast<int32_t>(((attr - 128) / 4) % 4);
            if (isOutput) {
                context.AttributeUsage.OutputLocations |= 1u << index;
            } else {
                context.AttributeUsage.SetInputUserAttribute(index, component);
            }
        } else if (perPatch && attr >= 24 && attr < 512) {
            int32_t index = static_cast<int32_t>((attr - 24) / 16);
            if (isOutput) {
                context.AttributeUsage.PerPatchOutputs.Add(index);
            } else {
                context.AttributeUsage.PerPatchInputs.Add(index);
            }
        }

        if (!isOutput) {
            if (attr == 0x2E8 || (attr >= 0x280 && attr <= 0x2BF) || (attr >= 0x300 && attr <= 0x39F)) {
                context.UsedFeatures |= FeatureFlags::FixedFuncAttr;
            }
            if ((attr == 0x70 || attr == 0x74) && stage == ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::FragCoordXY;
            }
            if (attr == 0x2F8 && stage == ShaderStage::Vertex) {
                context.UsedFeatures |= FeatureFlags::InstanceId;
            }
        } else {
            if (attr == 0x64 && stage != ShaderStage::Compute && stage != ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::RtLayer;
            }
            if (attr == 0x68 && stage != ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::ViewportIndex;
            }
            bool vertexPipeline = stage == ShaderStage::Vertex || stage == ShaderStage::TessellationControl ||
                                  stage == ShaderStage::TessellationEvaluation || stage == ShaderStage::Geometry;
            // Eight words map to the eight bits of the mask: 0x2C8 gives (0x2C8 - 0x2C0) / 4 = 2,
            // so bit 2 is set.
            if (attr >= 0x2C0 && attr <= 0x2DC && attr % 4 == 0 && vertexPipeline) {
                context.ClipDistancesWritten |= static_cast<uint8_t>(1u << ((attr - 0x2C0) / 4));
            }
            if (attr == 0x3A0 && stage != ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::ViewportMask;
            }
        }
    }
}

void NoteFeatures(Translation::ShaderDefinitions& definitions, Context& context, const InstOp& op) {
    if (Common::HasFlag(op.Props, InstProps::TexB)) {
        context.UsedFeatures |= FeatureFlags::Bindless;
    }
    switch (op.Name) {
    case InstName::Ald:
    case InstName::Ast:
    case InstName::Ipa: SetUserAttributeUses(definitions, context, op.Name, op.OpCode); break;
    case InstName::Atom:
    case InstName::AtomCas:
    case InstName::Red:
    case InstName::Stg:
    case InstName::SuatomB:
    case InstName::Suatom:
    case InstName::SuatomB2:
    case InstName::SuatomCasB:
    case InstName::SuatomCas:
    case InstName::SuredB:
    case InstName::Sured:
    case InstName::SustDB:
    case InstName::SustD:
    case InstName::SustB:
    case InstName::Sust: context.UsedFeatures |= FeatureFlags::Store; break;
    case InstName::Atoms:
    case InstName::AtomsCas:
    case InstName::Lds:
    case InstName::Sts: context.UsedFeatures |= FeatureFlags::SharedMemory; break;
    case InstName::Ldl:
    case InstName::Stl: context.UsedFeatures |= FeatureFlags::LocalMemory; break;
    case InstName::Shfl: context.UsedFeatures |= FeatureFlags::Shuffle; break;
    default: break;
    }
}

// Reads instructions from the block's address until a branch-like instruction or the limit,
// skipping the scheduling word at every multiple of 32.
void FillBlock(Translation::ShaderDefinitions& definitions, Context& context, Block* block, uint64_t limit,
               uint64_t startAddress) {
    Common::Arena& arena = Common::Arena::Current();
    uint64_t offset = block->Address;
    std::span<const uint64_t> words;
    size_t next = 0;
    // Testing offset < limit first keeps the unsigned difference from wrapping; a whole 8-byte
    // word must fit before the limit.
    while (offset < limit && limit - offset > 7) {
        if (offset % 32 == 0) {
            // The scheduling word has to be passed in the span too, or later words would be paired
            // with the wrong address. A block at 0x18 fetches there and reads words[0]; at 0x20
            // next moves from 1 to 2, and 0x28 reads words[2]. With no words left, the next fetch
            // begins after the scheduling word.
            if (next < words.size()) next++;
        } else {
            if (next >= words.size()) {
                if (context.CodeSize < 8 || offset > context.CodeSize - 8) {
                    throw Common::IndexOutOfRangeException("The code ends at " + Hex(context.CodeSize) +
                                                           " inside the block at " + Hex(block->Address) + ".");
                }
                words = context.GpuAccessor.GetCode(startAddress + offset, 8);
                next = 0;
                if (words.empty()) {
                    throw Common::IndexOutOfRangeException("No code at " + Hex(offset) + ", inside the block at " +
                                                           Hex(block->Address) + ".");
                }
            }
            // Counting comes before the comparison, so instruction 65536 is still accepted and the
            // next one throws.
            if (++context.Instructions > Decoder::MaxInstructions) {
                throw Common::NotSupportedException("The shader decodes to more than " +
                                                    std::to_string(Decoder::MaxInstructions) +
                                                    " instructions, the limit of one shader.");
            }
            InstOp op = InstTable::GetOp(offset, words[next++]);
            NoteFeatures(definitions, context, op);
            if (op.Name == InstName::Pbk || op.Name == InstName::Pcnt || op.Name == InstName::Ssy) {
                block->PushOpCodes.push_back(arena.New<PushOpInfo>(op));
            }
            block->OpCodes.push_back(op);
        }
        // Advanced before the branch test, so EndAddress lies just past the branch and is the
        // fall-through address DecodeFunction uses.
        offset += 8;
        if (!block->OpCodes.empty() && Common::HasFlag(block->OpCodes.back().Props, InstProps::Bra)) {
            break;
        }
    }
    block->EndAddress = offset;
}

using BlockMap = std::unordered_map<uint64_t, Block*>;

// One step of the depth-first walk. Besides visits, the walk stack holds undo steps: RestoreDepth
// cuts the branch stack to Value entries, and Repush puts the popped address Value back, so
// sibling paths see the stack as it was before a subtree changed it.
struct PathBlockState {
    enum class Kind { VisitBlock = 0, RestoreDepth = 1, Repush = 2 };

    Decoders::Block* Block = nullptr;
    uint64_t Value = 0;
    Kind Kind = Kind::VisitBlock;
    Decoders::MergeType MergeType = MergeType::Brk;
};

Block* BlockAt(const BlockMap& blocks, uint64_t address) {
    auto it = blocks.find(address);
    if (it == blocks.end()) {
        throw Common::KeyNotFoundException("No block at " + Hex(address) + ".");
    }
    return it->second;
}

// Walks every path from the push with a model of the branch stack and records each pop that
// consumes the pushed target.
void PropagatePushOp(const BlockMap& blocks, Block* firstBlock, size_t firstIndex) {
    // The walk starts with this push, so its target is the bottom entry of branchStack. A pop that
    // empties the stack has therefore consumed this very push, and one that matches but leaves
    // entries has consumed a later one.
    PushOpInfo* pushOp = firstBlock->PushOpCodes[firstIndex];
    Block* target = BlockAt(blocks, pushOp->Op.GetAbsoluteAddress());

    std::vector<PathBlockState> walk;
    std::unordered_set<Block*> visited;
    std::vector<std::pair<uint64_t, MergeType>> branchStack;

    auto push = [&](Block* block) {
        if (visited.count(block) == 0) {
            walk.push_back(PathBlockState{block, 0, PathBlockState::Kind::VisitBlock, MergeType::Brk});
        }
    };
    push(firstBlock);

    while (!walk.empty()) {
        PathBlockState entry = walk.back();
        walk.pop_back();
        if (entry.Kind == PathBlockState::Kind::RestoreDepth) {
            if (branchStack.size() > entry.Value) branchStack.resize(entry.Value);
            continue;
        }
        if (entry.Kind == PathBlockState::Kind::Repush) {
            branchStack.emplace_back(entry.Value, entry.MergeType);
            continue;
        }

        Block* current = entry.Block;
        if (!visited.insert(current).second) continue;

        if (!current->PushOpCodes.empty()) {
            // Put below everything this block queues, so its pushes are dropped only after the
            // paths from here were walked.
            walk.push_back(
                PathBlockState{nullptr, branchStack.size(), PathBlockState::Kind::RestoreDepth, MergeType::Brk});
            // Pushes before firstIndex are left out in the first block; they would lie under the
            // tracked entry and break the empty-stack test. With Ssy X then Pbk Y and index 0 the
            // stack is X, Y: a Brk takes Y and the walk goes on there, while a Sync discards Y,
            // takes X and is recorded.
            for (size_t i = current == firstBlock ? firstIndex : 0; i < current->PushOpCodes.size(); i++) {
                const InstOp& op = current->PushOpCodes[i]->Op;
                branchStack.emplace_back(op.GetAbsoluteAddress(), GetMergeTypeFromPush(op.Name));
            }
        }

        // The fall-through is Successors[0]. It is queued before the Repush steps below, so it is
        // visited after them and sees the stack of a pop that was not taken.
        bool hasNext = current->HasNext();
        if (hasNext) {
            push(current->Successors[0]);
        }

        InstOp last = current->GetLastOp();
        if (Decoder::IsPopBranch(last.Name)) {
            MergeType popType = GetMergeTypeFromPop(last.Name);
            bool matched = false;
            uint64_t popTarget = 0;
            // Popped entries go onto the walk from the top down and come off in reverse, which
            // rebuilds the branch stack in its old order.
            while (!branchStack.empty()) {
                auto [address, type] = branchStack.back();
                branchStack.pop_back();
                walk.push_back(PathBlockState{nullptr, address, PathBlockState::Kind::Repush, type});
                if (type == popType) {
                    matched = true;
                    popTarget = address;
                    break;
                }
            }
            if (!matched) continue;

            if (branchStack.empty()) {
                // DecodeFunction runs this again after each round of jump tables, so a push
                // already recorded for this block must not add its edges twice.
                if (!current->SyncTargets.Contains(pushOp->Op.Address)) {
                    // Ids number the pushes this block can consume, from 0 in order of discovery.
                    // The block has one selector local, made for its first push and registered
                    // with each further one.
                    int32_t pushOpId = static_cast<int32_t>(current->SyncTargets.size());
                    current->SyncTargets.Add(pushOp->Op.Address, SyncTarget{pushOp, pushOpId});
                    if (current->SyncSelector == nullptr) {
                        current->SyncSelector = IntermediateRepresentation::OperandHelper::Local();
                    }
                    pushOp->Consumers.Set(current, current->SyncSelector);
                    target->Predecessors.push_back(current);
                    current->Successors.push_back(target);
                }
            } else {
                // A later push was consumed, so the tracked one is still pending and the walk goes
                // on at the popped target.
                push(BlockAt(blocks, popTarget));
            }
        } else {
            std::vector<Block*> successors(current->Successors.begin() + (hasNext ? 1 : 0), current->Successors.end());
            std::stable_sort(successors.begin(), successors.end(),
                             [](const Block* a, const Block* b) { return a->Address > b->Address; });
            for (Block* successor : successors) push(successor);
        }
    }
}

bool WritesToRegister(const InstOp& op, uint32_t reg) {
    if (!Common::HasFlag(op.Props, InstProps::Rd) && !Common::HasFlag(op.Props, InstProps::Rd2)) {
        return false;
    }
    InstLayout fields(op.OpCode);
    if (Common::HasFlag(op.Props, InstProps::Rd2) && reg == static_cast<uint32_t>(fields.Rd2())) {
        return true;
    }
    return reg == static_cast<uint32_t>(fields.Rd());
}

using BlockLocation = Decoder::BlockLocation;

const InstOp& OpAt(const BlockLocation& location) {
    return location.Block->OpCodes[static_cast<size_t>(location.Index)];
}

bool IsImmInst(const BlockLocation& location, InstName name) {
    const InstOp& op = OpAt(location);
    return op.Name == name && Common::HasFlag(op.Props, InstProps::Ib);
}

// Breadth-first backwards from the location for the nearest instruction that writes the register.
BlockLocation FindFirstRegWrite(std::unordered_set<Block*>& visited, BlockLocation location, uint32_t reg) {
    // The instruction at the location itself is not tested: the scan starts at Index - 1.
    // Predecessors enter with their op count as index, so their last op is included. A null Block
    // in the result means that no write was found.
    std::vector<BlockLocation> queue{location};
    visited.insert(location.Block);
    for (size_t next = 0; next < queue.size(); next++) {
        BlockLocation current = queue[next];
        for (int32_t i = current.Index - 1; i >= 0; i--) {
            if (WritesToRegister(current.Block->OpCodes[static_cast<size_t>(i)], reg)) {
                return BlockLocation{current.Block, i};
            }
        }
        for (Block* predecessor : current.Block->Predecessors) {
            if (visited.insert(predecessor).second) {
                queue.push_back(BlockLocation{predecessor, static_cast<int32_t>(predecessor->OpCodes.size())});
            }
        }
    }
    return BlockLocation{};
}

struct TableRange {
    uint32_t Offset = 0;
    uint32_t Count = 0;
};

// Recognises IMNMX.U32 Rx, Ry, limit; SHL Rz, Rx, 2; LDC Rw, c[1][Rz + offset]; BRX Rw.
TableRange FindBrxTargetRange(Block* block, uint32_t reg) {
    // Shared by the three searches: each goes on backwards from the last match and does not
    // re-enter blocks seen before, which bounds the work in loops.
    std::unordered_set<Block*> visited;
    BlockLocation ldc =
        FindFirstRegWrite(visited, BlockLocation{block, static_cast<int32_t>(block->OpCodes.size()) - 1}, reg);
    if (ldc.Block == nullptr || OpAt(ldc).Name != InstName::Ldc) return {};
    InstLdc load = Decoder::GetOp<InstLdc>(ldc);
    // Table entries are read while decoding through ConstantBuffer1Read, which serves slot 1, so a
    // table in another slot is left unresolved.
    if (load.Slot() != 1 || load.AddressMode() != 0) return {};
    // The table offset is unsigned here, unlike the load's own byte offset.
    uint32_t offset = static_cast<uint16_t>(load.Offset());

    BlockLocation shl = FindFirstRegWrite(visited, ldc, static_cast<uint32_t>(load.Ra()));
    if (shl.Block == nullptr || !IsImmInst(shl, InstName::Shl) || Decoder::GetOp<InstShlI>(shl).Imm20() != 2) {
        return {};
    }

    BlockLocation imnmx = FindFirstRegWrite(visited, shl, static_cast<uint32_t>(Decoder::GetOp<InstShlI>(shl).Ra()));
    if (imnmx.Block == nullptr || !IsImmInst(imnmx, InstName::Imnmx)) return {};
    InstImnmxI limit = Decoder::GetOp<InstImnmxI>(imnmx);
    // An unsigned clamp under the plain true predicate is the one form accepted as a bound on the
    // index; the others give no table length.
    if (limit.Signed() || limit.SrcPred() != PT || limit.SrcPredInv()) return {};

    // The limit is inclusive: a limit of 5 allows indices 0 to 5, six entries. With offset 0x20
    // the last is read at 0x34.
    return TableRange{offset, static_cast<uint32_t>(limit.Imm20()) + 1};
}

// Links each Brx that has no targets yet to the targets its jump table names; true when a
// table was found.
template <class GetBlock>
bool FindBrxTargets(Context& context, const std::vector<Block*>& blocks, GetBlock&& getBlock) {
    bool found = false;
    for (Block* block : blocks) {
        InstOp last = block->GetLastOp();
        // A Brx with more successors than its fall-through was resolved in an earlier round. Each
        // table found adds at least one edge, so no Brx is resolved twice and DecodeFunction's
        // loop ends.
        if (last.Name != InstName::Brx || block->Successors.size() != (block->HasNext() ? 1u : 0u)) continue;

        uint64_t baseAddress = last.GetAbsoluteAddress();
        TableRange range = FindBrxTargetRange(block, static_cast<uint32_t>(InstBrx(last.OpCode).Ra()));
        // The clamp keeps reads within the buffer: at offset 0xFFF0, 16 bytes or four entries
        // remain. An unrecognised pattern has Count 0 and is skipped.
        uint32_t count = std::min<uint64_t>(range.Count, (ConstantBufferMaxSize - range.Offset) / 4);
        if (count == 0) continue;
        found = true;

        std::unordered_set<uint64_t> targets;
        for (uint32_t k = 0; k < count; k++) {
            int32_t offset = static_cast<int32_t>(range.Offset + k * 4);
            context.Cb1DataSize = std::max(context.Cb1DataSize, offset + 4);
            uint32_t entry = context.GpuAccessor.ConstantBuffer1Read(offset);
            uint64_t target = baseAddress + entry;
            // Several table entries may name one target; it gets a single edge.
            if (!targets.insert(target).second) continue;
            Block* targetBlock = getBlock(CheckedTarget(context, target, last));
            targetBlock->Predecessors.push_back(block);
            block->Successors.push_back(targetBlock);
        }
    }
    return found;
}

void Link(Block* from, Block* to) {
    from->Successors.push_back(to);
    to->Predecessors.push_back(from);
}

// The blocks of one function: the map of every block made so far, and those still to read.
struct BlockQueue {
    BlockMap Map;
    std::vector<Block*> Pending;
    size_t Next = 0;

    Block* GetBlock(uint64_t address) {
        auto it = Map.find(address);
        if (it != Map.end()) return it->second;
        Block* block = Common::Arena::Current().New<Block>(address);
        Pending.push_back(block);
        Map.emplace(address, block);
        return block;
    }
};

// The functions found so far, in the order they were met.
struct FunctionQueue {
    DecodedProgram::FunctionMap Functions;
    size_t Next = 0;

    // A known address returns the existing function and is not queued again, so recursive calls do
    // not decode a function twice.
    DecodedFunction* Enqueue(uint64_t address) {
        if (DecodedFunction* const* existing = Functions.Find(address)) return *existing;
        DecodedFunction* function = Common::Arena::Current().New<DecodedFunction>(address);
        Functions.Add(address, function);
        return function;
    }
};

// Calls do not lead into the callee's blocks: the target joins functionQueue and is decoded as a
// function of its own. The block map is local to this call, so code reached from two functions
// gets separate blocks in each.
void DecodeFunction(Translation::ShaderDefinitions& definitions, Context& context, uint64_t startAddress,
                    DecodedFunction* function, FunctionQueue& functionQueue) {
    std::vector<Block*> blocks; // sorted by address, disjoint
    BlockQueue queue;
    auto getBlock = [&](uint64_t address) { return queue.GetBlock(address); };
    auto byAddress = [](uint64_t address, const Block* block) { return address < block->Address; };

    queue.GetBlock(function->Address);
    while (true) {
        while (queue.Next < queue.Pending.size()) {
            Block* block = queue.Pending[queue.Next++];

            // above is the first block with a greater address. As blocks are disjoint, the one
            // before it is the only block that can contain this address.
            auto above = std::upper_bound(blocks.begin(), blocks.end(), block->Address, byAddress);
            if (above != blocks.begin()) {
                Block* left = *(above - 1);
                if (left->Address <= block->Address && block->Address < left->EndAddress) {
                    if (left->Address == block->Address) {
                        throw Common::InvalidOperationException("Found duplicate block address on the list.");
                    }
                    // The address lies inside a block already read. With a left block from 0x08 to
                    // 0x40 and a target at 0x28, left is divided there, and no instruction is
                    // decoded or counted a second time.
                    left->Split(block);
                    blocks.insert(above, block);
                    continue;
                }
            }

            uint64_t limit = above == blocks.end() ? std::numeric_limits<uint64_t>::max() : (*above)->Address;
            FillBlock(definitions, context, block, limit, startAddress);

            if (block->OpCodes.empty()) {
                // Only a scheduling word lay before the next block; control runs on into it.
                if (block->EndAddress > block->Address) {
                    // For example, with blocks at 0x20 and 0x28, the first passes its scheduling
                    // word, ends at 0x28 with no op and gets an edge there.
                    Link(block, queue.GetBlock(block->EndAddress));
                }
            } else {
                // Queues the targets so that PropagatePushOp finds their blocks. The edge comes
                // later, from the pop that consumes the push.
                for (PushOpInfo* push : block->PushOpCodes) {
                    queue.GetBlock(CheckedTarget(context, push->Op.GetAbsoluteAddress(), push->Op));
                }
                InstOp last = block->GetLastOp();
                if (last.Name == InstName::Cal) {
                    uint64_t target = CheckedTarget(context, last.GetAbsoluteAddress(), last);
                    functionQueue.Enqueue(target)->Callers.Add(function);
                } else if (last.Name == InstName::Bra) {
                    Link(block, queue.GetBlock(CheckedTarget(context, last.GetAbsoluteAddress(), last)));
                }
                if (!Decoder::IsUnconditionalBranch(last)) {
                    Block* next = queue.GetBlock(block->EndAddress);
                    // The fall-through goes to the front, ahead of the edge a Bra has just added,
                    // because PropagatePushOp takes Successors[0] as the fall-through.
                    block->Successors.insert(block->Successors.begin(), next);
                    next->Predecessors.push_back(block);
                }
            }

            blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), block->Address, byAddress), block);
        }

        // Pending blocks must be read first, because the walks follow their edges. Every round
        // repeats all pushes, since new jump-table edges can open paths to further pops.
        for (Block* block : blocks) {
            for (size_t i = 0; i < block->PushOpCodes.size(); i++) {
                PropagatePushOp(queue.Map, block, i);
            }
        }
        if (!FindBrxTargets(context, blocks, getBlock)) break;
    }
    function->SetBlocks(std::move(blocks));
}

// Takes the length of the returned span, not the 8 bytes asked for, as the code size. An empty
// span gives 0, and then reading the first instruction throws.
uint64_t CodeSizeFrom(IGpuAccessor& gpuAccessor, uint64_t startAddress) {
    std::span<const uint64_t> code = gpuAccessor.GetCode(startAddress, 8);
    return static_cast<uint64_t>(code.size()) * 8;
}

} // namespace

bool Decoder::IsUnconditional(const InstOp& op) {
    // Other instructions may use these bits for something else, so the condition code counts just
    // for the forms named here.
    bool testsCondition = op.Name == InstName::Bra || op.Name == InstName::Exit || IsPopBranch(op.Name);
    InstLayout fields(op.OpCode);
    if (testsCondition && fields.Ccc() != Ccc::T) {
        return false;
    }
    return fields.Pred() == PT && !fields.PredInv();
}

bool Decoder::IsUnconditionalBranch(const InstOp& op) {
    return op.Name != InstName::Cal && IsUnconditional(op) && Common::HasFlag(op.Props, InstProps::Bra);
}

DecodedProgram Decoder::Decode(Translation::ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                               uint64_t startAddress) {
    Context context(gpuAccessor);
    context.CodeSize = CodeSizeFrom(gpuAccessor, startAddress);

    FunctionQueue functionQueue;
    DecodedFunction* mainFunction = functionQueue.Enqueue(0);
    while (functionQueue.Next < functionQueue.Functions.size()) {
        DecodedFunction* function = functionQueue.Functions.EntryAt(functionQueue.Next++).second;
        DecodeFunction(definitions, context, startAddress, function, functionQueue);
    }

    return DecodedProgram(mainFunction, std::move(functionQueue.Functions), std::move(context.AttributeUsage),
                          context.UsedFeatures, context.Cb1DataSize, context.ClipDistancesWritten);
}

} // namespace Ferrow::Graphics::Shader::Decoders
