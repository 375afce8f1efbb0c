#pragma once
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::Translation {
class ResourceManager;
} // namespace Ferrow::Graphics::Shader::Translation

// Folds an operation whose sources are all constants into a Copy of its value. Every value is
// the one the generated module would compute, so folding never changes what a shader does.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::ConstantFolding {

void RunPass(const ResourceManager* resourceManager, IntermediateRepresentation::Operation* operation);

bool AreAllSourcesConstant(const IntermediateRepresentation::Operation* operation);

int32_t BitCount(int32_t value);
// The field as the emitters bound it: position at most 32, length at most 32 - position.
int32_t GetBitfieldExtractValue(const IntermediateRepresentation::Operation* operation);
void BitfieldExtractS32(IntermediateRepresentation::Operation* operation);
void BitfieldExtractU32(IntermediateRepresentation::Operation* operation);
void UnpackHalf2x16(IntermediateRepresentation::Operation* operation);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::ConstantFolding
