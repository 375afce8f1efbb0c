#pragma once
// The shared pieces of the move emitters: the console's lane id and lane masks on a host of any
// subgroup size.

#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

// The lane's position inside its 32-lane group.
IntermediateRepresentation::Operand* EmitLoadSubgroupLaneId(Translation::EmitterContext& context);
// The 32-bit word of the host mask that covers the lane's 32-lane group.
IntermediateRepresentation::Operand* EmitLoadSubgroupMask(Translation::EmitterContext& context,
                                                          IntermediateRepresentation::IoVariable mask);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
