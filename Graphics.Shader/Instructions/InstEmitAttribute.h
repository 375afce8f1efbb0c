#pragma once
// What the attribute emitters (ALD, AST, AL2P, IPA, ISBERD, OUT) share: the remap of the
// fixed-function attributes into free user locations and the attributes read as indices.
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Translation {
class TranslatorContext;
}

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// False for the attributes that exist once per primitive: PrimitiveId and TessellationCoord.
bool HasPrimitiveVertex(int32_t offset);

// FogCoord, the colours and the texture coordinates move to free user attributes; every other
// offset is returned unchanged.
int32_t FixedFuncToUserAttribute(Translation::TranslatorContext& translator, int32_t offset, bool isOutput);
// The (offset - baseOffset) / 16 + baseIndex-th free user attribute; the offset unchanged (and a
// diagnostic) when none is free.
int32_t FixedFuncToUserAttribute(Translation::TranslatorContext& translator, int32_t offset, int32_t baseOffset,
                                 int32_t baseIndex, bool isOutput);

// The interpolated value of a fixed-function input, which no multiplier may scale; false for
// every other offset, with value untouched.
bool TryFixedFuncToUserAttributeIpa(EmitterContext& context, int32_t offset, Operand*& value);

// InstanceId and VertexId as the Vulkan built-ins give them; false when the offset is neither
// or the target is not Vulkan.
bool TryConvertIdToIndexForVulkan(EmitterContext& context, int32_t offset, Operand*& value);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
