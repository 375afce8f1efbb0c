/*
 * Guards a function's block list against being set twice and retires the function once its last
 * caller is gone.
 */
#include "Graphics.Shader/Decoders/DecodedFunction.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::Decoders {

void DecodedFunction::SetBlocks(std::vector<Block*> blocks) {
    if (blocksSet_) {
        throw Common::InvalidOperationException("Blocks have already been set.");
    }
    blocks_ = std::move(blocks);
    blocksSet_ = true;
}

void DecodedFunction::RemoveCaller(DecodedFunction* caller) {
    // Removing a non-caller changes nothing, so an entry function without callers keeps its kind.
    if (Callers.Remove(caller) && Callers.empty()) {
        Kind = FunctionKind::Skipped;
    }
}

} // namespace Ferrow::Graphics::Shader::Decoders
