/*
 * Turns accesses to global memory by 64-bit address into accesses to storage buffers whose base
 * address sits in a constant buffer. Each address is traced back to a constant buffer word: one
 * unique base gives a direct storage operation or a call to a generated function, otherwise a
 * function tests the address against every candidate range at run time. Bases spilled to shared or
 * local memory are followed through a table filled during the same scan, so a spill helps just the
 * accesses visited after it. One context per run holds that table and the functions generated so
 * far.
 */
#include "Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_set>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;
using namespace EmitterContextInsts;
using InstructionExtensions::IsAtomic;

namespace {

Operand* C(int32_t value) { return OperandHelper::Constant(value); }

// A range test, so it holds only while the global kinds are declared side by side, with
// GlobalMemory first and GlobalMemoryU16 last.
bool IsGlobalKind(StorageKind kind) {
    return kind >= StorageKind::GlobalMemory && kind <= StorageKind::GlobalMemoryU16;
}

bool IsWriting(Instruction inst) { return InstructionProperties::Has(inst, InstructionProperty::MemoryWrite); }

bool IsLocal(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::LocalVariable; }

bool IsConstant(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::Constant; }

// An integer Add of a constant and a local variable, in either order.
bool TryGetLocalPlusConstant(const Operation* add, Operand*& local, Operand*& constant) {
    // Null is accepted because callers pass the result of DefiningOperation unchecked. Two
    // constants or two locals do not match, and the outputs are then left unset.
    if (add == nullptr || add->Inst() != Instruction::Add || add->SourcesCount() < 2) return false;
    Operand* a = add->GetSource(0);
    Operand* b = add->GetSource(1);
    if (IsLocal(a) && IsConstant(b)) {
        local = a;
        constant = b;
        return true;
    }
    if (IsConstant(a) && IsLocal(b)) {
        local = b;
        constant = a;
        return true;
    }
    return false;
}

// Inserts inst (a new local <- sources) before node.
Operand* InsertBefore(BasicBlock* block, Utils::NodeIterator node, Instruction inst, OperandList sources) {
    Operand* dest = OperandHelper::Local();
    // Each call inserts directly before node, so successive calls end up in call order and a later
    // one can use the local returned by an earlier one.
    block->Operations().insert(node, Common::Arena::Current().New<Operation>(inst, dest, std::move(sources)));
    return dest;
}

void MarkLabel(EmitterContext& context, Operand* label) {
    context.Append(Common::Arena::Current().New<Operation>(Instruction::MarkLabel, label, OperandList{}));
}

// The builder's flat operation list must be complete, labels and returns included, because the
// blocks are cut from it here.
Function* MakeFunction(const EmitterContext& context, std::string name, int32_t inArguments, bool returnsValue) {
    ControlFlowGraph cfg = ControlFlowGraph::Create(context.Operations());
    return Common::Arena::Current().New<Function>(cfg.Blocks(), std::move(name), inArguments, 0, returnsValue);
}

// The default value, for which Found() is expected to be false; every failed search returns it.
const GlobalToStorage::SearchResult NotFound{};

} // namespace

// Packs word and slot into one integer that can be compared and sorted: slot 3, word 20 gives
// 0x00140003. The multi-target generator and GetFunctionName unpack it with the same shifts, so
// the layout must change in all three places together.
uint32_t GlobalToStorage::SearchResult::TargetKey() const {
    return (static_cast<uint32_t>(BaseWord) << 16) | (static_cast<uint32_t>(BaseSlot) & 0xFFFF);
}

// Hashes the base operand by pointer, so two locations share a key only if they are addressed from
// the very same operand object.
size_t GlobalToStorage::GtsContext::LsKey::Hash::operator()(const LsKey& key) const noexcept {
    size_t hash = std::hash<const Operand*>()(key.BaseOperand);
    hash = hash * 31 + std::hash<int32_t>()(key.ByteOffset);
    return hash * 31 + static_cast<size_t>(key.MemoryType);
}

// The id is the index the function gets in the helper manager's list, and calls refer to it by
// that number. It must be read before the push, and functions already in the list must keep their
// positions.
int32_t GlobalToStorage::GtsContext::AddFunction(const Operation* operation, bool multiTarget,
                                                 const std::vector<uint32_t>& targets, Function* function) {
    std::vector<Function*>& functions = helperManager_->Functions();
    int32_t id = static_cast<int32_t>(functions.size());
    functions.push_back(function);
    functionEntries_.push_back(Entry{id, operation->Inst(), operation->StorageKind(), multiTarget, targets});
    return id;
}

