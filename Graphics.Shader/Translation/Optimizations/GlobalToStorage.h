#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"

namespace Ferrow::Graphics::Shader::Translation {
class HelperFunctionManager;
class ResourceManager;
} // namespace Ferrow::Graphics::Shader::Translation

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

// Rewrites global-memory accesses into storage-buffer accesses. The base address of every buffer
// the console reaches through a 64-bit pointer sits in a constant buffer; the address is traced
// back to that pair of words, which then names the storage buffer. Accesses whose base is only
// known to be one of several (merged through phis) call a generated function that tests each.
class GlobalToStorage {
public:
    using Operand = IntermediateRepresentation::Operand;
    using Operation = IntermediateRepresentation::Operation;
    using BasicBlock = IntermediateRepresentation::BasicBlock;
    using Instruction = IntermediateRepresentation::Instruction;
    using StorageKind = IntermediateRepresentation::StorageKind;
    using NodeIterator = Utils::NodeIterator;

    struct SearchResult {
        // Added to the base address; null when the trace did not keep one.
        Operand* OffsetOperand = nullptr;
        // -1: not found.
        int32_t BaseSlot = -1;
        // Word index of the base's low half; the high half and the size follow.
        int32_t BaseWord = 0;
        // Bytes still to add to OffsetOperand.
        int32_t ExtraOffset = 0;

        bool Found() const { return BaseSlot >= 0; }
        // Word in the high half, slot in the low half.
        uint32_t TargetKey() const;
    };

    enum class LsMemoryType { Local = 0, Shared = 1 };

    // State of one run over one function.
    class GtsContext {
    public:
        struct Entry {
            int32_t Id = 0;
            Instruction Inst{};
            StorageKind Kind = StorageKind::None;
            bool MultiTarget = false;
            std::vector<uint32_t> Targets;
        };

        struct LsKey {
            Operand* BaseOperand = nullptr;
            int32_t ByteOffset = 0;
            LsMemoryType MemoryType = LsMemoryType::Local;

            bool operator==(const LsKey&) const = default;

            struct Hash {
                size_t operator()(const LsKey& key) const noexcept;
            };
        };

        explicit GtsContext(HelperFunctionManager& helperManager) : helperManager_(&helperManager) {}

        HelperFunctionManager& HelperManager() const { return *helperManager_; }
        const std::vector<Entry>& FunctionEntries() const { return functionEntries_; }

        int32_t AddFunction(const Operation* operation, bool multiTarget, const std::vector<uint32_t>& targets,
                            IntermediateRepresentation::Function* function);
        bool TryGetFunctionId(const Operation* operation, bool multiTarget, const std::vector<uint32_t>& targets,
                              int32_t& id) const;

        void AddMemoryTargetCb(LsMemoryType type, Operand* baseOperand, int32_t offset, uint32_t targetKey,
                               const SearchResult& result);
        // Found only when one base alone was ever stored there.
        bool TryGetMemoryTargetCb(LsMemoryType type, Operand* baseOperand, int32_t offset, SearchResult& result) const;

    private:
        HelperFunctionManager* helperManager_;
        std::vector<Entry> functionEntries_;
        Common::OrderedMap<LsKey, Common::OrderedMap<uint32_t, SearchResult>, LsKey::Hash> memoryTargets_;
    };

    static void RunPass(HelperFunctionManager& helperManager, std::span<BasicBlock* const> blocks,
                        ResourceManager& resourceManager, IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage);

    // The node to go on from, or nothing when no storage buffer could be reserved.
    static std::optional<NodeIterator> ReplaceGlobalMemoryWithStorage(GtsContext& context,
                                                                      ResourceManager& resourceManager,
                                                                      IGpuAccessor& gpuAccessor,
                                                                      TargetLanguage targetLanguage, BasicBlock* block,
                                                                      NodeIterator node);

    static bool CanUseInlineStorageOp(const Operation* operation, TargetLanguage targetLanguage);

    static std::optional<NodeIterator> GenerateInlineStorageOp(ResourceManager& resourceManager, BasicBlock* block,
                                                               NodeIterator node, Operation* operation, Operand* offset,
                                                               const SearchResult& result);

    // offset null: the call takes all of the operation's sources, address included.
    static NodeIterator GenerateCallStorageOp(BasicBlock* block, NodeIterator node, Operation* operation,
                                              Operand* offset, int32_t functionId);

    static bool TryGenerateSingleTargetStorageOp(GtsContext& context, ResourceManager& resourceManager,
                                                 TargetLanguage targetLanguage, const Operation* operation,
                                                 const SearchResult& result, int32_t& functionId);

    static bool TryGenerateMultiTargetStorageOp(GtsContext& context, ResourceManager& resourceManager,
                                                IGpuAccessor& gpuAccessor, TargetLanguage targetLanguage,
                                                BasicBlock* block, const Operation* operation, int32_t& functionId);

    static std::string GetFunctionName(const Operation* operation, bool multiTarget,
                                       const std::vector<uint32_t>& targets);

    // result is null for a store.
    static bool TryGenerateStorageOp(ResourceManager& resourceManager, TargetLanguage targetLanguage,
                                     EmitterContext& context, Instruction inst, StorageKind kind, Operand* byteOffset,
                                     Operand* compare, Operand* value, const SearchResult& result,
                                     Operand*& resultValue);

    static Operand* GenerateAtomicCasLoop(EmitterContext& context, Operand* wordOffset, int32_t binding,
                                          const std::function<Operand*(Operand*)>& getNewValue);

    static SearchResult FindUniqueBaseAddressCb(GtsContext& context, BasicBlock* block, Operand* address,
                                                bool needsOffset);
    static SearchResult FindBaseAddressCbFromMemory(GtsContext& context, const Operation* operation,
                                                    int32_t extraOffset, bool needsOffset);
    static SearchResult GetBaseAddressCbWithOffset(Operand* baseAddress, Operand* offset, int32_t extraOffset);

    static bool TryGetMemoryOffsets(const Operation* operation, LsMemoryType& type, Operand*& baseOperand,
                                    int32_t& offset);
    static bool TryGetSharedMemoryOffsets(const Operation* operation, Operand*& baseOperand, int32_t& byteOffset);
    static bool TryGetLocalMemoryOffset(const Operation* operation, int32_t& index);
};

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
