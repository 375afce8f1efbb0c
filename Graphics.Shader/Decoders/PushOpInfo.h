#pragma once
#include "Common/OrderedMap.h"
#include "Graphics.Shader/Decoders/InstOp.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {
class Operand;
}

namespace Ferrow::Graphics::Shader::Decoders {

class Block;

// A Pbk, Pcnt or Ssy and the blocks whose pop consumes the target it pushes.
struct PushOpInfo {
    explicit PushOpInfo(const InstOp& op) : Op(op) {}

    InstOp Op;
    // Each consuming block with its selector local: the one local of that block, which every
    // push it consumes writes with its PushOpId, so the pop can go where the latest push says.
    Common::OrderedMap<Block*, IntermediateRepresentation::Operand*> Consumers;
};

} // namespace Ferrow::Graphics::Shader::Decoders