// The target lists are compared element by element, order included, which is why the multi-target
// generator sorts its list before asking. On a miss id is -1 and the caller builds a new function.
bool GlobalToStorage::GtsContext::TryGetFunctionId(const Operation* operation, bool multiTarget,
                                                   const std::vector<uint32_t>& targets, int32_t& id) const {
    for (const Entry& entry : functionEntries_) {
        if (entry.Inst == operation->Inst() && entry.Kind == operation->StorageKind() &&
            entry.MultiTarget == multiTarget && entry.Targets == targets) {
            id = entry.Id;
            return true;
        }
    }
    id = -1;
    return false;
}

// A location can collect several targets, one entry for each buffer. A null OffsetOperand is
// final: once two spills of a buffer disagree, later ones cannot restore an offset. After c0[20] +
// i and c0[20] + j are stored to one location, the entry still names slot 0, word 20, but no
// offset.
void GlobalToStorage::GtsContext::AddMemoryTargetCb(LsMemoryType type, Operand* baseOperand, int32_t offset,
                                                    uint32_t targetKey, const SearchResult& result) {
    auto& targets = memoryTargets_[LsKey{baseOperand, offset, type}];
    SearchResult* stored = targets.Find(targetKey);
    if (stored == nullptr) {
        targets.Add(targetKey, result);
        return;
    }
    if (stored->OffsetOperand == nullptr) return;
    if (stored->OffsetOperand == result.OffsetOperand && stored->ExtraOffset == result.ExtraOffset) return;
    // Two spills of the same buffer with different offsets: only the base itself is known.
    *stored = SearchResult{nullptr, result.BaseSlot, result.BaseWord, 0};
}

bool GlobalToStorage::GtsContext::TryGetMemoryTargetCb(LsMemoryType type, Operand* baseOperand, int32_t offset,
                                                       SearchResult& result) const {
    // With two or more buffers recorded, the loaded value could belong to either, so the location
    // counts as unknown and not as a guess at one of them.
    const auto* targets = memoryTargets_.Find(LsKey{baseOperand, offset, type});
    if (targets == nullptr || targets->size() != 1) return false;
    result = targets->EntryAt(0).second;
    return true;
}

void GlobalToStorage::RunPass(HelperFunctionManager& helperManager, std::span<BasicBlock* const> blocks,
                              ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
                              TargetLanguage targetLanguage) {
    GtsContext context(helperManager);

    // Blocks are scanned once, in the order given. Global accesses are rewritten and spilled bases
    // recorded in the same walk, so a reload sees just the spills met before it.
    for (BasicBlock* block : blocks) {
        auto& operations = block->Operations();
        for (auto node = operations.begin(); node != operations.end();) {
            Operation* operation = AsOperation(*node);
            if (operation == nullptr) {
                ++node;
                continue;
            }

            if (IsGlobalKind(operation->StorageKind())) {
                std::optional<NodeIterator> replaced =
                    ReplaceGlobalMemoryWithStorage(context, resourceManager, gpuAccessor, targetLanguage, block, node);
                if (replaced) {
                    // The iterator returned is the operation now standing in place of the old one.
                    // Helper operations were inserted ahead of it, so stepping past it visits none
                    // of the new code.
                    node = std::next(*replaced);
                    continue;
                }
                gpuAccessor.Log("Failed to reserve storage buffer for global memory operation \"" +
                                Common::ToString(operation->Inst()) + "\".");
                // When no replacement could be made, a result still has to be defined for its
                // users, so it becomes 0; an operation without a result is dropped.
                if (operation->Dest() != nullptr) {
                    operation->TurnInto(Instruction::Copy, C(0));
                    ++node;
                } else {
                    node = Utils::DeleteNode(block, node);
                }
                continue;
            }

            LsMemoryType type;
            Operand* baseOperand;
            int32_t offset;
            // A store to shared or local memory may be a spilled address. Its last source is the
            // stored value; if that leads to a constant buffer base, the location is remembered
            // for later reloads. The offset is not required here, as the base alone already helps
            // the multi-target search.
            if (operation->Inst() == Instruction::Store &&
                (operation->StorageKind() == StorageKind::SharedMemory ||
                 operation->StorageKind() == StorageKind::LocalMemory) &&
                TryGetMemoryOffsets(operation, type, baseOperand, offset)) {
                Operand* value = operation->GetSource(operation->SourcesCount() - 1);
                SearchResult result = FindUniqueBaseAddressCb(context, block, value, false);
                if (result.Found()) {
                    context.AddMemoryTargetCb(type, baseOperand, offset, result.TargetKey(), result);
                }
            }
            ++node;
        }
    }
}

