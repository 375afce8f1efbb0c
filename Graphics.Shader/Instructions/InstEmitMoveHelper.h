#pragma once
// The shared pieces of the move emitters: the console's lane id and lane masks on a host of any
// subgroup size, and the transfer from the predicates or condition flags to a register.
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

// The lane's position inside its 32-lane group.
IntermediateRepresentation::Operand* EmitLoadSubgroupLaneId(Translation::EmitterContext& context);
// The 32-bit word of the host mask that covers the lane's 32-lane group.
IntermediateRepresentation::Operand* EmitLoadSubgroupMask(Translation::EmitterContext& context,
                                                          IntermediateRepresentation::IoVariable mask);

// Rd = kept with the masked bits of byte byteSel replaced by the predicates or flags.
void EmitP2r(Translation::EmitterContext& context, IntermediateRepresentation::Operand* kept,
             IntermediateRepresentation::Operand* rd, IntermediateRepresentation::Operand* mask, int32_t byteSel,
             bool ccpr);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
