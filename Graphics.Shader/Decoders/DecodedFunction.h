#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "Common/OrderedSet.h"
#include "Graphics.Shader/Decoders/Block.h"
#include "Graphics.Shader/Decoders/FunctionKind.h"

namespace Ferrow::Graphics::Shader::Decoders {

// The entry function or a function reached by a Cal, cut into blocks in address order.
class DecodedFunction {
public:
    explicit DecodedFunction(uint64_t address) : Address(address) {}

    uint64_t Address;
    // Every function holding a Cal to this one (itself too, for a recursive call).
    Common::OrderedSet<DecodedFunction*> Callers;
    int32_t Id = -1;
    FunctionKind Kind = FunctionKind::Regular;

    std::span<Block* const> Blocks() const { return blocks_; }
    bool HasBlocks() const { return blocksSet_; }

    // Fails when the blocks are already set.
    void SetBlocks(std::vector<Block*> blocks);

    // A function left without callers is skipped.
    void RemoveCaller(DecodedFunction* caller);

private:
    std::vector<Block*> blocks_;
    bool blocksSet_ = false;
};

} // namespace Ferrow::Graphics::Shader::Decoders