std::optional<Utils::NodeIterator> GlobalToStorage::ReplaceGlobalMemoryWithStorage(
    GtsContext& context, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
    BasicBlock* block, NodeIterator node) {
    Operation* operation = AsOperation(*node);
    // Sources 0 and 1 are the low and high words of the address, and the code below relies on both
    // being there.
    if (operation->SourcesCount() < 2) {
        throw Common::InvalidOperationException("Global memory operation \"" + Common::ToString(operation->Inst()) +
                                                "\" has no address.");
    }
    int32_t functionId;
    // Asking for the offset makes the search reject a spill whose offset is ambiguous, so a found
    // result always has a non-null OffsetOperand below.
    SearchResult result = FindUniqueBaseAddressCb(context, block, operation->GetSource(0), true);

    if (!result.Found()) {
        // The function id comes with a null offset, which tells GenerateCallStorageOp to pass the
        // whole 64-bit address, since the function must find the buffer itself.
        if (!TryGenerateMultiTargetStorageOp(context, resourceManager, gpuAccessor, targetLanguage, block, operation,
                                             functionId)) {
            return std::nullopt;
        }
        return GenerateCallStorageOp(block, node, operation, nullptr, functionId);
    }

    Operand* offset;
    if (gpuAccessor.QueryHasUnalignedStorageBuffer()) {
        // The offset has to count from the base rounded down to the host's alignment. With
        // alignment 64, a base of 0x1010 becomes 0x1000, and address 0x1018 gives offset 0x18, not
        // 8. The negated alignment works as a mask only for powers of two. Low words are enough,
        // as the subtraction wraps modulo 2^32.
        int32_t alignment = gpuAccessor.QueryHostStorageBufferOffsetAlignment();
        Operand* baseLow = OperandHelper::ConstantBuffer(result.BaseSlot, result.BaseWord);
        Operand* alignedBase = InsertBefore(block, node, Instruction::BitwiseAnd, {baseLow, C(-alignment)});
        offset = InsertBefore(block, node, Instruction::Subtract, {operation->GetSource(0), alignedBase});
    } else if (result.ExtraOffset != 0) {
        // ExtraOffset is the constant peeled off during the search; for (c0[20] + i) + 16 this
        // adds i and 16.
        offset = InsertBefore(block, node, Instruction::Add, {result.OffsetOperand, C(result.ExtraOffset)});
    } else {
        offset = result.OffsetOperand;
    }

    if (CanUseInlineStorageOp(operation, targetLanguage)) {
        return GenerateInlineStorageOp(resourceManager, block, node, operation, offset, result);
    }
    if (!TryGenerateSingleTargetStorageOp(context, resourceManager, targetLanguage, operation, result, functionId)) {
        return std::nullopt;
    }
    return GenerateCallStorageOp(block, node, operation, offset, functionId);
}

// Inline form is for accesses that need a single storage operation. Narrow kinds need bit offsets,
// and their stores need a retry loop; the loop has labels and branches, which cannot sit in the
// middle of a block, so those cases go into a function.
bool GlobalToStorage::CanUseInlineStorageOp(const Operation* operation, TargetLanguage targetLanguage) {
    if (operation->StorageKind() != StorageKind::GlobalMemory) return false;
    // Only SPIR-V has signed atomic minimum and maximum on buffers.
    bool signedMinMax =
        operation->Inst() == Instruction::AtomicMinS32 || operation->Inst() == Instruction::AtomicMaxS32;
    return !signedMinMax || targetLanguage == TargetLanguage::Spirv;
}

std::optional<Utils::NodeIterator> GlobalToStorage::GenerateInlineStorageOp(ResourceManager& resourceManager,
                                                                            BasicBlock* block, NodeIterator node,
                                                                            Operation* operation, Operand* offset,
                                                                            const SearchResult& result) {
    int32_t binding;
    // The binding is requested before anything is inserted here, and the request says whether the
    // access writes.
    if (!resourceManager.TryGetStorageBufferBinding(result.BaseSlot, result.BaseWord, IsWriting(operation->Inst()),
                                                    binding)) {
        return std::nullopt;
    }
    // The buffer is indexed in 32-bit words, so byte offset 24 becomes word 6.
    Operand* wordOffset = InsertBefore(block, node, Instruction::ShiftRightU32, {offset, C(2)});

    OperandList sources{C(binding), C(0), wordOffset};
    int32_t count = operation->SourcesCount();
    // Data operands are taken from the end of the source list, since the two address words at its
    // start are replaced. Compare-and-swap is tested first because it needs two of them, the
    // compare value and then the new value; other writes need one, and loads need none.
    if (operation->Inst() == Instruction::AtomicCompareAndSwap) {
        sources.push_back(operation->GetSource(count - 2));
        sources.push_back(operation->GetSource(count - 1));
    } else if (IsWriting(operation->Inst())) {
        sources.push_back(operation->GetSource(count - 1));
    }

    auto* storageOp = Common::Arena::Current().New<Operation>(operation->Inst(), StorageKind::StorageBuffer,
                                                              operation->Dest(), std::move(sources));
    // The new operation must go in while node is still valid. After the deletion only the returned
    // iterator may be used.
    NodeIterator inserted = block->Operations().insert(node, storageOp);
    Utils::DeleteNode(block, node);
    return inserted;
}

// The argument order must match what the generated functions read. For a store of v, a
// single-target call gets (id, offset, v), while a multi-target call gets (id, low, high, v).
Utils::NodeIterator GlobalToStorage::GenerateCallStorageOp(BasicBlock* block, NodeIterator node, Operation* operation,
                                                           Operand* offset, int32_t functionId) {
    OperandList sources{C(functionId)};
    if (offset != nullptr) {
        sources.push_back(offset);
        // Starts at 2 to skip both address words, which the offset replaces.
        for (int i = 2; i < operation->SourcesCount(); i++) {
            sources.push_back(operation->GetSource(i));
        }
    } else {
        for (Operand* source : operation->Sources()) {
            sources.push_back(source);
        }
    }

    // The call writes a fresh local and the old operation becomes a copy from it, so the original
    // destination keeps its defining node and node stays valid for the caller.
    if (operation->Dest() != nullptr) {
        Operand* result = InsertBefore(block, node, Instruction::Call, std::move(sources));
        operation->TurnInto(Instruction::Copy, result);
        return node;
    }
    NodeIterator call = block->Operations().insert(
        node, Common::Arena::Current().New<Operation>(Instruction::Call, nullptr, std::move(sources)));
    Utils::DeleteNode(block, node);
    return call;
}

// Builds, or finds again, the function for one operation on one known buffer. The byte offset is
// an argument, so accesses to the same buffer at different offsets share the function.
bool GlobalToStorage::TryGenerateSingleTargetStorageOp(GtsContext& context, ResourceManager& resourceManager,
                                                       TargetLanguage targetLanguage, const Operation* operation,
                                                       const SearchResult& result, int32_t& functionId) {
    std::vector<uint32_t> targets{result.TargetKey()};
    if (context.TryGetFunctionId(operation, false, targets, functionId)) return true;

    Instruction inst = operation->Inst();
    bool isCas = inst == Instruction::AtomicCompareAndSwap;
    int32_t argumentsCount = isCas ? 3 : IsWriting(inst) ? 2 : 1;

    EmitterContext builder;
    Operand* byteOffset = OperandHelper::Argument(0);
    Operand* compare = isCas ? OperandHelper::Argument(1) : nullptr;
    Operand* value = isCas ? OperandHelper::Argument(2) : IsWriting(inst) ? OperandHelper::Argument(1) : nullptr;

    Operand* resultValue;
    // On failure nothing has been registered, and the half-built code is dropped along with the
    // builder.
    if (!TryGenerateStorageOp(resourceManager, targetLanguage, builder, inst, operation->StorageKind(), byteOffset,
                              compare, value, result, resultValue)) {
        functionId = 0;
        return false;
    }
    if (resultValue != nullptr) {
        Return(builder, resultValue);
    } else {
        Return(builder);
    }

    Function* function =
        MakeFunction(builder, GetFunctionName(operation, false, targets), argumentsCount, resultValue != nullptr);
    functionId = context.AddFunction(operation, false, targets, function);
    return true;
}

// Handles addresses that may point into several buffers, such as a pointer chosen by a branch. It
// gathers the candidate bases, then builds a function that compares the address with each range
// and accesses the first one that contains it.
bool GlobalToStorage::TryGenerateMultiTargetStorageOp(GtsContext& context, ResourceManager& resourceManager,
                                                      IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                                      BasicBlock* block, const Operation* operation,
                                                      int32_t& functionId) {
    Operand* address = operation->GetSource(0);
    Operand* local;
    Operand* constant;
    // A constant displacement is stripped so that the phi behind it is visible: for phi + 16 the
    // search starts at the phi. The generated function still receives the full address,
    // displacement included.
    if (TryGetLocalPlusConstant(Utils::DefiningOperation(address), local, constant)) address = local;

    std::vector<uint32_t> targets;
    std::unordered_set<const PhiNode*> visited;
    std::deque<PhiNode*> queue;
    // Keeps each key once, as several phi sources often lead to the same buffer.
    auto addTarget = [&targets](uint32_t key) {
        if (std::find(targets.begin(), targets.end(), key) == targets.end()) targets.push_back(key);
    };

    if (PhiNode* phi = AsPhi(address->DefiningNode())) {
        visited.insert(phi);
        queue.push_back(phi);
    } else {
        // Repeats the search without needing an offset, so a spill with a known base but
        // conflicting offsets is accepted now. The function works out the offset from the address
        // at run time.
        SearchResult result = FindUniqueBaseAddressCb(context, block, operation->GetSource(0), false);
        if (result.Found()) addTarget(result.TargetKey());
    }

    // Walks the phi graph breadth first. A source that leads to a base adds a target; one that is
    // itself a phi is queued, once only, so phis that refer to each other in a loop do not keep
    // the walk going. Sources that are neither add nothing.
    while (!queue.empty()) {
        PhiNode* phi = queue.front();
        queue.pop_front();
        for (int i = 0; i < phi->SourcesCount(); i++) {
            Operand* source = phi->GetSource(i);
            // The search runs in the block this source arrives from, not in the block of the phi.
            SearchResult result = FindUniqueBaseAddressCb(context, phi->GetBlock(i), source, false);
            if (result.Found()) {
                addTarget(result.TargetKey());
                continue;
            }
            PhiNode* sourcePhi = AsPhi(source->DefiningNode());
            if (sourcePhi != nullptr && visited.insert(sourcePhi).second) queue.push_back(sourcePhi);
        }
    }

    // Sorting makes the list independent of the order of discovery, so the function lookup and the
    // function name agree for equal sets of targets.
    std::sort(targets.begin(), targets.end());
    // An empty list is logged but does not fail: the function then has no range test and just
    // returns 0, or nothing.
    if (targets.empty()) {
        gpuAccessor.Log("Failed to find storage buffer for global memory operation \"" +
                        Common::ToString(operation->Inst()) + "\".");
    }

    if (context.TryGetFunctionId(operation, true, targets, functionId)) return true;

    Instruction inst = operation->Inst();
    bool isCas = inst == Instruction::AtomicCompareAndSwap;
    // Both address words come first, so the data arguments start at 2, one later than in the
    // single-target form.
    int32_t argumentsCount = isCas ? 4 : IsWriting(inst) ? 3 : 2;

    EmitterContext builder;
    Operand* addressLow = OperandHelper::Argument(0);
    Operand* addressHigh = OperandHelper::Argument(1);
    Operand* compare = isCas ? OperandHelper::Argument(2) : nullptr;
    Operand* value = isCas ? OperandHelper::Argument(3) : IsWriting(inst) ? OperandHelper::Argument(2) : nullptr;

    for (uint32_t key : targets) {
        // Undoes TargetKey: 0x00140003 is slot 3, word 20.
        int32_t slot = static_cast<int32_t>(key & 0xFFFF);
        int32_t word = static_cast<int32_t>(key >> 16);
        // Three consecutive words describe a buffer: the low half of its base, the high half, then
        // its size in bytes.
        Operand* baseLow = OperandHelper::ConstantBuffer(slot, word);
        Operand* baseHigh = OperandHelper::ConstantBuffer(slot, word + 1);
        Operand* size = OperandHelper::ConstantBuffer(slot, word + 2);

        // base <= address < base + size, in 64 bits: the borrow (-1 when set) moves the high word.
        Operand* offset = ISubtract(builder, addressLow, baseLow);
        // Take base 0x1FFFFFF00, size 0x200 and address 0x200000010. The low words give offset
        // 0x110, which is below the size, and a borrow because 0x10 < 0xFFFFFF00. The high word 2
        // then drops to 1, equal to the high half of the base, so the address is in range.
        Operand* borrow = ICompareLessUnsigned(builder, addressLow, baseLow);
        Operand* inLow = ICompareLessUnsigned(builder, offset, size);
        Operand* highWithBorrow = IAdd(builder, addressHigh, borrow);
        Operand* inHigh = ICompareEqual(builder, highWithBorrow, baseHigh);
        Operand* inRange = BitwiseAnd(builder, inLow, inHigh);

        Operand* skip = OperandHelper::Label();
        // A miss jumps to the label placed after this target's return, where the next target's
        // test begins.
        BranchIfFalse(builder, skip, inRange);

        int32_t alignment = gpuAccessor.QueryHostStorageBufferOffsetAlignment();
        // The range test used the exact base, but the access counts from the aligned one, as in
        // the single-target path. The mask leaves a base that is already aligned unchanged.
        Operand* alignedBase = BitwiseAnd(builder, baseLow, C(-alignment));
        Operand* byteOffset = ISubtract(builder, addressLow, alignedBase);

        Operand* resultValue;
        // The search result carries only slot and word, as the generator takes the offset from
        // byteOffset. One failing target abandons the whole function.
        if (!TryGenerateStorageOp(resourceManager, targetLanguage, builder, inst, operation->StorageKind(), byteOffset,
                                  compare, value, SearchResult{nullptr, slot, word, 0}, resultValue)) {
            functionId = 0;
            return false;
        }
        // Each target returns right after its access. Should two ranges overlap, the lower key
        // wins, and at most one buffer is touched.
        if (resultValue != nullptr) {
            Return(builder, resultValue);
        } else {
            Return(builder);
        }
        MarkLabel(builder, skip);
    }

    bool returnsValue = operation->Dest() != nullptr;
    // Reached when no range contains the address: a load gives 0 and a store does nothing.
    if (returnsValue) {
        Return(builder, C(0));
    } else {
        Return(builder);
    }

    Function* function = MakeFunction(builder, GetFunctionName(operation, true, targets), argumentsCount, returnsValue);
    functionId = context.AddFunction(operation, true, targets, function);
    return true;
}

// The name is built from the same parts as the lookup key, so different functions get different
// names. For an unsigned byte access with targets slot 2, word 4 and slot 0, word 68, the part
// after the instruction is U8Multi_c2o4_c0o68, since 0x00040002 sorts before 0x00440000.
std::string GlobalToStorage::GetFunctionName(const Operation* operation, bool multiTarget,
                                             const std::vector<uint32_t>& targets) {
    std::string name = Common::ToString(operation->Inst());
    switch (operation->StorageKind()) {
    case StorageKind::GlobalMemoryS8: name += "S8"; break;
    case StorageKind::GlobalMemoryS16: name += "S16"; break;
    case StorageKind::GlobalMemoryU8: name += "U8"; break;
    case StorageKind::GlobalMemoryU16: name += "U16"; break;
    default: break;
    }
    if (multiTarget) name += "Multi";
    for (uint32_t key : targets) {
        name += "_c" + std::to_string(key & 0xFFFF) + "o" + std::to_string(key >> 16);
    }
    return name;
}

// Emits the access itself for both kinds of generated function. It returns false only when no
// binding can be had; combinations it cannot express throw. resultValue stays null for stores, and
// callers use that to choose the form of return.
bool GlobalToStorage::TryGenerateStorageOp(ResourceManager& resourceManager, TargetLanguage targetLanguage,
                                           EmitterContext& context, Instruction inst, StorageKind kind,
                                           Operand* byteOffset, Operand* compare, Operand* value,
                                           const SearchResult& result, Operand*& resultValue) {
    resultValue = nullptr;
    int32_t binding;
    if (!resourceManager.TryGetStorageBufferBinding(result.BaseSlot, result.BaseWord, IsWriting(inst), binding)) {
        return false;
    }
    Operand* wordOffset = ShiftRightU32(context, byteOffset, C(2));
    constexpr StorageKind Sb = StorageKind::StorageBuffer;

    if (IsAtomic(inst)) {
        // Atomics work on whole words only, so the narrow kinds are refused before the switch.
        if (kind != StorageKind::GlobalMemory) {
            throw Common::NotImplementedException("Atomic operation \"" + Common::ToString(inst) +
                                                  "\" on storage kind \"" + Common::ToString(kind) +
                                                  "\" is not supported.");
        }
        bool spirv = targetLanguage == TargetLanguage::Spirv;
        switch (inst) {
        case Instruction::AtomicAdd: resultValue = AtomicAdd(context, Sb, binding, C(0), wordOffset, value); break;
        case Instruction::AtomicAnd: resultValue = AtomicAnd(context, Sb, binding, C(0), wordOffset, value); break;
        case Instruction::AtomicCompareAndSwap:
            resultValue = AtomicCompareAndSwap(context, Sb, binding, C(0), wordOffset, compare, value);
            break;
        case Instruction::AtomicMinS32:
            // Outside SPIR-V the signed minimum is built from a compare-and-swap loop. The result
            // is the old value either way, so callers see no difference.
            resultValue = spirv ? AtomicMinS32(context, Sb, binding, C(0), wordOffset, value)
                                : GenerateAtomicCasLoop(context, wordOffset, binding,
                                                        [&](Operand* old) { return IMinimumS32(context, old, value); });
            break;
        case Instruction::AtomicMinU32:
            resultValue = AtomicMinU32(context, Sb, binding, C(0), wordOffset, value);
            break;
        case Instruction::AtomicMaxS32:
            resultValue = spirv ? AtomicMaxS32(context, Sb, binding, C(0), wordOffset, value)
                                : GenerateAtomicCasLoop(context, wordOffset, binding,
                                                        [&](Operand* old) { return IMaximumS32(context, old, value); });
            break;
        case Instruction::AtomicMaxU32:
            resultValue = AtomicMaxU32(context, Sb, binding, C(0), wordOffset, value);
            break;
        case Instruction::AtomicOr: resultValue = AtomicOr(context, Sb, binding, C(0), wordOffset, value); break;
        case Instruction::AtomicSwap: resultValue = AtomicSwap(context, Sb, binding, C(0), wordOffset, value); break;
        case Instruction::AtomicXor: resultValue = AtomicXor(context, Sb, binding, C(0), wordOffset, value); break;
        default: throw Common::NotImplementedException(Common::ToString(inst));
        }
        return true;
    }

    if (inst == Instruction::Store) {
        // Signedness does not matter when storing, so the signed and unsigned kinds of one width
        // share a path.
        int32_t bitSize = kind == StorageKind::GlobalMemory                                              ? 32
                          : (kind == StorageKind::GlobalMemoryS8 || kind == StorageKind::GlobalMemoryU8) ? 8
                                                                                                         : 16;
        if (bitSize == 32) {
            Store(context, Sb, binding, C(0), wordOffset, value);
            return true;
        }
        // Other invocations may write the neighbouring bytes of the word meanwhile.
        Operand* bitOffset = HelperFunctionManager::GetBitOffset(context, byteOffset);
        // The insert is redone from the freshly read word on each try, so bytes changed by others
        // are kept. The old value the loop returns is ignored, as a store has no result.
        GenerateAtomicCasLoop(context, wordOffset, binding,
                              [&](Operand* old) { return BitfieldInsert(context, old, value, bitOffset, C(bitSize)); });
        return true;
    }

    if (inst != Instruction::Load) throw Common::NotImplementedException(Common::ToString(inst));

    Operand* loaded = Load(context, Sb, binding, C(0), wordOffset);
    if (kind == StorageKind::GlobalMemory) {
        resultValue = loaded;
        return true;
    }
    // A narrow load reads the whole word and moves the wanted part down to bit 0. A 16-bit load at
    // byte offset 6 reads word 1 and takes its upper half.
    Operand* bitOffset = HelperFunctionManager::GetBitOffset(context, byteOffset);
    switch (kind) {
    case StorageKind::GlobalMemoryS8:
    case StorageKind::GlobalMemoryS16: {
        // The kind of shift is not important here, because the extract keeps just the low 8 or 16
        // bits and extends their sign: byte 0xF0 becomes -16.
        Operand* shifted = ShiftRightS32(context, loaded, bitOffset);
        resultValue = BitfieldExtractS32(context, shifted, C(0), C(kind == StorageKind::GlobalMemoryS8 ? 8 : 16));
        break;
    }
    default: {
        Operand* shifted = ShiftRightU32(context, loaded, bitOffset);
        // The mask clears the bits above the value, so byte 0xF0 becomes 240.
        resultValue = BitwiseAnd(context, shifted, C(kind == StorageKind::GlobalMemoryU8 ? 0xFF : 0xFFFF));
        break;
    }
    }
    return true;
}

// Emits a loop that applies getNewValue atomically and yields the value from before the write, as
// a native atomic does. The callback runs once, while the code is generated, but what it emits
// lies inside the loop and is executed on every try.
Operand* GlobalToStorage::GenerateAtomicCasLoop(EmitterContext& context, Operand* wordOffset, int32_t binding,
                                                const std::function<Operand*(Operand*)>& getNewValue) {
    Operand* loop = OperandHelper::Label();
    // The label must come before the load, so that a retry reads the word again. Otherwise it
    // would go on comparing with a stale value.
    MarkLabel(context, loop);
    Operand* old = Load(context, StorageKind::StorageBuffer, binding, C(0), wordOffset);
    Operand* newValue = getNewValue(old);
    Operand* exchanged =
        AtomicCompareAndSwap(context, StorageKind::StorageBuffer, binding, C(0), wordOffset, old, newValue);
    // If the word held 5 when read but 7 at the exchange, the exchange returns 7 and writes
    // nothing; 7 differs from 5, so the loop runs again.
    Operand* changed = ICompareNotEqual(context, exchanged, old);
    BranchIfTrue(context, loop, changed);
    return old;
}

// Recognises these address shapes: a constant buffer word, that word plus an offset, either of
// them plus a further constant, and a value reloaded from a recorded spill, with or without a
// constant. Everything else is NotFound. With needsOffset false, a result may have a null
// OffsetOperand.
GlobalToStorage::SearchResult GlobalToStorage::FindUniqueBaseAddressCb(GtsContext& context, BasicBlock* block,
                                                                       Operand* address, bool needsOffset) {
    address = Utils::FindLastOperation(address, block);
    if (address->Type() == OperandType::ConstantBuffer) return GetBaseAddressCbWithOffset(address, C(0), 0);

    Operation* operation = Utils::DefiningOperation(address);
    // A null operation is passed on as well; the memory search turns it into NotFound.
    if (operation == nullptr || operation->Inst() != Instruction::Add) {
        return FindBaseAddressCbFromMemory(context, operation, 0, needsOffset);
    }
    if (operation->SourcesCount() < 2) return NotFound;

    int32_t extraOffset = 0;
    Operand* local;
    Operand* constant;
    if (TryGetLocalPlusConstant(operation, local, constant)) {
        Operand* base = Utils::FindLastOperation(local, block);
        // First the local itself is tried as the base, so for x = c0[20], the address x + 16 gives
        // base c0[20] with the constant as its offset.
        SearchResult result = GetBaseAddressCbWithOffset(base, constant, 0);
        if (result.Found()) return result;

        // Otherwise the constant is set aside and the search goes one level deeper. For a = c0[20]
        // + i and address a + 16, the result is offset i with extra offset 16. Just one such
        // constant is peeled.
        extraOffset = constant->Value();
        operation = Utils::DefiningOperation(base);
        if (operation == nullptr || operation->Inst() != Instruction::Add) {
            return FindBaseAddressCbFromMemory(context, operation, extraOffset, needsOffset);
        }
        if (operation->SourcesCount() < 2) return NotFound;
    }

    Operand* first = operation->GetSource(0);
    Operand* second = operation->GetSource(1);
    // Add can have the base on either side. If both operands are constant buffer words, the second
    // is taken as the base; if neither is, the call below returns NotFound.
    if (first->Type() == OperandType::ConstantBuffer && second->Type() != OperandType::ConstantBuffer) {
        return GetBaseAddressCbWithOffset(first, second, extraOffset);
    }
    return GetBaseAddressCbWithOffset(second, first, extraOffset);
}

// Resolves an address reloaded from shared or local memory through the spills recorded by RunPass.
// Operations other than loads and stores, and locations without exactly one known buffer, give
// NotFound.
GlobalToStorage::SearchResult GlobalToStorage::FindBaseAddressCbFromMemory(GtsContext& context,
                                                                           const Operation* operation,
                                                                           int32_t extraOffset, bool needsOffset) {
    LsMemoryType type;
    Operand* baseOperand;
    int32_t offset;
    SearchResult result;
    if (operation == nullptr || !TryGetMemoryOffsets(operation, type, baseOperand, offset) ||
        !context.TryGetMemoryTargetCb(type, baseOperand, offset, result)) {
        return NotFound;
    }
    if (result.OffsetOperand == nullptr && needsOffset) return NotFound;
    // result is a local copy, so adding the constant leaves the recorded spill unchanged for other
    // reloads.
    result.ExtraOffset += extraOffset;
    return result;
}

// The parity test also keeps the high half of a base from passing as a base: with a base at words
// 20 and 21, word 21 is rejected.
GlobalToStorage::SearchResult GlobalToStorage::GetBaseAddressCbWithOffset(Operand* baseAddress, Operand* offset,
                                                                          int32_t extraOffset) {
    if (baseAddress->Type() != OperandType::ConstantBuffer) return NotFound;
    int32_t word = baseAddress->GetCbufOffset();
    // A 64-bit base lies on an 8-byte boundary, so its low half is an even word.
    if ((word & 1) != 0) return NotFound;
    return SearchResult{offset, baseAddress->GetCbufSlot(), word, extraOffset};
}

// Turns a load or store into the location key shared by spills and reloads. Shared memory is keyed
// by a base local and a byte offset; local memory has a null base and its constant index. The
// memory type in the key keeps the two apart.
bool GlobalToStorage::TryGetMemoryOffsets(const Operation* operation, LsMemoryType& type, Operand*& baseOperand,
                                          int32_t& offset) {
    type = LsMemoryType::Local;
    baseOperand = nullptr;
    offset = 0;
    if (operation->Inst() != Instruction::Load && operation->Inst() != Instruction::Store) return false;
    switch (operation->StorageKind()) {
    case StorageKind::SharedMemory:
        type = LsMemoryType::Shared;
        return TryGetSharedMemoryOffsets(operation, baseOperand, offset);
    case StorageKind::LocalMemory: return TryGetLocalMemoryOffset(operation, offset);
    default: return false;
    }
}

bool GlobalToStorage::TryGetSharedMemoryOffsets(const Operation* operation, Operand*& baseOperand,
                                                int32_t& byteOffset) {
    baseOperand = nullptr;
    byteOffset = 0;
    if (operation->SourcesCount() < 2) return false;
    // Looks through the shift that turns a byte offset into a word index. Each access can have its
    // own shift result, so keys made from those would never match, while the operand before the
    // shift can be the same for both.
    const Operation* shift = Utils::DefiningOperation(operation->GetSource(1));
    if (shift == nullptr || shift->Inst() != Instruction::ShiftRightU32 || shift->SourcesCount() < 2) return false;
    const Operand* amount = shift->GetSource(1);
    if (!IsConstant(amount) || amount->Value() != 2) return false;

    baseOperand = shift->GetSource(0);
    Operand* local;
    Operand* constant;
    // Splits off a constant, so for a base local s, accesses at s + 8 and s + 12 share the base
    // and differ in byteOffset.
    if (TryGetLocalPlusConstant(Utils::DefiningOperation(baseOperand), local, constant)) {
        baseOperand = local;
        byteOffset = constant->Value();
    }
    return IsLocal(baseOperand);
}

bool GlobalToStorage::TryGetLocalMemoryOffset(const Operation* operation, int32_t& index) {
    index = 0;
    // An index computed at run time is rejected, as it does not tell which location is accessed.
    if (operation->SourcesCount() < 2 || !IsConstant(operation->GetSource(1))) return false;
    index = operation->GetSource(1)->Value();
    return true;
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
